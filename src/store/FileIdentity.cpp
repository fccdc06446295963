#include "store/FileIdentity.h"

#include <ctime>

namespace FileIdentity {

std::int64_t clockNs()
{
    timespec clock {};
    ::clock_gettime(CLOCK_REALTIME, &clock);
    return std::int64_t(clock.tv_sec) * 1'000'000'000 + clock.tv_nsec;
}

bool standsForContent(FileAttributes const& identity, std::int64_t takenNs)
{
    constexpr std::int64_t second = 1'000'000'000;
    auto settled = [&](std::int64_t timeNs) { return takenNs - timeNs > timestampTickNs; };
    auto fine = [](std::int64_t timeNs) { return timeNs % second != 0; };
    return identity.type == FileType::regular && settled(identity.modifiedNs) && settled(identity.changedNs)
        && fine(identity.modifiedNs) && fine(identity.changedNs);
}

} // namespace FileIdentity
