// File > Save world… and Open world…: a saved run opened in another window
// goes on step for step as the saved one does; a file the window cannot
// take is refused with one report and changes nothing.
#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>

#include "image_view.h"
#include "rchart.h"
#include "ui_test_support.h"
#include "window_options.h"

using namespace verdalis;
using namespace verdalis::test;

namespace {

void Steps(TForm1& form, int steps)
{
    for (int k = 0; k < steps; ++k)
        form.ui().A_step->trigger();
}

// The dialogs answered with a path.
void SaveWorldTo(TForm1& form, const QString& path)
{
    form.setSavePathAsker([path](const QString&, const QString&, const QString&) { return path; });
    form.ui().A_saveWorld->trigger();
}

void OpenWorldFrom(TForm1& form, const QString& path)
{
    form.setOpenPathAsker([path](const QString&, const QString&, const QString&) { return path; });
    form.ui().A_openWorld->trigger();
}

// All the window shows and goes on from.
struct Shown {
    WorldCopy world;
    std::vector<std::int64_t> curve;
    int chartElements;
    QString counter, percent, deathAge;
    bool randomCells;
    bool undo;

    explicit Shown(TForm1& form)
        : world(form.world()), curve(form.curve()),
          chartElements(form.ui().RChart1->elementCount()), counter(form.ui().lbl_Steps->text()),
          percent(form.ui().E_probab->text()), deathAge(form.ui().E_death->text()),
          randomCells(form.ui().Cb_rnd->isChecked()), undo(form.ui().A_undoStroke->isEnabled())
    {
    }
    bool operator==(const Shown&) const = default;
};

QByteArray Bytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void Write(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

} // namespace

class WindowWorldTest : public QObject {
    Q_OBJECT
private slots:
    void openedWorldGoesOnAsTheSavedOne_data();
    void openedWorldGoesOnAsTheSavedOne();
    void savedChartBeyondItsSteps();
    void refusedFilesChangeNothing_data();
    void refusedFilesChangeNothing();
    void failedSaveLeavesWhatWasThere();
    void keysOpenAndSave();
    void reopenedWorldKeepsItsInputs_data();
    void reopenedWorldKeepsItsInputs();
    void openedPatternIsSetUpAsStartDoes();
    void openedPatternWithABadPercentChangesNothing();
    void worldFromTheClockSaysItCannotBeRepeated_data();
    void worldFromTheClockSaysItCannotBeRepeated();

private:
    QTemporaryDir dir;
};

void WindowWorldTest::openedWorldGoesOnAsTheSavedOne_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("running");
    QTest::newRow("plain, opened while stopped") << "run.world" << false;
    QTest::newRow("zstd, opened while running") << "run.world.zst" << true;
    QTest::newRow("gzip") << "run.world.gz" << false;
}

// Saved at step 40 of a replay, with a stroke drawn and inputs typed; the
// run goes on to step 100, and so does the window that opened the file,
// which had other inputs, a clock and a stroke of its own to undo.
void WindowWorldTest::openedWorldGoesOnAsTheSavedOne()
{
    QFETCH(QString, name);
    QFETCH(bool, running);
    auto saved = StoppedForm({"--seed", "3", "--run", "2", "--random-cells", "--percent", "55"});
    QVERIFY(saved);
    Steps(*saved, 40);
    saved->setCell(10, 10, true);
    saved->ui().E_death->setText("  +21");
    const QString path = dir.filePath(name);
    SaveWorldTo(*saved, path);
    QVERIFY(saved->errorReport() == nullptr);
    QVERIFY(QFileInfo::exists(path));
    QVERIFY(!QFileInfo::exists(path + ".partial"));
    const Shown atSave(*saved);

    auto opened = StoppedForm({"--percent", "20"});
    QVERIFY(opened);
    Steps(*opened, 7);
    opened->setCell(1, 1, true);
    if (running) {
        opened->ui().B_stop->click();
        QVERIFY(WaitTicks(*opened, 2));
    }
    OpenWorldFrom(*opened, path);
    // Stopped before the next tick: the run went on and now waits here.
    QCOMPARE(opened->running(), running);
    opened->setRunning(false);
    QVERIFY(opened->errorReport() == nullptr);
    const Shown atOpen(*opened);
    QCOMPARE(atOpen.world, atSave.world);
    QCOMPARE(atOpen.curve, atSave.curve);
    QCOMPARE(atOpen.chartElements, atSave.chartElements);
    QCOMPARE(atOpen.counter, QString("40"));
    QCOMPARE(atOpen.percent, QString("55"));
    QCOMPARE(atOpen.deathAge, QString("  +21"));
    QVERIFY(atOpen.randomCells);
    QVERIFY(!atOpen.undo);

    Steps(*saved, 60);
    Steps(*opened, 60);
    QCOMPARE(Shown(*opened), Shown(*saved));
    QCOMPARE(opened->curve().size(), std::size_t{101});
}

