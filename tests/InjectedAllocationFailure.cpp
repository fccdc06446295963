/*
 * Replaces the C library's allocation functions with ones that can be told to refuse. malloc,
 * calloc and realloc first ask refuses(), which reads a mode shared by the whole program, and
 * otherwise hand the request to the __libc_ functions. start() sets that mode and the destructor
 * clears it, so a second object alive at the same time would overwrite the mode of the first.
 */
#include "InjectedAllocationFailure.h"

#include "support/Sanitized.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>

#include <pthread.h>

namespace {

enum class Refusal { none, atLeast, otherThreads };

// Read by every allocation, from the first one on: constant-initialized, lock-free.
std::atomic<Refusal> refusal {Refusal::none};
std::atomic<std::size_t> smallestRefused {0};
std::atomic<pthread_t> asker {};
std::atomic<int> refused {0};

// With a limit of 100 bytes a request for 99 passes, and one for 100 is counted and refused with
// errno set as the C library does.
[[maybe_unused]] bool refuses(std::size_t size)
{
    switch (refusal.load(std::memory_order_relaxed)) {
    case Refusal::none:
        return false;
    case Refusal::atLeast:
        if (size < smallestRefused.load(std::memory_order_relaxed))
            return false;
        break;
    case Refusal::otherThreads:
        if (pthread_equal(pthread_self(), asker.load(std::memory_order_relaxed)))
            return false;
        break;
    }
    refused.fetch_add(1, std::memory_order_relaxed);
    errno = ENOMEM;
    return true;
}

void start(Refusal kind, std::size_t bytes)
{
    refused = 0;
    smallestRefused = bytes;
    asker = pthread_self();
    // Stored last, after the values that go with the mode.
    refusal = kind;
}

} // namespace

#ifndef ORLUNE_SANITIZED

extern "C" {

void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* pointer, std::size_t size);
void __libc_free(void* pointer);

void* malloc(std::size_t size)
{
    return refuses(size) ? nullptr : __libc_malloc(size);
}

void* calloc(std::size_t count, std::size_t size)
{
    return refuses(count * size) ? nullptr : __libc_calloc(count, size);
}

void* realloc(void* pointer, std::size_t size)
{
    // A request for zero bytes is passed on; a refused one leaves the old block as it was.
    return size > 0 && refuses(size) ? nullptr : __libc_realloc(pointer, size);
}

void free(void* pointer)
{
    __libc_free(pointer);
}

} // extern "C"

#endif

InjectedAllocationFailure InjectedAllocationFailure::ofAtLeast(std::size_t bytes)
{
    start(Refusal::atLeast, bytes);
    return {};
}

InjectedAllocationFailure InjectedAllocationFailure::onOtherThreads()
{
    start(Refusal::otherThreads, 0);
    return {};
}

InjectedAllocationFailure::InjectedAllocationFailure(InjectedAllocationFailure&& other) noexcept
{
    // Leaves the new object, active by default, to switch refusal off.
    other.m_active = false;
}

InjectedAllocationFailure::~InjectedAllocationFailure()
{
    if (m_active)
        refusal = Refusal::none;
}

bool InjectedAllocationFailure::available() { return !underSanitizer; }

int InjectedAllocationFailure::failures() const
{
    return refused.load();
}
