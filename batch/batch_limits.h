#pragma once

#include <cstdint>
#include <string>

namespace verdalis::batch {

struct BatchOptions;

// The most values one option's list or sweep may hold, counted before it is
// expanded: a million percents or death ages is far beyond any real sweep,
// and keeps a slip such as 0:1:2147483647 from filling the memory.
inline constexpr std::int64_t kMaxValues = 1'000'000;
// The most worker threads; the default follows the CPUs the process may use.
inline constexpr int kMaxThreads = 1024;
// The most steps a run: step + 1 must still fit the 32-bit step counters.
inline constexpr std::int32_t kMaxSteps = 2'147'483'646;

// Bytes a batch needs at its peak, estimated from what it holds: each worker
// thread's world (41 bytes a cell: the cell and the ring of states), the
// first run's painting world (another 105 bytes a cell with its image),
// the live counts of the runs in flight and waiting (8 bytes a step, three
// runs a thread), one run's table text, the statistics per step, and the
// combinations. Measured with /usr/bin/time on 2000 x 2000 cells and on
// 5 million steps; the estimate errs on the high side.
double EstimateMemory(const BatchOptions& options);

// Bytes this process may still allocate: MemAvailable of /proc/meminfo
// (physical memory when that is missing), lowered by the cgroup's memory
// limit and by RLIMIT_AS when they are tighter.
double AvailableMemory();

// "1.5 GiB", "740 MiB", ...
std::string FormatBytes(double bytes);

// The CPUs this process may run on (its affinity mask, as set by taskset or
// by an MPI launcher's binding); the machine's count where the mask cannot be
// read. At least 1.
int UsableCpus();

// Throws BadInput when the estimate exceeds available, naming both figures.
void CheckMemory(const BatchOptions& options, double available);

} // namespace verdalis::batch
