// The inputs a world starts with when nobody gives others: the designed
// window's boxes and grid. Every program's defaults (the batch's options, the
// window's boxes, Python's keywords, a world file's missing inputs) are these.
#pragma once

#include <cstdint>
#include <string_view>

namespace verdalis {

// The boxes hold texts, which a step reads as whole numbers.
inline constexpr std::string_view kDefaultPercentText = "50";
inline constexpr std::string_view kDefaultDeathAgeText = "30";

// The designed panel's grid, in cells.
inline constexpr std::int32_t kDesignedCols = 101;
inline constexpr std::int32_t kDesignedRows = 101;

// A default text's number, read when compiling (plain digits only).
consteval std::int32_t DigitsValue(std::string_view digits)
{
    std::int32_t value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') throw "a default that is not plain digits";
        value = value * 10 + (c - '0');
    }
    return value;
}

inline constexpr std::int32_t kDefaultPercent = DigitsValue(kDefaultPercentText);
inline constexpr std::int32_t kDefaultDeathAge = DigitsValue(kDefaultDeathAgeText);

} // namespace verdalis
