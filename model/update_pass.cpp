#include "update_pass.h"

#include <algorithm>
#include <bit>
#if defined(__x86_64__)
// GCC 12's AVX-512 intrinsics start some results from a deliberately
// undefined value, which its own uninitialised-use check then reports.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop
#else
#include <immintrin.h>
#endif
#endif
#include <cstring>

namespace verdalis::kernels {

namespace {

constexpr int kPitch = 4; // pixels per cell along each axis

// 32-bit arithmetic as two's complement does it, without signed overflow.
constexpr std::int32_t Wrap(std::uint32_t v) { return static_cast<std::int32_t>(v); }
constexpr std::uint32_t U(std::int32_t v) { return static_cast<std::uint32_t>(v); }

// Whether each of count cells is alive, as bytes of 0 and 1.
void GatherStates(const TCell* __restrict cells, int count, std::uint8_t* __restrict out)
{
    for (int x = 0; x < count; ++x)
        out[x] = cells[x].State != 0;
}

// The vector helpers below are always inlined, so no vector ever crosses a
// call and the calling convention for AVX-sized arguments does not matter
// (the build turns GCC's note about it off for this file).

using V4q = std::int64_t __attribute__((vector_size(32)));
using V4d = double __attribute__((vector_size(32)));
using V8u = std::uint32_t __attribute__((vector_size(32)));
using V8i = std::int32_t __attribute__((vector_size(32)));

// The vector kernels read and write whole cells in 32- or 64-byte blocks and
// pick the fields out by their places; where the layout differs the portable
// kernel goes a cell at a time.
constexpr bool kBlockLayout = std::endian::native == std::endian::little && sizeof(TCell) == 40 &&
                              offsetof(TCell, Prob) == 0 && offsetof(TCell, Born) == 8 &&
                              offsetof(TCell, Age) == 12 && offsetof(TCell, Gray) == 16 &&
                              offsetof(TCell, State) == 32;

// The first half of CheckNeighbours: the states of row r at the start of the
// step, copied into a ring with a one-cell border that repeats the opposite
// edge, so the flags need no wrapping of their own. The update pass copies
// each row kRingAhead rows before it updates it, and the last row and the
// first ones before it changes any cell, so the ring only ever holds start
// states.
template <void (*Gather)(const TCell*, int, std::uint8_t*)>
[[gnu::always_inline]] inline void RingRow(const Pass& p, int r)
{
    const int cols = p.cols;
    const std::size_t w = static_cast<std::size_t>(cols) + 2;
    std::uint8_t* out = p.ring + static_cast<std::size_t>(r + 1) * w;
    Gather(p.cells + static_cast<std::ptrdiff_t>(r) * cols, cols, out + 1);
    out[0] = out[cols];
    out[cols + 1] = out[1];
    if (r == p.rows - 1) std::copy_n(out, w, p.ring);
    if (r == 0) std::copy_n(out, w, p.ring + static_cast<std::size_t>(p.rows + 1) * w);
}

constexpr int kRingAhead = 3; // rows; far enough that the cells' loads are done when needed

template <void (*Gather)(const TCell*, int, std::uint8_t*)>
[[gnu::always_inline]] inline void RingStart(const Pass& p)
{
    RingRow<Gather>(p, p.rows - 1);
    for (int r = 0; r < kRingAhead && r < p.rows - 1; ++r)
        RingRow<Gather>(p, r);
}

template <void (*Gather)(const TCell*, int, std::uint8_t*)>
[[gnu::always_inline]] inline void RingAhead(const Pass& p, int y)
{
    if (y + kRingAhead < p.rows - 1) RingRow<Gather>(p, y + kRingAhead);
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

// One cell as the rules read; returns its new state.
[[gnu::always_inline]] inline std::uint32_t UpdateCell(const Pass& p, TCell& c, bool flagged,
                                                       std::uint64_t draw, std::uint8_t& grayOut)
{
    const double r = Xoshiro256::ToDouble(draw);
    std::uint32_t age = p.step - U(c.Born);
    std::uint32_t born = U(c.Born);
    std::uint32_t state = U(c.State);
    double prob = c.Prob;
    if (Wrap(age) > p.deathAge) {
        age = 0;
        state = 0;
        prob = p.base;
    }
    if (flagged) {
        if (r < prob) {
            if (state == 0) {
                born = p.step;
                age = 0;
            }
            state = 1;
        } else {
            if (prob == p.base) born = p.step;
            prob *= prob;
        }
    }
    const std::uint32_t gray = (255u - 5u * age) * state;
    c.Prob = prob;
    c.Born = Wrap(born);
    c.Age = Wrap(age);
    c.Gray = Wrap(gray);
    c.SetState(Wrap(state));
    grayOut = static_cast<std::uint8_t>(gray);
    return state;
}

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

// The per-step values the vector update needs, broadcast once.
struct Lanes {
    V8u step;
    V8u deathAge;
    V4d base;
};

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
// With an image it also paints the four cells' blocks, whose top left pixel
// is at px: 16 pixels across, 4 rows.
template <bool Painting>
[[gnu::always_inline]] inline void UpdateFour(const Lanes& k, TCell* c, const std::uint8_t* flags,
                                              const std::uint64_t* draws, std::uint32_t* px,
                                              std::ptrdiff_t stride, V8u& live)
{
    unsigned char* bytes = reinterpret_cast<unsigned char*>(c);
    V4q b0, b1, b2, b3, b4;
    std::memcpy(&b0, bytes, 32);
    std::memcpy(&b1, bytes + 32, 32);
    std::memcpy(&b2, bytes + 64, 32);
    std::memcpy(&b3, bytes + 96, 32);
    std::memcpy(&b4, bytes + 128, 32);
    V4d prob = As<V4d>(Blend<0b1100>(Blend<0b0010>(b0, b1), Blend<0b1000>(b2, b3)));
    // Born in the low half of each lane, the old Age above it.
    const V4q heads = Blend<0b1100>(Blend<0b0010>(b4, b0), Blend<0b1000>(b1, b2)); // 3 0 1 2
    V8u born = As<V8u>(__builtin_shufflevector(heads, heads, 1, 2, 3, 0));
    // State in the low half of each lane, the padding after it above.
    V8u state = As<V8u>(Blend<0b1100>(Blend<0b0010>(b1, b2), Blend<0b1000>(b3, b4)));
    const V4q flagged = V4q{flags[0], flags[1], flags[2], flags[3]} != 0;
    V4q raw;
    std::memcpy(&raw, draws, sizeof raw);
    const V4d r = V4d{Xoshiro256::ToDouble(raw[0]), Xoshiro256::ToDouble(raw[1]),
                      Xoshiro256::ToDouble(raw[2]), Xoshiro256::ToDouble(raw[3])};

    // From here on the 32-bit values sit in the even 32-bit lanes; what the
    // odd lanes hold is never stored, except through the 64-bit masks.
    V8u age = k.step - born;
    const V8u old = As<V8u>(As<V8i>(age) > As<V8i>(k.deathAge));
    age &= ~old;
    state &= ~old;
    prob = As<V4q>(__builtin_shufflevector(old, old, 0, 0, 2, 2, 4, 4, 6, 6)) ? k.base : prob;

    const V4q hit = r < prob;
    const V8u win = As<V8u>(hit & flagged);
    const V4q lose = flagged & ~hit;
    const V8u birth = win & As<V8u>(state == 0);
    const V8u restart = birth | As<V8u>(lose & (prob == k.base));
    born = restart ? k.step : born;
    age &= ~birth;
    state = (state & ~win) | (win & 1);
    prob = lose ? prob * prob : prob;
    // (255 - 5 Age) * State in 32 bits.
    const V8u gray = (255 - 5 * age) * state;

    const V8u newProb = As<V8u>(prob);
    const V4q joined = As<V4q>(__builtin_shufflevector(born, age, 0, 8, 2, 10, 4, 12, 6, 14));
    const V8u newHeads = As<V8u>(__builtin_shufflevector(joined, joined, 3, 0, 1, 2));
    const V8u newGray = As<V8u>(__builtin_shufflevector(As<V4q>(gray), As<V4q>(gray), 2, 3, 0, 1));
    const V8u newState = state;
    b0 = As<V4q>(Blend<0x10>(Blend<0x0C>(Blend<0x03>(As<V8u>(b0), newProb), newHeads), newGray));
    b1 = As<V4q>(Blend<0x40>(
        Blend<0x30>(Blend<0x0C>(Blend<0x01>(As<V8u>(b1), newState), newProb), newHeads), newGray));
    b2 = As<V4q>(Blend<0xC0>(Blend<0x30>(Blend<0x04>(As<V8u>(b2), newState), newProb), newHeads));
    b3 = As<V4q>(Blend<0xC0>(Blend<0x10>(Blend<0x01>(As<V8u>(b3), newGray), newState), newProb));
    b4 = As<V4q>(Blend<0x40>(Blend<0x04>(Blend<0x03>(As<V8u>(b4), newHeads), newGray), newState));
    std::memcpy(bytes, &b0, 32);
    std::memcpy(bytes + 32, &b1, 32);
    std::memcpy(bytes + 64, &b2, 32);
    std::memcpy(bytes + 96, &b3, 32);
    std::memcpy(bytes + 128, &b4, 32);
    live += state;

    if constexpr (Painting) {
        // The gray's low 8 bits in all three channels, as TCell::Draw paints.
        const V8u pixels = ((gray & 0xFF) * 0x010101) | 0xFF000000;
        const V8u left = __builtin_shufflevector(pixels, pixels, 0, 0, 0, 0, 2, 2, 2, 2);
        const V8u right = __builtin_shufflevector(pixels, pixels, 4, 4, 4, 4, 6, 6, 6, 6);
        for (int row = 0; row < 4; ++row, px += stride) {
            std::memcpy(px, &left, sizeof left);
            std::memcpy(px + 8, &right, sizeof right);
        }
    }
}

// The top left pixel of cell x's block in a row of blocks starting at px, or
// null without an image.
[[gnu::always_inline]] inline std::uint32_t* PixelsAt(std::uint32_t* px, int x,
                                                      std::ptrdiff_t down = 0)
{
    return px ? px + down + 4 * x : nullptr;
}

// Row y of the sweep: first the ring is filled ahead and the next row's flags
// and draws are made, then the row's own inputs are handed out. Every kernel
// goes down the rows this way.
struct RowInputs {
    const std::uint8_t* flags;
    const std::uint64_t* draws;
    TCell* cells;
    std::uint32_t* px; // the top left pixel of the row's blocks, null without an image
};

template <void (*Gather)(const TCell*, int, std::uint8_t*)>
[[gnu::always_inline]] inline RowInputs BeginRow(const Pass& p, int y)
{
    RingAhead<Gather>(p, y);
    if (y + 1 < p.rows) PrepareRow(p, y + 1);
    return {p.flags[y & 1], p.draws[y & 1], p.cells + static_cast<std::ptrdiff_t>(y) * p.cols,
            PixelsAt(p.image, 0, kPitch * y * p.stride)};
}

// The cells from x to the end of the row, one at a time.
template <bool Painting>
[[gnu::always_inline]] inline std::int64_t UpdateRest(const Pass& p, TCell* row, int x,
                                                      const std::uint8_t* flags,
                                                      const std::uint64_t* draws, std::uint32_t* px)
{
    std::int64_t live = 0;
    for (; x < p.cols; ++x) {
        std::uint8_t gray;
        live += Wrap(UpdateCell(p, row[x], flags[x] != 0, draws[x], gray));
        if constexpr (Painting) {
            const std::uint32_t pixel = 0xFF000000u | gray * 0x010101u;
            std::uint32_t* block = px + kPitch * x;
            for (int r = 0; r < kPitch; ++r, block += p.stride)
                for (int i = 0; i < kPitch; ++i)
                    block[i] = pixel;
        }
    }
    return live;
}

// Vector: four cells at a time; else one at a time, for processors where
// the 32-byte vectors of UpdateFour would be taken apart again.
template <bool Painting, bool Vector>
[[gnu::always_inline]] inline std::int64_t RunPass(const Pass& pass)
{
    const Pass p = pass; // a local copy: the stores into cells cannot change it
    const Lanes k{.step = V8u{} + p.step,
                  .deathAge = V8u{} + U(p.deathAge),
                  .base = V4d{} + p.base};
    std::int64_t live = 0;
    RingStart<GatherStates>(p);
    PrepareRow(p, 0);
    for (int y = 0; y < p.rows; ++y) {
        const RowInputs r = BeginRow<GatherStates>(p, y);
        int x = 0;
        if constexpr (Vector && kBlockLayout) {
            V8u rowLive = {}; // in the even lanes
            for (; x + 4 <= p.cols; x += 4)
                UpdateFour<Painting>(k, r.cells + x, r.flags + x, r.draws + x, PixelsAt(r.px, x),
                                     p.stride, rowLive);
            live += rowLive[0] + rowLive[2] + rowLive[4] + rowLive[6];
        }
        live += UpdateRest<Painting>(p, r.cells, x, r.flags, r.draws, r.px);
    }
    return live;
}

} // namespace

std::int64_t RunPassPortable(const Pass& p)
{
    return p.image ? RunPass<true, false>(p) : RunPass<false, false>(p);
}

#if defined(__x86_64__)
[[gnu::target("avx2")]] std::int64_t RunPassAvx2(const Pass& p)
{
    return p.image ? RunPass<true, true>(p) : RunPass<false, true>(p);
}
#endif

namespace {

#if defined(__x86_64__)
// Eight cells at once with AVX-512: 320 bytes, five 64-byte blocks. Two-table
// permutes take the fields out of the blocks and put the new values back in
// their places, and the comparisons give lane masks that the selects take
// directly. The same rules as UpdateFour, lane for lane.
#define VERDALIS_AVX512 "avx512f,avx512dq,avx512bw,avx512vl,bmi2"

struct Lanes512 {
    __m256i step, deathAge, zero, one, white, grayBytes, opaque;
    __m512d base, unit; // unit: 2^-53, a draw's 53 bits to [0, 1)
    __m512i magnitude, tinyBelow;
    __m512d up537, two52;
    __m512i left, right; // the pixel of each of a block row's 16 pixels
    // Where Prob and Born/Age (heads), and Gray and State (tails) go in each
    // of the five blocks, see UpdateEight: permute indices and bit masks.
    __m512i headsAt[5], headsMask[5], tailsAt[5], tailsMask[5];
};

// The bits of fresh where mask is set, of old elsewhere: one ternary-logic op.
[[gnu::target(VERDALIS_AVX512)]] [[gnu::always_inline]] inline __m512i
Place(__m512i old, __m512i fresh, __m512i mask)
{
    return _mm512_ternarylogic_epi64(old, fresh, mask, 0xD8);
}

// All bits set in the 64- or 32-bit lanes whose bit is set in m.
[[gnu::target(VERDALIS_AVX512)]] [[gnu::always_inline]] inline __m512i Lanes64(__mmask8 m)
{
    return _mm512_maskz_set1_epi64(m, -1);
}
[[gnu::target(VERDALIS_AVX512)]] [[gnu::always_inline]] inline __m512i Lanes32(__mmask16 m)
{
    return _mm512_maskz_set1_epi32(m, -1);
}

[[gnu::target(VERDALIS_AVX512)]] [[gnu::always_inline]] inline Lanes512 MakeLanes512(const Pass& p)
{
    return {
        .step = _mm256_set1_epi32(static_cast<int>(p.step)),
        .deathAge = _mm256_set1_epi32(p.deathAge),
        .zero = _mm256_setzero_si256(),
        .one = _mm256_set1_epi32(1),
        .white = _mm256_set1_epi32(255),
        // The low byte of each 32-bit gray into the three colour bytes.
        .grayBytes = _mm256_setr_epi8(0, 0, 0, -1, 4, 4, 4, -1, 8, 8, 8, -1, 12, 12, 12, -1, 0, 0,
                                      0, -1, 4, 4, 4, -1, 8, 8, 8, -1, 12, 12, 12, -1),
        .opaque = _mm256_set1_epi32(static_cast<int>(0xFF000000u)),
        .base = _mm512_set1_pd(p.base),
        .unit = _mm512_set1_pd(0x1.0p-53),
        .magnitude = _mm512_set1_epi64(0x7FFFFFFFFFFFFFFF),
        .tinyBelow = _mm512_set1_epi64(0x2000000000000000), // 2^-511
        .up537 = _mm512_set1_pd(0x1.0p537),
        .two52 = _mm512_set1_pd(0x1.0p52),
        .left = _mm512_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3),
        .right = _mm512_setr_epi32(4, 4, 4, 4, 5, 5, 5, 5, 6, 6, 6, 6, 7, 7, 7, 7),
        // Prob of cell i is entry i of the first table, Born/Age entry 8 +
        // its place in the order 0 1 4 5 2 3 6 7 of the second.
        .headsAt = {_mm512_setr_epi64(0, 8, 0, 0, 0, 1, 9, 0),
                    _mm512_setr_epi64(0, 0, 2, 12, 0, 0, 0, 3),
                    _mm512_setr_epi64(13, 0, 0, 0, 4, 10, 0, 0),
                    _mm512_setr_epi64(0, 5, 11, 0, 0, 0, 6, 14),
                    _mm512_setr_epi64(0, 0, 0, 7, 15, 0, 0, 0)},
        .headsMask = {Lanes64(0x63), Lanes64(0x8C), Lanes64(0x31), Lanes64(0xC6), Lanes64(0x18)},
        // Gray of cell i is 32-bit entry i of the first table, State 16 + i.
        .tailsAt = {_mm512_setr_epi32(0, 0, 0, 0, 0, 0, 0, 0, 16, 0, 0, 0, 0, 0, 1, 0),
                    _mm512_setr_epi32(0, 0, 17, 0, 0, 0, 0, 0, 2, 0, 0, 0, 18, 0, 0, 0),
                    _mm512_setr_epi32(0, 0, 3, 0, 0, 0, 19, 0, 0, 0, 0, 0, 4, 0, 0, 0),
                    _mm512_setr_epi32(20, 0, 0, 0, 0, 0, 5, 0, 0, 0, 21, 0, 0, 0, 0, 0),
                    _mm512_setr_epi32(6, 0, 0, 0, 22, 0, 0, 0, 0, 0, 7, 0, 0, 0, 23, 0)},
        .tailsMask = {Lanes32(0x4110), Lanes32(0x1104), Lanes32(0x1044), Lanes32(0x0441),
                      Lanes32(0x4411)}};
}

// One 64-byte block of cells, all of it or the bytes the mask marks.
template <bool Masked>
[[gnu::target(VERDALIS_AVX512)]] [[gnu::always_inline]] inline __m512i LoadBlock(const char* at,
                                                                                 std::uint64_t mask)
{
    if constexpr (Masked) return _mm512_maskz_loadu_epi8(mask, at);
    return _mm512_loadu_si512(at);
}
template <bool Masked>
[[gnu::target(VERDALIS_AVX512)]] [[gnu::always_inline]] inline void
StoreBlock(char* at, std::uint64_t mask, __m512i block)
{
    if constexpr (Masked)
        _mm512_mask_storeu_epi8(at, mask, block);
    else
        _mm512_storeu_si512(at, block);
}

//   qword  0 1 2 3 4 5 6 7   (cell i's fields start at qword 5i)
//   block 0: P0 H0 G0 YS0 S0 P1 H1 G1
//   block 1: YS1 S1 P2 H2 G2 YS2 S2 P3
//   block 2: H3 G3 YS3 S3 P4 H4 G4 YS4
//   block 3: S4 P5 H5 G5 YS5 S5 P6 H6
//   block 4: G6 YS6 S6 P7 H7 G7 YS7 S7
// P Prob, H Born and Age, G Gray and X, YS Y and Size, S State and padding.
//
// The last cells of a row, fewer than eight (count of them), go through the
// same code with masked loads and stores that touch nothing past the row:
// the missing lanes read as zeros, are not flagged and stay dead.
template <bool Painting, bool Last = false>
[[gnu::target(VERDALIS_AVX512)]] [[gnu::always_inline]] inline void
UpdateEight(const Lanes512& k, TCell* c, const std::uint8_t* flags, const std::uint64_t* draws,
            std::uint32_t* px, std::ptrdiff_t stride, __m256i& live, int count = 8)
{
    char* bytes = reinterpret_cast<char*>(c);
    // Bytes of each block that belong to the cells, for the last ones.
    std::uint64_t inBlock[5] = {~0ull, ~0ull, ~0ull, ~0ull, ~0ull};
    if constexpr (Last)
        for (int j = 0; j < 5; ++j) {
            const int n = 40 * count - 64 * j;
            inBlock[j] = n >= 64 ? ~0ull : n <= 0 ? 0ull : (1ull << n) - 1;
        }
    const __mmask8 cells = static_cast<__mmask8>((1u << count) - 1);
    __m512i b0 = LoadBlock<Last>(bytes, inBlock[0]);
    __m512i b1 = LoadBlock<Last>(bytes + 64, inBlock[1]);
    __m512i b2 = LoadBlock<Last>(bytes + 128, inBlock[2]);
    __m512i b3 = LoadBlock<Last>(bytes + 192, inBlock[3]);
    __m512i b4 = LoadBlock<Last>(bytes + 256, inBlock[4]);
    __m512i v = _mm512_permutex2var_epi64(b0, _mm512_setr_epi64(0, 5, 10, 15, 0, 0, 0, 0), b1);
    v = _mm512_mask_blend_epi64(
        0xE0, v, _mm512_permutex2var_epi64(b3, _mm512_setr_epi64(0, 0, 0, 0, 0, 1, 6, 11), b4));
    __m512d prob = _mm512_castsi512_pd(_mm512_mask_blend_epi64(0x10, v, b2));
    // Born of cell i is 32-bit word 10 i + 2 of the 80, State word 10 i + 8:
    // both at once, Born in the low eight words and State in the high ones.
    __m512i bornState = _mm512_permutex2var_epi32(
        b0, _mm512_setr_epi32(2, 12, 22, 0, 0, 0, 0, 0, 8, 18, 28, 0, 0, 0, 0, 0), b1);
    bornState = _mm512_mask_blend_epi32(
        0x3878, bornState,
        _mm512_permutex2var_epi32(
            b2, _mm512_setr_epi32(0, 0, 0, 0, 10, 20, 30, 0, 0, 0, 0, 6, 16, 26, 0, 0), b3));
    bornState = _mm512_mask_permutexvar_epi32(
        bornState, 0xC080, _mm512_setr_epi32(0, 0, 0, 0, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 4, 14), b4);
    __m256i born = _mm512_castsi512_si256(bornState);
    __m256i state = _mm512_extracti64x4_epi64(bornState, 1);
    const __m128i f = Last ? _mm_maskz_loadu_epi8(cells, flags)
                           : _mm_loadl_epi64(reinterpret_cast<const __m128i*>(flags));
    const __mmask8 flagged = static_cast<__mmask8>(_mm_test_epi8_mask(f, f));
    const __m512d r = _mm512_mul_pd(
        _mm512_cvtepu64_pd(_mm512_srli_epi64(
            Last ? _mm512_maskz_loadu_epi64(cells, draws) : _mm512_loadu_si512(draws), 11)),
        k.unit);

    __m256i age = _mm256_sub_epi32(k.step, born);
    const __mmask8 old = _mm256_cmpgt_epi32_mask(age, k.deathAge);
    age = _mm256_mask_mov_epi32(age, old, k.zero);
    state = _mm256_mask_mov_epi32(state, old, k.zero);
    prob = _mm512_mask_mov_pd(prob, old, k.base);

    const __mmask8 win = _mm512_mask_cmp_pd_mask(flagged, r, prob, _CMP_LT_OQ);
    const __mmask8 lose = _kandn_mask8(win, flagged);
    const __mmask8 birth = _mm256_mask_cmpeq_epi32_mask(win, state, k.zero);
    const __mmask8 restart =
        _kor_mask8(birth, _mm512_mask_cmp_pd_mask(lose, prob, k.base, _CMP_EQ_OQ));
    born = _mm256_mask_mov_epi32(born, restart, k.step);
    age = _mm256_mask_mov_epi32(age, birth, k.zero);
    state = _mm256_mask_mov_epi32(state, win, k.one);
    // A square below the smallest normal double would take the processor's
    // slow path. For |Prob| < 2^-511 the square is found instead as the
    // integer nearest to (Prob 2^537)^2, which is the square's multiple of the
    // smallest subnormal 2^-1074: adding 2^52 in the same fused operation
    // rounds it once, half to even, and leaves it in the low bits.
    const __mmask8 tiny = _mm512_mask_cmplt_epu64_mask(
        lose, _mm512_and_si512(_mm512_castpd_si512(prob), k.magnitude), k.tinyBelow);
    const __m512d scaled = _mm512_maskz_mul_pd(tiny, prob, k.up537);
    const __m512i subnormal =
        _mm512_sub_epi64(_mm512_castpd_si512(_mm512_maskz_fmadd_pd(tiny, scaled, scaled, k.two52)),
                         _mm512_castpd_si512(k.two52));
    prob = _mm512_mask_mul_pd(prob, _kandn_mask8(tiny, lose), prob, prob);
    prob = _mm512_mask_mov_pd(prob, tiny, _mm512_castsi512_pd(subnormal));
    // (255 - 5 Age) * State in 32 bits.
    const __m256i gray = _mm256_mullo_epi32(
        _mm256_sub_epi32(k.white, _mm256_add_epi32(_mm256_slli_epi32(age, 2), age)), state);
    live = _mm256_add_epi32(live, state);

    // Born and Age side by side in the order 0 1 4 5 2 3 6 7.
    const __m512i heads =
        _mm512_inserti64x4(_mm512_castsi256_si512(_mm256_unpacklo_epi32(born, age)),
                           _mm256_unpackhi_epi32(born, age), 1);
    const __m512i probBits = _mm512_castpd_si512(prob);
    const __m512i grays = _mm512_castsi256_si512(gray);
    const __m512i states = _mm512_castsi256_si512(state);
    // Each block takes the new values at the places its mask vector marks.
    b0 = Place(b0, _mm512_permutex2var_epi64(probBits, k.headsAt[0], heads), k.headsMask[0]);
    b1 = Place(b1, _mm512_permutex2var_epi64(probBits, k.headsAt[1], heads), k.headsMask[1]);
    b2 = Place(b2, _mm512_permutex2var_epi64(probBits, k.headsAt[2], heads), k.headsMask[2]);
    b3 = Place(b3, _mm512_permutex2var_epi64(probBits, k.headsAt[3], heads), k.headsMask[3]);
    b4 = Place(b4, _mm512_permutex2var_epi64(probBits, k.headsAt[4], heads), k.headsMask[4]);
    b0 = Place(b0, _mm512_permutex2var_epi32(grays, k.tailsAt[0], states), k.tailsMask[0]);
    b1 = Place(b1, _mm512_permutex2var_epi32(grays, k.tailsAt[1], states), k.tailsMask[1]);
    b2 = Place(b2, _mm512_permutex2var_epi32(grays, k.tailsAt[2], states), k.tailsMask[2]);
    b3 = Place(b3, _mm512_permutex2var_epi32(grays, k.tailsAt[3], states), k.tailsMask[3]);
    b4 = Place(b4, _mm512_permutex2var_epi32(grays, k.tailsAt[4], states), k.tailsMask[4]);
    StoreBlock<Last>(bytes, inBlock[0], b0);
    StoreBlock<Last>(bytes + 64, inBlock[1], b1);
    StoreBlock<Last>(bytes + 128, inBlock[2], b2);
    StoreBlock<Last>(bytes + 192, inBlock[3], b3);
    StoreBlock<Last>(bytes + 256, inBlock[4], b4);

    if constexpr (Painting) {
        const __m512i pixels = _mm512_castsi256_si512(
            _mm256_or_si256(_mm256_shuffle_epi8(gray, k.grayBytes), k.opaque));
        const __m512i left = _mm512_permutexvar_epi32(k.left, pixels);
        const __m512i right = _mm512_permutexvar_epi32(k.right, pixels);
        // Streamed past the caches: the image is written whole every step and
        // read by nobody here, and keeping it out leaves the caches to the
        // cells. Rows start 64-byte aligned (see TImage) and a block starts
        // every 32 pixels, so the stores are aligned.
        if constexpr (Last) {
            // Four pixels a cell; the buffer may end right after the row's.
            const int pixels = 4 * count;
            const __mmask16 l = pixels >= 16 ? 0xFFFF : static_cast<__mmask16>((1u << pixels) - 1);
            const __mmask16 r =
                pixels <= 16 ? 0 : static_cast<__mmask16>((1u << (pixels - 16)) - 1);
            for (int row = 0; row < 4; ++row, px += stride) {
                _mm512_mask_storeu_epi32(px, l, left);
                _mm512_mask_storeu_epi32(px + 16, r, right);
            }
        } else {
            for (int row = 0; row < 4; ++row, px += stride) {
                _mm512_stream_si512(reinterpret_cast<__m512i*>(px), left);
                _mm512_stream_si512(reinterpret_cast<__m512i*>(px + 16), right);
            }
        }
    }
}
// GatherStates eight cells at a time: the State of cell i is 32-bit word
// 10 i + 8 of the eight cells' 80.
[[gnu::target(VERDALIS_AVX512)]] void GatherStates512(const TCell* cells, int count,
                                                      std::uint8_t* out)
{
    const char* bytes = reinterpret_cast<const char*>(cells);
    const __m512i first = _mm512_setr_epi32(8, 18, 28, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m512i middle = _mm512_setr_epi32(0, 0, 0, 6, 16, 26, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m512i last = _mm512_setr_epi32(0, 0, 0, 0, 0, 0, 4, 14, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m128i ones = _mm_set1_epi8(1);
    int x = 0;
    for (; x + 8 <= count; x += 8, bytes += 320) {
        const __m512i b0 = _mm512_loadu_si512(bytes);
        const __m512i b1 = _mm512_loadu_si512(bytes + 64);
        const __m512i b2 = _mm512_loadu_si512(bytes + 128);
        const __m512i b3 = _mm512_loadu_si512(bytes + 192);
        const __m512i b4 = _mm512_loadu_si512(bytes + 256);
        __m512i states = _mm512_permutex2var_epi32(b0, first, b1);
        states = _mm512_mask_blend_epi32(0x38, states, _mm512_permutex2var_epi32(b2, middle, b3));
        states = _mm512_mask_permutexvar_epi32(states, 0xC0, last, b4);
        const __mmask16 alive = _mm512_mask_test_epi32_mask(0xFF, states, states);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + x), _mm_maskz_mov_epi8(alive, ones));
    }
    GatherStates(cells + x, count - x, out + x);
}

template <bool Painting>
[[gnu::target(VERDALIS_AVX512)]] [[gnu::always_inline]] inline std::int64_t
RunPass512(const Pass& pass)
{
    const Pass p = pass;
    const Lanes512 k = MakeLanes512(p);
    std::int64_t live = 0;
    RingStart<GatherStates512>(p);
    PrepareRow(p, 0);
    for (int y = 0; y < p.rows; ++y) {
        const RowInputs r = BeginRow<GatherStates512>(p, y);
        __m256i rowLive = _mm256_setzero_si256();
        int x = 0;
        for (; x + 8 <= p.cols; x += 8)
            UpdateEight<Painting>(k, r.cells + x, r.flags + x, r.draws + x, PixelsAt(r.px, x),
                                  p.stride, rowLive);
        if (x < p.cols)
            UpdateEight<Painting, true>(k, r.cells + x, r.flags + x, r.draws + x, PixelsAt(r.px, x),
                                        p.stride, rowLive, p.cols - x);
        alignas(32) std::uint32_t sums[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(sums), rowLive);
        for (std::uint32_t sum : sums)
            live += Wrap(sum);
    }
    return live;
}

} // namespace

[[gnu::target(VERDALIS_AVX512)]] std::int64_t RunPassAvx512(const Pass& p)
{
    if (!p.image) return RunPass512<false>(p);
    const std::int64_t live = RunPass512<true>(p);
    _mm_sfence(); // the streamed pixels are in memory before anything after the step
    return live;
}
#endif

} // namespace verdalis::kernels
