// The window started with --seed S --run I repeats run I of verdalis-batch
// --seed S step by step, as long as its inputs are left alone; "new Setup"
// goes on with the next run. The command line is read as the program reads it.
#include <QScreen>
#include <QTemporaryDir>

#include <algorithm>
#include <iostream>
#include <set>
#include <sstream>

#include "errors.h"
#include "image_view.h"
#include "options.h"
#include "png_writer.h"
#include "rchart.h"
#include "runner.h"
#include "start.h"
#include "step_pool.h"
#include "ui_test_support.h"
#include "values.h"
#include "window_options.h"

using namespace verdalis;
using namespace verdalis::test;

namespace {

// The live counts of one run as the batch tool computes them for its table,
// and with pngPath its --png, written by the batch's own writer.
std::vector<std::int64_t> BatchRun(std::uint64_t seed, std::int64_t run, int percent, int deathAge,
                                   bool randomCells, int steps,
                                   std::pair<std::int32_t, std::int32_t> grid = {101, 101},
                                   const std::string& pngPath = {},
                                   std::shared_ptr<const results::Start> start = {})
{
    // One object stands in for both of the batch's outputs: RunDone keeps the live counts, Final
    // writes the last picture. Frame has to be there for the interface but does nothing, as no
    // test compares pictures of single steps.
    class Keep : public batch::RunSink, public batch::ImageSink {
    public:
        std::vector<std::int64_t> live;
        std::string pngPath;
        void RunDone(const batch::RunResult& result) override { live = result.live; }
        void Frame(std::int64_t, std::int32_t, const TImage&) override {}
        void Final(const TImage& image) override { batch::WritePng(pngPath, image); }
    } keep;
    keep.pngPath = pngPath;
    batch::BatchPlan plan;
    plan.params.percents = {percent};
    plan.params.deathAges = {deathAge};
    plan.params.randomCells = randomCells;
    plan.params.steps = steps;
    // A plan of exactly one run, the one numbered `run`, so that keep.live is written for that run
    // and no other.
    plan.params.runs = results::RunNumbers(run, 1);
    plan.params.seed = seed;
    std::tie(plan.params.cols, plan.params.rows) = grid;
    // Final writes to pngPath, so the picture is asked for only when there is a path to write it
    // to.
    plan.finalImage = !pngPath.empty();
    // The id has to be taken before the next statement moves `start` away and leaves the pointer
    // empty. Without a start the plan keeps its default id and a null start.
    if (start) plan.params.start = start->id;
    plan.start = std::move(start);
    // `keep` goes in twice, once as the sink for runs and once as the sink for pictures. It is
    // read only after RunBatch has returned.
    batch::RunBatch(plan, keep, &keep);
    return keep.live;
}

// The window's counts after each of `steps` single steps, from its setup on.
std::vector<std::int64_t> WindowRun(TForm1& form, int steps)
{
    // Steps go through the window's own action, as a click would, so the curve is filled by the
    // window and not by the test.
    for (int step = 0; step < steps; ++step)
        form.ui().A_step->trigger();
    // The whole curve is returned, not just the part these steps added. After a fresh setup it
    // holds the count of step 0 too, so 300 steps give 301 entries; after earlier steps it holds
    // those as well.
    return {form.curve().begin(), form.curve().end()};
}

// Reads the arguments as a command line and drops the exit status. Refused arguments give an empty
// optional, so a test either checks has_value() or uses arguments that must be good and
// dereferences at once.
std::optional<WindowOptions> Read(const QStringList& arguments)
{
    int status = -1;
    // The first entry takes the place of the program's name, which a real command line carries
    // before its options.
    auto options = ReadWindowOptions(QStringList{"verdalis"} + arguments, status);
    return options;
}

} // namespace

// Qt Test runs the private slots as tests, and a slot whose name ends in _data fills the table for
// the slot of the same name without that ending. The test then runs once for each row, and its
// QFETCH names and types must match the columns added there.
class WindowReplayTest : public QObject {
    Q_OBJECT
private slots:
    void followsTheBatchRun_data();
    void followsTheBatchRun();
    void newSetupGoesOnWithTheNextRun();
    void newSetupReadsTheInputsOfTheNextRun();
    void withoutSeedTheTitleIsPlain();
    void goodOptionsSetTheStart_data();
    void goodOptionsSetTheStart();
    void badOptionsAreRefused_data();
    void badOptionsAreRefused();

    void gridRunEqualsTheBatchRun_data();
    void gridRunEqualsTheBatchRun();
    void designedGridKeepsTheDesignedWindow_data();
    void designedGridKeepsTheDesignedWindow();
    void gridWindowFitsTheScreen_data();
    void gridWindowFitsTheScreen();
    void badGridIsRefusedInTheBatchsWords_data();
    void badGridIsRefusedInTheBatchsWords();
    void gridTooLargeForTheMemoryIsRefused();

