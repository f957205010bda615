// World files: a world written and read back is the same world and goes on
// exactly; a file broken anywhere, cut anywhere, is refused with one line.
#include <gtest/gtest.h>

#include <unistd.h>

#include <bit>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../same_world.h"
#include "output_file.h"
#include "scratch_folder.h"
#include "start.h"
#include "world_file.h"

namespace {

namespace fs = std::filesystem;
using verdalis::RandomSource;
using verdalis::World;
using verdalis::WorldState;
using verdalis::results::FileRefused;
using verdalis::results::ReadWorldFile;
using verdalis::results::ReadWorldText;
using verdalis::results::WorldFile;
using verdalis::results::WriteWorldFile;
using verdalis::results::WriteWorldText;

using results_test::Folder;
using results_test::ReadBytes;

constexpr verdalis::StepInputs kInputs{.percent = 70, .deathAge = 4};

// A world after some steps with its curve, cells of every odd value a field
// can hold, and texts that need escapes.
WorldFile Sample(std::int32_t cols = 7, std::int32_t rows = 5, int steps = 9)
{
    World w({.cols = cols,
             .rows = rows,
             .percentText = "70",
             .randomCells = true,
             .random = RandomSource::Fixed(12)});
    WorldFile f;
    f.curve.push_back(w.LiveCount());
    for (int i = 0; i < steps; ++i)
        f.curve.push_back(w.Step(kInputs));
    f.world = w.Snapshot();
    auto& c = f.world.cells;
    c[0].prob = -0.0;
    c[1 % c.size()].prob = 4.9406564584124654e-324; // the least subnormal
    c[2 % c.size()].prob = 0.1 + 0.2;
    c[3 % c.size()] = {.prob = -1e308, .born = INT_MIN, .age = INT_MAX, .gray = -1, .state = 1};
    f.percentText = "7\t0 \\x41 ü";
    f.deathAgeText = "\x7f\n";
    f.randomCells = true;
    return f;
}

std::string TextOf(const WorldFile& f)
{
    char* data = nullptr;
    std::size_t size = 0;
    std::FILE* out = open_memstream(&data, &size);
    WriteWorldText(out, "memory", f);
    std::fclose(out);
    std::string text(data, size);
    std::free(data);
    return text;
}

WorldFile FromText(const std::string& text)
{
    std::istringstream in(text);
    return ReadWorldText(in, "w.world");
}

TEST(WorldFile, ReadsBackWhatWasWrittenPlainOrCompressed)
{
    const WorldFile f = Sample();
    Folder dir;
    for (const char* name : {"w.world", "w.world.gz", "w.world.zst"}) {
        WriteWorldFile(dir / name, f);
        const WorldFile back = ReadWorldFile(dir / name);
        EXPECT_EQ(back, f) << name;
        // == takes -0.0 for 0.0: the bits must come back too.
        for (std::size_t i = 0; i < f.world.cells.size(); ++i)
            ASSERT_EQ(std::bit_cast<std::uint64_t>(back.world.cells[i].prob),
                      std::bit_cast<std::uint64_t>(f.world.cells[i].prob))
                << name << " cell " << i;
    }
    EXPECT_NE(ReadBytes(dir / "w.world.gz"), ReadBytes(dir / "w.world"));
    EXPECT_EQ(ReadBytes(dir / "w.world").rfind("verdalis-world 1\ngrid: 7x5\nstep: 9\n", 0), 0u);
    // The inputs' escapes keep their bytes: a backslash doubled, every
    // control character as \xNN in lower case.
    EXPECT_NE(TextOf(f).find("\npercent: 7\\x090 \\\\x41 ü\ndeath age: \\x7f\\x0a\n"),
              std::string::npos)
        << TextOf(f);
}

// Saved at step k, the world went on to k + n; opened from the file it goes
// through the same n steps, cell for cell and pixel for pixel.
TEST(WorldFile, OpenedWorldGoesOnAsTheSavedOneWould)
{
    Folder dir;
    for (const bool fixed : {true, false}) {
        World original({.cols = 23, .rows = 19, .random = RandomSource::Fixed(31)});
        original.Setup(65, true);
        for (int k = 0; k < 25; ++k)
            original.Step(kInputs);
        WorldFile f{.world = original.Snapshot(), .curve = std::vector<std::int64_t>(26, 1)};
        if (!fixed) f.world.random.fixed = false; // a window's clock: restored, not replayed
        WriteWorldFile(dir / "k.world", f);

        World opened({.cols = 23, .rows = 19, .random = RandomSource::Fixed(1)});
        opened.Restore(ReadWorldFile(dir / "k.world").world);
        EXPECT_EQ(opened.Random().State(), f.world.random);
        if (!fixed) continue;
        ASSERT_TRUE(SameWorld(original, opened));
        for (int n = 1; n <= 30; ++n)
            ASSERT_EQ(original.Step(kInputs), opened.Step(kInputs)) << "step 25 + " << n;
        EXPECT_EQ(original.Snapshot(), opened.Snapshot());
    }
}

// A world of more different probabilities than a world can hold (a file
// made by hand) is refused at the cell that is one too many.
TEST(WorldFileRead, TooManyDifferentProbabilitiesAreRefusedNamingTheCell)
{
    WorldFile f = Sample(300, 300, 0);
    // 1 + k 2^-40: each a chain of some forty squares of its own.
    for (std::size_t k = 0; k < f.world.cells.size(); ++k)
        f.world.cells[k].prob = 1.0 + static_cast<double>(k + 1) * 0x1.0p-40;
    try {
        FromText(TextOf(f));
        FAIL() << "read";
    } catch (const FileRefused& e) {
        const std::string what = e.what();
        EXPECT_NE(what.find("a world holds more than 65536 different growth probabilities"),
                  std::string::npos)
            << what;
        // Named at the line of a cell far into the file, not at its head.
        EXPECT_EQ(what.rfind("w.world:", 0), 0u) << what;
        EXPECT_GT(std::stoll(what.substr(8)), 1000) << what;
    }
}

// The small sample's lines: 0 magic, 1 grid, 2 step, 3 percent, 4 death age,
// 5 random cells, 6 random, 7 curve: 3, 8-10 the curve, 11 cells: 6,
// 12-17 the cells, 18 end.
std::vector<std::string> SmallLines()
{
    std::vector<std::string> lines;
    std::istringstream in(TextOf(Sample(3, 2, 2)));
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// "percent: " and more than a mebibyte, which no valid world file holds.
const std::string kLongLineText = "percent: " + std::string((1 << 20) + 1, '5');
const char* const kLongLine = kLongLineText.c_str();

struct BrokenCase {
    const char* name;
    std::size_t line;    // the line to replace (0-based), or lines.size() to add one
    const char* text;    // what goes there; nullptr: the line goes
    const char* message; // a part of the message
    std::int64_t at;     // the line the message names (1-based)
};

class BrokenWorldFile : public ::testing::TestWithParam<BrokenCase> {};

TEST_P(BrokenWorldFile, IsRefusedNamingItsLine)
{
    const BrokenCase& c = GetParam();
    std::vector<std::string> lines = SmallLines();
    ASSERT_EQ(lines.size(), 19u);
    ASSERT_EQ(lines[18], "end");
    if (c.line == lines.size())
        lines.push_back(c.text);
    else if (c.text)
        lines[c.line] = c.text;
    else
        lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(c.line));
    std::string text;
    for (const std::string& l : lines)
        text += l + "\n";
    try {
        FromText(text);
        FAIL() << "read";
    } catch (const FileRefused& e) {
        const std::string what = e.what();
        EXPECT_NE(what.find(c.message), std::string::npos) << what;
        EXPECT_EQ(what.rfind("w.world:" + std::to_string(c.at) + ": ", 0), 0u) << what;
        EXPECT_EQ(what.find('\n'), std::string::npos) << what;
        EXPECT_EQ(e.Reason().rfind("line " + std::to_string(c.at) + ": ", 0), 0u) << e.Reason();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BrokenWorldFile,
    ::testing::Values(
        BrokenCase{"AResultsTable", 0, "# verdalis-batch 0.1.0", "not a Verdalis world file", 1},
        BrokenCase{"LaterVersion", 0, "verdalis-world 2", "version 2, which this version", 1},
        BrokenCase{"VersionNotANumber", 0, "verdalis-world one", "not a Verdalis world file", 1},
        BrokenCase{"KeysSwapped", 2, "percent: 70", "expected 'step: ...'", 3},
        BrokenCase{"StepTooLarge", 2, "step: 2147483648", "the step count '2147483648'", 3},
        BrokenCase{"GridOfNoColumns", 1, "grid: 0x2", "the grid '0x2' is not CxR", 2},
        BrokenCase{"GridOtherThanTheCells", 1, "grid: 4x2", "there are 6 cells, and the grid has 8",
                   12},
        BrokenCase{"RandomCellsYes", 5, "random cells: yes", "random cells is neither", 6},
        BrokenCase{"RandomModeUnknown", 6, "random: sometimes 1 2 3 4", "'fixed' or 'clock'", 7},
        BrokenCase{"RandomWordShort", 6,
                   "random: fixed 1 0000000000000002 0000000000000003 0000000000000004",
                   "the random word '1'", 7},
        BrokenCase{"RandomAllZero", 6,
                   "random: fixed 0000000000000000 0000000000000000 0000000000000000 "
                   "0000000000000000",
                   "all zero", 7},
        BrokenCase{"EscapeUnknown", 3, "percent: 5\\q", "a backslash", 4},
        BrokenCase{"EscapeCut", 3, "percent: 5\\x4", "a backslash", 4},
        BrokenCase{"CurveLongerThanTheSteps", 7, "curve: 4",
                   "the curve holds 4 live counts, and step 2 needs one for each step", 8},
        BrokenCase{"CurveShorterThanTheSteps", 7, "curve: 2", "the curve holds 2 live counts", 8},
        BrokenCase{"StepNegative", 2, "step: -5", "the step count '-5'", 3},
        BrokenCase{"StepOfTheLargestInt", 2, "step: 2147483647", "the step count '2147483647'", 3},
        BrokenCase{"StepOtherThanTheCurve", 2, "step: 7", "the curve holds 3 live counts", 8},
        BrokenCase{"LineOfAMebibyte", 3, kLongLine, "a line longer than any line", 4},
        BrokenCase{"CurveAboveTheCells", 9, "7", "the live count '7'", 10},
        BrokenCase{"CurveNegative", 9, "-1", "the live count '-1'", 10},
        BrokenCase{"ProbNotANumber", 12, "x 0 0 0 0", "Prob 'x' is not a number", 13},
        BrokenCase{"ProbInfinite", 12, "inf 0 0 0 0", "Prob 'inf'", 13},
        BrokenCase{"ProbNaN", 13, "nan 0 0 0 0", "Prob 'nan'", 14},
        BrokenCase{"ProbWithAComma", 13, "0,5 0 0 0 0", "Prob '0,5'", 14},
        BrokenCase{"BornTooLarge", 14, "0.5 2147483648 0 0 0", "Born '2147483648'", 15},
        BrokenCase{"StateTwo", 15, "0.5 0 0 0 2", "State '2'", 16},
        BrokenCase{"SixFields", 16, "0.5 0 0 0 0 0", "five numbers", 17},
        BrokenCase{"TwoSpaces", 16, "0.5  0 0 0 0", "five numbers", 17},
        BrokenCase{"CellMissing", 17, nullptr, "a cell is five numbers", 18},
        BrokenCase{"NoEnd", 18, "fin", "expected 'end'", 19},
        BrokenCase{"SomethingAfterTheEnd", 19, "", "something follows 'end'", 20}),
    [](const auto& info) { return std::string(info.param.name); });

// A file cut anywhere, inside a line or after one, is refused, and so is
// a compressed one cut short.
TEST(WorldFile, CutAnywhereIsRefused)
{
    const std::string text = TextOf(Sample(3, 2, 2));
    for (std::size_t size = 0; size < text.size(); ++size)
        EXPECT_THROW(FromText(text.substr(0, size)), FileRefused) << "cut after " << size;
    EXPECT_NO_THROW(FromText(text));

    Folder dir;
    WriteWorldFile(dir / "w.world.zst", Sample(31, 29, 5));
    const std::string packed = ReadBytes(dir / "w.world.zst");
    for (const std::size_t size : {packed.size() / 3, packed.size() - 9}) {
        std::ofstream(dir / "cut.world.zst", std::ios::binary | std::ios::trunc)
            << packed.substr(0, size);
        EXPECT_THROW(ReadWorldFile(dir / "cut.world.zst"), FileRefused) << size;
    }
    EXPECT_THROW(ReadWorldFile(dir / "missing.world"), FileRefused);
    EXPECT_THROW(ReadWorldFile(dir / ""), FileRefused); // the folder itself
    EXPECT_THROW(ReadWorldFile("/dev/zero"), FileRefused);
    std::ofstream(dir / "empty.world");
    EXPECT_THROW(ReadWorldFile(dir / "empty.world"), FileRefused);
}

// What editors and other systems do to a text file: "\r\n" line ends, a
// UTF-8 byte order mark. The world reads the same, plain or compressed.
struct ForeignText {
    const char* name;
    bool crlf, bom;
};

class ForeignWorldText : public ::testing::TestWithParam<ForeignText> {};

TEST_P(ForeignWorldText, ReadsAsTheWorldItHolds)
{
    const WorldFile f = Sample();
    std::string text = GetParam().bom ? "\xEF\xBB\xBF" : "";
    for (const char c : TextOf(f))
        text += GetParam().crlf && c == '\n' ? std::string("\r\n") : std::string(1, c);
    Folder dir;
    for (const char* name : {"w.world", "w.world.gz", "w.world.zst"}) {
        results_test::WriteText(dir / name, text);
        EXPECT_EQ(ReadWorldFile(dir / name), f) << name;
        const auto start = verdalis::results::ReadStart(dir / name);
        ASSERT_TRUE(start.world) << name << ": read as a pattern";
        EXPECT_EQ(*start.world, f) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(Texts, ForeignWorldText,
                         ::testing::Values(ForeignText{"Crlf", true, false},
                                           ForeignText{"ByteOrderMark", false, true},
                                           ForeignText{"Both", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A compressed world that ends where the text is whole but its stream is
// not (a gzip trailer missing, a zstd frame's last bytes) is cut short, by
// every reader of world files.
TEST(WorldFile, CompressedStreamCutAfterTheTextIsRefused)
{
    Folder dir;
    const std::string text = TextOf(Sample());
    for (const auto& [name, cut] :
         {std::pair{"w.world.gz", 4}, std::pair{"w.world.gz", 8}, std::pair{"w.world.zst", 1}}) {
        results_test::WriteText(dir / name, text);
        results_test::CutEnd(dir / name, static_cast<std::uintmax_t>(cut));
        for (const bool asStart : {false, true}) {
            try {
                if (asStart)
                    verdalis::results::ReadStart(dir / name);
                else
                    ReadWorldFile(dir / name);
                ADD_FAILURE() << name << " less " << cut << " read as whole";
            } catch (const FileRefused& e) {
                EXPECT_NE(std::string(e.what()).find("cut short"), std::string::npos) << e.what();
                EXPECT_EQ(std::string(e.what()).rfind(dir / name, 0), 0u) << e.what();
            }
        }
    }
}

// Saving follows the output rule: a link planted where the .partial goes is
// refused, and the file saved before stays as it was.
TEST(WorldFile, SavingLeavesWhatItDidNotMake)
{
    Folder dir;
    const std::string path = dir / "w.world";
    WriteWorldFile(path, Sample());
    const std::string before = ReadBytes(path);
    std::ofstream(dir / "victim") << "mine";
    fs::create_symlink(dir / "victim", path + ".partial");
    EXPECT_THROW(WriteWorldFile(path, Sample(7, 5, 3)), verdalis::results::OutputRefused);
    EXPECT_EQ(ReadBytes(path), before);
    EXPECT_EQ(ReadBytes(dir / "victim"), "mine");
}

} // namespace
