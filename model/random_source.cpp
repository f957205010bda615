#include "random_source.h"

#include <bit>
#include <chrono>
#include <stdexcept>
#include <vector>

namespace verdalis {

// The jump n steps ahead. The state's step is linear over GF(2): a 256 × 256
// bit matrix T, whose characteristic polynomial m has degree 256 (the
// generator's period is 2^256 - 1, so m is primitive). As m(T) = 0, T^n is
// r(T) with r = x^n mod m, a polynomial of degree below 256; and r(T) s is
// the sum (XOR) of the states r's terms name: the state after i steps for
// every x^i in r. So a jump is x^n mod m by squaring, then 256 steps.
//
// m itself is found once, by Berlekamp-Massey over 512 bits of the state's
// sequence; the tests hold the jump to stepping one by one.
namespace {

using Poly = std::array<std::uint64_t, 4>; // coefficients of x^0 .. x^255

bool Coefficient(const Poly& p, int i) { return (p[i / 64] >> (i % 64)) & 1u; }

struct JumpTables {
    Poly low; // m = x^256 + low
    // reduce[i][v]: v · x^(256 + 4i) mod m for each nibble v, to reduce a
    // product's upper half four bits at a time.
    std::array<std::array<Poly, 16>, 64> reduce;

    JumpTables()
    {
        // The sequence of the lowest state bit, and the shortest linear
        // recurrence it follows (Berlekamp-Massey over GF(2)).
        constexpr int kBits = 512;
        std::array<bool, kBits> a{};
        Xoshiro256 rng(1);
        for (bool& bit : a) {
            bit = rng.State()[0] & 1u;
            rng.Next();
        }
        std::vector<bool> c(kBits + 1), b(kBits + 1);
        c[0] = b[0] = true;
        int length = 0, shift = 1;
        for (int n = 0; n < kBits; ++n) {
            bool d = a[static_cast<std::size_t>(n)];
            for (int i = 1; i <= length; ++i)
                d ^= c[static_cast<std::size_t>(i)] && a[static_cast<std::size_t>(n - i)];
            if (!d) {
                ++shift;
                continue;
            }
            const std::vector<bool> before = c;
            for (int i = 0; i + shift <= kBits; ++i)
                if (b[static_cast<std::size_t>(i)])
                    c[static_cast<std::size_t>(i + shift)] =
                        !c[static_cast<std::size_t>(i + shift)];
            if (2 * length <= n) {
                length = n + 1 - length;
                b = before;
                shift = 1;
            } else {
                ++shift;
            }
        }
        if (length != 256) throw std::logic_error("xoshiro256's recurrence is not of degree 256");
        // m's coefficient of x^j is c's of x^(256 - j).
        low = {};
        for (int j = 0; j < 256; ++j)
            if (c[static_cast<std::size_t>(256 - j)]) low[j / 64] |= std::uint64_t{1} << (j % 64);

        Poly power = low; // x^256 mod m, then x^257, ...
        std::array<Poly, 256> powers{};
        for (Poly& p : powers) {
            p = power;
            power = TimesX(power);
        }
        for (int i = 0; i < 64; ++i)
            for (int v = 0; v < 16; ++v) {
                Poly sum{};
                for (int bit = 0; bit < 4; ++bit)
                    if ((v >> bit) & 1)
                        for (int w = 0; w < 4; ++w)
                            sum[w] ^= powers[static_cast<std::size_t>(4 * i + bit)][w];
                reduce[i][v] = sum;
            }
    }

    Poly TimesX(const Poly& p) const
    {
        const bool carry = p[3] >> 63;
        Poly out{p[0] << 1, (p[1] << 1) | (p[0] >> 63), (p[2] << 1) | (p[1] >> 63),
                 (p[3] << 1) | (p[2] >> 63)};
        if (carry)
            for (int w = 0; w < 4; ++w)
                out[w] ^= low[w];
        return out;
    }

    // p² mod m: squaring over GF(2) spreads the bits apart.
    Poly Square(const Poly& p) const
    {
        const auto spread = [](std::uint64_t x) {
            x &= 0xFFFFFFFFu;
            x = (x | (x << 16)) & 0x0000FFFF0000FFFFull;
            x = (x | (x << 8)) & 0x00FF00FF00FF00FFull;
            x = (x | (x << 4)) & 0x0F0F0F0F0F0F0F0Full;
            x = (x | (x << 2)) & 0x3333333333333333ull;
            x = (x | (x << 1)) & 0x5555555555555555ull;
            return x;
        };
        std::array<std::uint64_t, 8> wide{};
        for (int w = 0; w < 4; ++w) {
            wide[2 * w] = spread(p[w]);
            wide[2 * w + 1] = spread(p[w] >> 32);
        }
        Poly out{wide[0], wide[1], wide[2], wide[3]};
        for (int i = 0; i < 64; ++i) {
            const auto v = static_cast<std::size_t>((wide[4 + i / 16] >> (4 * (i % 16))) & 0xFu);
            const Poly& r = reduce[static_cast<std::size_t>(i)][v];
            for (int w = 0; w < 4; ++w)
                out[w] ^= r[w];
        }
        return out;
    }
};

const JumpTables& Tables()
{
    static const JumpTables tables;
    return tables;
}

} // namespace

void Xoshiro256::JumpAhead(std::uint64_t n)
{
    const JumpTables& t = Tables();
    Poly r{1, 0, 0, 0}; // x^0
    for (int bit = 63 - std::countl_zero(n); bit >= 0; --bit) {
        r = t.Square(r);
        if ((n >> bit) & 1u) r = t.TimesX(r);
    }
    std::uint64_t sum[4] = {};
    for (int i = 0; i < 256; ++i) {
        const std::uint64_t take = 0 - static_cast<std::uint64_t>(Coefficient(r, i));
        for (int w = 0; w < 4; ++w)
            sum[w] ^= s_[w] & take;
        Next();
    }
    for (int w = 0; w < 4; ++w)
        s_[w] = sum[w];
}

std::uint64_t ClockSeed()
{
    return static_cast<std::uint64_t>(
        std::chrono::high_resolution_clock::now().time_since_epoch().count());
}

RandomSource RandomSource::FromClock() { return RandomSource(false, ClockSeed()); }

RandomSource RandomSource::Fixed(std::uint64_t seed) { return RandomSource(true, seed); }

RandomSource RandomSource::FromState(const RandomState& state)
{
    if (state.engine == std::array<std::uint64_t, 4>{})
        throw std::invalid_argument("a random engine state of all zeros");
    return RandomSource(state.fixed, Xoshiro256::FromState(state.engine));
}

void RandomSource::Reseed()
{
    if (!fixed_) engine_.Seed(ClockSeed());
}

void RandomSource::SeedFixed(std::uint64_t seed)
{
    fixed_ = true;
    engine_.Seed(seed);
}

std::int32_t RandomSource::NextBelow(std::int32_t n)
{
    if (n < 1) throw std::invalid_argument("random range must hold at least one value");
    return static_cast<std::int32_t>(engine_.NextBelow(static_cast<std::uint32_t>(n)));
}

} // namespace verdalis
