// The window program's movies without a window: the options, the run or the
// form stepped one step at a time, and the frames handed to the movie writer.
#include "movie_render.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFile>
#include <QImage>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

#include "CellForm.h"
#include "errors.h"
#include "format.h"
#include "interval_timer.h"
#include "movie_recorder.h"
#include "movie_writer.h"
#include "output_file.h"
#include "run.h"
#include "start.h"
#include "stop_signals.h"
#include "window_options.h"

namespace verdalis {

namespace {

// Written without leading dashes, as QCommandLineParser takes them. AsksForMovie matches the raw
// arguments instead, so an option added here whose name does not start with "movie" needs its own
// test there.
const QString MovieName = QStringLiteral("movie");
const QString StepsName = QStringLiteral("movie-steps");
const QString ViewName = QStringLiteral("movie-view");
const QString FpsName = QStringLiteral("fps");
const QString EveryName = QStringLiteral("movie-every");
const QString ScaleName = QStringLiteral("movie-scale");
const QString KeepName = QStringLiteral("movie-keep");
constexpr int kMaxScale = 16;

// The frames of a movie: the run's image, or a grab of the form, each pixel
// made a scale x scale block.
class FrameSource {
public:
    virtual ~FrameSource() = default;
    virtual void Step() = 0;
    // The reference is to a picture the source owns, and the next call overwrites it. Before the
    // first Step() it shows step 0, which RenderMovie relies on for the opening frame.
    virtual const movie::Picture& Frame() = 0;
};

// The world alone: a run begun as the window begins its runs, on the whole
// grid as the batch tool's images show it. No widget.
class WorldFrames : public FrameSource {
public:
    WorldFrames(const WindowStart& start, int scale)
        : percent_(start.percent.toStdString()), deathAge_(start.deathAge.toStdString()),
          scale_(scale)
    {
        WorldConfig config;
        // Without a grid in start, cols and rows keep the defaults of WorldConfig.
        if (start.grid) std::tie(config.cols, config.rows) = *start.grid;
        config.percentText = percent_;
        config.randomCells = start.randomCells;
        run_ = std::make_unique<Run>(config, results::RunStartOf(start.startFile));
        // Comes before Begin, so that the run starts from the given seed and run number. Without a
        // seed the call is left out.
        if (start.seed) run_->Repeat(start.seed, start.run);
        run_->Begin(run_->SetupInputs(Texts()), start.randomCells, SavedRandom::Kept);
    }
    void Step() override { run_->Step(Texts()); }
    const movie::Picture& Frame() override
    {
        movie::Enlarge(run_->world().DrawImage(), scale_, picture_);
        return picture_;
    }

private:
    StepTexts Texts() const { return {.percent = percent_, .deathAge = deathAge_}; }
    std::string percent_, deathAge_;
    int scale_;
    std::unique_ptr<Run> run_;
    movie::Picture picture_;
};

// The whole form as it looks: grid, counter and chart, stepped by its own
// handler, its timer stopped.
class WindowFrames : public FrameSource {
public:
    WindowFrames(const WindowStart& start, int scale) : form_(start), scale_(scale)
    {
        // From here on steps come from Step() alone; a running timer could fire inside
        // processEvents and put the form ahead of the step RenderMovie counts.
        form_.setRunning(false);
        form_.show();
        // Delivers the events that show() and the layout have queued, among them queued signals
        // such as the chart's placing of its data area, before the first grab.
        QCoreApplication::processEvents();
    }
    // A directly connected handler has run by the time emit returns, so a Frame() taken next shows
    // this step.
    void Step() override { emit form_.ui().Timer1->timeout(); } // as the timer fires
    const movie::Picture& Frame() override
    {
        QImage image = form_.grabAsShown();
        // The fast transformation takes the nearest pixel, which keeps the blocks sharp where a
        // smooth one would blend neighbours. At scale 2 a 400 x 300 grab becomes 800 x 600.
        if (scale_ > 1)
            image =
                image.scaled(image.size() * scale_, Qt::IgnoreAspectRatio, Qt::FastTransformation);
        picture_ = PictureOf(image);
        return picture_;
    }

private:
    TForm1 form_;
    int scale_;
    movie::Picture picture_;
};

// "step 120 of 1000" over itself on a terminal, a few times a second.
class Progress {
public:
    // With standard error sent to a file or a pipe nothing is shown, so no carriage returns end up
    // there.
    explicit Progress(std::int64_t steps) : steps_(steps), shown_(isatty(STDERR_FILENO) != 0) {}
    ~Progress() { End(); }
    void Show(std::int64_t step)
    {
        if (!shown_) return;
        const auto now = std::chrono::steady_clock::now();
        // The last step passes whatever the time, so a run of 1000 steps ends on "step 1000 of
        // 1000" and not on an earlier count.
        if (step < steps_ && now - last_ < std::chrono::milliseconds(200)) return;
        last_ = now;
        // The carriage return goes back over the previous text. The step only grows during a run,
        // so the new line is never shorter than the old one and nothing needs erasing.
        std::fprintf(stderr, "\rverdalis: step %lld of %lld", static_cast<long long>(step),
                     static_cast<long long>(steps_));
        std::fflush(stderr);
        written_ = true;
    }
    void End()
    {
        // Leaves the progress line, if there is one. Clearing the flag lets RenderMovie call End()
        // before a message and the destructor call it again without a second newline.
        if (written_) std::fputc('\n', stderr);
        written_ = false;
    }

private:
    std::int64_t steps_;
    bool shown_;
    bool written_ = false;
    std::chrono::steady_clock::time_point last_{};
};

int Say(const std::string& message, results::Exit status)
{
    return results::Report(std::cerr, "verdalis", message, status);
}

} // namespace

bool AsksForMovie(int argc, char* argv[])
{
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg(argv[i]);
        // What follows "--" is no option, so a file called --movie after it does not ask for a
        // movie.
        if (arg == "--") return false;
        // A movie's options alone are refused as the movie's are: without a window.
        if (arg.starts_with("--movie") || arg == "--fps" || arg.starts_with("--fps=")) return true;
    }
    return false;
}

