// The window at full speed: steps per second with the real Form1 shown, its
// menu bar, the 1 ms timer and the chart drawing, and how long a click on
// "start / stop" waits while it runs; the slower speeds against their nominal
// rates; how long saving a long curve takes; and saving and opening worlds. Runs on the offscreen
// platform unless a display is set; under Xvfb: xvfb-run -a
// build/release/bench/ui/verdalis_ui_bench
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "CellForm.h"
#include "image_view.h"
#include "interval_timer.h"
#include "movie_recorder.h"
#include "paced_label.h"
#include "rchart.h"
#include "save_files.h"
#include "window_options.h"
#include "world.h"

namespace {

using verdalis::IntervalTimer;
using verdalis::TForm1;

void RunEventLoop(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

bool ShowAndWait(TForm1& form)
{
    form.show();
    QElapsedTimer waited;
    waited.start();
    while (!form.windowHandle()->isExposed() && waited.elapsed() < 5000)
        RunEventLoop(10);
    return form.windowHandle()->isExposed();
}

// Counts the paint events a widget gets.
class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }
};

// Steps per second over a few seconds of running. A fresh setup just before
// the chart's limit keeps every step adding a segment to a full-length curve.
void WindowStepRate(benchmark::State& state)
{
    const int seconds = static_cast<int>(state.range(0));
    verdalis::WindowStart start;
    if (const auto side = static_cast<std::int32_t>(state.range(2)); side > 0)
        start.grid = std::pair{side, side};
    TForm1 form(start);
    form.ui().Cb_rnd->setChecked(state.range(1) != 0);
    form.ui().B_setup->click();
    if (!ShowAndWait(form)) {
        state.SkipWithError("the window was not exposed");
        return;
    }
    PaintCounter panel, chart, counter;
    form.ui().DrawImage->installEventFilter(&panel);
    form.ui().lbl_Steps->installEventFilter(&counter);
    form.ui().RChart1->viewport()->installEventFilter(&chart);
    long steps = 0;
    QObject::connect(form.ui().Timer1, &IntervalTimer::timeout, &form, [&] {
        ++steps;
        if (form.world().StepCount() >= TForm1::CurveSteps - 1) form.ui().B_setup->click();
    });
    double elapsed = 0;
    for (auto _ : state) {
        steps = 0;
        panel.paints = chart.paints = counter.paints = 0;
        QElapsedTimer clock;
        clock.start();
        RunEventLoop(seconds * 1000);
        elapsed = static_cast<double>(clock.nsecsElapsed()) * 1e-9;
        state.SetIterationTime(elapsed);
    }
    state.counters["steps/s"] = static_cast<double>(steps) / elapsed;
    state.counters["panel paints/s"] = panel.paints / elapsed;
    state.counters["chart paints/s"] = chart.paints / elapsed;
    state.counters["counter paints/s"] = counter.paints / elapsed;
    state.counters["curve elements"] = form.ui().RChart1->elementCount();
    state.SetLabel(QGuiApplication::platformName().toStdString());
}

// Steps per second while File > Record movie… records the designed window
// into an .mp4: the world alone (0) or the whole form (1).
void WindowRecordingRate(benchmark::State& state)
{
    TForm1 form;
    if (!ShowAndWait(form)) {
        state.SkipWithError("the window was not exposed");
        return;
    }
    QTemporaryDir dir;
    const auto view = state.range(0) != 0 ? verdalis::MovieRecorder::View::Window
                                          : verdalis::MovieRecorder::View::World;
    long steps = 0;
    QObject::connect(&form, &TForm1::stepped, &form, [&] { ++steps; });
    double elapsed = 0;
    std::int64_t frames = 0;
    for (auto _ : state) {
        verdalis::MovieRecorder recorder(form, dir.filePath(QStringLiteral("r.mp4")), view);
        steps = 0;
        QElapsedTimer clock;
        clock.start();
        RunEventLoop(3000);
        elapsed = static_cast<double>(clock.nsecsElapsed()) * 1e-9;
        frames = recorder.frames();
        recorder.stop();
        state.SetIterationTime(elapsed);
    }
    state.counters["steps/s"] = static_cast<double>(steps) / elapsed;
    state.counters["frames"] = static_cast<double>(frames);
}

// From a click on "start / stop", posted to the window as the platform
// delivers input, to the handler's change of the timer, while running at full rate.
void StopClickLatency(benchmark::State& state)
{
    TForm1 form;
    if (!ShowAndWait(form)) {
        state.SkipWithError("the window was not exposed");
        return;
    }
    QElapsedTimer clock;
    qint64 toggledAt = -1;
    QObject::connect(form.ui().B_stop, &QPushButton::clicked, &form,
                     [&] { toggledAt = clock.nsecsElapsed(); });
    const QPoint at = form.ui().B_stop->mapTo(&form, form.ui().B_stop->rect().center());
    double worst = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (!form.ui().Timer1->isActive()) form.ui().B_stop->click();
        RunEventLoop(100);
        state.ResumeTiming();

        toggledAt = -1;
        clock.start();
        for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            const Qt::MouseButtons held =
                type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton;
            QCoreApplication::postEvent(form.windowHandle(),
                                        new QMouseEvent(type, at, form.mapToGlobal(at),
                                                        Qt::LeftButton, held, Qt::NoModifier));
        }
        while (toggledAt < 0)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (form.ui().Timer1->isActive()) state.SkipWithError("the click did not stop the timer");
        const double seconds = static_cast<double>(toggledAt) * 1e-9;
        worst = std::max(worst, seconds);
        state.SetIterationTime(seconds);
    }
    state.counters["worst ms"] = worst * 1e3;
}

