#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "canvas.h"
#include "run.h"
#include "start.h"
#include "writers.h"

namespace verdalis::batch {

using results::Combination;
using results::RunResult;
using results::RunSink;

// What to run, and how: the threaded runner and the MPI job run the same plan.
struct BatchPlan {
    results::BatchParams params; // the combinations, runs, steps, grid and seed, in file order
    int threads = 1;             // runs at once
    // The threads the runs may use in all; when fewer runs are left than
    // these, each run's step is shared among its share of them.
    int cores = 1;
    // Images of the batch's first run only (its first combination and run).
    bool finalImage = false;     // after the last step
    std::int32_t frameEvery = 0; // every that many steps, from step 0; 0: none
    std::int64_t firstJob = 0;   // runs in table order done before (a resumed batch)
    // What every run starts from (params.start names it); none: the centre seed.
    std::shared_ptr<const results::Start> start;

    std::int64_t JobCount() const { return params.JobCount(); }
};

// The seed of run `run` of a combination: depends on nothing else, so that a
// result is the same whatever the threads or the split of runs across machines.
std::uint64_t RunSeed(std::uint64_t baseSeed, const Combination& combination, bool randomCells,
                      std::int64_t run);

// A run on the plan's grid from its start, with an image only when paint
// asks for one. Its counts go to each run's result alone, not to its curve.
std::unique_ptr<Run> MakeRun(const BatchPlan& plan, bool paint);
// Begins run as job number `job` (in table order) of the plan begins: its
// seed, its combination's inputs, its start.
void BeginJob(const BatchPlan& plan, std::int64_t job, Run& run);

// Receives the first run's images, on the worker thread that runs it, while
// the image is that of the given step.
class ImageSink {
public:
    virtual ~ImageSink() = default;
    virtual void Frame(std::int64_t index, std::int32_t step, const TImage& image) = 0;
    virtual void Final(const TImage& image) = 0;
};

// Counters the caller may read while the batch runs (for a progress display).
struct BatchProgress {
    std::atomic<std::int64_t> steps{0};       // steps done, in all runs
    std::atomic<std::int64_t> runsWritten{0}; // runs handed to the sink
};

// Called on the thread that runs the batch a few times a second, between runs
// handed to the sink (for a progress display).
class BatchTicker {
public:
    virtual ~BatchTicker() = default;
    virtual void Tick() = 0;
};

// Runs the plan on plan.threads worker threads, each with one world reused
// from run to run, and hands each run to sink as soon as every run before it
// has been handed on. Finished runs wait for their turn in a window of a few
// runs per thread, so memory stays bounded. Stops early, without error, once stop
// becomes true; returns whether every run was done. Rethrows the first error
// of a worker or of the sinks after every thread has ended.
bool RunBatch(const BatchPlan& plan, RunSink& sink, ImageSink* images = nullptr,
              BatchProgress* progress = nullptr, const std::atomic<bool>* stop = nullptr,
              BatchTicker* tick = nullptr);

} // namespace verdalis::batch
