// The plan a batch tool's options ask for.
#include "plan.h"

namespace verdalis::batch {

BatchPlan PlanOf(const BatchOptions& o)
{
    BatchPlan plan;
    plan.params = o.params;
    plan.start = o.start;
    plan.threads = o.threads;
    plan.cores = o.cores;
    plan.finalImage = !o.pngPath.empty();
    plan.frameEvery = o.framesDir.empty() ? 0 : o.every;
    return plan;
}

} // namespace verdalis::batch
