#pragma once

#include <cstdint>

namespace verdalis {

class TCanvas;

// One square of the grid, every field by name: what World::Cell reads out of
// the world's compact planes and RestoreCell puts back. State goes through
// SetState. X, Y and Size are fixed at construction.
class TCell {
public:
    double Prob = 0.0;     // growth probability of the next draw
    std::int32_t Born = 0; // step at which the age clock last started
    std::int32_t Age = 0;  // StepCount - Born, recomputed every step
    std::int32_t Gray = 0; // gray level to paint; only the low 8 bits show
    std::int32_t X = 0;    // centre pixel on the drawing image
    std::int32_t Y = 0;
    std::int32_t Size = 0;  // half the edge of the painted square
    std::int32_t State = 0; // 0 dead, 1 alive

    TCell() = default;
    TCell(std::int32_t x, std::int32_t y, std::int32_t size) : X(x), Y(y), Size(size) {}

    static TCell Create(std::int32_t x, std::int32_t y, std::int32_t size) { return {x, y, size}; }

    void SetState(std::int32_t value) { State = value; }

    // Paints the (2 Size) x (2 Size) block round (X, Y) in the gray of Gray's low 8 bits.
    void Draw(TCanvas& canvas) const;

    // 0x00BBGGRR colour of a gray level, taken modulo 256 as two's complement does.
    static std::uint32_t GrayColor(std::int32_t gray)
    {
        return (static_cast<std::uint32_t>(gray) & 0xFFu) * 0x010101u;
    }
    // The stored pixel (see TImage) a cell of this gray paints its block with:
    // the same in every byte order, as all three channels are equal. What
    // Draw and every step's kernel paint with (the vector kernel builds the
    // same bits lane by lane).
    static std::uint32_t GrayPixel(std::int32_t gray) { return 0xFF000000u | GrayColor(gray); }
};

} // namespace verdalis
