// The runner: order of the runs handed on, bounded look-ahead, stopping and
// errors, and the seeds of the runs.
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <stdexcept>
#include <thread>

#include "runner.h"

namespace {

using namespace std::chrono_literals;
using verdalis::TImage;
using verdalis::batch::BatchPlan;
using verdalis::batch::BatchProgress;
using verdalis::batch::Combination;
using verdalis::batch::ImageSink;
using verdalis::batch::RunBatch;
using verdalis::batch::RunResult;
using verdalis::batch::RunSeed;
using verdalis::batch::RunSink;

// Runs small batches through RunBatch with sinks that record, delay, stop or throw, and checks
// what reached them. SmallPlan is the common batch: 3 combinations of the 7 runs 3 to 9, so 21
// runs of 12 steps, and a test changes its own copy before running it. Recorder keeps the runs
// handed on and lets a test step in through its hook, while the image sinks take the painted
// frames. The seed test at the end calls RunSeed directly, without a batch.
BatchPlan SmallPlan(int threads)
{
    BatchPlan plan;
    plan.params.percents = {30, 50, 70};
    plan.params.deathAges = {10};
    plan.params.runs = verdalis::results::RunNumbers(3, 7);
    plan.params.steps = 12;
    plan.params.cols = 9;
    plan.params.rows = 11;
    plan.params.seed = 2024;
    plan.threads = threads;
    return plan;
}

// Records what arrives; makes some runs slow to hand on, so that later runs
// finish first and must wait.
struct Recorder : RunSink {
    std::vector<std::pair<std::size_t, std::int64_t>> order;
    std::vector<std::vector<std::int64_t>> live;
    // Called before the run is recorded, so order.size() inside it counts the earlier runs only. A
    // hook that throws leaves its run out of the record; one that merely sets a flag still gets
    // its run recorded.
    std::function<void(const RunResult&)> hook;
    void RunDone(const RunResult& r) override
    {
        if (hook) hook(r);
        order.emplace_back(r.combination, r.run);
        live.push_back(r.live);
    }
};

TEST(Runner, HandsRunsOnInOrderOfCombinationAndRun)
{
    for (int threads : {1, 4}) {
        const BatchPlan plan = SmallPlan(threads);
        Recorder sink;
        // Runs 3, 6 and 9 are held up in the sink, which with 4 threads gives later runs time to
        // finish and queue behind them.
        sink.hook = [](const RunResult& r) {
            if (r.run % 3 == 0) std::this_thread::sleep_for(5ms);
        };
        EXPECT_TRUE(RunBatch(plan, sink));
        std::vector<std::pair<std::size_t, std::int64_t>> expected;
        for (std::size_t c = 0; c < 3; ++c)
            for (std::int64_t run = 3; run < 10; ++run)
                expected.emplace_back(c, run);
        EXPECT_EQ(sink.order, expected) << threads << " threads";
        for (const auto& l : sink.live) {
            // The setup's count and one for each of the 12 steps.
            ASSERT_EQ(l.size(), 13u);
            EXPECT_EQ(l[0], 1); // the centre seed alone
        }
    }
}

// While the sink holds the first run, the workers go on, but only a few runs
// ahead: memory stays bounded however long the batch.
TEST(Runner, WorkersRunOnlyAFewRunsAheadOfTheSink)
{
    BatchPlan plan = SmallPlan(2);
    plan.params.runs = verdalis::results::RunNumbers(3, 30);
    BatchProgress progress;
    // 4 runs of 12 steps make 48, and the run the sink is holding counts among the 4.
    const std::int64_t window = 4 * plan.params.steps; // two runs a thread
    std::int64_t seen = -1;
    Recorder sink;
    sink.hook = [&](const RunResult& r) {
        if (r.run != plan.params.runs.First() || r.combination != 0) return;
        // The deadline turns a runner that never fills the window into a failed comparison instead
        // of a test that hangs.
        const auto until = std::chrono::steady_clock::now() + 20s;
        while (progress.steps.load() < window && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(1ms);
        // Time for the workers to go past the window if nothing holds them back; without this
        // pause the count would be read the moment it reached 48 and an overrun could go unseen.
        std::this_thread::sleep_for(50ms);
        seen = progress.steps.load();
    };
    EXPECT_TRUE(RunBatch(plan, sink, nullptr, &progress));
    EXPECT_EQ(seen, window);
    EXPECT_EQ(progress.steps.load(), plan.JobCount() * plan.params.steps);
    EXPECT_EQ(progress.runsWritten.load(), plan.JobCount());
}

TEST(Runner, StopEndsAfterTheRunsHandedOn)
{
    const BatchPlan plan = SmallPlan(3);
    std::atomic<bool> stop{false};
    Recorder sink;
    sink.hook = [&](const RunResult&) {
        // The flag is set while the second run is being handed on. That run is still recorded
        // after the hook returns, and no third may follow, even if workers have finished more,
        // hence the size of 2.
        if (sink.order.size() == 1) stop = true; // this is the second run
    };
    EXPECT_FALSE(RunBatch(plan, sink, nullptr, nullptr, &stop));
    EXPECT_EQ(sink.order.size(), 2u);
}

TEST(Runner, ErrorOfTheSinkReachesTheCaller)
{
    const BatchPlan plan = SmallPlan(2);
    Recorder sink;
    sink.hook = [&](const RunResult&) {
        // Thrown on the sixth call, before that run is recorded, so five remain.
        if (sink.order.size() == 5) throw std::runtime_error("disk full");
    };
    EXPECT_THROW(
        {
            try {
                RunBatch(plan, sink);
            } catch (const std::runtime_error& e) {
                // EXPECT_THROW checks only the type, so the message is compared here and the
                // exception thrown on to it.
                EXPECT_STREQ(e.what(), "disk full");
                throw;
            }
        },
        std::runtime_error);
    EXPECT_EQ(sink.order.size(), 5u);
}

struct FailingImages : ImageSink {
    void Frame(std::int64_t, std::int32_t step, const TImage&) override
    {
        // Reached because a frame is painted every 2 steps: 0 and 2 pass, 4 fails in the middle of
        // the run.
        if (step == 4) throw std::runtime_error("no room for frames");
    }
    void Final(const TImage&) override {}
};

TEST(Runner, ErrorOfAWorkerReachesTheCaller)
{
    BatchPlan plan = SmallPlan(2);
    plan.frameEvery = 2;
    Recorder sink;
    FailingImages images;
    EXPECT_THROW(RunBatch(plan, sink, &images), std::runtime_error);
    // Runs are handed on in order, so with the first one failed no other may reach the sink,
    // whatever the second worker has finished.
    EXPECT_TRUE(sink.order.empty()); // the first run never finished
}

struct ImageLog : ImageSink {
    std::vector<std::pair<std::int64_t, std::int32_t>> frames;
    int finals = 0;
    std::size_t width = 0;
    void Frame(std::int64_t index, std::int32_t step, const TImage& image) override
    {
        frames.emplace_back(index, step);
        width = static_cast<std::size_t>(image.Width());
    }
    void Final(const TImage& image) override
    {
        ++finals;
        EXPECT_FALSE(image.Empty());
    }
};

TEST(Runner, OnlyTheFirstRunPaints)
{
    BatchPlan plan = SmallPlan(3);
    plan.frameEvery = 5;
    plan.finalImage = true;
    Recorder sink;
    ImageLog images;
    EXPECT_TRUE(RunBatch(plan, sink, &images));
    // Pairs of frame index and step: the index counts frames, not steps. Step 12, the last, is no
    // multiple of 5 and gives no frame.
    const std::vector<std::pair<std::int64_t, std::int32_t>> expected{{0, 0}, {1, 5}, {2, 10}};
    EXPECT_EQ(images.frames, expected);
    EXPECT_EQ(images.finals, 1);
    EXPECT_EQ(images.width, 36u);
}

TEST(Runner, ZeroStepsGiveTheSetupAlone)
{
    BatchPlan plan = SmallPlan(2);
    plan.params.steps = 0;
    plan.params.randomCells = true;
    Recorder sink;
    EXPECT_TRUE(RunBatch(plan, sink));
    ASSERT_EQ(sink.live.size(), 21u);
    for (const auto& l : sink.live) {
        ASSERT_EQ(l.size(), 1u);
        EXPECT_GE(l[0], 1);
        // The centre seed and at most 21 random cells beside it.
        EXPECT_LE(l[0], 22);
    }
}

// Published seeds must keep giving the same runs: the derivation is pinned.
TEST(RunSeed, DependsOnEveryPartAndIsPinned)
{
    const Combination c{50, 30};
    // Each entry after the first changes one argument of it, and {30, 50} swaps the two values,
    // which a plain sum would not notice. A set drops duplicates, so a size of 8 means that no two
    // seeds are equal.
    std::set<std::uint64_t> seeds{RunSeed(1, c, false, 1),        RunSeed(2, c, false, 1),
                                  RunSeed(1, {51, 30}, false, 1), RunSeed(1, {50, 31}, false, 1),
                                  RunSeed(1, {30, 50}, false, 1), RunSeed(1, c, true, 1),
                                  RunSeed(1, c, false, 2),        RunSeed(1, {-1, 30}, false, 1)};
    EXPECT_EQ(seeds.size(), 8u);
    EXPECT_EQ(RunSeed(0, c, false, 1), RunSeed(0, c, false, 1));
    EXPECT_EQ(RunSeed(0, c, false, 1), 18189350447745662487ull);
}

} // namespace
