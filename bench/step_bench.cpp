// One growth step at the density of a real run: percent 50, death age 30, a
// few hundred steps in, every cell repainted into the drawing image.
#include <benchmark/benchmark.h>

#include <string>

#include "world.h"

namespace {

using verdalis::RandomSource;
using verdalis::World;

void Step(benchmark::State& state)
{
    const int cols = static_cast<int>(state.range(0));
    const bool paint = state.range(1) != 0;
    World world({.panelWidth = 4 * cols,
                 .panelHeight = 4 * cols,
                 .random = RandomSource::Fixed(12345),
                 .paint = paint});
    for (int i = 0; i < 300; ++i) world.Step("30", "50");
    std::int64_t steps = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(world.Step("30", "50"));
        // Keep the run at its steady density instead of letting it wander off.
        if (++steps % 2000 == 0) {
            world.StepCount = 0;
            world.Setup("50", false);
            for (int i = 0; i < 300; ++i) world.Step("30", "50");
        }
    }
    state.counters["steps/s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                   benchmark::Counter::kIsRate);
    state.counters["cells/s"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * cols * cols, benchmark::Counter::kIsRate);
    state.counters["live"] = static_cast<double>(world.LiveCount());
    state.SetLabel(std::to_string(cols) + "x" + std::to_string(cols) + (paint ? "" : " no image"));
}

} // namespace

BENCHMARK(Step)
    ->ArgNames({"grid", "paint"})
    ->Args({101, 1})
    ->Args({404, 1})
    ->Args({1024, 1})
    ->Args({101, 0})
    ->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
