// One growth step at the density of a real run: percent 50, death age 30, the
// grid filled and settled (about two thirds of the cells alive, nearly all of
// them flagged), every cell repainted into the drawing image. The cases are
// named by their grid; the no-image ones are how the batch tool runs. The
// Kernel cases run the designed grid without an image by each kernel this
// processor has, so that what a vector kernel buys is measured in one run.
// The Threads cases share each step among that many threads.
//
//   verdalis_bench --benchmark_repetitions=9 --benchmark_report_aggregates_only=true
//
// Timings on a shared machine wander; read the medians.
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <utility>

#include "../tests/world_access.h"
#include "world.h"

namespace {

using verdalis::RandomSource;
using verdalis::World;
using verdalis::WorldAccess;

constexpr verdalis::StepInputs kInputs{.percent = 50, .deathAge = 30};

// A settled world per grid, made once and reused by every repetition: filling
// a 1024 x 1024 grid from the centre seed takes hundreds of slow steps. The
// density stays steady from then on, so the timed steps need no restarts.
World& SettledWorld(int cols, bool paint, WorldAccess::Kernel kernel = WorldAccess::Fastest())
{
    static std::map<std::tuple<int, bool, WorldAccess::Kernel>, std::unique_ptr<World>> worlds;
    auto& world = worlds[{cols, paint, kernel}];
    if (!world) {
        world = std::make_unique<World>(verdalis::WorldConfig{
            .cols = cols, .rows = cols, .random = RandomSource::Fixed(12345), .paint = paint});
        WorldAccess::Use(*world, kernel);
        // The front moves one cell a step from the centre; then let it settle.
        for (int i = 0; i < cols / 2 + 300; ++i)
            world->Step(kInputs);
    }
    return *world;
}

void Step(benchmark::State& state, int cols, bool paint, WorldAccess::Kernel kernel, int threads)
{
    World& world = SettledWorld(cols, paint, kernel);
    world.SetThreads(threads);
    for (auto _ : state)
        benchmark::DoNotOptimize(world.Step(kInputs));
    const double cells = static_cast<double>(cols) * cols;
    state.counters["steps/s"] =
        benchmark::Counter(1.0, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["per_cell"] = benchmark::Counter(
        cells, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["live%"] = 100.0 * static_cast<double>(world.LiveCount()) / cells;
}

void Register(std::string name, int cols, bool paint,
              WorldAccess::Kernel kernel = WorldAccess::Fastest(), int threads = 1)
{
    const std::string side = std::to_string(cols);
    if (threads > 1) name.append("Threads").append(std::to_string(threads));
    name.append("/").append(side).append("x").append(side);
    auto* bench = benchmark::RegisterBenchmark(name.c_str(), Step, cols, paint, kernel, threads)
                      ->Unit(benchmark::kMicrosecond);
    // Wall time: a shared step's other threads do not show in the caller's CPU time.
    if (threads > 1) bench->UseRealTime();
}

} // namespace

int main(int argc, char** argv)
{
    // 256 x 256 is where a world starts to share its step by default
    // (kSharedStepCells): the Threads cases there show that it pays.
    for (int cols : {101, 256, 404, 1024})
        Register("Step", cols, true);
    for (int cols : {101, 256, 1024})
        Register("StepNoImage", cols, false);
    for (WorldAccess::Kernel kernel : WorldAccess::Available())
        Register("Kernel" + WorldAccess::Name(kernel), 101, false, kernel);
    for (int threads : {2, 4})
        for (int cols : {101, 256, 404, 1024}) {
            Register("Step", cols, true, WorldAccess::Fastest(), threads);
            Register("StepNoImage", cols, false, WorldAccess::Fastest(), threads);
        }
    for (WorldAccess::Kernel kernel : WorldAccess::Available())
        Register("Kernel" + WorldAccess::Name(kernel), 1024, true, kernel, 2);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
