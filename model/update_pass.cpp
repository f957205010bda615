// The plain kernel: the sweep with the growth rule applied one cell at a
// time. It runs on any processor, and it is what the vector kernel must match.
#include "update_pass.h"

#include <cstdint>

#include "canvas.h"
#include "cell_P.h"
#include "sweep.h"
#include "units.h"

namespace verdalis::kernels {

namespace {

#define VERDALIS_RULE_TARGET
#include "growth_rule.h"
#undef VERDALIS_RULE_TARGET

// The growth rule's lanes for a single cell: a mask is a bool.
struct OneCell {
    using Word = std::uint32_t;
    using Real = double;
    using Mask = bool;
    Word step, deathAge;
    Real base;
    Word baseCode;
    const double* probValues;
    const std::int32_t* probSquares;
    Word zero = 0, one = 1;

    static OneCell For(const Pass& p)
    {
        return {.step = p.step,
                .deathAge = U(p.deathAge),
                .base = p.base,
                .baseCode = p.baseCode,
                .probValues = p.probValues,
                .probSquares = p.probSquares};
    }
    static bool Any(bool m) { return m; }
    static bool Above(Word a, Word b) { return Wrap(a) > Wrap(b); }
    static bool Below(Real a, Real b) { return a < b; }
    static bool Equal(Word a, Word b) { return a == b; }
    static bool Equal(Real a, Real b) { return a == b; }
    static bool And(bool a, bool b) { return a & b; }
    static bool AndNot(bool a, bool b) { return !a & b; }
    template <class T> static T Pick(bool m, T yes, T no) { return m ? yes : no; }
    Real ProbOf(Word code) const { return probValues[code]; }
    Word SquareWhere(bool m, Word code) const { return m ? U(probSquares[code]) : code; }
};

// The cells of row r from x on; returns how many of them live.
template <bool Painting>
[[gnu::always_inline]] inline std::int64_t UpdateCells(const Pass& p, const OneCell& k,
                                                       const RowInputs& r, int x)
{
    std::int64_t live = 0;
    const CellPlanes& cells = r.cells;
    for (; x < p.cols; ++x) {
        Growing<OneCell> c{.prob = cells.prob[x],
                           .born = U(cells.born[x]),
                           .age = 0,
                           .state = cells.state[x],
                           .gray = 0};
        // The image shows every cell's gray from before the step (whoever
        // changes a cell otherwise paints it), so a cell whose gray stays
        // needs no paint.
        const std::uint32_t was = Painting ? GrayOfAge(U(cells.age[x]), c.state) : 0;
        Grow(k, c, r.flags[x] != 0, Xoshiro256::ToDouble(r.draws[x]));
        cells.prob[x] = static_cast<std::uint16_t>(c.prob);
        cells.born[x] = Wrap(c.born);
        cells.age[x] = Wrap(c.age);
        cells.state[x] = static_cast<std::uint8_t>(c.state);
        live += c.state;
        if constexpr (Painting)
            if (c.gray != was)
                FillBlock(PixelsAt(r.px, x), p.stride, kCellPitch, kCellPitch,
                          TCell::GrayPixel(Wrap(c.gray)));
    }
    return live;
}

template <bool Painting> std::int64_t RunPlainPass(const Pass& pass)
{
    const Pass p = pass; // a local copy: the stores into cells cannot change it
    const OneCell k = OneCell::For(p);
    std::int64_t live = 0;
    BeginPass(p);
    for (int y = p.rowBegin; y < p.rowEnd; ++y)
        live += UpdateCells<Painting>(p, k, BeginRow(p, y), 0);
    return live;
}

} // namespace

std::int64_t RunPassPortable(const Pass& p)
{
    return p.image ? RunPlainPass<true>(p) : RunPlainPass<false>(p);
}

void FillRingRows(const Pass& p, int from, int to) { FillRing(p, from, to); }

std::int64_t CountDraws(const Pass& p, int from, int to)
{
    std::int64_t count = 0;
    std::uint8_t* flags = p.flags[0];
    for (int y = from; y < to; ++y) {
        if (FlagRow(p, y, flags)) {
            count += p.cols;
            continue;
        }
        std::uint32_t row = 0; // a row has fewer than 2^31 cells
        for (int x = 0; x < p.cols; ++x)
            row += flags[x];
        count += row;
    }
    return count;
}

} // namespace verdalis::kernels
