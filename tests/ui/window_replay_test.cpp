// The window started with --seed S --run I repeats run I of verdalis-batch
// --seed S step by step, as long as its inputs are left alone; "new Setup"
// goes on with the next run. The command line is read as the program reads it.
#include <QTemporaryDir>

#include "runner.h"
#include "ui_test_support.h"
#include "window_options.h"

using namespace verdalis;
using namespace verdalis::test;

namespace {

// The live counts of one run as the batch tool computes them for its table.
std::vector<std::int64_t> BatchRun(std::uint64_t seed, std::int64_t run, int percent, int deathAge,
                                   bool randomCells, int steps)
{
    class Keep : public batch::RunSink {
    public:
        std::vector<std::int64_t> live;
        void RunDone(const batch::RunResult& result) override { live = result.live; }
    } keep;
    batch::BatchPlan plan;
    plan.params.percents = {percent};
    plan.params.deathAges = {deathAge};
    plan.params.randomCells = randomCells;
    plan.params.steps = steps;
    plan.params.runs = results::RunNumbers(run, 1);
    plan.params.seed = seed;
    batch::RunBatch(plan, keep);
    return keep.live;
}

// The window's counts after each of `steps` single steps, from its setup on.
std::vector<std::int64_t> WindowRun(TForm1& form, int steps)
{
    for (int step = 0; step < steps; ++step)
        form.StepClick();
    return {form.curve().begin(), form.curve().end()};
}

std::optional<WindowOptions> Read(const QStringList& arguments)
{
    int status = -1;
    auto options = ReadWindowOptions(QStringList{"verdalis"} + arguments, status);
    return options;
}

} // namespace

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
};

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
    QTest::newRow("--seed 7 (run 1)")
        << QStringList{"--seed", "7"} << quint64(7) << qint64(1) << 50 << 30 << false;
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
    form.B_stopClick(); // before the first tick: the test steps by hand
    QVERIFY(form.windowTitle().startsWith(
        QString("Verdalis \u2013 seed %1, run %2 \u2013 ").arg(seed).arg(run)));
    QCOMPARE(PartsOf(form).E_probab->text(), QString::number(percent));
    QCOMPARE(PartsOf(form).E_death->text(), QString::number(deathAge));
    QCOMPARE(PartsOf(form).Cb_rnd->isChecked(), randomCells);

    const auto expected = BatchRun(seed, run, percent, deathAge, randomCells, 300);
    QCOMPARE(expected.size(), std::size_t{301});
    QCOMPARE(WindowRun(form, 300), expected);
    QCOMPARE(form.world().StepCount(), 300);
    QCOMPARE(PartsOf(form).lbl_Steps->text(), QString("300"));
}

void WindowReplayTest::newSetupGoesOnWithTheNextRun()
{
    TForm1 form(Read({"--seed", "7", "--run", "3"})->start);
    form.B_stopClick();
    WindowRun(form, 20);
    form.B_setupClick();
    QCOMPARE(form.replayRun(), 4);
    QVERIFY(form.windowTitle().startsWith(QString("Verdalis \u2013 seed 7, run 4 \u2013 ")));
    QCOMPARE(WindowRun(form, 300), BatchRun(7, 4, 50, 30, false, 300));
}

// The next run is seeded for the boxes as they are at "new Setup"; a death age
// that is not a number is reported then, and the run that was there goes on.
void WindowReplayTest::newSetupReadsTheInputsOfTheNextRun()
{
    TForm1 form(Read({"--seed", "7"})->start);
    form.B_stopClick();
    PartsOf(form).E_probab->setText("60");
    PartsOf(form).E_death->setText("x");
    form.B_setupClick();
    QVERIFY(form.errorReport() != nullptr);
    QCOMPARE(form.replayRun(), 1);
    QVERIFY(form.windowTitle().startsWith(QString("Verdalis \u2013 seed 7, run 1 \u2013 ")));
    form.errorReport()->close();

    PartsOf(form).E_death->setText("25");
    PartsOf(form).Cb_rnd->setChecked(true);
    form.B_setupClick();
    QCOMPARE(form.replayRun(), 2);
    QCOMPARE(WindowRun(form, 300), BatchRun(7, 2, 60, 25, true, 300));
}

void WindowReplayTest::withoutSeedTheTitleIsPlain()
{
    TForm1 form(Read({"--percent", "40"})->start);
    const QString plain = QString::fromUtf8("Verdalis \u2013 running, 1 ms timer");
    QCOMPARE(form.windowTitle(), plain);
    QVERIFY(!form.replaySeed().has_value());
    form.B_setupClick();
    QCOMPARE(form.windowTitle(), plain);
}

void WindowReplayTest::goodOptionsSetTheStart_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("percent");
    QTest::addColumn<QString>("deathAge");
    QTest::addColumn<bool>("randomCells");
    QTest::addColumn<int>("speed");
    QTest::newRow("none: the designed start") << QStringList{} << "50"
                                              << "30" << false << 0;
    QTest::newRow("all") << QStringList{"--percent",      "35",      "--death-age", "12",
                                        "--random-cells", "--speed", "60"}
                         << "35"
                         << "12" << true << 60;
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
    QCOMPARE(PartsOf(form).E_probab->text(), percent);
    QCOMPARE(PartsOf(form).E_death->text(), deathAge);
    QCOMPARE(PartsOf(form).Cb_rnd->isChecked(), randomCells);
    QCOMPARE(form.speed(), speed);
    QVERIFY(PartsOf(form).Timer1->isActive());
    QVERIFY(!form.replaySeed().has_value());
}

void WindowReplayTest::badOptionsAreRefused_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("percent not a number") << QStringList{"--percent", "half"};
    QTest::newRow("percent empty") << QStringList{"--percent="};
    QTest::newRow("percent beyond 32 bits") << QStringList{"--percent", "4294967296"};
    QTest::newRow("death age a fraction") << QStringList{"--death-age", "2.5"};
    QTest::newRow("speed not offered") << QStringList{"--speed", "30"};
    QTest::newRow("speed a word") << QStringList{"--speed", "fast"};
    QTest::newRow("seed negative") << QStringList{"--seed", "-1"};
    QTest::newRow("seed beyond 64 bits") << QStringList{"--seed", "18446744073709551616"};
    QTest::newRow("seed 0x alone") << QStringList{"--seed", "0x"};
    QTest::newRow("run zero") << QStringList{"--seed", "7", "--run", "0"};
    QTest::newRow("run not a number") << QStringList{"--seed", "7", "--run", "third"};
    QTest::newRow("run without seed") << QStringList{"--run", "3"};
    QTest::newRow("random cells with a value") << QStringList{"--random-cells=yes"};
}

void WindowReplayTest::badOptionsAreRefused()
{
    QFETCH(QStringList, arguments);
    int status = 0;
    QVERIFY(!ReadWindowOptions(QStringList{"verdalis"} + arguments, status).has_value());
    QCOMPARE(status, 2);
}

QTEST_MAIN(WindowReplayTest)
#include "window_replay_test.moc"
