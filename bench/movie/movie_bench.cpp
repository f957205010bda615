// Movies: the designed world's 1000 steps into each format (steps included),
// and the ensemble of 16 tiles x 1000 steps. Run by hand, in Release, with
// taskset -c 0 for one core; --benchmark_repetitions=5 gives the median.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "ensemble_movie.h"
#include "movie_writer.h"
#include "run.h"

namespace {

std::string Scratch(const char* name)
{
    return (std::filesystem::temp_directory_path() / name).string();
}

// Times the whole job in every iteration: building the run, stepping it, adding each image and
// finishing the file. The captures below differ only in the file name, the one thing that tells
// the writer which format is wanted.
void DesignedWorld(benchmark::State& state, const char* name, int steps)
{
    const std::string path = Scratch(name);
    for (auto _ : state) {
        // Clears what the previous iteration left, so that each one starts without a file at this
        // path.
        std::filesystem::remove(path);
        verdalis::Run run({.random = verdalis::RandomSource::Fixed(0)});
        run.Repeat(7, 1);
        run.Begin({.percent = 50, .deathAge = 30}, false);
        // Bound once and added again after every step, so the loop relies on this reference
        // showing the world's current image; run must outlive it.
        const verdalis::TImage& image = run.world().DrawImage();
        verdalis::movie::MovieWriter movie(path, "--movie", image.Width(), image.Height(), 30);
        // The image before the first step counts too: 1000 steps add 1001 images.
        movie.Add(image);
        for (int k = 0; k < steps; ++k) {
            run.Step();
            movie.Add(image);
        }
        // Must come before file_size, so that the size is that of the finished file.
        movie.Finish();
        state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(path));
    }
    std::filesystem::remove(path);
}
BENCHMARK_CAPTURE(DesignedWorld, Mp4, "verdalis-bench.mp4", 1000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(DesignedWorld, Webm, "verdalis-bench.webm", 1000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(DesignedWorld, Gif, "verdalis-bench.gif", 1000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(DesignedWorld, Mkv, "verdalis-bench.mkv", 1000)->Unit(benchmark::kMillisecond);

// The steps alone, for comparison.
void DesignedWorldSteps(benchmark::State& state)
{
    // Same set-up as DesignedWorld, so the difference between the two times is what the movie
    // costs.
    for (auto _ : state) {
        verdalis::Run run({.random = verdalis::RandomSource::Fixed(0)});
        run.Repeat(7, 1);
        run.Begin({.percent = 50, .deathAge = 30}, false);
        for (int k = 0; k < 1000; ++k)
            run.Step();
    }
}
BENCHMARK(DesignedWorldSteps)->Unit(benchmark::kMillisecond);

void Ensemble16(benchmark::State& state, const char* name)
{
    const std::string path = Scratch(name);
    verdalis::batch::BatchPlan plan;
    // 4 runs x 2 percents x 2 death ages make the 16 tiles; threads and cores stay at the plan's
    // default of 1.
    plan.params.runs = verdalis::results::RunNumbers(1, 4);
    plan.params.percents = {40, 60};
    plan.params.deathAges = {20, 30};
    plan.params.steps = 1000;
    plan.params.seed = 5;
    for (auto _ : state) {
        std::filesystem::remove(path);
        const auto tiles = verdalis::batch::MovieTiles::Runs;
        // The writer needs its image size when constructed, so the layout is worked out first,
        // from the same plan and tiles that RenderEnsemble gets.
        const auto layout = verdalis::batch::LayoutTiles(
            plan.params, verdalis::batch::TileJobs(plan.params, tiles));
        verdalis::movie::MovieWriter movie(path, "--movie", layout.width, layout.height, 30);
        verdalis::batch::RenderEnsemble(plan, tiles, movie);
        movie.Finish();
        state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(path));
    }
    std::filesystem::remove(path);
}
BENCHMARK_CAPTURE(Ensemble16, Mp4, "verdalis-bench-16.mp4")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

} // namespace

BENCHMARK_MAIN();
