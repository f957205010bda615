#include "run_seed.h"

#include <charconv>

#include "random_source.h"

namespace verdalis {

std::uint64_t RunSeed(std::uint64_t baseSeed, const StepInputs& in, bool randomCells,
                      std::int64_t run)
{
    // Each value is folded into the state of the previous mix, so that no two
    // different tuples share a stream by a simple coincidence of sums.
    std::uint64_t state = baseSeed;
    std::uint64_t mixed = SplitMix64(state);
    for (const std::uint64_t value :
         {static_cast<std::uint64_t>(static_cast<std::uint32_t>(in.percent)),
          static_cast<std::uint64_t>(static_cast<std::uint32_t>(in.deathAge)),
          static_cast<std::uint64_t>(randomCells), static_cast<std::uint64_t>(run)}) {
        state = mixed ^ value;
        mixed = SplitMix64(state);
    }
    return mixed;
}

std::optional<std::uint64_t> ReadSeed(std::string_view text)
{
    int base = 10;
    std::string_view digits = text;
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        base = 16;
        digits.remove_prefix(2);
    }
    std::uint64_t value = 0;
    const auto [end, ec] =
        std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    return value;
}

} // namespace verdalis
