/*
 * Allocates the pixel buffer behind an image and paints solid blocks and framed rectangles into
 * it. Rectangle breaks its figure into five Block calls, and Block cuts each to the visible size
 * first, because FillBlock writes wherever it is told.
 */
#include "canvas.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <stdexcept>

namespace verdalis {

namespace {
constexpr std::size_t kRowAlign = 64; // bytes

int AlignedStride(int width)
{
    // 64 / 4 = 16 pixels a line, so a width of 101 becomes 116 / 16 * 16 = 112.
    const int perLine = static_cast<int>(kRowAlign / sizeof(std::uint32_t));
    return (width + perLine - 1) / perLine * perLine;
}
} // namespace

// Memory from aligned_alloc must go back through free; delete[] on it would be undefined.
void TImage::FreeDeleter::operator()(std::uint32_t* p) const { std::free(p); }

TImage::TImage(int width, int height, int bufferWidth, int bufferHeight, const KeepGoing& keepGoing)
    : width_(width), height_(height)
{
    if (width < 0 || height < 0 || bufferWidth < 0 || bufferHeight < 0)
        throw std::invalid_argument("image size must not be negative");
    stride_ = AlignedStride(std::max(width, bufferWidth));
    bufferHeight_ = std::max(height, bufferHeight);
    const std::size_t count = static_cast<std::size_t>(stride_) * bufferHeight_;
    // With either side zero no buffer exists and Empty() holds, though width_ and height_ keep the
    // values given.
    if (count == 0) return;
    // The stride is a whole number of 64-byte lines, as aligned_alloc wants.
    void* p = std::aligned_alloc(kRowAlign, count * sizeof(std::uint32_t));
    if (p == nullptr) throw std::bad_alloc();
    pixels_.reset(static_cast<std::uint32_t*>(p));
    // A fresh bitmap is black; visible pixels that no cell covers stay so.
    for (int y = 0; y < bufferHeight_; ++y) {
        std::fill_n(Row(y), stride_, 0xFF000000u);
        GoOnOrStop(keepGoing);
    }
}

std::uint32_t TImage::Pixel(int x, int y) const
{
    // Checked against the visible size, so the padding right of and below it is refused too.
    if (x < 0 || y < 0 || x >= width_ || y >= height_)
        throw std::out_of_range("pixel outside the image");
    return ToColor(Row(y)[x]);
}

void TCanvas::Block(int x1, int y1, int x2, int y2, std::uint32_t pixel)
{
    x1 = std::max(x1, 0);
    y1 = std::max(y1, 0);
    x2 = std::min(x2, image_->Width());
    y2 = std::min(y2, image_->Height());
    if (x1 >= x2 || y1 >= y2) return;
    FillBlock(image_->Row(y1) + x1, image_->Stride(), x2 - x1, y2 - y1, pixel);
}

void TCanvas::Rectangle(int x1, int y1, int x2, int y2)
{
    if (x2 < x1) std::swap(x1, x2);
    if (y2 < y1) std::swap(y1, y2);
    if (x1 == x2 || y1 == y2) return;
    const int w = std::max(penWidth_, 1);
    // Frame first, then the interior inside it.
    Block(x1, y1, x2, std::min(y1 + w, y2), pen_);
    // A pen wider than the box is held at its near edge: y1 = 0, y2 = 3, w = 5 starts at 0, not
    // -2.
    Block(x1, std::max(y2 - w, y1), x2, y2, pen_);
    Block(x1, y1, std::min(x1 + w, x2), y2, pen_);
    Block(std::max(x2 - w, x1), y1, x2, y2, pen_);
    // A box no wider or higher than two pens has no interior; the corners then meet or cross and
    // Block draws nothing.
    Block(x1 + w, y1 + w, x2 - w, y2 - w, brush_);
}

} // namespace verdalis
