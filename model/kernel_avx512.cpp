// The AVX-512 kernel: the sweep of sweep.h, its rows eight cells at a time.
#include "update_pass.h"

#if defined(__x86_64__)

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstddef>
#include <cstdint>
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

#include "cpu_features.h"
#include "sweep.h"
#include "units.h"

namespace verdalis::kernels {

namespace {

// Eight cells at once with AVX-512: each field of the eight is one load from
// its plane, the probabilities looked up by their codes in the world's table
// (held in registers when it is small, see kRegisterCodes); the growth rule
// runs on them lane for lane, its comparisons giving lane masks that the
// selects take directly.
#define VERDALIS_AVX512 VERDALIS_TARGET(VERDALIS_AVX512_FEATURES)

#define VERDALIS_RULE_TARGET [[gnu::target(VERDALIS_AVX512)]]
#include "growth_rule.h"
#undef VERDALIS_RULE_TARGET

static_assert(std::endian::native == std::endian::little);

// The pixels of a row of eight cells' blocks fill whole 64-byte lines: the
// cell of each pixel of line `line`.
struct Places32 {
    int at[16];
};
constexpr Places32 PixelCells(int line)
{
    Places32 t{};
    for (int lane = 0; lane < 16; ++lane)
        t.at[lane] = (16 * line + lane) / kCellPitch;
    return t;
}
constexpr int kPixelLines = 8 * kCellPitch / 16;
static_assert(8 * kCellPitch % 16 == 0, "eight cells' pixels fill whole 64-byte lines");

// The rule's words: eight 32-bit lanes that the usual operators work on.
using V8u = std::uint32_t __attribute__((vector_size(32)));
[[gnu::target(VERDALIS_AVX512)]] [[gnu::always_inline]] inline __m256i Bits(V8u v)
{
    return __builtin_bit_cast(__m256i, v);
}
[[gnu::target(VERDALIS_AVX512)]] [[gnu::always_inline]] inline V8u Words(__m256i v)
{
    return __builtin_bit_cast(V8u, v);
}

// A world's table of probabilities of up to this many codes is held in
// registers and looked up by permutes; a larger one is gathered from memory.
// (A world started at one percent holds one chain of squares, some 12 to 17
// codes; a gather costs several times a permute.)
constexpr std::size_t kRegisterCodes = 32;

// The growth rule's lanes for eight cells, the table of probabilities in
// registers (InRegisters) or in memory.
template <bool InRegisters> struct Lanes512 {
    using Word = V8u;
    using Real = __m512d;
    using Mask = __mmask8;
    V8u step, deathAge, zero, one, baseCode;
    __m512d base;
    const double* probValues;
    const std::int32_t* probSquares;
    __m512d values[kRegisterCodes / 8];   // values[c / 8][c % 8], when InRegisters
    __m512i squares[kRegisterCodes / 16]; // squares[c / 16][c % 16], when InRegisters

    __m256i grayBytes, opaque; // see the painting
    __m512d unit;              // 2^-53, a draw's 53 bits to [0, 1)
    __m512i pixelCells[kPixelLines];

    static constexpr bool Any(Mask) { return true; }
    [[gnu::target(VERDALIS_AVX512)]] [[gnu::always_inline]] static Mask Above(V8u a, V8u b)
    {
        return _mm256_cmpgt_epi32_mask(Bits(a), Bits(b));
    }
    [[gnu::target(VERDALIS_AVX512)]] [[gnu::always_inline]] static Mask Below(__m512d a, __m512d b)
    {
        return _mm512_cmp_pd_mask(a, b, _CMP_LT_OQ);
    }
    [[gnu::target(VERDALIS_AVX512)]] [[gnu::always_inline]] static Mask Equal(V8u a, V8u b)
    {
        return _mm256_cmpeq_epi32_mask(Bits(a), Bits(b));
    }
    [[gnu::target(VERDALIS_AVX512)]] [[gnu::always_inline]] static Mask Equal(__m512d a, __m512d b)
    {
        return _mm512_cmp_pd_mask(a, b, _CMP_EQ_OQ);
    }
    [[gnu::target(VERDALIS_AVX512)]] [[gnu::always_inline]] static Mask And(Mask a, Mask b)
    {
        return static_cast<Mask>(a & b);
    }
    [[gnu::target(VERDALIS_AVX512)]] [[gnu::always_inline]] static Mask AndNot(Mask a, Mask b)
    {
        return static_cast<Mask>(~a & b);
    }
    [[gnu::target(VERDALIS_AVX512)]] [[gnu::always_inline]] static V8u Pick(Mask m, V8u yes, V8u no)
    {
        return Words(_mm256_mask_mov_epi32(Bits(no), m, Bits(yes)));
    }
    [[gnu::target(VERDALIS_AVX512)]] [[gnu::always_inline]] __m512d ProbOf(V8u code) const
    {
        if constexpr (InRegisters) {
            // Each permute picks from 16 values by the code's low four bits;
            // bit 4 says which of the two.
            const __m512i at = _mm512_cvtepu32_epi64(Bits(code));
            const __m512d low = _mm512_permutex2var_pd(values[0], at, values[1]);
            const __m512d high = _mm512_permutex2var_pd(values[2], at, values[3]);
            return _mm512_mask_blend_pd(_mm256_test_epi32_mask(Bits(code), _mm256_set1_epi32(16)),
                                        low, high);
        } else {
            return _mm512_i32gather_pd(Bits(code), probValues, 8);
        }
    }
    [[gnu::target(VERDALIS_AVX512)]] [[gnu::always_inline]] V8u SquareWhere(Mask m, V8u code) const
    {
        if constexpr (InRegisters) {
            const __m512i square = _mm512_permutex2var_epi32(
                squares[0], _mm512_castsi256_si512(Bits(code)), squares[1]);
            return Words(_mm256_mask_mov_epi32(Bits(code), m, _mm512_castsi512_si256(square)));
        } else {
            return Words(
                _mm256_mmask_i32gather_epi32(Bits(code), m, Bits(code), probSquares, 4));
        }
    }
};

[[gnu::target(VERDALIS_AVX512)]] [[gnu::always_inline]] inline __m512i Table(const Places32& t)
{
    const int* a = t.at;
    return _mm512_setr_epi32(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10],
                             a[11], a[12], a[13], a[14], a[15]);
}

template <bool InRegisters>
[[gnu::target(VERDALIS_AVX512)]] [[gnu::always_inline]] inline Lanes512<InRegisters>
MakeLanes512(const Pass& p)
{
    Lanes512<InRegisters> k{.step = V8u{} + p.step,
               .deathAge = V8u{} + U(p.deathAge),
               .zero = V8u{},
               .one = V8u{} + 1u,
               .baseCode = V8u{} + p.baseCode,
               .base = _mm512_set1_pd(p.base),
               .probValues = p.probValues,
               .probSquares = p.probSquares,
               .values = {},
               .squares = {},
               .grayBytes = _mm256_setr_epi8(0, 0, 0, -1, 4, 4, 4, -1, 8, 8, 8, -1, 12, 12, 12, -1,
                                             0, 0, 0, -1, 4, 4, 4, -1, 8, 8, 8, -1, 12, 12, 12, -1),
               .opaque = _mm256_set1_epi32(static_cast<int>(0xFF000000u)),
               .unit = _mm512_set1_pd(0x1.0p-53),
               .pixelCells = {}};
    for (int line = 0; line < kPixelLines; ++line)
        k.pixelCells[line] = Table(PixelCells(line));
    if constexpr (InRegisters) {
        alignas(64) double values[kRegisterCodes] = {};
        alignas(64) std::int32_t squares[kRegisterCodes] = {};
        std::copy_n(p.probValues, p.probCount, values);
        std::copy_n(p.probSquares, p.probCount, squares);
        for (std::size_t i = 0; i < kRegisterCodes / 8; ++i)
            k.values[i] = _mm512_load_pd(values + 8 * i);
        for (std::size_t i = 0; i < kRegisterCodes / 16; ++i)
            k.squares[i] = _mm512_load_si512(squares + 16 * i);
    }
    return k;
}

// Cells x to x + count of a row (count 8, or fewer for the last ones when
// Last), their live states added to live, their blocks painted where their
// gray changed.
template <bool Painting, bool Last = false, class Lanes>
[[gnu::target(VERDALIS_AVX512)]] [[gnu::always_inline]] inline void
UpdateEight(const Lanes& k, const CellPlanes& c, int x, const std::uint8_t* flags,
            const std::uint64_t* draws, std::uint32_t* px, std::ptrdiff_t stride, __m256i& live,
            int count = 8)
{
    const __mmask8 cells = Last ? static_cast<__mmask8>((1u << count) - 1) : __mmask8{0xFF};
    std::int32_t* bornAt = c.born + x;
    std::int32_t* ageAt = c.age + x;
    std::uint16_t* probAt = c.prob + x;
    std::uint8_t* stateAt = c.state + x;
    __m256i born, oldAge, prob, state;
    __m128i f;
    if constexpr (Last) {
        born = _mm256_maskz_loadu_epi32(cells, bornAt);
        oldAge = _mm256_maskz_loadu_epi32(cells, ageAt);
        prob = _mm256_cvtepu16_epi32(_mm_maskz_loadu_epi16(cells, probAt));
        state = _mm256_cvtepu8_epi32(_mm_maskz_loadu_epi8(cells, stateAt));
        f = _mm_maskz_loadu_epi8(cells, flags);
    } else {
        born = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bornAt));
        oldAge = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(ageAt));
        prob = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(probAt)));
        state = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(stateAt)));
        f = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(flags));
    }
    const __mmask8 flagged = static_cast<__mmask8>(_mm_test_epi8_mask(f, f));
    const __m512d r = _mm512_mul_pd(
        _mm512_cvtepu64_pd(_mm512_srli_epi64(
            Last ? _mm512_maskz_loadu_epi64(cells, draws) : _mm512_loadu_si512(draws), 11)),
        k.unit);
    // The rule's gray from before the step: what the image shows.
    const __m256i wasGray = Bits(GrayOfAge(Words(oldAge), Words(state)));

    Growing<Lanes> g{
        .prob = Words(prob), .born = Words(born), .age = {}, .state = Words(state), .gray = {}};
    Grow(k, g, flagged, r);
    born = Bits(g.born);
    state = Bits(g.state);
    prob = Bits(g.prob);
    const __m256i age = Bits(g.age), gray = Bits(g.gray);
    live = _mm256_add_epi32(live, state);

    if constexpr (Last) {
        _mm256_mask_storeu_epi32(bornAt, cells, born);
        _mm256_mask_storeu_epi32(ageAt, cells, age);
        _mm_mask_storeu_epi16(probAt, cells, _mm256_cvtepi32_epi16(prob));
        _mm_mask_storeu_epi8(stateAt, cells, _mm256_cvtepi32_epi8(state));
    } else {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(bornAt), born);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(ageAt), age);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(probAt), _mm256_cvtepi32_epi16(prob));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(stateAt), _mm256_cvtepi32_epi8(state));
    }

    // The image shows every cell's gray from before the step (whoever changes
    // a cell paints it), so only the cells whose gray changed are painted.
    if constexpr (Painting) {
        const __mmask8 changed =
            _mm256_mask_cmpneq_epi32_mask(cells, wasGray, gray);
        if (changed == 0) return;
        // TCell::GrayPixel, lane by lane: the gray's low byte in all three
        // channels, opaque.
        const __m512i pixels = _mm512_castsi256_si512(
            _mm256_or_si256(_mm256_shuffle_epi8(gray, k.grayBytes), k.opaque));
        __m512i lines[kPixelLines];
        for (int j = 0; j < kPixelLines; ++j)
            lines[j] = _mm512_permutexvar_epi32(k.pixelCells[j], pixels);
        // Which pixels of each 64-byte line show a changed cell.
        const __m512i changedLanes = _mm512_movm_epi32(changed);
        __mmask16 inLine[kPixelLines];
        for (int j = 0; j < kPixelLines; ++j)
            inLine[j] =
                _mm512_movepi32_mask(_mm512_permutexvar_epi32(k.pixelCells[j], changedLanes));
        for (int row = 0; row < kCellPitch; ++row, px += stride)
            for (int j = 0; j < kPixelLines; ++j) {
                if (inLine[j] == 0) continue;
                if constexpr (Last) {
                    // The changed cells' own pixels: the buffer may end right
                    // after the row's.
                    _mm512_mask_storeu_epi32(px + 16 * j, inLine[j], lines[j]);
                } else {
                    // A line with a changed cell is streamed whole, past the
                    // caches: a store of part of it would read the line in
                    // first, which costs more than writing the unchanged
                    // cells' pixels again as they are. The lines are aligned
                    // (see kPixelLines).
                    _mm512_stream_si512(reinterpret_cast<__m512i*>(px + 16 * j), lines[j]);
                }
            }
    }
}

