#include "runner.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "in_order.h"
#include "random_source.h"
#include "run.h"
#include "run_seed.h"

namespace verdalis::batch {

std::uint64_t RunSeed(std::uint64_t baseSeed, const Combination& combination, bool randomCells,
                      std::int64_t run)
{
    return verdalis::RunSeed(baseSeed,
                             {.percent = combination.percent, .deathAge = combination.deathAge},
                             randomCells, run);
}

std::unique_ptr<Run> MakeRun(const BatchPlan& plan, bool paint)
{
    auto run = std::make_unique<Run>(WorldConfig{.cols = plan.params.cols,
                                                 .rows = plan.params.rows,
                                                 .random = RandomSource::Fixed(0),
                                                 .paint = paint},
                                     results::RunStartOf(plan.start));
    run->KeepCurve(false);
    return run;
}

void BeginJob(const BatchPlan& plan, std::int64_t job, Run& run)
{
    const results::BatchParams& p = plan.params;
    const results::Job at = p.JobAt(job);
    const Combination c = p.CombinationAt(at.combination);
    run.Repeat(p.seed, at.run);
    run.Begin({.percent = c.percent, .deathAge = c.deathAge}, p.randomCells);
}

namespace {

class Batch {
public:
    Batch(const BatchPlan& plan, RunSink& sink, ImageSink* images, BatchProgress* progress,
          const std::atomic<bool>* stop, BatchTicker* ticker)
        : plan_(plan), sink_(sink), images_(images), progress_(progress), stop_(stop),
          ticker_(ticker), jobs_(plan.JobCount()),
          window_(std::max<std::int64_t>(2, 2 * static_cast<std::int64_t>(plan.threads))),
          next_(plan.firstJob), ready_(plan.firstJob)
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
        return ready_.Next() == jobs_;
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
            std::unique_ptr<verdalis::Run> run;
            for (;;) {
                std::int64_t job;
                {
                    std::unique_lock lock(mutex_);
                    workAvailable_.wait(lock, [this] {
                        return Halted() || next_ >= jobs_ || next_ < ready_.Next() + window_;
                    });
                    if (Halted() || next_ >= jobs_) return;
                    job = next_++;
                }
                RunResult result = RunJob(job, run);
                if (Halted()) return;
                {
                    std::lock_guard lock(mutex_);
                    ready_.Add(job, std::move(result));
                }
                resultReady_.notify_one();
            }
        } catch (...) {
            Fail(std::current_exception());
        }
    }

    // The threads job's step is shared among: one while there are runs
    // enough for every thread, then on a grid large enough for sharing to
    // pay an equal share of them for each run left (a small grid's step is
    // over before the threads would be woken). The results are the same
    // for any number.
    int StepThreads(std::int64_t job) const
    {
        const std::int64_t left = jobs_ - job; // this one included
        if (left >= plan_.cores || !SharingPays(plan_.params.cols, plan_.params.rows)) return 1;
        return static_cast<int>(plan_.cores / left);
    }

    bool WantsImages(std::int64_t job) const
    {
        return job == 0 && images_ && (plan_.finalImage || plan_.frameEvery > 0);
    }

    RunResult RunJob(std::int64_t job, std::unique_ptr<verdalis::Run>& plainRun)
    {
        const results::BatchParams& p = plan_.params;
        const results::Job at = p.JobAt(job);

        // Only the first run paints, in a world of its own, so that the other
        // worlds of a large grid never allocate an image.
        const bool painting = WantsImages(job);
        std::unique_ptr<verdalis::Run> paintRun;
        if (painting)
            paintRun = MakeRun(plan_, true);
        else if (!plainRun)
            plainRun = MakeRun(plan_, false);
        verdalis::Run& run = painting ? *paintRun : *plainRun;

        run.world().SetThreads(StepThreads(job));
        BeginJob(plan_, job, run);
        std::int64_t frame = 0;
        const auto maybeFrame = [&](std::int64_t step) {
            if (painting && plan_.frameEvery > 0 && step % plan_.frameEvery == 0)
                images_->Frame(frame++, static_cast<std::int32_t>(step), run.world().DrawImage());
        };
        maybeFrame(0);
        // A batch's curve counts from its first run's step 0, whatever a
        // saved world's own curve held.
        RunResult result{.combination = at.combination, .run = at.run, .live = {}};
        result.live.reserve(static_cast<std::size_t>(p.steps) + 1);
        result.live.push_back(run.world().LiveCount());
        if (Halted()) return result;
        const std::int64_t done = run.Go(p.steps, [&](std::int64_t live, std::int64_t step) {
            result.live.push_back(live);
            if (progress_) progress_->steps.fetch_add(1, std::memory_order_relaxed);
            maybeFrame(step);
            return !Halted();
        });
        if (done < p.steps) return result;
        if (painting && plan_.finalImage) images_->Final(run.world().DrawImage());
        return result;
    }

    // Hands finished runs to the sink in job order, on the calling thread,
    // without the lock while the sink writes.
    void Write()
    {
        using namespace std::chrono_literals;
        std::unique_lock lock(mutex_);
        while (ready_.Next() < jobs_ && !Halted()) {
            resultReady_.wait_for(lock, 200ms, [this] { return Halted() || ready_.Ready(); });
            while (!Halted()) {
                std::optional<RunResult> result = ready_.TakeNext();
                if (!result) break;
                lock.unlock();
                sink_.RunDone(*result);
                if (progress_) progress_->runsWritten.fetch_add(1, std::memory_order_relaxed);
                lock.lock();
                ready_.Written();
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
    std::condition_variable workAvailable_; // room in the window, or halt
    std::condition_variable resultReady_;   // a run finished, or halt
    std::int64_t next_ = 0;                 // the next job to start
    InOrder ready_; // finished runs until their turn; Next(): runs handed to the sink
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
