// verdalis-batch join: chunks of a split batch join to the table and
// statistics of the whole batch, and a set that is not one whole batch is
// refused with the runs or the line at fault named.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <thread>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "batch_test_util.h"
#include "join.h"

namespace {

using batch_test::ReadFile;
using batch_test::RunTool;
using batch_test::TempDir;
using batch_test::WithoutProvenance;
using verdalis::batch::RunGap;

// The batch that the tests split: a scratch folder and the options that its chunks share. Two
// percents times two death ages make four combinations, and 30 steps give 31 rows a run, so each
// run number adds 124 rows to a full table.
struct Chunks {
    TempDir dir;
    // Some cases change an option by its position: [3] is the value of --steps and [5] that of
    // --seed. Reordering the list in the constructor would make them change something else.
    std::vector<std::string> common;

    explicit Chunks(std::vector<std::string> extra = {})
        : common{"--grid",    "15x13", "--steps",     "30",    "--seed",         "4242",
                 "--percent", "70,30", "--death-age", "10,-1", "--random-cells", "--quiet"}
    {
        // Extra options go at the end, which keeps the positions of the common ones.
        common.insert(common.end(), extra.begin(), extra.end());
    }

    // Writes runs first .. first + runs - 1 to name (and its statistics to stats).
    void Batch(const std::string& name, int first, int runs, const std::string& stats = "")
    {
        // Works on a copy, so one chunk's run range and file names do not leak into the next.
        auto args = common;
        args.insert(args.end(), {"--first-run", std::to_string(first), "--runs",
                                 std::to_string(runs), "--table", dir / name});
        if (!stats.empty()) args.insert(args.end(), {"--stats", dir / stats});
        const auto r = RunTool(args);
        // A failed ASSERT returns from this function only, and the caller goes on. A caller that
        // needs the chunk has to check HasFailure itself.
        ASSERT_EQ(r.status, 0) << r.err;
    }

