// Writing results files: the tidy table, the statistics per step, and the
// runs they are made from.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "format.h"
#include "step_stats.h"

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
