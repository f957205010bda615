// The tool end to end: what it writes for a certain trajectory, that the table
// does not depend on threads or on splitting the runs, and how it refuses bad
// input.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "batch_test_util.h"
#include "format.h"

namespace {

using batch_test::Body;
using batch_test::Rows;
using batch_test::RunTool;
using batch_test::TempDir;

// "major.minor.patch", digits only.
bool IsVersion(const std::string& text)
{
    // digit says whether the part being read has a digit yet. It is cleared at each dot, so "1..2"
    // fails at its second dot, and "1.2." passes the loop but fails at the end because its last
    // part is empty.
    int dots = 0;
    bool digit = false;
    for (char c : text) {
        if (c == '.') {
            if (!digit) return false;
            ++dots;
            digit = false;
        } else if (c >= '0' && c <= '9') {
            digit = true;
        } else {
            return false;
        }
    }
    return dots == 2 && digit;
}

std::vector<std::string> Lines(const std::string& text)
{
    // std::getline drops the newline, and a newline at the very end adds no empty element, so the
    // size of the result is the number of lines and can be checked against a row count.
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// With percent 100 every flagged cell comes alive, so the square round the
// centre seed grows by one cell a side each step until it covers the 9 x 7
// torus. With death age -1 every cell dies of age each step: the lone seed,
// which has no live neighbour, is gone after step 1, then the square fills.
TEST(BatchTool, CertainTrajectoryRowByRow)
{
    // The square's sides are 1, 3, 5 and 7, giving 1, 9, 25 and 49 cells. At step 4 it would be 9
    // wide and 9 high, but the torus has 7 rows, so the count stops at 9 * 7 = 63. With death age
    // -1 only step 1 differs: 9 less the dead seed is 8.
    const auto r = RunTool({"--grid", "9x7", "--percent", "100", "--death-age", "30,-1", "--steps",
                            "5", "--seed", "77", "--runs", "1", "--first-run", "4"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // The run column starts at 4 because of --first-run, and the death ages come in the order they
    // were given, not sorted: 30 before -1.
    EXPECT_EQ(Body(r.out), "run,percent,death_age,random_cells,step,live\n"
                           "4,100,30,0,0,1\n"
                           "4,100,30,0,1,9\n"
                           "4,100,30,0,2,25\n"
                           "4,100,30,0,3,49\n"
                           "4,100,30,0,4,63\n"
                           "4,100,30,0,5,63\n"
                           "4,100,-1,0,0,1\n"
                           "4,100,-1,0,1,8\n"
                           "4,100,-1,0,2,25\n"
                           "4,100,-1,0,3,49\n"
                           "4,100,-1,0,4,63\n"
                           "4,100,-1,0,5,63\n");
}

TEST(BatchTool, HeaderNamesVersionGridSeedAndCommand)
{
    const auto ok = RunTool({"--grid", "9x7", "--steps", "0", "--seed", "0x10"});
    ASSERT_EQ(ok.status, 0) << ok.err;
    const auto lines = Lines(ok.out);
    // One version line and the 13 expected lines make 14. The check must stop the test here, since
    // lines[0] and lines.begin() + 1 below need a line to be there.
    ASSERT_GE(lines.size(), 14u);
    ASSERT_EQ(lines[0].rfind("# verdalis-batch ", 0), 0u) << lines[0];
    // "# verdalis-batch " is 17 characters long, so the version starts at index 17. It is checked
    // by form only, so a new release does not break the test.
    EXPECT_TRUE(IsVersion(lines[0].substr(17))) << lines[0];
    // The options not given show their defaults. The seed appears twice on purpose: as the number
    // that was read, 16, and in the command as it was typed, 0x10. The image is 4 pixels a cell: 9
    // * 4 = 36 and 7 * 4 = 28.
    const std::vector<std::string> expected = {
        "# results version: " + std::to_string(verdalis::results::kResultsVersion),
        "# grid: 9x7 cells, image 36x28 pixels",
        "# seed: 16",
        "# percents: 50",
        "# death ages: 30",
        "# random cells: 0",
        "# steps: 0",
        "# runs: 1",
        "# first run: 1",
        "# table every: 1",
        "# command: verdalis-batch --grid 9x7 --steps 0 --seed 0x10",
        "run,percent,death_age,random_cells,step,live",
        "1,50,30,0,0,1"};
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end()), expected);
}

TEST(BatchTool, WithoutSeedDrawsOneAndWritesItDown)
{
    const auto a = RunTool({"--grid", "21x21", "--steps", "30"});
    ASSERT_EQ(a.status, 0) << a.err;
    const auto at = a.out.find("# seed: ");
    ASSERT_NE(at, std::string::npos);
    // "# seed: " is 8 characters long, so the value runs from at + 8 up to the newline, and its
    // length is the newline's position less at less 8.
    const std::string seed = a.out.substr(at + 8, a.out.find('\n', at) - at - 8);
    ASSERT_FALSE(seed.empty());
    const auto again = RunTool({"--grid", "21x21", "--steps", "30", "--seed", seed});
    // Only the bodies can be equal: the header repeats the command, and the first command has no
    // --seed. Equal bodies show that the seed written down is the one that was used.
    EXPECT_EQ(Body(again.out), Body(a.out));
}

// A scratch folder and the options shared by several tests. With 40 steps each run gives 41 rows,
// steps 0 to 40, which is where the 41 in the row counts below comes from. The order of common
// matters too, as one test replaces the seed by its index.
struct Batch {
    TempDir dir;
    std::vector<std::string> common{"--grid", "15x13",     "--steps",        "40",
                                    "--seed", "123456789", "--random-cells", "--quiet"};

    batch_test::ToolResult Run(std::vector<std::string> extra)
    {
        // Works on a copy, so the options of one call do not pile up in the next.
        std::vector<std::string> args = common;
        args.insert(args.end(), extra.begin(), extra.end());
        return RunTool(args);
    }
};

TEST(BatchTool, SameTableAndStatsWhateverTheThreads)
{
    Batch b;
    // 40:20:60 means first, step and last, so the percentages are 40 and 60. With two death ages
    // that makes 4 combinations of 5 runs each.
    const std::vector<std::string> sweep{"--percent", "40:20:60", "--death-age",
                                         "5,30",      "--runs",   "5"};
    std::vector<std::string> tables, stats;
    for (const char* threads : {"1", "2", "3", "7"}) {
        auto args = sweep;
        // Each pass writes to the same statistics file, so its content has to be read into stats
        // before the next pass starts.
        args.insert(args.end(), {"--threads", threads, "--stats", b.dir / "s.csv"});
        const auto r = b.Run(args);
        ASSERT_EQ(r.status, 0) << r.err;
        tables.push_back(Body(r.out));
        stats.push_back(Body(batch_test::ReadFile(b.dir / "s.csv")));
    }
    // One heading and 2 * 2 * 5 * 41 = 820 rows. Without this count, tables that were all empty or
    // cut short in the same way would pass the comparisons below.
    ASSERT_EQ(Lines(tables[0]).size(), 1u + 2 * 2 * 5 * 41);
    // Every case is compared with the one for a single thread, so a failure names the thread
    // count's place in the list.
    for (std::size_t i = 1; i < tables.size(); ++i) {
        EXPECT_EQ(tables[i], tables[0]) << "threads case " << i;
        EXPECT_EQ(stats[i], stats[0]) << "threads case " << i;
    }
}

// Fewer runs than threads on a grid where sharing pays (the smallest): the
// runs share their threads, each step on several; the table, the picture
// and the frames stay the same byte for byte.
TEST(BatchTool, SameTableAndPicturesWhenRunsShareTheirThreads)
{
    // Only the folder is used from here. The options go straight to RunTool because common would
    // bring its own grid and step count.
    Batch b;
    std::vector<std::string> tables, pngs, frames;
    // With 2 runs, 1 and 2 threads leave none to spare, 3 cannot be split evenly between the runs,
    // and 8 gives several to each.
    for (const char* threads : {"1", "2", "3", "8"}) {
        const auto r = RunTool(
            {"--grid",         "256x256",   "--percent", "55",    "--death-age", "9",
             "--steps",        "8",         "--seed",    "77",    "--runs",      "2",
             "--random-cells", "--quiet",   "--threads", threads, "--png",       b.dir / "p.png",
             "--frames",       b.dir / "f", "--every",   "5"});
        ASSERT_EQ(r.status, 0) << r.err;
        tables.push_back(Body(r.out));
        pngs.push_back(batch_test::ReadFile(b.dir / "p.png"));
        std::vector<std::string> names;
        // A directory_iterator gives the entries in no particular order, so the names are sorted
        // before the contents are joined. Without that, equal frames could give unequal strings.
        for (const auto& entry : std::filesystem::directory_iterator(b.dir / "f"))
            names.push_back(entry.path().string());
        std::sort(names.begin(), names.end());
        // The name goes in with the bytes, so a frame that is missing, extra or numbered
        // differently shows as well as one with other pixels. The folder is the same in each pass,
        // so the full paths can be compared.
        std::string all;
        for (const auto& name : names)
            all += name + batch_test::ReadFile(name);
        frames.push_back(all);
        // The outputs are removed so that the next pass has to write its own. A picture or frame
        // left over from this pass would otherwise be read again and compare equal.
        std::filesystem::remove(b.dir / "p.png");
        std::filesystem::remove_all(b.dir / "f");
    }
    // Two runs of 9 rows, steps 0 to 8, and the heading.
    ASSERT_EQ(Lines(tables[0]).size(), 1u + 2 * 9);
    for (std::size_t i = 1; i < tables.size(); ++i) {
        EXPECT_EQ(tables[i], tables[0]) << "threads case " << i;
        EXPECT_EQ(pngs[i], pngs[0]) << "threads case " << i;
        EXPECT_EQ(frames[i], frames[0]) << "threads case " << i;
    }
}

TEST(BatchTool, RunsSplitWithFirstRunJoinToTheWholeBatch)
{
    Batch b;
    // A run's number, not its place in the batch, must decide its stream: run 3 is the third run
    // here but the first one of part2. The parts also use other thread settings than the whole.
    const auto whole = b.Run({"--percent", "50", "--runs", "6", "--threads", "2"});
    const auto part1 = b.Run({"--percent", "50", "--runs", "2", "--threads", "1"});
    const auto part2 = b.Run({"--percent", "50", "--runs", "3", "--first-run", "3"});
    const auto part3 = b.Run({"--percent", "50", "--runs", "1", "--first-run", "6"});
    ASSERT_EQ(whole.status, 0) << whole.err;
    // The parts hold runs 1 to 2, 3 to 5 and 6. There is a single combination, so joining them in
    // that order must give the whole table without any sorting.
    EXPECT_EQ(Rows(part1.out) + Rows(part2.out) + Rows(part3.out), Rows(whole.out));
}

TEST(BatchTool, SplitOfSeveralCombinationsHoldsTheSameRows)
{
    Batch b;
    // Two percentages and the death ages 10 and 20 make 4 combinations, and each part holds some
    // runs of all four.
    const std::vector<std::string> sweep{"--percent", "30,70", "--death-age", "10:10:20"};
    auto args = sweep;
    args.insert(args.end(), {"--runs", "4"});
    const auto whole = b.Run(args);
    args = sweep;
    args.insert(args.end(), {"--runs", "3"});
    const auto first = b.Run(args);
    args = sweep;
    args.insert(args.end(), {"--runs", "1", "--first-run", "4"});
    const auto last = b.Run(args);
    auto joined = Lines(Rows(first.out) + Rows(last.out));
    auto all = Lines(Rows(whole.out));
    // 4 combinations of 4 runs with 41 rows each, 656 in all, so that two empty lists cannot pass
    // as equal.
    ASSERT_EQ(all.size(), 4u * 4 * 41);
    // Joining puts run 4 of every combination behind all the rows of the first part, so the order
    // is not compared. Sorting keeps duplicates, so a row that is missing or written twice still
    // fails the test.
    std::sort(joined.begin(), joined.end());
    std::sort(all.begin(), all.end());
    EXPECT_EQ(joined, all);
}

// Every run of a combination has a stream of its own, and the base seed matters.
TEST(BatchTool, RunsAndSeedsGiveDifferentTrajectories)
{
    Batch b;
    const auto r = b.Run({"--runs", "4"});
    std::vector<std::string> runs(4);
    for (const auto& line : Lines(Rows(r.out))) {
        const auto comma = line.find(',');
        const int run = std::stoi(line.substr(0, comma));
        // These two checks guard the index below: run numbers start at 1 and the vector has 4
        // elements, so a run 0 or 5 would write outside it.
        ASSERT_GE(run, 1);
        ASSERT_LE(run, 4);
        // Everything but the run number.
        runs[run - 1] += line.substr(comma) + "\n";
    }
    // All six pairs are compared. The run number had to be cut from the rows first, because with
    // it in place any two runs would differ even if their live counts were the same.
    for (int i = 0; i < 4; ++i)
        for (int j = i + 1; j < 4; ++j)
            EXPECT_NE(runs[i], runs[j]) << i + 1 << " vs " << j + 1;

    // Index 5 is the value after --seed in common. An option put in front of it there would make
    // this line change something else.
    b.common[5] = "123456790";
    EXPECT_NE(Rows(b.Run({"--runs", "4"}).out), Rows(r.out));
}

// A stopped batch leaves its runs so far in the .partial, for a later
// resume, and nothing under the table's own name.
TEST(BatchTool, StoppedBatchKeepsThePartialTableAndSaysSo)
{
    // Already set when the tool starts, so the batch stops before any run is finished. That makes
    // the "0 of 3" in the message certain and independent of timing.
    std::atomic<bool> stop{true};
    TempDir dir;
    const auto r = RunTool(
        {"--grid", "9x9", "--runs", "3", "--table", dir / "t.csv", "--png", dir / "p.png"}, &stop);
    // 128 + 2, the status a shell reports for a program ended by SIGINT.
    EXPECT_EQ(r.status, 130);
    // The heading is in the file although no run is, so the partial file already has the form of a
    // table.
    EXPECT_EQ(Body(batch_test::ReadFile(dir / "t.csv.partial")),
              "run,percent,death_age,random_cells,step,live\n");
    // The whole message is compared, including the command to continue. That command repeats
    // --grid, --runs and --table, adds --resume and does not name --png.
    EXPECT_EQ(r.err, "verdalis-batch: stopped after 0 of 3 runs; they are in '" +
                         (dir / "t.csv.partial") + "'; to continue: verdalis-batch --grid 9x9 " +
                         "--runs 3 --table " + (dir / "t.csv") + " --resume\n");
    // No image was painted, so there is no PNG file either.
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"t.csv.partial"});
}