    void patternStartRepeatsTheBatch_data();
    void patternStartRepeatsTheBatch();
    void everySetupPlacesThePattern();
    void drawnSavedWorldRepeatsTheBatchFromIt();
    void worldStartWithoutSeedTakesTheClock();
    void badStartIsRefusedAsTheBatchRefusesIt_data();
    void badStartIsRefusedAsTheBatchRefusesIt();

private:
    // Shared by the tests of this object and deleted with its contents at the end. Files from
    // earlier tests and rows are still there, so names must differ where a test relies on a file
    // being its own or missing.
    QTemporaryDir dir;
    QString writeFile(const QString& name, const QByteArray& text);
};

// Returns the path so that a call can stand inside an argument list. A failure ends the program
// with qFatal, because QVERIFY returns without a value and cannot be used in a function that
// returns one. The file is closed when `file` goes out of scope, so the text is on disk before a
// reader opens it.
QString WindowReplayTest::writeFile(const QString& name, const QByteArray& text)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) != text.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

namespace {

// Reads the file afresh for the batch side, so the expected counts do not depend on what the
// window made of the same file.
std::shared_ptr<const results::Start> StartFile(const QString& path)
{
    return std::make_shared<results::Start>(results::ReadStart(path.toStdString()));
}

} // namespace

void WindowReplayTest::followsTheBatchRun_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<quint64>("seed");
    QTest::addColumn<qint64>("run");
    QTest::addColumn<int>("percent");
    QTest::addColumn<int>("deathAge");
    QTest::addColumn<bool>("randomCells");
    QTest::newRow("--seed 7 --run 3")
        << QStringList{"--seed", "7", "--run", "3"} << quint64(7) << qint64(3) << 50 << 30 << false;
    // Without --run the window is expected to show run 1.
    QTest::newRow("--seed 7 (run 1)")
        << QStringList{"--seed", "7"} << quint64(7) << qint64(1) << 50 << 30 << false;
    // The seed is 2^64 - 1, the largest that 64 bits hold; badOptionsAreRefused has the number
    // after it, 18446744073709551616, refused.
    QTest::newRow("other inputs, random cells, hex seed")
        << QStringList{"--seed",        "0xFFFFFFFFFFFFFFFF",
                       "--run",         "12",
                       "--percent",     "35",
                       "--death-age",   "12",
                       "--random-cells"}
        << quint64(0xFFFFFFFFFFFFFFFFull) << qint64(12) << 35 << 12 << true;
}

// The counter and the curve of the window are the batch table's rows for 300 steps.
void WindowReplayTest::followsTheBatchRun()
{
    QFETCH(QStringList, arguments);
    QFETCH(quint64, seed);
    QFETCH(qint64, run);
    QFETCH(int, percent);
    QFETCH(int, deathAge);
    QFETCH(bool, randomCells);
    const auto options = Read(arguments);
    QVERIFY(options.has_value());
    TForm1 form(options->start);
    form.ui().B_stop->click(); // before the first tick: the test steps by hand
    // Only the start of the title is compared, since what follows the second dash is the state of
    // the window and not part of the replay.
    QVERIFY(form.windowTitle().startsWith(
        QString("Verdalis \u2013 seed %1, run %2 \u2013 ").arg(seed).arg(run)));
    QCOMPARE(form.ui().E_probab->text(), QString::number(percent));
    QCOMPARE(form.ui().E_death->text(), QString::number(deathAge));
    QCOMPARE(form.ui().Cb_rnd->isChecked(), randomCells);

    const auto expected = BatchRun(seed, run, percent, deathAge, randomCells, 300);
    // Step 0 and the 300 steps after it. Checking the length first tells a batch run of the wrong
    // length from one with wrong counts.
    QCOMPARE(expected.size(), std::size_t{301});
    QCOMPARE(WindowRun(form, 300), expected);
    QCOMPARE(form.world().StepCount(), 300);
    QCOMPARE(form.ui().lbl_Steps->text(), QString("300"));
}

void WindowReplayTest::newSetupGoesOnWithTheNextRun()
{
    TForm1 form(Read({"--seed", "7", "--run", "3"})->start);
    form.ui().B_stop->click();
    // Run 3 is left in the middle on purpose: run 4 must come out the same however many steps and
    // random draws went before it.
    WindowRun(form, 20);
    form.ui().B_setup->click();
    QCOMPARE(form.replayRun(), 4);
    QVERIFY(form.windowTitle().startsWith(QString("Verdalis \u2013 seed 7, run 4 \u2013 ")));
    QCOMPARE(WindowRun(form, 300), BatchRun(7, 4, 50, 30, false, 300));
}

