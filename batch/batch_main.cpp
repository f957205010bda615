// The batch tool from its command line to its exit status: outputs opened,
// runs written, and the ends of a batch (done, stopped, failed).
#include "batch_main.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <new>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "batch_version.h"
#include "join.h"
#include "mpi_batch.h"
#include "mpi_session.h"
#include "options.h"
#include "output_file.h"
#include "png_writer.h"
#include "progress.h"
#include "resume.h"
#include "runner.h"
#include "writers.h"

namespace verdalis::batch {

using results::CheckApart;
using results::CheckFramesFolder;
using results::Exit;
using results::FanOut;
using results::OutputFile;
using results::OutputSet;
using results::Report;
using results::StatsWriter;
using results::StatusOf;
using results::TableWriter;
using results::WriteWholeFile;

namespace {

constexpr std::string_view kProgram = "verdalis-batch";

namespace fs = std::filesystem;

// The first run's images: frames into the folder, the last image into the PNG file.
class ImageFiles : public ImageSink {
public:
    ImageFiles(std::string framesDir, std::FILE* png, std::string pngName)
        : framesDir_(std::move(framesDir)), png_(png), pngName_(std::move(pngName))
    {
    }

    void Frame(std::int64_t index, std::int32_t, const TImage& image) override
    {
        char name[32];
        std::snprintf(name, sizeof name, "frame_%06lld.png", static_cast<long long>(index));
        const std::string path = (fs::path(framesDir_) / name).string();
        WriteWholeFile(path, "--frames",
                       [&](const OutputFile& file) { WritePng(file.Stream(), image, path); });
    }

    void Final(const TImage& image) override
    {
        if (!png_) return;
        WritePng(png_, image, pngName_);
        finalWritten_ = true;
    }

