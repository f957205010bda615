// verdalis-batch under mpirun: the same table and statistics on 1, 2 or 3
// processes and 1 or 2 threads each, one line and a non-zero status when one
// process fails, Ctrl-C ending every process with whole runs kept, resume and
// join under mpirun.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "batch_test_util.h"
#include "tool_process.h"
#include "world_file.h"

namespace {

namespace fs = std::filesystem;
using batch_test::ReadFile;
using batch_test::TempDir;
using batch_test::Tool;
using batch_test::WithoutProvenance;

// A batch of a second or so, with chunks of several sizes: 13 runs a
// combination do not split evenly.
const std::vector<std::string> kCommon{"--death-age",    "10,30",  "--steps", "40",
                                       "--grid",         "21x21",  "--seed",  "8",
                                       "--random-cells", "--quiet"};
const std::vector<std::string> kSweep{"--percent", "30,60", "--runs", "13"};

std::vector<std::string> With(std::vector<std::string> args, const std::vector<std::string>& more)
{
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

const std::vector<std::string> kBatch = With(kCommon, kSweep);

class Launcher : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Open MPI refuses root (a container's user) without these.
        setenv("OMPI_ALLOW_RUN_AS_ROOT", "1", 1);
        setenv("OMPI_ALLOW_RUN_AS_ROOT_CONFIRM", "1", 1);
    }

    // mpirun -n procs [--oversubscribe] [-x NAME] verdalis-batch args
    static Tool Mpirun(int procs, const std::vector<std::string>& args,
                       const std::vector<std::string>& launcherOptions = {})
    {
        std::vector<std::string> all{"-n", std::to_string(procs)};
        // A third process on two cores.
        all.push_back("--oversubscribe");
        all = With(all, launcherOptions);
        all.push_back(VERDALIS_BATCH_EXE);
        return Tool(VERDALIS_MPIEXEC, With(all, args));
    }

    // The job's standard error without the MPI runtime's own diagnostics,
    // which start with a bracketed source, e.g. "[hwloc/linux] failed to find
    // sysfs cpu topology directory" in a chroot without /sys.
    static std::string OurLines(const std::string& err)
    {
        std::string ours;
        std::size_t start = 0;
        while (start < err.size()) {
            const std::size_t end = std::min(err.find('\n', start), err.size() - 1) + 1;
            // A line the progress bar wrote over shows what follows its last \r.
            const std::size_t shown = err.rfind('\r', end - 1);
            const std::size_t from =
                shown != std::string::npos && shown >= start ? shown + 1 : start;
            if (from < end && err[from] != '[') ours.append(err, from, end - from);
            start = end;
        }
        return ours;
    }
};

struct SameCase {
    const char* name;
    int procs;
    const char* threads;
    std::vector<std::string> more = kSweep; // further options for both
};

class MpiSameOutput : public Launcher, public ::testing::WithParamInterface<SameCase> {};

TEST_P(MpiSameOutput, AsOneProcessWrites)
{
    const SameCase& c = GetParam();
    TempDir dir;
    const auto args = With(kCommon, c.more);
    Tool single(With(
        args, {"--threads", "1", "--table", dir / "one.csv", "--stats", dir / "one-stats.csv"}));
    ASSERT_EQ(single.Wait(), 0) << single.Err();

    // Without --quiet. Open MPI gives rank 0 a terminal for its standard
    // output, so a slow job may show its progress bar first (OurLines keeps
    // what a terminal is left showing).
    auto loud =
        With(args, {"--threads", c.threads, "--table", dir / "t.csv", "--stats", dir / "s.csv"});
    std::erase(loud, "--quiet");
    Tool job = Mpirun(c.procs, loud);
    ASSERT_EQ(job.Wait(), 0) << job.Err();
    // Rank 0 alone speaks, once: the line that plots the statistics.
    EXPECT_EQ(OurLines(job.Err()),
              "verdalis-batch: to plot the statistics: verdalis-plot --stats " + (dir / "s.csv") +
                  " -o " + (dir / "s.png") + "\n");
    const std::string table = ReadFile(dir / "t.csv");
    EXPECT_EQ(WithoutProvenance(table), WithoutProvenance(ReadFile(dir / "one.csv")));
    EXPECT_EQ(WithoutProvenance(ReadFile(dir / "s.csv")),
              WithoutProvenance(ReadFile(dir / "one-stats.csv")));
    EXPECT_NE(table.find("\n# command: verdalis-batch --death-age"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir / "t.csv.partial"));
}

INSTANTIATE_TEST_SUITE_P(
    Jobs, MpiSameOutput,
    ::testing::Values(
        SameCase{"TwoProcessesOneThread", 2, "1", {}},
        SameCase{"TwoProcessesTwoThreads", 2, "2", {}},
        SameCase{"ThreeProcessesOneThread", 3, "1", {}},
        SameCase{"ThreeProcessesTwoThreads", 3, "2", {}},
        SameCase{"ThinnedTable", 3, "1", With(kSweep, {"--table-every", "7"})},
        SameCase{"ManyCombinationsOfOneRun", 3, "2", {"--percent", "10:5:90", "--runs", "1"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The image of the first run comes from rank 0, which computes that run.
TEST_F(Launcher, FirstRunImageAsOneProcessMakesIt)
{
    TempDir dir;
    Tool single(With(kBatch, {"--table", dir / "one.csv", "--png", dir / "one.png"}));
    ASSERT_EQ(single.Wait(), 0) << single.Err();
    Tool job = Mpirun(2, With(kBatch, {"--table", dir / "t.csv", "--png", dir / "t.png"}));
    ASSERT_EQ(job.Wait(), 0) << job.Err();
    EXPECT_EQ(ReadFile(dir / "t.png"), ReadFile(dir / "one.png"));
}

struct FailureCase {
    const char* name;
    int procs;
    const char* failAt; // process:its K-th run
    const char* process;
};

class MpiFailure : public Launcher, public ::testing::WithParamInterface<FailureCase> {};

// One line names the process and the run; the status is not 0, and no table
// stands under its name nor as a .partial.
TEST_P(MpiFailure, EndsTheJobWithOneLine)
{
    const FailureCase& c = GetParam();
    TempDir dir;
    setenv("VERDALIS_BATCH_TEST_FAIL", c.failAt, 1);
    Tool job = Mpirun(c.procs, With(kBatch, {"--table", dir / "t.csv", "--stats", dir / "s.csv"}),
                      {"-q", "-x", "VERDALIS_BATCH_TEST_FAIL"});
    unsetenv("VERDALIS_BATCH_TEST_FAIL");
    EXPECT_NE(job.Wait(), 0);
    const std::string err = OurLines(job.Err());
    const std::regex line(std::string("verdalis-batch: process ") + c.process +
                          R"(, run \d+ \(percent \d+, death age \d+\): failure asked for by )"
                          R"(VERDALIS_BATCH_TEST_FAIL\n)");
    EXPECT_TRUE(std::regex_match(err, line)) << err;
    EXPECT_TRUE(dir.Entries().empty());
}

INSTANTIATE_TEST_SUITE_P(Processes, MpiFailure,
                         ::testing::Values(FailureCase{"HelperAtItsFirstRun", 2, "1:1", "1"},
                                           FailureCase{"HelperLater", 3, "2:3", "2"},
                                           FailureCase{"RankZero", 2, "0:2", "0"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Ctrl-C reaches mpirun, which passes the stop on: every process ends (mpirun
// with them), nothing stands under the table's name, and the .partial holds
// whole runs, the very rows one process writes for as many runs.
TEST_F(Launcher, CtrlCEndsEveryProcessKeepingWholeRuns)
{
    TempDir dir;
    // Far more than the test waits for: a minute of work on two cores.
    const std::vector<std::string> args{"--runs", "20000",  "--steps", "300",    "--grid",
                                        "41x41",  "--seed", "4",       "--quiet"};
    Tool job = Mpirun(2, With(args, {"--threads", "1", "--table", dir / "t.csv"}));
    ASSERT_TRUE(batch_test::WaitForSize(dir / "t.csv.partial", 5000)) << job.Err();
    job.Signal(SIGINT);
    EXPECT_NE(job.Wait(), 0);
    // mpirun passes the stop on as SIGTERM.
    EXPECT_NE(job.Err().find("verdalis-batch: stopped by SIGTERM after "), std::string::npos)
        << job.Err();
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"t.csv.partial"});

    const std::string rows = batch_test::Rows(ReadFile(dir / "t.csv.partial"));
    const auto lines = static_cast<std::size_t>(std::count(rows.begin(), rows.end(), '\n'));
    ASSERT_GT(lines, 0u);
    ASSERT_EQ(lines % 301, 0u) << "not whole runs";
    const std::string runs = std::to_string(lines / 301);
    auto sameRuns = args;
    sameRuns[1] = runs;
    Tool single(With(sameRuns, {"--table", dir / "one.csv"}));
    ASSERT_EQ(single.Wait(), 0) << single.Err();
    EXPECT_EQ(rows, batch_test::Rows(ReadFile(dir / "one.csv")));
    EXPECT_NE(job.Err().find("SIGTERM after " + runs + " of 20000 runs"), std::string::npos)
        << job.Err();
}

// A batch stopped under mpirun and continued under mpirun.
TEST_F(Launcher, ResumesUnderMpirun)
{
    TempDir dir;
    const auto args = With(kBatch, {"--stats", dir / "s.csv"});
    Tool whole(With(kBatch, {"--table", dir / "whole.csv", "--stats", dir / "whole-s.csv"}));
    ASSERT_EQ(whole.Wait(), 0) << whole.Err();
    // The first 30 rows of the table: its header and some whole runs, and a cut one.
    Tool first(With(args, {"--table", dir / "t.csv"}));
    ASSERT_EQ(first.Wait(), 0) << first.Err();
    const std::string full = ReadFile(dir / "t.csv");
    fs::remove(dir / "t.csv");
    fs::remove(dir / "s.csv");
    std::string cut = full.substr(0, full.size() / 3);
    {
        std::ofstream(dir / "t.csv.partial") << cut;
    }

    Tool job = Mpirun(3, With(args, {"--table", dir / "t.csv", "--resume"}));
    ASSERT_EQ(job.Wait(), 0) << job.Err();
    EXPECT_EQ(WithoutProvenance(ReadFile(dir / "t.csv")),
              WithoutProvenance(ReadFile(dir / "whole.csv")));
    EXPECT_EQ(WithoutProvenance(ReadFile(dir / "s.csv")),
              WithoutProvenance(ReadFile(dir / "whole-s.csv")));
}

// Every process reads the start file itself: a pattern with random cells on
// top, and a world file, give the rows of one process.
TEST_F(Launcher, StartFileAsOneProcessReadsIt)
{
    TempDir dir;
    std::ofstream(dir / "ring.txt") << "!ring\n.OO\nO..O\n.OO\n";
    verdalis::World saved({.cols = 19, .rows = 21, .random = verdalis::RandomSource::Fixed(3)});
    std::vector<std::int64_t> curve{saved.LiveCount()};
    for (int k = 0; k < 9; ++k)
        curve.push_back(saved.Step({.percent = 50, .deathAge = 30}));
    verdalis::results::WriteWorldFile(dir / "w.world.gz",
                                      {.world = saved.Snapshot(), .curve = curve});
    const std::vector<std::string> fromWorld{
        "--start", dir / "w.world.gz", "--percent", "40,80",  "--runs", "5", "--steps",
        "30",      "--seed",           "6",         "--quiet"};
    for (const auto& args : {With(kBatch, {"--start", dir / "ring.txt"}), fromWorld}) {
        Tool single(With(args, {"--threads", "1", "--table", dir / "one.csv"}));
        ASSERT_EQ(single.Wait(), 0) << single.Err();
        Tool job = Mpirun(3, With(args, {"--threads", "1", "--table", dir / "t.csv"}));
        ASSERT_EQ(job.Wait(), 0) << job.Err();
        const std::string table = ReadFile(dir / "t.csv");
        EXPECT_EQ(WithoutProvenance(table), WithoutProvenance(ReadFile(dir / "one.csv")));
        EXPECT_NE(table.find("\n# start: "), std::string::npos);
        fs::remove(dir / "t.csv");
        fs::remove(dir / "one.csv");
    }
}

// Processes that see other bytes under one name (a file system that differs
// from node to node; here each its own folder) are refused before any
// output, rank 0 naming the first that differs.
TEST_F(Launcher, StartFilesThatDifferAreRefused)
{
    TempDir dir;
    for (const char* node : {"a", "b"}) {
        fs::create_directory(dir / node);
        std::ofstream(dir / node + "/s.txt") << (node[0] == 'a' ? "O\n" : ".O\n");
    }
    const std::vector<std::string> batch{VERDALIS_BATCH_EXE, "--start", "s.txt",
                                         "--steps",          "3",       "--table",
                                         dir / "t.csv",      "--quiet"};
    std::vector<std::string> args{"-q", "-n", "1", "-wdir", dir / "a"};
    args = With(args, batch);
    args = With(args, {":", "-n", "1", "-wdir", dir / "b"});
    args = With(args, batch);
    Tool job(VERDALIS_MPIEXEC, args);
    EXPECT_EQ(job.Wait(), 2);
    EXPECT_EQ(OurLines(job.Err()),
              "verdalis-batch: --start: process 1 read other bytes from 's.txt' than process 0; "
              "give every process the same file\n");
    EXPECT_FALSE(fs::exists(dir / "t.csv"));
    EXPECT_FALSE(fs::exists(dir / "t.csv.partial"));
}

// Processes given other parameters would write one table of mixed rows
// under rank 0's header: every row of the parameter table is compared before
// any output, and the first process that differs is named with the option.
// Rank 0's options besides the common ones; the cases give process 1's.
const std::vector<std::string> kRankZero{"--seed", "3", "--steps", "5"};

struct DifferCase {
    const char* name;
    std::vector<std::string> rank1; // process 1's options after the common ones
    const char* options;            // as the message names them
};

class MpiParamsDiffer : public Launcher, public ::testing::WithParamInterface<DifferCase> {};

TEST_P(MpiParamsDiffer, AreRefusedNamingTheOption)
{
    const DifferCase& c = GetParam();
    TempDir dir;
    const std::vector<std::string> common{"--runs",  "2",           "--table", dir / "t.csv",
                                          "--stats", dir / "s.csv", "--quiet"};
    std::vector<std::string> args{"-q", "-n", "1", VERDALIS_BATCH_EXE};
    args = With(With(args, common), kRankZero);
    args = With(args, {":", "-n", "1", VERDALIS_BATCH_EXE});
    args = With(With(args, common), c.rank1);
    Tool job(VERDALIS_MPIEXEC, args);
    EXPECT_EQ(job.Wait(), 2);
    EXPECT_EQ(OurLines(job.Err()), std::string("verdalis-batch: process 1 was given other ") +
                                       c.options +
                                       " than process 0; give every process the same options\n");
    EXPECT_TRUE(dir.Entries().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Options, MpiParamsDiffer,
    ::testing::Values(
        DifferCase{"Percent", With(kRankZero, {"--percent", "40"}), "--percent"},
        DifferCase{"DeathAge", With(kRankZero, {"--death-age", "8"}), "--death-age"},
        DifferCase{"Grid", With(kRankZero, {"--grid", "30x31"}), "--grid"},
        DifferCase{"RandomCells", With(kRankZero, {"--random-cells"}), "--random-cells"},
        DifferCase{"Seed", {"--seed", "4", "--steps", "5"}, "--seed"},
        DifferCase{"FirstRun", With(kRankZero, {"--first-run", "3"}), "--first-run"},
        DifferCase{"TableEvery", With(kRankZero, {"--table-every", "2"}), "--table-every"},
        DifferCase{"SeedColumn", With(kRankZero, {"--seed-column"}), "--seed-column"},
        DifferCase{"TwoAtOnce",
                   {"--seed", "3", "--steps", "6", "--percent", "1:1:2"},
                   "--percent, --steps"}),
    [](const auto& info) { return std::string(info.param.name); });

// A seed given to rank 0 alone is the batch's: the other processes take it,
// as they take one from the clock.
TEST_F(Launcher, SeedOfRankZeroAloneIsTheBatchs)
{
    TempDir dir;
    const std::vector<std::string> common{"--steps", "5", "--runs", "3", "--quiet"};
    std::vector<std::string> args{"-q",     "-n", "1",       VERDALIS_BATCH_EXE,
                                  "--seed", "3",  "--table", dir / "t.csv"};
    args = With(args, common);
    args = With(args, {":", "-n", "1", VERDALIS_BATCH_EXE});
    args = With(args, common);
    Tool job(VERDALIS_MPIEXEC, args);
    EXPECT_EQ(job.Wait(), 0) << job.Err();
    Tool one(VERDALIS_BATCH_EXE, With(common, {"--seed", "3", "--table", dir / "one.csv"}));
    ASSERT_EQ(one.Wait(), 0);
    EXPECT_EQ(WithoutProvenance(ReadFile(dir / "t.csv")),
              WithoutProvenance(ReadFile(dir / "one.csv")));
}

// join is one process's work: under mpirun rank 0 does it, the rest nothing.
TEST_F(Launcher, JoinRunsOnceUnderMpirun)
{
    TempDir dir;
    Tool whole(With(kBatch, {"--table", dir / "whole.csv"}));
    ASSERT_EQ(whole.Wait(), 0) << whole.Err();
    Tool first(With(kCommon, {"--percent", "30,60", "--runs", "6", "--table", dir / "a.csv"}));
    ASSERT_EQ(first.Wait(), 0) << first.Err();
    Tool second(With(kCommon, {"--percent", "30,60", "--runs", "7", "--first-run", "7", "--table",
                               dir / "b.csv"}));
    ASSERT_EQ(second.Wait(), 0) << second.Err();

    Tool job = Mpirun(2, {"join", "--table", dir / "all.csv", dir / "a.csv", dir / "b.csv"});
    ASSERT_EQ(job.Wait(), 0) << job.Err();
    EXPECT_EQ(OurLines(job.Err()), "");
    EXPECT_EQ(batch_test::Rows(ReadFile(dir / "all.csv")),
              batch_test::Rows(ReadFile(dir / "whole.csv")));
}

} // namespace