// A curve past the chart's steps is kept whole, and the chart shows its
// first steps as the run drew them.
void WindowWorldTest::savedChartBeyondItsSteps()
{
    auto saved = StoppedForm({"--seed", "8", "--grid", "30x20"});
    QVERIFY(saved);
    Steps(*saved, TForm1::CurveSteps + 20);
    const QString path = dir.filePath("long.world");
    SaveWorldTo(*saved, path);
    auto opened = StoppedForm({"--grid", "30x20"});
    OpenWorldFrom(*opened, path);
    QVERIFY(opened->errorReport() == nullptr);
    QCOMPARE(Shown(*opened), Shown(*saved));
    QCOMPARE(opened->curve().size(), std::size_t{TForm1::CurveSteps + 21});
    QCOMPARE(opened->ui().RChart1->toImage(1).convertToFormat(QImage::Format_RGB32),
             saved->ui().RChart1->toImage(1).convertToFormat(QImage::Format_RGB32));
}

void WindowWorldTest::refusedFilesChangeNothing_data()
{
    // A good world file of the 101 x 101 grid, and the window's other files.
    auto source = StoppedForm({"--seed", "4"});
    Steps(*source, 12);
    const QString good = dir.filePath("good.world");
    SaveWorldTo(*source, good);
    const QByteArray text = Bytes(good);
    QVERIFY(text.endsWith("end\n"));
    source->setSavePathAsker([&](const QString&, const QString& suggested, const QString&) {
        return dir.filePath(QFileInfo(suggested).fileName());
    });
    source->ui().A_saveCurve->trigger();
    source->ui().A_savePicture->trigger();
    auto other = StoppedForm({"--grid", "40x30"});
    const QString otherGrid = dir.filePath("other-grid.world");
    SaveWorldTo(*other, otherGrid);

    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("write");
    QTest::addColumn<QByteArray>("bytes"); // written to path first when asked
    QTest::addColumn<QString>("why");
    // The good file with one part replaced, which must be there.
    const auto edited = [&](const QByteArray& from, const QByteArray& to) {
        if (!text.contains(from)) qFatal("the saved world has no %s", from.constData());
        return QByteArray(text).replace(from, to);
    };
    const auto row = [&](const char* name, const QByteArray& bytes, const QString& why) {
        QTest::newRow(name) << dir.filePath(QString(name) + ".world") << true << bytes << why;
    };
    row("cut in the cells", text.left(text.size() / 2), "cut short");
    row("cut before the end line", text.left(text.size() - 4), "cut short");
    row("no newline after end", text.left(text.size() - 1), "cut short");
    row("something after end", text + "x\n", "follows 'end'");
    row("another version", edited("verdalis-world 1", "verdalis-world 2"), "version 2");
    row("a cell's state 2", edited("\n0.5 0 11 0 0\n", "\n0.5 0 11 0 2\n"), "State");
    row("a curve short of the steps", edited("step: 12", "step: 13"), "step 13");
    row("a percent longer than the box", edited("percent: 50", "percent: " + QByteArray(40, '1')),
        "longer");
    row("empty", QByteArray(), "empty");
    row("binary", QByteArray("\x89PNG\r\n\x1a\n\0\0\0", 11), "not a Verdalis world file");
    QTest::newRow("the window's curve") << dir.filePath("verdalis-curve.csv") << false
                                        << QByteArray() << "not a Verdalis world file";
    QTest::newRow("the window's picture") << dir.filePath("verdalis-step-12.png") << false
                                          << QByteArray() << "not a Verdalis world file";
    QTest::newRow("another grid") << otherGrid << false << QByteArray() << "40x30";
    QTest::newRow("missing") << dir.filePath("none.world") << false << QByteArray()
                             << "cannot be read";
    QTest::newRow("a folder") << dir.path() << false << QByteArray() << "";
    // Read, it would hold the window until something wrote to it.
    const QString fifo = dir.filePath("fifo.world");
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QTest::newRow("a named pipe") << fifo << false << QByteArray() << "";
}

