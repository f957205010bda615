// The movie writer: every format reads back with the frames, size and rate
// asked for; the lossless ones give the frames back byte for byte, H.264 close
// to them; bad targets are refused with one line and leave nothing; an
// interrupted movie leaves nothing, or a playable .partial when asked.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "errors.h"
#include "movie_reader.h"
#include "movie_writer.h"
#include "output_file.h"
#include "run.h"
#include "scratch_folder.h"

namespace {

namespace fs = std::filesystem;
using movie_test::Psnr;
using movie_test::ReadBack;
using results_test::Folder;
using verdalis::movie::MovieWriter;
using verdalis::movie::Picture;

// The world's frames of a small run: cells of many ages and grays.
std::vector<Picture> WorldFrames(int steps, int scale = 1)
{
    verdalis::Run run({.cols = 24, .rows = 20, .random = verdalis::RandomSource::Fixed(0)});
    run.Repeat(7, 3);
    run.Begin({.percent = 50, .deathAge = 30}, true);
    std::vector<Picture> frames(static_cast<std::size_t>(steps) + 1);
    verdalis::movie::Enlarge(run.world().DrawImage(), scale, frames[0]);
    for (int k = 1; k <= steps; ++k) {
        run.Step();
        verdalis::movie::Enlarge(run.world().DrawImage(), scale,
                                 frames[static_cast<std::size_t>(k)]);
    }
    return frames;
}

void Write(const std::string& path, const std::vector<Picture>& frames, int fps)
{
    MovieWriter movie(path, "--movie", frames[0].width, frames[0].height, fps);
    for (const Picture& frame : frames)
        movie.Add(frame);
    movie.Finish();
}

std::set<std::string> Listing(const Folder& folder)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(fs::path(folder / "")))
        names.insert(entry.path().filename().string());
    return names;
}

struct FormatCase {
    const char* name;
    const char* file;
    const char* codec; // as the decoder names it
    double minPsnr;    // 99: exact
};

class MovieFormats : public ::testing::TestWithParam<FormatCase> {};

// A rate of 25 a second is a whole number of a GIF's hundredths (4).
TEST_P(MovieFormats, ReadsBackWithFramesSizeAndRate)
{
    const FormatCase& c = GetParam();
    Folder folder;
    const auto frames = WorldFrames(11, 2);
    Write(folder / c.file, frames, 25);
    EXPECT_EQ(Listing(folder), std::set<std::string>{c.file}) << "no .partial stays";
    const auto movie = ReadBack(folder / c.file);
    EXPECT_EQ(movie.codec, c.codec);
    EXPECT_EQ(movie.width, frames[0].width);
    EXPECT_EQ(movie.height, frames[0].height);
    EXPECT_NEAR(movie.fps, 25.0, 1e-6);
    ASSERT_EQ(movie.frames.size(), frames.size());
    for (std::size_t k = 0; k < frames.size(); ++k) {
        if (c.minPsnr >= 99)
            ASSERT_EQ(movie.frames[k], frames[k].pixels) << "frame " << k;
        else
            EXPECT_GE(Psnr(movie.frames[k], frames[k].pixels), c.minPsnr) << "frame " << k;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Formats, MovieFormats,
    ::testing::Values(FormatCase{"Mp4", "run.mp4", "h264", 40.0},
                      FormatCase{"Webm", "run.webm", "vp9", 30.0},
                      // The world shows grays only, which a GIF's palette holds exactly.
                      FormatCase{"Gif", "run.gif", "gif", 99},
                      FormatCase{"Mkv", "run.MKV", "ffv1", 99}),
    [](const auto& info) { return std::string(info.param.name); });

// A frame of more than 256 colours (the whole window, with smoothed text):
// the GIF keeps every gray and the curve's red exactly, and puts the rest
// near.
TEST(MovieGif, KeepsGraysAndTheCurvesRedBeyond256Colours)
{
    Folder folder;
    Picture frame{.width = 320, .height = 40, .pixels = {}};
    frame.pixels.resize(320 * 40);
    const std::uint32_t red = 0xFFFF0000u;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 320; ++x) {
            std::uint32_t p;
            if (y < 10)
                p = 0xFF000000u | (x % 256) * 0x010101u; // every gray
            else if (y < 20)
                p = red; // the curve
            else
                p = 0xFF000000u | (static_cast<std::uint32_t>(x) << 8) |
                    static_cast<std::uint32_t>(y * 3); // blues and greens
            frame.pixels[static_cast<std::size_t>(y) * 320 + static_cast<std::size_t>(x)] = p;
        }
    Write(folder / "w.gif", {frame, frame}, 25);
    const auto movie = ReadBack(folder / "w.gif");
    ASSERT_EQ(movie.frames.size(), 2u);
    int grayExact = 0;
    for (int x = 0; x < 256; ++x)
        grayExact += movie.frames[1][static_cast<std::size_t>(x)] ==
                     frame.pixels[static_cast<std::size_t>(x)];
    EXPECT_GE(grayExact, 255) << "at most the rarest gray gives way to the red";
    for (int x = 0; x < 320; ++x)
        EXPECT_EQ(movie.frames[1][static_cast<std::size_t>(15 * 320 + x)], red);
}

