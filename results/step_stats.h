// Statistics of a combination's runs, step by step, from exact integer sums:
// what the statistics file, join, resume, the figures and Python compute.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "format.h"

namespace verdalis::results {

// Statistics over the runs of one combination, step by step. The sums are
// exact integers, so mean and sd are the same whatever the order of the runs.
class StepStats {
public:
    __extension__ typedef __int128 Wide; // squares of large grids' counts overflow 64 bits
    // The exact sums of one step over a set of runs, from which every
    // statistic is computed.
    struct Sums {
        Wide sum = 0; // crafted files may hold counts whose sum overflows 64 bits
        Wide sumSquares = 0;
        std::int64_t min = 0, max = 0;
        std::int64_t extinct = 0;
    };

    explicit StepStats(std::int32_t steps = 0) { Reset(steps); }
    void Reset(std::int32_t steps);
    void Add(const std::vector<std::int64_t>& live);
    // Adds n runs given by the sums of each of their steps, as Add would
    // have added them one by one.
    void Add(std::int64_t n, const std::vector<Sums>& steps);

    std::int64_t Count() const { return n_; }
    const std::vector<Sums>& Steps() const { return steps_; }
    double Mean(std::int32_t step) const;
    // Sample standard deviation (n - 1 in the denominator); NaN for fewer than two runs.
    double Sd(std::int32_t step) const;
    std::int64_t Min(std::int32_t step) const { return steps_[step].min; }
    std::int64_t Max(std::int32_t step) const { return steps_[step].max; }
    double Extinct(std::int32_t step) const;

    // The statistics rows of a combination; an sd that does not exist is
    // written NA. Written in writers.cpp, beside the table's rows.
    std::string Rows(const Combination& combination, bool randomCells) const;

    // The sums behind a statistics row of n runs, when its numbers pin them
    // down: each of mean, sd and extinct must come out again, to the last
    // bit, from the sums found. Nothing otherwise.
    static std::optional<Sums> SumsOf(std::int64_t n, double mean, double sd, std::int64_t min,
                                      std::int64_t max, double extinct);

private:
    static double SdOf(std::int64_t n, Wide spread);

    std::int64_t n_ = 0;
    std::vector<Sums> steps_;
};

} // namespace verdalis::results
