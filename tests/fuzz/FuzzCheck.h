#pragma once

#include <cstdio>
#include <cstdlib>

// A property every input must keep; libFuzzer keeps the input that breaks it.
inline void check(bool holds, char const* property)
{
    if (holds)
        return;
    std::fprintf(stderr, "broken: %s\n", property);
    std::abort();
}
