#include "batch_main.h"

#include <algorithm>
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

using results::CheckFramesFolder;
using results::FanOut;
using results::OutputFile;
using results::OutputSet;
using results::SameOutput;
using results::StatsWriter;
using results::TableWriter;
using results::WriteWholeFile;

namespace {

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

// A word the shell reads back as text: plain, in single quotes, or, with a
// control character in it, in $'...' with escapes, so the line stays one line.
std::string ShellWord(std::string_view text)
{
    if (!text.empty() && text.find_first_not_of("abcdefghijklmnopqrstuvwxyz"
                                                "ABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                                "0123456789-_=+.,:/@%") == std::string_view::npos)
        return std::string(text);
    const bool control = std::any_of(text.begin(), text.end(), [](char c) {
        return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
    });
    if (!control) {
        std::string word = "'";
        for (char c : text)
            word += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return word + "'";
    }
    // $'...' reads \n, \t, \r and \xNN as Printable writes them.
    std::string escaped;
    for (char c : text) {
        if (c == '\'' || c == '\\') escaped += '\\';
        escaped += c;
    }
    return "$'" + Printable(escaped) + "'";
}

// The command that draws the statistics just written, beside them as a PNG.
std::string PlotCommand(const std::string& statsPath)
{
    fs::path png(statsPath);
    png.replace_extension(".png");
    if (png == fs::path(statsPath)) png += ".png";
    return "verdalis-plot --stats " + ShellWord(statsPath) + " -o " + ShellWord(png.string());
}

BatchPlan PlanOf(const BatchOptions& o)
{
    BatchPlan plan;
    plan.params = ParamsOf(o);
    plan.threads = o.threads;
    plan.finalImage = !o.pngPath.empty();
    plan.frameEvery = o.framesDir.empty() ? 0 : o.every;
    return plan;
}

struct OpenOutputs {
    OutputFile* table = nullptr;
    OutputFile* stats = nullptr;
    OutputFile* png = nullptr;
    std::unique_ptr<ResumedTable> resumed; // with --resume
};

// What --resume cannot go with.
void CheckResume(const BatchOptions& o)
{
    if (o.tablePath.empty() || o.tablePath == "-")
        throw BadInput("--resume: give --table NAME, the table of the interrupted batch");
    if (!o.pngPath.empty() || !o.framesDir.empty())
        throw BadInput("--resume: --png and --frames cannot be resumed (the first run's images "
                       "are made while it runs); leave them out");
    if (!o.statsPath.empty() && o.tableEvery > 1)
        throw BadInput("--resume: --stats is recomputed from the table, which needs every step, "
                       "but --table-every is " +
                       std::to_string(o.tableEvery));
}

// Checks every output and opens it (as a .partial where it is a regular
// file) before any run starts; with --resume, the table's .partial is read
// back and the seed taken from it when o gives none. Throws BadInput.
OpenOutputs Open(BatchOptions& o, OutputSet& outputs, std::FILE* standardOutput)
{
    const std::string tablePath = o.tablePath.empty() ? "-" : o.tablePath;
    const std::pair<const char*, const std::string*> files[] = {{"--table", &tablePath},
                                                                {"--stats", &o.statsPath},
                                                                {"--png", &o.pngPath},
                                                                {"--frames", &o.framesDir}};
    for (std::size_t i = 0; i < std::size(files); ++i)
        for (std::size_t j = 0; j < i; ++j)
            if (!files[i].second->empty() && SameOutput(*files[i].second, *files[j].second))
                throw BadInput(std::string(files[i].first) + ": " + Quoted(*files[i].second) +
                               " is where " + files[j].first + " goes already");
    if (!o.framesDir.empty()) CheckFramesFolder(o.framesDir);

    OpenOutputs open;
    using Partial = OutputFile::Partial;
    if (o.resume) CheckResume(o);
    open.table = &outputs.Open(tablePath, "--table", standardOutput,
                               o.resume ? Partial::Continue : Partial::Create);
    if (o.resume) open.resumed = std::make_unique<ResumedTable>(*open.table, o, kVersion);
    // The statistics of a resumed batch are recomputed from its table.
    if (!o.statsPath.empty())
        open.stats = &outputs.Open(o.statsPath, "--stats", standardOutput,
                                   o.resume ? Partial::Replace : Partial::Create);
    if (!o.pngPath.empty()) open.png = &outputs.Open(o.pngPath, "--png", standardOutput);
    if (!o.framesDir.empty()) outputs.MakeFolder(o.framesDir);
    return open;
}

// Writes the batch o asks for; with leader, spread over an MPI job.
int RunAndWrite(BatchOptions o, const BatchIo& io, BatchLeader* leader)
{
    // Whatever goes wrong below, outputs removes its own .partial files and
    // nothing else: a target is replaced only by PublishAll().
    OutputSet outputs;
    OpenOutputs files;
    try {
        files = Open(o, outputs, io.standardOutput);
    } catch (const BadInput& e) {
        io.err << "verdalis-batch: " << Printable(e.what()) << "\n";
        return 2;
    }
    outputs.BeginWork();
    BatchPlan plan = PlanOf(o);

    results::Header header;
    header.program = std::string("verdalis-batch ") + kVersion;
    header.params = plan.params;
    header.command = o.commandLine;
    BatchProgress progress;
    std::optional<ProgressBar> bar;
    if (io.terminal && !o.quiet)
        bar.emplace(io.terminal, progress, plan.JobCount(), plan.JobCount() * plan.params.steps);
    ImageFiles images(o.framesDir, files.png ? files.png->Stream() : nullptr, o.pngPath);
    try {
        const bool toStandardOutput = o.tablePath.empty() || o.tablePath == "-";
        const std::string tableName = toStandardOutput ? "standard output" : o.tablePath;
        TableWriter tableWriter(files.table->Stream(), tableName, plan.params);
        if (!files.resumed || !files.resumed->HasHeader()) tableWriter.WriteHeader(header);
        FanOut sinks;
        sinks.Add(tableWriter);
        std::optional<StatsWriter> statsWriter;
        if (files.stats) {
            statsWriter.emplace(files.stats->Stream(), o.statsPath, plan.params);
            statsWriter->WriteHeader(header);
            sinks.Add(*statsWriter);
        }
        if (files.resumed) {
            try {
                plan.firstJob = files.resumed->ReadRuns(statsWriter ? &*statsWriter : nullptr);
            } catch (const BadInput& e) {
                // A broken row in the table to continue: it stays as it was.
                if (bar) bar->Finish();
                io.err << "verdalis-batch: " << Printable(e.what()) << "\n";
                return 2;
            }
            progress.runsWritten = plan.firstJob;
            progress.steps = plan.firstJob * plan.params.steps;
        }
        BatchTicker* ticker = bar ? &*bar : nullptr;
        const bool complete = leader ? leader->Run(plan, sinks, &images, &progress, io.stop, ticker)
                                     : RunBatch(plan, sinks, &images, &progress, io.stop, ticker);
        if (bar) bar->Finish();
        // A batch stopped before the first run's last step has no image for
        // the PNG file; an empty or broken one would only mislead.
        if (files.png && !images.FinalWritten()) files.png->Discard();
        if (complete) {
            outputs.PublishAll();
            if (!o.statsPath.empty() && o.statsPath != "-")
                io.err << "verdalis-batch: to plot the statistics: " << PlotCommand(o.statsPath)
                       << "\n";
            return 0;
        }
        // Stopped: every run so far is whole in the .partial files, which
        // stay for a later resume; the targets are as they were.
        for (OutputFile* f : {files.table, files.stats, files.png})
            if (f) f->Keep();
        io.err << "verdalis-batch: stopped after " << progress.runsWritten.load() << " of "
               << plan.JobCount() << " runs";
        if (!files.table->Direct()) io.err << "; they are in " << Quoted(files.table->WritePath());
        io.err << "\n";
        return 130;
    } catch (const std::bad_alloc&) {
        if (bar) bar->Finish();
        io.err << "verdalis-batch: out of memory\n";
        return 1;
    } catch (const std::exception& e) {
        if (bar) bar->Finish();
        io.err << "verdalis-batch: " << Printable(e.what()) << "\n";
        return 1;
    }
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
        helper.Greet(options ? -1 : status, options ? options->threads : 0);
    if (start.status >= 0) {
        const std::string said = err.str();
        const std::string_view prefix = "verdalis-batch: ";
        if (!start.speak) return 0; // rank 0 said it and gives the status
        if (said.rfind(prefix, 0) == 0)
            io.err << prefix << "process " << io.mpi->Rank() << ": " << said.substr(prefix.size());
        return start.status;
    }
    BatchOptions o = *options;
    o.seed = start.seed;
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
    if (!io.mpi || io.mpi->Size() == 1)
        return options ? RunAndWrite(*options, io, nullptr) : status;

    // Nothing is opened before every process has read the command line.
    BatchLeader leader(*io.mpi);
    const int helpers = leader.Greet();
    if (!options) {
        leader.Finish(status);
        return status;
    }
    if (helpers >= 0) {
        leader.Finish(helpers, true);
        return helpers;
    }
    status = RunAndWrite(*options, io, &leader);
    leader.Finish(status);
    return status;
}

} // namespace

int BatchMain(int argc, const char* const* argv, const BatchIo& io)
{
    // What is left here failed before any run: an absurd sweep, say.
    try {
        if (argc > 1 && std::string_view(argv[1]) == "join") {
            // Joining is one process's work; the rest of a job has none.
            if (io.mpi && io.mpi->Rank() > 0) return 0;
            return JoinMain(argc, argv, io);
        }
        return Main(argc, argv, io);
    } catch (const std::bad_alloc&) {
        io.err << "verdalis-batch: out of memory\n";
    } catch (const std::exception& e) {
        io.err << "verdalis-batch: " << Printable(e.what()) << "\n";
    }
    return 1;
}

} // namespace verdalis::batch
