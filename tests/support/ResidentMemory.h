#pragma once

#include <cstdint>
#include <fstream>
#include <string>

// A value of /proc/self/status (or of another process's), in kB.
inline std::int64_t statusKB(char const* wanted, std::string const& process = "self")
{
    std::ifstream status("/proc/" + process + "/status");
    std::string key;
    std::int64_t value = 0;
    while (status >> key)
        if (key == wanted)
            status >> value;
    return value;
}

// The peak of resident memory starts again from what is resident now; answers that, in bytes.
inline std::int64_t restartResidentPeak(std::string const& process = "self")
{
    std::ofstream("/proc/" + process + "/clear_refs") << "5";
    return statusKB("VmRSS:", process) * 1024;
}

// Resident memory's peak since the last restart, in bytes over `start`.
inline std::int64_t residentPeakOver(std::int64_t start, std::string const& process = "self")
{
    return statusKB("VmHWM:", process) * 1024 - start;
}
