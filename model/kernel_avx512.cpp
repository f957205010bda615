// The AVX-512 kernel: the sweep of sweep.h, its rows eight cells at a time.
#include "update_pass.h"

#if defined(__x86_64__)

#include <bit>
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

// Eight cells at once with AVX-512: 320 bytes, five 64-byte blocks. Two-table
// permutes take the fields out of the blocks and put the new values back in
// their places; the growth rule runs on them lane for lane, its comparisons
// giving lane masks that the selects take directly.
#define VERDALIS_AVX512 VERDALIS_TARGET(VERDALIS_AVX512_FEATURES)

#define VERDALIS_RULE_TARGET [[gnu::target(VERDALIS_AVX512)]]
#include "growth_rule.h"
#undef VERDALIS_RULE_TARGET

// The permutes' indices are worked out below from these places.
static_assert(std::endian::native == std::endian::little);
static_assert(sizeof(TCell) == 40, "eight cells are five 64-byte blocks");
static_assert(offsetof(TCell, Prob) == 0 && offsetof(TCell, Born) == 8 &&
                  offsetof(TCell, Age) == 12 && offsetof(TCell, Gray) == 16 &&
                  offsetof(TCell, State) == 32,
              "the fields' places the tables below are made for");

constexpr int kWords = static_cast<int>(sizeof(TCell) / 8);
// Where cell i's fields are among the eight cells' 64-bit words (Prob) or
// 32-bit words (Born, Gray, State), counted from the start of block `block`.
constexpr int ProbWord(int cell, int block = 0)
{
    return kWords * cell + static_cast<int>(offsetof(TCell, Prob) / 8) - 8 * block;
}
constexpr int Word32(std::size_t offset, int cell, int block = 0)
{
    return 2 * kWords * cell + static_cast<int>(offset / 4) - 16 * block;
}
constexpr int BornWord(int cell, int block = 0)
{
    return Word32(offsetof(TCell, Born), cell, block);
}
constexpr int StateWord(int cell, int block = 0)
{
    return Word32(offsetof(TCell, State), cell, block);
}
constexpr int GrayWord(int cell, int block = 0)
{
    return Word32(offsetof(TCell, Gray), cell, block);
}
// Which cells each permute takes from which pair of blocks: Prob of cells
// 0-3 from blocks 0 and 1, 4 from block 2 (lane 4), 5-7 from blocks 3 and 4;
// Born and State of cells 0-2 from blocks 0 and 1, 3-5 (Born 3-6) from
// blocks 2 and 3, the rest from block 4.
static_assert(ProbWord(3) < 16 && ProbWord(4, 2) == 4 && ProbWord(5, 3) >= 0 &&
              ProbWord(7, 3) < 16);
static_assert(StateWord(2) < 32 && BornWord(3, 2) >= 0 && BornWord(6, 2) < 32 &&
              StateWord(3, 2) >= 0 && StateWord(5, 2) < 32 && BornWord(7, 4) >= 0 &&
              StateWord(6, 4) >= 0 && StateWord(7, 4) < 16);

// Born and Age side by side come out of the unpacks in this order of cells.
constexpr int kHeadsOrder[8] = {0, 1, 4, 5, 2, 3, 6, 7};
constexpr int HeadsLane(int cell)
{
    int lane = 0;
    while (kHeadsOrder[lane] != cell)
        ++lane;
    return lane;
}

// For one block: the entry each lane takes from a two-table permute and the
// lanes that take one. Heads: 64-bit lanes, Prob of cell i from entry i of
// the first table, Born/Age from entry 8 + HeadsLane(i) of the second. Tails:
// 32-bit lanes, Gray of cell i from entry i, State from entry 16 + i.
struct Places64 {
    long long at[8];
    unsigned mask;
};
struct Places32 {
    int at[16];
    unsigned mask;
};
constexpr Places64 HeadsPlaces(int block)
{
    Places64 t{};
    for (int lane = 0; lane < 8; ++lane) {
        const int word = 8 * block + lane, cell = word / kWords;
        if (word % kWords == ProbWord(0)) {
            t.at[lane] = cell;
            t.mask |= 1u << lane;
        } else if (word % kWords == BornWord(0) / 2) {
            t.at[lane] = 8 + HeadsLane(cell);
            t.mask |= 1u << lane;
        }
    }
    return t;
}
constexpr Places32 TailsPlaces(int block)
{
    Places32 t{};
    for (int lane = 0; lane < 16; ++lane) {
        const int word = 16 * block + lane, cell = word / (2 * kWords);
        if (word % (2 * kWords) == Word32(offsetof(TCell, Gray), 0)) {
            t.at[lane] = cell;
            t.mask |= 1u << lane;
        } else if (word % (2 * kWords) == StateWord(0)) {
            t.at[lane] = 16 + cell;
            t.mask |= 1u << lane;
        }
    }
    return t;
}
// Lane i of pixel line j shows cell (16 j + i) / kCellPitch of the eight.
constexpr Places32 PixelCells(int line)
{
    Places32 t{};
    for (int lane = 0; lane < 16; ++lane)
        t.at[lane] = (16 * line + lane) / kCellPitch;
    return t;
}
constexpr Places64 kHeadsPlaces[5] = {HeadsPlaces(0), HeadsPlaces(1), HeadsPlaces(2),
                                      HeadsPlaces(3), HeadsPlaces(4)};
