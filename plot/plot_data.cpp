#include "plot_data.h"

#include <fstream>

#include "csv_output.h"
#include "csv_reader.h"
#include "options.h"

namespace verdalis::plot {

namespace {

using batch::BadInput;

void TakeHeader(PlotData& data, const std::string& path, const batch::TableHeader& header)
{
    data.path = path;
    data.headerLines = header.lines;
    data.randomCells = header.options.randomCells;
    data.percents = header.options.percents;
    data.deathAges = header.options.deathAges;
}

Curve CurveOf(const batch::Combination& combination, const batch::StepStats& stats,
              std::size_t values)
{
    Curve curve;
    curve.percent = combination.percent;
    curve.deathAge = combination.deathAge;
    curve.runs = stats.Count();
    for (std::int32_t i = 0; i < static_cast<std::int32_t>(values); ++i) {
        curve.mean.push_back(stats.Mean(i));
        curve.sd.push_back(stats.Sd(i));
        curve.min.push_back(stats.Min(i));
        curve.max.push_back(stats.Max(i));
        curve.extinct.push_back(stats.Extinct(i));
    }
    return curve;
}

} // namespace

PlotData ReadStats(const std::string& path)
{
    batch::StatsReader reader(path);
    PlotData data;
    TakeHeader(data, path, reader.Header());
    for (std::int32_t step = 0; step <= reader.Header().options.steps; ++step)
        data.steps.push_back(step);
    batch::CombinationStats stats;
    while (reader.Next(stats)) {
        Curve curve;
        curve.percent = stats.combination.percent;
        curve.deathAge = stats.combination.deathAge;
        curve.runs = stats.runs;
        curve.mean = std::move(stats.mean);
        curve.sd = std::move(stats.sd);
        curve.min = std::move(stats.min);
        curve.max = std::move(stats.max);
        curve.extinct = std::move(stats.extinct);
        data.curves.push_back(std::move(curve));
    }
    return data;
}

PlotData ReadTable(const std::string& path, int runsShown)
{
    batch::TableReader reader(path);
    const batch::BatchOptions& o = reader.Header().options;
    PlotData data;
    TakeHeader(data, path, reader.Header());
    const std::vector<batch::Combination> combinations = batch::CombinationsOf(o);

    // StepStats counts by position, so a table that keeps every n-th step
    // is summed per kept value and the kept steps are listed once.
    batch::StepStats stats;
    std::vector<std::vector<std::int64_t>> shown;
    std::size_t values = 0;
    const auto finish = [&](std::size_t combination) {
        data.curves.push_back(CurveOf(combinations[combination], stats, values));
        data.curves.back().shownRuns = std::move(shown);
        shown.clear();
    };
    batch::TableRun run;
    std::size_t current = 0;
    while (reader.Next(run)) {
        if (reader.RunsRead() == 1) {
            values = run.live.size();
            for (std::size_t i = 0; i < values; ++i)
                data.steps.push_back(reader.KeptStep(static_cast<std::int64_t>(i)));
            stats.Reset(static_cast<std::int32_t>(values) - 1);
        } else if (run.combination != current) {
            finish(current);
            current = run.combination;
            stats.Reset(static_cast<std::int32_t>(values) - 1);
        }
        stats.Add(run.live);
        if (static_cast<int>(shown.size()) < runsShown) shown.push_back(run.live);
    }
    if (reader.RunsRead() < reader.JobCount())
        throw BadInput(batch::Printable(path) + ":" + std::to_string(reader.Line()) +
                       ": the table ends after " + std::to_string(reader.RunsRead()) + " of " +
                       std::to_string(reader.JobCount()) + " runs");
    finish(current);
    return data;
}

InputKind KindOf(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) throw BadInput("cannot read " + batch::Quoted(path));
    std::string line;
    // Only the column header matters here; the reader checks the rest.
    while (std::getline(in, line) && !line.empty() && line[0] == '#') {
    }
    if (line.rfind("run,", 0) == 0) return InputKind::Table;
    return InputKind::Stats;
}

PlotData ReadResults(const std::string& path, InputKind kind, int runsShown)
{
    return kind == InputKind::Table ? ReadTable(path, runsShown) : ReadStats(path);
}

} // namespace verdalis::plot