// One report, and the cells, counter, curve, chart, boxes, check box and
// the stroke to undo as they were.
void WindowWorldTest::refusedFilesChangeNothing()
{
    QFETCH(QString, path);
    QFETCH(bool, write);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, why);
    if (write) Write(path, bytes);
    auto form = StoppedForm({"--seed", "9", "--percent", "61"});
    QVERIFY(form);
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    Steps(*form, 25);
    QTest::mouseClick(form->ui().DrawImage, Qt::LeftButton, {}, QPoint(41, 41));
    const Shown before(*form);
    QVERIFY(before.undo);

    OpenWorldFrom(*form, path);
    QVERIFY(form->errorReport() != nullptr);
    QCOMPARE(VisibleMessageBoxes().size(), std::size_t{1});
    const QString report = form->errorReport()->text();
    QVERIFY2(report.startsWith("Could not open " + QDir::toNativeSeparators(path) + ": ") &&
                 report.contains(why),
             qPrintable(report));
    QVERIFY2(!report.contains('\n'), qPrintable(report));
    QCOMPARE(Shown(*form), before);
    form->errorReport()->close();
    // The run goes on as it would have.
    Steps(*form, 5);
    QCOMPARE(form->world().StepCount(), 30);
}

// A save that cannot be made says why and leaves a file already there, and
// a link planted where the temporary file goes, as they were.
void WindowWorldTest::failedSaveLeavesWhatWasThere()
{
    auto form = StoppedForm();
    QVERIFY(form);
    SaveWorldTo(*form, dir.filePath("no-such-folder/w.world"));
    QVERIFY(form->errorReport() != nullptr);
    QVERIFY(form->errorReport()->text().startsWith("Could not save "));
    form->errorReport()->close();

    const QString target = dir.filePath("kept.world"), victim = dir.filePath("victim");
    Write(target, "what was there\n");
    Write(victim, "not to be touched\n");
    QVERIFY(QFile::link(victim, target + ".partial"));
    SaveWorldTo(*form, target);
    QVERIFY(form->errorReport() != nullptr);
    QCOMPARE(Bytes(target), QByteArray("what was there\n"));
    QCOMPARE(Bytes(victim), QByteArray("not to be touched\n"));
    QVERIFY(QFileInfo(target + ".partial").isSymLink());
}