constexpr Places32 kTailsPlaces[5] = {TailsPlaces(0), TailsPlaces(1), TailsPlaces(2),
                                      TailsPlaces(3), TailsPlaces(4)};

// Eight cells' blocks of pixels side by side, a row of them, are this many
// 64-byte lines of 16 pixels. Eight cells start every 8 kCellPitch pixels,
// so on a line of their own too: rows start 64-byte aligned (see TImage).
constexpr int kPixelLines = 8 * kCellPitch / 16;
static_assert(8 * kCellPitch % 16 == 0, "eight cells' pixels fill whole 64-byte lines");

// 32-bit values of the eight cells, one a lane, with the arithmetic of the
// growth rule in 32 bits; the same bits as an __m256i for the intrinsics.
using V8u = std::uint32_t __attribute__((vector_size(32)));
[[gnu::target(VERDALIS_AVX512)]] [[gnu::always_inline]] inline __m256i Bits(V8u v)
{
    return __builtin_bit_cast(__m256i, v);
}
[[gnu::target(VERDALIS_AVX512)]] [[gnu::always_inline]] inline V8u Words(__m256i v)
{
    return __builtin_bit_cast(V8u, v);
}

// The per-step values, broadcast once, and the growth rule's lanes: a Word
// holds the cells' 32-bit values, a Real their Prob, a Mask one bit a cell.
struct Lanes512 {
    using Word = V8u;
    using Real = __m512d;
    using Mask = __mmask8;
    V8u step, deathAge, zero, one;
    __m512d base;

    __m256i grayBytes, opaque;
    __m512d unit; // 2^-53, a draw's 53 bits to [0, 1)
    __m512i magnitude, tinyBelow;
    __m512d up537, two52;
    __m512i pixelCells[kPixelLines]; // the cell of each pixel of a line, see PixelCells
    // Where Prob and Born/Age (heads), and Gray and State (tails) go in each
    // of the five blocks, see UpdateEight: permute indices and bit masks.
    __m512i headsAt[5], headsMask[5], tailsAt[5], tailsMask[5];

    // Every lane goes through every part, without a branch.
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
    [[gnu::target(VERDALIS_AVX512)]] [[gnu::always_inline]] static __m512d Pick(Mask m, __m512d yes,
                                                                                __m512d no)
    {
        return _mm512_mask_mov_pd(no, m, yes);
    }
    // A square below the smallest normal double would take the processor's
    // slow path. For |Prob| < 2^-511 the square is found instead as the
    // integer nearest to (Prob 2^537)^2, which is the square's multiple of the
    // smallest subnormal 2^-1074: adding 2^52 in the same fused operation
    // rounds it once, half to even, and leaves it in the low bits.
    [[gnu::target(VERDALIS_AVX512)]] [[gnu::always_inline]] __m512d SquareWhere(Mask m,
                                                                                __m512d prob) const
    {
        const __mmask8 tiny = _mm512_mask_cmplt_epu64_mask(
            m, _mm512_and_si512(_mm512_castpd_si512(prob), magnitude), tinyBelow);
        const __m512d scaled = _mm512_maskz_mul_pd(tiny, prob, up537);
        const __m512i subnormal = _mm512_sub_epi64(
            _mm512_castpd_si512(_mm512_maskz_fmadd_pd(tiny, scaled, scaled, two52)),
            _mm512_castpd_si512(two52));
        prob = _mm512_mask_mul_pd(prob, _kandn_mask8(tiny, m), prob, prob);
        return _mm512_mask_mov_pd(prob, tiny, _mm512_castsi512_pd(subnormal));
    }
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

// The table as a vector; element by element, so that the compiler sees
// constants as it would in a literal.
[[gnu::target(VERDALIS_AVX512)]] [[gnu::always_inline]] inline __m512i Table(const Places64& t)
{
    const long long* a = t.at;
    return _mm512_setr_epi64(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7]);
}
[[gnu::target(VERDALIS_AVX512)]] [[gnu::always_inline]] inline __m512i Table(const Places32& t)
{
    const int* a = t.at;
    return _mm512_setr_epi32(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10],
                             a[11], a[12], a[13], a[14], a[15]);
}