// Steps per second at one of the menu's speeds, and how far from its nominal
// rate (the designed speed has none: its rate is the timer's and the step's).
void WindowSpeed(benchmark::State& state)
{
    const int speed = static_cast<int>(state.range(0));
    TForm1 form;
    form.setSpeed(speed);
    if (!ShowAndWait(form)) {
        state.SkipWithError("the window was not exposed");
        return;
    }
    RunEventLoop(200); // past the start
    long steps = 0;
    QObject::connect(form.ui().Timer1, &IntervalTimer::timeout, &form, [&] { ++steps; });
    double rate = 0;
    for (auto _ : state) {
        steps = 0;
        QElapsedTimer clock;
        clock.start();
        RunEventLoop(5000);
        const double elapsed = static_cast<double>(clock.nsecsElapsed()) * 1e-9;
        state.SetIterationTime(elapsed);
        rate = static_cast<double>(steps) / elapsed;
    }
    state.counters["steps/s"] = rate;
    if (speed != verdalis::DesignedSpeed)
        state.counters["off nominal %"] = 100.0 * (rate - speed) / speed;
    state.SetLabel(QGuiApplication::platformName().toStdString());
}

// Writing the curve of a run of 100,000 steps to a file, as "Save curve…" does.
void SaveCurveOf100000Steps(benchmark::State& state)
{
    std::vector<std::int64_t> live(100001);
    for (std::size_t step = 0; step < live.size(); ++step)
        live[step] = static_cast<std::int64_t>((step * 7919) % 10202);
    const QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath("curve.csv");
    for (auto _ : state) {
        if (!verdalis::SaveCurve(live, path).isEmpty()) state.SkipWithError("the save failed");
    }
}

// A window of side x side cells run for 100 steps and a stroke drawn, so
// that the cells hold every kind of field.
std::unique_ptr<TForm1> WorldToSave(std::int32_t side)
{
    verdalis::WindowStart start;
    start.grid = std::pair{side, side};
    start.seed = 1;
    auto form = std::make_unique<TForm1>(start);
    form->setRunning(false);
    for (int step = 0; step < 100; ++step)
        form->ui().A_step->trigger();
    return form;
}

// "Save world…" to a file (plain text, or compressed by the name), and
// its size.
void SaveWorld(benchmark::State& state, const char* name)
{
    const auto form = WorldToSave(static_cast<std::int32_t>(state.range(0)));
    const QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath(QString::fromLatin1(name));
    form->setSavePathAsker([&](const QString&, const QString&, const QString&) { return path; });
    for (auto _ : state)
        form->ui().A_saveWorld->trigger();
    if (form->errorReport() != nullptr) state.SkipWithError("the save failed");
    state.counters["bytes"] = static_cast<double>(QFileInfo(path).size());
}

// "Open world…" of such a file, into a window of its grid.
void OpenWorld(benchmark::State& state, const char* name)
{
    const auto side = static_cast<std::int32_t>(state.range(0));
    const QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath(QString::fromLatin1(name));
    {
        const auto saved = WorldToSave(side);
        saved->setSavePathAsker(
            [&](const QString&, const QString&, const QString&) { return path; });
        saved->ui().A_saveWorld->trigger();
    }
    verdalis::WindowStart start;
    start.grid = std::pair{side, side};
    TForm1 form(start);
    form.setRunning(false);
    form.setOpenPathAsker([&](const QString&, const QString&, const QString&) { return path; });
    for (auto _ : state)
        form.ui().A_openWorld->trigger();
    if (form.errorReport() != nullptr || form.world().StepCount() != 100)
        state.SkipWithError("the open failed");
}

} // namespace

BENCHMARK_CAPTURE(SaveWorld, plain, "w.world")->Arg(101)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(SaveWorld, zstd, "w.world.zst")
    ->Arg(101)
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OpenWorld, plain, "w.world")->Arg(101)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OpenWorld, zstd, "w.world.zst")
    ->Arg(101)
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(WindowSpeed)
    ->ArgName("steps/s")
    ->Arg(verdalis::DesignedSpeed)
    ->Arg(250)
    ->Arg(60)
    ->Arg(10)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(SaveCurveOf100000Steps)->Unit(benchmark::kMillisecond);
BENCHMARK(WindowStepRate)
    ->ArgNames({"seconds", "random cells", "grid side"})
    ->Args({3, 0, 0})
    ->Args({3, 1, 0})
    ->Args({3, 0, 400})
    ->Args({3, 0, 1000})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(WindowRecordingRate)
    ->ArgName("whole form")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(StopClickLatency)->Iterations(30)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