// The next run is seeded for the boxes as they are at "new Setup"; a death age
// that is not a number is reported then, and the run that was there goes on.
void WindowReplayTest::newSetupReadsTheInputsOfTheNextRun()
{
    TForm1 form(Read({"--seed", "7"})->start);
    form.ui().B_stop->click();
    form.ui().E_probab->setText("60");
    // The percentage is good and the death age is not, so this setup must be refused as a whole:
    // the run number and the title stay at run 1.
    form.ui().E_death->setText("x");
    form.ui().B_setup->click();
    QVERIFY(form.errorReport() != nullptr);
    QCOMPARE(form.replayRun(), 1);
    QVERIFY(form.windowTitle().startsWith(QString("Verdalis \u2013 seed 7, run 1 \u2013 ")));
    form.errorReport()->close();

    // Only the death age is corrected; the 60 typed before the refused setup is still in its box
    // and counts now. The refused attempt used up no number, so this is run 2 and not run 3.
    form.ui().E_death->setText("25");
    form.ui().Cb_rnd->setChecked(true);
    form.ui().B_setup->click();
    QCOMPARE(form.replayRun(), 2);
    QCOMPARE(WindowRun(form, 300), BatchRun(7, 2, 60, 25, true, 300));
}

void WindowReplayTest::withoutSeedTheTitleIsPlain()
{
    // An option other than --seed sets the inputs but does not make a replay: the title names no
    // seed and replaySeed() stays empty, also after a new setup.
    TForm1 form(Read({"--percent", "40"})->start);
    const QString plain = QString::fromUtf8("Verdalis \u2013 running, 1 ms timer");
    QCOMPARE(form.windowTitle(), plain);
    QVERIFY(!form.replaySeed().has_value());
    form.ui().B_setup->click();
    QCOMPARE(form.windowTitle(), plain);
}

void WindowReplayTest::goodOptionsSetTheStart_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("percent");
    QTest::addColumn<QString>("deathAge");
    QTest::addColumn<bool>("randomCells");
    QTest::addColumn<int>("speed");
    // With no options the boxes show 50 and 30, and a speed of 0 stands for the designed one,
    // which the row with --speed=designed expects as well.
    QTest::newRow("none: the designed start") << QStringList{} << "50"
                                              << "30" << false << 0;
    QTest::newRow("all") << QStringList{"--percent",      "35",      "--death-age", "12",
                                        "--random-cells", "--speed", "60"}
                         << "35"
                         << "12" << true << 60;
    // The form with "=" lets a value begin with a minus sign without being taken for an option. A
    // death age of -3 is accepted and shown as it was given.
    QTest::newRow("= form, speed designed")
        << QStringList{"--percent=0", "--death-age=-3", "--speed=designed"} << "0"
        << "-3" << false << 0;
    QTest::newRow("speed 250") << QStringList{"--speed", "250"} << "50"
                               << "30" << false << 250;
    QTest::newRow("speed 10") << QStringList{"--speed", "10"} << "50"
                              << "30" << false << 10;
}

void WindowReplayTest::goodOptionsSetTheStart()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, percent);
    QFETCH(QString, deathAge);
    QFETCH(bool, randomCells);
    QFETCH(int, speed);
    const auto options = Read(arguments);
    QVERIFY(options.has_value());
    TForm1 form(options->start);
    // Texts are compared, not numbers, so the boxes must show exactly what the command line asked
    // for.
    QCOMPARE(form.ui().E_probab->text(), percent);
    QCOMPARE(form.ui().E_death->text(), deathAge);
    QCOMPARE(form.ui().Cb_rnd->isChecked(), randomCells);
    QCOMPARE(form.speed(), speed);
    // The window starts running by itself, which is why the tests that count steps click B_stop
    // first.
    QVERIFY(form.ui().Timer1->isActive());
    QVERIFY(!form.replaySeed().has_value());
}

void WindowReplayTest::badOptionsAreRefused_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("percent not a number") << QStringList{"--percent", "half"};
    QTest::newRow("percent empty") << QStringList{"--percent="};
    // 4294967296 is 2^32, which would turn into 0 if it were cut to 32 bits instead of refused.
    QTest::newRow("percent beyond 32 bits") << QStringList{"--percent", "4294967296"};
    QTest::newRow("death age a fraction") << QStringList{"--death-age", "2.5"};
    // The number is well formed but not among the speeds on offer; goodOptionsSetTheStart has 10,
    // 60 and 250 accepted.
    QTest::newRow("speed not offered") << QStringList{"--speed", "30"};
    QTest::newRow("speed a word") << QStringList{"--speed", "fast"};
    QTest::newRow("seed negative") << QStringList{"--seed", "-1"};
    QTest::newRow("seed beyond 64 bits") << QStringList{"--seed", "18446744073709551616"};
    QTest::newRow("seed 0x alone") << QStringList{"--seed", "0x"};
    QTest::newRow("run zero") << QStringList{"--seed", "7", "--run", "0"};
    QTest::newRow("run not a number") << QStringList{"--seed", "7", "--run", "third"};
    // The run number is good by itself; what is refused is giving it without a seed, as there is
    // then no series of runs to count in.
    QTest::newRow("run without seed") << QStringList{"--run", "3"};
    QTest::newRow("random cells with a value") << QStringList{"--random-cells=yes"};
    QTest::newRow("threads zero") << QStringList{"--threads", "0"};
    QTest::newRow("threads beyond the most") << QStringList{"--threads", "1025"};
    QTest::newRow("threads a word") << QStringList{"--threads", "all"};
}

