#include "batch_main.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "batch_version.h"
#include "csv_output.h"
#include "options.h"
#include "png_writer.h"
#include "progress.h"
#include "runner.h"

namespace verdalis::batch {

namespace {

namespace fs = std::filesystem;

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

// Whether a file could be created or overwritten at path, without touching it.
void CheckWritable(const std::string& path, const char* option)
{
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (fs::exists(status)) {
        if (fs::is_directory(status))
            throw BadInput(std::string(option) + ": " + Quoted(path) + " is a folder");
        if (::access(path.c_str(), W_OK) != 0)
            throw BadInput(std::string(option) + ": cannot write " + Quoted(path) + ": " +
                           std::strerror(errno));
        return;
    }
    fs::path folder = fs::path(path).parent_path();
    if (folder.empty()) folder = ".";
    if (!fs::is_directory(folder, ec))
        throw BadInput(std::string(option) + ": cannot write " + Quoted(path) + ": no folder " +
                       Quoted(folder.string()));
    if (::access(folder.c_str(), W_OK | X_OK) != 0)
        throw BadInput(std::string(option) + ": cannot write " + Quoted(path) + ": " +
                       std::strerror(errno));
}

void CheckFramesFolder(const std::string& dir)
{
    std::error_code ec;
    const fs::file_status status = fs::status(dir, ec);
    if (fs::exists(status)) {
        if (!fs::is_directory(status))
            throw BadInput("--frames: " + Quoted(dir) + " is not a folder");
        if (::access(dir.c_str(), W_OK | X_OK) != 0)
            throw BadInput("--frames: cannot write into " + Quoted(dir) + ": " +
                           std::strerror(errno));
        return;
    }
    // The nearest folder that exists must let us create the rest.
    fs::path existing = fs::path(dir).parent_path();
    while (!existing.empty() && !fs::exists(existing, ec))
        existing = existing.parent_path();
    if (existing.empty()) existing = ".";
    if (!fs::is_directory(existing, ec) || ::access(existing.c_str(), W_OK | X_OK) != 0)
        throw BadInput("--frames: cannot create " + Quoted(dir));
}

// The output files of one invocation. Until Keep(), whatever it created is
// removed again when it goes, so bad input leaves nothing behind.
class Outputs {
public:
    ~Outputs()
    {
        for (auto& f : files_)
            if (f.file) std::fclose(f.file);
        if (kept_) return;
        std::error_code ec;
        for (auto& f : files_)
            fs::remove(f.path, ec);
        if (!createdFolder_.empty()) fs::remove_all(createdFolder_, ec);
    }

    std::FILE* Open(const std::string& path, const char* option)
    {
        std::FILE* file = std::fopen(path.c_str(), "wb");
        if (!file)
            throw BadInput(std::string(option) + ": cannot write " + Quoted(path) + ": " +
                           std::strerror(errno));
        files_.push_back({path, file});
        return file;
    }

    void MakeFolder(const std::string& dir)
    {
        std::error_code ec;
        if (fs::is_directory(dir, ec)) return;
        fs::path top = dir;
        while (!top.parent_path().empty() && !fs::exists(top.parent_path(), ec))
            top = top.parent_path();
        if (!fs::create_directories(dir, ec))
            throw BadInput("--frames: cannot create " + Quoted(dir) + ": " + ec.message());
        createdFolder_ = top;
    }

    void Keep() { kept_ = true; }

    // Closes and removes one file, kept or not.
    void Drop(std::FILE* file)
    {
        for (auto& f : files_)
            if (f.file == file) {
                std::fclose(f.file);
                f.file = nullptr;
                std::error_code ec;
                fs::remove(f.path, ec);
            }
    }

