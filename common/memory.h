// How much memory this process may still take, and what a world of cells
// takes, for the programs that refuse work too large before they start it.
#pragma once

#include <cstdint>
#include <string>

namespace verdalis::results {

// Bytes a world holds a cell: the cell and the ring of states; and with a
// drawing image, another so many for its 16 pixels and their painting.
// Measured with /usr/bin/time on 2000 x 2000 cells; on the high side.
inline constexpr double kWorldBytesPerCell = 13;
inline constexpr double kPaintingBytesPerCell = 105;

// Bytes this process may still allocate: MemAvailable of /proc/meminfo
// (physical memory when that is missing), lowered by the cgroup's memory
// limit and by RLIMIT_AS when they are tighter.
double AvailableMemory();

// "1.5 GiB", "740 MiB", ...
std::string FormatBytes(double bytes);

// Bytes one painted world of cols x rows cells takes, with a saved world's
// cells kept beside it when savedCells, and `program` for the rest.
double PaintedWorldBytes(std::int32_t cols, std::int32_t rows, bool savedCells, double program);

// Throws BadInput "a grid of CxR cells needs about X of memory, more than the
// Y available" when `needed` bytes exceed `available`: the one message of
// every program that holds a world of its own (the window, Python).
void CheckWorldMemory(std::int32_t cols, std::int32_t rows, double needed,
                      double available = AvailableMemory());

} // namespace verdalis::results
