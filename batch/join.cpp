/*
 * Merges the files that the parts of a split batch produced into one: tables row by row,
 * statistics files by the sums behind their rows. JoinMain parses the command line, and JoinFiles
 * opens the inputs and picks Join or JoinStats by their kind. Both compare the headers and build
 * the joined one before they open an output, then read the parts side by side, so memory holds a
 * run or a combination of a part at a time. Bad input travels up as BadInput, which JoinMain turns
 * into an exit status. Publishing the outputs is the last step, after the checks that need the
 * parts read to their end.
 */
#include "join.h"

#include <CLI/CLI.hpp>

#include <sys/resource.h>

#include <algorithm>
#include <memory>
#include <new>
#include <optional>
#include <utility>

#include "completeness.h"
#include "options.h"
#include "output_file.h"
#include "params.h"
#include "readers.h"
#include "step_stats.h"
#include "writers.h"

namespace verdalis::batch {

using results::Exit;
using results::OutputFile;
using results::OutputSet;
using results::Report;
using results::SameOutput;
using results::TableReader;
using results::TableRun;

namespace {

constexpr std::string_view kProgram = "verdalis-batch join";

// The merge loops return this from inside, before PublishAll, so the outputs opened so far are
// dropped and not published.
int Stopped(const BatchIo& io)
{
    return Report(io.err, kProgram, StoppedBy(io) + "; nothing written", Exit::Stopped);
}

struct JoinOptions {
    std::string tablePath = "-";
    std::string statsPath;
    bool allowIncomplete = false;
    std::vector<std::string> inputs;
    std::string commandLine;
    // True also when --table was given with its default value, which tablePath alone can't show.
    // JoinStats needs this to refuse the option.
    bool tableGiven = false;
};

std::optional<JoinOptions> ParseJoin(int argc, const char* const* argv, const BatchIo& io,
                                     int& status)
{
    CLI::App app{"Joins the tables of one batch split with --first-run and --runs (a job array, "
                 "say) into the table a single batch would have written, rows in its order; "
                 "--stats recomputes the statistics from the rows. Given the parts' statistics "
                 "files instead, joins them into the single batch's statistics.",
                 "verdalis-batch join"};
    app.footer("The files must come from the same --percent, --death-age, --random-cells, "
               "--steps, --seed, --grid and --table-every, and name the same version in their "
               "'#' lines. Runs missing from 1 to the highest run, or held twice, are named and "
               "refused (exit status 2). What join writes is itself a batch's file. Outputs are "
               "written as NAME.partial and renamed to NAME when complete.");
    JoinOptions o;
    app.add_option("--table", o.tablePath, "the joined table (default, or -: standard output)");
    app.add_option("--stats", o.statsPath,
                   "statistics per combination and step: from the rows, or joined from "
                   "statistics files (-: standard output)");
    app.add_flag("--allow-incomplete", o.allowIncomplete,
                 "join even when runs are missing (never when a run is held twice)");
    app.add_option("files", o.inputs, "the tables, or the statistics files, to join, in any order")
        ->required();
    try {
        // CLI11 takes the first argument as the program's name, so "join" itself is skipped and
        // not read as a file.
        app.parse(argc - 1, argv + 1); // from "join" on
    } catch (const CLI::CallForHelp& e) {
        // CallForHelp derives from ParseError, so it must be caught first, or a request for help
        // would be reported as bad input.
        status = app.exit(e, io.out, io.err);
        return std::nullopt;
    } catch (const CLI::ParseError& e) {
        status = Report(io.err, kProgram, std::string(e.what()) + " (see --help)", Exit::BadInput);
        return std::nullopt;
    }
    o.tableGiven = app.count("--table") > 0;
    // Quoted from the full argv, "join" included, since it becomes the command line in the joined
    // file's header.
    o.commandLine = QuoteCommandLine(argc, argv);
    return o;
}

// One table to join, read run by run; next is the run it holds next.
struct Part {
    std::string path;
    std::unique_ptr<TableReader> reader;
    std::optional<TableRun> next;

