#pragma once

#include "platform/FileSystem.h"

#include <cstdint>

// When a file's identity (device, inode, size and both times) can stand for its bytes, so
// that a proof may compare the identity instead of reading the file again.
namespace FileIdentity {

// Coarser than the timestamp tick of the usual Linux file systems (a clock tick of the kernel).
inline constexpr std::int64_t timestampTickNs = 20'000'000;

// The real-time clock, in nanoseconds since the Unix epoch: the one every identity's
// times are compared with.
std::int64_t clockNs();

// Both times show a part finer than a second: the file system keeps them so, and a rewrite
// more than a tick later must move them. A whole-second time is never taken for a fine one,
// even on a device whose other files showed fine times (another file system may be mounted
// there since, and one write in a second's worth of them lands on a whole second anyway).
bool hasFineTimes(FileAttributes const& identity);

// True when any later change of the file must show in its identity: both times lie more
// than a tick before `takenNs`, a clock reading made before the identity was taken (a
// rewrite within the tick could repeat them), and both have a sub-second part (a file system
// that keeps whole seconds, or two, repeats them for every change within that second).
bool standsForContent(FileAttributes const& identity, std::int64_t takenNs);

} // namespace FileIdentity