template <bool Painting, bool InRegisters>
[[gnu::target(VERDALIS_AVX512)]] [[gnu::always_inline]] inline std::int64_t
RunPass512(const Pass& pass)
{
    const Pass p = pass; // a local copy: the stores into cells cannot change it
    const Lanes512<InRegisters> k = MakeLanes512<InRegisters>(p);
    std::int64_t live = 0;
    BeginPass(p);
    for (int y = p.rowBegin; y < p.rowEnd; ++y) {
        const RowInputs r = BeginRow(p, y);
        __m256i rowLive = _mm256_setzero_si256();
        int x = 0;
        for (; x + 8 <= p.cols; x += 8)
            UpdateEight<Painting>(k, r.cells, x, r.flags + x, r.draws + x, PixelsAt(r.px, x),
                                  p.stride, rowLive);
        if (x < p.cols)
            UpdateEight<Painting, true>(k, r.cells, x, r.flags + x, r.draws + x, PixelsAt(r.px, x),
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
    assert(p.probCount > 0); // a world's table holds its base at least
    const bool inRegisters = p.probCount <= kRegisterCodes;
    if (!p.image) return inRegisters ? RunPass512<false, true>(p) : RunPass512<false, false>(p);
    const std::int64_t live = inRegisters ? RunPass512<true, true>(p) : RunPass512<true, false>(p);
    _mm_sfence(); // the streamed pixels are in memory before anything after the step
    return live;
}

} // namespace verdalis::kernels

#endif
