// The cells' painting and the canvas under it.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>

#include "canvas.h"
#include "cell_P.h"

namespace {

using verdalis::TCanvas;
using verdalis::TCell;
using verdalis::TImage;

// Three different bytes, so a mix-up of the colour channels would show, and a colour that no test
// paints with, so an untouched pixel can be told from a painted one.
constexpr std::uint32_t kBackground = 0x123456;

// Pen and brush both get the colour because Rectangle draws its edge with the pen and only the
// inside with the brush. The canvas here ends with the function, so each test makes its own for
// the returned image.
TImage Filled(int w, int h, std::uint32_t color)
{
    TImage image(w, h);
    TCanvas canvas(image);
    canvas.SetPenColor(color);
    canvas.SetBrushColor(color);
    canvas.Rectangle(0, 0, w, h);
    return image;
}

// Counts the pixels of the given colour; with bounds, checks they are exactly
// the pixels x0..x1-1, y0..y1-1.
void ExpectExactly(const TImage& image, std::uint32_t color, int x0, int y0, int x1, int y1)
{
    // Every pixel is looked at, so paint outside the block fails as well as a hole in it. Bounds
    // with x0 equal to x1 hold no pixel and demand background everywhere.
    for (int y = 0; y < image.Height(); ++y)
        for (int x = 0; x < image.Width(); ++x) {
            const bool inside = x >= x0 && x < x1 && y >= y0 && y < y1;
            EXPECT_EQ(image.Pixel(x, y), inside ? color : kBackground) << "at " << x << "," << y;
        }
}

struct PaintCase {
    const char* name;
    std::int32_t gray;
    std::uint32_t color;
};

// Only the TEST_P below uses this fixture. The plain tests that share its name derive from
// ::testing::Test and have no GetParam.
class CellPaint : public ::testing::TestWithParam<PaintCase> {};

TEST_P(CellPaint, UsesLowEightBitsOfGray)
{
    TImage image = Filled(12, 12, kBackground);
    TCanvas canvas(image);
    // The position is the centre and the size is half the side: 6 - 2 = 4 up to but not including
    // 6 + 2 = 8, a block of 4 by 4 pixels.
    TCell cell = TCell::Create(6, 6, 2);
    cell.Gray = GetParam().gray;
    cell.Draw(canvas);
    ExpectExactly(image, GetParam().color, 4, 4, 8, 8);
}

// The low byte is used for all three channels. -5 is 0xFFFFFFFB and gives FB, 300 is 0x12C and
// gives 2C, and INT32_MIN is 0x80000000 and gives 00. Values are cut, not clamped: clamping would
// turn 300 into white.
INSTANTIATE_TEST_SUITE_P(Grays, CellPaint,
                         ::testing::Values(PaintCase{"Black", 0, 0x000000},
                                           PaintCase{"White", 255, 0xFFFFFF},
                                           PaintCase{"Minus5", -5, 0xFBFBFB},
                                           PaintCase{"Three00", 300, 0x2C2C2C},
                                           PaintCase{"Mid", 105, 0x696969},
                                           PaintCase{"MostNegative", INT32_MIN, 0x000000}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CellPaint, CellAtTwoTwoPaintsTheTopLeftFourByFourBlockOnly)
{
    TImage image = Filled(8, 8, kBackground);
    TCanvas canvas(image);
    TCell cell = TCell::Create(2, 2, 2);
    cell.Gray = 255;
    cell.Draw(canvas);
    ExpectExactly(image, 0xFFFFFF, 0, 0, 4, 4);
}

TEST(CellPaint, NeighbouringCellsTileWithoutGapOrOverlap)
{
    TImage image = Filled(8, 4, kBackground);
    TCanvas canvas(image);
    // The centres are 4 apart, twice the size. The left cell ends before 2 + 2 = 4, and the right
    // one starts at 6 - 2 = 4.
    TCell left = TCell::Create(2, 2, 2), right = TCell::Create(6, 2, 2);
    left.Gray = 10;
    right.Gray = 20;
    left.Draw(canvas);
    right.Draw(canvas);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(image.Pixel(x, y), x < 4 ? 0x0A0A0Au : 0x141414u) << x << "," << y;
}

TEST(CellPaint, SetStateAloneDoesNotChangeThePicture)
{
    TImage image = Filled(4, 4, kBackground);
    TCanvas canvas(image);
    TCell cell = TCell::Create(2, 2, 2);
    cell.Draw(canvas); // black
    // The state is only stored. The picture follows once the caller has set Gray from it and
    // called Draw, in that order.
    cell.SetState(1);
    EXPECT_EQ(cell.State, 1);
    EXPECT_EQ(image.Pixel(1, 1), 0x000000u);
    cell.Gray = 255 * cell.State;
    cell.Draw(canvas);
    EXPECT_EQ(image.Pixel(1, 1), 0xFFFFFFu);
}

TEST(CellPaint, CreateSetsPositionAndZeroesTheRest)
{
    // Made in memory full of other bytes, so that a field Create leaves alone shows.
    alignas(TCell) unsigned char storage[sizeof(TCell)];
    std::memset(storage, 0xA5, sizeof storage);
    const TCell& c = *new (storage) TCell(TCell::Create(6, 10, 2));
    EXPECT_EQ(c.X, 6);
    EXPECT_EQ(c.Y, 10);
    EXPECT_EQ(c.Size, 2);
    // Compares the bits, since a floating-point negative zero would also be equal to 0.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(c.Prob), 0u);
    EXPECT_EQ(c.Born, 0);
    EXPECT_EQ(c.Age, 0);
    EXPECT_EQ(c.Gray, 0);
    EXPECT_EQ(c.State, 0);
}

TEST(Canvas, RectangleFramesWithThePenFillsWithTheBrushAndExcludesRightAndBottom)
{
    TImage image = Filled(10, 10, kBackground);
    TCanvas canvas(image);
    // Width 0 still has to give a frame one pixel wide.
    canvas.SetPenWidth(0);
    canvas.SetPenColor(0x0000FF);   // red as 0x00BBGGRR
    canvas.SetBrushColor(0x00FF00); // green
    canvas.Rectangle(2, 3, 7, 8);   // pixels 2..6 across, 3..7 down
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) {
            const bool inside = x >= 2 && x <= 6 && y >= 3 && y <= 7;
            // The last column and row of the frame are 6 and 7, one less than the right and bottom
            // given to Rectangle.
            const bool frame = inside && (x == 2 || x == 6 || y == 3 || y == 7);
            const std::uint32_t want = !inside ? kBackground : frame ? 0x0000FFu : 0x00FF00u;
            EXPECT_EQ(image.Pixel(x, y), want) << x << "," << y;
        }
}

TEST(Canvas, StoresColoursInTheLayoutOfRgb32)
{
    TImage image(1, 1);
    TCanvas canvas(image);
    canvas.SetPenColor(0x0000FF); // red
    canvas.SetBrushColor(0x0000FF);
    canvas.Rectangle(0, 0, 1, 1);
    // Row gives the stored value, with red in the high colour byte; Pixel turns it back into the
    // 0x00BBGGRR form that the pen was given.
    EXPECT_EQ(image.Row(0)[0], 0xFFFF0000u); // 0xAARRGGBB with opaque alpha
    EXPECT_EQ(image.Pixel(0, 0), 0x0000FFu);
}

TEST(Canvas, ClipsAtEveryEdge)
{
    TImage image = Filled(6, 6, kBackground);
    TCanvas canvas(image);
    // Pen and brush are the same, so this checks which pixels are covered, not where the frame of
    // a clipped rectangle runs.
    canvas.SetPenColor(0xFFFFFF);
    canvas.SetBrushColor(0xFFFFFF);
    canvas.Rectangle(-2, -2, 2, 2); // only 0..1 visible
    canvas.Rectangle(4, 4, 9, 9);   // only 4..5 visible
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x) {
            const bool lit = (x < 2 && y < 2) || (x >= 4 && y >= 4);
            EXPECT_EQ(image.Pixel(x, y), lit ? 0xFFFFFFu : kBackground) << x << "," << y;
        }
}

