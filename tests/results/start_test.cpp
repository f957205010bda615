// Start files: SHA-256 against its published vectors, plain patterns read or
// refused with their line and column, either kind told apart (compressed
// too), and a run begun from each.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "../same_world.h"
#include "codec.h"
#include "output_file.h"
#include "run.h"
#include "run_seed.h"
#include "scratch_folder.h"
#include "sha256.h"
#include "start.h"

namespace {

namespace fs = std::filesystem;
using verdalis::RandomSource;
using verdalis::StartPattern;
using verdalis::StepInputs;
using verdalis::World;
using verdalis::results::FileRefused;
using verdalis::results::ReadPatternText;
using verdalis::results::ReadStart;
using verdalis::results::Sha256;
using verdalis::results::Sha256Hex;

using results_test::Folder;
using results_test::ReadBytes;

// The vectors of FIPS 180-4's examples, as sha256sum prints them.
TEST(Sha256, GivesThePublishedDigests)
{
    EXPECT_EQ(Sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // These 56 bytes leave no room in the first 64-byte block for the 0x80 byte and the 8-byte
    // length that end a message, so the padding spills into a second block.
    const std::string two = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
    EXPECT_EQ(Sha256Hex(two), "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    // 112 bytes: one full block, then 48 bytes that still share their block with the padding (48 +
    // 1 + 8 = 57).
    EXPECT_EQ(
        Sha256Hex("abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmn"
                  "opqklmnopqrlmnopqrsmnopqrstnopqrstu"),
        "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1");
    // A million a's, fed in pieces that straddle the 64-byte blocks.
    Sha256 million;
    // 997 is 15 * 64 + 37, so each call starts 37 bytes further into a block than the one before
    // it, modulo 64.
    const std::string piece(997, 'a');
    for (int i = 0; i < 1003; ++i)
        million.Add(piece);
    // 997 * 1003 is 999,991, so this adds the last 9 bytes.
    million.Add(std::string(1'000'000 - 997 * 1003, 'a'));
    EXPECT_EQ(million.Hex(), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
    // Every split of one message gives one digest, the lengths 55, 56 and 64 included.
    for (std::size_t length : {55u, 56u, 63u, 64u, 65u, 119u, 120u}) {
        // 55 bytes plus 1 and 8 of padding fill one block exactly, and 56 need a second; 119 and
        // 120 are the same edge one block later.
        const std::string text(length, 'q');
        // The cuts 0 and length make one of the two pieces empty, so an Add of nothing must leave
        // the digest as it is.
        for (std::size_t cut = 0; cut <= length; ++cut) {
            Sha256 split;
            split.Add(text.substr(0, cut));
            split.Add(text.substr(cut));
            ASSERT_EQ(split.Hex(), Sha256Hex(text)) << length << " cut at " << cut;
        }
    }
}

struct PatternCase {
    const char* name;
    const char* text;
    // Columns, rows, then the live cells as {column, row} from 0: ".O" over "O." is {2, 2, {{1,
    // 0}, {0, 1}}}.
    StartPattern want;
};

class PatternReads : public ::testing::TestWithParam<PatternCase> {};

TEST_P(PatternReads, AsItsRowsSay)
{
    // The text comes from the stream; "p.txt" is the name that messages put in front.
    std::istringstream in(GetParam().text);
    EXPECT_EQ(ReadPatternText(in, "p.txt"), GetParam().want);
}

// The name of a case becomes part of its test's name, so it must be unique and made of letters and
// digits. In RaggedLinesWidestCounts the second line, "....O", sets the width to 5, and the
// shorter rows count as dead up to there. Comment lines take no row number: the "O" on the fourth
// line of CommentsAnywhereAreNoRows is in row 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, PatternReads,
    ::testing::Values(
        PatternCase{"OneCell", "O\n", {1, 1, {{0, 0}}}},
        PatternCase{"NoLastLineEnd", ".O\nO.", {2, 2, {{1, 0}, {0, 1}}}},
        PatternCase{"CommentsAnywhereAreNoRows", "!name\n.O\n!note\nO\n", {2, 2, {{1, 0}, {0, 1}}}},
        PatternCase{"RaggedLinesWidestCounts", "O\n....O\n.O\n", {5, 3, {{0, 0}, {4, 1}, {1, 2}}}},
        PatternCase{"EmptyLineIsADeadRow", "O\n\nO\n", {1, 3, {{0, 0}, {0, 2}}}},
        PatternCase{"WindowsLineEnds", "!c\r\nO.\r\n.O\r\n", {2, 2, {{0, 0}, {1, 1}}}},
        PatternCase{"DeadBorderKept", "...\n.O.\n...\n", {3, 3, {{1, 1}}}}),
    [](const auto& info) { return std::string(info.param.name); });

struct RefusedCase {
    const char* name;
    const char* text;
    const char* message; // the whole message
};

class PatternRefused : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(PatternRefused, WithItsPlace)
{
    std::istringstream in(GetParam().text);
    // FAIL records the failure and leaves the test when nothing was thrown. An exception of
    // another type passes this handler, and GoogleTest reports it as a failure.
    try {
        ReadPatternText(in, "p.txt");
        FAIL() << "read";
    } catch (const FileRefused& e) {
        // STREQ compares the characters; EXPECT_EQ on two char pointers would compare addresses.
        EXPECT_STREQ(e.what(), GetParam().message);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PatternRefused,
    ::testing::Values(
        RefusedCase{"OtherLetter", "!x\n..O\n.o.\n",
                    "p.txt:3:2: 'o' is neither '.' (dead) nor 'O' (alive)"},
        RefusedCase{"SpaceForADeadCell", "O O\n",
                    "p.txt:1:2: ' ' is neither '.' (dead) nor 'O' (alive)"},
        RefusedCase{"Tab", "O\n\tO\n", "p.txt:2:1: '\\t' is neither '.' (dead) nor 'O' (alive)"},
        RefusedCase{"ByteOfAUtf8Character", "O\xC3\x96\n",
                    "p.txt:1:2: the byte 0xC3 is neither '.' (dead) nor 'O' (alive)"},
        RefusedCase{"CarriageReturnInsideARow", "O\r.\n",
                    "p.txt:1:2: '\\r' is neither '.' (dead) nor 'O' (alive)"},
        RefusedCase{"CommentAfterCells", "O ! glider\n",
                    "p.txt:1:2: ' ' is neither '.' (dead) nor 'O' (alive)"},
        RefusedCase{"Empty", "",
                    "p.txt: the pattern has no live cell ('O'), so a run from it would start dead"},
        RefusedCase{"OnlyComments", "!a\n!b\n",
                    "p.txt: the pattern has no live cell ('O'), so a run from it would start dead"},
        RefusedCase{
            "AllDead", "...\n..\n",
            "p.txt: the pattern has no live cell ('O'), so a run from it would start dead"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StartFile, TellsTheKindsApartAndHashesTheStoredBytes)
{
    Folder dir;
    const std::string pattern = "!two\nO.O\n";
    for (const char* name : {"p.txt", "p.txt.gz", "p.txt.zst"}) {
        // WriteBytes returns an error text, empty when the write succeeded.
        ASSERT_EQ(verdalis::results::WriteBytes(dir / name, pattern), "");
        const auto start = ReadStart(dir / name);
        EXPECT_FALSE(start.world);
        EXPECT_EQ(start.pattern, (StartPattern{3, 1, {{0, 0}, {2, 0}}}));
        EXPECT_EQ(start.id.name, dir / name);
        // The digest is of the bytes on disk, before any decompression, so it can be compared with
        // what sha256sum prints for the file.
        EXPECT_EQ(start.id.sha256, Sha256Hex(ReadBytes(dir / name))) << name;
        // A pattern prescribes no grid, while a world file does, as the end of this test shows.
        EXPECT_FALSE(start.Grid());
    }
    EXPECT_NE(ReadStart(dir / "p.txt.gz").id.sha256, ReadStart(dir / "p.txt").id.sha256);

    // Columns and rows differ so that a swapped pair would show in Grid().
    World w({.cols = 9, .rows = 4, .random = RandomSource::Fixed(2)});
    w.Step({.percent = 50, .deathAge = 30});
    // One step was made, so the curve holds two counts, the start's and the step's; the reader
    // refuses a curve whose length does not match the step.
    const verdalis::results::WorldFile file{.world = w.Snapshot(), .curve = {1, 3}};
    verdalis::results::WriteWorldFile(dir / "w.world.gz", file);
    const auto start = ReadStart(dir / "w.world.gz");
    ASSERT_TRUE(start.world);
    EXPECT_EQ(*start.world, file);
    EXPECT_EQ(start.Grid(), (std::pair{9, 4}));
}

TEST(StartFile, BadFilesAreRefusedInOneLine)
{
    Folder dir;
    std::ofstream(dir / "empty");
    // A gzip header, then a deflate block of the reserved type 3.
    std::ofstream(dir / "broken.gz", std::ios::binary)
        << std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03\x07\x00", 12);
    // The first line is not that of a world file, so the table is read as a pattern and fails at
    // its first character.
    std::ofstream(dir / "table.csv") << "# verdalis-batch 0.1.0\nrun,percent\n";
    std::ofstream(dir / "old.world") << "verdalis-world 7\n";
    // Opening it to read would wait for a writer that never comes.
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    for (const auto& [name, message] : std::vector<std::pair<std::string, std::string>>{
             {"missing", "missing: cannot be read: No such file or directory"},
             {"", ": not a regular file"},
             {"/dev/zero", "/dev/zero: not a regular file"},
             {"pipe", "pipe: not a regular file"},
             {"empty", "empty: the file is empty"},
             {"broken.gz", "broken.gz: its gzip data is corrupt"},
             {"table.csv", "table.csv:1:1: '#' is neither '.' (dead) nor 'O' (alive)"},
             {"old.world", "old.world:1: a world file of version 7"}}) {
        try {
            // Absolute names are used as they are, the others inside the folder; the empty name
            // gives the folder itself. Reading name[0] of an empty std::string is defined and
            // gives '\0'.
            ReadStart(name[0] == '/' ? name : dir / name);
            ADD_FAILURE() << name << " read";
        } catch (const FileRefused& e) {
            // A part is searched for because the message starts with the folder's path, which
            // changes from run to run.
            EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
        }
    }
}

// A byte order mark, which editors put first, is no cell: the pattern reads
// as without it, plain or compressed.
TEST(StartFile, ByteOrderMarkIsSkipped)
{
    Folder dir;
    for (const char* name : {"p.txt", "p.txt.gz", "p.txt.zst"}) {
        // If the mark were taken for cells, its first byte, 0xEF, would be refused as neither '.'
        // nor 'O'.
        results_test::WriteText(dir / name, "\xEF\xBB\xBF.O\r\nO.\r\n");
        EXPECT_EQ(ReadStart(dir / name).pattern, (StartPattern{2, 2, {{1, 0}, {0, 1}}})) << name;
    }
}

// A compressed start cut short never runs as the other start its text
// would make: it is refused, whether the cut falls in the data or the trailer.
TEST(StartFile, CompressedStartCutShortIsRefused)
{
    Folder dir;
    std::string text;
    // The beginning of this text is itself a valid pattern, so a reader that ignored the broken
    // stream would return a smaller start without any error.
    for (int row = 0; row < 400; ++row)
        text += std::string(static_cast<std::size_t>(row % 37), '.') + "O.O..OO\n";
    // Zero is free to stand for this, since cutting zero bytes would be no cut.
    constexpr int kHalf = 0; // cut to half its size
    // A gzip file ends in 8 bytes of checksum and length: 8 removes them whole and leaves the data
    // complete, 1 leaves them incomplete.
    for (const auto& [name, cut] :
         {std::pair{"p.txt.gz", 8}, std::pair{"p.txt.gz", 1}, std::pair{"p.txt.gz", kHalf},
          std::pair{"p.txt.zst", 1}, std::pair{"p.txt.zst", kHalf}}) {
        results_test::WriteText(dir / name, text);
        const auto size = fs::file_size(dir / name);
        results_test::CutEnd(dir / name,
                             cut == kHalf ? size / 2 : static_cast<std::uintmax_t>(cut));
        try {
            ReadStart(dir / name);
            ADD_FAILURE() << name << " less " << cut << " read";
        } catch (const FileRefused& e) {
            EXPECT_NE(std::string(e.what()).find("cut short"), std::string::npos) << e.what();
        }
    }
}

// A row wider than any grid is refused as soon as it is read: a small file
// that decompresses to a gibibyte of dots costs no gibibyte. The child reads
// it with its data limited to a quarter of that.
TEST(StartFile, RowWiderThanAnyGridIsRefusedBeforeTheRest)
{
#ifdef VERDALIS_SANITIZED
    GTEST_SKIP() << "the sanitizers' own mappings do not fit the data limit";
#endif
    Folder dir;
    const std::string path = dir / "dots.txt.zst";
    {
        std::FILE* raw = std::fopen(path.c_str(), "wb");
        ASSERT_NE(raw, nullptr);
        std::FILE* out = verdalis::results::CompressingStream(raw, verdalis::results::Codec::Zstd);
        const std::string dots(1 << 20, '.');
        // 1024 writes of a mebibyte make one row of a gibibyte, with no line end.
        for (int i = 0; i < 1024; ++i)
            ASSERT_EQ(std::fwrite(dots.data(), 1, dots.size(), out), dots.size());
        // The compressing stream is closed first, because closing it writes the end of the zstd
        // data into raw, which has to be open still.
        ASSERT_EQ(std::fclose(out), 0);
        ASSERT_EQ(std::fclose(raw), 0);
    }
    ASSERT_LT(fs::file_size(path), 1u << 20);
    // The limit holds for a whole process and its hard value cannot be raised again without
    // privilege, so a child takes it and the test process keeps its own.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const rlimit limit{256u << 20, 256u << 20};
        ::setrlimit(RLIMIT_DATA, &limit);
        // Each path leaves through _exit, so the child never returns into GoogleTest or flushes
        // output buffers copied from the parent. The exit code carries the result.
        try {
            ReadStart(path);
        } catch (const FileRefused& e) {
            const bool named = std::string(e.what()).find(":1: the pattern is larger than any "
                                                          "grid") != std::string::npos;
            ::_exit(named ? 0 : 1);
        } catch (...) {
            ::_exit(2);
        }
        ::_exit(3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child killed by a signal has no exit code; the raw status is printed instead.
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: another message, 2: out of memory, 3: read";
}

TEST(StartFile, FitsAGridOfItsOwnSizeOrLarger)
{
    // The one live cell would fit a 4x3 grid too, so the refusal below comes from the pattern's
    // size, dead border included.
    verdalis::results::Start pattern{.id = {"p", ""}, .world = {}, .pattern = {5, 3, {{0, 0}}}};
    EXPECT_NO_THROW(pattern.CheckGrid(5, 3));
    EXPECT_THROW(pattern.CheckGrid(4, 3), FileRefused);
    EXPECT_THROW(pattern.CheckGrid(5, 2), FileRefused);
    World w({.cols = 6, .rows = 3, .random = RandomSource::Fixed(2)});
    verdalis::results::Start world{
        .id = {"w", ""},
        .world = verdalis::results::WorldFile{.world = w.Snapshot(), .curve = {}},
        .pattern = {}};
    // A world file fits its own grid alone: 7x3 is refused though larger, and 3x6 though it has
    // the same 18 cells.
    EXPECT_NO_THROW(world.CheckGrid(6, 3));
    EXPECT_THROW(world.CheckGrid(7, 3), FileRefused);
    EXPECT_THROW(world.CheckGrid(3, 6), FileRefused);
}

// A run begins as the batch begins it: a pattern through Setup after the
// run's seed, a world file's cells with the run's seed after them.
TEST(RunStartOf, BeginsFromAPatternOrAWorldFileWithTheRunsSeed)
{
    const StepInputs in{.percent = 40, .deathAge = 9};
    // The same values reach the run in two calls: 77 and 3 through Repeat, the inputs and the flag
    // through Begin.
    const std::uint64_t seed = verdalis::RunSeed(77, in, true, 3);
    const auto pattern = std::make_shared<verdalis::results::Start>(
        verdalis::results::Start{.id = {}, .world = {}, .pattern = {2, 1, {{0, 0}, {1, 0}}}});
    // The runs and worlds compared here start from different fixed sources, so they can agree only
    // if the run's seed replaces them.
    verdalis::Run a({.cols = 15, .rows = 15, .random = RandomSource::Fixed(1)},
                    verdalis::results::RunStartOf(pattern));
    a.Repeat(77, 3);
    a.Begin(in, true);
    World b({.cols = 15, .rows = 15, .random = RandomSource::Fixed(2)});
    // The seed must be set before Setup, which draws the random cells from it.
    b.SeedFixed(seed);
    b.Setup(40, true, &pattern->pattern);
    EXPECT_TRUE(SameWorld(a.world(), b));
    EXPECT_EQ(a.Curve(), std::vector<std::int64_t>{b.LiveCount()});

    // The world file's own random state gives way to the run's seed.
    World saved({.cols = 15, .rows = 15, .random = RandomSource::Fixed(5)});
    for (int k = 0; k < 6; ++k)
        saved.Step(in);
    // This start is built in memory, past the file reader's checks, so its two counts need not
    // match six steps; they show that the curve is carried over unchanged.
    const auto world = std::make_shared<verdalis::results::Start>(verdalis::results::Start{
        .id = {},
        .world = verdalis::results::WorldFile{.world = saved.Snapshot(), .curve = {4, 5}},
        .pattern = {}});
    verdalis::Run c({.cols = 15, .rows = 15, .random = RandomSource::Fixed(1)},
                    verdalis::results::RunStartOf(world));
    c.Repeat(77, 3);
    c.Begin(in, false);
    EXPECT_EQ(c.world().StepCount(), 6);
    EXPECT_EQ(c.Curve(), (std::vector<std::int64_t>{4, 5}));
    // The snapshot was taken before this, so the file's state keeps the old random source while
    // saved goes on with the run's seed.
    saved.SeedFixed(verdalis::RunSeed(77, in, false, 3));
    for (int k = 0; k < 10; ++k)
        ASSERT_EQ(c.Step(), saved.Step(in));
    EXPECT_TRUE(SameWorld(c.world(), saved));
    // Without a seed, the file's own random source goes on.
    verdalis::Run d({.cols = 15, .rows = 15, .random = RandomSource::Fixed(1)},
                    verdalis::results::RunStartOf(world));
    // No Repeat comes before this Begin, so there is no run seed to apply.
    d.Begin(in, false);
    EXPECT_EQ(d.world().Random().State(), world->world->world.random);
}

} // namespace
