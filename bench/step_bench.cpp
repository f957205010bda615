// One growth step at the density of a real run: percent 50, death age 30, the
// grid filled and settled (about two thirds of the cells alive, nearly all of
// them flagged), every cell repainted into the drawing image. The cases are
// named by their grid; the no-image ones are how the batch tool runs.
//
//   verdalis_bench --benchmark_repetitions=9 --benchmark_report_aggregates_only=true
//
// Timings on a shared machine wander; read the medians.
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <string>
#include <utility>

#include "world.h"

namespace {

using verdalis::RandomSource;
using verdalis::World;

// A settled world per grid, made once and reused by every repetition: filling
// a 1024 x 1024 grid from the centre seed takes hundreds of slow steps. The
// density stays steady from then on, so the timed steps need no restarts.
World& SettledWorld(int cols, bool paint)
{
    static std::map<std::pair<int, bool>, std::unique_ptr<World>> worlds;
    auto& world = worlds[{cols, paint}];
    if (!world) {
        world = std::make_unique<World>(verdalis::WorldConfig{
            .cols = cols, .rows = cols, .random = RandomSource::Fixed(12345), .paint = paint});
        // The front moves one cell a step from the centre; then let it settle.
        for (int i = 0; i < cols / 2 + 300; ++i)
            world->Step("30", "50");
    }
    return *world;
}

void Step(benchmark::State& state, int cols, bool paint)
{
    World& world = SettledWorld(cols, paint);
    for (auto _ : state)
        benchmark::DoNotOptimize(world.Step("30", "50"));
    const double cells = static_cast<double>(cols) * cols;
    state.counters["steps/s"] =
        benchmark::Counter(1.0, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["per_cell"] = benchmark::Counter(
        cells, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["live%"] = 100.0 * static_cast<double>(world.LiveCount()) / cells;
}

void Register(const char* kind, int cols, bool paint)
{
    const std::string name =
        std::string(kind) + "/" + std::to_string(cols) + "x" + std::to_string(cols);
    benchmark::RegisterBenchmark(name.c_str(), Step, cols, paint)->Unit(benchmark::kMicrosecond);
}

} // namespace

int main(int argc, char** argv)
{
    for (int cols : {101, 404, 1024})
        Register("Step", cols, true);
    for (int cols : {101, 1024})
        Register("StepNoImage", cols, false);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