    void Advance()
    {
        // The reader needs an object to fill. The same one serves run after run, and an empty next
        // afterwards marks the part as read to its end, which NextInOrder relies on.
        if (!next) next.emplace();
        if (!reader->Next(*next)) next.reset();
    }
};

// Raises the limit of open files: every file stays open while the rows are
// joined, and a job array may have made more of them than the usual 1024.
void AllowManyOpenFiles()
{
    struct rlimit files {};
    // A process may raise its soft limit up to the hard one without privileges. A failure is
    // ignored here, because it matters only if a later open runs out of descriptors.
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &files);
    }
}

// Checks that every file is of the batch of the first.
void CheckOneBatch(const std::vector<std::string>& paths,
                   const std::vector<const results::Header*>& heads)
{
    // Comparing each file with the first is enough, as files that agree with it agree with each
    // other. A single input has nothing to compare.
    for (std::size_t i = 1; i < heads.size(); ++i) {
        const results::Header& a = *heads[0];
        const results::Header& h = *heads[i];
        // An empty text means no difference. The later tests run only while it is empty, so the
        // message names the first kind of difference found.
        std::string differ = results::DifferentParams(a.params, h.params);
        if (differ.empty() && a.partOf != h.partOf) differ = "--part-of";
        if (differ.empty() && (a.program != h.program || a.resultsVersion != h.resultsVersion))
            differ = "versions";
        if (!differ.empty())
            throw BadInput(Quoted(paths[i]) + " is not of the same batch as " + Quoted(paths[0]) +
                           " (" + differ + " differ)");
    }
}

// Reads on in every table and checks that they belong to one batch.
std::vector<Part> OpenParts(const JoinOptions& o, std::vector<results::ResultsFile>& files)
{
    std::vector<Part> parts;
    std::vector<const results::Header*> heads;
    for (std::size_t i = 0; i < files.size(); ++i) {
        // The ResultsFile moves into its reader, which reads on behind the header. The entries of
        // files are used up after this loop.
        parts.push_back(Part{o.inputs[i], std::make_unique<TableReader>(std::move(files[i])), {}});
        // The reader lives on the heap, so this pointer stays good when parts grows and moves its
        // elements.
        heads.push_back(&parts.back().reader->Head());
    }
    CheckOneBatch(o.inputs, heads);
    return parts;
}

// Parts of the batch of runs `whole` (--part-of): each run lies within it, and
// what is missing is counted up to its last run, from its first.
void CheckWithin(const RunGap& whole, const std::vector<RunGap>& ranges,
                 std::vector<RunGap>& missing)
{
    // Runs count from 1, so 0 stands for no run seen yet.
    std::int64_t last = 0;
    for (const RunGap& r : ranges) {
        if (r.first < whole.first || r.last > whole.last)
            throw BadInput("runs " + RangesText({r}) + " are not of the batch of runs " +
                           RangesText({whole}) + " that the parts are of (--part-of)");
        last = std::max(last, r.last);
    }
    // CheckCoverage counts gaps from run 1, but this batch starts at whole.first. With whole 11-30
    // and parts 13-15 and 18-20, it reports 1-12 and 16-17; the first is cut to 11-12 below, and
    // 21-30 is added at the end. A gap such as 1-10, wholly before the batch, is dropped here.
    std::erase_if(missing, [&](const RunGap& gap) { return gap.last < whole.first; });
    // The gaps are in order and don't overlap, so after the erase only the first can still begin
    // before the batch.
    if (!missing.empty()) missing.front().first = std::max(missing.front().first, whole.first);
    if (last < whole.last) missing.push_back({last + 1, whole.last});
}

