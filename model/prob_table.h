#pragma once

// The growth probabilities of a world's cells, each held as a 16-bit code.
//
// A cell's probability starts from a base (percent / 100 at a setup or at a
// death of age) and is only ever squared after that, so the probabilities a
// world holds at once are a few chains of squares: base, base², base⁴, ...,
// each ending in a value its own square (0, 1, infinity) within some 60
// squarings. The table holds every value of those chains once, by its bits,
// with the code of its square beside it; a cell holds the code. So a cell's
// probability costs two bytes, and a failed draw's square is a lookup that
// gives exactly the double the multiplication gives, since the table worked
// it out by that multiplication.
//
// Any double can start a chain, so a world file's probabilities are held
// exactly whatever they are; only more than kCodes different values at once
// do not fit (TableFull).

#include <cstdint>
#include <span>
#include <stdexcept>
#include <unordered_map>
#include <vector>

namespace verdalis {

class ProbTable {
public:
    using Code = std::uint16_t;
    static constexpr std::size_t kCodes = 65536;

    struct TableFull : std::length_error {
        using std::length_error::length_error;
    };

    // The code of p, its chain of squares added as far as needed. Throws
    // TableFull, the table unchanged, when they do not fit.
    Code CodeOf(double p);
    // The code of p when there is room for its chain; otherwise the table
    // first keeps only the chains that the codes in use start from
    // (renumbering those codes in place).
    Code CodeOf(double p, std::span<Code> inUse);

    double Value(Code c) const { return values_[c]; }
    Code Square(Code c) const { return static_cast<Code>(squares_[c]); }
    // Flat arrays for the step's kernels: Values()[c] and Squares()[c].
    const double* Values() const { return values_.data(); }
    const std::int32_t* Squares() const { return squares_.data(); }
    std::size_t Size() const { return values_.size(); }

    void Clear();

private:
    // How many new values p's chain needs, or kCodes + 1 when it would not end.
    std::size_t NewValues(double p) const;
    Code Add(double p);
    void KeepOnly(std::span<Code> inUse);

    std::vector<double> values_;
    std::vector<std::int32_t> squares_; // 32-bit, as the vector kernel's gather reads them
    std::unordered_map<std::uint64_t, Code> byBits_;
};

} // namespace verdalis
