#include "random_source.h"

#include <chrono>
#include <stdexcept>

namespace verdalis {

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