// The header of the joined file: the first part's, with the run numbers of
// all parts, once each, and the parts named.
results::Header JoinedHeader(const JoinOptions& o, const std::vector<const results::Header*>& heads)
{
    // One header can give several ranges, as when a part is itself a join made with gaps.
    std::vector<RunGap> ranges, missing, duplicate;
    for (const results::Header* h : heads)
        for (const RunGap& r : h->params.runs.Ranges())
            ranges.push_back(r);
    CheckCoverage(ranges, missing, duplicate);
    // CheckOneBatch has made sure that partOf is equal in every part, so the first one's speaks
    // for them all. It must run before this function.
    const std::optional<RunGap> whole = heads[0]->partOf;
    if (whole) CheckWithin(*whole, ranges, missing);
    // Tested before the gaps and regardless of --allow-incomplete: a run held twice would put its
    // rows into the table twice and count double in the statistics.
    if (!duplicate.empty()) throw BadInput("runs held twice: " + RangesText(duplicate));
    if (!missing.empty() && !o.allowIncomplete)
        throw BadInput("runs missing: " + RangesText(missing) +
                       " (--allow-incomplete joins without them)");
    std::sort(ranges.begin(), ranges.end(),
              [](const RunGap& a, const RunGap& b) { return a.first < b.first; });
    // Neighbouring ranges become one: 1-10, 11-20 and 31-40 give 1-20 and 31-40. Overlaps were
    // refused above, so testing for exact adjacency is enough.
    std::vector<RunGap> joined;
    for (const RunGap& r : ranges)
        if (!joined.empty() && joined.back().last + 1 == r.first)
            joined.back().last = r.last;
        else
            joined.push_back(r);
    // Parameters and versions come from the first part, which is sound only because the parts were
    // found to agree on them. When runs are still missing, partOf is kept, so the result can be
    // joined again later with the parts it lacks.
    results::Header header = *heads[0];
    header.params.runs = results::RunNumbers(std::move(joined));
    header.parts = o.inputs;
    header.command = o.commandLine;
    // The whole batch is no longer a part of one.
    if (whole && missing.empty()) header.partOf.reset();
    return header;
}

// Must run before the outputs are opened. JoinStats calls it too, with its own choice of output
// paths and default parameters.
void CheckOutputs(const JoinOptions& o, const results::BatchParams& batch)
{
    if (!o.statsPath.empty() && batch.tableEvery > 1)
        throw BadInput("--stats: the statistics need every step, and the tables keep only every " +
                       std::to_string(batch.tableEvery) + "-th (--table-every)");
    results::CheckApart({{"--table", o.tablePath}, {"--stats", o.statsPath}});
    // An output published under an input's name would replace a file that is being joined. An
    // empty path or "-" names no file, so those are passed over.
    for (const std::string& input : o.inputs)
        for (const std::string* out : {&o.tablePath, &o.statsPath})
            if (!out->empty() && *out != "-" && SameOutput(*out, input))
                throw BadInput(Quoted(*out) + " is one of the tables to join");
}

// The part whose next run comes first in the joined table; nullptr when all are read.
Part* NextInOrder(std::vector<Part>& parts)
{
    // Picks the smallest head of a k-way merge, which gives the right order because each part is
    // itself sorted by combination, then run. With parts of runs 1-10 and 11-20, runs 1 to 20 of
    // one combination come out before run 1 of the next. The pointer leads into parts, which must
    // not grow while it is used.
    Part* first = nullptr;
    for (Part& p : parts)
        if (p.next && (!first || std::pair{p.next->combination, p.next->run} <
                                     std::pair{first->next->combination, first->next->run}))
            first = &p;
    return first;
}

// Every part must hold every run its header names.
void CheckWhole(const std::vector<Part>& parts)
{
    // Makes sense only once the parts are read to their end, since a table that was cut short
    // shows it there and not in its header.
    for (const Part& p : parts)
        results::RequireComplete(*p.reader);
}

int Join(const JoinOptions& o, const BatchIo& io, std::vector<results::ResultsFile>& files)
{
    std::vector<Part> parts = OpenParts(o, files);
    std::vector<const results::Header*> heads;
    for (const Part& p : parts)
        heads.push_back(&p.reader->Head());
    // JoinedHeader and CheckOutputs throw on bad input, so both come before the first output is
    // opened.
    const results::Header header = JoinedHeader(o, heads);
    CheckOutputs(o, header.params);

    OutputSet outputs;
    OutputFile& table = outputs.Open(o.tablePath, "--table", io.standardOutput);
    OutputFile* statsFile =
        o.statsPath.empty() ? nullptr : &outputs.Open(o.statsPath, "--stats", io.standardOutput);
    const results::BatchParams& params = header.params;
    results::WriteHeader(table.Stream(), table.Name(), header,
                         results::TableColumns(header.params.seedColumn));
    std::optional<results::StatsWriter> stats;
    if (statsFile) {
        stats.emplace(statsFile->Stream(), statsFile->Name(), params);
        stats->WriteHeader(header);
    }
    // The runs of all parts merge into the joined order: by combination, then run.
    for (Part& p : parts)
        p.Advance();
    while (Part* p = NextInOrder(parts)) {
        // Looked at between runs, so a request to stop waits for one run's rows at most.
        if (io.stop && io.stop->load()) return Stopped(io);
        const TableRun& run = *p->next;
        // The rows are copied as text and not formatted anew, so they stay byte for byte what the
        // part held.
        results::WriteAll(table.Stream(), run.text, table.Name());
        if (stats) stats->RunDone({run.combination, run.run, run.live});
        // Must come last in the loop: it overwrites or clears the object that run refers to.
        p->Advance();
    }
    // Comes before PublishAll, so that a part with rows missing keeps the joined table from taking
    // its final name.
    CheckWhole(parts);
    outputs.PublishAll();
    return results::StatusOf(Exit::Done);
}

