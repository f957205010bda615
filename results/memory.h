// How much memory this process may still take, and what a world of cells
// takes, for the programs that refuse work too large before they start it.
#pragma once

#include <string>

namespace verdalis::results {

// Bytes a world holds a cell: the cell and the ring of states; and with a
// drawing image, another so many for its 16 pixels and their painting.
// Measured with /usr/bin/time on 2000 x 2000 cells; on the high side.
inline constexpr double kWorldBytesPerCell = 41;
inline constexpr double kPaintingBytesPerCell = 105;

// Bytes this process may still allocate: MemAvailable of /proc/meminfo
// (physical memory when that is missing), lowered by the cgroup's memory
// limit and by RLIMIT_AS when they are tighter.
double AvailableMemory();

// "1.5 GiB", "740 MiB", ...
std::string FormatBytes(double bytes);

} // namespace verdalis::results
