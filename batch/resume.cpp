#include "resume.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "format.h"
#include "params.h"

namespace verdalis::batch {

ResumedTable::ResumedTable(const OutputFile& table, BatchOptions& o, const std::string& program)
    : table_(table)
{
    struct stat st {};
    if (::fstat(::fileno(table.Stream()), &st) != 0)
        throw BadInput("--resume: cannot read " + Quoted(table.WritePath()));
    // Killed before its first run was written: nothing to check or keep.
    if (st.st_size == 0) return;
    reader_ = std::make_unique<TableReader>(table.WritePath());
    const results::Header& h = reader_->Head();
    const std::string where = "the interrupted batch in " + Quoted(table.WritePath());
    if (!o.seedGiven) o.params.seed = h.params.seed;
    const results::BatchParams& asked = o.params;
    std::string differ = results::DifferentParams(asked, h.params);
    for (const auto& [same, name] :
         {std::pair{asked.runs.Count() == h.params.runs.Count() && h.params.runs.Contiguous(),
                    "--runs"},
          std::pair{asked.runs.First() == h.params.runs.First(), "--first-run"}})
        if (!same) differ += (differ.empty() ? "" : ", ") + std::string(name);
    if (!differ.empty())
        throw BadInput("--resume: " + differ + " differ from " + where +
                       "; give the same options or remove it");
    if (h.program != program || h.resultsVersion != results::kResultsVersion)
        throw BadInput("--resume: the '#' lines of " + where +
                       " are not this version's; finish it with the version that began it");
}

std::int64_t ResumedTable::ReadRuns(RunSink* sink)
{
    if (!reader_) return 0;
    results::TableRun run;
    while (reader_->Next(run, true))
        if (sink) sink->RunDone({run.combination, run.run, run.live});
    std::fflush(table_.Stream());
    if (::ftruncate(::fileno(table_.Stream()), static_cast<off_t>(reader_->WholeEnd())) != 0)
        throw std::runtime_error("cannot cut " + table_.WritePath() +
                                 " after its last whole run: " + std::strerror(errno));
    return reader_->RunsRead();
}

} // namespace verdalis::batch
