#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "options.h"
#include "runner.h"

namespace verdalis::batch {

// What a table's '#' lines say.
struct TableHeader {
    std::vector<std::string> lines; // the '#' lines, without their line ends
    std::string commandLine;        // after "# command: "
    BatchOptions options;           // read back from the command, the seed from "# seed: "
};

// The lines of a CSV file verdalis-batch wrote: '#' lines, a column header,
// then rows, counted from the first line for the messages.
class BatchCsvFile {
public:
    // Opens the file and reads up to its column header, which must be
    // columns; kind names the file's kind in messages ("a table").
    BatchCsvFile(const std::string& path, const char* columns, const char* kind);

    const TableHeader& Header() const { return header_; }
    // A whole line, without its line end; false at the end of the file or
    // for a last line cut short (then line holds what there is).
    bool ReadLine(std::string& line);
    bool AtEnd() const { return in_.eof(); }
    std::int64_t Line() const { return line_; }
    // Bytes from the start of the file to the end of the last whole line read.
    std::uint64_t Offset() const { return offset_; }
    [[noreturn]] void Fail(std::int64_t line, const std::string& why) const;

private:
    std::string path_;
    std::ifstream in_;
    TableHeader header_;
    std::int64_t line_ = 0;
    std::uint64_t offset_ = 0;
};

// One run read back from a table.
struct TableRun {
    std::size_t combination = 0; // index into the batch's combinations
    std::int64_t run = 0;
    std::vector<std::int64_t> live; // the live counts of the steps the table keeps
    std::string text;               // its rows as they stand in the file
};

// The combinations of a batch, in the order of its table.
std::vector<Combination> CombinationsOf(const BatchOptions& options);

// Reads a table that verdalis-batch wrote, run by run, and checks every row
// against what the command in its header asks for: the runs in order, each
// with every kept step. Errors are BadInput, one line naming the file and line.
class TableReader {
public:
    // Opens the file and reads its '#' lines and column header.
    explicit TableReader(const std::string& path);

    const TableHeader& Header() const { return file_.Header(); }
    std::int64_t JobCount() const;

    // Reads the next run. Returns false at the end of the file after a whole
    // run; at an end inside a run too when cutOk (the rest of an interrupted
    // batch), and throws otherwise.
    bool Next(TableRun& run, bool cutOk = false);
    std::int64_t RunsRead() const { return runsRead_; }
    // The number of the last line read, for messages.
    std::int64_t Line() const { return file_.Line(); }
    // Bytes from the start of the file to the end of the last whole run read.
    std::uint64_t WholeEnd() const { return wholeEnd_; }

    // The step of the i-th value of a run: every tableEvery-th one, and the last.
    std::int32_t KeptStep(std::int64_t i) const;

private:
    BatchCsvFile file_;
    std::int64_t keptSteps_ = 0; // how many steps of each run the table keeps
    std::int64_t runsRead_ = 0;
    std::uint64_t wholeEnd_ = 0;
};

// One combination's statistics read back, step by step from step 0.
struct CombinationStats {
    Combination combination;
    std::int64_t runs = 0;
    std::vector<double> mean, sd, extinct; // sd is NaN where it does not exist (one run)
    std::vector<std::int64_t> min, max;
};

// Reads the statistics verdalis-batch wrote, combination by combination, and
// checks every row against the command in its header: the combinations in
// order, each with every step, every field a number of its kind. Errors are
// BadInput, one line naming the file and line.
class StatsReader {
public:
    explicit StatsReader(const std::string& path);

    const TableHeader& Header() const { return file_.Header(); }
    std::size_t CombinationCount() const;

    // Reads the next combination. Returns false at the end of the file after
    // the last one; throws at any other end.
    bool Next(CombinationStats& stats);

private:
    void ReadRow(const std::string& line, const std::string& prefix, std::int32_t step,
                 CombinationStats& stats);

    BatchCsvFile file_;
    std::size_t read_ = 0;
};

// The options of two batches that must agree for their tables to be one
// batch's: the model's inputs, grid, seed, steps and --table-every. Returns
// the names of the options that differ, e.g. "--steps, --seed"; empty if none.
std::string DifferentOptions(const BatchOptions& a, const BatchOptions& b);

} // namespace verdalis::batch
