// The AVX2 kernel: the sweep of sweep.h with the growth rule of growth_rule.h,
// its rows four cells at a time.
#include "update_pass.h"

#if defined(__x86_64__)

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "cpu_features.h"
#include "sweep.h"
#include "units.h"

namespace verdalis::kernels {

namespace {

// The vector helpers below, the growth rule's among them, are written with
// the compiler's vector types alone and always inlined into RunPassAvx2,
// which alone carries the target: so no vector ever crosses a call and the
// calling convention for AVX-sized arguments does not matter (the build turns
// GCC's note about it off for this file).
#define VERDALIS_AVX2 VERDALIS_TARGET(VERDALIS_AVX2_FEATURES)
#define VERDALIS_RULE_TARGET
#include "growth_rule.h"
#include "one_cell.h"
#undef VERDALIS_RULE_TARGET

using V4q = std::int64_t __attribute__((vector_size(32)));
using V4d = double __attribute__((vector_size(32)));
using V8u = std::uint32_t __attribute__((vector_size(32)));
using V8i = std::int32_t __attribute__((vector_size(32)));

// The kernel reads and writes four cells as five 32-byte blocks and picks the
// fields out by their places, which are these.
static_assert(std::endian::native == std::endian::little);
static_assert(sizeof(TCell) == 40, "four cells are five 32-byte blocks");
static_assert(offsetof(TCell, Prob) == 0 && offsetof(TCell, Born) == 8 &&
                  offsetof(TCell, Age) == 12 && offsetof(TCell, Gray) == 16 &&
                  offsetof(TCell, State) == 32,
              "the blends below take the fields from these places");

// Picks dword j of b where bit j of Mask is set, else of a: one blend.
template <unsigned Mask> [[gnu::always_inline]] inline V8u Blend(V8u a, V8u b)
{
    return __builtin_shufflevector(a, b, Mask & 1 ? 8 : 0, Mask & 2 ? 9 : 1, Mask & 4 ? 10 : 2,
                                   Mask & 8 ? 11 : 3, Mask & 16 ? 12 : 4, Mask & 32 ? 13 : 5,
                                   Mask & 64 ? 14 : 6, Mask & 128 ? 15 : 7);
}
template <unsigned Mask> [[gnu::always_inline]] inline V4q Blend(V4q a, V4q b)
{
    return __builtin_shufflevector(a, b, Mask & 1 ? 4 : 0, Mask & 2 ? 5 : 1, Mask & 4 ? 6 : 2,
                                   Mask & 8 ? 7 : 3);
}
template <class To, class From> [[gnu::always_inline]] inline To As(From v)
{
    return std::bit_cast<To>(v);
}

// Where the fields sit in a cell, in 64-bit words: Prob; Born with Age above
// it (the heads); Gray with X above it; State with the padding above it.
constexpr int kWords = static_cast<int>(sizeof(TCell) / 8);
constexpr int kProbAt = offsetof(TCell, Prob) / 8;
constexpr int kHeadsAt = offsetof(TCell, Born) / 8;
constexpr int kGrayAt = offsetof(TCell, Gray) / 8;
constexpr int kStateAt = offsetof(TCell, State) / 8;
static_assert(offsetof(TCell, Born) % 8 == 0 && offsetof(TCell, Age) == offsetof(TCell, Born) + 4 &&
              offsetof(TCell, Gray) % 8 == 0 && offsetof(TCell, State) % 8 == 0);

// Word `at` of cell i is word 5 i + at of the four cells: in block
// (5 i + at) / 4, lane (i + at) % 4. So each lane of a block holds the field
// of a different cell, and a field's four words are one in each lane.
struct Blocks {
    V4q b0, b1, b2, b3, b4;
    template <int K> [[gnu::always_inline]] V4q Get() const
    {
        static_assert(K >= 0 && K < 5);
        if constexpr (K == 0) return b0;
        if constexpr (K == 1) return b1;
        if constexpr (K == 2) return b2;
        if constexpr (K == 3) return b3;
        return b4;
    }
};

// The block whose lane `lane` holds the word `at` of a cell.
constexpr int BlockOf(int at, int lane) { return (kWords * ((lane - at) & 3) + at) / 4; }

// Word `at` of the four cells, cell i in lane (i + at) % 4: lane j of the
// block that has it there, for each j.
template <int At> [[gnu::always_inline]] inline V4q Gather(const Blocks& b)
{
    return Blend<0b1100>(Blend<0b0010>(b.Get<BlockOf(At, 0)>(), b.Get<BlockOf(At, 1)>()),
                         Blend<0b1000>(b.Get<BlockOf(At, 2)>(), b.Get<BlockOf(At, 3)>()));
}
// From the gathered places to cell i in lane i, and back.
template <int At> [[gnu::always_inline]] inline V4q InOrder(V4q v)
{
    return __builtin_shufflevector(v, v, At & 3, (1 + At) & 3, (2 + At) & 3, (3 + At) & 3);
}
template <int At> [[gnu::always_inline]] inline V4q AtPlaces(V4q v)
{
    return __builtin_shufflevector(v, v, (0 - At) & 3, (1 - At) & 3, (2 - At) & 3, (3 - At) & 3);
}

// The 32-bit lanes of block `block` that hold the 32-bit words [first,
// first + count) of a cell.
constexpr unsigned PlaceMask(int block, int first, int count)
{
    unsigned mask = 0;
    for (int lane = 0; lane < 8; ++lane) {
        const int word = (8 * block + lane) % (2 * kWords);
        if (word >= first && word < first + count) mask |= 1u << lane;
    }
    return mask;
}
static_assert(PlaceMask(0, 0, 2) == 0x03 && PlaceMask(1, 8, 1) == 0x01 &&
                  PlaceMask(4, 2, 2) == 0x03,
              "the first block starts with cell 0, the last ends with cell 3");

// The new values of the four cells, each field at its places (AtPlaces).
struct Fields {
    V8u prob, heads, gray, state;
};

// Block K with the new Prob, Born, Age, Gray and State of the cells in it;
// X, Y, Size and the padding as they were.
template <int K> [[gnu::always_inline]] inline V4q PutBack(V4q block, const Fields& fresh)
{
    V8u v = As<V8u>(block);
    v = Blend<PlaceMask(K, 2 * kProbAt, 2)>(v, fresh.prob);
    v = Blend<PlaceMask(K, 2 * kHeadsAt, 2)>(v, fresh.heads);
    v = Blend<PlaceMask(K, 2 * kGrayAt, 1)>(v, fresh.gray);
    v = Blend<PlaceMask(K, 2 * kStateAt, 1)>(v, fresh.state);
    return As<V4q>(v);
}

// The per-step values, broadcast once, as the growth rule's lanes: lanes are
// 64 bits wide to match Prob, so a Word holds the cells' 32-bit values in its
// even 32-bit lanes (what the odd ones hold is never stored), and a Mask is
// all ones or all zeros in a cell's 64-bit lane.
struct Lanes {
    using Word = V8u;
    using Real = V4d;
    using Mask = V4q;
    V8u step, deathAge, zero, one;
    V4d base;