void AddMovieOptions(QCommandLineParser& parser)
{
    parser.addOption({MovieName,
                      QStringLiteral("Render the run into the movie <file> without a window, from "
                                     "step 0 to --movie-steps, and end. Its name chooses the "
                                     "format: %1 (.mkv is lossless).")
                          .arg(QString::fromStdString(movie::MovieExtensions())),
                      QStringLiteral("file")});
    parser.addOption(
        {StepsName, QStringLiteral("With --movie: the last step it shows."), QStringLiteral("n")});
    parser.addOption({ViewName,
                      QStringLiteral("With --movie: world (the grid alone, the default) or "
                                     "window (the whole form as it looks)."),
                      QStringLiteral("view")});
    parser.addOption(
        {FpsName,
         QStringLiteral("With --movie: frames a second (default %1).").arg(movie::kDefaultFps),
         QStringLiteral("f")});
    parser.addOption({EveryName,
                      QStringLiteral("With --movie: one frame every <k> steps (default 1)."),
                      QStringLiteral("k")});
    parser.addOption({ScaleName,
                      QStringLiteral("With --movie: each pixel an <m> x <m> block (default 1)."),
                      QStringLiteral("m")});
    // With no value name this is a plain switch, unlike the options above, which take a value.
    parser.addOption(
        {KeepName, QStringLiteral("With --movie: when stopped by a signal, keep the frames "
                                  "so far as a playable <file>.partial.")});
}

