#pragma once

#include <cstddef>

// Running out of memory on purpose: while one of these lives, the allocations it names fail
// (malloc, calloc and realloc answer nothing, so operator new and Qt's containers throw
// std::bad_alloc). The allocator of this test program is replaced for it; where that cannot
// be (under a sanitizer), nothing fails and available() says so.
class InjectedAllocationFailure {
public:
    // Every allocation of at least `bytes`, on any thread.
    static InjectedAllocationFailure ofAtLeast(std::size_t bytes);
    // Every allocation on a thread other than the one that asks.
    static InjectedAllocationFailure onOtherThreads();

    InjectedAllocationFailure(InjectedAllocationFailure&& other) noexcept;
    InjectedAllocationFailure(InjectedAllocationFailure const&) = delete;
    InjectedAllocationFailure& operator=(InjectedAllocationFailure const&) = delete;
    ~InjectedAllocationFailure();

    static bool available();
    // Allocations refused while this one lived.
    int failures() const;

private:
    InjectedAllocationFailure() = default;
    bool m_active = true;
};