// The sums of every step of one part's combination, from its rows.
std::vector<results::StepStats::Sums> SumsOf(const std::string& path,
                                             const results::CombinationStats& c)
{
    // One entry per step, with step 0 first, in the order in which StepStats::Add takes them.
    std::vector<results::StepStats::Sums> sums;
    for (std::size_t step = 0; step < c.mean.size(); ++step) {
        const auto s = results::StepStats::SumsOf(c.runs, c.mean[step], c.sd[step], c.min[step],
                                                  c.max[step], c.extinct[step]);
        // No value means that the row's figures don't settle the sums. Refusing is the only way to
        // keep the result exact, as an estimate would go unnoticed into the joined figures.
        if (!s)
            throw BadInput(Printable(path) + ": the statistics of percent " +
                           std::to_string(c.combination.percent) + ", death age " +
                           std::to_string(c.combination.deathAge) + ", step " +
                           std::to_string(step) +
                           " do not pin down their sums, so they cannot be joined exactly; "
                           "join the tables instead");
        sums.push_back(*s);
    }
    return sums;
}

// Joins the parts' statistics files: the sums behind every row are exact
// whole numbers, so the joined statistics are the single batch's, byte for byte.
int JoinStats(const JoinOptions& o, const BatchIo& io, std::vector<results::ResultsFile>& files)
{
    if (o.tableGiven)
        throw BadInput("--table: the files to join are statistics, and a table is made only "
                       "from tables; give --stats");
    std::vector<std::unique_ptr<results::StatsReader>> parts;
    std::vector<const results::Header*> heads;
    for (results::ResultsFile& file : files) {
        parts.push_back(std::make_unique<results::StatsReader>(std::move(file)));
        heads.push_back(&parts.back()->Head());
    }
    CheckOneBatch(o.inputs, heads);
    const results::Header header = JoinedHeader(o, heads);
    // A changed copy lets CheckOutputs see what will really be written: statistics to standard
    // output unless --stats names a file, and no table, whose default "-" would otherwise be
    // checked as a second output.
    JoinOptions outputOnly = o;
    outputOnly.statsPath = o.statsPath.empty() ? "-" : o.statsPath;
    outputOnly.tablePath.clear();
    CheckOutputs(outputOnly, {});

    OutputSet outputs;
    OutputFile& file = outputs.Open(outputOnly.statsPath, "--stats", io.standardOutput);
    results::WriteHeader(file.Stream(), file.Name(), header, results::kStatsColumns);
    results::StepStats joined;
    // One buffer that every reader fills in turn, so anything needed after the next read must be
    // copied out first, as combination is below.
    results::CombinationStats part;
    // Every part holds every combination, in the same order.
    while (parts[0]->Next(part)) {
        if (io.stop && io.stop->load()) return Stopped(io);
        joined.Reset(header.params.steps);
        // Sums are added up because means of unequal parts can't simply be averaged: 4 runs with
        // mean 2.5 and 6 runs with mean 5 sum to 10 and 30, so the joined mean is 40 / 10 = 4, not
        // 3.75.
        joined.Add(part.runs, SumsOf(o.inputs[0], part));
        const results::Combination combination = part.combination;
        for (std::size_t i = 1; i < parts.size(); ++i) {
            // Each part must advance exactly once per round, or its later combinations would be
            // added to the wrong ones.
            if (!parts[i]->Next(part))
                throw BadInput(Printable(o.inputs[i]) + ": fewer combinations than " +
                               Printable(o.inputs[0]));
            joined.Add(part.runs, SumsOf(o.inputs[i], part));
        }
        results::WriteAll(file.Stream(), joined.Rows(combination, header.params.randomCells),
                          file.Name());
    }
    // The loop above ends when the first part runs out. Another part with a combination left over
    // would lose it silently without this check.
    for (std::size_t i = 1; i < parts.size(); ++i)
        if (parts[i]->Next(part))
            throw BadInput(Printable(o.inputs[i]) + ": more combinations than " +
                           Printable(o.inputs[0]));
    outputs.PublishAll();
    return results::StatusOf(Exit::Done);
}

