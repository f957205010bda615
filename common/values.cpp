// Reading lists, sweeps and grid sizes, with one-line messages naming the option.
#include "values.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <string>

#include "errors.h"
#include "int_convert.h"
#include "units.h"

namespace verdalis::results {

namespace {

// Turns command-line text into numbers, or throws BadInput with a message naming the option.
// ParseValues sends text with a colon to ParseSweep and otherwise splits it at commas; both read
// their numbers through ReadInt. The number of values is checked against kMaxValues before any are
// stored. ParseGrid cuts its text at the x and has ReadGridSide read each half, passing the whole
// text along for the messages.
std::int32_t ReadInt(std::string_view text, std::string_view option, std::string_view whole)
{
    try {
        return StrToInt(text);
    } catch (const EConvertError&) {
        std::string message = std::string(option) + ": " + Quoted(text) + " is not an integer";
        // The whole text is added only when the bad number is a part of it, as in a list or sweep.
        if (whole != text) message += " (in " + Quoted(whole) + ")";
        throw BadInput(message);
    }
}

std::vector<std::int32_t> ParseSweep(std::string_view text, std::string_view option)
{
    const auto parts = Split(text, ':');
    if (parts.size() != 3)
        throw BadInput(std::string(option) + ": " + Quoted(text) +
                       " is not a sweep first:step:last");
    const std::int64_t first = ReadInt(parts[0], option, text);
    const std::int64_t step = ReadInt(parts[1], option, text);
    const std::int64_t last = ReadInt(parts[2], option, text);
    if (step < 1)
        throw BadInput(std::string(option) + ": the sweep " + Quoted(text) +
                       " needs a step of at least 1");
    if (last < first)
        throw BadInput(std::string(option) + ": the sweep " + Quoted(text) +
                       " runs backwards (last below first)");
    // Counted before it is expanded, in 64 bits, so that a sweep ending near
    // the 32-bit limit cannot overflow.
    const std::int64_t count = (last - first) / step + 1;
    if (count > kMaxValues)
        throw BadInput(std::string(option) + ": the sweep " + Quoted(text) + " has " +
                       std::to_string(count) + " values, more than " + std::to_string(kMaxValues));
    std::vector<std::int32_t> values;
    values.reserve(static_cast<std::size_t>(count));
    // 0:5:12 counts (12 - 0) / 5 + 1 = 3 values: 0, 5 and 10. v stays 64-bit because the last
    // increment may pass the 32-bit maximum before the test ends the loop.
    for (std::int64_t v = first; v <= last; v += step)
        values.push_back(static_cast<std::int32_t>(v));
    return values;
}

std::int32_t ReadGridSide(std::string_view text, std::string_view whole)
{
    std::int32_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character that is not part of the number, so "12a" is refused
    // here. For a number too large it still moves end past all the digits, so 99999999999 passes
    // this test and gets the size message below.
    if (text.empty() || ec == std::errc::invalid_argument || end != text.data() + text.size())
        throw BadInput("--grid: " + Quoted(whole) + " is not CxR, e.g. 101x101");
    const std::int32_t maxSide = MaxGridSide();
    if (ec == std::errc::result_out_of_range || value > maxSide)
        throw BadInput("--grid: " + Quoted(whole) + " is larger than " + std::to_string(maxSide) +
                       " cells along a side");
    if (value < 1) throw BadInput("--grid: " + Quoted(whole) + " needs at least 1 x 1 cells");
    return value;
}

} // namespace

std::int32_t MaxGridSide()
{
    // The image is kCellPitch pixels a cell and its size an int.
    return std::numeric_limits<int>::max() / kCellPitch;
}

std::vector<std::int32_t> ParseValues(std::string_view text, std::string_view option)
{
    if (text.empty()) throw BadInput(std::string(option) + ": no value given");
    // One colon anywhere makes the text a sweep, so "1,2:3" is refused there for not having three
    // parts.
    if (text.find(':') != std::string_view::npos) return ParseSweep(text, option);
    // Commas plus one is the number of parts Split will return, known here before the parts are
    // stored.
    CheckListLength(std::count(text.begin(), text.end(), ',') + 1, option);
    std::vector<std::int32_t> values;
    for (std::string_view part : Split(text, ','))
        values.push_back(ReadInt(part, option, text));
    return values;
}

void CheckListLength(std::int64_t count, std::string_view option)
{
    if (count > kMaxValues)
        throw BadInput(std::string(option) + ": the list has " + std::to_string(count) +
                       " values, more than " + std::to_string(kMaxValues));
}

std::pair<std::int32_t, std::int32_t> ParseGrid(std::string_view text)
{
    const auto x = text.find_first_of("xX");
    if (x == std::string_view::npos)
        throw BadInput("--grid: " + Quoted(text) + " is not CxR, e.g. 101x101");
    // Only the first x separates: "3x4x5" leaves "4x5" as the rows, which ReadGridSide refuses.
    // The columns are read first, so their error is the one reported when both are bad.
    return {ReadGridSide(text.substr(0, x), text), ReadGridSide(text.substr(x + 1), text)};
}

std::vector<std::string_view> Split(std::string_view text, char separator)
{
    std::vector<std::string_view> parts;
    for (;;) {
        const auto at = text.find(separator);
        // Without a separator at is npos and substr takes all the rest. Empty parts are kept:
        // "1,,2" gives three, and empty text gives one. The parts are views into the caller's
        // characters, which must outlive them.
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos) return parts;
        text.remove_prefix(at + 1);
    }
}

} // namespace verdalis::results
