// Continuing an interrupted batch in its table's .partial.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "options.h"
#include "output_file.h"
#include "readers.h"
#include "runner.h"
#include "step_stats.h"
#include "writers.h"

namespace verdalis::batch {

using results::OutputFile;
using results::TableReader;

// The table of an interrupted batch, opened to be continued: its whole runs
// stay, anything after them goes, and the rest of the batch is appended.
class ResumedTable {
public:
    // Reads the header of table's .partial and checks that it is the batch
    // options ask for, taking its seed when options give none, and that its
    // bytes are compressed as the table's name says. Throws BadInput with a
    // one-line message otherwise. A compressed .partial loses a last member
    // or frame cut short.
    ResumedTable(const OutputFile& table, BatchOptions& options, const std::string& program);

    // False for a .partial left empty: the batch starts anew, header and all.
    bool HasHeader() const { return reader_ != nullptr; }

    // Reads the whole runs, hands each to sink (nullptr: none), cuts the file
    // after the last of them and returns how many there are.
    std::int64_t ReadRuns(RunSink* sink);

private:
    void CheckCodec() const;

    const OutputFile& table_;
    results::Codec codec_; // the codec the table's name asks for
    std::unique_ptr<TableReader> reader_;
};

// What a batch with a thinned table and statistics keeps when it stops: the
// sums of the runs of its unfinished combination, which the table cannot give
// back, and the sizes of the two files they go with. A resume that finds them
// matching continues without running those runs again.
struct KeptStats {
    std::int64_t runs = 0; // whole runs in the table
    std::uint64_t tableBytes = 0, statsBytes = 0;
    results::StepStats pending;
};

// Where they are kept: beside the table's .partial, named after it.
std::string KeptStatsPath(const OutputFile& table);

// Writes them by the output rule. Throws what the output rule throws.
void WriteKeptStats(const std::string& path, const KeptStats& kept);

// Reads them back for a batch of `steps` steps; nothing when there are none,
// or they are broken.
std::optional<KeptStats> ReadKeptStats(const std::string& path, std::int32_t steps);

} // namespace verdalis::batch
