// verdalis-plot on a large sweep: statistics of 400 combinations (20 percents
// x 20 death ages) x 2000 steps, about 800,000 rows, read, drawn as curves (20
// panels of 20 combinations) or as a map, and written as PNG. The file is made
// once, in a temporary folder, with the numbers a real batch could give.
//
//   plot_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
//
// Each iteration is what one verdalis-plot command does after start-up.
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "figure.h"
#include "plot_data.h"
#include "plot_main.h"

namespace {

constexpr int kSide = 20, kSteps = 2000, kRuns = 10;

QString WriteStats(const QTemporaryDir& dir)
{
    const QString path = dir.filePath("stats.csv");
    std::ofstream out(path.toStdString());
    out << "# verdalis-batch 0.1.0\n# results version: 1\n"
           "# grid: 101x101 cells, image 404x404 pixels\n# seed: 1\n"
           "# command: verdalis-batch --percent 1:1:"
        << kSide << " --death-age 1:1:" << kSide << " --runs " << kRuns << " --steps " << kSteps
        << " --seed 1 --stats stats.csv\n"
           "percent,death_age,random_cells,step,n,mean,sd,min,max,extinct\n";
    for (int p = 1; p <= kSide; ++p)
        for (int d = 1; d <= kSide; ++d)
            for (int step = 0; step <= kSteps; ++step) {
                // A logistic rise to a plateau that depends on both values.
                const double top = 10201.0 * p / (p + d);
                const double mean = top / (1 + std::exp(-(step - 40.0 * d / p) / 30.0));
                const double sd = mean * 0.1;
                const auto min = static_cast<long>(std::floor(mean * 0.8));
                const auto max = static_cast<long>(std::ceil(mean * 1.2));
                out << p << ',' << d << ",0," << step << ',' << kRuns << ',' << mean << ',' << sd
                    << ',' << min << ',' << max << ',' << (min == 0 ? 0.1 : 0) << '\n';
            }
    return path;
}

void Plot(benchmark::State& state, const char* figure)
{
    QTemporaryDir dir;
    const QString stats = WriteStats(dir);
    const QStringList args = {"verdalis-plot",           "--stats", stats, "--figure", figure, "-o",
                              dir.filePath("figure.png")};
    for (auto _ : state) {
        std::ostringstream out, err;
        if (verdalis::plot::PlotMain(args, out, err) != 0) state.SkipWithError(err.str().c_str());
    }
}

// The parts: reading alone, then drawing what was read into an image.
void Read(benchmark::State& state)
{
    QTemporaryDir dir;
    const std::string stats = WriteStats(dir).toStdString();
    for (auto _ : state)
        benchmark::DoNotOptimize(verdalis::plot::ReadStats(stats));
}

void Draw(benchmark::State& state, verdalis::plot::FigureKind kind, bool render)
{
    QTemporaryDir dir;
    const verdalis::plot::PlotData data = verdalis::plot::ReadStats(WriteStats(dir).toStdString());
    verdalis::plot::FigureOptions options;
    options.kind = kind;
    QImage image(options.size, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        verdalis::plot::Figure figure(data, options);
        if (!render) continue;
        QPainter painter(&image);
        figure.Render(painter, QRectF(image.rect()));
    }
}

BENCHMARK(Read)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Draw, curves_built, verdalis::plot::FigureKind::Curves, false)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(Draw, curves_drawn, verdalis::plot::FigureKind::Curves, true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(Plot, curves_400x2000, "curves")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Plot, map_400x2000, "map")->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char* argv[])
{
    verdalis::plot::ChooseOffscreenPlatform();
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
