#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "runner.h"

namespace verdalis::batch {

// Where a batch came from, written as '#' lines at the top of every CSV file.
struct Provenance {
    std::string version;
    std::int32_t cols = 0, rows = 0;
    std::uint64_t seed = 0;
    std::string commandLine;
};

// The '#' lines: program version, grid, base seed, the command line.
std::string HeaderLines(const Provenance& provenance);

// A double as the shortest text that reads back as the same value.
std::string FormatNumber(double value);

// Writes a std::string to a C stream; throws std::runtime_error naming the
// file when the stream reports an error.
void WriteAll(std::FILE* file, const std::string& text, const std::string& name);

// The tidy table: one row per step per run,
// run,percent,death_age,random_cells,step,live. Flushed after every run, so
// an interrupted batch leaves every run written so far complete.
class TableWriter : public RunSink {
public:
    // every: the table keeps steps 0, every, 2 * every, ... and the last step.
    TableWriter(std::FILE* file, std::string name, const BatchPlan& plan, std::int32_t every = 1);
    void WriteHeader(const Provenance& provenance);
    void RunDone(const RunResult& result) override;

    static std::string Rows(const BatchPlan& plan, const RunResult& result, std::int32_t every = 1);

private:
    std::FILE* file_;
    std::string name_;
    const BatchPlan& plan_;
    std::int32_t every_;
};

// Statistics over the runs of one combination, step by step. The sums are
// exact integers, so mean and sd are the same whatever the order of the runs.
class StepStats {
public:
    explicit StepStats(std::int32_t steps = 0) { Reset(steps); }
    void Reset(std::int32_t steps);
    void Add(const std::vector<std::int64_t>& live);

    std::int64_t Count() const { return n_; }
    double Mean(std::int32_t step) const;
    // Sample standard deviation (n - 1 in the denominator); NaN for fewer than two runs.
    double Sd(std::int32_t step) const;
    std::int64_t Min(std::int32_t step) const { return steps_[step].min; }
    std::int64_t Max(std::int32_t step) const { return steps_[step].max; }
    double Extinct(std::int32_t step) const;

    // The rows percent,death_age,random_cells,step,n,mean,sd,min,max,extinct;
    // an sd that does not exist is written NA.
    std::string Rows(const Combination& combination, bool randomCells) const;

private:
    __extension__ typedef __int128 Wide; // squares of large grids' counts overflow 64 bits
    struct Step {
        std::int64_t sum = 0;
        Wide sumSquares = 0;
        std::int64_t min = 0, max = 0;
        std::int64_t extinct = 0;
    };
    std::int64_t n_ = 0;
    std::vector<Step> steps_;
};

// Gathers each combination's runs as they arrive in order and writes its
// statistics once its last run is in.
class StatsWriter : public RunSink {
public:
    StatsWriter(std::FILE* file, std::string name, const BatchPlan& plan);
    void WriteHeader(const Provenance& provenance);
    void RunDone(const RunResult& result) override;

private:
    std::FILE* file_;
    std::string name_;
    const BatchPlan& plan_;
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

} // namespace verdalis::batch
