#include "join.h"

#include <CLI/CLI.hpp>

#include <sys/resource.h>

#include <algorithm>
#include <memory>
#include <new>
#include <optional>

#include "batch_version.h"
#include "csv_output.h"
#include "csv_reader.h"
#include "options.h"
#include "output_file.h"

namespace verdalis::batch {

using results::Exit;
using results::OutputFile;
using results::OutputSet;
using results::Report;
using results::SameOutput;

namespace {

constexpr std::string_view kProgram = "verdalis-batch join";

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
};

std::optional<JoinOptions> ParseJoin(int argc, const char* const* argv, const BatchIo& io,
                                     int& status)
{
    CLI::App app{"Joins the tables of one batch split with --first-run and --runs (a job array, "
                 "say) into the table a single batch would have written, rows in its order; "
                 "--stats recomputes the statistics from the rows.",
                 "verdalis-batch join"};
    app.footer("The tables must come from the same --percent, --death-age, --random-cells, "
               "--steps, --seed, --grid and --table-every, and name the same version in their "
               "'#' lines. Runs missing from 1 to the highest run, or held twice, are named and "
               "refused (exit status 2). Outputs are written as NAME.partial and renamed to "
               "NAME when complete.");
    JoinOptions o;
    app.add_option("--table", o.tablePath, "the joined table (default, or -: standard output)");
    app.add_option("--stats", o.statsPath,
                   "statistics per combination and step, from the rows (-: standard output)");
    app.add_flag("--allow-incomplete", o.allowIncomplete,
                 "join even when runs are missing (never when a run is held twice)");
    app.add_option("tables", o.inputs, "the tables to join, in any order")->required();
    try {
        app.parse(argc - 1, argv + 1); // from "join" on
    } catch (const CLI::CallForHelp& e) {
        status = app.exit(e, io.out, io.err);
        return std::nullopt;
    } catch (const CLI::ParseError& e) {
        status = Report(io.err, kProgram, std::string(e.what()) + " (see --help)", Exit::BadInput);
        return std::nullopt;
    }
    o.commandLine = QuoteCommandLine(argc, argv);
    return o;
}

struct Part {
    std::string path;
    std::unique_ptr<TableReader> reader;
    std::int64_t first = 0, last = 0;
};

// Opens every table and checks that they belong to one batch; sorted by their first run.
std::vector<Part> OpenParts(const JoinOptions& o)
{
    // Every table stays open while the rows are joined, and a job array may
    // have made more of them than the usual limit of 1024 open files.
    struct rlimit files {};
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &files);
    }
    std::vector<Part> parts;
    for (const auto& path : o.inputs) {
        Part part{path, std::make_unique<TableReader>(path)};
        const BatchOptions& b = part.reader->Header().options;
        part.first = b.firstRun;
        part.last = b.firstRun + b.runs - 1;
        if (!parts.empty()) {
            const TableHeader& a = parts[0].reader->Header();
            const TableHeader& h = part.reader->Header();
            std::string differ = DifferentOptions(a.options, h.options);
            auto without = [](std::vector<std::string> lines) {
                std::erase_if(lines, [](const auto& l) { return l.rfind("# command: ", 0) == 0; });
                return lines;
            };
            if (differ.empty() && without(a.lines) != without(h.lines)) differ = "'#' lines";
            if (!differ.empty())
                throw BadInput(Quoted(path) + " is not of the same batch as " +
                               Quoted(parts[0].path) + " (" + differ + " differ)");
        }
        parts.push_back(std::move(part));
    }
    std::stable_sort(parts.begin(), parts.end(),
                     [](const Part& a, const Part& b) { return a.first < b.first; });
    return parts;
}