// The keys work while the focus is in a box; the names the dialogs suggest.
void WindowWorldTest::keysOpenAndSave()
{
    auto form = StoppedForm();
    QVERIFY(form);
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    form->ui().E_probab->setFocus();
    QString asked;
    form->setSavePathAsker([&](const QString&, const QString& suggested, const QString&) {
        asked = QFileInfo(suggested).fileName();
        return dir.filePath("by-key"); // no suffix: the suggested one is added
    });
    Steps(*form, 3);
    Press(form.get(), Qt::Key_W, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(asked, QString("verdalis-step-3.world"));
    QVERIFY(QFileInfo::exists(dir.filePath("by-key.world")));
    Steps(*form, 3);
    QString filter;
    form->setOpenPathAsker([&](const QString&, const QString&, const QString& f) {
        filter = f;
        return dir.filePath("by-key.world");
    });
    Press(form.get(), Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier);
    QVERIFY(filter.contains("*.world"));
    QCOMPARE(form->world().StepCount(), 3);
    QCOMPARE(form->ui().E_probab->text(), QString("50"));
}

void WindowWorldTest::reopenedWorldKeepsItsInputs_data()
{
    QTest::addColumn<QStringList>("given");
    QTest::addColumn<QString>("percent");
    QTest::addColumn<QString>("deathAge");
    QTest::newRow("none") << QStringList{} << "10"
                          << "8";
    QTest::newRow("percent") << QStringList{"--percent", "60"} << "60"
                             << "8";
    QTest::newRow("death age") << QStringList{"--death-age", "20"} << "10"
                               << "20";
    QTest::newRow("both") << QStringList{"--percent", "50", "--death-age", "30"} << "50"
                          << "30";
}

// A world started with --start goes on with the percent and death age it was
// saved with, as Open world… restores them, unless the command line gives
// others; its steps read them.
void WindowWorldTest::reopenedWorldKeepsItsInputs()
{
    QFETCH(QStringList, given);
    QFETCH(QString, percent);
    QFETCH(QString, deathAge);
    const QString path = dir.filePath("low.world");
    if (!QFileInfo::exists(path)) {
        auto saved = StoppedForm({"--percent", "10", "--death-age", "8", "--seed", "3"});
        QVERIFY(saved);
        Steps(*saved, 20);
        SaveWorldTo(*saved, path);
        QVERIFY(saved->errorReport() == nullptr);
    }
    auto form = StoppedForm(QStringList{"--start", path} + given);
    QVERIFY(form);
    QCOMPARE(form->ui().E_probab->text(), percent);
    QCOMPARE(form->ui().E_death->text(), deathAge);
    QCOMPARE(form->world().StepCount(), 20);
    Steps(*form, 1);
    QCOMPARE(form->world().StepCount(), 21);
}

// Open world… takes a plain pattern as --start does: a setup from it with
// the boxes' inputs, and every "new Setup" after it from it too.
void WindowWorldTest::openedPatternIsSetUpAsStartDoes()
{
    const QString pattern = dir.filePath("l.txt");
    Write(pattern, "! three cells in an L\nO.\nOO\n");
    auto started = StoppedForm({"--start", pattern, "--percent", "70", "--seed", "5"});
    QVERIFY(started);
    auto form = StoppedForm({"--seed", "5"});
    QVERIFY(form);
    Steps(*form, 9);
    form->ui().E_probab->setText("70");
    OpenWorldFrom(*form, pattern);
    QVERIFY(form->errorReport() == nullptr);
    // Setup leaves a dead cell's age as it was, so the cells are compared by
    // what they are and by the steps they go on with.
    QCOMPARE(LiveSet(form->world()), LiveSet(started->world()));
    QCOMPARE(form->world().Random().State(), started->world().Random().State());
    QCOMPARE(form->curve(), std::vector<std::int64_t>{3});
    QCOMPARE(form->ui().lbl_Steps->text(), QString("0"));
    Steps(*form, 6);
    Steps(*started, 6);
    QCOMPARE(form->curve(), started->curve());

    // The next run of the replay starts from the pattern again.
    form->ui().B_setup->click();
    started->ui().B_setup->click();
    QCOMPARE(LiveSet(form->world()), LiveSet(started->world()));
    QCOMPARE(form->world().Random().State(), started->world().Random().State());
    QCOMPARE(LiveSet(form->world()).size(), std::size_t{3});
}

// A pattern with a percent the setup cannot read, or larger than the grid,
// leaves the run as it was, with one report.
void WindowWorldTest::openedPatternWithABadPercentChangesNothing()
{
    const QString pattern = dir.filePath("dot.txt"), wide = dir.filePath("wide.txt");
    Write(pattern, "O\n");
    Write(wide, QByteArray(102, 'O') + "\n");
    auto form = StoppedForm();
    QVERIFY(form);
    Steps(*form, 4);
    for (const QString& path : {wide, pattern}) {
        if (path == pattern) form->ui().E_probab->setText("5x");
        const Shown before(*form);
        OpenWorldFrom(*form, path);
        QVERIFY(form->errorReport() != nullptr);
        QCOMPARE(Shown(*form), before);
        form->errorReport()->close();
    }
}

void WindowWorldTest::worldFromTheClockSaysItCannotBeRepeated_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("fromClock");
    QTest::newRow("without --seed") << QStringList{} << true;
    QTest::newRow("with --seed") << QStringList{"--seed", "8"} << false;
}

// Saved without --seed, the file says its random numbers came from the clock
// and the save's result says the run cannot be repeated; with one, neither.
void WindowWorldTest::worldFromTheClockSaysItCannotBeRepeated()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, fromClock);
    auto form = StoppedForm(arguments);
    QVERIFY(form);
    Steps(*form, 3);
    const QString path = dir.filePath(fromClock ? "clock.world" : "seeded.world");
    SaveWorldTo(*form, path);
    QVERIFY(form->errorReport() == nullptr);
    QCOMPARE(Bytes(path).contains("\nrandom: clock "), fromClock);
    const auto boxes = VisibleMessageBoxes();
    QCOMPARE(boxes.size(), std::size_t{fromClock ? 1u : 0u});
    if (fromClock) {
        QVERIFY(boxes[0]->text().contains(QDir::toNativeSeparators(path)));
        QVERIFY(boxes[0]->text().contains("came from the clock"));
        QVERIFY(boxes[0]->text().contains("cannot be repeated"));
        boxes[0]->close();
    }
}

QTEST_MAIN(WindowWorldTest)
#include "window_world_test.moc"