[[gnu::target(VERDALIS_AVX512)]] [[gnu::always_inline]] inline Lanes512 MakeLanes512(const Pass& p)
{
    Lanes512 k{.step = V8u{} + p.step,
               .deathAge = V8u{} + U(p.deathAge),
               .zero = V8u{},
               .one = V8u{} + 1u,
               .base = _mm512_set1_pd(p.base),
               // The low byte of each 32-bit gray into the three colour bytes.
               .grayBytes = _mm256_setr_epi8(0, 0, 0, -1, 4, 4, 4, -1, 8, 8, 8, -1, 12, 12, 12, -1,
                                             0, 0, 0, -1, 4, 4, 4, -1, 8, 8, 8, -1, 12, 12, 12, -1),
               .opaque = _mm256_set1_epi32(static_cast<int>(0xFF000000u)),
               .unit = _mm512_set1_pd(0x1.0p-53),
               .magnitude = _mm512_set1_epi64(0x7FFFFFFFFFFFFFFF),
               .tinyBelow = _mm512_set1_epi64(0x2000000000000000), // 2^-511
               .up537 = _mm512_set1_pd(0x1.0p537),
               .two52 = _mm512_set1_pd(0x1.0p52),
               .pixelCells = {},
               .headsAt = {Table(kHeadsPlaces[0]), Table(kHeadsPlaces[1]), Table(kHeadsPlaces[2]),
                           Table(kHeadsPlaces[3]), Table(kHeadsPlaces[4])},
               .headsMask = {Lanes64(kHeadsPlaces[0].mask), Lanes64(kHeadsPlaces[1].mask),
                             Lanes64(kHeadsPlaces[2].mask), Lanes64(kHeadsPlaces[3].mask),
                             Lanes64(kHeadsPlaces[4].mask)},
               .tailsAt = {Table(kTailsPlaces[0]), Table(kTailsPlaces[1]), Table(kTailsPlaces[2]),
                           Table(kTailsPlaces[3]), Table(kTailsPlaces[4])},
               .tailsMask = {Lanes32(kTailsPlaces[0].mask), Lanes32(kTailsPlaces[1].mask),
                             Lanes32(kTailsPlaces[2].mask), Lanes32(kTailsPlaces[3].mask),
                             Lanes32(kTailsPlaces[4].mask)}};
    for (int line = 0; line < kPixelLines; ++line)
        k.pixelCells[line] = Table(PixelCells(line));
    return k;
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
    __m512i v = _mm512_permutex2var_epi64(
        b0, _mm512_setr_epi64(ProbWord(0), ProbWord(1), ProbWord(2), ProbWord(3), 0, 0, 0, 0), b1);
    v = _mm512_mask_blend_epi64(
        0xE0, v,
        _mm512_permutex2var_epi64(
            b3, _mm512_setr_epi64(0, 0, 0, 0, 0, ProbWord(5, 3), ProbWord(6, 3), ProbWord(7, 3)),
            b4));
    __m512d prob = _mm512_castsi512_pd(_mm512_mask_blend_epi64(0x10, v, b2));
    // Born and State at once, Born in the low eight words and State in the high ones.
    __m512i bornState = _mm512_permutex2var_epi32(
        b0,
        _mm512_setr_epi32(BornWord(0), BornWord(1), BornWord(2), 0, 0, 0, 0, 0, StateWord(0),
                          StateWord(1), StateWord(2), 0, 0, 0, 0, 0),
        b1);
    bornState = _mm512_mask_blend_epi32(
        0x3878, bornState,
        _mm512_permutex2var_epi32(b2,
                                  _mm512_setr_epi32(0, 0, 0, BornWord(3, 2), BornWord(4, 2),
                                                    BornWord(5, 2), BornWord(6, 2), 0, 0, 0, 0,
                                                    StateWord(3, 2), StateWord(4, 2),
                                                    StateWord(5, 2), 0, 0),
                                  b3));
    bornState = _mm512_mask_permutexvar_epi32(bornState, 0xC080,
                                              _mm512_setr_epi32(0, 0, 0, 0, 0, 0, 0, BornWord(7, 4),
                                                                0, 0, 0, 0, 0, 0, StateWord(6, 4),
                                                                StateWord(7, 4)),
                                              b4);
    // Gray before the step, taken as State is in GatherStates512.
    __m512i wasGray =
        _mm512_permutex2var_epi32(b0,
                                  _mm512_setr_epi32(GrayWord(0), GrayWord(1), GrayWord(2), 0, 0, 0,
                                                    0, 0, 0, 0, 0, 0, 0, 0, 0, 0),
                                  b1);
    wasGray = _mm512_mask_blend_epi32(
        0x38, wasGray,
        _mm512_permutex2var_epi32(b2,
                                  _mm512_setr_epi32(0, 0, 0, GrayWord(3, 2), GrayWord(4, 2),
                                                    GrayWord(5, 2), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0),
                                  b3));
    wasGray = _mm512_mask_permutexvar_epi32(
        wasGray, 0xC0,
        _mm512_setr_epi32(0, 0, 0, 0, 0, 0, GrayWord(6, 4), GrayWord(7, 4), 0, 0, 0, 0, 0, 0, 0, 0),
        b4);
    __m256i born = _mm512_castsi512_si256(bornState);
    __m256i state = _mm512_extracti64x4_epi64(bornState, 1);
    const __m128i f = Last ? _mm_maskz_loadu_epi8(cells, flags)
                           : _mm_loadl_epi64(reinterpret_cast<const __m128i*>(flags));
    const __mmask8 flagged = static_cast<__mmask8>(_mm_test_epi8_mask(f, f));
    const __m512d r = _mm512_mul_pd(
        _mm512_cvtepu64_pd(_mm512_srli_epi64(
            Last ? _mm512_maskz_loadu_epi64(cells, draws) : _mm512_loadu_si512(draws), 11)),
        k.unit);

    Growing<Lanes512> g{
        .prob = prob, .born = Words(born), .age = {}, .state = Words(state), .gray = {}};
    Grow(k, g, flagged, r);
    prob = g.prob;
    born = Bits(g.born);
    state = Bits(g.state);
    const __m256i age = Bits(g.age), gray = Bits(g.gray);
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

    // The image shows every cell's gray from before the step (whoever changes
    // a cell paints it), so only the cells whose gray changed are painted.
    if constexpr (Painting) {
        const __mmask8 changed =
            _mm256_mask_cmpneq_epi32_mask(cells, _mm512_castsi512_si256(wasGray), gray);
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
// GatherStates eight cells at a time.
[[gnu::target(VERDALIS_AVX512)]] void GatherStates512(const TCell* cells, int count,
                                                      std::uint8_t* out)
{
    const char* bytes = reinterpret_cast<const char*>(cells);
    const __m512i first = _mm512_setr_epi32(StateWord(0), StateWord(1), StateWord(2), 0, 0, 0, 0, 0,
                                            0, 0, 0, 0, 0, 0, 0, 0);
    const __m512i middle = _mm512_setr_epi32(0, 0, 0, StateWord(3, 2), StateWord(4, 2),
                                             StateWord(5, 2), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m512i last = _mm512_setr_epi32(0, 0, 0, 0, 0, 0, StateWord(6, 4), StateWord(7, 4), 0, 0,
                                           0, 0, 0, 0, 0, 0);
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
    BeginPass<GatherStates512>(p);
    for (int y = p.rowBegin; y < p.rowEnd; ++y) {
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

[[gnu::target(VERDALIS_AVX512)]] void FillRingAvx512(const Pass& p, int from, int to)
{
    FillRing<GatherStates512>(p, from, to);
}

[[gnu::target(VERDALIS_AVX512)]] std::int64_t RunPassAvx512(const Pass& p)
{
    if (!p.image) return RunPass512<false>(p);
    const std::int64_t live = RunPass512<true>(p);
    _mm_sfence(); // the streamed pixels are in memory before anything after the step
    return live;
}

} // namespace verdalis::kernels

#endif
