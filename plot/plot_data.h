#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "readers.h"

namespace verdalis::plot {

// One combination's curves: the statistics at each step the file keeps, and
// a few single runs when they came from a table.
struct Curve {
    std::int32_t percent = 0;
    std::int32_t deathAge = 0;
    std::int64_t runs = 0;
    std::vector<double> mean, sd, extinct; // sd is NaN where it does not exist (one run)
    std::vector<std::int64_t> min, max;
    std::vector<std::vector<std::int64_t>> shownRuns; // the first few runs, whole
};

// What a figure is drawn from: a batch's statistics, whether read from its
// statistics file or worked out from its table.
struct PlotData {
    std::string path;                     // the file read, for messages and the caption
    std::vector<std::string> headerLines; // its '#' lines
    bool randomCells = false;
    std::vector<std::int32_t> percents, deathAges; // the sweep's values, in order
    std::vector<std::int32_t> steps;               // the steps the curves have a value for
    std::vector<Curve> curves;                     // percent-major, as the batch ran them

    const Curve& At(std::size_t percentIndex, std::size_t deathIndex) const
    {
        return curves[percentIndex * deathAges.size() + deathIndex];
    }
};

// Reads a statistics file of verdalis-batch.
PlotData ReadStats(const std::string& path);

// Streams a table of verdalis-batch run by run, keeping per step only the
// running sums of the combination at hand and the first runsShown runs of
// each, so memory does not grow with the number of runs.
PlotData ReadTable(const std::string& path, int runsShown);

// Either of the two; both throw results::BadInput with one line naming the
// file, the line and what was wrong.
PlotData ReadResults(const std::string& path, results::FileKind kind, int runsShown);

} // namespace verdalis::plot
