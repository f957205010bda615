// verdalis-batch --start: every run from a pattern or a world file, step 0
// the start's own state, the same rows whatever the threads, the start named
// in the header, and --resume and join refusing another start.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "batch_test_util.h"
#include "run_seed.h"
#include "sha256.h"
#include "world_file.h"

namespace {

namespace fs = std::filesystem;
using batch_test::ReadFile;
using batch_test::Rows;
using batch_test::RunTool;
using batch_test::TempDir;
using batch_test::WithoutProvenance;
using verdalis::RandomSource;
using verdalis::World;

// Runs verdalis-batch on small grids with --start and checks the rows, the header and the
// refusals. Each test writes its pattern or world file into a folder of its own, builds the
// arguments with With from a shared list or spells them out, and compares the output with that of
// another batch or with a world stepped directly. LiveByRun turns a table into live counts for
// each run, and WithoutProvenance is applied where two batches were called differently but must
// agree. SavedWorld, SavedCurve and kGoOn belong together and describe the world file.
std::vector<std::string> With(std::vector<std::string> args, const std::vector<std::string>& more)
{
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// The live counts of a table's rows, run by run.
std::vector<std::vector<std::int64_t>> LiveByRun(const std::string& csv)
{
    // A new list begins whenever the first field differs from that of the row before, so the rows
    // of a run must stand together. Run numbers may come back in the next combination: 1 to 5
    // followed by 1 to 5 gives ten lists. Combinations of a single run each would fall into one
    // list, as the number would not change between them.
    std::vector<std::vector<std::int64_t>> runs;
    std::istringstream in(Rows(csv));
    std::string run = "", line;
    while (std::getline(in, line)) {
        const std::string number = line.substr(0, line.find(','));
        if (number != run) runs.emplace_back();
        run = number;
        // The live count is the last field, taken from the last comma, so columns added before it
        // do no harm.
        runs.back().push_back(std::stoll(line.substr(line.rfind(',') + 1)));
    }
    return runs;
}

// A ring of ten and a cell apart: eleven live cells, 5 x 6.
constexpr const char* kRing = "! a ring and a cell\n.OOO\nO...O\nO...O\n.OOO\n\n....O\n";

// Leaves --runs out, so that the join test can give each part its own. The two percentages make
// two combinations.
const std::vector<std::string> kBase{"--grid", "31x29",     "--steps", "25",     "--seed",
                                     "11",     "--percent", "45,70",   "--quiet"};
const std::vector<std::string> kSmall = With(kBase, {"--runs", "5"});

TEST(StartPattern, EveryRunStartsFromItTheSameWithAnyThreads)
{
    TempDir dir;
    std::ofstream(dir / "ring.txt") << kRing;
    const auto args = With(kSmall, {"--start", dir / "ring.txt"});
    const auto one = RunTool(With(args, {"--threads", "1"}));
    ASSERT_EQ(one.status, 0) << one.err;
    const auto again = RunTool(With(args, {"--threads", "1"}));
    const auto three = RunTool(With(args, {"--threads", "3"}));
    // The same arguments must give the same bytes, header included; with another number of threads
    // only the provenance may differ.
    EXPECT_EQ(again.out, one.out);
    EXPECT_EQ(WithoutProvenance(three.out), WithoutProvenance(one.out));
    const auto runs = LiveByRun(one.out);
    // Two percentages of 5 runs each.
    ASSERT_EQ(runs.size(), 10u);
    for (const auto& live : runs)
        EXPECT_EQ(live.front(), 11);
    EXPECT_NE(runs[0], runs[1]); // each run its own numbers

    // Random cells go on top, drawn as without a start.
    const auto random = RunTool(With(args, {"--random-cells"}));
    ASSERT_EQ(random.status, 0) << random.err;
    for (const auto& live : LiveByRun(random.out)) {
        // More than 11 means that at least one drawn cell fell on a dead one; the upper bound
        // leaves room for 21 drawn cells.
        EXPECT_GT(live.front(), 11);
        EXPECT_LE(live.front(), 11 + 21);
    }
}

// A pattern of one cell is the centre seed: the very rows of a batch without
// a start, random cells or not; only the header says where it started.
TEST(StartPattern, OfOneCellGivesTheRowsOfTheCentreSeed)
{
    TempDir dir;
    std::ofstream(dir / "one.txt") << "!the centre alone\nO\n";
    for (const bool random : {false, true}) {
        auto args = kSmall;
        if (random) args.push_back("--random-cells");
        const auto plain = RunTool(args);
        const auto started = RunTool(With(args, {"--start", dir / "one.txt"}));
        ASSERT_EQ(started.status, 0) << started.err;
        // Only the rows are compared, since the headers differ by the start line looked for below.
        EXPECT_EQ(Rows(started.out), Rows(plain.out));
        EXPECT_EQ(plain.out.find("# start:"), std::string::npos);
        // The hash is over the file's bytes, its comment line included, not over the cells. The
        // line breaks at both ends make the search match a whole header line.
        const std::string line = "\n# start: " + (dir / "one.txt") + " sha256:" +
                                 verdalis::results::Sha256Hex(ReadFile(dir / "one.txt")) + "\n";
        EXPECT_NE(started.out.find(line), std::string::npos) << started.out;
    }
}

// Used both to make the saved world and to carry it on. The world test repeats the 60 and the 9 in
// its command line and in its RunSeed call, so all of them must change together.
constexpr verdalis::StepInputs kGoOn{.percent = 60, .deathAge = 9};

// The world as the window left it: set up, then 15 steps.
std::unique_ptr<World> SavedWorld()
{
    // The fixed source makes every call build the same world. The test relies on it: the file is
    // written from one call, and the expected counts of each run come from another.
    auto w = std::make_unique<World>(
        verdalis::WorldConfig{.cols = 23, .rows = 17, .random = RandomSource::Fixed(8)});
    w->Setup(kGoOn.percent, true);
    // SavedCurve holds 16 counts to match: step 0 and these 15. Change both together.
    for (int k = 0; k < 15; ++k)
        w->Step(kGoOn);
    return w;
}

// A curve as the saved world's 15 steps need: a live count for each from 0.
std::vector<std::int64_t> SavedCurve() { return std::vector<std::int64_t>(16, 1); }

// Run i from a world file is the saved world going on with run i's numbers.
TEST(StartWorld, EveryRunGoesOnFromTheSavedWorld)
{
    TempDir dir;
    verdalis::results::WriteWorldFile(dir / "w.world.gz",
                                      {.world = SavedWorld()->Snapshot(), .curve = SavedCurve()});
    // No --grid is given, so the size in the header can only come from the world file.
    const auto r = RunTool({"--start", dir / "w.world.gz", "--steps", "12", "--runs", "3",
                            "--first-run", "4", "--percent", "60", "--death-age", "9", "--seed",
                            "5", "--threads", "2", "--quiet"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\n# grid: 23x17 cells"), std::string::npos); // the file's grid
    const auto runs = LiveByRun(r.out);
    ASSERT_EQ(runs.size(), 3u);
    for (std::int64_t run = 4; run <= 6; ++run) {
        auto world = SavedWorld();
        // Step 0 of the batch is the saved world as it stands, counted before any step; the 12
        // steps then bring the list to 13 counts.
        std::vector<std::int64_t> want{world->LiveCount()};
        // Must come before the first step, or the world would go on with the numbers of its own
        // source. The seed is derived from the run's number, 4 to 6, not from its place in the
        // batch.
        world->SeedFixed(verdalis::RunSeed(5, {.percent = 60, .deathAge = 9}, false, run));
        for (int k = 0; k < 12; ++k)
            want.push_back(world->Step(kGoOn));
        // The batch begins at run 4, so run 4 is list 0.
        EXPECT_EQ(runs[static_cast<std::size_t>(run - 4)], want) << "run " << run;
    }
}

struct RefusedCase {
    const char* name;
    std::vector<std::string> args; // "$x": x in the test's folder
    const char* message;
};

class StartRefused : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(StartRefused, WithOneLineAndNothingWritten)
{
    TempDir dir;
    std::ofstream(dir / "ring.txt") << kRing;
    std::ofstream(dir / "empty.txt");
    verdalis::results::WriteWorldFile(dir / "w.world",
                                      {.world = SavedWorld()->Snapshot(), .curve = SavedCurve()});
    // A file the tool wrote itself, fed back as a start.
    ASSERT_EQ(RunTool({"--grid", "9x9", "--steps", "2", "--seed", "1", "--table", dir / "table.csv",
                       "--quiet"})
                  .status,
              0);
    // A copy, as the parameter is constant: "$ring.txt" becomes the path of ring.txt in this
    // test's folder, which is not known when the cases are listed.
    auto args = GetParam().args;
    for (auto& a : args)
        if (a[0] == '$') a = dir / a.substr(1);
    // Taken after all the input files are written, so that any difference afterwards is the tool's
    // doing, be it out.csv or a .partial of it.
    const auto before = dir.Entries();
    const auto r = RunTool(With(args, {"--table", dir / "out.csv", "--quiet"}));
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(GetParam().message), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(dir.Entries(), before);
}

// The ring is 5 wide and 6 high, its blank line counting as a dead row and its comment line not at
// all; a grid of 4x9 is thus too narrow though high enough. The tool's own table fails on its
// first character, the '#' of its header. The empty path is written as one argument, "--start=".
INSTANTIATE_TEST_SUITE_P(
    Cases, StartRefused,
    ::testing::Values(RefusedCase{"PatternLargerThanTheGrid",
                                  {"--start", "$ring.txt", "--grid", "4x9"},
                                  "ring.txt: a pattern of 5x6 cells, larger than the grid of 4x9"},
                      RefusedCase{"WorldOfAnotherGrid",
                                  {"--start", "$w.world", "--grid", "101x101"},
                                  "w.world: a world of 23x17 cells, and the grid is 101x101"},
                      RefusedCase{"WorldWithRandomCells",
                                  {"--start", "$w.world", "--random-cells"},
                                  "--random-cells: a world file gives every cell"},
                      RefusedCase{"ATableOfTheTool",
                                  {"--start", "$table.csv"},
                                  "table.csv:1:1: '#' is neither '.' (dead) nor 'O' (alive)"},
                      RefusedCase{
                          "EmptyFile", {"--start", "$empty.txt"}, "empty.txt: the file is empty"},
                      RefusedCase{"Missing", {"--start", "$none.txt"}, "none.txt: cannot be read"},
                      RefusedCase{"EmptyPath", {"--start="}, "--start: empty path"}),
    [](const auto& info) { return std::string(info.param.name); });

// A stopped batch resumes only from the same start, by its bytes: a copy
// under another name will do, and gives the uninterrupted table.
TEST(StartResume, OnlyFromTheSameStart)
{
    TempDir dir;
    std::ofstream(dir / "ring.txt") << kRing;
    std::ofstream(dir / "other.txt") << ".O\n";
    fs::copy_file(dir / "ring.txt", dir / "copy.txt");
    const auto args = With(kSmall, {"--table", dir / "t.csv"});
    const auto whole =
        RunTool(With(kSmall, {"--start", dir / "ring.txt", "--table", dir / "whole.csv"}));
    ASSERT_EQ(whole.status, 0) << whole.err;
    // Set before the tool starts, so the batch ends with 130 and leaves a .partial to resume.
    std::atomic<bool> stop{true};
    ASSERT_EQ(RunTool(With(args, {"--start", dir / "ring.txt"}), &stop).status, 130);
    const std::string partial = ReadFile(dir / "t.csv.partial");
    // Another pattern and no start at all are both refused. The .partial must come through both
    // unchanged, as the resume after the loop continues the same file.
    for (const auto& start :
         {std::vector<std::string>{"--start", dir / "other.txt"}, std::vector<std::string>{}}) {
        const auto r = RunTool(With(With(args, start), {"--resume"}));
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find("--resume: --start differ"), std::string::npos) << r.err;
        EXPECT_EQ(ReadFile(dir / "t.csv.partial"), partial);
    }
    // Same bytes as ring.txt under another name, so the hash agrees although the path does not.
    const auto r = RunTool(With(args, {"--start", dir / "copy.txt", "--resume"}));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(WithoutProvenance(ReadFile(dir / "t.csv")),
              WithoutProvenance(whole.out.empty() ? ReadFile(dir / "whole.csv") : whole.out));
}

TEST(StartJoin, PartsOfOneStartJoinOthersAreRefused)
{
    TempDir dir;
    std::ofstream(dir / "ring.txt") << kRing;
    std::ofstream(dir / "other.txt") << ".O\n";
    // Returns nothing, as ASSERT_EQ requires of the function it is used in.
    const auto part = [&](const std::string& start, const char* first, const std::string& name) {
        const auto r = RunTool(With(kBase, {"--start", dir / start, "--first-run", first, "--runs",
                                            "2", "--table", dir / name}));
        ASSERT_EQ(r.status, 0) << r.err;
    };
    part("ring.txt", "1", "a.csv");
    part("ring.txt", "3", "b.csv");
    // Has the run numbers of b.csv, so that beside a.csv it differs from a part that fits in its
    // start alone.
    part("other.txt", "3", "c.csv");
    const auto whole = RunTool(With(kBase, {"--start", dir / "ring.txt", "--runs", "4"}));
    // Given in the wrong order on purpose: runs 3 and 4 before 1 and 2 must still come out as the
    // batch of 4 runs writes them.
    const auto joined = RunTool({"join", dir / "b.csv", dir / "a.csv"});
    ASSERT_EQ(joined.status, 0) << joined.err;
    EXPECT_EQ(WithoutProvenance(joined.out), WithoutProvenance(whole.out));
    const auto refused = RunTool({"join", dir / "a.csv", dir / "c.csv"});
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.err.find("is not of the same batch as"), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("(--start differ)"), std::string::npos) << refused.err;
}

} // namespace
