// The images: the PNG files must hold exactly what the model painted.
#include <gtest/gtest.h>

#include <png.h>

#include "batch_test_util.h"
#include "png_writer.h"
#include "runner.h"
#include "world.h"

namespace {

using verdalis::RandomSource;
using verdalis::TImage;
using verdalis::World;
using verdalis::batch::RunSeed;

// Reads the tool's PNG files back with libpng and compares them with images drawn by a World that
// is run here in the test. ModelRun repeats a single run of a batch from its seed, combination and
// run number, ReadPng unpacks a file into RGB bytes, and ExpectSame sets the two side by side.
// This works only while ModelRun seeds, sets up and steps its world just as the batch does, since
// both must draw the same random numbers. The last test covers write errors instead.
struct Rgb {
    int width = 0, height = 0;
    std::vector<std::uint8_t> bytes; // R, G, B per pixel, row by row
};

Rgb ReadPng(const std::string& path)
{
    png_image image{};
    // libpng's simplified interface wants the structure zeroed and the version set before the
    // first call.
    image.version = PNG_IMAGE_VERSION;
    Rgb rgb;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        ADD_FAILURE() << path << ": " << image.message;
        // The empty result has size 0 x 0, so ExpectSame stops at its size checks.
        return rgb;
    }
    // Set after the header is read and before the size is computed: PNG_IMAGE_SIZE and the final
    // read both go by this format, here 3 bytes a pixel.
    image.format = PNG_FORMAT_RGB;
    rgb.width = static_cast<int>(image.width);
    rgb.height = static_cast<int>(image.height);
    rgb.bytes.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgb.bytes.data(), 0, nullptr))
        ADD_FAILURE() << path << ": " << image.message;
    return rgb;
}

// Compares a PNG with the model's image pixel by pixel.
void ExpectSame(const Rgb& png, const TImage& image)
{
    // Fatal, because the loops below index the PNG's bytes by the size of the model's image.
    ASSERT_EQ(png.width, image.Width());
    ASSERT_EQ(png.height, image.Height());
    int wrong = 0;
    for (int y = 0; y < image.Height(); ++y)
        for (int x = 0; x < image.Width(); ++x) {
            const std::uint32_t c = image.Pixel(x, y); // 0x00BBGGRR
            const std::uint8_t* p = &png.bytes[3 * (static_cast<std::size_t>(y) * png.width + x)];
            // Red goes into the lowest byte to match the model's order: bytes 1, 2, 3 become
            // 0x030201.
            const std::uint32_t got = p[0] | p[1] << 8 | p[2] << 16;
            // Only the first five wrong pixels are reported, so a wholly different image does not
            // flood the log.
            if (got != c && ++wrong <= 5)
                ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << got
                              << " instead of " << c;
        }
}

// The world a run of the batch uses, stepped as the batch steps it.
std::unique_ptr<World> ModelRun(int cols, int rows, int percent, int death, bool randomCells,
                                std::uint64_t seed, std::int64_t run, int steps)
{
    auto world = std::make_unique<World>(
        verdalis::WorldConfig{.cols = cols, .rows = rows, .random = RandomSource::Fixed(0)});
    // Replaces the placeholder seed given above, and must come before Setup so that random seed
    // cells are drawn from the run's own seed.
    world->SeedFixed(RunSeed(seed, {percent, death}, randomCells, run));
    world->Setup(std::to_string(percent), randomCells);
    // With 0 steps the world stays as Setup left it, which is what the first frame shows.
    for (int i = 0; i < steps; ++i)
        world->Step({.percent = percent, .deathAge = death});
    return world;
}

TEST(Png, CertainTrajectoryMatchesTheModelImage)
{
    batch_test::TempDir dir;
    const auto r = batch_test::RunTool({"--grid", "9x7", "--percent", "100", "--steps", "3",
                                        "--seed", "5", "--png", dir / "p.png"});
    ASSERT_EQ(r.status, 0) << r.err;
    const Rgb png = ReadPng(dir / "p.png");
    ExpectSame(png, ModelRun(9, 7, 100, 30, false, 5, 1, 3)->DrawImage());
    // The 7 x 7 square round the centre (4, 4) wraps over the rows: every row is
    // alive from column 1 to 7, the seed itself white at 255 - 5 * 2 = 245.
    ASSERT_EQ(png.width, 36);
    // Gives the red byte of a pixel. A cell is 4 pixels wide, 9 x 4 = 36 a row, so cell (4, 4)
    // begins at pixel (16, 16).
    const auto at = [&](int x, int y) { return png.bytes[3 * (y * 36 + x)]; };
    EXPECT_EQ(at(4 * 4, 4 * 4), 245);
    EXPECT_EQ(at(0, 0), 0);
    EXPECT_EQ(at(4 * 8, 0), 0);
    EXPECT_NE(at(4 * 1, 0), 0);
}

// A random trajectory, the first run being run 3 with random seed cells.
TEST(Png, FirstRunOfTheBatchIsTheOnePainted)
{
    batch_test::TempDir dir;
    // Two combinations of runs 3 to 5 on two threads may finish in any order; the picture must
    // still be that of percent 45, run 3.
    const auto r = batch_test::RunTool(
        {"--grid", "23x17", "--percent", "45,60", "--steps", "30", "--seed", "31", "--random-cells",
         "--runs", "3", "--first-run", "3", "--threads", "2", "--png", dir / "p.png"});
    ASSERT_EQ(r.status, 0) << r.err;
    ExpectSame(ReadPng(dir / "p.png"), ModelRun(23, 17, 45, 30, true, 31, 3, 30)->DrawImage());
}

TEST(Png, FramesEveryKStepsNumberedFromZero)
{
    batch_test::TempDir dir;
    // Every third of 7 steps gives steps 0, 3 and 6, hence three frames; step 7 appears only in
    // last.png. Neither level of movie/frames exists beforehand.
    const auto r = batch_test::RunTool({"--grid", "13x13", "--percent", "50", "--steps", "7",
                                        "--seed", "8", "--frames", dir / "movie/frames", "--every",
                                        "3", "--png", dir / "last.png"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir / "movie/frames"))
        names.push_back(e.path().filename().string());
    // The numbers are padded with zeros, so sorting by name is sorting by step, and names[i] shows
    // step 3 * i.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"frame_000000.png", "frame_000001.png",
                                               "frame_000002.png"}));
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        ExpectSame(ReadPng(dir / ("movie/frames/" + names[i])),
                   ModelRun(13, 13, 50, 30, false, 8, 1, 3 * i)->DrawImage());
    }
    ExpectSame(ReadPng(dir / "last.png"), ModelRun(13, 13, 50, 30, false, 8, 1, 7)->DrawImage());
}

TEST(Png, WriterFailsWithTheFileName)
{
    World world({.cols = 2, .rows = 2, .random = RandomSource::Fixed(1)});
    // The folder does not exist, so this overload fails on opening the file.
    EXPECT_THROW(verdalis::batch::WritePng("/nonexistent-folder/x.png", world.DrawImage()),
                 std::runtime_error);
    // A full device: the write itself fails.
    if (std::FILE* full = std::fopen("/dev/full", "wb")) {
        EXPECT_THROW(verdalis::batch::WritePng(full, world.DrawImage(), "/dev/full"),
                     std::runtime_error);
        // The stream belongs to the caller, who closes it even after WritePng has thrown.
        std::fclose(full);
    }
}

} // namespace