// Frames of odd size are made even for H.264 by repeating the last column
// and row; what was given comes back close.
TEST(MovieMp4, OddFramesAreMadeEven)
{
    Folder folder;
    Picture frame{
        .width = 33, .height = 21, .pixels = std::vector<std::uint32_t>(33 * 21, 0xFFFFFFFFu)};
    Write(folder / "odd.mp4", {frame, frame, frame}, 30);
    const auto movie = ReadBack(folder / "odd.mp4");
    EXPECT_EQ(movie.width, 34);
    EXPECT_EQ(movie.height, 22);
    EXPECT_EQ(movie.frames.size(), 3u);
    EXPECT_NEAR(movie.fps, 30.0, 1e-6);
}

struct RefusalCase {
    const char* name;
    const char* target; // in the scratch folder
    const char* words;  // in the one-line message
};

class MovieRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(MovieRefusal, OneLineAndNothingLeft)
{
    const RefusalCase& c = GetParam();
    Folder folder;
    fs::create_directory(folder / "run.mp4"); // a folder where the movie would go
    fs::create_symlink(folder / "victim", folder / "planted.mp4.partial");
    const auto before = Listing(folder);
    try {
        MovieWriter movie(folder / c.target, "--movie", 40, 40, 30);
        FAIL() << "not refused";
    } catch (const verdalis::results::BadInput& e) {
        const std::string what = e.what();
        EXPECT_EQ(what.find('\n'), std::string::npos);
        EXPECT_EQ(what.rfind("--movie: ", 0), 0u) << what;
        EXPECT_NE(what.find(c.words), std::string::npos) << what;
    }
    EXPECT_EQ(Listing(folder), before);
    EXPECT_FALSE(fs::exists(folder / "victim"));
}

INSTANTIATE_TEST_SUITE_P(Targets, MovieRefusal,
                         ::testing::Values(RefusalCase{"UnknownExtension", "run.avi",
                                                       "must end in .mp4, .webm, .gif, .mkv"},
                                           RefusalCase{"NoExtension", "run", "is not a movie name"},
                                           RefusalCase{"Folder", "run.mp4", "is a folder"},
                                           RefusalCase{"PlantedLink", "planted.mp4",
                                                       "planted.mp4.partial' exists"},
                                           RefusalCase{"NoFolder", "none/run.gif", "no folder"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A movie never finished leaves nothing; one kept when cut plays as far as it
// went, and only as NAME.partial.
TEST(MovieInterrupted, LeavesNothingOrAPlayablePartial)
{
    Folder folder;
    const auto frames = WorldFrames(5);
    {
        MovieWriter movie(folder / "gone.mkv", "--movie", frames[0].width, frames[0].height, 30);
        for (const Picture& frame : frames)
            movie.Add(frame);
    }
    EXPECT_TRUE(Listing(folder).empty());
    {
        MovieWriter movie(folder / "cut.mp4", "--movie", frames[0].width, frames[0].height, 30);
        for (int k = 0; k < 4; ++k)
            movie.Add(frames[static_cast<std::size_t>(k)]);
        movie.KeepCut();
    }
    EXPECT_EQ(Listing(folder), std::set<std::string>{"cut.mp4.partial"});
    EXPECT_EQ(ReadBack(folder / "cut.mp4.partial").frames.size(), 4u);
}

} // namespace
