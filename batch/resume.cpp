#include "resume.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "csv_output.h"

namespace verdalis::batch {

namespace {

// The '#' lines but the command, which may differ between the two invocations.
std::vector<std::string> FixedLines(const std::vector<std::string>& lines)
{
    std::vector<std::string> fixed;
    for (const auto& line : lines)
        if (line.rfind("# command: ", 0) != 0) fixed.push_back(line);
    return fixed;
}

std::vector<std::string> LinesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t at = 0;
    for (std::size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(text.substr(at, end - at));
    return lines;
}

} // namespace

ResumedTable::ResumedTable(const OutputFile& table, BatchOptions& o, const std::string& version)
    : table_(table)
{
    struct stat st {};
    if (::fstat(::fileno(table.Stream()), &st) != 0)
        throw BadInput("--resume: cannot read " + Quoted(table.WritePath()));
    // Killed before its first run was written: nothing to check or keep.
    if (st.st_size == 0) return;
    reader_ = std::make_unique<TableReader>(table.WritePath());
    const TableHeader& h = reader_->Header();
    const std::string where = "the interrupted batch in " + Quoted(table.WritePath());
    if (!o.seedGiven) o.seed = h.options.seed;
    std::string differ = DifferentOptions(o, h.options);
    for (const auto& [same, name] : {std::pair{o.runs == h.options.runs, "--runs"},
                                     std::pair{o.firstRun == h.options.firstRun, "--first-run"}})
        if (!same) differ += (differ.empty() ? "" : ", ") + std::string(name);
    if (!differ.empty())
        throw BadInput("--resume: " + differ + " differ from " + where +
                       "; give the same options or remove it");
    const Provenance expected{version, o.cols, o.rows, o.seed, ""};
    if (FixedLines(LinesOf(HeaderLines(expected))) != FixedLines(h.lines))
        throw BadInput("--resume: the '#' lines of " + where +
                       " are not this version's; finish it with the version that began it");
}

std::int64_t ResumedTable::ReadRuns(RunSink* sink)
{
    if (!reader_) return 0;
    TableRun run;
    while (reader_->Next(run, true))
        if (sink) sink->RunDone({run.combination, run.run, run.live});
    std::fflush(table_.Stream());
    if (::ftruncate(::fileno(table_.Stream()), static_cast<off_t>(reader_->WholeEnd())) != 0)
        throw std::runtime_error("cannot cut " + table_.WritePath() +
                                 " after its last whole run: " + std::strerror(errno));
    return reader_->RunsRead();
}

} // namespace verdalis::batch