    // Closes every file; throws if one reports a write error.
    void Close()
    {
        for (auto& f : files_) {
            if (!f.file) continue;
            const bool failed = std::ferror(f.file) != 0;
            const bool closeFailed = std::fclose(f.file) != 0;
            f.file = nullptr;
            if (failed || closeFailed) throw std::runtime_error("cannot write " + f.path);
        }
    }

private:
    struct File {
        std::string path;
        std::FILE* file;
    };
    std::vector<File> files_;
    fs::path createdFolder_;
    bool kept_ = false;
};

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
        WritePng((fs::path(framesDir_) / name).string(), image);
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

BatchPlan PlanOf(const BatchOptions& o)
{
    BatchPlan plan;
    plan.combinations.clear();
    for (std::int32_t percent : o.percents)
        for (std::int32_t death : o.deathAges)
            plan.combinations.push_back({percent, death});
    plan.randomCells = o.randomCells;
    plan.steps = o.steps;
    plan.runs = o.runs;
    plan.firstRun = o.firstRun;
    plan.seed = o.seed;
    plan.cols = o.cols;
    plan.rows = o.rows;
    plan.threads = o.threads;
    plan.finalImage = !o.pngPath.empty();
    plan.frameEvery = o.framesDir.empty() ? 0 : o.every;
    return plan;
}

} // namespace

namespace {

int Main(int argc, const char* const* argv, const BatchIo& io)
{
    int status = 0;
    const std::optional<BatchOptions> options =
        ParseCommandLine(argc, argv, io.out, io.err, status);
    if (!options) return status;
    const BatchOptions& o = *options;
    const BatchPlan plan = PlanOf(o);

    Outputs outputs;
    std::FILE* table = io.standardOutput;
    std::FILE* stats = nullptr;
    std::FILE* png = nullptr;
    try {
        if (!o.tablePath.empty()) CheckWritable(o.tablePath, "--table");
        if (!o.statsPath.empty()) CheckWritable(o.statsPath, "--stats");
        if (!o.pngPath.empty()) CheckWritable(o.pngPath, "--png");
        if (!o.framesDir.empty()) CheckFramesFolder(o.framesDir);
        if (!o.tablePath.empty()) table = outputs.Open(o.tablePath, "--table");
        if (!o.statsPath.empty()) stats = outputs.Open(o.statsPath, "--stats");
        if (!o.pngPath.empty()) png = outputs.Open(o.pngPath, "--png");
        if (!o.framesDir.empty()) outputs.MakeFolder(o.framesDir);
    } catch (const BadInput& e) {
        io.err << "verdalis-batch: " << e.what() << "\n";
        return 2;
    }
    outputs.Keep();

    const std::string tableName = o.tablePath.empty() ? "standard output" : o.tablePath;
    const Provenance provenance{kVersion, o.cols, o.rows, o.seed, o.commandLine};
    BatchProgress progress;
    std::optional<ProgressBar> bar;
    if (io.terminal && !o.quiet)
        bar.emplace(io.terminal, progress, plan.JobCount(), plan.JobCount() * plan.steps);
    ImageFiles images(o.framesDir, png, o.pngPath);
    // A batch stopped or failed before the first run's last step has no image
    // for the PNG file; an empty or broken one would only mislead.
    const auto dropUnwrittenPng = [&] {
        if (png && !images.FinalWritten()) outputs.Drop(png);
    };
    try {
        TableWriter tableWriter(table, tableName, plan);
        tableWriter.WriteHeader(provenance);
        FanOut sinks;
        sinks.Add(tableWriter);
        std::optional<StatsWriter> statsWriter;
        if (stats) {
            statsWriter.emplace(stats, o.statsPath, plan);
            statsWriter->WriteHeader(provenance);
            sinks.Add(*statsWriter);
        }
        const bool complete =
            RunBatch(plan, sinks, &images, &progress, io.stop, bar ? &*bar : nullptr);
        if (bar) bar->Finish();
        dropUnwrittenPng();
        if (table == io.standardOutput && std::fflush(table) != 0)
            throw std::runtime_error("cannot write " + tableName);
        outputs.Close();
        if (!complete) {
            io.err << "verdalis-batch: stopped after " << progress.runsWritten.load() << " of "
                   << plan.JobCount() << " runs\n";
            return 130;
        }
    } catch (const std::bad_alloc&) {
        if (bar) bar->Finish();
        dropUnwrittenPng();
        io.err << "verdalis-batch: out of memory\n";
        return 1;
    } catch (const std::exception& e) {
        if (bar) bar->Finish();
        dropUnwrittenPng();
        io.err << "verdalis-batch: " << e.what() << "\n";
        return 1;
    }
    return 0;
}

} // namespace

int BatchMain(int argc, const char* const* argv, const BatchIo& io)
{
    // What is left here failed before any run: an absurd sweep, say.
    try {
        return Main(argc, argv, io);
    } catch (const std::bad_alloc&) {
        io.err << "verdalis-batch: out of memory\n";
    } catch (const std::exception& e) {
        io.err << "verdalis-batch: " << e.what() << "\n";
    }
    return 1;
}

} // namespace verdalis::batch