    // Whether the PNG file holds the image; a batch stopped or failed before
    // the first run's last step leaves it empty.
    bool FinalWritten() const { return finalWritten_; }

private:
    std::string framesDir_;
    std::FILE* png_;
    std::string pngName_;
    std::atomic<bool> finalWritten_{false};
};

// The command that draws the statistics just written, beside them as a PNG
// of their name: stats.csv, stats.csv.gz and stats.csv.zst all give stats.png.
std::string PlotCommand(const std::string& statsPath)
{
    fs::path png(statsPath);
    if (results::CodecOf(statsPath) != results::Codec::None) png.replace_extension();
    png.replace_extension(".png");
    if (png == fs::path(statsPath)) png += ".png";
    return "verdalis-plot --stats " + ShellWord(statsPath) + " -o " + ShellWord(png.string());
}

struct OpenOutputs {
    OutputFile* table = nullptr;
    OutputFile* stats = nullptr;
    OutputFile* png = nullptr;
    std::unique_ptr<ResumedTable> resumed; // with --resume
    std::optional<KeptStats> kept;         // what a stopped thinned batch kept for its statistics
};

// What a batch stopped with a thinned table kept for its statistics, when it
// goes with the table and the statistics as they are now; it is used once.
std::optional<KeptStats> TakeKeptStats(const BatchOptions& o, const OpenOutputs& open)
{
    if (o.params.tableEvery <= 1 || o.statsPath.empty() || !open.resumed->HasHeader()) return {};
    const std::string path = KeptStatsPath(*open.table);
    std::optional<KeptStats> kept = ReadKeptStats(path, o.params.steps);
    std::error_code ignored;
    fs::remove(path, ignored);
    struct stat st {};
    if (kept && (::fstat(open.table->Descriptor(), &st) != 0 ||
                 static_cast<std::uint64_t>(st.st_size) != kept->tableBytes))
        kept.reset();
    return kept;
}

// The statistics' .partial of a resumed batch: continued when kept matches
// it, else begun anew (and kept dropped), to be recomputed from the table.
OutputFile& OpenResumedStats(const BatchOptions& o, OutputSet& outputs, std::FILE* standardOutput,
                             std::optional<KeptStats>& kept)
{
    using Partial = OutputFile::Partial;
    if (kept) {
        try {
            OutputFile& stats =
                outputs.Open(o.statsPath, "--stats", standardOutput, Partial::Continue);
            struct stat st {};
            if (::fstat(stats.Descriptor(), &st) == 0 &&
                static_cast<std::uint64_t>(st.st_size) == kept->statsBytes)
                return stats;
            kept.reset();
            if (::ftruncate(stats.Descriptor(), 0) == 0) return stats;
            throw results::WriteFailed(stats.ShownName(), errno);
        } catch (const results::OutputRefused&) {
            kept.reset(); // no .partial to continue: it is made anew below
        }
    }
    return outputs.Open(o.statsPath, "--stats", standardOutput, Partial::Replace);
}

// What --resume cannot go with.
void CheckResume(const BatchOptions& o)
{
    if (o.tablePath.empty() || o.tablePath == "-")
        throw BadInput("--resume: give --table NAME, the table of the interrupted batch");
    if (!o.pngPath.empty() || !o.framesDir.empty())
        throw BadInput("--resume: --png and --frames cannot be resumed (the first run's images "
                       "are made while it runs); leave them out");
}

// The number of tasks srun started when each is alone in an MPI world of
// one (srun without --mpi=pmix): every task then runs the whole batch into
// the same files. 0 otherwise.
long SlurmTasksApart(const BatchIo& io)
{
    const char* text = std::getenv("SLURM_NTASKS");
    const long tasks = text ? std::strtol(text, nullptr, 10) : 0;
    return tasks > 1 && (!io.mpi || io.mpi->Size() == 1) ? tasks : 0;
}

// An output whose .partial another process holds or left, opened by open():
// under srun without --mpi=pmix, that is another task of the same step.
template <typename Open>
OutputFile& OpenApartFromTwins(const std::string& option, const BatchIo& io, const Open& open)
{
    try {
        return open();
    } catch (const results::OutputRefused& e) {
        const long tasks = SlurmTasksApart(io);
        if (!tasks || !(e.PartialExists() || e.PartialBusy())) throw;
        throw BadInput(option + ": another of the " + std::to_string(tasks) +
                       " tasks srun started writes it too, as each is alone in an MPI world of "
                       "one and runs the whole batch; start them with srun --mpi=pmix to share "
                       "one batch, or give each task its own " +
                       option);
    }
}

// Checks every output and opens it (as a .partial where it is a regular
// file) before any run starts; with --resume, the table's .partial is read
// back and the seed taken from it when o gives none. Throws BadInput.
OpenOutputs Open(BatchOptions& o, OutputSet& outputs, const BatchIo& io)
{
    std::FILE* const standardOutput = io.standardOutput;
    const std::string tablePath = o.tablePath.empty() ? "-" : o.tablePath;
    CheckApart({{"--table", tablePath},
                {"--stats", o.statsPath},
                {"--png", o.pngPath},
                {"--frames", o.framesDir}});
    if (!o.framesDir.empty()) CheckFramesFolder(o.framesDir);

    OpenOutputs open;
    using Partial = OutputFile::Partial;
    if (o.resume) CheckResume(o);
    try {
        open.table = &OpenApartFromTwins("--table", io, [&]() -> OutputFile& {
            return outputs.Open(tablePath, "--table", standardOutput,
                                o.resume ? Partial::Continue : Partial::Create);
        });
    } catch (const results::OutputRefused& e) {
        if (!e.PartialExists()) throw;
        throw BadInput(std::string(e.what()) + ", or continue it: the same command with --resume");
    }
    if (o.resume) {
        open.resumed = std::make_unique<ResumedTable>(*open.table, o, kProgramAndVersion);
        // A seed drawn now would make a batch other than the one begun.
        if (!open.resumed->HasHeader() && !o.seedGiven)
            throw BadInput("--resume: " + Quoted(open.table->WritePath()) +
                           " is empty, so it does not say its seed; give the batch's --seed "
                           "or remove it to start anew");
        open.kept = TakeKeptStats(o, open);
    } else if (!open.table->Direct()) {
        // Left by a batch whose .partial was removed: not this batch's.
        std::error_code ignored;
        fs::remove(KeptStatsPath(*open.table), ignored);
    }
    // The statistics of a resumed batch continue from what it kept, or are
    // recomputed from its table.
    if (!o.statsPath.empty())
        open.stats = &OpenApartFromTwins("--stats", io, [&]() -> OutputFile& {
            return o.resume ? OpenResumedStats(o, outputs, standardOutput, open.kept)
                            : outputs.Open(o.statsPath, "--stats", standardOutput, Partial::Create);
        });
    if (!o.pngPath.empty()) open.png = &outputs.Open(o.pngPath, "--png", standardOutput);
    if (!o.framesDir.empty()) outputs.MakeFolder(o.framesDir);
    return open;
}

// One batch from its opened outputs to its last run, in the steps
// RunAndWrite names.
class BatchWriting {
public:
    BatchWriting(const BatchOptions& o, const BatchIo& io, const OpenOutputs& files)
        : o_(o), io_(io), files_(files), plan_(PlanOf(o)),
          images_(o.framesDir, files.png ? files.png->Stream() : nullptr,
                  files.png ? files.png->ShownName() : ""),
          table_(files.table->Stream(), files.table->ShownName(), plan_.params)
    {
        if (io.terminal && !o.quiet)
            bar_.emplace(io.terminal, progress_, plan_.JobCount(),
                         plan_.JobCount() * plan_.params.steps);
        sinks_.Add(table_);
        if (files.stats) {
            stats_.emplace(files.stats->Stream(), files.stats->ShownName(), plan_.params);
            sinks_.Add(*stats_);
        }
    }

