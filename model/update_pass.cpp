// The plain kernel: the sweep with the growth rule applied one cell at a
// time. It runs on any processor, and it is what the vector kernel must match.
#include "update_pass.h"

#include <cstdint>

#include "canvas.h"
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
    Word zero = 0, one = 1;

    static OneCell For(const Pass& p)
    {
        return {.step = p.step, .deathAge = U(p.deathAge), .base = p.base};
    }
    static bool Any(bool m) { return m; }
    static bool Above(Word a, Word b) { return Wrap(a) > Wrap(b); }
    static bool Below(Real a, Real b) { return a < b; }
    static bool Equal(Word a, Word b) { return a == b; }
    static bool Equal(Real a, Real b) { return a == b; }
    static bool And(bool a, bool b) { return a & b; }
    static bool AndNot(bool a, bool b) { return !a & b; }
    template <class T> static T Pick(bool m, T yes, T no) { return m ? yes : no; }
    static Real SquareWhere(bool m, Real p) { return m ? p * p : p; }
};

// The cells of row r from x on; returns how many of them live.
template <bool Painting>
[[gnu::always_inline]] inline std::int64_t UpdateCells(const Pass& p, const OneCell& k,
                                                       const RowInputs& r, int x)
{
    std::int64_t live = 0;
    for (; x < p.cols; ++x) {
        TCell& cell = r.cells[x];
        const std::int32_t was = cell.Gray;
        Growing<OneCell> c{
            .prob = cell.Prob, .born = U(cell.Born), .age = 0, .state = U(cell.State), .gray = 0};
        Grow(k, c, r.flags[x] != 0, Xoshiro256::ToDouble(r.draws[x]));
        cell.Prob = c.prob;
        cell.Born = Wrap(c.born);
        cell.Age = Wrap(c.age);
        cell.Gray = Wrap(c.gray);
        cell.SetState(Wrap(c.state));
        live += c.state;
        // The image shows every cell's gray from before the step (whoever
        // changes a cell paints it), so a cell whose gray stays needs no paint.
        if constexpr (Painting)
            if (cell.Gray != was)
                FillBlock(PixelsAt(r.px, x), p.stride, kCellPitch, kCellPitch,
                          TCell::GrayPixel(cell.Gray));
    }
    return live;
}

template <bool Painting> std::int64_t RunPlainPass(const Pass& pass)
{
    const Pass p = pass; // a local copy: the stores into cells cannot change it
    const OneCell k = OneCell::For(p);
    std::int64_t live = 0;
    BeginPass<GatherStates>(p);
    for (int y = p.rowBegin; y < p.rowEnd; ++y)
        live += UpdateCells<Painting>(p, k, BeginRow<GatherStates>(p, y), 0);
    return live;
}

} // namespace

std::int64_t RunPassPortable(const Pass& p)
{
    return p.image ? RunPlainPass<true>(p) : RunPlainPass<false>(p);
}

void FillRingPortable(const Pass& p, int from, int to) { FillRing<GatherStates>(p, from, to); }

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
