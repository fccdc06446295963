/*
 * Judges a file's type and two times against a clock reading the caller passes in; nothing here
 * touches the file itself.
 */
#include "store/FileIdentity.h"

#include <ctime>

namespace FileIdentity {

std::int64_t clockNs()
{
    timespec clock {};
    ::clock_gettime(CLOCK_REALTIME, &clock);
    return std::int64_t(clock.tv_sec) * 1'000'000'000 + clock.tv_nsec;
}

bool hasFineTimes(FileAttributes const& identity)
{
    constexpr std::int64_t second = 1'000'000'000;
    // One whole-second time is enough to refuse: 5'000'000'000 fails, 5'000'000'001 passes.
    return identity.modifiedNs % second != 0 && identity.changedNs % second != 0;
}

bool standsForContent(FileAttributes const& identity, std::int64_t takenNs)
{
    // A time exactly one tick old is not settled, nor is one later than `takenNs`, whose
    // difference is negative.
    auto settled = [&](std::int64_t timeNs) { return takenNs - timeNs > timestampTickNs; };
    return identity.type == FileType::regular && settled(identity.modifiedNs) && settled(identity.changedNs)
        && hasFineTimes(identity);
}

} // namespace FileIdentity
