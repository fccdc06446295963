/*
 * Counts each malloc_trim call before forwarding it, so the count rises even where dlsym finds no
 * next definition and the caller gets 0.
 */
#include "CountedMemoryTrims.h"

#include <atomic>
#include <cstddef>

#include <dlfcn.h>

namespace {

std::atomic<int> trims {0};

} // namespace

extern "C" int malloc_trim(std::size_t pad) noexcept
{
    trims.fetch_add(1, std::memory_order_relaxed);
    using Trim = int (*)(std::size_t);
    static auto const next = reinterpret_cast<Trim>(::dlsym(RTLD_NEXT, "malloc_trim"));
    return next ? next(pad) : 0;
}

int memoryTrims()
{
    return trims.load(std::memory_order_relaxed);
}
