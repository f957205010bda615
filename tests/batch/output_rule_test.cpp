// The output rule and the ends of a batch, walked as a user would: closed
// standard streams, /dev/stdout appended to a file, links and FIFOs planted at
// a .partial, two batches on one output, colliding names, signals and the
// file size limit; after each, what is on disk is checked.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "batch_test_util.h"
#include "tool_process.h"

namespace {

namespace fs = std::filesystem;
using batch_test::ReadFile;
using batch_test::StandardOutput;
using batch_test::TempDir;
using batch_test::Tool;
using batch_test::WaitForSize;
using batch_test::WithoutProvenance;
using namespace std::chrono_literals;

std::vector<std::string> With(std::vector<std::string> args, const std::vector<std::string>& more)
{
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

std::vector<std::string> SortedEntries(const TempDir& dir)
{
    auto names = dir.Entries();
    std::sort(names.begin(), names.end());
    return names;
}

ino_t InodeOf(const std::string& path)
{
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

std::size_t Lines(const std::string& text)
{
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// Runs the command a stop message ends with ("to continue: ..."), with the
// real program in place of its name.
int Continue(const std::string& message)
{
    const std::string mark = "; to continue: ";
    const auto at = message.find(mark);
    if (at == std::string::npos) return -1;
    std::istringstream words(message.substr(at + mark.size()));
    std::vector<std::string> args;
    for (std::string word; words >> word;)
        args.push_back(word);
    if (args.empty() || args.front() != "verdalis-batch") return -1;
    args.erase(args.begin());
    Tool tool(args);
    return tool.Wait();
}

// Long enough to be stopped in the middle: 150 runs of 200 steps on 41 x 41.
const std::vector<std::string> kSweep{"--grid", "41x41",  "--steps", "200",    "--percent",
                                      "40,70",  "--seed", "9",       "--quiet"};
const std::vector<std::string> kBatch = With(kSweep, {"--runs", "150"});
// One run of 201 rows is some 4 KB of table.
constexpr std::uintmax_t kSomeRuns = 40000;

// ---------------------------------------------------------------------------
// A batch stopped by a signal keeps its whole runs; the command its message
// gives finishes the very batch an uninterrupted one writes.

enum class Stop { Signal, FileSizeLimit };

struct StopCase {
    const char* name;
    Stop how;
    int signal;
    const char* said; // how the message begins
};

class StoppedBatch : public ::testing::TestWithParam<StopCase> {};

TEST_P(StoppedBatch, KeepsWholeRunsAndSaysHowToContinue)
{
    const StopCase& c = GetParam();
    TempDir dir;
    {
        Tool whole(With(kBatch, {"--table", dir / "whole.csv", "--stats", dir / "whole-s.csv"}));
        ASSERT_EQ(whole.Wait(), 0) << whole.Err();
    }
    const auto args =
        With(kBatch, {"--table", dir / "t.csv", "--stats", dir / "s.csv", "--png", dir / "p.png"});
    std::string err;
    if (c.how == Stop::Signal) {
        Tool tool(args);
        ASSERT_TRUE(WaitForSize(dir / "t.csv.partial", kSomeRuns)) << tool.Err();
        tool.Signal(c.signal);
        EXPECT_EQ(tool.Wait(), 130) << tool.Err();
        err = tool.Err();
    } else {
        // ulimit -f counts blocks of 512 bytes in sh: 200 of them is some 25 runs.
        Tool tool("/bin/sh",
                  With({"-c", "ulimit -f 200; exec \"$0\" \"$@\"", VERDALIS_BATCH_EXE}, args));
        EXPECT_EQ(tool.Wait(), 130) << tool.Err();
        err = tool.Err();
    }
    EXPECT_EQ(err.rfind(std::string("verdalis-batch: ") + c.said + " after ", 0), 0u) << err;
    EXPECT_EQ(Lines(err), 1u) << err;
    EXPECT_NE(err.find("they are in '" + (dir / "t.csv.partial") + "'"), std::string::npos);
    // The PNG cannot be resumed: its .partial goes.
    EXPECT_EQ(SortedEntries(dir), (std::vector<std::string>{"s.csv.partial", "t.csv.partial",
                                                            "whole-s.csv", "whole.csv"}));

    EXPECT_EQ(Continue(err), 0) << err;
    EXPECT_EQ(WithoutProvenance(ReadFile(dir / "t.csv")),
              WithoutProvenance(ReadFile(dir / "whole.csv")));
    EXPECT_EQ(WithoutProvenance(ReadFile(dir / "s.csv")),
              WithoutProvenance(ReadFile(dir / "whole-s.csv")));
    EXPECT_EQ(SortedEntries(dir),
              (std::vector<std::string>{"s.csv", "t.csv", "whole-s.csv", "whole.csv"}));
}

INSTANTIATE_TEST_SUITE_P(
    Stops, StoppedBatch,
    ::testing::Values(StopCase{"Sigterm", Stop::Signal, SIGTERM, "stopped by SIGTERM"},
                      StopCase{"Sighup", Stop::Signal, SIGHUP, "stopped by SIGHUP"},
                      StopCase{"CtrlC", Stop::Signal, SIGINT, "stopped by SIGINT"},
                      StopCase{"FileSizeLimit", Stop::FileSizeLimit, 0, "stopped by SIGXFSZ"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// A reader that goes away (| head -c 10): one line, and nothing is left that
// --resume could not use, neither by the batch nor by join.

struct PipeCase {
    const char* name;
    bool join;
    std::vector<std::string> args; // @ is the folder under test
    std::vector<std::string> kept; // besides what was there before
};

class ClosedPipe : public ::testing::TestWithParam<PipeCase> {};

TEST_P(ClosedPipe, EndsWithOneLineAndLeavesNothing)
{
    const PipeCase& c = GetParam();
    TempDir dir;
    std::vector<std::string> args;
    if (c.join) {
        args = {"join"};
        for (const char* part : {"1", "21"}) {
            const std::string path = dir / ("part" + std::string(part) + ".csv");
            Tool tool(With(kSweep, {"--runs", "20", "--first-run", part, "--table", path}));
            ASSERT_EQ(tool.Wait(), 0) << tool.Err();
            args.push_back(path);
        }
    }
    const auto before = SortedEntries(dir);
    for (std::string arg : c.args) {
        if (arg.front() == '@') arg = dir / arg.substr(1);
        args.push_back(arg);
    }
    if (!c.join) args = With(kBatch, args);
    Tool tool(args, {StandardOutput::Kind::Pipe, ""});
    EXPECT_EQ(tool.ReadOut(10).size(), 10u);
    tool.CloseOut();
    EXPECT_EQ(tool.Wait(), 130) << tool.Err();
    const std::string said = c.join ? "verdalis-batch join: stopped by SIGPIPE; nothing written\n"
                                    : "verdalis-batch: stopped by SIGPIPE after ";
    EXPECT_EQ(tool.Err().rfind(said, 0), 0u) << tool.Err();
    EXPECT_EQ(Lines(tool.Err()), 1u) << tool.Err();
    auto expected = With(before, c.kept);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(SortedEntries(dir), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Readers, ClosedPipe,
    ::testing::Values(
        PipeCase{"TableWithStatsAndPng", false, {"--stats", "@s.csv", "--png", "@p.png"}, {}},
        PipeCase{
            "StatsWithATableFile", false, {"--table", "@t.csv", "--stats", "-"}, {"t.csv.partial"}},
        PipeCase{"Join", true, {"--stats", "@s.csv"}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StoppedJoin, FileSizeLimitLeavesNothing)
{
    TempDir dir;
    std::vector<std::string> args{"-c",
                                  "ulimit -f 20; exec \"$0\" \"$@\"",
                                  VERDALIS_BATCH_EXE,
                                  "join",
                                  "--table",
                                  dir / "j.csv",
                                  "--stats",
                                  dir / "s.csv"};
    for (const char* part : {"1", "21"}) {
        const std::string path = dir / ("part" + std::string(part) + ".csv");
        Tool tool(With(kSweep, {"--runs", "20", "--first-run", part, "--table", path}));
        ASSERT_EQ(tool.Wait(), 0) << tool.Err();
        args.push_back(path);
    }
    Tool tool("/bin/sh", args);
    EXPECT_EQ(tool.Wait(), 130) << tool.Err();
    EXPECT_EQ(tool.Err(), "verdalis-batch join: stopped by SIGXFSZ; nothing written\n");
    EXPECT_EQ(SortedEntries(dir), (std::vector<std::string>{"part1.csv", "part21.csv"}));
}

// ---------------------------------------------------------------------------
// Standard output closed or appended to a file.

struct ClosedCase {
    const char* name;
    std::vector<std::string> args; // @ is the folder under test
};

class ClosedStandardOutput : public ::testing::TestWithParam<ClosedCase> {};

// The closed descriptor must not become the next file opened: the table
// would go into the statistics, a PNG into the table.
TEST_P(ClosedStandardOutput, NeverReceivesAFile)
{
    TempDir dir;
    std::vector<std::string> args{"--steps", "20", "--seed", "7", "--runs", "2"};
    for (std::string arg : GetParam().args)
        args.push_back(arg.front() == '@' ? dir / arg.substr(1) : arg);
    Tool tool(args, {StandardOutput::Kind::Closed, ""});
    EXPECT_EQ(tool.Wait(), 1) << tool.Err();
    EXPECT_EQ(tool.Err(), "verdalis-batch: cannot write standard output: Bad file descriptor\n");
    EXPECT_EQ(SortedEntries(dir), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Streams, ClosedStandardOutput,
                         ::testing::Values(ClosedCase{"TableBesideStats", {"--stats", "@s.csv"}},
                                           ClosedCase{"PngBesideTable",
                                                      {"--png", "-", "--table", "@t.csv"}}),
                         [](const auto& info) { return std::string(info.param.name); });

class DescriptorName : public ::testing::TestWithParam<const char*> {};

// `--table /dev/stdout >> log.txt` appends to log.txt: same inode, earlier
// lines kept, no .partial beside it.
TEST_P(DescriptorName, AppendsToTheFileStandardOutputIs)
{
    TempDir dir;
    std::ofstream(dir / "log.txt") << "earlier line\n";
    const ino_t inode = InodeOf(dir / "log.txt");
    Tool tool({"--steps", "3", "--seed", "1", "--quiet", "--table", GetParam()},
              {StandardOutput::Kind::Append, dir / "log.txt"});
    EXPECT_EQ(tool.Wait(), 0) << tool.Err();
    const std::string log = ReadFile(dir / "log.txt");
    EXPECT_EQ(log.rfind("earlier line\n# verdalis-batch ", 0), 0u) << log;
    EXPECT_EQ(Lines(batch_test::Rows(log.substr(log.find('\n') + 1))), 4u) << log;
    EXPECT_EQ(InodeOf(dir / "log.txt"), inode);
    EXPECT_EQ(SortedEntries(dir), std::vector<std::string>{"log.txt"});
}

INSTANTIATE_TEST_SUITE_P(Names, DescriptorName,
                         ::testing::Values("/dev/stdout", "/dev/fd/1", "/proc/self/fd/1"),
                         [](const auto& info) {
                             std::string name = info.param;
                             std::replace(name.begin(), name.end(), '/', '_');
                             return name;
                         });

// ---------------------------------------------------------------------------
// Refused up front in one line, exit status 2, and nothing on disk changed.

struct RefusalCase {
    const char* name;
    void (*plant)(const TempDir& dir); // what the user left there before
    std::vector<std::string> args;     // @ is the folder under test
    const char* said;                  // part of the one line
};

void Nothing(const TempDir&) {}

// A link planted where --resume's .partial goes, at a file it must not touch.
void LinkAtTablePartial(const TempDir& dir)
{
    std::ofstream(dir / "victim") << "not yours\n";
    fs::create_symlink(dir / "victim", dir / "t.csv.partial");
}

// A stopped batch's table, and a link where the statistics' .partial goes.
void LinkAtStatsPartial(const TempDir& dir)
{
    Tool tool(With(kSweep, {"--runs", "2", "--table", dir / "t.csv"}));
    tool.Wait();
    fs::rename(dir / "t.csv", dir / "t.csv.partial");
    std::ofstream(dir / "victim") << "not yours\n";
    fs::create_symlink(dir / "victim", dir / "s.csv.partial");
}

void FifoAtTablePartial(const TempDir& dir) { mkfifo((dir / "t.csv.partial").c_str(), 0600); }

void EmptyTablePartial(const TempDir& dir) { std::ofstream(dir / "t.csv.partial"); }

void LeftoverFrame(const TempDir& dir)
{
    fs::create_directory(dir / "f");
    std::ofstream(dir / "f/frame_000000.png") << "an earlier frame";
    std::ofstream(dir / "f/frame_000004.png.partial") << "half a frame";
}

void ExistingFiles(const TempDir& dir)
{
    std::ofstream(dir / "X") << "keep";
    std::ofstream(dir / "X.partial") << "keep too";
}

// Every file's content, and where a link points, by name.
std::vector<std::string> Snapshot(const TempDir& dir)
{
    std::vector<std::string> seen;
    for (const auto& e : fs::recursive_directory_iterator(dir.Path())) {
        std::string line = e.path().string() + ": ";
        if (fs::is_symlink(e.symlink_status()))
            line += "-> " + fs::read_symlink(e.path()).string();
        else if (fs::is_regular_file(e.symlink_status()))
            line += ReadFile(e.path().string()) + " #" + std::to_string(InodeOf(e.path().string()));
        seen.push_back(line);
    }
    std::sort(seen.begin(), seen.end());
    return seen;
}

class RefusedUpFront : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(RefusedUpFront, InOneLineTouchingNothing)
{
    const RefusalCase& c = GetParam();
    TempDir dir;
    c.plant(dir);
    const auto before = Snapshot(dir);
    std::vector<std::string> args;
    for (std::string arg : c.args)
        args.push_back(arg.front() == '@' ? dir / arg.substr(1) : arg);
    Tool tool(args);
    // A FIFO must not make it wait for a reader that never comes.
    EXPECT_EQ(tool.WaitAtMost(20s), 2) << tool.Err();
    EXPECT_NE(tool.Err().find(c.said), std::string::npos) << tool.Err();
    EXPECT_EQ(Lines(tool.Err()), 1u) << tool.Err();
    EXPECT_EQ(Snapshot(dir), before);
}

const std::string kLongName(250, 'n');

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedUpFront,
    ::testing::Values(
        RefusalCase{"LinkAtTablePartial",
                    LinkAtTablePartial,
                    {"--steps", "3", "--seed", "1", "--table", "@t.csv", "--resume"},
                    "t.csv.partial' is a symbolic link, which is never followed"},
        RefusalCase{"LinkAtStatsPartial",
                    LinkAtStatsPartial,
                    {"--grid", "41x41", "--steps", "200", "--runs", "2", "--percent", "40,70",
                     "--seed", "9", "--table", "@t.csv", "--stats", "@s.csv", "--resume"},
                    "s.csv.partial' is a symbolic link, which is never followed"},
        RefusalCase{"FifoAtTablePartial",
                    FifoAtTablePartial,
                    {"--steps", "3", "--seed", "1", "--table", "@t.csv", "--resume"},
                    "t.csv.partial' is not a regular file"},
        RefusalCase{"ResumeWithoutSeedOfAnEmptyPartial",
                    EmptyTablePartial,
                    {"--steps", "3", "--table", "@t.csv", "--resume"},
                    "is empty, so it does not say its seed; give the batch's --seed"},
        RefusalCase{"TableIsTheStatsPartial",
                    Nothing,
                    {"--steps", "3", "--table", "@X.partial", "--stats", "@X"},
                    "would collide: one is the other's .partial"},
        RefusalCase{"StatsIsTheTablePartial",
                    ExistingFiles,
                    {"--steps", "3", "--table", "@X", "--stats", "@X.partial"},
                    "would collide: one is the other's .partial"},
        RefusalCase{"LeftoverFramePartial",
                    LeftoverFrame,
                    {"--steps", "3", "--frames", "@f", "--table", "@t.csv"},
                    "frame_000004.png.partial' is left from an interrupted batch"},
        RefusalCase{"NameTooLongOnlyWithPartial",
                    Nothing,
                    {"--steps", "3", "--table", "@" + kLongName},
                    "the name is too long once .partial is added (at most 247 bytes here)"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// An output FIFO without a reader: the open waits for one, and SIGINT,
// SIGTERM or SIGHUP end the wait with a stop message, exit status 130 and
// nothing left (a table's .partial made before goes too).

struct FifoCase {
    const char* name;
    std::vector<std::string> args; // "@" before a name: in the folder
    int signal;
    const char* said; // after "PROGRAM: "
};

class OutputFifo : public ::testing::TestWithParam<FifoCase> {};

TEST_P(OutputFifo, WaitForAReaderEndsOnASignal)
{
    const FifoCase& c = GetParam();
    TempDir dir;
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    ASSERT_EQ(Tool({"--quiet", "--steps", "3", "--table", dir / "part.csv"}).Wait(), 0);
    std::vector<std::string> args;
    for (const std::string& arg : c.args)
        args.push_back(arg[0] == '@' ? dir / arg.substr(1) : arg);
    Tool tool(args);
    ASSERT_TRUE(tool.WaitForFifoWait()) << tool.Err();
    tool.Signal(c.signal);
    EXPECT_EQ(tool.WaitAtMost(20s), 130) << tool.Err();
    const std::string program = c.args[0] == "join" ? "verdalis-batch join" : "verdalis-batch";
    EXPECT_EQ(tool.Err(), program + ": " + c.said + " while waiting for a reader of '" +
                              dir / "fifo" + "'; nothing written\n");
    EXPECT_EQ(SortedEntries(dir), (std::vector<std::string>{"fifo", "part.csv"}));
}

INSTANTIATE_TEST_SUITE_P(
    Signals, OutputFifo,
    ::testing::Values(
        FifoCase{
            "BatchTableCtrlC", {"--steps", "3", "--table", "@fifo"}, SIGINT, "stopped by SIGINT"},
        FifoCase{"BatchTableSigterm",
                 {"--steps", "3", "--table", "@fifo"},
                 SIGTERM,
                 "stopped by SIGTERM"},
        FifoCase{"BatchStatsAfterTableSighup",
                 {"--steps", "3", "--table", "@t.csv", "--stats", "@fifo"},
                 SIGHUP,
                 "stopped by SIGHUP"},
        FifoCase{
            "JoinCtrlC", {"join", "--table", "@fifo", "@part.csv"}, SIGINT, "stopped by SIGINT"},
        FifoCase{"JoinStatsSigterm",
                 {"join", "--table", "@t.csv", "--stats", "@fifo", "@part.csv"},
                 SIGTERM,
                 "stopped by SIGTERM"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Two batches on one output: the second is refused before it writes anything,
// and the first goes on to write the batch. The .partial is the first one's,
// being written: the message says so and never tells to remove it. Tasks of
// srun without --mpi=pmix, each alone in an MPI world of one, are told how to
// share one batch instead.

enum class Second { Resume, NewBatch, SlurmTask };

class TwoBatches : public ::testing::TestWithParam<Second> {};

TEST_P(TwoBatches, TheSecondIsRefusedAndTheFirstStaysWhole)
{
    TempDir dir;
    // Long enough for the second to start while the first runs, even on a loaded machine.
    const auto batch = With(kSweep, {"--runs", "600"});
    const auto first = With(batch, {"--table", dir / "t.csv", "--stats", dir / "s.csv"});
    Tool whole(With(batch, {"--table", dir / "whole.csv"}));
    ASSERT_EQ(whole.Wait(), 0);
    Tool running(first);
    ASSERT_TRUE(WaitForSize(dir / "t.csv.partial", kSomeRuns)) << running.Err();

    if (GetParam() == Second::SlurmTask) setenv("SLURM_NTASKS", "2", 1);
    Tool second(GetParam() == Second::Resume ? With(first, {"--resume"}) : first);
    unsetenv("SLURM_NTASKS");
    EXPECT_EQ(second.Wait(), 2) << second.Err();
    const std::string said =
        GetParam() == Second::SlurmTask
            ? "verdalis-batch: --table: another of the 2 tasks srun started writes it too"
            : "t.csv.partial' is being written by another process; wait for it to end or stop it";
    EXPECT_NE(second.Err().find(said), std::string::npos) << second.Err();
    EXPECT_EQ(second.Err().find("remove"), std::string::npos) << second.Err();
    if (GetParam() == Second::SlurmTask) {
        EXPECT_NE(second.Err().find("srun --mpi=pmix"), std::string::npos) << second.Err();
    }
    EXPECT_EQ(Lines(second.Err()), 1u);

    EXPECT_EQ(running.Wait(), 0) << running.Err();
    EXPECT_EQ(WithoutProvenance(ReadFile(dir / "t.csv")),
              WithoutProvenance(ReadFile(dir / "whole.csv")));
    EXPECT_EQ(SortedEntries(dir), (std::vector<std::string>{"s.csv", "t.csv", "whole.csv"}));
}

INSTANTIATE_TEST_SUITE_P(Seconds, TwoBatches,
                         ::testing::Values(Second::Resume, Second::NewBatch, Second::SlurmTask),
                         [](const auto& info) {
                             return std::string(info.param == Second::Resume     ? "Resume"
                                                : info.param == Second::NewBatch ? "NewBatch"
                                                                                 : "SlurmTask");
                         });

// ---------------------------------------------------------------------------
// A .partial says its seed from the start: SIGKILL during a long first run
// leaves the header on disk, and --resume takes the seed from there.

TEST(KilledInTheFirstRun, LeavesAHeaderWithTheSeed)
{
    TempDir dir;
    Tool tool({"--grid", "1001x1001", "--steps", "1000000", "--runs", "1", "--quiet", "--table",
               dir / "t.csv"});
    ASSERT_TRUE(WaitForSize(dir / "t.csv.partial", 0)) << tool.Err();
    std::this_thread::sleep_for(100ms);
    tool.Signal(SIGKILL);
    EXPECT_EQ(tool.Wait(), 128 + SIGKILL);
    const std::string partial = ReadFile(dir / "t.csv.partial");
    EXPECT_NE(partial.find("\n# seed: "), std::string::npos) << partial;
    EXPECT_EQ(partial.substr(partial.size() - 5), "live\n") << "the header ends with the columns";
}

// ---------------------------------------------------------------------------
// Messages with the system's reason.

struct ReasonCase {
    const char* name;
    const char* shell; // sh -c text; $0 is the program, $1 the folder under test
    int status;
    const char* said;
    bool limits = false; // sets a resource limit the sanitizers cannot start under
};

constexpr bool kSanitized =
#ifdef VERDALIS_SANITIZED
    true;
#else
    false;
#endif

class Reason : public ::testing::TestWithParam<ReasonCase> {};

TEST_P(Reason, IsInTheOneLine)
{
    const ReasonCase& c = GetParam();
    if (c.limits && kSanitized) GTEST_SKIP() << "the sanitizers do not start under the limit";
    TempDir dir;
    std::ofstream(dir / "t.csv") << "# verdalis-batch\n";
    Tool tool("/bin/sh", {"-c", c.shell, VERDALIS_BATCH_EXE, dir.Path().string()});
    EXPECT_EQ(tool.Wait(), c.status) << tool.Err();
    EXPECT_NE(tool.Err().find(c.said), std::string::npos) << tool.Err();
    EXPECT_EQ(Lines(tool.Err()), 1u) << tool.Err();
    EXPECT_EQ(ReadFile(dir / "t.csv"), "# verdalis-batch\n");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Reason,
    ::testing::Values(ReasonCase{"FullDevice", "exec \"$0\" --steps 3 --quiet --table /dev/full", 1,
                                 "verdalis-batch: cannot write /dev/full: No space left on device"},
                      ReasonCase{"OutOfDescriptors",
                                 "exec 3>&- 4>&- 5>&- 6>&- 7>&- 8>&- 9>&-; ulimit -n 4; exec "
                                 "\"$0\" --steps 3 --quiet --table \"$1/t.csv\" "
                                 "--stats \"$1/s.csv\"",
                                 2, "s.csv': Too many open files", true}),
    [](const auto& info) { return std::string(info.param.name); });

// A table whose command claims far more combinations than its rows hold: a
// join that runs out of memory says so in the batch's words.
// Join under a memory limit just above what it needs for a small table, fed
// a '#' line far longer than that: it says so as the batch does. (A header's
// claims cost nothing and a row is at most 4 KiB, so only '#' lines, within
// what a valid header holds, can run a reader out of memory.)
TEST(JoinOutOfMemory, SaysSoAsTheBatchDoes)
{
    if (kSanitized) GTEST_SKIP() << "the sanitizers do not start under ulimit -v";
    TempDir dir;
    Tool small({"--steps", "0", "--seed", "1", "--quiet", "--table", dir / "t.csv"});
    ASSERT_EQ(small.Wait(), 0);
    const auto joinUnder = [&](int kib, const std::string& table) {
        Tool join("/bin/sh",
                  {"-c",
                   "ulimit -v " + std::to_string(kib) + "; exec \"$0\" join \"$1\" > /dev/null",
                   VERDALIS_BATCH_EXE, table});
        const int status = join.Wait();
        return std::pair{status, join.Err()};
    };
    // About the least limit under which the small table joins, to 8 MiB.
    int low = 0, limit = 4 << 20;
    ASSERT_EQ(joinUnder(limit, dir / "t.csv").first, 0) << "join does not run under 4 GiB";
    while (limit - low > (8 << 10)) {
        const int middle = (low + limit) / 2;
        (joinUnder(middle, dir / "t.csv").first == 0 ? limit : low) = middle;
    }

    std::string text = ReadFile(dir / "t.csv");
    text.insert(0, "# " + std::string(48 << 20, 'x') + "\n"); // a 48 MiB '#' line
    std::ofstream(dir / "long.csv") << text;
    const auto [status, err] = joinUnder(limit + (64 << 10), dir / "long.csv");
    EXPECT_EQ(status, 1) << err;
    EXPECT_EQ(err, "verdalis-batch join: out of memory\n");
}

} // namespace