    // On disk before the first run, so that even a killed batch's .partial
    // says its seed.
    void WriteHeaders()
    {
        results::Header header;
        header.program = kProgramAndVersion;
        header.params = plan_.params;
        header.command = o_.commandLine;
        header.partOf = o_.partOf;
        if (!files_.resumed || !files_.resumed->HasHeader()) table_.WriteHeader(header);
        if (stats_ && !files_.kept) stats_->WriteHeader(header);
        files_.table->Flush();
        if (files_.stats) files_.stats->Flush();
    }

    // Takes the interrupted batch's whole runs; throws BadInput on a broken row.
    // A thinned table lacks most steps of its runs, so their statistics come
    // from running them again: a run repeats exactly.
    void ReadResumedRuns()
    {
        if (!files_.resumed) return;
        const bool thinned = plan_.params.tableEvery > 1;
        plan_.firstJob = files_.resumed->ReadRuns(stats_ && !thinned ? &*stats_ : nullptr);
        if (files_.kept) {
            if (plan_.firstJob != files_.kept->runs)
                throw BadInput(
                    "--resume: " + Quoted(KeptStatsPath(*files_.table)) +
                    " did not go with the table and was dropped; continue again, and the "
                    "table's runs are run again for their statistics");
            stats_->Restore(files_.kept->pending);
        } else if (stats_ && thinned && plan_.firstJob > 0) {
            pendingWhole_ = RunAgainForStats(plan_.firstJob);
        }
        progress_.runsWritten = plan_.firstJob;
        progress_.steps = plan_.firstJob * plan_.params.steps;
    }

    // Whether every run was written; false when stopped.
    bool Run(BatchLeader* leader)
    {
        started_ = true;
        BatchTicker* ticker = bar_ ? &*bar_ : nullptr;
        const bool complete =
            leader ? leader->Run(plan_, sinks_, &images_, &progress_, io_.stop, ticker)
                   : RunBatch(plan_, sinks_, &images_, &progress_, io_.stop, ticker);
        EndProgress();
        // A batch stopped before the first run's last step has no image for
        // the PNG file; an empty or broken one would only mislead.
        if (files_.png && !images_.FinalWritten()) files_.png->Discard();
        return complete;
    }

    void EndProgress()
    {
        if (bar_) bar_->Finish();
    }

    bool Started() const { return started_; }

    // For a stopped batch with a thinned table and statistics, keeps the sums
    // its statistics need beside the table's .partial, so that --resume does
    // not run its runs again. Without them it still can: a failure here only
    // costs that time.
    void KeepStats(const OpenOutputs& files) const
    {
        if (!stats_ || plan_.params.tableEvery <= 1 || !pendingWhole_ || files.stats->Direct())
            return;
        try {
            KeptStats kept{progress_.runsWritten.load(), fs::file_size(files.table->WritePath()),
                           fs::file_size(files.stats->WritePath()), stats_->Pending()};
            WriteKeptStats(KeptStatsPath(*files.table), kept);
        } catch (const std::exception&) {
        }
    }

