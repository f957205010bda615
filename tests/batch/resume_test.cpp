// --resume: a batch killed (even with SIGKILL) and resumed writes the very
// table and statistics an uninterrupted one does, and a .partial that is not
// the batch the options ask for is refused and left as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "batch_test_util.h"
#include "tool_process.h"

namespace {

namespace fs = std::filesystem;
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
    bool seedOnResume = true; // false: the resume leaves --seed out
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

    args = With(args, {"--table", dir / "t.csv"});
    if (c.stats) args = With(args, {"--stats", dir / "s.csv"});
    const std::string partial = dir / "t.csv.partial";
    if (c.how == Break::EmptyPartial) {
        std::ofstream{partial};
    } else {
        KillWhenGrown(args, partial, 40000);
        if (HasFatalFailure()) return;
    }
    if (c.how == Break::KillInsideARun) fs::resize_file(partial, fs::file_size(partial) - 100);

    auto resume = With(args, {"--resume"});
    if (!c.seedOnResume) resume.erase(resume.begin() + 8, resume.begin() + 10);
    if (c.how == Break::KillTwice) {
        KillWhenGrown(resume, partial, fs::file_size(partial) + 40000);
        if (HasFatalFailure()) return;
    }
    const auto r = RunTool(resume);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(WithoutProvenance(ReadFile(dir / "t.csv")),
              WithoutProvenance(ReadFile(dir / "whole.csv")));
    if (c.stats) {
        EXPECT_EQ(WithoutProvenance(ReadFile(dir / "s.csv")),
                  WithoutProvenance(ReadFile(dir / "whole-stats.csv")));
    }
    EXPECT_FALSE(fs::exists(partial));
    EXPECT_FALSE(fs::exists(dir / "s.csv.partial"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Resume,
    ::testing::Values(ResumeCase{"Sigkill", {"--threads", "1"}, false, Break::Kill},
                      ResumeCase{"SigkillWithStats", {"--threads", "2"}, true, Break::Kill},
                      ResumeCase{"SigkillInsideARun", {}, true, Break::KillInsideARun},
                      ResumeCase{"SigkillTwice", {"--threads", "2"}, true, Break::KillTwice},
                      ResumeCase{"SeedTakenFromTheTable", {}, false, Break::Kill, false},
                      ResumeCase{"ThinnedTable", {"--table-every", "7"}, false, Break::Kill},
                      ResumeCase{"ThinnedTableWithStats", {"--table-every", "7"}, true, Break::Kill},
                      ResumeCase{"SeedColumn", {"--seed-column"}, true, Break::KillInsideARun, false},
                      ResumeCase{"EmptyPartial", {}, true, Break::EmptyPartial}),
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

} // namespace