// Tables join into a table (and statistics), statistics files into statistics.
// Each file is opened once and read on from its head, so pipes join too.
int JoinFiles(const JoinOptions& o, const BatchIo& io)
{
    // Must come before the loop, which opens all the inputs and keeps them open.
    AllowManyOpenFiles();
    std::vector<results::ResultsFile> files;
    for (const std::string& path : o.inputs) {
        files.emplace_back(path);
        if (files.back().Kind() != files[0].Kind())
            throw BadInput(Quoted(path) + " and " + Quoted(o.inputs[0]) +
                           " are not of one kind: join tables, or statistics files, not both");
    }
    // files can't be empty here, because the command line requires at least one input.
    return files[0].Kind() == results::FileKind::Stats ? JoinStats(o, io, files)
                                                       : Join(o, io, files);
}

} // namespace

void CheckCoverage(std::vector<RunGap> ranges, std::vector<RunGap>& missing,
                   std::vector<RunGap>& duplicate)
{
    // Sweeps the ranges by their first run. For 1-5, 4-8 and 12-15, next goes to 6, then 4-5 is
    // held twice and next goes to 9, then 9-11 is missing. Results are appended, so the caller
    // passes empty vectors.
    std::sort(ranges.begin(), ranges.end(),
              [](const RunGap& a, const RunGap& b) { return a.first < b.first; });
    std::int64_t next = 1; // the first run no range has covered yet
    for (const RunGap& r : ranges) {
        if (r.first > next) missing.push_back({next, r.first - 1});
        if (r.first < next) {
            // Only the stretch before next is a repeat; the rest of the range is new. Repeats that
            // touch or overlap are merged: 1-10, 2-5 and 4-8 give 2-5 and then 4-8, kept as 2-8.
            const RunGap twice{r.first, std::min(r.last, next - 1)};
            if (!duplicate.empty() && duplicate.back().last + 1 >= twice.first)
                duplicate.back().last = std::max(duplicate.back().last, twice.last);
            else
                duplicate.push_back(twice);
        }
        // A range may lie wholly inside an earlier one, so next must not move back: after 1-10,
        // the range 2-5 leaves it at 11.
        next = std::max(next, r.last + 1);
    }
}

int JoinMain(int argc, const char* const* argv, const BatchIo& io)
{
    // ParseJoin sets this whenever it returns no options, both after showing help and after a bad
    // command line.
    int status = 0;
    std::optional<JoinOptions> o = ParseJoin(argc, argv, io, status);
    if (!o) return status;
    // Every way out removes the outputs' .partial files: a join has no resume.
    try {
        return JoinFiles(*o, io);
    } catch (const BadInput& e) {
        return Report(io.err, kProgram, e.what(), Exit::BadInput);
    } catch (const results::OpenInterrupted& e) {
        return Report(io.err, kProgram, e.what(), Exit::Stopped);
    } catch (...) {
        // A closed pipe or the file size limit fails the write that raised it.
        if (io.stop && io.stop->load()) return Stopped(io);
        // Throws the caught exception again to sort it by type, now that a stop has been ruled out
        // as its cause. bad_alloc goes before its base std::exception to get its own message.
        try {
            throw;
        } catch (const std::bad_alloc&) {
            return Report(io.err, kProgram, "out of memory", Exit::Failed);
        } catch (const std::exception& e) {
            return Report(io.err, kProgram, e.what(), Exit::Failed);
        }
    }
}

} // namespace verdalis::batch
