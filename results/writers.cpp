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

void Append(std::string& out, std::int64_t value)
{
    char buffer[24];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    out.append(buffer, end);
}

} // namespace

std::string FormatNumber(double value)
{
    if (std::isnan(value)) return "NA";
    char buffer[32];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    return std::string(buffer, end);
}

void WriteAll(std::FILE* file, const std::string& text, const std::string& name)
{
    if (std::fwrite(text.data(), 1, text.size(), file) != text.size() || std::ferror(file))
        throw WriteFailed(name, errno);
}

namespace {

void Flush(std::FILE* file, const std::string& name)
{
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
    results::WriteHeader(file_, name_, header, TableColumns(params_.seedColumn));
}

std::string TableWriter::Rows(const BatchParams& params, const RunResult& result)
{
    const std::string prefix =
        TablePrefix(params, result.run, params.CombinationAt(result.combination));
    std::string rows;
    rows.reserve(result.live.size() * (prefix.size() + 16));
    for (std::size_t step = 0; step < result.live.size(); ++step) {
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

void StepStats::Reset(std::int32_t steps)
{
    n_ = 0;
    steps_.assign(static_cast<std::size_t>(steps) + 1, Sums{});
}

void StepStats::Add(const std::vector<std::int64_t>& live)
{
    if (live.size() != steps_.size())
        throw std::logic_error("a run with the wrong number of steps");
    for (std::size_t i = 0; i < live.size(); ++i) {
        Sums& s = steps_[i];
        const std::int64_t v = live[i];
        s.min = n_ == 0 ? v : std::min(s.min, v);
        s.max = n_ == 0 ? v : std::max(s.max, v);
        s.sum += v;
        s.sumSquares += static_cast<Wide>(v) * v;
        s.extinct += v == 0;
    }
    ++n_;
}

void StepStats::Add(std::int64_t n, const std::vector<Sums>& steps)
{
    if (steps.size() != steps_.size())
        throw std::logic_error("runs with the wrong number of steps");
    for (std::size_t i = 0; i < steps.size(); ++i) {
        Sums& s = steps_[i];
        const Sums& more = steps[i];
        s.min = n_ == 0 ? more.min : std::min(s.min, more.min);
        s.max = n_ == 0 ? more.max : std::max(s.max, more.max);
        s.sum += more.sum;
        s.sumSquares += more.sumSquares;
        s.extinct += more.extinct;
    }
    n_ += n;
}

double StepStats::Mean(std::int32_t step) const
{
    return static_cast<double>(steps_[step].sum) / static_cast<double>(n_);
}

double StepStats::Sd(std::int32_t step) const
{
    if (n_ < 2) return std::nan("");
    const Sums& s = steps_[step];
    // n * sum(v^2) - (sum v)^2 is exact and never negative, so a constant
    // series gives exactly 0.
    return SdOf(n_, static_cast<Wide>(n_) * s.sumSquares - s.sum * s.sum);
}

double StepStats::SdOf(std::int64_t n, Wide spread)
{
    const double runs = static_cast<double>(n);
    return std::sqrt(static_cast<double>(spread) / (runs * (runs - 1.0)));
}

std::optional<StepStats::Sums> StepStats::SumsOf(std::int64_t n, double mean, double sd,
                                                 std::int64_t min, std::int64_t max, double extinct)
{
    if (n < 1) return std::nullopt;
    const auto runs = static_cast<long double>(n);
    // A whole number c with c / n == value, as Mean and Extinct divide.
    const auto whole = [&](double value) -> std::optional<std::int64_t> {
        const long double guess = std::round(static_cast<long double>(value) * runs);
        if (!(std::fabs(guess) < 9e18L)) return std::nullopt;
        const auto c = static_cast<std::int64_t>(guess);
        for (std::int64_t d : {c, c - 1, c + 1})
            if (static_cast<double>(d) / static_cast<double>(n) == value) return d;
        return std::nullopt;
    };
    const std::optional<std::int64_t> sum = whole(mean), dead = whole(extinct);
    if (!sum || !dead) return std::nullopt;
    Sums s{.sum = *sum, .sumSquares = 0, .min = min, .max = max, .extinct = *dead};
    const Wide sum2 = s.sum * s.sum;
    if (n == 1) {
        s.sumSquares = sum2;
        return s;
    }
    // sd = sqrt(spread / (n (n - 1))) with spread = n * sumSquares - sum^2,
    // so spread is a whole number that leaves -sum^2 modulo n. Of those
    // within the rounding of sd, exactly one must give sd back.
    const long double guess = static_cast<long double>(sd) * sd * runs * (runs - 1);
    if (!(guess < 1e36L)) return std::nullopt;
    const auto span = static_cast<Wide>(guess * 1e-15L) + 2;
    if (span / n > 1'000'000) return std::nullopt; // far more candidates than a real file needs
    const Wide centre = static_cast<Wide>(std::round(guess));
    const Wide residue = ((-sum2) % n + n) % n;
    // The first candidate at or after centre - span, and never below 0.
    Wide first = std::max<Wide>(centre - span, 0);
    first += ((residue - first) % n + n) % n;
    std::optional<Wide> found;
    for (Wide spread = first; spread <= centre + span; spread += n) {
        if (SdOf(n, spread) != sd) continue;
        if (found) return std::nullopt; // two sums give the same sd: not pinned down
        found = spread;
    }
    if (!found) return std::nullopt;
    s.sumSquares = (*found + sum2) / n;
    return s;
}

double StepStats::Extinct(std::int32_t step) const
{
    return static_cast<double>(steps_[step].extinct) / static_cast<double>(n_);
}

std::string StepStats::Rows(const Combination& c, bool randomCells) const
{
    const std::string prefix = StatsPrefix(c, randomCells);
    std::string rows;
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
    if (stats_.Count() < params_.runs.Count()) return;
    WriteAll(file_, stats_.Rows(params_.CombinationAt(result.combination), params_.randomCells),
             name_);
    Flush(file_, name_);
    stats_.Reset(params_.steps);
}

} // namespace verdalis::results
