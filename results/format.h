// The results files' format, in one place: the columns, the row prefixes, the
// '#' header lines, the order of the runs (job <-> combination and run) and
// the steps a table keeps. Every reader and writer goes through this file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "defaults.h"

namespace verdalis::results {

// The version of the results: tables that verdalis-batch writes for a given
// command and seed stay the same, row for row, as long as this stays the same.
// Raise it only for a release that changes published results on purpose, and
// renew every golden table in tests/batch/golden_test.cpp with it.
inline constexpr int kResultsVersion = 1;

inline constexpr std::string_view kTableColumns = "run,percent,death_age,random_cells,step,live";
// A table made with --seed-column has this one first, the base seed in every
// row, so that tables of several seeds can be told apart once concatenated.
inline constexpr std::string_view kSeedColumn = "seed";
inline constexpr std::string_view kStatsColumns =
    "percent,death_age,random_cells,step,n,mean,sd,min,max,extinct";
// The statistics' columns of fractions (NA where there is none); the other
// columns of both files hold whole numbers.
inline constexpr std::string_view kStatsFractionColumns = "mean,sd,extinct";

// The most steps a run: step + 1 must still fit the 32-bit step counters.
inline constexpr std::int32_t kMaxSteps = 2'147'483'646;

// The file every run of a batch starts from (verdalis-batch --start): its
// name as given, for people, and the SHA-256 of its bytes as sha256sum prints
// it, which alone says whether two batches start alike.
struct StartId {
    std::string name;
    std::string sha256;
    bool operator==(const StartId&) const = default;
};

// One setting of the model's inputs; every run of a batch uses one of these.
struct Combination {
    std::int32_t percent = kDefaultPercent;
    std::int32_t deathAge = kDefaultDeathAge;
    bool operator==(const Combination&) const = default;
};

// Run numbers first .. last, both included.
struct RunRange {
    std::int64_t first = 0, last = 0;
    bool operator==(const RunRange&) const = default;
};

// "4-6, 9": ranges as a user reads them; a header separates them by "," alone.
std::string RangesText(const std::vector<RunRange>& ranges, std::string_view separator = ", ");

// "4-6" or "9": one range of run numbers, each at least 1, first <= last.
std::optional<RunRange> ParseRunRange(std::string_view text);

// The run numbers every combination of a file holds, in ascending order: one
// range for a batch, several for a join that was allowed to leave some out.
class RunNumbers {
public:
    RunNumbers(); // run 1 alone
    RunNumbers(std::int64_t first, std::int64_t count);
    // ranges: ascending, disjoint, none empty; throws std::invalid_argument otherwise.
    explicit RunNumbers(std::vector<RunRange> ranges);

    std::int64_t Count() const { return count_; }
    std::int64_t First() const { return ranges_.front().first; }
    std::int64_t Last() const { return ranges_.back().last; }
    bool Contiguous() const { return ranges_.size() == 1; }
    const std::vector<RunRange>& Ranges() const { return ranges_; }
    // The i-th number, 0 <= i < Count().
    std::int64_t At(std::int64_t i) const;
    // The index of a number that is one of these.
    std::int64_t IndexOf(std::int64_t run) const;
    bool operator==(const RunNumbers&) const = default;

private:
    std::vector<RunRange> ranges_;
    std::int64_t count_ = 0;
};

// Where one run stands in a file: its combination's index and its number.
struct Job {
    std::size_t combination = 0;
    std::int64_t run = 0;
};

// What a results file holds, as its '#' lines state it (params.h has a row
// for each of these, with its option, header key and Python keyword). Jobs (runs in the
// order of the file) go combination by combination, percent-major, and
// within a combination by run number.
struct BatchParams {
    std::vector<std::int32_t> percents{kDefaultPercent};
    std::vector<std::int32_t> deathAges{kDefaultDeathAge};
    bool randomCells = false;
    std::int32_t steps = 1000;
    RunNumbers runs;
    std::int32_t cols = kDesignedCols, rows = kDesignedRows;
    std::int32_t tableEvery = 1; // the table keeps every that many steps, and the last
    std::uint64_t seed = 0;
    // The table's rows start with the seed; its column header, not a '#'
    // line, says so.
    bool seedColumn = false;
    std::optional<StartId> start; // none: every run starts from the centre seed

    std::size_t CombinationCount() const { return percents.size() * deathAges.size(); }
    Combination CombinationAt(std::size_t index) const;
    std::int64_t JobCount() const;
    Job JobAt(std::int64_t job) const;
    std::int64_t JobOf(std::size_t combination, std::int64_t run) const;
    // Jobs from job to the last of its combination, job included.
    std::int64_t JobsLeftInCombination(std::int64_t job) const;
    std::int64_t Cells() const { return std::int64_t{cols} * rows; }

    // The steps a table keeps: 0, every, 2 * every, ... and the last step.
    std::int64_t KeptStepCount() const;
    std::int32_t KeptStep(std::int64_t i) const;
    bool Keeps(std::int32_t step) const { return step % tableEvery == 0 || step == steps; }
};

// A table's column header: kTableColumns, after the seed's with one.
std::string TableColumns(bool seedColumn);
// "[seed,]run,percent,death_age,random_cells," of a table's row.
std::string TablePrefix(const BatchParams& params, std::int64_t run,
                        const Combination& combination);
// "percent,death_age,random_cells," of a statistics row.
std::string StatsPrefix(const Combination& combination, bool randomCells);

// Everything the '#' lines of a file say.
struct Header {
    std::string program = "verdalis-batch"; // with its version: "verdalis-batch 0.1.0"
    int resultsVersion = kResultsVersion;
    BatchParams params;
    std::vector<std::string> parts; // the files a join was made of
    // The runs of the whole batch this file is one part of (--part-of); it
    // holds runs within them.
    std::optional<RunRange> partOf;
    std::string command; // the command that wrote the file: provenance only
};

// The '#' lines, each ending in a newline.
std::string HeaderText(const Header& header);

// Reads the '#' lines of a file (without their line ends). Throws
// std::invalid_argument with the message and sets badLine to the index of
// the line at fault (lines.size() when one is missing). Files written before
// the parameters had lines of their own are read from their command, with the
// defaults of that time.
Header ReadHeader(const std::vector<std::string>& lines, std::size_t& badLine);

} // namespace verdalis::results
