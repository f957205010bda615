#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "canvas.h"

namespace verdalis::batch {

// One setting of the model's inputs; every run of a batch uses one of these.
struct Combination {
    std::int32_t percent = 50;
    std::int32_t deathAge = 30;
};

// What to run: every combination, runs firstRun .. firstRun + runs - 1 of each.
struct BatchPlan {
    std::vector<Combination> combinations{Combination{}};
    bool randomCells = false;
    std::int32_t steps = 1000;
    std::int64_t runs = 1;
    std::int64_t firstRun = 1;
    std::uint64_t seed = 0;
    std::int32_t cols = 101;
    std::int32_t rows = 101;
    int threads = 1;
    // Images of the batch's first run only (its first combination, run firstRun).
    bool finalImage = false;     // after the last step
    std::int32_t frameEvery = 0; // every that many steps, from step 0; 0: none
    std::int64_t firstJob = 0;   // runs in table order done before (a resumed batch)

    std::int64_t JobCount() const { return static_cast<std::int64_t>(combinations.size()) * runs; }
};

// The seed of run `run` of a combination: depends on nothing else, so that a
// result is the same whatever the threads or the split of runs across machines.
std::uint64_t RunSeed(std::uint64_t baseSeed, const Combination& combination, bool randomCells,
                      std::int64_t run);

// One finished run: the live cells right after setup (step 0) and after every step.
struct RunResult {
    std::size_t combination = 0; // index into BatchPlan::combinations
    std::int64_t run = 0;        // the run's number, from firstRun on
    std::vector<std::int64_t> live;
};

// Receives finished runs in the order of combination and run, on the thread
// that called RunBatch.
class RunSink {
public:
    virtual ~RunSink() = default;
    virtual void RunDone(const RunResult& result) = 0;
};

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