void WindowReplayTest::badOptionsAreRefused()
{
    QFETCH(QStringList, arguments);
    // Starts at 0, so the 2 expected below can only have been put there by ReadWindowOptions.
    int status = 0;
    QVERIFY(!ReadWindowOptions(QStringList{"verdalis"} + arguments, status).has_value());
    QCOMPARE(status, 2);
}

void WindowReplayTest::gridRunEqualsTheBatchRun_data()
{
    QTest::addColumn<QString>("grid");
    QTest::addColumn<int>("cols");
    QTest::addColumn<int>("rows");
    QTest::addColumn<bool>("randomCells");
    QTest::addColumn<QString>("threads"); // --threads, or empty for none
    QTest::addColumn<int>("stepThreads");
    QTest::newRow("200x150, random cells") << "200x150" << 200 << 150 << true << "" << 1;
    QTest::newRow("even sides: the centre rounds to even")
        << "40x22" << 40 << 22 << false << "" << 1;
    QTest::newRow("tall and narrow, X in capitals") << "7X160" << 7 << 160 << true << "" << 1;
    QTest::newRow("one cell") << "1x1" << 1 << 1 << false << "" << 1;
    // The expected counts come from the same BatchRun call as for the other rows, which sets no
    // thread count: threads may change the speed but not the cells.
    QTest::newRow("steps on 3 threads") << "40x22" << 40 << 22 << true << "3" << 3;
    // The expected number is asked of the machine the test runs on. The smaller grids above expect
    // 1 thread when --threads is not given.
    QTest::newRow("large grid: every CPU by default")
        << "300x220" << 300 << 220 << true << ""
        << verdalis::UsableCpus();
}

// The counter and curve follow the batch's rows, and "Save picture…" writes
// the batch's --png, pixel for pixel, after 120 steps.
void WindowReplayTest::gridRunEqualsTheBatchRun()
{
    QFETCH(QString, grid);
    QFETCH(int, cols);
    QFETCH(int, rows);
    QFETCH(bool, randomCells);
    QFETCH(QString, threads);
    QFETCH(int, stepThreads);
    // The death age is not given, so the window's default has to match the 30 passed to BatchRun
    // below.
    QStringList arguments{"--grid", grid, "--seed", "21", "--run", "4", "--percent", "45"};
    if (randomCells) arguments << "--random-cells";
    if (!threads.isEmpty()) arguments << "--threads" << threads;
    const auto options = Read(arguments);
    QVERIFY(options.has_value());
    TForm1 form(options->start);
    form.ui().B_stop->click();
    QCOMPARE(form.world().Threads(), stepThreads);
    QCOMPARE(form.world().Cols, cols);
    QCOMPARE(form.world().Rows, rows);
    // The chart's axis ends 100 above the number of cells: 30100 for 200x150 and 101 for 1x1.
    // Multiplying as double keeps the product from overflowing int.
    QCOMPARE(form.ui().RChart1->Scale1Y.RangeHigh(), double(cols) * rows + 100);

    // Hides the member of the same name. Each row gets an empty directory, so a picture left by an
    // earlier row cannot pass for this one's.
    QTemporaryDir dir;
    const std::string batchPng = dir.filePath("batch.png").toStdString();
    // This call also writes batch.png, which is read back further down.
    const auto expected = BatchRun(21, 4, 45, 30, randomCells, 120, {cols, rows}, batchPng);
    QCOMPARE(WindowRun(form, 120), expected);

    // Answers the question for a path in place of a dialog, which would wait for a user.
    form.setSavePathAsker(
        [&](const QString&, const QString&, const QString&) { return dir.filePath("window.png"); });
    form.ui().A_savePicture->trigger();
    QVERIFY(form.errorReport() == nullptr);
    const QImage saved(dir.filePath("window.png")), batch(QString::fromStdString(batchPng));
    // A cell is 4 x 4 pixels, so 200x150 gives 800 x 600. A file that could not be loaded has size
    // 0 x 0 and fails here.
    QCOMPARE(saved.size(), QSize(4 * cols, 4 * rows));
    // QImage's comparison also looks at the pixel format, and the two files may load in different
    // ones. Both are brought to one format so that only the colours count.
    QCOMPARE(saved.convertToFormat(QImage::Format_RGB32),
             batch.convertToFormat(QImage::Format_RGB32));
}