int Join(const JoinOptions& o, const BatchIo& io)
{
    std::vector<Part> parts = OpenParts(o);
    const BatchOptions& batch = parts[0].reader->Header().options;
    std::vector<RunGap> ranges, missing, duplicate;
    for (const Part& p : parts)
        ranges.push_back({p.first, p.last});
    CheckCoverage(ranges, missing, duplicate);
    if (!duplicate.empty()) throw BadInput("runs held twice: " + RangesText(duplicate));
    if (!missing.empty() && !o.allowIncomplete)
        throw BadInput("runs missing: " + RangesText(missing) +
                       " (--allow-incomplete joins without them)");
    if (!o.statsPath.empty() && batch.tableEvery > 1)
        throw BadInput("--stats: the statistics need every step, and the tables keep only every " +
                       std::to_string(batch.tableEvery) + "-th (--table-every)");
    if (!o.statsPath.empty() && SameOutput(o.tablePath, o.statsPath))
        throw BadInput("--stats: " + Quoted(o.statsPath) + " is where --table goes already");
    for (const Part& p : parts)
        for (const std::string* out : {&o.tablePath, &o.statsPath})
            if (!out->empty() && *out != "-" && SameOutput(*out, p.path))
                throw BadInput(Quoted(*out) + " is one of the tables to join");

    OutputSet outputs;
    OutputFile& table = outputs.Open(o.tablePath, "--table", io.standardOutput);
    OutputFile* statsFile =
        o.statsPath.empty() ? nullptr : &outputs.Open(o.statsPath, "--stats", io.standardOutput);

    std::int64_t runs = 0;
    for (const Part& p : parts)
        runs += p.last - p.first + 1;
    BatchPlan plan;
    plan.combinations = CombinationsOf(batch);
    plan.randomCells = batch.randomCells;
    plan.steps = batch.steps;
    plan.runs = runs;
    plan.seed = batch.seed;
    plan.cols = batch.cols;
    plan.rows = batch.rows;
    const Provenance provenance{kVersion, batch.cols, batch.rows, batch.seed, o.commandLine};
    TableWriter tableWriter(table.Stream(), table.Name(), plan, batch.tableEvery);
    tableWriter.WriteHeader(provenance);
    std::optional<StatsWriter> stats;
    if (statsFile) {
        stats.emplace(statsFile->Stream(), statsFile->Name(), plan);
        stats->WriteHeader(provenance);
    }
    TableRun run;
    for (std::size_t c = 0; c < plan.combinations.size(); ++c)
        for (Part& p : parts)
            for (std::int64_t i = p.first; i <= p.last; ++i) {
                if (io.stop && io.stop->load()) return Stopped(io);
                if (!p.reader->Next(run))
                    throw BadInput(Printable(p.path) + ": the table ends after " +
                                   std::to_string(p.reader->RunsRead()) + " of its " +
                                   std::to_string(p.reader->JobCount()) + " runs");
                WriteAll(table.Stream(), run.text, table.Name());
                if (stats) stats->RunDone({c, run.run, run.live});
            }
    for (Part& p : parts)
        if (p.reader->Next(run)) throw BadInput(Printable(p.path) + ": more runs than expected");
    outputs.PublishAll();
    return 0;
}

} // namespace

void CheckCoverage(std::vector<RunGap> ranges, std::vector<RunGap>& missing,
                   std::vector<RunGap>& duplicate)
{
    std::sort(ranges.begin(), ranges.end(),
              [](const RunGap& a, const RunGap& b) { return a.first < b.first; });
    std::int64_t next = 1; // the first run no range has covered yet
    for (const RunGap& r : ranges) {
        if (r.first > next) missing.push_back({next, r.first - 1});
        if (r.first < next) {
            const RunGap twice{r.first, std::min(r.last, next - 1)};
            if (!duplicate.empty() && duplicate.back().last + 1 >= twice.first)
                duplicate.back().last = std::max(duplicate.back().last, twice.last);
            else
                duplicate.push_back(twice);
        }
        next = std::max(next, r.last + 1);
    }
}

std::string RangesText(const std::vector<RunGap>& ranges)
{
    std::string text;
    for (const RunGap& r : ranges) {
        if (!text.empty()) text += ", ";
        text += std::to_string(r.first);
        if (r.last != r.first) text += "-" + std::to_string(r.last);
    }
    return text;
}

int JoinMain(int argc, const char* const* argv, const BatchIo& io)
{
    int status = 0;
    std::optional<JoinOptions> o = ParseJoin(argc, argv, io, status);
    if (!o) return status;
    // Every way out removes the outputs' .partial files: a join has no resume.
    try {
        return Join(*o, io);
    } catch (const BadInput& e) {
        return Report(io.err, kProgram, e.what(), Exit::BadInput);
    } catch (...) {
        // A closed pipe or the file size limit fails the write that raised it.
        if (io.stop && io.stop->load()) return Stopped(io);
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
