#pragma once

#include <cstdint>
#include <memory>

#include "options.h"
#include "output_file.h"
#include "readers.h"
#include "runner.h"

namespace verdalis::batch {

using results::OutputFile;
using results::TableReader;

// The table of an interrupted batch, opened to be continued: its whole runs
// stay, anything after them goes, and the rest of the batch is appended.
class ResumedTable {
public:
    // Reads the header of table's .partial and checks that it is the batch
    // options ask for, taking its seed when options give none. Throws
    // BadInput with a one-line message otherwise.
    ResumedTable(const OutputFile& table, BatchOptions& options, const std::string& program);

    // False for a .partial left empty: the batch starts anew, header and all.
    bool HasHeader() const { return reader_ != nullptr; }

    // Reads the whole runs, hands each to sink (nullptr: none), cuts the file
    // after the last of them and returns how many there are.
    std::int64_t ReadRuns(RunSink* sink);

private:
    const OutputFile& table_;
    std::unique_ptr<TableReader> reader_;
};

} // namespace verdalis::batch
