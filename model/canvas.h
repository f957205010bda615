#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "keep_going.h"

namespace verdalis {

// The drawing image: 32-bit pixels laid out as QImage::Format_RGB32 reads them
// (0xFFRRGGBB in native byte order), rows of Stride() pixels. The buffer may be
// wider and taller than the visible Width() x Height(); what lies beyond is
// painted but never shown, which is how clipping at the right and bottom works
// for whole cells. Rows start 64-byte aligned.
class TImage {
public:
    TImage() = default;
    // Visible size width x height; the buffer covers at least bufferWidth x
    // bufferHeight. keepGoing is asked between rows as the buffer is filled.
    TImage(int width, int height, int bufferWidth = 0, int bufferHeight = 0,
           const KeepGoing& keepGoing = {});

    int Width() const { return width_; }
    int Height() const { return height_; }
    int Stride() const { return stride_; } // in pixels
    int BufferHeight() const { return bufferHeight_; }
    bool Empty() const { return pixels_ == nullptr; }

    std::uint32_t* Row(int y) { return pixels_.get() + static_cast<std::ptrdiff_t>(y) * stride_; }
    const std::uint32_t* Row(int y) const
    {
        return pixels_.get() + static_cast<std::ptrdiff_t>(y) * stride_;
    }
    std::uint32_t* Bits() { return pixels_.get(); }
    const std::uint32_t* Bits() const { return pixels_.get(); }

    // Pixel as 0x00BBGGRR, the colour value the canvas takes.
    std::uint32_t Pixel(int x, int y) const;

    // 0x00BBGGRR -> stored pixel, and back.
    static std::uint32_t ToPixel(std::uint32_t color)
    {
        return 0xFF000000u | ((color & 0xFFu) << 16) | (color & 0xFF00u) | ((color >> 16) & 0xFFu);
    }
    static std::uint32_t ToColor(std::uint32_t pixel)
    {
        return ((pixel & 0xFFu) << 16) | (pixel & 0xFF00u) | ((pixel >> 16) & 0xFFu);
    }

private:
    struct FreeDeleter {
        void operator()(std::uint32_t* p) const;
    };
    int width_ = 0, height_ = 0, stride_ = 0, bufferHeight_ = 0;
    std::unique_ptr<std::uint32_t[], FreeDeleter> pixels_;
};

// Fills rows x cols pixels from topLeft on, rows stride pixels apart, with
// pixel: a block as a cell paints it, with no clipping; every painter of
// cells (TCanvas, the step's plain kernel) fills its blocks through it.
inline void FillBlock(std::uint32_t* topLeft, std::ptrdiff_t stride, int cols, int rows,
                      std::uint32_t pixel)
{
    for (int y = 0; y < rows; ++y, topLeft += stride)
        for (int x = 0; x < cols; ++x)
            topLeft[x] = pixel;
}

// What the cells paint with: pen width and colour, brush colour and the filled
// rectangle of the classic desktop painter. Colours are 0x00BBGGRR and are
// converted once per call. Drawing is clipped to the visible image.
class TCanvas {
public:
    explicit TCanvas(TImage& image) : image_(&image) {}

    void SetPenWidth(int width) { penWidth_ = width; }
    void SetPenColor(std::uint32_t color) { pen_ = TImage::ToPixel(color); }
    void SetBrushColor(std::uint32_t color) { brush_ = TImage::ToPixel(color); }

    // Outline with the pen, interior with the brush, over the pixels x1..x2-1 and
    // y1..y2-1 (right and bottom edges excluded). A pen width of 0 or 1 draws a
    // one-pixel outline; a wider pen keeps its whole width inside the box.
    void Rectangle(int x1, int y1, int x2, int y2);
    // The pixels x1..x2-1, y1..y2-1 in one stored pixel (not a colour),
    // clipped to the visible image; pens and brushes stay as they are.
    void Block(int x1, int y1, int x2, int y2, std::uint32_t pixel);

private:
    TImage* image_;
    int penWidth_ = 1;
    std::uint32_t pen_ = 0xFF000000u;
    std::uint32_t brush_ = 0xFFFFFFFFu;
};

} // namespace verdalis
