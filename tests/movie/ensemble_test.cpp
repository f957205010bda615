// verdalis-batch --movie: each tile holds its run's frames exactly, the table
// is the same bytes as without the movie, and frames that would not fit are
// refused in one line before any run, leaving nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ensemble_movie.h"
#include "movie_reader.h"
#include "png_reader.h"
#include "tool_process.h"

namespace {

namespace fs = std::filesystem;
using batch_test::ReadFile;
using batch_test::TempDir;
using batch_test::Tool;

// Two percents times two death ages times four runs make 16 runs. Six steps give seven frames, as
// the start is frame 0. No output is named here: each test adds its own.
const std::vector<std::string> kBatch{"--seed", "9",         "--grid", "12x10",       "--steps",
                                      "6",      "--percent", "40,70",  "--death-age", "5,30",
                                      "--runs", "4",         "--quiet"};

std::vector<std::string> With(std::vector<std::string> more)
{
    std::vector<std::string> args = kBatch;
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// 16 runs, 4 combinations x 4: tile i shows run i of the table, step by step.
TEST(EnsembleMovie, TilesHoldTheRunsFramesAndTheTableIsUnchanged)
{
    TempDir dir;
    // The same batch runs twice, with and without the movie, so that a difference in the tables
    // can only come from the movie.
    Tool with(With({"--table", dir / "with.csv", "--stats", dir / "with-stats.csv", "--movie",
                    dir / "e.mkv", "--fps", "10"}));
    ASSERT_EQ(with.Wait(), 0) << with.Err();
    Tool without(With({"--table", dir / "without.csv", "--stats", dir / "without-stats.csv"}));
    ASSERT_EQ(without.Wait(), 0) << without.Err();
    // The header's command line differs by the movie's words, and only there.
    const auto body = [](std::string csv) {
        // Cuts from the command header up to its newline, which stays. A table without that header
        // makes erase throw out_of_range, so the test fails rather than comparing whole files.
        const auto at = csv.find("# command: ");
        return csv.erase(at, csv.find('\n', at) - at);
    };
    EXPECT_EQ(body(ReadFile(dir / "with.csv")), body(ReadFile(dir / "without.csv")));
    EXPECT_EQ(body(ReadFile(dir / "with-stats.csv")), body(ReadFile(dir / "without-stats.csv")));

    const auto movie = movie_test::ReadBack(dir / "e.mkv");
    // These values repeat kBatch and must change with it, since the expected layout is worked out
    // from them.
    verdalis::results::BatchParams params;
    params.cols = 12;
    params.rows = 10;
    params.percents = {40, 70};
    params.deathAges = {5, 30};
    params.runs = verdalis::results::RunNumbers(1, 4);
    const auto layout = verdalis::batch::LayoutTiles(
        params, verdalis::batch::TileJobs(params, verdalis::batch::MovieTiles::Runs));
    // The sizes and the frame count are asserted before the loops below, which index the frames'
    // pixels by them.
    ASSERT_EQ(movie.width, layout.width);
    ASSERT_EQ(movie.height, layout.height);
    EXPECT_NEAR(movie.fps, 10.0, 1e-6);
    ASSERT_EQ(movie.frames.size(), 7u);
    // The percent changes slowest, then the death age, then the run. Tile 6 is combination 1, run
    // 3: percent 40, death age 30.
    const int percents[] = {40, 40, 70, 70}, deaths[] = {5, 30, 5, 30};
    for (int tile = 0; tile < 16; ++tile) {
        const int combination = tile / 4, run = tile % 4 + 1;
        TempDir frames;
        // The same seed with --first-run replays this one run alone and writes its frames as PNGs.
        // The comparison needs a run to depend on the seed and its number, not on the runs beside
        // it.
        Tool one({"--seed", "9", "--grid", "12x10", "--steps", "6", "--percent",
                  std::to_string(percents[combination]), "--death-age",
                  std::to_string(deaths[combination]), "--first-run", std::to_string(run), "--runs",
                  "1", "--frames", frames / "f", "--table", frames / "t.csv", "--quiet"});
        ASSERT_EQ(one.Wait(), 0) << one.Err();
        // Tiles fill rows from the left with 4 pixels between them, and the label lies above the
        // world's picture. With 4 columns tile 6 would be in column 2 of row 1, so x0 would be 2 *
        // (tileWidth + 4).
        const int x0 = tile % layout.columns * (layout.tileWidth + 4);
        const int y0 = tile / layout.columns * (layout.tileHeight + 4) + layout.labelHeight;
        for (int k = 0; k < 7; ++k) {
            char name[32];
            std::snprintf(name, sizeof name, "f/frame_%06d.png", k);
            const auto png = movie_test::ReadPng(frames / name);
            // Only the world's picture is compared, pixel by pixel; labels and gaps are not.
            for (int y = 0; y < png.height; ++y)
                for (int x = 0; x < png.width; ++x)
                    ASSERT_EQ(movie.frames[static_cast<std::size_t>(k)][static_cast<std::size_t>(
                                  (y0 + y) * movie.width + x0 + x)],
                              png.pixels[static_cast<std::size_t>(y * png.width + x)])
                        << "tile " << tile << " frame " << k << " at " << x << "," << y;
        }
    }
}

// Four combinations give four tiles instead of 16. Only the width and the number of frames are
// checked here, not the pixels.
TEST(EnsembleMovie, CombinationsGiveOneTileEach)
{
    TempDir dir;
    Tool tool(With({"--table", dir / "t.csv", "--movie", dir / "c.gif", "--movie-tiles",
                    "combinations", "--fps", "20"}));
    ASSERT_EQ(tool.Wait(), 0) << tool.Err();
    verdalis::results::BatchParams params;
    params.cols = 12;
    params.rows = 10;
    params.percents = {40, 70};
    params.deathAges = {5, 30};
    const auto layout = verdalis::batch::LayoutTiles(
        params, verdalis::batch::TileJobs(params, verdalis::batch::MovieTiles::Combinations));
    const auto movie = movie_test::ReadBack(dir / "c.gif");
    EXPECT_EQ(movie.width, layout.width);
    EXPECT_EQ(movie.frames.size(), 7u);
}

// An argument that starts with @ names a path in the scratch folder; words is a part of the
// message that must appear.
struct Refused {
    const char* name;
    std::vector<std::string> args;
    const char* words;
};

class EnsembleRefusal : public ::testing::TestWithParam<Refused> {};

TEST_P(EnsembleRefusal, OneLineExitTwoNothingLeft)
{
    TempDir dir;
    fs::create_directory(dir / "folder.mp4");
    // The link points to a file that does not exist. Opening the .partial name for writing through
    // it would create victim, which the last check would find.
    fs::create_symlink(dir / "victim", dir / "planted.mkv.partial");
    // Listed after the folder and the link are made, so the comparison at the end finds only what
    // the tool adds or removes, the table t.csv included.
    const auto before = dir.Entries();
    std::vector<std::string> args{"--steps", "3", "--table", dir / "t.csv", "--quiet"};
    for (const std::string& a : GetParam().args)
        args.push_back(a[0] == '@' ? dir / a.substr(1) : a);
    Tool tool(args);
    EXPECT_EQ(tool.Wait(), 2);
    const std::string err = tool.Err();
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(err.find(GetParam().words), std::string::npos) << err;
    EXPECT_EQ(dir.Entries(), before);
    EXPECT_FALSE(fs::exists(dir / "victim"));
}

// 65 runs pass the limit of 64 tiles even with a single combination. For TooWide, 600 cells of 4
// pixels make a tile 2400 wide, and two of them with the gap of 4 make 4804.
INSTANTIATE_TEST_SUITE_P(
    Options, EnsembleRefusal,
    ::testing::Values(
        Refused{"TooManyTiles", {"--runs", "65", "--movie", "@m.mp4"}, "more tiles than 64"},
        Refused{"TooWide",
                {"--runs", "4", "--grid", "600x10", "--movie", "@m.mp4"},
                "4804 x 120 pixels, more than 4096 a side"},
        Refused{"UnknownFormat", {"--movie", "@m.mov"}, "must end in"},
        Refused{"Folder", {"--movie", "@folder.mp4"}, "is a folder"},
        Refused{"PlantedLink", {"--movie", "@planted.mkv"}, "exists"},
        Refused{"Tiles", {"--movie", "@m.mp4", "--movie-tiles", "all"}, "--movie-tiles"},
        Refused{"Resume", {"--movie", "@m.mp4", "--resume"}, "--movie cannot be resumed"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
