// --resume: a batch killed (even with SIGKILL) and resumed writes the very
// table and statistics an uninterrupted one does, compressed or not, and a
// .partial that is not the batch the options ask for, or not compressed as
// its name says, is refused and left as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "batch_test_util.h"
#include "tool_process.h"

namespace {

namespace fs = std::filesystem;
using batch_test::Decompressed;
using batch_test::ReadFile;
using batch_test::RunTool;
using batch_test::TempDir;
using batch_test::Tool;
using batch_test::WaitForSize;
using batch_test::WithoutProvenance;

std::vector<std::string> With(std::vector<std::string> args, const std::vector<std::string>& more)
{
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// Long enough to be killed in the middle: 150 runs of 200 steps on 41 x 41.
const std::vector<std::string> kBatch{"--grid",    "41x41", "--steps", "200", "--runs", "150",
                                      "--percent", "40,70", "--seed",  "9",   "--quiet"};

enum class Break { Kill, KillInsideARun, KillTwice, EmptyPartial };

struct ResumeCase {
    const char* name;
    std::vector<std::string> extra; // options of every invocation
    bool stats;
    Break how;
    bool seedOnResume = true;     // false: the resume leaves --seed out
    std::string ext = "";         // of the table: "", ".gz" or ".zst"
    std::uintmax_t grown = 40000; // the .partial's size when the batch is killed
};

// Starts the batch and kills it once its table has grown past size bytes.
void KillWhenGrown(const std::vector<std::string>& args, const std::string& partial,
                   std::uintmax_t size)
{
    Tool tool(args);
    ASSERT_TRUE(WaitForSize(partial, size)) << tool.Err();
    tool.Signal(SIGKILL);
    ASSERT_EQ(tool.Wait(), 128 + SIGKILL) << "the batch ended before it was killed";
}

class Resume : public ::testing::TestWithParam<ResumeCase> {};

TEST_P(Resume, GivesTheUninterruptedTable)
{
    const ResumeCase& c = GetParam();
    TempDir dir;
    auto args = With(kBatch, c.extra);
    auto wholeArgs = With(args, {"--table", dir / "whole.csv"});
    if (c.stats) wholeArgs = With(wholeArgs, {"--stats", dir / "whole-stats.csv"});
    const auto whole = RunTool(wholeArgs);
    ASSERT_EQ(whole.status, 0) << whole.err;

    const std::string table = dir / ("t.csv" + c.ext);
    args = With(args, {"--table", table});
    if (c.stats) args = With(args, {"--stats", dir / "s.csv"});
    const std::string partial = table + ".partial";
    if (c.how == Break::EmptyPartial) {
        std::ofstream{partial};
    } else {
        KillWhenGrown(args, partial, c.grown);
        if (HasFatalFailure()) return;
    }
    if (c.how == Break::KillInsideARun) fs::resize_file(partial, fs::file_size(partial) - 100);

    auto resume = With(args, {"--resume"});
    if (!c.seedOnResume) resume.erase(resume.begin() + 8, resume.begin() + 10);
    if (c.how == Break::KillTwice) {
        KillWhenGrown(resume, partial, fs::file_size(partial) + c.grown);
        if (HasFatalFailure()) return;
    }
    const auto r = RunTool(resume);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(WithoutProvenance(Decompressed(table)),
              WithoutProvenance(ReadFile(dir / "whole.csv")));
    // Every reader takes what the resume appended.
    const auto joined = RunTool({"join", "--table", dir / "j.csv", table});
    EXPECT_EQ(joined.status, 0) << joined.err;
    if (c.stats) {
        EXPECT_EQ(WithoutProvenance(ReadFile(dir / "s.csv")),
                  WithoutProvenance(ReadFile(dir / "whole-stats.csv")));
    }
    EXPECT_FALSE(fs::exists(partial));
    EXPECT_FALSE(fs::exists(dir / "s.csv.partial"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Resume,
    ::testing::Values(
        ResumeCase{"Sigkill", {"--threads", "1"}, false, Break::Kill},
        ResumeCase{"SigkillWithStats", {"--threads", "2"}, true, Break::Kill},
        ResumeCase{"SigkillInsideARun", {}, true, Break::KillInsideARun},
        ResumeCase{"SigkillTwice", {"--threads", "2"}, true, Break::KillTwice},
        ResumeCase{"SeedTakenFromTheTable", {}, false, Break::Kill, false},
        ResumeCase{"ThinnedTable", {"--table-every", "7"}, false, Break::Kill},
        ResumeCase{"ThinnedTableWithStats", {"--table-every", "7"}, true, Break::Kill},
        ResumeCase{"SeedColumn", {"--seed-column"}, true, Break::KillInsideARun, false},
        ResumeCase{"EmptyPartial", {}, true, Break::EmptyPartial},
        ResumeCase{"Gzip", {"--threads", "2"}, true, Break::Kill, true, ".gz", 6000},
        ResumeCase{"Zstd", {"--threads", "2"}, true, Break::Kill, true, ".zst", 6000},
        ResumeCase{"GzipCutInsideAMember", {}, true, Break::KillInsideARun, false, ".gz", 6000},
        ResumeCase{"ZstdCutInsideAFrame", {}, false, Break::KillInsideARun, true, ".zst", 6000},
        ResumeCase{
            "ZstdKilledTwice", {"--threads", "2"}, true, Break::KillTwice, true, ".zst", 6000},
        ResumeCase{
            "GzipThinnedWithStats", {"--table-every", "7"}, true, Break::Kill, true, ".gz", 3000}),
    [](const auto& info) { return std::string(info.param.name); });

struct RefusalCase {
    const char* name;
    std::vector<std::string> resume; // the resume's options, instead of the batch's
    const char* message;
    // Changes the .partial of a batch stopped after no run (nullptr: none).
    void (*spoil)(const std::string& partial) = nullptr;
};

const std::vector<std::string> kSmall{"--grid", "9x9",    "--steps", "5",      "--runs",
                                      "3",      "--seed", "1",       "--quiet"};

class ResumeRefuses : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(ResumeRefuses, WithOneLineAndThePartialAsItWas)
{
    TempDir dir;
    std::atomic<bool> stop{true};
    const auto stopped = RunTool(With(kSmall, {"--table", dir / "t.csv"}), &stop);
    ASSERT_EQ(stopped.status, 130) << stopped.err;
    if (GetParam().spoil) GetParam().spoil(dir / "t.csv.partial");
    const std::string partial = ReadFile(dir / "t.csv.partial");
    auto args = GetParam().resume;
    for (auto& a : args)
        if (a[0] == '$') a = dir / a.substr(1);
    const auto r = RunTool(With(args, {"--resume"}));
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(GetParam().message), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(ReadFile(dir / "t.csv.partial"), partial);
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"t.csv.partial"});
}

void OtherVersion(const std::string& partial)
{
    std::string text = ReadFile(partial);
    text.replace(0, text.find('\n'), "# verdalis-batch 0.0.1");
    std::ofstream(partial, std::ios::trunc) << text;
}

void BrokenRow(const std::string& partial)
{
    std::ofstream(partial, std::ios::app) << "1,50,30,0,0,x\n1,50,30,0,1,7\n";
}

void NotATable(const std::string& partial) { std::ofstream(partial, std::ios::trunc) << "hello\n"; }

std::vector<std::string> Small(const std::vector<std::string>& more) { return With(kSmall, more); }

INSTANTIATE_TEST_SUITE_P(
    Cases, ResumeRefuses,
    ::testing::Values(
        RefusalCase{"OtherSteps",
                    {"--grid", "9x9", "--steps", "6", "--runs", "3", "--table", "$t.csv"},
                    "--resume: --steps differ from the interrupted batch in '"},
        RefusalCase{"OtherSeedAndRuns",
                    {"--grid", "9x9", "--steps", "5", "--seed", "2", "--table", "$t.csv"},
                    "--resume: --seed, --runs differ"},
        RefusalCase{"NoPartial", Small({"--table", "$u.csv"}), "nothing to continue: '"},
        RefusalCase{"StandardOutput", Small({"--table", "-"}), "--resume: give --table NAME"},
        RefusalCase{"WithAnImage", Small({"--table", "$t.csv", "--png", "$p.png"}),
                    "--png and --frames cannot be resumed"},
        RefusalCase{"OtherVersion", Small({"--table", "$t.csv"}), "are not this version's",
                    OtherVersion},
        RefusalCase{"BrokenRow", Small({"--table", "$t.csv", "--stats", "$s.csv"}),
                    "t.csv.partial:14: the live count 'x' is not a whole number", BrokenRow},
        RefusalCase{"NotATable", Small({"--table", "$t.csv"}),
                    "t.csv.partial:1: not a table of verdalis-batch", NotATable}),
    [](const auto& info) { return std::string(info.param.name); });

// A batch with a thinned table and statistics, stopped between runs, keeps
// the sums of its unfinished combination beside the table, and the resume
// takes them instead of running its runs again; whatever no longer goes with
// them makes the resume run them again, to the same files.
struct KeptCase {
    const char* name;
    // Changes what the stop left in dir (nullptr: nothing).
    void (*spoil)(const fs::path& dir) = nullptr;
    bool sumsUsed = true; // false: the resume must not take them
};

// The stopped batch's unfinished combination, as the kept sums say: its runs so far.
std::int64_t KeptRuns(const fs::path& dir)
{
    std::ifstream in(dir / "t.csv.partial.sums");
    std::string title;
    std::getline(in, title);
    std::int64_t runs = 0, table = 0, stats = 0, n = -1;
    in >> runs >> table >> stats >> n;
    return n;
}

// One more live cell in step 0 of the unfinished combination: a resume that
// takes the sums writes a mean no run gives.
void OneMoreCell(const fs::path& dir)
{
    const fs::path sums = dir / "t.csv.partial.sums";
    std::string text = ReadFile(sums);
    const auto line = text.find('\n', text.find('\n') + 1) + 1;
    const auto end = text.find(' ', line);
    text.replace(line, end - line, std::to_string(std::stoll(text.substr(line, end - line)) + 1));
    std::ofstream(sums, std::ios::trunc) << text;
}

void CutTheTable(const fs::path& dir)
{
    fs::resize_file(dir / "t.csv.partial", fs::file_size(dir / "t.csv.partial") - 100);
}

void CutTheStats(const fs::path& dir)
{
    fs::resize_file(dir / "s.csv.partial", fs::file_size(dir / "s.csv.partial") - 100);
}

void NoSums(const fs::path& dir) { fs::remove(dir / "t.csv.partial.sums"); }

void BrokenSums(const fs::path& dir)
{
    fs::resize_file(dir / "t.csv.partial.sums", fs::file_size(dir / "t.csv.partial.sums") / 2);
}

class KeptStatistics : public ::testing::TestWithParam<KeptCase> {};

TEST_P(KeptStatistics, AreTakenOnlyWhereTheyFit)
{
    const KeptCase& c = GetParam();
    TempDir dir;
    const auto args = With(kBatch, {"--table-every", "7", "--threads", "2"});
    const auto whole =
        RunTool(With(args, {"--table", dir / "whole.csv", "--stats", dir / "whole-stats.csv"}));
    ASSERT_EQ(whole.status, 0) << whole.err;
    const auto own = With(args, {"--table", dir / "t.csv", "--stats", dir / "s.csv"});
    {
        Tool tool(own);
        ASSERT_TRUE(WaitForSize(dir / "t.csv.partial", 20000)) << tool.Err();
        tool.Signal(SIGTERM);
        ASSERT_EQ(tool.Wait(), 130) << tool.Err();
    }
    ASSERT_TRUE(fs::exists(dir / "t.csv.partial.sums")) << "the stop kept no sums";
    if (c.spoil == OneMoreCell && KeptRuns(dir.Path()) == 0)
        GTEST_SKIP() << "stopped between two combinations: no sums to change";
    if (c.spoil) c.spoil(dir.Path());

    const auto r = RunTool(With(own, {"--resume"}));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(WithoutProvenance(ReadFile(dir / "t.csv")),
              WithoutProvenance(ReadFile(dir / "whole.csv")));
    const bool same = WithoutProvenance(ReadFile(dir / "s.csv")) ==
                      WithoutProvenance(ReadFile(dir / "whole-stats.csv"));
    EXPECT_EQ(same, c.spoil != OneMoreCell)
        << "the kept sums were " << (same ? "not taken" : "taken where they do not fit");
    for (const char* left : {"t.csv.partial.sums", "t.csv.partial", "s.csv.partial"})
        EXPECT_FALSE(fs::exists(dir / left)) << left;
}

INSTANTIATE_TEST_SUITE_P(Cases, KeptStatistics,
                         ::testing::Values(KeptCase{"Untouched"},
                                           KeptCase{"TakenNotRunAgain", OneMoreCell},
                                           KeptCase{"TableCut", CutTheTable, false},
                                           KeptCase{"StatisticsCut", CutTheStats, false},
                                           KeptCase{"Removed", NoSums, false},
                                           KeptCase{"Broken", BrokenSums, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A symbolic link planted where the sums are written is neither followed nor
// replaced; the resume then runs the runs again.
TEST(KeptStatistics, NeverWriteThroughAPlantedLink)
{
    TempDir dir;
    const auto own =
        With(kBatch, {"--table-every", "7", "--table", dir / "t.csv", "--stats", dir / "s.csv"});
    std::ofstream(dir / "victim") << "keep me\n";
    fs::create_symlink(dir / "victim", dir / "t.csv.partial.sums.partial");
    {
        Tool tool(own);
        ASSERT_TRUE(WaitForSize(dir / "t.csv.partial", 20000)) << tool.Err();
        tool.Signal(SIGTERM);
        ASSERT_EQ(tool.Wait(), 130) << tool.Err();
    }
    EXPECT_EQ(ReadFile(dir / "victim"), "keep me\n");
    EXPECT_FALSE(fs::exists(dir / "t.csv.partial.sums"));
    fs::remove(dir / "t.csv.partial.sums.partial");
    const auto r = RunTool(With(own, {"--resume"}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::exists(dir / "s.csv"));
}

struct CodecCase {
    const char* name;
    const char* written; // the name the stopped batch wrote its table under
    const char* resumed; // the name its .partial then has, and --table of the resume
    const char* message;
};

class ResumeOfRenamedPartial : public ::testing::TestWithParam<CodecCase> {};

// Appending plain rows to gzip bytes (or gzip to zstd) would publish a file
// no reader takes.
TEST_P(ResumeOfRenamedPartial, IsRefusedWithThePartialAsItWas)
{
    const CodecCase& c = GetParam();
    TempDir dir;
    std::atomic<bool> stop{true};
    const auto stopped = RunTool(With(kSmall, {"--table", dir / c.written}), &stop);
    ASSERT_EQ(stopped.status, 130) << stopped.err;
    const std::string partial = dir / (std::string(c.resumed) + ".partial");
    fs::rename(dir / (std::string(c.written) + ".partial"), partial);
    const std::string before = ReadFile(partial);
    const auto r = RunTool(With(kSmall, {"--table", dir / c.resumed, "--resume"}));
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(ReadFile(partial), before);
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{fs::path(partial).filename()});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ResumeOfRenamedPartial,
    ::testing::Values(
        CodecCase{"GzipUnderAPlainName", "t.csv.gz", "t.csv",
                  "holds gzip data; continue it under "
                  "the name it was begun with, ending in .gz"},
        CodecCase{"ZstdUnderAPlainName", "t.csv.zst", "t.csv", "holds zstd data"},
        CodecCase{"GzipUnderAZstdName", "t.csv.gz", "t.csv.zst", "holds gzip data"},
        CodecCase{"PlainUnderAGzipName", "t.csv", "t.csv.gz", "holds a plain table, not gzip"},
        CodecCase{"PlainUnderAZstdName", "t.csv", "t.csv.zst", "holds a plain table, not zstd"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