    // Passes none of the common options: a join has to learn the batch's parameters from the files
    // it is given.
    batch_test::ToolResult Join(std::vector<std::string> args)
    {
        args.insert(args.begin(), "join");
        return RunTool(args);
    }
};

struct WholeCase {
    const char* name;
    std::vector<std::string> extra;
    // Whether the join is also asked for statistics. It is false for the thinned table, since a
    // join refuses to make statistics from a table that lacks steps.
    bool stats;
};

class JoinWhole : public ::testing::TestWithParam<WholeCase> {};

// The chunks hold runs 1-2, 3-5 and 6 and are given as 6, 1-2, 3-5, so the join has to sort them.
// As the table is ordered by combination and then run, putting the files end to end would not give
// the whole table even in run order.
TEST_P(JoinWhole, ThreeChunksInAnyOrderEqualTheWholeBatch)
{
    const WholeCase& c = GetParam();
    Chunks b(c.extra);
    b.Batch("whole.csv", 1, 6, c.stats ? "whole-stats.csv" : "");
    b.Batch("a.csv", 1, 2);
    b.Batch("b.csv", 3, 3);
    b.Batch("c.csv", 6, 1);
    std::vector<std::string> args{"--table", b.dir / "all.csv", b.dir / "c.csv", b.dir / "a.csv",
                                  b.dir / "b.csv"};
    if (c.stats) args.insert(args.end(), {"--stats", b.dir / "stats.csv"});
    const auto r = b.Join(args);
    ASSERT_EQ(r.status, 0) << r.err;
    // The join was not given --quiet, so this also checks that a successful join has nothing to
    // say.
    EXPECT_EQ(r.err, "");
    // Compares the remaining '#' lines too, not just the rows: the joined header must state the
    // whole batch's parameters and runs.
    EXPECT_EQ(WithoutProvenance(ReadFile(b.dir / "all.csv")),
              WithoutProvenance(ReadFile(b.dir / "whole.csv")));
    if (c.stats) {
        EXPECT_EQ(WithoutProvenance(ReadFile(b.dir / "stats.csv")),
                  WithoutProvenance(ReadFile(b.dir / "whole-stats.csv")));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, JoinWhole,
                         ::testing::Values(WholeCase{"WithStats", {}, true},
                                           WholeCase{"ThinnedTable", {"--table-every", "7"}, false},
                                           WholeCase{"SeedColumn", {"--seed-column"}, true},
                                           WholeCase{"TwoThreads", {"--threads", "2"}, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// One set of inputs that join must refuse. The chunks are made by a function, because each case
// needs the folder of its own test.
struct RefusalCase {
    const char* name;
    // Writes the chunks into b and returns the join's arguments after --table.
    std::vector<std::string> (*chunks)(Chunks& b);
    const char* message; // what the one line must hold; $ stands for the folder
};

// Runs 1-2 and 6, so 3-5 are missing. Other tests call this just for the two files it leaves in
// the folder and ignore the returned names.
std::vector<std::string> MissingChunk(Chunks& b)
{
    b.Batch("a.csv", 1, 2);
    b.Batch("c.csv", 6, 1);
    return {b.dir / "a.csv", b.dir / "c.csv"};
}

// Runs 3-5 alone have no gap between them; the refusal rests on a batch having to start at run 1.
std::vector<std::string> MissingFirstChunk(Chunks& b)
{
    b.Batch("b.csv", 3, 3);
    return {b.dir / "b.csv"};
}

// Runs 1-3, 3-4 and 2: run 3 is in the first two files and run 2 in the first and third. The two
// doubles come from different pairs of files but must be reported as one range, 2-3.
std::vector<std::string> Overlap(Chunks& b)
{
    b.Batch("a.csv", 1, 3);
    b.Batch("b.csv", 3, 2);
    b.Batch("c.csv", 2, 1);
    return {b.dir / "a.csv", b.dir / "b.csv", b.dir / "c.csv"};
}

std::vector<std::string> OtherSeed(Chunks& b)
{
    b.Batch("a.csv", 1, 2);
    // Position 5 is the value of --seed. The run numbers still fit together, so the seed is the
    // only thing wrong with the set.
    b.common[5] = "4243";
    b.Batch("b.csv", 3, 1);
    return {b.dir / "a.csv", b.dir / "b.csv"};
}

std::vector<std::string> OtherSteps(Chunks& b)
{
    b.Batch("a.csv", 1, 2);
    // Position 3 is the value of --steps.
    b.common[3] = "31";
    b.Batch("b.csv", 3, 1);
    return {b.dir / "a.csv", b.dir / "b.csv"};
}

std::vector<std::string> SeedColumnInOnePart(Chunks& b)
{
    b.Batch("a.csv", 1, 2);
    // The runs are the same with or without this option, but the rows gain a column, so the two
    // tables cannot share one header.
    b.common.push_back("--seed-column");
    b.Batch("b.csv", 3, 1);
    return {b.dir / "a.csv", b.dir / "b.csv"};
}

std::vector<std::string> BrokenRow(Chunks& b)
{
    b.Batch("a.csv", 1, 2);
    std::string text = ReadFile(b.dir / "a.csv");
    // The second row of the first run (line 15 of the file) loses its live count.
    std::size_t at = 0;
    for (int line = 1; line < 15; ++line)
        at = text.find('\n', at) + 1;
    // Replaces what stands between the line's last comma and its newline. The positions are worked
    // out before the text changes, so they all refer to the unbroken line.
    text.replace(text.rfind(',', text.find('\n', at)) + 1,
                 text.find('\n', at) - text.rfind(',', text.find('\n', at)) - 1, "x");
    std::ofstream(b.dir / "a.csv", std::ios::trunc) << text;
    return {b.dir / "a.csv"};
}

std::vector<std::string> CutShort(Chunks& b)
{
    b.Batch("a.csv", 1, 2);
    const std::string text = ReadFile(b.dir / "a.csv");
    // Takes the final newline and the two characters before it. The damage stays within the last
    // line, number 261: 13 lines come before the first row, and 2 runs x 4 combinations x 31 steps
    // make 248 rows.
    std::ofstream(b.dir / "a.csv", std::ios::trunc) << text.substr(0, text.size() - 3);
    return {b.dir / "a.csv"};
}

std::vector<std::string> NotOurTable(Chunks& b)
{
    // A well-formed CSV file, but with no '#' lines to say which batch it belongs to.
    std::ofstream(b.dir / "x.csv") << "a,b\n1,2\n";
    return {b.dir / "x.csv"};
}

std::vector<std::string> StatsOfAThinnedTable(Chunks& b)
{
    // Only some of the steps are kept in the table, while statistics are written for each step.
    b.common.insert(b.common.end(), {"--table-every", "5"});
    b.Batch("a.csv", 1, 2);
    return {b.dir / "a.csv", "--stats", b.dir / "s.csv"};
}

// The batch's own rule for its outputs: the statistics neither where the
// table goes nor where the table's .partial is written, which would be left
// behind to block the next batch writing the table.
std::vector<std::string> StatsAtTheTablesPartial(Chunks& b)
{
    // One chunk with all six runs, so the set itself is whole and only the choice of output names
    // can be refused.
    b.Batch("a.csv", 1, 6);
    return {b.dir / "a.csv", "--stats", b.dir / "all.csv.partial"};
}

std::vector<std::string> StatsWhereTheTableGoes(Chunks& b)
{
    b.Batch("a.csv", 1, 6);
    // The same name that the test passes to --table.
    return {b.dir / "a.csv", "--stats", b.dir / "all.csv"};
}

class JoinRefuses : public ::testing::TestWithParam<RefusalCase> {};

// Runs one refusal and checks its form as well as its cause: exit status 2, one line on standard
// error that starts with the command's name, and a folder with as many entries as before.
TEST_P(JoinRefuses, WithOneLineAndNothingWritten)
{
    Chunks b;
    auto args = GetParam().chunks(b);
    // Stops when a chunk could not be written, since join would then refuse for another reason
    // than the one under test.
    if (HasFailure()) return;
    // Counted after the chunks are made and before the join, so a forgotten .partial shows up as
    // one entry too many.
    const auto before = b.dir.Entries().size();
    args.insert(args.begin(), {"--table", b.dir / "all.csv"});
    const auto r = b.Join(args);
    EXPECT_EQ(r.status, 2);
    std::string message = GetParam().message;
    // The scratch folder's name is known only at run time, so the expected text gets it here. Only
    // the first $ is replaced.
    if (const auto at = message.find('$'); at != std::string::npos)
        message.replace(at, 1, b.dir.Path().string());
    EXPECT_EQ(r.err.rfind("verdalis-batch join: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(b.dir.Entries().size(), before) << "something was left behind";
}

// Each message holds just enough to tell the cause. The space after 1-2 pins the end of the range:
// without it, 1-20 would match too.
INSTANTIATE_TEST_SUITE_P(
    Cases, JoinRefuses,
    ::testing::Values(
        RefusalCase{"MissingChunk", MissingChunk, "runs missing: 3-5 (--allow-incomplete"},
        RefusalCase{"MissingFirstChunk", MissingFirstChunk, "runs missing: 1-2 "},
        RefusalCase{"Overlap", Overlap, "runs held twice: 2-3"},
        RefusalCase{"OtherSeed", OtherSeed, "(--seed differ)"},
        RefusalCase{"OtherSteps", OtherSteps, "(--steps differ)"},
        RefusalCase{"SeedColumnInOnePart", SeedColumnInOnePart, "(--seed-column differ)"},
        RefusalCase{"BrokenRow", BrokenRow, "$/a.csv:15: the live count 'x'"},
        RefusalCase{"CutShort", CutShort, "$/a.csv:261: the table ends inside run 2"},
        RefusalCase{"NotOurTable", NotOurTable,
                    "$/x.csv:1: not a table or statistics of verdalis-batch"},
        RefusalCase{"StatsOfAThinnedTable", StatsOfAThinnedTable,
                    "--stats: the statistics need every step"},
        RefusalCase{"StatsAtTheTablesPartial", StatsAtTheTablesPartial,
                    "would collide: one is the other's .partial"},
        RefusalCase{"StatsWhereTheTableGoes", StatsWhereTheTableGoes,
                    "/all.csv' is where --table goes already"}),
    [](const auto& info) { return std::string(info.param.name); });

// The other half of the rule, the refusal without --allow-incomplete, is the MissingChunk case of
// JoinRefuses.
TEST(Join, IncompleteSetOnlyWhenAsked)
{
    Chunks b;
    MissingChunk(b);
    b.Batch("whole.csv", 1, 6, "whole-stats.csv");
    // The chunks are given with run 6 first, yet the rows must come out in the batch's order.
    const auto r = b.Join(
        {"--allow-incomplete", "--table", b.dir / "all.csv", b.dir / "c.csv", b.dir / "a.csv"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The rows of runs 1, 2 and 6, in the whole batch's order.
    std::istringstream whole(batch_test::Rows(ReadFile(b.dir / "whole.csv")));
    std::string expected;
    for (std::string line; std::getline(whole, line);) {
        // The run number is the first column and stoi stops at the comma after it. Rows has
        // removed the '#' lines and the column header, on which stoi would throw.
        const int run = std::stoi(line);
        if (run <= 2 || run == 6) expected += line + "\n";
    }
    EXPECT_EQ(batch_test::Rows(ReadFile(b.dir / "all.csv")), expected);
}

// What join writes is a batch's table: a large job array joined in groups
// joins again into the single batch, and an incomplete join is completed by
// joining it with the runs it lacked.
struct GroupCase {
    const char* name;
    // Whether the second join also writes statistics, which it must then work out from a table
    // that is itself joined.
    bool stats;
    bool incompleteFirst; // the first group leaves runs 3-4 out, the second join adds them
};

class JoinOfJoins : public ::testing::TestWithParam<GroupCase> {};

// Joins twice. Without a gap, runs 1-2 and 3-4 become a group and 5-6 are added; with one, the
// group is 1-2 and 5-6 and the second join fills in 3-4. Either way the result must equal the
// batch run in one go.
TEST_P(JoinOfJoins, EqualsTheWholeBatch)
{
    Chunks b;
    b.Batch("whole.csv", 1, 6, "whole-stats.csv");
    b.Batch("a.csv", 1, 2);
    b.Batch("b.csv", 3, 2);
    b.Batch("c.csv", 5, 2);
    const bool gap = GetParam().incompleteFirst;
    std::vector<std::string> first = {"--table", b.dir / "g.csv", b.dir / "a.csv"};
    first.push_back(gap ? std::string(b.dir / "c.csv") : std::string(b.dir / "b.csv"));
    if (gap) first.push_back("--allow-incomplete");
    const auto g = b.Join(first);
    ASSERT_EQ(g.status, 0) << g.err;
    const std::string group = ReadFile(b.dir / "g.csv");
    // A joined table names each file it was made from in a "# part:" line.
    EXPECT_NE(group.find("# part: " + std::string(b.dir / "a.csv") + "\n"), std::string::npos);
    // Checks both directions: the line that lists the run numbers must be there when the group has
    // a gap, and this text must not be there when it has none.
    EXPECT_EQ(group.find("# run numbers: 1-2,5-6\n") != std::string::npos, gap) << group;

    // The joined group is given last, after the single chunk, so in the case without a gap runs
    // 5-6 come before 1-4.
    std::vector<std::string> second = {
        "--table", b.dir / "all.csv",
        gap ? std::string(b.dir / "b.csv") : std::string(b.dir / "c.csv"), b.dir / "g.csv"};
    if (GetParam().stats) second.insert(second.end(), {"--stats", b.dir / "stats.csv"});
    const auto r = b.Join(second);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(WithoutProvenance(ReadFile(b.dir / "all.csv")),
              WithoutProvenance(ReadFile(b.dir / "whole.csv")));
    if (GetParam().stats) {
        EXPECT_EQ(WithoutProvenance(ReadFile(b.dir / "stats.csv")),
                  WithoutProvenance(ReadFile(b.dir / "whole-stats.csv")));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, JoinOfJoins,
                         ::testing::Values(GroupCase{"Groups", false, false},
                                           GroupCase{"GroupsWithStats", true, false},
                                           GroupCase{"IncompleteThenCompleted", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The parts' own statistics files join into the single batch's statistics,
// byte for byte: also for parts whose tables were thinned, which cannot give
// statistics themselves.
// A file handed over through a pipe, as the shell's <(...) hands it: readable
// once, from its first byte, by one open of /dev/fd/N.
class PipedFile {
public:
    // Loads the file first and feeds the pipe from a thread. A pipe holds a limited amount, so
    // writing a larger file here, before anyone reads, would block forever. The thread uses this
    // object's members, so the object has to outlive it; the destructor sees to that.
    explicit PipedFile(const std::string& path) : bytes_(ReadFile(path))
    {
        if (::pipe(ends_) != 0) std::abort();
        writer_ = std::thread([this] {
            for (std::size_t at = 0; at < bytes_.size();) {
                // write may take only part of the bytes, so the loop goes on from where it
                // stopped. It gives up on an error, such as the reading end being closed.
                const ssize_t n = ::write(ends_[1], bytes_.data() + at, bytes_.size() - at);
                if (n <= 0) break;
                at += static_cast<std::size_t>(n);
            }
            ::close(ends_[1]);
        });
    }
    // The reading end is closed before the join. If the tool stopped reading early, the thread may
    // be blocked in write, and the close makes that write fail. In the other order the destructor
    // could wait forever.
    ~PipedFile()
    {
        ::close(ends_[0]);
        writer_.join();
    }
    // The path is good only while this object lives, because the destructor closes the descriptor
    // it names.
    std::string Path() const { return "/dev/fd/" + std::to_string(ends_[0]); }

private:
    std::string bytes_;
    // pipe() puts the reading end in [0] and the writing end in [1]. The thread closes [1], which
    // is how the reader sees the end of the file.
    int ends_[2] = {-1, -1};
    std::thread writer_;
};

class JoinPiped : public ::testing::TestWithParam<const char*> {};

// join <(cat a.csv) <(cat b.csv): tables and statistics, plain or compressed.
TEST_P(JoinPiped, EqualsTheWholeBatch)
{
    // Writing to a pipe that nobody reads raises SIGPIPE, which would end the whole test program.
    // Ignored, it becomes an error from write that PipedFile's thread handles.
    std::signal(SIGPIPE, SIG_IGN);
    const std::string suffix = GetParam();
    Chunks b;
    b.Batch("whole.csv", 1, 6, "whole-stats.csv");
    b.Batch("a.csv" + suffix, 1, 2, "as.csv" + suffix);
    b.Batch("b.csv" + suffix, 3, 4, "bs.csv" + suffix);
    {
        // Joins the tables, with runs 3-6 before 1-2. The block ends the life of both pipes once
        // the join is done; what was read from them cannot be read again.
        PipedFile a(b.dir / ("a.csv" + suffix)), c(b.dir / ("b.csv" + suffix));
        const auto r = b.Join(
            {"--table", b.dir / "all.csv", "--stats", b.dir / "stats.csv", c.Path(), a.Path()});
        ASSERT_EQ(r.status, 0) << r.err;
    }
    {
        // The second join reads the parts' statistics files through new pipes and has to reach the
        // same statistics as the first, which worked from the tables.
        PipedFile a(b.dir / ("as.csv" + suffix)), c(b.dir / ("bs.csv" + suffix));
        const auto r = b.Join({"--stats", b.dir / "joined-stats.csv", a.Path(), c.Path()});
        ASSERT_EQ(r.status, 0) << r.err;
    }
    EXPECT_EQ(WithoutProvenance(ReadFile(b.dir / "all.csv")),
              WithoutProvenance(ReadFile(b.dir / "whole.csv")));
    EXPECT_EQ(WithoutProvenance(ReadFile(b.dir / "stats.csv")),
              WithoutProvenance(ReadFile(b.dir / "whole-stats.csv")));
    EXPECT_EQ(WithoutProvenance(ReadFile(b.dir / "joined-stats.csv")),
              WithoutProvenance(ReadFile(b.dir / "whole-stats.csv")));
}

INSTANTIATE_TEST_SUITE_P(Codecs, JoinPiped, ::testing::Values("", ".gz", ".zst"),
                         [](const auto& info) {
                             // A test name may hold only letters, digits and underscores and may
                             // not be empty, so the dot is skipped and the empty suffix gets a
                             // word.
                             return std::string(*info.param ? info.param + 1 : "plain");
                         });

// Endless streams, or a compressed table whose last frame is cut, are refused
// in one line, and nothing is written.
TEST(Join, EndlessOrCutInputIsRefused)
{
    Chunks b;
    b.Batch("a.csv.zst", 1, 2);
    b.Batch("b.csv", 3, 4);
    const std::string bytes = ReadFile(b.dir / "a.csv.zst");
    // One byte short: the header's frame and the earlier data are intact, and the fault lies at
    // the very end of the file.
    std::ofstream(b.dir / "cut.csv.zst", std::ios::binary) << bytes.substr(0, bytes.size() - 1);
    // /dev/zero has no newline and no end, so a reader that waited for a full first line would
    // never return. The first pair spells out std::string because both elements of the list must
    // have the same type.
    for (const auto& [input, message] : {std::pair{std::string("/dev/zero"), "/dev/zero:1: not a "},
                                         std::pair{b.dir / "cut.csv.zst", "cut short"}}) {
        const auto r = b.Join({"--table", b.dir / "all.csv", input, b.dir / "b.csv"});
        EXPECT_EQ(r.status, 2) << input;
        EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_FALSE(std::filesystem::exists(b.dir / "all.csv")) << input;
    }
}

struct StatsJoinCase {
    const char* name;
    std::vector<std::string> extra;
    // The parts of a case together cover runs 1-6. First runs must differ within a case, as the
    // file names are made from them.
    std::vector<std::pair<int, int>> parts; // first run, runs
};

class JoinStatistics : public ::testing::TestWithParam<StatsJoinCase> {};

TEST_P(JoinStatistics, EqualTheSingleBatchs)
{
    Chunks b(GetParam().extra);
    b.Batch("whole.csv", 1, 6, "whole-stats.csv");
    // With --stats and no --table, the inputs may be statistics files.
    std::vector<std::string> args = {"--stats", b.dir / "all-stats.csv"};
    for (const auto& [first, runs] : GetParam().parts) {
        const std::string name = "s" + std::to_string(first) + ".csv";
        b.Batch("t" + std::to_string(first) + ".csv", first, runs, name);
        args.push_back(b.dir / name);
    }
    const auto r = b.Join(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(WithoutProvenance(ReadFile(b.dir / "all-stats.csv")),
              WithoutProvenance(ReadFile(b.dir / "whole-stats.csv")));
}

// ThinnedTables shows that a part's statistics cover each step even when its table does not.
// OneRunEach uses the smallest parts there can be.
INSTANTIATE_TEST_SUITE_P(
    Cases, JoinStatistics,
    ::testing::Values(StatsJoinCase{"ThreeParts", {}, {{5, 2}, {1, 2}, {3, 2}}},
                      StatsJoinCase{"ThinnedTables", {"--table-every", "7"}, {{1, 4}, {5, 2}}},
                      StatsJoinCase{
                          "OneRunEach", {}, {{1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}}}),
    [](const auto& info) { return std::string(info.param.name); });

struct MixCase {
    const char* name;
    std::vector<std::string> args; // $ stands for the folder
    const char* message;
};

class JoinStatisticsRefuses : public ::testing::TestWithParam<MixCase> {};

// Each case gets the same files: tables and statistics of runs 1-2 and 3-4, and a copy of the
// second statistics file with one impossible number.
TEST_P(JoinStatisticsRefuses, WithOneLineAndNothingWritten)
{
    Chunks b;
    b.Batch("a.csv", 1, 2, "as.csv");
    b.Batch("b.csv", 3, 2, "bs.csv");
    // The last row's extinct fraction becomes 0.3, which no two runs give.
    const std::string stats = ReadFile(b.dir / "bs.csv");
    // The extinct fraction is the last field of a row, so the file's last comma stands right
    // before it. Over two runs it can be 0, 0.5 or 1.
    std::ofstream(b.dir / "broken.csv") << stats.substr(0, stats.rfind(',')) + ",0.3\n";
    const auto before = b.dir.Entries().size();
    std::vector<std::string> args;
    for (std::string a : GetParam().args) {
        // The cases are built before any scratch folder exists, so they mark its files with a
        // leading $ that is replaced here.
        if (a[0] == '$') a = b.dir / a.substr(1);
        args.push_back(a);
    }
    const auto r = b.Join(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(GetParam().message), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(b.dir.Entries().size(), before) << "something was left behind";
}

// In MissingRuns the statistics of runs 3-4 stand alone, so runs 1-2 are reported just as they are
// for tables.
INSTANTIATE_TEST_SUITE_P(
    Cases, JoinStatisticsRefuses,
    ::testing::Values(MixCase{"TablesAndStatistics",
                              {"--stats", "$s.csv", "$a.csv", "$bs.csv"},
                              "not of one kind"},
                      MixCase{"ATableOfStatistics",
                              {"--table", "$t.csv", "$as.csv", "$bs.csv"},
                              "a table is made only from tables"},
                      MixCase{"MissingRuns", {"--stats", "$s.csv", "$bs.csv"}, "runs missing: 1-2"},
                      MixCase{"NumbersNoRunsGive",
                              {"--stats", "$s.csv", "$as.csv", "$broken.csv"},
                              "cannot be joined exactly"}),
    [](const auto& info) { return std::string(info.param.name); });

// A joined table is continued by --resume as the batch it equals.
TEST(Join, JoinedTableResumesAsItsBatch)
{
    Chunks b;
    b.Batch("a.csv", 1, 2);
    b.Batch("b.csv", 3, 2);
    b.Batch("whole.csv", 1, 4);
    ASSERT_EQ(b.Join({"--table", b.dir / "j.csv", b.dir / "a.csv", b.dir / "b.csv"}).status, 0);
    // --resume continues from the table's .partial, so the joined table is put in that place. It
    // already holds all four runs that the batch asks for.
    std::filesystem::rename(b.dir / "j.csv", b.dir / "t.csv.partial");
    auto args = b.common;
    args.insert(args.end(), {"--runs", "4", "--table", b.dir / "t.csv", "--resume"});
    const auto r = RunTool(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(batch_test::Rows(ReadFile(b.dir / "t.csv")),
              batch_test::Rows(ReadFile(b.dir / "whole.csv")));
}

// A table made by the first results version, whose parameters stand in its
// command alone, joins into a table that states them.
TEST(Join, TableOfTheFirstResultsVersionKeepsItsRows)
{
    TempDir dir;
    // VERDALIS_FIXTURES must be defined by the build as the folder of the test data.
    const std::string old = std::string(VERDALIS_FIXTURES) + "/v1_sweep_table.csv";
    const auto r = RunTool({"join", "--table", dir / "j.csv", old});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string joined = ReadFile(dir / "j.csv");
    // Rows and column header must come through unchanged, while the '#' lines are expected to
    // differ: the loop below looks for the parameters there.
    EXPECT_EQ(batch_test::Body(joined), batch_test::Body(ReadFile(old)));
    for (const char* line : {"# percents: 30,70\n", "# death ages: 5,10\n", "# random cells: 1\n",
                             "# steps: 12\n", "# runs: 3\n", "# table every: 5\n"})
        EXPECT_NE(joined.find(line), std::string::npos) << line;
}

TEST(Join, ExistingTableIsReplacedOnlyByAWholeJoin)
{
    Chunks b;
    MissingChunk(b);
    // Any text that a join would not write will do. The temporary stream is closed at the end of
    // this statement, so the text is in the file before the join starts.
    std::ofstream(b.dir / "all.csv") << "keep";
    EXPECT_EQ(b.Join({"--table", b.dir / "all.csv", b.dir / "a.csv", b.dir / "c.csv"}).status, 2);
    EXPECT_EQ(ReadFile(b.dir / "all.csv"), "keep");
    // Here the output is also an input. That is refused even with --allow-incomplete, which
    // excuses only the missing runs. The next join reads a.csv again and so needs it undamaged.
    EXPECT_EQ(
        b.Join({"--table", b.dir / "a.csv", b.dir / "a.csv", b.dir / "c.csv", "--allow-incomplete"})
            .status,
        2);
    EXPECT_EQ(b.Join({"--table", b.dir / "all.csv", b.dir / "a.csv", b.dir / "c.csv",
                      "--allow-incomplete"})
                  .status,
              0);
    EXPECT_NE(ReadFile(b.dir / "all.csv"), "keep");
}

// A job array can leave more tables than a process may usually keep open.
TEST(Join, MoreTablesThanTheOpenFileLimit)
{
    struct rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    // Raising or lowering the soft limit is possible only up to the hard one, so a system with a
    // very low hard limit skips the test.
    if (saved.rlim_max < 200) GTEST_SKIP() << "the hard limit of open files is too low";
    TempDir dir;
    const std::vector<std::string> common{"--grid", "5x5", "--steps", "3",
                                          "--seed", "8",   "--quiet"};
    std::vector<std::string> args{"join", "--table", dir / "all.csv"};
    // Eighty tables against a limit of 64 open files: a join that kept each input open could not
    // finish. They are written before the limit is lowered, so only the join has to live with it.
    for (int i = 1; i <= 80; ++i) {
        auto chunk = common;
        const std::string name = dir / ("p" + std::to_string(i) + ".csv");
        chunk.insert(chunk.end(), {"--first-run", std::to_string(i), "--table", name});
        ASSERT_EQ(RunTool(chunk).status, 0);
        args.push_back(name);
    }
    auto whole = common;
    whole.insert(whole.end(), {"--runs", "80", "--table", dir / "whole.csv"});
    ASSERT_EQ(RunTool(whole).status, 0);

    struct rlimit low = saved;
    // Only the soft limit changes. Lowering the hard one could not be undone without privileges.
    low.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    const auto r = RunTool(args);
    // Restored before anything is checked, since a failed ASSERT would leave the test here and the
    // limit holds for the whole process, later tests included.
    setrlimit(RLIMIT_NOFILE, &saved);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(WithoutProvenance(ReadFile(dir / "all.csv")),
              WithoutProvenance(ReadFile(dir / "whole.csv")));
}

struct CoverageCase {
    const char* name;
    // Each range is a first and a last run, both included, in the order in which the files were
    // given.
    std::vector<RunGap> ranges;
    const char* missing;
    const char* duplicate;
};

class Coverage : public ::testing::TestWithParam<CoverageCase> {};

TEST_P(Coverage, NamesMissingAndDuplicateRuns)
{
    std::vector<RunGap> missing, duplicate;
    // Fills both lists in one call. Join's messages about missing and doubled runs name ranges in
    // this same form.
    verdalis::batch::CheckCoverage(GetParam().ranges, missing, duplicate);
    EXPECT_EQ(verdalis::batch::RangesText(missing), GetParam().missing);
    EXPECT_EQ(verdalis::batch::RangesText(duplicate), GetParam().duplicate);
}

// In Gaps, runs 2, 5-7 and 9 leave 1, 3-4 and 8; nothing after 9 is missing, as the ranges do not
// say how many runs there should be. In Overlaps, 3-4 lie within 1-5, and 4-8 shares 4-5 with it,
// which merges into 3-5; run 4, held three times, is still named once.
INSTANTIATE_TEST_SUITE_P(
    Cases, Coverage,
    ::testing::Values(CoverageCase{"Whole", {{4, 6}, {1, 3}}, "", ""},
                      CoverageCase{"Gaps", {{2, 2}, {5, 7}, {9, 9}}, "1, 3-4, 8", ""},
                      CoverageCase{"Overlaps", {{1, 5}, {3, 4}, {4, 8}}, "", "3-5"},
                      CoverageCase{"SameChunkTwice", {{1, 3}, {1, 3}}, "", "1-3"},
                      CoverageCase{"Both", {{1, 2}, {2, 2}, {5, 5}}, "3-4", "2"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
