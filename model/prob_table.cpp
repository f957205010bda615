#include "prob_table.h"

#include <bit>
#include <string>

namespace verdalis {

namespace {
std::uint64_t Bits(double p) { return std::bit_cast<std::uint64_t>(p); }
// Squaring a double doubles its exponent or the distance of its mantissa
// from 1, so every chain reaches 0, 1, infinity or a NaN within about 64 + 11
// squarings; this bound is only a guard.
constexpr std::size_t kLongestChain = 256;
} // namespace

void ProbTable::Clear()
{
    values_.clear();
    squares_.clear();
    byBits_.clear();
}

std::size_t ProbTable::NewValues(double p) const
{
    std::size_t count = 0;
    for (double v = p; !byBits_.contains(Bits(v)); v = v * v) {
        ++count;
        if (Bits(v * v) == Bits(v)) return count;
        if (count > kLongestChain) return kCodes + 1;
    }
    return count;
}

ProbTable::Code ProbTable::Add(double p)
{
    // Values from p on until one the table holds, or one that is its own square.
    const auto first = static_cast<Code>(values_.size());
    double v = p;
    while (true) {
        const auto code = static_cast<Code>(values_.size());
        values_.push_back(v);
        byBits_.emplace(Bits(v), code);
        const double next = v * v;
        if (Bits(next) == Bits(v)) {
            squares_.push_back(code);
            break;
        }
        if (const auto held = byBits_.find(Bits(next)); held != byBits_.end()) {
            squares_.push_back(held->second);
            break;
        }
        squares_.push_back(code + 1);
        v = next;
    }
    return first;
}

ProbTable::Code ProbTable::CodeOf(double p)
{
    if (const auto held = byBits_.find(Bits(p)); held != byBits_.end()) return held->second;
    if (values_.size() + NewValues(p) > kCodes)
        throw TableFull("a world holds more than " + std::to_string(kCodes) +
                        " different growth probabilities at once");
    return Add(p);
}

ProbTable::Code ProbTable::CodeOf(double p, std::span<Code> inUse)
{
    if (!byBits_.contains(Bits(p)) && values_.size() + NewValues(p) > kCodes) KeepOnly(inUse);
    return CodeOf(p);
}

// Keeps what the codes in use reach, in their old order, and renumbers them.
void ProbTable::KeepOnly(std::span<Code> inUse)
{
    std::vector<bool> used(values_.size(), false);
    for (const Code c : inUse)
        used[c] = true;
    for (std::size_t c = 0; c < values_.size(); ++c) // and every square after them
        if (used[c])
            for (Code s = static_cast<Code>(squares_[c]); !used[s]; s = static_cast<Code>(squares_[s]))
                used[s] = true;
    std::vector<Code> renumbered(values_.size(), 0);
    ProbTable kept;
    for (std::size_t c = 0; c < values_.size(); ++c)
        if (used[c]) {
            renumbered[c] = static_cast<Code>(kept.values_.size());
            kept.values_.push_back(values_[c]);
            kept.byBits_.emplace(Bits(values_[c]), renumbered[c]);
        }
    for (std::size_t c = 0; c < values_.size(); ++c)
        if (used[c]) kept.squares_.push_back(renumbered[static_cast<std::size_t>(squares_[c])]);
    for (Code& c : inUse)
        c = renumbered[c];
    *this = std::move(kept);
}

} // namespace verdalis