void WindowReplayTest::designedGridKeepsTheDesignedWindow_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("no --grid") << QStringList{};
    QTest::newRow("--grid 101x101") << QStringList{"--grid", "101x101"};
}

void WindowReplayTest::designedGridKeepsTheDesignedWindow()
{
    QFETCH(QStringList, arguments);
    TForm1 form(Read(arguments)->start);
    // A window built without options is the reference for the sizes and places below.
    TForm1 designed;
    QCOMPARE(form.size(), designed.size());
    // 404 is 101 cells of 4 pixels, shown at scale 1.
    QCOMPARE(form.ui().ZeichenPanel->geometry(), QRect(8, 9, 404, 404));
    QCOMPARE(form.ui().DrawImage->geometry(), QRect(1, 1, 404, 404));
    QCOMPARE(form.ui().DrawImage->scale(), 1.0);
    QCOMPARE(form.ui().B_stop->geometry(), designed.ui().B_stop->geometry());
    QCOMPARE(form.ui().A_pictureScale[0]->text(), QString("404 \u00d7 404, as shown"));
}

void WindowReplayTest::gridWindowFitsTheScreen_data()
{
    QTest::addColumn<QString>("grid");
    QTest::addColumn<double>("scale");
    // The offscreen platform's screen is 800 x 600, all of it free: the
    // designed window's 800 less its 396 beside the panel and the panel's
    // border leave the panel 402 pixels across.
    QTest::newRow("larger: whole pixels a cell") << "200x150" << 0.5;
    // The picture is 2000 * 4 = 8000 pixels wide, and 402 / 8000 leaves a cell about a fifth of a
    // pixel. No whole number of pixels a cell fits, so the scale is the plain quotient.
    QTest::newRow("wide: cells below a pixel") << "2000x50" << 402.0 / 8000;
    // 20 * 4 = 80 pixels, and 402 / 80 = 5.025, cut to the whole factor 5: the picture is 400
    // wide.
    QTest::newRow("small: enlarged by a whole factor") << "20x15" << 5.0;
    // 3 * 4 = 12 pixels; 33 times that is 396, while 34 times would be 408 and wider than the
    // designed 404.
    QTest::newRow("tiny: only as far as the designed panel") << "3x3" << 33.0;
    // 90 * 4 = 360 pixels; 402 / 360 is about 1.1, and the whole factor below it is 1.
    QTest::newRow("fits as it is") << "90x60" << 1.0;
}

// The whole grid is shown, and the window, controls beside the panel,
// fits the screen's free area.
void WindowReplayTest::gridWindowFitsTheScreen()
{
    QFETCH(QString, grid);
    QFETCH(double, scale);
    TForm1 form(Read({"--grid", grid})->start);
    form.show();
    // The frame's size is known only once the window is on the screen, so frameGeometry() must not
    // be read before this.
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    const ImageView* view = form.ui().DrawImage;
    QCOMPARE(view->scale(), scale);
    const QSize image = view->image().size();
    // A part of a pixel is rounded up so that the last cells are not cut off: in the 2000x50 row
    // the height is 200 * 0.05025 = 10.05, which gives 11.
    QCOMPARE(view->size(),
             QSize(int(std::ceil(image.width() * scale)), int(std::ceil(image.height() * scale))));
    // One pixel of border on each side of the picture.
    QCOMPARE(form.ui().ZeichenPanel->size(), view->size() + QSize(2, 2));
    const QRect free = form.screen()->availableGeometry();
    QVERIFY2(form.frameGeometry().width() <= free.width() &&
                 form.frameGeometry().height() <= free.height(),
             qPrintable(QString("%1 x %2")
                            .arg(form.frameGeometry().width())
                            .arg(form.frameGeometry().height())));
    // QRect::right() is the last column inside the rectangle, so an x greater than it lies wholly
    // beside the panel, and a right() less than the width lies wholly inside the window.
    const int panelRight = form.ui().ZeichenPanel->geometry().right();
    QVERIFY(form.ui().B_stop->x() > panelRight);
    QVERIFY(form.ui().RChart1->geometry().right() < form.width());
    // Every control keeps its designed distance from the panel, and none hides another.
    TForm1 designed;
    // Controls move only when the panel is wider than the designed 404. For 200x150 it is 402
    // wide, so the shift is 0 and not -2.
    const int shift = std::max(0, form.ui().ZeichenPanel->width() - 404);
    QCOMPARE(form.ui().E_death->pos(), designed.ui().E_death->pos() + QPoint(shift, 0));
}

void WindowReplayTest::badGridIsRefusedInTheBatchsWords_data()
{
    QTest::addColumn<QString>("grid");
    // Each text is also its row's name. 536870912 is one more than the side that
    // gridTooLargeForTheMemoryIsRefused uses, which passes this check and is refused for its
    // memory instead.
    for (const char* grid : {"0x5", "abc", "101x", "x101", "12x-3", "99999999999x2", "1e3x1",
                             "536870912x1", "101x101x3", ""})
        QTest::newRow(grid) << QString(grid);
}

