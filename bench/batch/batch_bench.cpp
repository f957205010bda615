// Whole batches as verdalis-batch runs them: worlds without images, one per
// thread, every row formatted and written (to /dev/null). Each iteration is a
// full batch from setup; steps/s counts the steps of all runs together.
//
//   batch_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
//
// The 101 x 101 cases are the default batch (percent 50, death age 30, 1000
// steps). The 1024 x 1024 case starts from the 21 random seed cells as well,
// so that the grid is mostly filled within its 300 steps; compare its ns per
// cell-step with the 101 x 101 ones. Timings on a shared machine wander: read
// the medians, and steps/cpu_s, the rate per busy core.
//
// Writer/... is what rank 0 of an MPI job does for every run the others
// send: format it into the table (every step, or every K-th) and the
// statistics, and write to /dev/null. Its runs/s against one core's runs/s
// of Batch/101x101 says how many cores one writer can keep up with.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cstdio>
#include <string>
#include <tuple>

#include "runner.h"
#include "writers.h"

namespace {

using verdalis::batch::BatchPlan;
using verdalis::batch::RunBatch;
using verdalis::batch::RunResult;
using verdalis::results::StatsWriter;
using verdalis::results::TableWriter;

// CPU seconds of the whole process, all threads.
double CpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return t.tv_sec + 1e-6 * t.tv_usec; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void Batch(benchmark::State& state, int cols, int steps, int runs, int threads, bool randomCells)
{
    BatchPlan plan;
    plan.params.cols = plan.params.rows = cols;
    plan.params.steps = steps;
    plan.params.runs = verdalis::results::RunNumbers(1, runs);
    plan.threads = threads;
    plan.params.randomCells = randomCells;
    plan.params.seed = 20240601;
    std::FILE* devNull = std::fopen("/dev/null", "wb");
    if (!devNull) {
        state.SkipWithError("cannot open /dev/null");
        return;
    }
    TableWriter table(devNull, "/dev/null", plan.params);
    const double cpuStart = CpuSeconds();
    for (auto _ : state) {
        if (!RunBatch(plan, table)) state.SkipWithError("stopped");
        ++plan.params.seed; // a fresh set of runs every iteration
    }
    const double cpu = CpuSeconds() - cpuStart;
    std::fclose(devNull);
    const double stepsPerBatch = static_cast<double>(steps) * runs;
    // Steps per second of CPU time: on a machine shared with other work, how
    // well the threads scale shows here even when the wall clock cannot.
    state.counters["steps/cpu_s"] = stepsPerBatch * static_cast<double>(state.iterations()) / cpu;
    state.counters["steps/s"] =
        benchmark::Counter(stepsPerBatch, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["ns_per_cell"] = benchmark::Counter(
        stepsPerBatch * cols * cols * 1e-9,
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// What the writer does with a run of 1000 steps at 101 x 101: every = 0
// writes no table (statistics only); stats adds the statistics.
void Writer(benchmark::State& state, std::int32_t every, bool stats)
{
    verdalis::results::BatchParams params;
    params.steps = 1000;
    params.runs = verdalis::results::RunNumbers(1, 1000);
    params.tableEvery = every > 0 ? every : 1;
    std::FILE* devNull = std::fopen("/dev/null", "wb");
    if (!devNull) {
        state.SkipWithError("cannot open /dev/null");
        return;
    }
    {
        TableWriter table(devNull, "/dev/null", params);
        StatsWriter statistics(devNull, "/dev/null", params);
        RunResult result;
        // Live counts of the size a 101 x 101 run has.
        for (std::int32_t step = 0; step <= params.steps; ++step)
            result.live.push_back(6000 + (step * 7919) % 3000);
        std::int64_t rows = 0;
        for (auto _ : state) {
            if (every > 0) table.RunDone(result);
            if (stats) statistics.RunDone(result);
            result.run = result.run % params.runs.Count() + 1;
            rows += every > 0 ? params.steps / every + 1 : 0;
        }
        state.counters["runs/s"] =
            benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate);
        state.counters["rows/s"] =
            benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsRate);
    }
    std::fclose(devNull);
}

void Register(int cols, int steps, int runs, int threads, bool randomCells)
{
    const std::string name = "Batch/" + std::to_string(cols) + "x" + std::to_string(cols) +
                             "/steps:" + std::to_string(steps) + "/runs:" + std::to_string(runs) +
                             "/threads:" + std::to_string(threads) +
                             (randomCells ? "/random_cells" : "");
    benchmark::RegisterBenchmark(name.c_str(), Batch, cols, steps, runs, threads, randomCells)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->MeasureProcessCPUTime();
}

} // namespace

int main(int argc, char** argv)
{
    Register(101, 1000, 1, 1, false);
    Register(101, 1000, 4, 1, false);
    Register(101, 1000, 4, 2, false);
    Register(1024, 300, 1, 1, true);
    for (const auto& [name, every, stats] :
         {std::tuple{"Writer/101x101/steps:1000/table", 1, false},
          std::tuple{"Writer/101x101/steps:1000/table+stats", 1, true},
          std::tuple{"Writer/101x101/steps:1000/table_every:10", 10, false},
          std::tuple{"Writer/101x101/steps:1000/table_every:100+stats", 100, true},
          std::tuple{"Writer/101x101/steps:1000/stats_only", 0, true}})
        benchmark::RegisterBenchmark(name, Writer, every, stats)->Unit(benchmark::kMicrosecond);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
