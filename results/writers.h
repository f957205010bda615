// Writing results files: the tidy table, the statistics per step, and the
// runs they are made from.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "format.h"

namespace verdalis::results {

// One finished run: the live cells right after setup (step 0) and after every step.
struct RunResult {
    std::size_t combination = 0; // index of the combination (BatchParams::CombinationAt)
    std::int64_t run = 0;        // the run's number
    std::vector<std::int64_t> live;
};

// Receives finished runs in the order of the file: combination, then run.
class RunSink {
public:
    virtual ~RunSink() = default;
    virtual void RunDone(const RunResult& result) = 0;
};

// A double as the shortest text that reads back as the same value; NA for NaN.
std::string FormatNumber(double value);

// Writes text to a C stream; throws std::runtime_error naming the file and
// the reason when the stream reports an error.
void WriteAll(std::FILE* file, const std::string& text, const std::string& name);

// Writes the '#' lines and the column header of a table or statistics file,
// and flushes them, so that a file cut short still says what it holds.
void WriteHeader(std::FILE* file, const std::string& name, const Header& header,
                 std::string_view columns);

// The tidy table: one row per kept step per run. Flushed after every run, so
// an interrupted batch leaves every run written so far complete.
class TableWriter : public RunSink {
public:
    TableWriter(std::FILE* file, std::string name, const BatchParams& params);
    void WriteHeader(const Header& header);
    void RunDone(const RunResult& result) override;

    static std::string Rows(const BatchParams& params, const RunResult& result);

private:
    std::FILE* file_;
    std::string name_;
    const BatchParams& params_;
};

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

    // The statistics rows of a combination; an sd that does not exist is written NA.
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

// Gathers each combination's runs as they arrive in order and writes its
// statistics once its last run is in.
class StatsWriter : public RunSink {
public:
    StatsWriter(std::FILE* file, std::string name, const BatchParams& params);
    void WriteHeader(const Header& header);
    void RunDone(const RunResult& result) override;
    // The runs of the combination whose statistics are not written yet: what
    // a stopped batch keeps, and gives back when it is continued.
    const StepStats& Pending() const { return stats_; }
    void Restore(const StepStats& pending) { stats_ = pending; }

private:
    std::FILE* file_;
    std::string name_;
    const BatchParams& params_;
    StepStats stats_;
};

// Hands each run to several sinks in turn.
class FanOut : public RunSink {
public:
    void Add(RunSink& sink) { sinks_.push_back(&sink); }
    void RunDone(const RunResult& result) override
    {
        for (RunSink* sink : sinks_)
            sink->RunDone(result);
    }

private:
    std::vector<RunSink*> sinks_;
};

} // namespace verdalis::results
