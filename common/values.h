// Lists, sweeps and grid sizes as a command line gives them.
#pragma once

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

namespace verdalis::results {

// The most values one list or sweep of percents or death ages may hold: a
// million is far beyond any real sweep, and keeps a slip such as
// 0:1:2147483647 from filling the memory.
inline constexpr std::int64_t kMaxValues = 1'000'000;

// "P", a list "P1,P2,..." or a sweep "first:step:last" (step >= 1, first <= last;
// the sweep stops at the last value not beyond last). Each number is read as
// the window reads its boxes. option names the option in the error message
// (BadInput), which also refuses more than kMaxValues values.
std::vector<std::int32_t> ParseValues(std::string_view text, std::string_view option);

// Throws BadInput when a list of count values is longer than a list may be
// (so that a caller holding the values apart can refuse them before joining
// them into a text).
void CheckListLength(std::int64_t count, std::string_view option);

// "CxR" in cells, both at least 1 and small enough for a 4-pixel-a-cell panel.
std::pair<std::int32_t, std::int32_t> ParseGrid(std::string_view text);

// The parts of text between separators; one part when there is none.
std::vector<std::string_view> Split(std::string_view text, char separator);

// The most cells along a side: the image's side in pixels must fit an int.
std::int32_t MaxGridSide();

} // namespace verdalis::results
