// The completeness of tables and statistics: runs held against runs claimed.
#include "completeness.h"

namespace verdalis::results {

std::string Extent::Shortfall() const
{
    if (Complete()) return {};
    const bool table = kind == FileKind::Table;
    return std::string(table ? "the table ends" : "the statistics end") + " after " +
           std::to_string(held) + " of " + std::to_string(claimed) +
           (table ? " runs" : " combinations");
}

Extent ExtentOf(const TableReader& reader)
{
    // RunsRead counts up to where the reader stands, so a whole table of 8 runs gives 3 of 8 after
    // three.
    return {FileKind::Table, reader.RunsRead(), reader.Params().JobCount()};
}

void RequireComplete(const TableReader& reader)
{
    if (const Extent extent = ExtentOf(reader); !extent.Complete()) reader.Fail(extent.Shortfall());
}

Extent ReadRuns(TableReader& reader, bool whole, const std::function<bool(const TableRun&)>& take)
{
    // One object serves every round, so take must copy what it keeps.
    TableRun run;
    // A stop by take returns before the check below, so even with whole set it does not throw for
    // the unread runs.
    while (reader.Next(run, !whole))
        if (!take(run)) return ExtentOf(reader);
    if (whole) RequireComplete(reader);
    return ExtentOf(reader);
}

} // namespace verdalis::results