void WindowReplayTest::badGridIsRefusedInTheBatchsWords()
{
    QFETCH(QString, grid);
    std::string batchWords;
    try {
        results::ParseGrid(grid.toStdString());
        // Reached only if ParseGrid did not throw; the row would then have no words to compare
        // with.
        QFAIL("the batch takes it");
    } catch (const results::BadInput& error) {
        batchWords = error.what();
    }
    std::ostringstream err;
    // What the program prints to std::cerr is caught in `err`. The old buffer is put back before
    // the first check, because a failing QVERIFY leaves the function at once and std::cerr would
    // be left pointing at a buffer that no longer exists.
    std::streambuf* const previous = std::cerr.rdbuf(err.rdbuf());
    int status = 0;
    // Joined with "=" so that the empty text still arrives as a value and "12x-3" stays in one
    // piece.
    const bool read = ReadWindowOptions({"verdalis", "--grid=" + grid}, status).has_value();
    std::cerr.rdbuf(previous);
    QVERIFY(!read);
    QCOMPARE(status, 2);
    QCOMPARE(QString::fromStdString(err.str()),
             QString::fromStdString("verdalis: " + batchWords + " (see --help)\n"));
}

// Before any of it is taken: the largest grid the batch's words allow has
// some 10^17 cells.
void WindowReplayTest::gridTooLargeForTheMemoryIsRefused()
{
    std::ostringstream err;
    std::streambuf* const previous = std::cerr.rdbuf(err.rdbuf());
    int status = 0;
    const bool read =
        ReadWindowOptions({"verdalis", "--grid", "536870911x536870911"}, status).has_value();
    std::cerr.rdbuf(previous);
    QVERIFY(!read);
    QCOMPARE(status, 2);
    const QString line = QString::fromStdString(err.str());
    // The two amounts of memory depend on the machine, so only the words around them are compared.
    QVERIFY2(
        line.startsWith("verdalis: --grid: a grid of 536870911x536870911 cells needs about ") &&
            line.contains(" of memory, more than the ") &&
            line.endsWith(" available (see --help)\n"),
        qPrintable(line));
    // The check must not refuse large grids as such: 3 million cells are still accepted.
    QVERIFY(Read({"--grid", "2000x1500"}).has_value());
}

void WindowReplayTest::patternStartRepeatsTheBatch_data()
{
    QTest::addColumn<QByteArray>("pattern");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("cols");
    QTest::addColumn<int>("rows");
    QTest::addColumn<bool>("randomCells");
    QTest::newRow("odd, random cells on top")
        << QByteArray("!a ring\n.O.\nO.O\n.O.\n") << QStringList{"--random-cells"} << 101 << 101
        << true;
    // Line ends of both kinds, a "!" line between the rows, and rows of 1, 4 and 2 cells.
    QTest::newRow("even, ragged, on another grid")
        << QByteArray("O\r\n!between\n...O\nOO\n") << QStringList{"--grid", "40x30"} << 40 << 30
        << false;
    // 25 cells on 25 columns is the widest pattern that fits. One column too few is refused, as in
    // the row with 7 cells on a 6x6 grid further down.
    QTest::newRow("a line across the whole grid")
        << QByteArray(QByteArray(25, 'O') + "\n")
        << QStringList{"--grid", "25x9", "--percent", "70"} << 25 << 9 << false;
}

// Run 5 of verdalis-batch --start PATTERN --seed 13, step by step, and after
// "new Setup" run 6.
void WindowReplayTest::patternStartRepeatsTheBatch()
{
    QFETCH(QByteArray, pattern);
    QFETCH(QStringList, arguments);
    QFETCH(int, cols);
    QFETCH(int, rows);
    QFETCH(bool, randomCells);
    // Named after the row, so the rows do not write over each other's pattern.
    const QString path = writeFile(QString("%1.txt").arg(QTest::currentDataTag()), pattern);
    const auto options =
        Read(QStringList{"--start", path, "--seed", "13", "--run", "5"} + arguments);
    QVERIFY(options.has_value());
    TForm1 form(options->start);
    form.ui().B_stop->click();
    // Taken from the box because one row sets --percent 70 and the others leave the default; the
    // batch must be given the same number.
    const int percent = form.ui().E_probab->text().toInt();
    const auto start = StartFile(path);
    QCOMPARE(WindowRun(form, 200),
             BatchRun(13, 5, percent, 30, randomCells, 200, {cols, rows}, {}, start));
    // The 200 steps have changed the cells by now, so run 6 agrees only if the setup goes back to
    // the pattern.
    form.ui().B_setup->click();
    QCOMPARE(WindowRun(form, 200),
             BatchRun(13, 6, percent, 30, randomCells, 200, {cols, rows}, {}, start));
}

