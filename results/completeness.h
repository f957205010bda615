// Whether a table or statistics file holds every run its header claims: the
// one rule join, verdalis-plot, the window, --resume and Python all ask.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "readers.h"

namespace verdalis::results {

// What a file holds against what its '#' lines claim: runs for a table,
// combinations for statistics.
struct Extent {
    FileKind kind = FileKind::Table;
    std::int64_t held = 0;    // whole runs (combinations) read
    std::int64_t claimed = 0; // as many as the header names

    bool Complete() const { return held == claimed; }
    // Why the file falls short, for a message after "FILE:LINE: ":
    // "the table ends after 3 of 8 runs". Empty when complete.
    std::string Shortfall() const;
};

// The extent of a table read up to where reader stands.
Extent ExtentOf(const TableReader& reader);

// Throws BadInput naming the file and its last line unless the table, read to
// its end, holds every run its header names.
void RequireComplete(const TableReader& reader);

// Reads a table's runs to its end, handing each to take, which returns false
// to stop there (an interrupt, say). whole: the table must hold every run its
// header names, else BadInput naming the file and line; otherwise the whole
// runs that are there are taken and a run cut short at the end (the rest of a
// stopped batch, a copy cut short) is left out, for the caller to tell how
// many there are.
Extent ReadRuns(TableReader& reader, bool whole, const std::function<bool(const TableRun&)>& take);

} // namespace verdalis::results