// Fills a local request and assigns movie at the very end, so a refusal leaves the caller's value
// as it was.
QString ReadMovieOptions(const QCommandLineParser& parser, std::optional<MovieRequest>& movie)
{
    if (!parser.isSet(MovieName)) {
        // A companion alone is refused by name: --fps 30 without a movie gives "--fps needs
        // --movie".
        for (const QString& name : {StepsName, ViewName, FpsName, EveryName, ScaleName, KeepName})
            if (parser.isSet(name)) return QStringLiteral("--%1 needs --movie").arg(name);
        return {};
    }
    MovieRequest request;
    request.path = parser.value(MovieName);
    try {
        // Called for its exception; the format it returns is not used here.
        movie::FormatOf(QFile::encodeName(request.path).toStdString(), "--movie");
    } catch (const results::BadInput& e) {
        return QString::fromUtf8(e.what());
    }
    if (!parser.isSet(StepsName)) return QStringLiteral("--movie needs --movie-steps");
    std::int64_t fps = movie::kDefaultFps, every = 1, scale = 1;
    // The braced list is built before the loop starts, so all four values are read and the first
    // refusal in this order is returned: with both steps and fps wrong, the one for steps. Zero
    // steps are allowed and make a movie of step 0 alone.
    for (const QString& why : {ReadWhole(parser, StepsName, 0, results::kMaxSteps, request.steps),
                               ReadWhole(parser, FpsName, movie::kMinFps, movie::kMaxFps, fps),
                               ReadWhole(parser, EveryName, 1, results::kMaxSteps, every),
                               ReadWhole(parser, ScaleName, 1, kMaxScale, scale)})
        if (!why.isEmpty()) return why;
    request.fps = static_cast<int>(fps);
    request.every = static_cast<int>(every);
    request.scale = static_cast<int>(scale);
    if (parser.isSet(ViewName)) {
        const QString view = parser.value(ViewName);
        if (view == QStringLiteral("window"))
            request.view = MovieRequest::View::Window;
        else if (view != QStringLiteral("world"))
            return QStringLiteral("--%1: '%2' is not world or window").arg(ViewName, view);
    }
    request.keepCut = parser.isSet(KeepName);
    movie = request;
    return {};
}

int RenderMovie(const WindowStart& start, const MovieRequest& request)
{
    // Set before the source and the writer are made, so that a signal during their setup is caught
    // too.
    results::CatchStopSignals(false);
    const std::string path = QFile::encodeName(request.path).toStdString();
    std::unique_ptr<FrameSource> frames;
    if (request.view == MovieRequest::View::Window)
        frames = std::make_unique<WindowFrames>(start, request.scale);
    else
        frames = std::make_unique<WorldFrames>(start, request.scale);
    std::unique_ptr<movie::MovieWriter> writer;
    try {
        // The picture of step 0 also fixes the movie's width and height, so it has to exist before
        // the writer.
        const movie::Picture& first = frames->Frame();
        writer = std::make_unique<movie::MovieWriter>(path, "--movie", first.width, first.height,
                                                      request.fps);
        writer->Add(first);
    } catch (const results::BadInput& e) {
        return Say(e.what(), results::Exit::BadInput);
    } catch (const results::OpenInterrupted& e) {
        return Say(e.what(), results::Exit::Stopped);
    }
    Progress progress(request.steps);
    try {
        for (std::int64_t step = 1; step <= request.steps; ++step) {
            // Looked at between steps, before the next one runs, hence step - 1 in the message: a
            // signal found at the start of step 121 reports step 120.
            if (const int signal = results::CaughtStopSignals().signal.load()) {
                progress.End();
                std::string message = "stopped by " + results::SignalName(signal) + " at step " +
                                      std::to_string(step - 1);
                if (request.keepCut) {
                    // The kept movie ends at the last frame added: with a frame every 50 steps, a
                    // stop at step 120 leaves it ending at step 100.
                    writer->KeepCut();
                    message += "; the frames so far are in " + results::Quoted(writer->WritePath());
                } else {
                    message += "; nothing written";
                }
                return Say(message, results::Exit::Stopped);
            }
            frames->Step();
            // Steps between frames run without the cost of a picture. With 1000 steps and a frame
            // every 300 the movie holds steps 0, 300, 600 and 900; the last 100 steps run but add
            // no frame.
            if (step % request.every == 0) writer->Add(frames->Frame());
            progress.Show(step);
        }
        // Inside the try, so an error while completing the file is reported as a failure like one
        // during the steps.
        writer->Finish();
    } catch (const std::bad_alloc&) {
        progress.End();
        return Say("out of memory", results::Exit::Failed);
    } catch (const std::exception& e) {
        progress.End();
        return Say(e.what(), results::Exit::Failed);
    }
    return results::StatusOf(results::Exit::Done);
}

} // namespace verdalis