TEST(Canvas, EmptyRectanglePaintsNothing)
{
    TImage image = Filled(4, 4, kBackground);
    TCanvas canvas(image);
    canvas.SetPenColor(0xFFFFFF);
    // The first rectangle has no width and the second no height. The white pen would show a frame
    // drawn in spite of that.
    canvas.Rectangle(1, 1, 1, 3);
    canvas.Rectangle(1, 2, 3, 2);
    ExpectExactly(image, 0xFFFFFF, 0, 0, 0, 0);
}

TEST(Image, RowsAreAlignedAndTheBufferCoversTheRequestedArea)
{
    // The image is 405 by 3, while the buffer is asked to cover 408 by 8. Stride and height may
    // come out larger, hence the checks with "at least".
    TImage image(405, 3, 408, 8);
    EXPECT_EQ(image.Width(), 405);
    EXPECT_EQ(image.Height(), 3);
    EXPECT_GE(image.Stride(), 408);
    EXPECT_GE(image.BufferHeight(), 8);
    // Row 1 depends on the stride as well as on the start of the buffer. 408 pixels of 4 bytes are
    // 1632 bytes, not a multiple of 64, so rows packed that tightly could not all be aligned.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(image.Row(1)) % 64, 0u);
    EXPECT_EQ(image.Pixel(404, 2), 0x000000u); // a fresh image is black
    // Column 405 lies inside the wider buffer but outside the image, and it is the image's width
    // that counts.
    EXPECT_THROW(image.Pixel(405, 0), std::out_of_range);
}

} // namespace
