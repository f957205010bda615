/*
 * Fills the same PlotData from either kind of file: a statistics file's vectors are taken over as
 * they are, while a table's runs are summed one combination at a time. Curves are appended in file
 * order, and PlotData::At() finds them by position, so that order has to be the percent-major one
 * of the sweep.
 */
#include "plot_data.h"

#include "completeness.h"
#include "errors.h"
#include "readers.h"
#include "step_stats.h"

namespace verdalis::plot {

namespace {

using results::BadInput;

// A template because the two readers are separate types that share HeaderLines() and Params().
template <typename Reader>
void TakeHeader(PlotData& data, const std::string& path, const Reader& reader)
{
    data.path = path;
    data.headerLines = reader.HeaderLines();
    data.randomCells = reader.Params().randomCells;
    data.percents = reader.Params().percents;
    data.deathAges = reader.Params().deathAges;
}

// values is the number of kept steps; stats is read by position from 0 to values - 1, not by step
// number.
Curve CurveOf(const results::Combination& combination, const results::StepStats& stats,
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
    results::StatsReader reader(path);
    PlotData data;
    TakeHeader(data, path, reader);
    results::CombinationStats stats;
    while (reader.Next(stats)) {
        Curve curve;
        curve.percent = stats.combination.percent;
        curve.deathAge = stats.combination.deathAge;
        curve.runs = stats.runs;
        // Moved, not copied, so stats must not be read again until Next() has filled it.
        curve.mean = std::move(stats.mean);
        curve.sd = std::move(stats.sd);
        curve.min = std::move(stats.min);
        curve.max = std::move(stats.max);
        curve.extinct = std::move(stats.extinct);
        data.curves.push_back(std::move(curve));
    }
    // Listed once the rows have backed the header's number of steps.
    for (std::int32_t step = 0; step <= reader.Params().steps; ++step)
        data.steps.push_back(step);
    return data;
}

PlotData ReadTable(const std::string& path, int runsShown)
{
    results::TableReader reader(path);
    const results::BatchParams& params = reader.Params();
    PlotData data;
    TakeHeader(data, path, reader);

    // StepStats counts by position, so a table that keeps every n-th step
    // is summed per kept value and the kept steps are listed once.
    results::StepStats stats;
    std::vector<std::vector<std::int64_t>> shown;
    std::size_t values = 0;
    // Closes one combination. The clear() matters: a moved-from vector is valid but its contents
    // are unspecified, and the next combination must start with none.
    const auto finish = [&](std::size_t combination) {
        data.curves.push_back(CurveOf(params.CombinationAt(combination), stats, values));
        data.curves.back().shownRuns = std::move(shown);
        shown.clear();
    };
    // The first run is taken as combination 0's, and a change of combination closes the one
    // before, so runs must come grouped. For runs of 0, 0, 1, 1 the third calls finish(0), and the
    // call after the loop finishes 1.
    std::size_t current = 0;
    results::ReadRuns(reader, true, [&](const results::TableRun& run) {
        if (reader.RunsRead() == 1) {
            values = run.live.size();
            // The first run fixes the number of kept values for the whole table. Reset() gets the
            // last position, so 101 values give Reset(100).
            for (std::size_t i = 0; i < values; ++i)
                data.steps.push_back(params.KeptStep(static_cast<std::int64_t>(i)));
            stats.Reset(static_cast<std::int32_t>(values) - 1);
        } else if (run.combination != current) {
            finish(current);
            current = run.combination;
            stats.Reset(static_cast<std::int32_t>(values) - 1);
        }
        stats.Add(run.live);
        // Kept whole, up to runsShown per combination; 0 keeps none. Later runs only go into the
        // sums.
        if (static_cast<int>(shown.size()) < runsShown) shown.push_back(run.live);
        return true;
    });
    // No later run follows the last combination to close it.
    finish(current);
    return data;
}

PlotData ReadResults(const std::string& path, results::FileKind kind, int runsShown)
{
    // runsShown matters to a table only; a statistics file holds no single runs.
    return kind == results::FileKind::Table ? ReadTable(path, runsShown) : ReadStats(path);
}

} // namespace verdalis::plot