// A failure while running ends the tool with status 1 and one line; neither
// the table nor the PNG that never got its image is left, and the frames
// written before stay whole.
TEST(BatchTool, FailureWhileRunningEndsWithStatusOne)
{
    TempDir dir;
    // A folder under the second frame's name makes the failure certain. Frames are numbered in the
    // order they are written, not by step: with --every 2, number 000000 is step 0 and 000001 is
    // step 2. So one frame is complete before the error comes.
    std::filesystem::create_directories(dir / "f/frame_000001.png");
    const auto r = RunTool({"--grid", "9x9", "--steps", "4", "--frames", dir / "f", "--every", "2",
                            "--png", dir / "p.png", "--table", dir / "t.csv"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "verdalis-batch: --frames: '" + (dir / "f/frame_000001.png") + "' is a folder\n");
    auto entries = dir.Entries();
    // Neither t.csv nor t.csv.partial may be there. This is unlike a stopped batch, which keeps
    // its partial table for a resume.
    EXPECT_EQ(entries, std::vector<std::string>{"f"});
    EXPECT_TRUE(std::filesystem::exists(dir / "f/frame_000000.png"));
    EXPECT_FALSE(std::filesystem::exists(dir / "f/frame_000000.png.partial"));
}

TEST(BatchTool, HelpAndVersionEndWithStatusZero)
{
    const auto help = RunTool({"--help"});
    EXPECT_EQ(help.status, 0);
    // Only the options listed here are looked for, so a new option is covered once it is added to
    // the list.
    for (const char* option : {"--percent", "--death-age", "--random-cells", "--steps", "--runs",
                               "--first-run", "--seed", "--grid", "--threads", "--table", "--stats",
                               "--png", "--frames", "--every", "--quiet"})
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    const auto version = RunTool({"--version"});
    EXPECT_EQ(version.status, 0);
    ASSERT_EQ(version.out.rfind("verdalis-batch ", 0), 0u) << version.out;
    ASSERT_EQ(version.out.back(), '\n');
    // The prefix "verdalis-batch " has 15 characters and the newline is one more, hence the 16.
    // For "verdalis-batch 1.2.3\n", 21 characters long, this takes 5 characters from index 15. The
    // checks above make sure that both the prefix and the newline are there.
    EXPECT_TRUE(IsVersion(version.out.substr(15, version.out.size() - 16))) << version.out;
}

// Percentages outside 0..100 and negative death ages are the window's to
// take, so they are runs like any other.
TEST(BatchTool, TakesAnyPercentAndDeathAge)
{
    // The values "-20,150" and "-5" also show that an argument with a leading minus is read as the
    // value of the option before it, not as another option.
    const auto r = RunTool({"--grid", "5x5", "--steps", "2", "--percent", "-20,150", "--death-age",
                            "-5", "--seed", "1"});
    ASSERT_EQ(r.status, 0) << r.err;
    // -20: nothing grows and the seed dies of age at once. 150: every
    // flagged cell grows, the seed dies (no live neighbour), then all 25.
    EXPECT_EQ(Rows(r.out), "1,-20,-5,0,0,1\n1,-20,-5,0,1,0\n1,-20,-5,0,2,0\n"
                           "1,150,-5,0,0,1\n1,150,-5,0,1,8\n1,150,-5,0,2,25\n");
}

// message is only a part of the expected error line, enough to tell the reason. The test itself
// checks the program name in front and the number of lines.
struct BadCase {
    const char* name;
    std::vector<std::string> args; // "@" stands for the scratch folder
    const char* message;
};

class BadInput : public ::testing::TestWithParam<BadCase> {};

// Bad input: one line on standard error, status 2, nothing on standard output
// and no file left in the scratch folder, although some cases name good
// outputs there before the bad one.
TEST_P(BadInput, RefusedBeforeAnyWork)
{
    TempDir dir;
    // The temporary stream is destroyed at the end of this statement, so the file is written and
    // closed before the tool runs. It serves as the file in the way for one case, and in every
    // case as proof that existing files are left alone.
    std::ofstream(dir / "plain-file") << "x";
    std::vector<std::string> args;
    for (std::string a : GetParam().args) {
        // Only a leading "@" is replaced: "@/t.csv" becomes a path in the scratch folder and "@"
        // alone the folder itself. Reading a[0] is defined for an empty argument too, where
        // std::string gives the null character.
        if (a[0] == '@') a = dir.Path().string() + a.substr(1);
        args.push_back(a);
    }
    const auto r = RunTool(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("verdalis-batch: ", 0), 0u) << r.err;
    // Exactly one newline, even when the bad value contains one itself. The value therefore has to
    // be shown with an escape, as in the case with "1\n2".
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_NE(r.err.find(GetParam().message), std::string::npos) << r.err;
    // The exact list also rules out leftovers such as a .partial file or a new frames folder from
    // the good outputs named before the bad one.
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"plain-file"});
    EXPECT_EQ(batch_test::ReadFile(dir / "plain-file"), "x");
}

