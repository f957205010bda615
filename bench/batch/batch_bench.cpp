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
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cstdio>
#include <string>

#include "csv_output.h"
#include "runner.h"

namespace {

using verdalis::batch::BatchPlan;
using verdalis::batch::RunBatch;
using verdalis::batch::TableWriter;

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
    plan.combinations = {{50, 30}};
    plan.cols = plan.rows = cols;
    plan.steps = steps;
    plan.runs = runs;
    plan.threads = threads;
    plan.randomCells = randomCells;
    plan.seed = 20240601;
    std::FILE* devNull = std::fopen("/dev/null", "wb");
    if (!devNull) {
        state.SkipWithError("cannot open /dev/null");
        return;
    }
    TableWriter table(devNull, "/dev/null", plan);
    const double cpuStart = CpuSeconds();
    for (auto _ : state) {
        if (!RunBatch(plan, table)) state.SkipWithError("stopped");
        ++plan.seed; // a fresh set of runs every iteration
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
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
