#pragma once

#include <cstdint>
#include <fstream>
#include <string>

// A value of /proc/self/status, in kB.
inline std::int64_t statusKB(char const* wanted)
{
    std::ifstream status("/proc/self/status");
    std::string key;
    std::int64_t value = 0;
    while (status >> key)
        if (key == wanted)
            status >> value;
    return value;
}

// The peak of resident memory starts again from what is resident now; answers that, in bytes.
inline std::int64_t restartResidentPeak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
    return statusKB("VmRSS:") * 1024;
}

// Resident memory's peak since the last restart, in bytes over `start`.
inline std::int64_t residentPeakOver(std::int64_t start)
{
    return statusKB("VmHWM:") * 1024 - start;
}