    std::string RunsDone() const
    {
        return std::to_string(progress_.runsWritten.load()) + " of " +
               std::to_string(plan_.JobCount()) + " runs";
    }

private:
    // The first `jobs` runs, to the statistics alone. Whether all of them
    // were run (false: stopped).
    bool RunAgainForStats(std::int64_t jobs)
    {
        class FirstRuns : public RunSink {
        public:
            FirstRuns(RunSink& to, std::int64_t count, const std::atomic<bool>* userStop)
                : to_(to), left_(count), userStop_(userStop)
            {
            }
            void RunDone(const RunResult& run) override
            {
                if (left_ > 0) to_.RunDone(run);
                if (--left_ <= 0 || (userStop_ && userStop_->load())) done.store(true);
            }
            std::atomic<bool> done{false};
            bool All() const { return left_ <= 0; }

        private:
            RunSink& to_;
            std::int64_t left_;
            const std::atomic<bool>* userStop_;
        } first(*stats_, jobs, io_.stop);
        BatchPlan again = plan_;
        again.firstJob = 0;
        again.finalImage = false;
        again.frameEvery = 0;
        RunBatch(again, first, nullptr, nullptr, &first.done);
        return first.All();
    }

    const BatchOptions& o_;
    const BatchIo& io_;
    const OpenOutputs& files_;
    BatchPlan plan_;
    BatchProgress progress_;
    std::optional<ProgressBar> bar_;
    ImageFiles images_;
    TableWriter table_;
    std::optional<StatsWriter> stats_;
    FanOut sinks_;
    bool started_ = false;
    bool pendingWhole_ = true; // stats_ holds every run written so far
};

int Say(const BatchIo& io, std::string_view message, Exit status)
{
    return Report(io.err, kProgram, message, status);
}

// Stopped by a signal: the whole runs so far stay in the table's .partial
// for --resume, with what the statistics need when the batch stopped between
// runs (not in a failed write). What --resume cannot use goes: the PNG (the
// first run's image is made while it runs) and, beside a table written in
// place, the statistics.
int Stopped(const OpenOutputs& files, const BatchWriting& batch, const BatchIo& io,
            const std::string& again, bool between = false)
{
    const bool resumable = !files.table->Direct();
    if (files.png) files.png->Discard();
    if (files.stats) resumable ? files.stats->Keep() : files.stats->Discard();
    files.table->Keep();
    if (resumable && between) batch.KeepStats(files);
    std::string message = StoppedBy(io) + " after " + batch.RunsDone();
    if (resumable)
        message += "; they are in " + Quoted(files.table->WritePath()) + "; to continue: " + again;
    else
        message +=
            "; the table went to " + files.table->ShownName() + ", so there is nothing to continue";
    return Say(io, message, Exit::Stopped);
}

// Out of memory, a write error (error): nothing of the batch is kept (a
// continued table stays as it was before), unless a signal made the write fail.
int Failed(const OpenOutputs& files, const BatchWriting& batch, const BatchIo& io,
           const std::string& again, const std::exception_ptr& error)
{
    if (io.stop && io.stop->load()) return Stopped(files, batch, io, again);
    try {
        std::rethrow_exception(error);
    } catch (const BadInput& e) {
        // Before the first run, a broken row in the table to continue (it
        // stays as it was); while running, a frame's file that cannot be made.
        return Say(io, e.what(), batch.Started() ? Exit::Failed : Exit::BadInput);
    } catch (const std::bad_alloc&) {
        return Say(io, "out of memory", Exit::Failed);
    } catch (const std::exception& e) {
        return Say(io, e.what(), Exit::Failed);
    }
}

// Writes the batch o asks for; with leader, spread over an MPI job. again is
// the command that continues it once stopped.
int RunAndWrite(BatchOptions o, const BatchIo& io, BatchLeader* leader, const std::string& again)
{
    // Whatever goes wrong below, outputs removes its own .partial files and
    // nothing else: a target is replaced only by PublishAll().
    OutputSet outputs;
    OpenOutputs files;
    try {
        files = Open(o, outputs, io);
    } catch (const BadInput& e) {
        return Say(io, e.what(), Exit::BadInput);
    } catch (const results::OpenInterrupted& e) {
        return Say(io, e.what(), Exit::Stopped);
    } catch (const std::exception& e) {
        // A .partial that cannot be read back or cut: the job still ends
        // here, with one line, so that every process hears of it.
        return Say(io, e.what(), Exit::Failed);
    }
    outputs.BeginWork();
    BatchWriting batch(o, io, files);
    try {
        batch.WriteHeaders();
        batch.ReadResumedRuns();
        if (!batch.Run(leader)) return Stopped(files, batch, io, again, true);
        outputs.PublishAll();
    } catch (...) {
        batch.EndProgress();
        return Failed(files, batch, io, again, std::current_exception());
    }
    if (!o.quiet && !o.statsPath.empty() && o.statsPath != "-")
        io.err << kProgram << ": to plot the statistics: " << PlotCommand(o.statsPath) << "\n";
    return StatusOf(Exit::Done);
}

// The command line that continues this batch once stopped: the same, with
// --resume, and without the images, which a resumed batch does not make.
std::string ContinueCommand(int argc, const char* const* argv)
{
    std::string command(kProgram);
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--resume") continue;
        if (arg == "--png" || arg == "--frames") {
            ++i;
            continue;
        }
        if (arg.starts_with("--png=") || arg.starts_with("--frames=")) continue;
        command += ' ' + ShellWord(arg);
    }
    return command + " --resume";
}

// A process of an MPI job other than rank 0: reads the command line as rank 0
// does, computes what rank 0 hands out and says nothing, unless its own
// reading of the command line was the one refused.
int HelperMain(int argc, const char* const* argv, const BatchIo& io)
{
    std::ostringstream out, err;
    int status = 0;
    const std::optional<BatchOptions> options = ParseCommandLine(argc, argv, out, err, status);
    BatchHelper helper(*io.mpi);
    const BatchHelper::Start start =
        helper.Greet(options ? -1 : status, options ? &*options : nullptr);
    if (start.status >= 0) {
        const std::string said = err.str();
        const std::string_view prefix = "verdalis-batch: ";
        if (!start.speak) return StatusOf(Exit::Done); // rank 0 said it and gives the status
        if (said.rfind(prefix, 0) == 0)
            io.err << prefix << "process " << io.mpi->Rank() << ": " << said.substr(prefix.size());
        return start.status;
    }
    BatchOptions o = *options;
    o.params.seed = start.seed;
    BatchPlan plan = PlanOf(o);
    plan.firstJob = start.firstJob;
    return helper.Serve(plan, io.stop);
}

int Main(int argc, const char* const* argv, const BatchIo& io)
{
    if (io.mpi && io.mpi->Rank() > 0) return HelperMain(argc, argv, io);
    int status = 0;
    const std::optional<BatchOptions> options =
        ParseCommandLine(argc, argv, io.out, io.err, status);
    const std::string again = ContinueCommand(argc, argv);
    if (!io.mpi || io.mpi->Size() == 1)
        return options ? RunAndWrite(*options, io, nullptr, again) : status;

    // Nothing is opened before every process has read the command line.
    BatchLeader leader(*io.mpi);
    int helpers = -1;
    try {
        helpers = leader.Greet(options ? &*options : nullptr);
    } catch (const BadInput& e) {
        status = Say(io, e.what(), Exit::BadInput);
        leader.Finish(status);
        return status;
    }
    if (!options) {
        leader.Finish(status);
        return status;
    }
    if (helpers >= 0) {
        leader.Finish(helpers, true);
        return helpers;
    }
    status = RunAndWrite(*options, io, &leader, "the same launcher with " + again);
    leader.Finish(status);
    return status;
}

} // namespace

BatchPlan PlanOf(const BatchOptions& o)
{
    BatchPlan plan;
    plan.params = o.params;
    plan.start = o.start;
    plan.threads = o.threads;
    plan.cores = o.cores;
    plan.finalImage = !o.pngPath.empty();
    plan.frameEvery = o.framesDir.empty() ? 0 : o.every;
    return plan;
}

int BatchMain(int argc, const char* const* argv, const BatchIo& io)
{
    // What is left here failed before any run: an absurd sweep, say.
    try {
        if (argc > 1 && std::string_view(argv[1]) == "join") {
            // Joining is one process's work; the rest of a job has none.
            if (io.mpi && io.mpi->Rank() > 0) return StatusOf(Exit::Done);
            return JoinMain(argc, argv, io);
        }
        return Main(argc, argv, io);
    } catch (const std::bad_alloc&) {
        return Say(io, "out of memory", Exit::Failed);
    } catch (const std::exception& e) {
        return Say(io, e.what(), Exit::Failed);
    }
}

std::string StoppedBy(const BatchIo& io)
{
    const int signal = io.stopSignal ? io.stopSignal->load() : 0;
    return signal ? "stopped by " + results::SignalName(signal) : "stopped";
}

} // namespace verdalis::batch