    // The 32-bit comparison's result of each even lane across its 64-bit lane.
    [[gnu::always_inline]] static V4q Widen(V8i m)
    {
        return As<V4q>(__builtin_shufflevector(m, m, 0, 0, 2, 2, 4, 4, 6, 6));
    }
    // Every lane goes through every part, without a branch.
    static constexpr bool Any(V4q) { return true; }
    [[gnu::always_inline]] static V4q Above(V8u a, V8u b) { return Widen(As<V8i>(a) > As<V8i>(b)); }
    [[gnu::always_inline]] static V4q Below(V4d a, V4d b) { return a < b; }
    [[gnu::always_inline]] static V4q Equal(V8u a, V8u b) { return Widen(a == b); }
    [[gnu::always_inline]] static V4q Equal(V4d a, V4d b) { return a == b; }
    [[gnu::always_inline]] static V4q And(V4q a, V4q b) { return a & b; }
    [[gnu::always_inline]] static V4q AndNot(V4q a, V4q b) { return ~a & b; }
    [[gnu::always_inline]] static V8u Pick(V4q m, V8u yes, V8u no) { return As<V8i>(m) ? yes : no; }
    [[gnu::always_inline]] static V4d Pick(V4q m, V4d yes, V4d no) { return m ? yes : no; }
    [[gnu::always_inline]] static V4d SquareWhere(V4q m, V4d p) { return m ? p * p : p; }
};

// Pixel line j of four cells' blocks (8 pixels, 32 bytes) from the cells'
// pixels in the even lanes: lane i shows cell (8 j + i) / kCellPitch.
constexpr int kPixelLines = 4 * kCellPitch / 8;
static_assert(4 * kCellPitch % 8 == 0, "four cells' pixels fill whole 32-byte lines");
template <int Line, std::size_t... Lane>
[[gnu::always_inline]] inline V8u PixelLine(V8u pixels, std::index_sequence<Lane...>)
{
    return __builtin_shufflevector(pixels, pixels,
                                   2 * ((8 * Line + static_cast<int>(Lane)) / kCellPitch)...);
}
template <std::size_t... Line>
[[gnu::always_inline]] inline void PaintRow(std::uint32_t* px, V8u pixels,
                                            std::index_sequence<Line...>)
{
    (..., [&] {
        const V8u line = PixelLine<Line>(pixels, std::make_index_sequence<8>());
        std::memcpy(px + 8 * Line, &line, sizeof line);
    }());
}

// Four cells at once, without a branch: the outcome of a draw is a coin toss
// that no branch predictor can learn. Four cells are 160 bytes, five 32-byte
// blocks; blends pick the fields out of them and put the new values back, so
// X, Y and Size are written back as they were read. Lanes are 64 bits wide to
// match Prob; the 32-bit fields live in their low halves and wrap there.
//
//   block 0: Prob0  Born0 Age0  Gray0 X0    Y0 Size0
//   block 1: State0 -     Prob1        Born1 Age1  Gray1 X1
//   block 2: Y1 Size1     State1 -     Prob2       Born2 Age2
//   block 3: Gray2 X2     Y2 Size2     State2 -    Prob3
//   block 4: Born3 Age3   Gray3 X3     Y3 Size3    State3 -
//
// (Gather, AtPlaces and PutBack work these places out from TCell's layout.)
//
// With an image it also paints the four cells' blocks, whose top left pixel
// is at px.
template <bool Painting>
[[gnu::always_inline]] inline void UpdateFour(const Lanes& k, TCell* c, const std::uint8_t* flags,
                                              const std::uint64_t* draws, std::uint32_t* px,
                                              std::ptrdiff_t stride, V8u& live)
{
    unsigned char* bytes = reinterpret_cast<unsigned char*>(c);
    Blocks b;
    std::memcpy(&b.b0, bytes, 32);
    std::memcpy(&b.b1, bytes + 32, 32);
    std::memcpy(&b.b2, bytes + 64, 32);
    std::memcpy(&b.b3, bytes + 96, 32);
    std::memcpy(&b.b4, bytes + 128, 32);
    V4d prob = As<V4d>(InOrder<kProbAt>(Gather<kProbAt>(b)));
    // Born in the low half of each lane, the old Age above it.
    V8u born = As<V8u>(InOrder<kHeadsAt>(Gather<kHeadsAt>(b)));
    // State in the low half of each lane, the padding after it above.
    V8u state = As<V8u>(InOrder<kStateAt>(Gather<kStateAt>(b)));
    const V4q flagged = V4q{flags[0], flags[1], flags[2], flags[3]} != 0;
    V4q raw;
    std::memcpy(&raw, draws, sizeof raw);
    const V4d r = V4d{Xoshiro256::ToDouble(raw[0]), Xoshiro256::ToDouble(raw[1]),
                      Xoshiro256::ToDouble(raw[2]), Xoshiro256::ToDouble(raw[3])};

    Growing<Lanes> g{.prob = prob, .born = born, .age = {}, .state = state, .gray = {}};
    Grow(k, g, flagged, r);
    prob = g.prob;
    born = g.born;
    state = g.state;
    const V8u age = g.age, gray = g.gray;

    // Born and Age side by side again, each cell's pair in its own lane.
    const V4q heads = As<V4q>(__builtin_shufflevector(born, age, 0, 8, 2, 10, 4, 12, 6, 14));
    const Fields fresh{.prob = As<V8u>(AtPlaces<kProbAt>(As<V4q>(prob))),
                       .heads = As<V8u>(AtPlaces<kHeadsAt>(heads)),
                       .gray = As<V8u>(AtPlaces<kGrayAt>(As<V4q>(gray))),
                       .state = As<V8u>(AtPlaces<kStateAt>(As<V4q>(state)))};
    b.b0 = PutBack<0>(b.b0, fresh);
    b.b1 = PutBack<1>(b.b1, fresh);
    b.b2 = PutBack<2>(b.b2, fresh);
    b.b3 = PutBack<3>(b.b3, fresh);
    b.b4 = PutBack<4>(b.b4, fresh);
    std::memcpy(bytes, &b.b0, 32);
    std::memcpy(bytes + 32, &b.b1, 32);
    std::memcpy(bytes + 64, &b.b2, 32);
    std::memcpy(bytes + 96, &b.b3, 32);
    std::memcpy(bytes + 128, &b.b4, 32);
    live += state;

    if constexpr (Painting) {
        // The gray's low 8 bits in all three channels, as TCell::Draw paints.
        const V8u pixels = ((gray & 0xFF) * 0x010101) | 0xFF000000;
        for (int row = 0; row < kCellPitch; ++row, px += stride)
            PaintRow(px, pixels, std::make_index_sequence<kPixelLines>());
    }
}

// The sweep, its rows four cells at a time and the rest one at a time.
template <bool Painting> [[gnu::always_inline]] inline std::int64_t RunPass4(const Pass& pass)
{
    const Pass p = pass; // a local copy: the stores into cells cannot change it
    const Lanes k{.step = V8u{} + p.step,
                  .deathAge = V8u{} + U(p.deathAge),
                  .zero = V8u{},
                  .one = V8u{} + 1u,
                  .base = V4d{} + p.base};
    const OneCell last = OneCell::For(p);
    std::int64_t live = 0;
    RingStart<GatherStates>(p);
    PrepareRow(p, 0);
    for (int y = 0; y < p.rows; ++y) {
        const RowInputs r = BeginRow<GatherStates>(p, y);
        int x = 0;
        V8u rowLive = {}; // in the even lanes
        for (; x + 4 <= p.cols; x += 4)
            UpdateFour<Painting>(k, r.cells + x, r.flags + x, r.draws + x, PixelsAt(r.px, x),
                                 p.stride, rowLive);
        live += rowLive[0] + rowLive[2] + rowLive[4] + rowLive[6];
        live += UpdateCells<Painting>(p, last, r, x);
    }
    return live;
}

} // namespace

[[gnu::target(VERDALIS_AVX2)]] std::int64_t RunPassAvx2(const Pass& p)
{
    return p.image ? RunPass4<true>(p) : RunPass4<false>(p);
}

} // namespace verdalis::kernels

#endif