// The pattern's middle cell on the grid's centre, at start-up and at every
// "new Setup"; the centre seed only where the pattern has a live cell.
void WindowReplayTest::everySetupPlacesThePattern()
{
    const QString path = writeFile("corner.txt", "OO.\nO..\n...\n.O\n");
    TForm1 form(Read({"--start", path})->start);
    form.ui().B_stop->click();
    // 3 wide and 4 high: its cell (1, 2) on (50, 50).
    const std::set<std::pair<int, int>> placed{{49, 48}, {50, 48}, {49, 49}, {50, 51}};
    // The pattern's cell (0, 0) lands on (50 - 1, 50 - 2) = (49, 48), and the others follow from
    // it: (1, 3) becomes (50, 51). The cell that falls on the centre is dead in the pattern, so
    // (50, 50) must be missing from the set.
    QCOMPARE(LiveSet(form.world()), placed);
    QCOMPARE(form.curve(), std::vector<std::int64_t>{4});
    // Moves the world away from the pattern, so that the same cells after the setup cannot be left
    // over from the first one.
    WindowRun(form, 30);
    form.ui().B_setup->click();
    QCOMPARE(LiveSet(form.world()), placed);
    QCOMPARE(form.world().StepCount(), 0);

    form.ui().Cb_rnd->setChecked(true);
    form.ui().B_setup->click();
    const auto live = LiveSet(form.world());
    // Random cells come on top of the pattern and remove none of it. There must be at least one
    // more live cell and at most 21 more.
    QVERIFY(std::includes(live.begin(), live.end(), placed.begin(), placed.end()));
    QVERIFY(live.size() > placed.size() && live.size() <= placed.size() + 21);
}

// The whole way: a start drawn in one window and saved, run 3 of the batch
// from that file, and the window started on the file with the batch's seed
// and run, which shows the file's counter and curve and then the batch's
// rows; "new Setup" begins run 4 from the file again.
void WindowReplayTest::drawnSavedWorldRepeatsTheBatchFromIt()
{
    TForm1 drawing(Read({"--grid", "60x45"})->start);
    drawing.ui().B_stop->click();
    WindowRun(drawing, 6);
    // Draws 50 cells, x from 5 to 54, into row 10 after the sixth step. The curve gets no new
    // entry for this, so its last count is from before the line.
    for (int x = 5; x < 55; ++x)
        drawing.setCell(x, 10, true);
    const QString path = dir.filePath("drawn.world");
    drawing.setSavePathAsker([&](const QString&, const QString&, const QString&) { return path; });
    drawing.ui().A_saveWorld->trigger();
    QVERIFY(drawing.errorReport() == nullptr);
    // Seven entries, for steps 0 to 6.
    const std::vector<std::int64_t> savedCurve = drawing.curve();

    const auto options = Read({"--start", path, "--seed", "77", "--run", "3", "--death-age", "9"});
    QVERIFY(options.has_value());
    TForm1 form(options->start);
    form.ui().B_stop->click();
    // The grid comes from the file, as --grid is not given. The step counter goes on from the file
    // too, while the death age is the one from the command line.
    QCOMPARE(form.world().Cols, 60);
    QCOMPARE(form.world().StepCount(), 6);
    QCOMPARE(form.ui().lbl_Steps->text(), QString("6"));
    QCOMPARE(form.ui().E_death->text(), QString("9"));
    QCOMPARE(form.curve(), savedCurve);
    // The batch's step 0 is the file's cells; the curve kept the count from
    // before the line was drawn, as the window's curve does.
    const auto start = StartFile(path);
    // Lines the window's counts up with the batch's. The curve begins with the 7 entries from the
    // file, so after 150 steps it has 157; dropping those 7 and putting the present live count in
    // front gives 151, the batch's step 0 and its 150 steps. LiveCount() must be read before the
    // steps are made.
    const auto fromWindow = [&] {
        std::vector<std::int64_t> live{form.world().LiveCount()};
        const auto all = WindowRun(form, 150);
        live.insert(live.end(), all.begin() + 7, all.end());
        return live;
    };
    const auto run3 = BatchRun(77, 3, 50, 9, false, 150, {60, 45}, {}, start);
    QCOMPARE(run3[0], drawing.world().LiveCount());
    QVERIFY(run3[0] > savedCurve.back());
    QCOMPARE(fromWindow(), run3);
    // Puts back the file's cells, its step counter and its 7 curve entries; with more entries left
    // over, fromWindow would cut in the wrong place.
    form.ui().B_setup->click();
    QCOMPARE(form.world().StepCount(), 6);
    QCOMPARE(fromWindow(), BatchRun(77, 4, 50, 9, false, 150, {60, 45}, {}, start));
}

