// The programs' movies as a user makes them: verdalis --movie replays a batch
// run frame for frame, refuses bad options in one line before any step, and
// stops cleanly on a signal.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "movie_reader.h"
#include "png_reader.h"
#include "tool_process.h"

namespace {

namespace fs = std::filesystem;
using batch_test::TempDir;
using batch_test::Tool;
using movie_test::Png;
using movie_test::ReadBack;
using movie_test::ReadPng;

// The frame's pixels each made a scale x scale block.
std::vector<std::uint32_t> Enlarged(const Png& png, int scale)
{
    std::vector<std::uint32_t> out;
    for (int y = 0; y < png.height * scale; ++y)
        for (int x = 0; x < png.width * scale; ++x)
            out.push_back(png.pixels[static_cast<std::size_t>(y / scale * png.width + x / scale)]);
    return out;
}

int Window(const std::vector<std::string>& args, std::string* err = nullptr)
{
    Tool tool(VERDALIS_WINDOW_EXE, args);
    const int status = tool.WaitAtMost(std::chrono::seconds(60));
    if (err) *err = tool.Err();
    return status;
}

// The batch's frames of one run, every `every` steps up to steps.
std::vector<Png> BatchFrames(const TempDir& dir, const std::string& seed, const std::string& run,
                             int steps, int every)
{
    Tool batch({"--seed", seed, "--first-run", run, "--runs", "1", "--steps", std::to_string(steps),
                "--frames", dir / "frames", "--every", std::to_string(every), "--table",
                dir / "t.csv", "--quiet"});
    EXPECT_EQ(batch.Wait(), 0) << batch.Err();
    std::vector<Png> frames;
    for (int k = 0; k * every <= steps; ++k) {
        char name[32];
        std::snprintf(name, sizeof name, "frame_%06d.png", k);
        frames.push_back(ReadPng(dir / ("frames/" + std::string(name))));
    }
    return frames;
}

TEST(WindowMovie, ReplaysTheBatchRunFrameForFrame)
{
    TempDir dir;
    std::string err;
    ASSERT_EQ(
        Window({"--seed", "7", "--run", "3", "--movie-steps", "40", "--movie", dir / "run3.mkv"},
               &err),
        0)
        << err;
    EXPECT_EQ(err, "");
    const auto movie = ReadBack(dir / "run3.mkv");
    const auto frames = BatchFrames(dir, "7", "3", 40, 1);
    ASSERT_EQ(movie.frames.size(), 41u);
    ASSERT_EQ(movie.width, frames[0].width);
    ASSERT_EQ(movie.height, frames[0].height);
    for (std::size_t k = 0; k < frames.size(); ++k)
        ASSERT_EQ(movie.frames[k], frames[k].pixels) << "frame " << k;
    EXPECT_NEAR(movie.fps, 30.0, 1e-6);
}

// A frame every 5 steps, each pixel a 2 x 2 block, at 12 a second, of a run
// with its own inputs on a grid of its own.
TEST(WindowMovie, EveryScaleAndRateOnAGridOfItsOwn)
{
    TempDir dir;
    std::string err;
    ASSERT_EQ(Window({"--seed",
                      "11",
                      "--run",
                      "2",
                      "--grid",
                      "30x20",
                      "--percent",
                      "70",
                      "--death-age",
                      "12",
                      "--random-cells",
                      "--movie-steps",
                      "20",
                      "--movie-every",
                      "5",
                      "--movie-scale",
                      "2",
                      "--fps",
                      "12",
                      "--movie",
                      dir / "m.mkv"},
                     &err),
              0)
        << err;
    Tool batch({"--seed",      "11",      "--first-run",    "2",        "--runs",       "1",
                "--steps",     "20",      "--grid",         "30x20",    "--percent",    "70",
                "--death-age", "12",      "--random-cells", "--frames", dir / "frames", "--every",
                "5",           "--table", dir / "t.csv",    "--quiet"});
    ASSERT_EQ(batch.Wait(), 0) << batch.Err();
    const auto movie = ReadBack(dir / "m.mkv");
    ASSERT_EQ(movie.frames.size(), 5u);
    EXPECT_EQ(movie.width, 2 * 30 * 4);
    EXPECT_NEAR(movie.fps, 12.0, 1e-6);
    for (int k = 0; k < 5; ++k) {
        char name[32];
        std::snprintf(name, sizeof name, "frames/frame_%06d.png", k);
        ASSERT_EQ(movie.frames[static_cast<std::size_t>(k)], Enlarged(ReadPng(dir / name), 2))
            << "frame " << k;
    }
}

// The whole form: one frame a step, of the form's size, larger than the world.
TEST(WindowMovie, WindowViewHasAFrameAStep)
{
    TempDir dir;
    std::string err;
    ASSERT_EQ(
        Window({"--movie-view", "window", "--movie-steps", "3", "--movie", dir / "w.mkv"}, &err), 0)
        << err;
    const auto movie = ReadBack(dir / "w.mkv");
    EXPECT_EQ(movie.frames.size(), 4u);
    EXPECT_GT(movie.width, 404);
    EXPECT_NE(movie.frames[0], movie.frames[3]);
}

struct BadCase {
    const char* name;
    std::vector<std::string> args; // "@" stands for the scratch folder
    const char* words;
};

class WindowMovieRefusal : public ::testing::TestWithParam<BadCase> {};

TEST_P(WindowMovieRefusal, OneLineExitTwoNothingLeft)
{
    const BadCase& c = GetParam();
    TempDir dir;
    fs::create_directory(dir / "folder.mp4");
    fs::create_symlink(dir / "victim", dir / "planted.gif.partial");
    const auto before = dir.Entries();
    std::vector<std::string> args;
    for (const std::string& a : c.args)
        args.push_back(a[0] == '@' ? dir / a.substr(1) : a);
    std::string err;
    EXPECT_EQ(Window(args, &err), 2);
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_EQ(err.rfind("verdalis: ", 0), 0u) << err;
    EXPECT_NE(err.find(c.words), std::string::npos) << err;
    EXPECT_EQ(dir.Entries(), before);
    EXPECT_FALSE(fs::exists(dir / "victim"));
}

INSTANTIATE_TEST_SUITE_P(
    Options, WindowMovieRefusal,
    ::testing::Values(
        BadCase{"UnknownFormat", {"--movie", "@run.avi", "--movie-steps", "3"}, "must end in"},
        BadCase{"NoSteps", {"--movie", "@run.mp4"}, "--movie needs --movie-steps"},
        BadCase{"StepsAlone", {"--movie-steps", "3"}, "--movie-steps needs --movie"},
        BadCase{"View",
                {"--movie", "@r.mp4", "--movie-steps", "3", "--movie-view", "all"},
                "not world or window"},
        BadCase{"Scale",
                {"--movie", "@r.mp4", "--movie-steps", "3", "--movie-scale", "x"},
                "--movie-scale: 'x'"},
        BadCase{"Folder", {"--movie", "@folder.mp4", "--movie-steps", "3"}, "is a folder"},
        BadCase{"PlantedLink", {"--movie", "@planted.gif", "--movie-steps", "3"}, "exists"}),
    [](const auto& info) { return std::string(info.param.name); });

// Stopped while it renders: nothing is left, or with --movie-keep the frames
// so far, playable, as NAME.partial and never under NAME.
TEST(WindowMovie, SignalLeavesNothingOrTheKeptPartial)
{
    for (const bool keep : {false, true}) {
        TempDir dir;
        std::vector<std::string> args{"--grid",    "8x8",     "--movie-steps",
                                      "100000000", "--movie", dir / "long.mp4"};
        if (keep) args.push_back("--movie-keep");
        Tool tool(VERDALIS_WINDOW_EXE, args);
        ASSERT_TRUE(batch_test::WaitForSize(dir / "long.mp4.partial", 2000));
        tool.Signal(SIGTERM);
        EXPECT_EQ(tool.WaitAtMost(std::chrono::seconds(30)), 130);
        EXPECT_NE(tool.Err().find("stopped by SIGTERM at step "), std::string::npos) << tool.Err();
        if (!keep) {
            EXPECT_TRUE(dir.Entries().empty());
            continue;
        }
        EXPECT_EQ(dir.Entries(), std::vector<std::string>{"long.mp4.partial"});
        EXPECT_GT(ReadBack(dir / "long.mp4.partial").frames.size(), 10u);
    }
}

// A movie past the file size limit fails its write: one line, nothing left,
// and no NAME.partial to block the next try.
TEST(WindowMovie, FileSizeLimitLeavesNothing)
{
    TempDir dir;
    // ulimit -f counts blocks of 512 bytes in sh: 50 of them are a few frames.
    Tool tool("/bin/sh", {"-c", "ulimit -f 50; exec \"$0\" \"$@\"", VERDALIS_WINDOW_EXE, "--grid",
                          "64x64", "--movie-steps", "400", "--movie", dir / "big.mkv"});
    EXPECT_EQ(tool.WaitAtMost(std::chrono::seconds(60)), 1) << tool.Err();
    EXPECT_EQ(tool.Err(), "verdalis: cannot write " + (dir / "big.mkv") + ": File too large\n");
    EXPECT_TRUE(dir.Entries().empty());
}

} // namespace
