// The built programs as a user runs them: verdalis-plot without any display,
// and the line verdalis-batch prints to draw its statistics, pasted into a shell.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include "plot_test_support.h"

using namespace plot_test;

namespace {

struct Ran {
    int status;
    QString out, err;
};

Ran RunProgram(const QString& program, const QStringList& args, const QString& folder = {})
{
    QProcess process;
    auto env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(name);
    env.insert("PATH", QFileInfo(VERDALIS_PLOT_EXE).absolutePath() + ":" + env.value("PATH"));
    process.setProcessEnvironment(env);
    if (!folder.isEmpty()) process.setWorkingDirectory(folder);
    process.start(program, args);
    if (!process.waitForFinished(60000)) return {-1, {}, "did not finish"};
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

// A batch of two short runs in dir, its statistics in the file named.
Ran SmallBatch(const Scratch& dir, const QString& stats)
{
    return RunProgram(
        VERDALIS_BATCH_EXE,
        {"--steps", "5", "--runs", "2", "--seed", "3", "--table", "t.csv", "--stats", stats},
        Q(dir.Path("")));
}

} // namespace

TEST(PlotProgram, DrawsWithoutAnyDisplay)
{
    Scratch dir;
    const Ran r = RunProgram(VERDALIS_PLOT_EXE, {"--stats", Q(dir.Write("s.csv", SweepStats())),
                                                 "-o", Q(dir.Path("f.png")), "--size", "800x600"});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_EQ(QImage(Q(dir.Path("f.png"))).size(), QSize(800, 600));
}

TEST(PlotProgram, BadFileSaysOneLine)
{
    Scratch dir;
    const Ran r = RunProgram(VERDALIS_PLOT_EXE,
                             {"--stats", Q(dir.Write("s.csv", "x\n")), "-o", Q(dir.Path("f.png"))});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err.count('\n'), 1) << r.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(Q(dir.Path("f.png"))));
}

// verdalis-plot --table <(cat t.csv.zst): a pipe, plain or compressed, draws
// as the file does; an endless stream is refused in one line.
TEST(PlotProgram, ReadsThroughAPipe)
{
    Scratch dir;
    const Ran batch = RunProgram(VERDALIS_BATCH_EXE,
                                 {"--steps", "5", "--runs", "2", "--seed", "3", "--quiet",
                                  "--table", "t.csv.zst", "--stats", "s.csv.gz"},
                                 Q(dir.Path("")));
    ASSERT_EQ(batch.status, 0) << batch.err.toStdString();
    for (const QString input :
         {"--table <(cat t.csv.zst)", "--stats <(cat s.csv.gz)", "--table <(zstd -dc t.csv.zst)"}) {
        const Ran plot =
            RunProgram("bash", {"-c", "verdalis-plot " + input + " -o f.png"}, Q(dir.Path("")));
        EXPECT_EQ(plot.status, 0) << input.toStdString() << ": " << plot.err.toStdString();
        EXPECT_FALSE(QImage(Q(dir.Path("f.png"))).isNull()) << input.toStdString();
        QFile::remove(Q(dir.Path("f.png")));
    }
    const Ran zeros =
        RunProgram(VERDALIS_PLOT_EXE, {"--table", "/dev/zero", "-o", "f.png"}, Q(dir.Path("")));
    EXPECT_EQ(zeros.status, 2);
    EXPECT_EQ(zeros.err.count('\n'), 1) << zeros.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(Q(dir.Path("f.png"))));
}

TEST(PlotProgram, HelpAndVersionNeedNoFile)
{
    const Ran help = RunProgram(VERDALIS_PLOT_EXE, {"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(help.out.contains("--stats <file>")) << help.out.toStdString();
    const Ran version = RunProgram(VERDALIS_PLOT_EXE, {"--version"});
    EXPECT_EQ(version.out, "verdalis-plot " VERDALIS_VERSION "\n");
}

// --quiet leaves standard error to errors alone: in a cluster's job logs the
// hint would be repeated for every task.
TEST(BatchPlotLine, QuietSaysNothing)
{
    Scratch dir;
    const Ran batch = RunProgram(VERDALIS_BATCH_EXE,
                                 {"--steps", "5", "--runs", "2", "--seed", "3", "--quiet",
                                  "--table", "t.csv", "--stats", "s.csv"},
                                 Q(dir.Path("")));
    ASSERT_EQ(batch.status, 0);
    EXPECT_EQ(batch.err, "");
}

// The batch names its statistics file in the line it prints; a name with a
// space, a quote and a leading dash must come through the shell whole.
TEST(BatchPlotLine, RunsAsPrinted)
{
    for (const QString name : {"stats.csv", "my 'odd' stats.csv", "-dash.csv", "tab\there.csv"}) {
        SCOPED_TRACE(name.toStdString());
        Scratch dir;
        const Ran batch = SmallBatch(dir, name);
        ASSERT_EQ(batch.status, 0) << batch.err.toStdString();
        const QString prefix = "verdalis-batch: to plot the statistics: ";
        ASSERT_TRUE(batch.err.startsWith(prefix)) << batch.err.toStdString();
        ASSERT_EQ(batch.err.count('\n'), 1) << batch.err.toStdString();
        const QString line = batch.err.mid(prefix.size()).trimmed();
        EXPECT_TRUE(line.startsWith("verdalis-plot --stats ")) << line.toStdString();
        const Ran plot = RunProgram("bash", {"-c", line}, Q(dir.Path("")));
        EXPECT_EQ(plot.status, 0) << line.toStdString() << ": " << plot.err.toStdString();
        QString png = name;
        png.replace(".csv", ".png");
        EXPECT_FALSE(QImage(Q(dir.Path("")) + png).isNull()) << png.toStdString();
    }
}

// The figure the line names is the statistics' name as a PNG, also for
// compressed statistics, and never the statistics file itself.
TEST(BatchPlotLine, NamesTheFigureAfterTheStatistics)
{
    for (const auto& [stats, png] :
         {std::pair{"ring_stats.csv.zst", "ring_stats.png"}, std::pair{"s.csv.gz", "s.png"},
          std::pair{"stats.csv", "stats.png"}, std::pair{"stats", "stats.png"},
          std::pair{"s.zst", "s.png"}, std::pair{"s.png", "s.png.png"}}) {
        SCOPED_TRACE(stats);
        Scratch dir;
        const Ran batch = SmallBatch(dir, stats);
        ASSERT_EQ(batch.status, 0) << batch.err.toStdString();
        const QString line = batch.err.section(": ", 2).trimmed();
        EXPECT_EQ(line, QString("verdalis-plot --stats %1 -o %2").arg(stats, png));
        const Ran plot = RunProgram("bash", {"-c", line}, Q(dir.Path("")));
        EXPECT_EQ(plot.status, 0) << plot.err.toStdString();
        EXPECT_FALSE(QImage(Q(dir.Path(png))).isNull());
        QStringList left = QDir(Q(dir.Path(""))).entryList(QDir::Files, QDir::Name);
        left.removeAll("t.csv");
        QStringList expected{png, stats};
        expected.sort();
        EXPECT_EQ(left, expected); // no "ring_stats.csv.png" beside them
    }
}

// Without --stats there is nothing to plot, and nothing is said.
TEST(BatchPlotLine, NotPrintedWithoutStatistics)
{
    Scratch dir;
    const Ran batch =
        RunProgram(VERDALIS_BATCH_EXE,
                   {"--steps", "5", "--seed", "3", "--quiet", "--table", "t.csv"}, Q(dir.Path("")));
    EXPECT_EQ(batch.status, 0);
    EXPECT_EQ(batch.err, "");
}
