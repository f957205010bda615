#pragma once

// The sweep every kernel of the update pass goes by.
//
// The neighbour pass and the update pass (ages, death of age, the growth draw
// of flagged cells, gray level and paint) run in one sweep down the rows, the
// hot loop of the whole program. For each row y: the start states of row
// y + kRingAhead go into the ring (RingRow); row y + 1's flags are ORed
// together from the ring and its draws made, one per flagged cell in order,
// with the generator alone on its chain of operations (PrepareRow); then row
// y's cells are updated by the growth rule (growth_rule.h), one at a time or
// several at once, and painted as they go. So the flags all come from the
// states at the start of the step, and the draws go to the flagged cells in
// the order of the update pass: the results are those of the neighbour rule
// over the whole grid followed by the growth rule cell after cell, as the
// tests' reference step reads (tests/reference_step.h).
//
// Included by the kernels' files only; everything here is inlined into them.

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "units.h"
#include "update_pass.h"

namespace verdalis::kernels {

// The first half of the neighbour rule: the states of row r at the start of the
// step, copied into a ring with a one-cell border that repeats the opposite
// edge, so the flags need no wrapping of their own. The update pass copies
// each row kRingAhead rows before it updates it, and the last row and the
// first ones before it changes any cell, so the ring only ever holds start
// states.
[[gnu::always_inline]] inline void RingRow(const Pass& p, int r)
{
    const int cols = p.cols;
    const std::size_t w = static_cast<std::size_t>(cols) + 2;
    std::uint8_t* out = p.ring + static_cast<std::size_t>(r + 1) * w;
    std::copy_n(p.cells.state + static_cast<std::ptrdiff_t>(r) * cols, cols, out + 1);
    out[0] = out[cols];
    out[cols + 1] = out[1];
    if (r == p.rows - 1) std::copy_n(out, w, p.ring);
    if (r == 0) std::copy_n(out, w, p.ring + static_cast<std::size_t>(p.rows + 1) * w);
}

constexpr int kRingAhead = 3; // rows; far enough that the cells' loads are done when needed

[[gnu::always_inline]] inline void RingStart(const Pass& p)
{
    RingRow(p, p.rows - 1);
    for (int r = 0; r < kRingAhead && r < p.rows - 1; ++r)
        RingRow(p, r);
}

[[gnu::always_inline]] inline void RingAhead(const Pass& p, int y)
{
    if (!p.ringFilled && y + kRingAhead < p.rows - 1) RingRow(p, y + kRingAhead);
}

// Rows [from, to) of the ring, for a pass over a band of rows: RingRow
// writes each row's own places alone, so threads may fill bands side by side.
inline void FillRing(const Pass& p, int from, int to)
{
    for (int r = from; r < to; ++r)
        RingRow(p, r);
}

// Row y's flags from the ring. The model only ever stores 0 or 1 in State, so
// "the eight states add up to at least 1" is "any of them is set".
[[gnu::always_inline]] inline bool FlagRow(const Pass& p, int y, std::uint8_t* __restrict flags)
{
    const int cols = p.cols;
    const std::size_t w = static_cast<std::size_t>(cols) + 2;
    const std::uint8_t* __restrict up = p.ring + static_cast<std::size_t>(y) * w;
    const std::uint8_t* __restrict mid = up + w;
    const std::uint8_t* __restrict down = mid + w;
    std::uint8_t all = 1;
    for (int x = 0; x < cols; ++x) {
        const std::uint8_t f = up[x] | up[x + 1] | up[x + 2] | mid[x] | mid[x + 2] | down[x] |
                               down[x + 1] | down[x + 2];
        flags[x] = f;
        all &= f;
    }
    return all != 0;
}

// The growth draws of a row, one per flagged cell in order, each stored at
// its cell; the draws of unflagged cells are left as they were and not read.
[[gnu::always_inline]] inline void DrawRow(const Pass& p, bool allFlagged,
                                           const std::uint8_t* __restrict flags,
                                           std::uint64_t* __restrict draws)
{
    const int cols = p.cols;
    Xoshiro256 rng = *p.rng;
    if (allFlagged) {
#pragma GCC unroll 4
        for (int x = 0; x < cols; ++x)
            draws[x] = rng.Next();
    } else {
        std::int32_t* __restrict drawAt = p.drawAt;
        int drawn = 0;
        for (int x = 0; x < cols; ++x) {
            drawAt[drawn] = x;
            drawn += flags[x];
        }
        for (int k = 0; k < drawn; ++k)
            draws[drawAt[k]] = rng.Next();
    }
    *p.rng = rng;
}

// Flags and draws of row y into buffer y % 2.
[[gnu::always_inline]] inline void PrepareRow(const Pass& p, int y)
{
    const int b = y & 1;
    DrawRow(p, FlagRow(p, y, p.flags[b]), p.flags[b], p.draws[b]);
}

// The start of a pass: the ring's first rows unless it is filled already,
// and the first row's flags and draws.
[[gnu::always_inline]] inline void BeginPass(const Pass& p)
{
    if (!p.ringFilled) RingStart(p);
    PrepareRow(p, p.rowBegin);
}

// The top left pixel of cell x's block in a row of blocks starting at px, or
// null without an image.
[[gnu::always_inline]] inline std::uint32_t* PixelsAt(std::uint32_t* px, int x,
                                                      std::ptrdiff_t down = 0)
{
    return px ? px + down + kCellPitch * x : nullptr;
}

// Row y of the sweep: first the ring is filled ahead and the next row's flags
// and draws are made, then the row's own inputs are handed out. Every kernel
// goes down the rows this way.
struct RowInputs {
    const std::uint8_t* flags;
    const std::uint64_t* draws;
    CellPlanes cells; // the row's first cell
    std::uint32_t* px; // the top left pixel of the row's blocks, null without an image
};

[[gnu::always_inline]] inline RowInputs BeginRow(const Pass& p, int y)
{
    RingAhead(p, y);
    if (y + 1 < p.rowEnd) PrepareRow(p, y + 1);
    const std::ptrdiff_t first = static_cast<std::ptrdiff_t>(y) * p.cols;
    return {p.flags[y & 1], p.draws[y & 1],
            {p.cells.born + first, p.cells.age + first, p.cells.prob + first,
             p.cells.state + first},
            PixelsAt(p.image, 0, kCellPitch * y * p.stride)};
}

} // namespace verdalis::kernels