// A world file saved from a replay holds a fixed random source; the window
// started on it without --seed draws from the clock as always.
void WindowReplayTest::worldStartWithoutSeedTakesTheClock()
{
    TForm1 replay(Read({"--seed", "5"})->start);
    replay.ui().B_stop->click();
    WindowRun(replay, 4);
    const QString path = dir.filePath("replay.world");
    replay.setSavePathAsker([&](const QString&, const QString&, const QString&) { return path; });
    replay.ui().A_saveWorld->trigger();
    // Makes sure that the replay's source is fixed; otherwise the opposite result for the second
    // window would prove nothing.
    QVERIFY(replay.world().Random().State().fixed);

    TForm1 form(Read({"--start", path})->start);
    // B_stop is not needed here: the timer fires only from the event loop, which the test does not
    // enter, so the counter stays at the file's 4.
    QVERIFY(!form.world().Random().State().fixed);
    QCOMPARE(form.world().StepCount(), 4);
    QCOMPARE(form.windowTitle(), QString("Verdalis \u2013 running, 1 ms timer"));
    // The cells must still be the file's, although the random source is not.
    const auto cells = WorldCopy(form.world()).cells;
    QCOMPARE(cells, WorldCopy(replay.world()).cells);
}

void WindowReplayTest::badStartIsRefusedAsTheBatchRefusesIt_data()
{
    // The rows need real files, so a window saves the world first. Both files stay in the shared
    // directory until the test runs.
    const QString pattern = writeFile("seven.txt", "O.....O\n");
    TForm1 source(Read({"--grid", "20x10"})->start);
    const QString world = dir.filePath("small.world");
    source.setSavePathAsker([&](const QString&, const QString&, const QString&) { return world; });
    source.ui().A_saveWorld->trigger();

    QTest::addColumn<QStringList>("arguments");
    // This name is never written, so there is no file to open.
    QTest::newRow("missing") << QStringList{"--start", dir.filePath("none.txt")};
    QTest::newRow("not a pattern") << QStringList{"--start", writeFile("x.txt", ".O.\n.X.\n")};
    QTest::newRow("no live cell") << QStringList{"--start", writeFile("dead.txt", "...\n")};
    QTest::newRow("empty") << QStringList{"--start", writeFile("empty.txt", "")};
    QTest::newRow("pattern wider than the grid")
        << QStringList{"--start", pattern, "--grid", "6x6"};
    // 10x20 has the same 200 cells as the file's 20x10, so comparing the number of cells alone
    // would not find the difference.
    QTest::newRow("world of another grid") << QStringList{"--start", world, "--grid", "10x20"};
    QTest::newRow("world with random cells") << QStringList{"--start", world, "--random-cells"};
    QTest::newRow("a cut world") << QStringList{
        "--start", writeFile("cut.world", "verdalis-world 1\ngrid: 20x10\n")};
}

// Exit status 2 and one line, in the batch's words after the program's name.
void WindowReplayTest::badStartIsRefusedAsTheBatchRefusesIt()
{
    QFETCH(QStringList, arguments);
    std::ostringstream err, batchErr, out;
    std::streambuf* const previous = std::cerr.rdbuf(err.rdbuf());
    int status = 0;
    const bool read = ReadWindowOptions(QStringList{"verdalis"} + arguments, status).has_value();
    std::cerr.rdbuf(previous);
    QVERIFY(!read);
    QCOMPARE(status, 2);

    // The same arguments go to the batch's own reader. The strings must be complete before the
    // next loop takes their c_str(), because a growing vector moves its strings and the pointers
    // would go stale.
    std::vector<std::string> words{"verdalis-batch"};
    for (const QString& argument : arguments)
        words.push_back(argument.toStdString());
    std::vector<const char*> argv;
    for (const std::string& word : words)
        argv.push_back(word.c_str());
    int batchStatus = 0;
    QVERIFY(!batch::ParseCommandLine(static_cast<int>(argv.size()), argv.data(), out, batchErr,
                                     batchStatus)
                 .has_value());
    QCOMPARE(batchStatus, 2);
    QString batchLine = QString::fromStdString(batchErr.str());
    QVERIFY(batchLine.startsWith("verdalis-batch: "));
    // Takes off the batch's name in front and the line end behind, so "verdalis-batch: W" and its
    // line end leave W. The window's line is then its own name, W, the hint at --help and a line
    // end.
    batchLine.remove(0, QString("verdalis-batch: ").size());
    batchLine.chop(1);
    QCOMPARE(QString::fromStdString(err.str()), "verdalis: " + batchLine + " (see --help)\n");
}

// Makes the main function, with an application object as the windows need one. The .moc include
// after it is required because a class with Q_OBJECT is defined in this source file and not in a
// header.
QTEST_MAIN(WindowReplayTest)
#include "window_replay_test.moc"
