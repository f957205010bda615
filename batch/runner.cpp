#include "runner.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "random_source.h"
#include "run_seed.h"
#include "world.h"

namespace verdalis::batch {

std::uint64_t RunSeed(std::uint64_t baseSeed, const Combination& combination, bool randomCells,
                      std::int64_t run)
{
    return verdalis::RunSeed(baseSeed, combination.percent, combination.deathAge, randomCells, run);
}

namespace {

// A world of the plan's grid, with an image only when asked for.
std::unique_ptr<World> MakeWorld(const BatchPlan& plan, bool paint)
{
    return std::make_unique<World>(WorldConfig{.cols = plan.params.cols,
                                               .rows = plan.params.rows,
                                               .percentText = kDefaultPercentText,
                                               .randomCells = false,
                                               .random = RandomSource::Fixed(0),
                                               .paint = paint});
}

class Batch {
public:
    Batch(const BatchPlan& plan, RunSink& sink, ImageSink* images, BatchProgress* progress,
          const std::atomic<bool>* stop, BatchTicker* ticker)
        : plan_(plan), sink_(sink), images_(images), progress_(progress), stop_(stop),
          ticker_(ticker), jobs_(plan.JobCount()),
          window_(std::max<std::int64_t>(2, 2 * static_cast<std::int64_t>(plan.threads))),
          next_(plan.firstJob), written_(plan.firstJob)
    {
    }

    bool Run()
    {
        const auto threads = static_cast<int>(
            std::clamp<std::int64_t>(plan_.threads, 1, std::max<std::int64_t>(1, jobs_)));
        std::vector<std::thread> workers;
        try {
            for (int i = 0; i < threads; ++i)
                workers.emplace_back([this] { Work(); });
            Write();
        } catch (...) {
            Fail(std::current_exception());
        }
        for (auto& w : workers)
            w.join();
        if (error_) std::rethrow_exception(error_);
        return written_ == jobs_;
    }

private:
    bool Halted() const
    {
        return halt_.load(std::memory_order_relaxed) ||
               (stop_ && stop_->load(std::memory_order_relaxed));
    }

    void Fail(std::exception_ptr error)
    {
        {
            std::lock_guard lock(mutex_);
            if (!error_) error_ = error;
            halt_ = true; // under the lock, so no waiting thread misses it
        }
        workAvailable_.notify_all();
        resultReady_.notify_all();
    }

    void Work()
    {
        try {
            std::unique_ptr<World> world;
            for (;;) {
                std::int64_t job;
                {
                    std::unique_lock lock(mutex_);
                    workAvailable_.wait(lock, [this] {
                        return Halted() || next_ >= jobs_ || next_ < written_ + window_;
                    });
                    if (Halted() || next_ >= jobs_) return;
                    job = next_++;
                }
                RunResult result = RunJob(job, world);
                if (Halted()) return;
                {
                    std::lock_guard lock(mutex_);
                    done_.emplace(job, std::move(result));
                }
                resultReady_.notify_one();
            }
        } catch (...) {
            Fail(std::current_exception());
        }
    }

    bool WantsImages(std::int64_t job) const
    {
        return job == 0 && images_ && (plan_.finalImage || plan_.frameEvery > 0);
    }

    RunResult RunJob(std::int64_t job, std::unique_ptr<World>& plainWorld)
    {
        const results::BatchParams& p = plan_.params;
        const results::Job at = p.JobAt(job);
        RunResult result{.combination = at.combination, .run = at.run, .live = {}};
        const Combination c = p.CombinationAt(at.combination);

        // Only the first run paints, in a world of its own, so that the other
        // worlds of a large grid never allocate an image.
        const bool painting = WantsImages(job);
        std::unique_ptr<World> paintWorld;
        if (painting)
            paintWorld = MakeWorld(plan_, true);
        else if (!plainWorld)
            plainWorld = MakeWorld(plan_, false);
        World& world = painting ? *paintWorld : *plainWorld;

        results::BeginRun(world, plan_.start.get(), c.percent, p.randomCells,
                          RunSeed(p.seed, c, p.randomCells, result.run));
        result.live.reserve(static_cast<std::size_t>(p.steps) + 1);
        result.live.push_back(world.LiveCount());
        std::int64_t frame = 0;
        const auto maybeFrame = [&](std::int32_t step) {
            if (painting && plan_.frameEvery > 0 && step % plan_.frameEvery == 0)
                images_->Frame(frame++, step, world.DrawImage());
        };
        maybeFrame(0);
        for (std::int32_t step = 1; step <= p.steps; ++step) {
            if (Halted()) return result;
            result.live.push_back(world.Step({.percent = c.percent, .deathAge = c.deathAge}));
            if (progress_) progress_->steps.fetch_add(1, std::memory_order_relaxed);
            maybeFrame(step);
        }
        if (painting && plan_.finalImage) images_->Final(world.DrawImage());
        return result;
    }

    // Hands finished runs to the sink in job order, on the calling thread.
    void Write()
    {
        using namespace std::chrono_literals;
        std::unique_lock lock(mutex_);
        while (written_ < jobs_ && !Halted()) {
            resultReady_.wait_for(lock, 200ms,
                                  [this] { return Halted() || done_.count(written_) > 0; });
            while (!Halted()) {
                const auto it = done_.find(written_);
                if (it == done_.end()) break;
                RunResult result = std::move(it->second);
                done_.erase(it);
                lock.unlock();
                sink_.RunDone(result);
                if (progress_) progress_->runsWritten.fetch_add(1, std::memory_order_relaxed);
                lock.lock();
                ++written_;
                workAvailable_.notify_all();
            }
            if (ticker_) {
                lock.unlock();
                ticker_->Tick();
                lock.lock();
            }
        }
        // Wake any worker still waiting for room in the window.
        halt_ = true;
        lock.unlock();
        workAvailable_.notify_all();
    }

    const BatchPlan& plan_;
    RunSink& sink_;
    ImageSink* images_;
    BatchProgress* progress_;
    const std::atomic<bool>* stop_;
    BatchTicker* ticker_;
    const std::int64_t jobs_;
    const std::int64_t window_; // how far the workers may run ahead of the sink

    std::mutex mutex_;
    std::condition_variable workAvailable_;  // room in the window, or halt
    std::condition_variable resultReady_;    // a run finished, or halt
    std::int64_t next_ = 0;                  // the next job to start
    std::int64_t written_ = 0;               // runs handed to the sink
    std::map<std::int64_t, RunResult> done_; // finished, waiting for their turn
    std::atomic<bool> halt_{false};
    std::exception_ptr error_;
};

} // namespace

bool RunBatch(const BatchPlan& plan, RunSink& sink, ImageSink* images, BatchProgress* progress,
              const std::atomic<bool>* stop, BatchTicker* ticker)
{
    return Batch(plan, sink, images, progress, stop, ticker).Run();
}

} // namespace verdalis::batch
