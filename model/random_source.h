#pragma once

#include <array>
#include <cstdint>

namespace verdalis {

// splitmix64: turns any 64-bit value into a well-mixed one. Used to seed the
// generator and to derive independent streams from a base seed.
constexpr std::uint64_t SplitMix64(std::uint64_t& state)
{
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// xoshiro256+: small, fast and well tested, the member of its family meant for
// floating-point numbers (whose top 53 bits are all a double takes). The same
// seed gives the same numbers with any compiler and standard library.
class Xoshiro256 {
public:
    explicit Xoshiro256(std::uint64_t seed = 0) { Seed(seed); }
    // The generator in exactly this state (not all zero), as its definition starts it.
    static Xoshiro256 FromState(const std::array<std::uint64_t, 4>& state)
    {
        Xoshiro256 rng;
        for (int i = 0; i < 4; ++i)
            rng.s_[i] = state[i];
        return rng;
    }

    // The four words of its state, which FromState takes back.
    std::array<std::uint64_t, 4> State() const { return {s_[0], s_[1], s_[2], s_[3]}; }

    void Seed(std::uint64_t seed)
    {
        for (auto& word : s_)
            word = SplitMix64(seed);
    }

    std::uint64_t Next()
    {
        const std::uint64_t result = s_[0] + s_[3];
        const std::uint64_t t = s_[1] << 17;
        s_[2] ^= s_[0];
        s_[3] ^= s_[1];
        s_[1] ^= s_[2];
        s_[0] ^= s_[3];
        s_[2] ^= t;
        s_[3] = Rotl(s_[3], 45);
        return result;
    }

    // Goes on as n calls of Next would, without their outputs. A few
    // thousand steps are taken one by one; further, the state jumps there at
    // once (see JumpAhead), in the time of some 3000 to 10000 steps (more the
    // more bits n has).
    void Discard(std::uint64_t n)
    {
        if (n >= kJumpFrom) {
            JumpAhead(n);
            return;
        }
        for (; n > 0; --n)
            Next();
    }
    static constexpr std::uint64_t kJumpFrom = 4096;

    // Uniform in [0, 1) with 53 random bits.
    double NextDouble() { return ToDouble(Next()); }
    // The double NextDouble makes of a raw output.
    static double ToDouble(std::uint64_t raw) { return static_cast<double>(raw >> 11) * 0x1.0p-53; }

    // Uniform in [0, n) for n >= 1, without modulo bias (Lemire's method).
    std::uint32_t NextBelow(std::uint32_t n)
    {
        std::uint64_t m = (Next() >> 32) * n;
        auto low = static_cast<std::uint32_t>(m);
        if (low < n) {
            const std::uint32_t threshold = (0u - n) % n;
            while (low < threshold) {
                m = (Next() >> 32) * n;
                low = static_cast<std::uint32_t>(m);
            }
        }
        return static_cast<std::uint32_t>(m >> 32);
    }

private:
    void JumpAhead(std::uint64_t n);
    static constexpr std::uint64_t Rotl(std::uint64_t x, int k)
    {
        return (x << k) | (x >> (64 - k));
    }
    std::uint64_t s_[4] = {};
};

// A seed from the high-resolution clock, for runs that need not repeat.
std::uint64_t ClockSeed();

// Where a random source stands: its mode and its engine's state, all it
// needs to go on with the same numbers.
struct RandomState {
    bool fixed = false;
    std::array<std::uint64_t, 4> engine{};
    bool operator==(const RandomState&) const = default;
};

// The world's random source. In clock mode it is reseeded from a
// high-resolution clock at every setup and every step, as the window program
// does; in fixed mode it is seeded once and Reseed() does nothing, so a run is
// reproducible.
class RandomSource {
public:
    static RandomSource FromClock();
    static RandomSource Fixed(std::uint64_t seed);
    // The source as State() gave it. Throws std::invalid_argument for an
    // engine state of all zeros, which xoshiro never leaves.
    static RandomSource FromState(const RandomState& state);

    RandomState State() const { return {fixed_, engine_.State()}; }

    void Reseed();
    // Switches to fixed mode with this seed.
    void SeedFixed(std::uint64_t seed);

    double NextDouble() { return engine_.NextDouble(); }
    std::int32_t NextBelow(std::int32_t n);

    // The engine itself, for loops that keep it in registers.
    Xoshiro256& Engine() { return engine_; }

private:
    RandomSource(bool fixed, std::uint64_t seed) : fixed_(fixed), engine_(seed) {}
    RandomSource(bool fixed, const Xoshiro256& engine) : fixed_(fixed), engine_(engine) {}
    bool fixed_;
    Xoshiro256 engine_;
};

} // namespace verdalis
