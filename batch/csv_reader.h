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

    const TableHeader& Header() const { return header_; }
    std::int64_t JobCount() const;

    // Reads the next run. Returns false at the end of the file after a whole
    // run; at an end inside a run too when cutOk (the rest of an interrupted
    // batch), and throws otherwise.
    bool Next(TableRun& run, bool cutOk = false);
    std::int64_t RunsRead() const { return runsRead_; }
    // Bytes from the start of the file to the end of the last whole run read.
    std::uint64_t WholeEnd() const { return wholeEnd_; }

private:
    [[noreturn]] void Fail(std::int64_t line, const std::string& why) const;
    bool ReadLine(std::string& line);

    std::string path_;
    std::ifstream in_;
    TableHeader header_;
    std::int32_t KeptStep(std::int64_t i) const;

    std::int64_t keptSteps_ = 0; // how many steps of each run the table keeps
    std::int64_t line_ = 0;
    std::int64_t runsRead_ = 0;
    std::uint64_t offset_ = 0, wholeEnd_ = 0;
};

// The options of two batches that must agree for their tables to be one
// batch's: the model's inputs, grid, seed, steps and --table-every. Returns
// the names of the options that differ, e.g. "--steps, --seed"; empty if none.
std::string DifferentOptions(const BatchOptions& a, const BatchOptions& b);

} // namespace verdalis::batch
