// From the batch tool's options to the plan its runner runs, for the tool and
// the Python module alike.
#pragma once

#include "options.h"
#include "runner.h"

namespace verdalis::batch {

// What the options ask to run: the plan the tool hands to its runner (and
// the Python module to the same runner).
BatchPlan PlanOf(const BatchOptions& options);

} // namespace verdalis::batch