// Several values sit just past a limit. 18446744073709551616 is 2^64, one more than 64 bits hold.
// First run 9223372036854775807 is the largest signed 64-bit number, so a second run has no
// number. 3 percentages times 4611686018427387904 (2^62) runs pass that same limit, though each
// factor fits. 0:1:2147483647 counts both ends and so has 2147483648 values. In "5O" the second
// character is the letter O.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadInput,
    ::testing::Values(
        BadCase{"PercentNotANumber", {"--percent", "abc"}, "--percent: 'abc' is not an integer"},
        BadCase{"PercentTrailingLetter", {"--percent", "50x"}, "'50x' is not an integer"},
        BadCase{"DeathInList", {"--death-age", "10,x,30"}, "--death-age: 'x' is not an integer"},
        BadCase{"EmptyListItem", {"--percent", "10,,30"}, "'' is not an integer"},
        BadCase{"EmptyPercent", {"--percent", ""}, "--percent: no value given"},
        BadCase{"PercentOver32Bits", {"--percent", "3000000000"}, "is not an integer"},
        BadCase{"SweepBackwards", {"--percent", "90:10:10"}, "runs backwards"},
        BadCase{"SweepNegativeStep", {"--death-age", "90:-10:10"}, "step of at least 1"},
        BadCase{"SweepZeroStep", {"--percent", "10:0:90"}, "step of at least 1"},
        BadCase{"SweepTwoParts", {"--percent", "10:90"}, "is not a sweep first:step:last"},
        BadCase{"SweepEmptyPart", {"--death-age", "10::90"}, "'' is not an integer"},
        BadCase{"GridZeroColumns", {"--grid", "0x5"}, "needs at least 1 x 1 cells"},
        BadCase{"GridZeroRows", {"--grid", "5x0"}, "needs at least 1 x 1 cells"},
        BadCase{"GridNegative", {"--grid", "-3x5"}, "needs at least 1 x 1 cells"},
        BadCase{"GridNoX", {"--grid", "101"}, "is not CxR"},
        BadCase{"GridText", {"--grid", "axb"}, "is not CxR"},
        BadCase{"GridTooLarge", {"--grid", "600000000x5"}, "is larger than"},
        BadCase{"ZeroThreads", {"--threads", "0"}, "--threads: '0' is below 1"},
        BadCase{"ThreadsNotANumber", {"--threads", "two"}, "'two' is not an integer"},
        BadCase{"StepsNotANumber", {"--steps", "1e3"}, "--steps: '1e3' is not an integer"},
        BadCase{"NegativeSteps", {"--steps", "-1"}, "'-1' is below 0"},
        BadCase{"ZeroRuns", {"--runs", "0"}, "--runs: '0' is below 1"},
        BadCase{"ZeroFirstRun", {"--first-run", "0"}, "--first-run: '0' is below 1"},
        BadCase{"RunsOverflow", {"--first-run", "9223372036854775807", "--runs", "2"}, "too large"},
        BadCase{"TooManyRunsToCount",
                {"--percent", "1,2,3", "--runs", "4611686018427387904"},
                "too many runs to count"},
        BadCase{"SeedNotANumber", {"--seed", "-1"}, "--seed: '-1' is not a 64-bit"},
        BadCase{"SeedTooLarge", {"--seed", "18446744073709551616"}, "is not a 64-bit"},
        BadCase{"EveryWithoutFrames", {"--every", "5"}, "--every requires --frames"},
        BadCase{"ZeroEvery", {"--frames", "@/f", "--every", "0"}, "--every: '0' is below 1"},
        BadCase{"UnknownOption", {"--speed", "3"}, "--speed"},
        BadCase{"TableInMissingFolder", {"--table", "@/no/t.csv"}, "--table: cannot write"},
        BadCase{"TableIsAFolder", {"--table", "@"}, "is a folder"},
        BadCase{"EmptyTablePath", {"--table", ""}, "--table: empty path"},
        BadCase{"EmptyStatsPath", {"--stats", ""}, "--stats: empty path"},
        BadCase{"EmptyPngPath", {"--png", ""}, "--png: empty path"},
        BadCase{"EmptyFramesPath", {"--frames", ""}, "--frames: empty path"},
        BadCase{"StatsOnTheTable", {"--table", "@/t.csv", "--stats", "@/t.csv"}, "goes already"},
        BadCase{"FramesOnTheTable",
                {"--table", "@/out", "--frames", "@/out"},
                "/out' is where --table goes already"},
        BadCase{"PngOnStandardOutput", {"--png", "-"}, "'-' is where --table goes already"},
        BadCase{"NewlineShownAsEscape", {"--percent", "1\n2"}, "'1\\n2' is not an integer"},
        BadCase{"EmptyStatsWithEquals", {"--stats=", "--quiet"}, "--stats: empty path"},
        BadCase{"EmptyStartWithEquals", {"--start=", "--quiet"}, "--start: empty path"},
        // An empty value after '=' is that option's, never the next word's.
        BadCase{"EmptyPercentWithEquals",
                {"--percent=", "--death-age=30"},
                "--percent: no value given"},
        BadCase{"EmptyStepsWithEquals", {"--steps=", "--runs=2"}, "--steps: '' is not an integer"},
        BadCase{"EmptySeedWithEquals", {"--seed=", "--quiet"}, "--seed: '' is not a 64-bit"},
        BadCase{"SweepCountedBeforeItIsExpanded",
                {"--percent", "0:1:2147483647"},
                "'0:1:2147483647' has 2147483648 values, more than 1000000"},
        BadCase{"ThreadsAboveTheMaximum",
                {"--threads", "100000", "--runs", "3000"},
                "--threads: '100000' is above 1024"},
        BadCase{"StepsThatWouldOverflow",
                {"--steps", "2147483647"},
                "--steps: '2147483647' is above 2147483646"},
        BadCase{"MemoryOfAHugeGrid",
                {"--grid", "536870911x536870911", "--table", "@/t.csv"},
                "of memory (536870911x536870911 cells on 1 thread, 1000 steps a run), more than"},
        BadCase{"MemoryOfLongRunsOnManyThreads",
                {"--steps", "2147483646", "--runs", "64", "--threads", "64"},
                "of memory (101x101 cells on 64 threads, 2147483646 steps a run)"},
        BadCase{"EscapeInUnknownOption", {"--a\x1b[2Jb"}, "--a\\x1B[2Jb"},
        BadCase{"StatsAfterGoodTable",
                {"--table", "@/t.csv", "--stats", "@/no/s.csv"},
                "--stats: cannot write"},
        BadCase{
            "PngAfterGoodOutputs",
            {"--table", "@/t.csv", "--stats", "@/s.csv", "--frames", "@/f", "--png", "@/no/p.png"},
            "--png: cannot write"},
        BadCase{
            "FramesOnAFile", {"--table", "@/t.csv", "--frames", "@/plain-file"}, "is not a folder"},
        BadCase{"BadValueAfterGoodOutputs",
                {"--table", "@/t.csv", "--png", "@/p.png", "--percent", "5O"},
                "'5O' is not an integer"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
