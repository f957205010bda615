// Writing the table and the statistics, row by row, through the format's prefixes.
#include "writers.h"

#include "output_file.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace verdalis::results {

namespace {

// A signed 64-bit integer needs at most 20 characters, a sign and 19 digits, so the 24-byte buffer
// holds any value and to_chars cannot run out of room. It writes no terminating zero; the returned
// pointer alone marks the end.
void Append(std::string& out, std::int64_t value)
{
    char buffer[24];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    out.append(buffer, end);
}

} // namespace

std::string FormatNumber(double value)
{
    // to_chars would spell this value nan, or -nan with the sign bit set.
    if (std::isnan(value)) return "NA";
    char buffer[32];
    // Without a precision to_chars picks the shortest digits that round-trip. The longest double,
    // such as -2.2250738585072014e-308, takes 24 characters, so 32 are enough.
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    return std::string(buffer, end);
}

void WriteAll(std::FILE* file, const std::string& text, const std::string& name)
{
    // ferror also reports a failure left on the stream by an earlier write, even when this fwrite
    // took every byte.
    if (std::fwrite(text.data(), 1, text.size(), file) != text.size() || std::ferror(file))
        throw WriteFailed(name, errno);
}

namespace {

void Flush(std::FILE* file, const std::string& name)
{
    // fwrite may only have filled the stream's buffer, so a full disk can first show up here.
    if (std::fflush(file) != 0) throw WriteFailed(name, errno);
}

} // namespace

void WriteHeader(std::FILE* file, const std::string& name, const Header& header,
                 std::string_view columns)
{
    std::string text = HeaderText(header);
    text += columns;
    text += '\n';
    WriteAll(file, text, name);
    Flush(file, name);
}

TableWriter::TableWriter(std::FILE* file, std::string name, const BatchParams& params)
    : file_(file), name_(std::move(name)), params_(params)
{
}

void TableWriter::WriteHeader(const Header& header)
{
    // The qualification is needed: inside the class the plain name finds this member, not the free
    // function.
    results::WriteHeader(file_, name_, header, TableColumns(params_.seedColumn));
}

std::string TableWriter::Rows(const BatchParams& params, const RunResult& result)
{
    const std::string prefix =
        TablePrefix(params, result.run, params.CombinationAt(result.combination));
    std::string rows;
    // The 16 is room for step, comma, count and newline. It is only a reservation: longer rows
    // make the string grow, and a thinned table uses less.
    rows.reserve(result.live.size() * (prefix.size() + 16));
    for (std::size_t step = 0; step < result.live.size(); ++step) {
        // A kept row carries its real step number, so a thinned table has gaps in its steps and is
        // not renumbered.
        if (!params.Keeps(static_cast<std::int32_t>(step))) continue;
        rows += prefix;
        Append(rows, static_cast<std::int64_t>(step));
        rows += ',';
        Append(rows, result.live[step]);
        rows += '\n';
    }
    return rows;
}

void TableWriter::RunDone(const RunResult& result)
{
    WriteAll(file_, Rows(params_, result), name_);
    Flush(file_, name_);
}

std::string StepStats::Rows(const Combination& c, bool randomCells) const
{
    const std::string prefix = StatsPrefix(c, randomCells);
    std::string rows;
    // The fields must follow the order of kStatsColumns, which StatsWriter writes above these
    // rows.
    for (std::int32_t step = 0; step < static_cast<std::int32_t>(steps_.size()); ++step) {
        rows += prefix;
        Append(rows, step);
        rows += ',';
        Append(rows, n_);
        rows += ',' + FormatNumber(Mean(step)) + ',' + FormatNumber(Sd(step)) + ',';
        Append(rows, Min(step));
        rows += ',';
        Append(rows, Max(step));
        rows += ',' + FormatNumber(Extinct(step)) + '\n';
    }
    return rows;
}

StatsWriter::StatsWriter(std::FILE* file, std::string name, const BatchParams& params)
    : file_(file), name_(std::move(name)), params_(params), stats_(params.steps)
{
}

void StatsWriter::WriteHeader(const Header& header)
{
    results::WriteHeader(file_, name_, header, kStatsColumns);
}

void StatsWriter::RunDone(const RunResult& result)
{
    stats_.Add(result.live);
    // Runs are told apart by count alone, so a combination's runs must arrive together. With six
    // runs, five calls return here and the sixth writes; after Restore with two runs, four more
    // are needed.
    if (stats_.Count() < params_.runs.Count()) return;
    WriteAll(file_, stats_.Rows(params_.CombinationAt(result.combination), params_.randomCells),
             name_);
    Flush(file_, name_);
    // Resetting comes after the write and flush, so if either throws, the gathered runs are still
    // in Pending().
    stats_.Reset(params_.steps);
}

} // namespace verdalis::results
