// The generator behind every published table. Its outputs are pinned to the
// published definitions of splitmix64 and xoshiro256+, written out here a
// second time as plainly as they read, and to their first outputs: a change in
// any shift, rotation or constant changes published results.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "random_source.h"

namespace {

using verdalis::SplitMix64;
using verdalis::Xoshiro256;

// splitmix64 as defined: add the golden gamma, then two xor-shift-multiply rounds.
std::uint64_t ReferenceSplitMix64(std::uint64_t& x)
{
    x += 0x9e3779b97f4a7c15;
    std::uint64_t z = x;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9;
    z = (z ^ (z >> 27)) * 0x94d049bb133111eb;
    return z ^ (z >> 31);
}

// xoshiro256+ as defined, on a four-word state.
std::uint64_t ReferenceXoshiro256Plus(std::array<std::uint64_t, 4>& s)
{
    const auto rotl = [](std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); };
    const std::uint64_t result = s[0] + s[3];
    const std::uint64_t t = s[1] << 17;
    s[2] ^= s[0];
    s[3] ^= s[1];
    s[1] ^= s[2];
    s[0] ^= s[3];
    s[2] ^= t;
    s[3] = rotl(s[3], 45);
    return result;
}

TEST(SplitMix64, GivesThePublishedFirstOutputs)
{
    std::uint64_t zero = 0;
    EXPECT_EQ(SplitMix64(zero), 0xe220a8397b1dcdafull);
    EXPECT_EQ(SplitMix64(zero), 0x6e789e6aa1b965f4ull);
    EXPECT_EQ(SplitMix64(zero), 0x06c45d188009454full);
    EXPECT_EQ(SplitMix64(zero), 0xf88bb8a8724c81ecull);
    std::uint64_t seed = 1234567;
    EXPECT_EQ(SplitMix64(seed), 6457827717110365317ull);
    EXPECT_EQ(SplitMix64(seed), 3203168211198807973ull);
}

TEST(SplitMix64, FollowsTheDefinitionFromAnySeed)
{
    for (const std::uint64_t start : {0ull, 1ull, 42ull, 0x8000000000000000ull, ~0ull}) {
        std::uint64_t a = start, b = start;
        for (int i = 0; i < 1000; ++i)
            ASSERT_EQ(SplitMix64(a), ReferenceSplitMix64(b))
                << "seed " << start << ", output " << i;
    }
}

TEST(Xoshiro256Plus, GivesTheDefinedOutputsFromAKnownState)
{
    Xoshiro256 rng = Xoshiro256::FromState({1, 2, 3, 4});
    EXPECT_EQ(rng.Next(), 0x5ull);
    EXPECT_EQ(rng.Next(), 0xc00000000007ull);
    EXPECT_EQ(rng.Next(), 0xc00018000007ull);
    EXPECT_EQ(rng.Next(), 0x8001600018040302ull);
    EXPECT_EQ(rng.Next(), 0x8061900024040305ull);
    EXPECT_EQ(rng.Next(), 0xc0617014120f0583ull);
}

// Seeding fills the four words with splitmix64's outputs from the seed.
TEST(Xoshiro256Plus, SeededFromSplitMix64GivesItsFirstOutputs)
{
    Xoshiro256 rng(0);
    EXPECT_EQ(rng.Next(), 0xdaac60e1ed6a4f9bull);
    EXPECT_EQ(rng.Next(), 0x3156a1da0dc08435ull);
    EXPECT_EQ(rng.Next(), 0xf9ba3e3285d046abull);
    for (int i = 3; i < 999; ++i)
        rng.Next();
    EXPECT_EQ(rng.Next(), 0xd00e1a1733640683ull) << "output 1000";
}

TEST(Xoshiro256Plus, FollowsTheDefinitionFromAnySeed)
{
    for (const std::uint64_t seed : {0ull, 7ull, 0xC0FFEEull, ~0ull}) {
        std::uint64_t mix = seed;
        std::array<std::uint64_t, 4> state{};
        for (auto& word : state)
            word = ReferenceSplitMix64(mix);
        Xoshiro256 rng(seed);
        for (int i = 0; i < 10000; ++i)
            ASSERT_EQ(rng.Next(), ReferenceXoshiro256Plus(state))
                << "seed " << seed << ", output " << i;
    }
}

// A double takes the top 53 bits, scaled into [0, 1).
TEST(Xoshiro256Plus, DoublesTakeTheTop53Bits)
{
    EXPECT_EQ(Xoshiro256::ToDouble(0), 0.0);
    EXPECT_EQ(Xoshiro256::ToDouble(~0ull), 1.0 - 0x1.0p-53);
    EXPECT_EQ(Xoshiro256::ToDouble(0x7ffull), 0.0);
    EXPECT_EQ(Xoshiro256::ToDouble(0x800ull), 0x1.0p-53);
    EXPECT_EQ(Xoshiro256::ToDouble(0x8000000000000000ull), 0.5);
}

// Discard(n) leaves the generator where n outputs of the definition leave it,
// near and far: each side of where it starts to jump instead of stepping, up
// to a million steps (a large world's step), from several states, one of them
// with a single bit set. A jump gone wrong is a different state, not a close one.
TEST(Xoshiro256Plus, DiscardGoesOnAsThatManyOutputsWould)
{
    const std::uint64_t from = Xoshiro256::kJumpFrom;
    const std::array<std::array<std::uint64_t, 4>, 3> starts = {
        {{1, 0, 0, 0}, {0x0123456789abcdef, 42, ~0ull, 7}, Xoshiro256(0xC0FFEE).State()}};
    for (const auto& start : starts) {
        std::array<std::uint64_t, 4> reference = start;
        std::uint64_t stepped = 0;
        for (const std::uint64_t n : {std::uint64_t{0}, std::uint64_t{1}, from - 1, from,
                                      from + 1, std::uint64_t{65537}, std::uint64_t{1} << 20,
                                      (std::uint64_t{1} << 20) + 12345}) {
            for (; stepped < n; ++stepped)
                ReferenceXoshiro256Plus(reference);
            Xoshiro256 rng = Xoshiro256::FromState(start);
            rng.Discard(n);
            ASSERT_EQ(rng.State(), reference) << "state " << start[0] << ", n " << n;
            ASSERT_EQ(rng.Next(), ReferenceXoshiro256Plus(reference)) << "n " << n;
            ++stepped;
        }
    }
}

// Far jumps, beyond what stepping one by one can check: going a, then b, is
// going a + b at once, up to the largest count there is. A count cut to 32
// bits, or a wrong top bit of the square-and-multiply, breaks the sum.
TEST(Xoshiro256Plus, DiscardFarIsTheSumOfItsParts)
{
    constexpr std::uint64_t kMax = ~std::uint64_t{0};
    const std::uint64_t cases[][2] = {{std::uint64_t{1} << 40, std::uint64_t{1} << 40},
                                      {std::uint64_t{1} << 32, 4096},
                                      {(std::uint64_t{1} << 63) - 1, std::uint64_t{1} << 63},
                                      {kMax - 4095, 4095},
                                      {kMax - 123456789, 123456789},
                                      {123456789012345, 98765}};
    for (const auto& [a, b] : cases) {
        Xoshiro256 parts(0xC0FFEE), whole(0xC0FFEE);
        parts.Discard(a);
        parts.Discard(b);
        whole.Discard(a + b);
        EXPECT_EQ(parts.State(), whole.State()) << a << " + " << b;
    }
}

} // namespace
