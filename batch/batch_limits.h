#pragma once

#include <cstdint>
#include <string>

#include "format.h"
#include "step_pool.h"
#include "memory.h"
#include "values.h"
#include "world.h"

namespace verdalis::batch {

struct BatchOptions;

using results::kMaxValues;

// The most worker threads (the model's cap); the default follows the CPUs the process may use.
using results::kMaxSteps;
using verdalis::kMaxThreads;

// Bytes a batch needs at its peak, estimated from what it holds: each worker
// thread's world (results::kWorldBytesPerCell), the first run's painting
// world (results::kPaintingBytesPerCell more),
// the live counts of the runs in flight and waiting (8 bytes a step, three
// runs a thread), one run's table text, the statistics per step, and the
// combinations. Measured with /usr/bin/time on 2000 x 2000 cells and on
// 5 million steps; the estimate errs on the high side.
double EstimateMemory(const BatchOptions& options);

using results::AvailableMemory;
using results::FormatBytes;

using verdalis::UsableCpus;

// Throws BadInput when the estimate exceeds available, naming both figures.
void CheckMemory(const BatchOptions& options, double available);

} // namespace verdalis::batch
