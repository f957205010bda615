#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "batch_io.h"
#include "format.h"

namespace verdalis::batch {

// A run's number range that a set of tables lacks or holds twice.
using RunGap = results::RunRange;
using results::RangesText;

// Runs 1 .. the highest one that no range covers, and those that two ranges
// cover, each as ranges in order. ranges: [first, last] of every table.
void CheckCoverage(std::vector<RunGap> ranges, std::vector<RunGap>& missing,
                   std::vector<RunGap>& duplicate);

// verdalis-batch join: argv[1] is "join". Returns the exit status: 0 done,
// 1 failed while writing, 2 bad input (nothing written), 130 stopped.
int JoinMain(int argc, const char* const* argv, const BatchIo& io);

} // namespace verdalis::batch
