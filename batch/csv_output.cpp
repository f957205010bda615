/*
 * Turns finished runs into CSV text, either as rows of live counts or as statistics over the runs
 * of one combination. Both writers put the same commented header before their column names, then
 * take one result at a time through RunDone and flush what they wrote. The statistics gather in a
 * single StepStats that is written and cleared once it has counted the planned number of runs, so
 * the runs of a combination must arrive together. A failed write or flush throws WriteFailed.
 */
#include "csv_output.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <stdexcept>

#include "batch_version.h"
#include "output_file.h"
#include "units.h"

namespace verdalis::batch {

namespace {

void Append(std::string& out, std::int64_t value)
{
    // The longest 64-bit value, sign included, takes 20 characters, so the conversion cannot run
    // out of room.
    char buffer[24];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    out.append(buffer, end);
}

} // namespace

std::string HeaderLines(const Provenance& p)
{
    return "# verdalis-batch " + p.version + "\n" +
           "# results version: " + std::to_string(kResultsVersion) + "\n" +
           "# grid: " + std::to_string(p.cols) + "x" + std::to_string(p.rows) + " cells, image " +
           std::to_string(kCellPitch * std::int64_t{p.cols}) + "x" +
           std::to_string(kCellPitch * std::int64_t{p.rows}) + " pixels\n" +
           "# seed: " + std::to_string(p.seed) + "\n" + "# command: " + p.commandLine + "\n";
}

// Gives the shortest digits that read back as the same double, with a point whatever the locale;
// 0.5 becomes "0.5".
std::string FormatNumber(double value)
{
    if (std::isnan(value)) return "NA";
    char buffer[32];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    return std::string(buffer, end);
}

void WriteAll(std::FILE* file, const std::string& text, const std::string& name)
{
    // The stream's error flag is tested too, so a failure left by an earlier write is caught even
    // when this text was accepted in full.
    if (std::fwrite(text.data(), 1, text.size(), file) != text.size() || std::ferror(file))
        throw results::WriteFailed(name, errno);
}

TableWriter::TableWriter(std::FILE* file, std::string name, const BatchPlan& plan,
                         std::int32_t every)
    : file_(file), name_(std::move(name)), plan_(plan), every_(every)
{
}

void TableWriter::WriteHeader(const Provenance& provenance)
{
    WriteAll(file_, HeaderLines(provenance) + "run,percent,death_age,random_cells,step,live\n",
             name_);
}

std::string TableWriter::Rows(const BatchPlan& plan, const RunResult& result, std::int32_t every)
{
    const Combination& c = plan.combinations[result.combination];
    std::string prefix;
    Append(prefix, result.run);
    prefix += ',';
    Append(prefix, c.percent);
    prefix += ',';
    Append(prefix, c.deathAge);
    prefix += plan.randomCells ? ",1," : ",0,";

    std::string rows;
    rows.reserve(result.live.size() * (prefix.size() + 16));
    // The last step is written even when the spacing misses it: with every = 10 and steps 0 to 25,
    // the rows are 0, 10, 20 and 25. An empty live wraps this value round, but the loop then never
    // runs.
    const std::size_t last = result.live.size() - 1;
    for (std::size_t step = 0; step < result.live.size(); ++step) {
        if (step % static_cast<std::size_t>(every) != 0 && step != last) continue;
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
    WriteAll(file_, Rows(plan_, result, every_), name_);
    // Flushing after each run hands its rows to the system before the next run, and brings out
    // errors that buffering had hidden.
    if (std::fflush(file_) != 0) throw results::WriteFailed(name_, errno);
}

void StepStats::Reset(std::int32_t steps)
{
    n_ = 0;
    // One entry more than steps, because the state before the first step is counted as step 0.
    steps_.assign(static_cast<std::size_t>(steps) + 1, Step{});
}

void StepStats::Add(const std::vector<std::int64_t>& live)
{
    // Checked before any sum changes, so a refused run leaves the statistics as they were.
    if (live.size() != steps_.size())
        throw std::logic_error("a run with the wrong number of steps");
    for (std::size_t i = 0; i < live.size(); ++i) {
        Step& s = steps_[i];
        const std::int64_t v = live[i];
        // The first run sets both bounds outright; otherwise the starting value of a cleared entry
        // would count as a result.
        s.min = n_ == 0 ? v : std::min(s.min, v);
        s.max = n_ == 0 ? v : std::max(s.max, v);
        s.sum += v;
        // Widened before multiplying, so the square itself is computed in the wide type.
        s.sumSquares += static_cast<Wide>(v) * v;
        s.extinct += v == 0;
    }
    // Raised only after the loop, which needs the old count to recognise the first run.
    ++n_;
}

double StepStats::Mean(std::int32_t step) const
{
    return static_cast<double>(steps_[step].sum) / static_cast<double>(n_);
}

double StepStats::Sd(std::int32_t step) const
{
    // One run has no sample deviation; the NaN is printed as NA.
    if (n_ < 2) return std::nan("");
    const Step& s = steps_[step];
    // n * sum(v^2) - (sum v)^2 is exact and never negative, so a constant
    // series gives exactly 0.
    const Wide spread = static_cast<Wide>(n_) * s.sumSquares - static_cast<Wide>(s.sum) * s.sum;
    const double n = static_cast<double>(n_);
    // For counts 2, 4 and 6 the spread is 3 * 56 - 12 * 12 = 24, and 24 / (3 * 2) = 4 gives a
    // deviation of 2.
    return std::sqrt(static_cast<double>(spread) / (n * (n - 1.0)));
}

double StepStats::Extinct(std::int32_t step) const
{
    return static_cast<double>(steps_[step].extinct) / static_cast<double>(n_);
}

// The column order here must match the names StatsWriter::WriteHeader writes.
std::string StepStats::Rows(const Combination& c, bool randomCells) const
{
    std::string prefix;
    Append(prefix, c.percent);
    prefix += ',';
    Append(prefix, c.deathAge);
    prefix += randomCells ? ",1," : ",0,";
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

StatsWriter::StatsWriter(std::FILE* file, std::string name, const BatchPlan& plan)
    : file_(file), name_(std::move(name)), plan_(plan), stats_(plan.steps)
{
}

void StatsWriter::WriteHeader(const Provenance& provenance)
{
    WriteAll(file_,
             HeaderLines(provenance) +
                 "percent,death_age,random_cells,step,n,mean,sd,min,max,extinct\n",
             name_);
}

void StatsWriter::RunDone(const RunResult& result)
{
    stats_.Add(result.live);
    // With three runs planned, the first two only add to the sums and the third writes the rows. A
    // combination cut short therefore leaves no rows.
    if (stats_.Count() < plan_.runs) return;
    WriteAll(file_, stats_.Rows(plan_.combinations[result.combination], plan_.randomCells), name_);
    if (std::fflush(file_) != 0) throw results::WriteFailed(name_, errno);
    // Cleared only after the rows are out, so the next combination starts from nothing.
    stats_.Reset(plan_.steps);
}

} // namespace verdalis::batch
