// The one table of a batch's parameters. Each row is one parameter: the
// option that sets it (the batch tool's, and the window's where it has one),
// its '#' header key, its Python keyword, its default and its help. The batch
// tool's options, the window's, the header's writer and reader, the check
// that two batches differ (join, --resume, the processes of an MPI job) and
// Python's defaults and attrs are all made from these rows.
#pragma once

#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "format.h"

namespace verdalis::results {

struct GridSize {
    std::int32_t cols = 0, rows = 0;
    bool operator==(const GridSize&) const = default;
};

// A parameter's value as a program hands it on (Python's attrs): none is
// an optional line the header leaves out.
using ParamValue = std::variant<bool, std::int64_t, std::uint64_t, std::vector<std::int32_t>,
                                GridSize, std::optional<StartId>, std::optional<std::string>>;

struct Param {
    std::string_view option = {};  // "--percent"; empty: set through other options
    std::string_view key = {};     // "percents"; empty: no '#' line (the column header says it)
    std::string_view keyword = {}; // Python's "percent"
    std::string defaultText = {};  // the option's default as typed; empty: none to show
    std::string_view help = {};    // the batch tool's --help
    // Whether a header that states its parameters may leave the line out.
    bool optional = false;
    // Whether the line was in the files of the first results version, which
    // give their parameters in their command: its line alone does not say
    // the file states its parameters.
    bool firstVersion = false;
    // Whether it says which runs a file holds, in which a join's parts differ.
    bool ofRuns = false;
    ParamValue (*value)(const BatchParams&) = nullptr;
    // The '#' line's value; none: no line (an optional one, unneeded).
    std::optional<std::string> (*headerText)(const BatchParams&) = nullptr;
    // Reads the '#' line's value into params, after the rows above it; throws
    // BadInput with what is wrong.
    void (*read)(std::string_view text, BatchParams& params) = nullptr;
};

// A whole number in the plain decimal form the header writes, within [least, most].
template <typename T>
std::optional<T> HeaderNumber(std::string_view text, T least,
                              T most = std::numeric_limits<T>::max())
{
    T value{};
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value < least ||
        value > most)
        return std::nullopt;
    return value;
}

// Every row, in the order of the header's lines.
std::span<const Param> ParamTable();

// The row of an option ("--percent"); throws std::logic_error for a name no
// row has, a slip of the program's own.
const Param& ParamOf(std::string_view option);

// Whether two values are the same parameter: a start by its bytes alone, as
// the same bytes under another path start alike.
bool SameValue(const ParamValue& a, const ParamValue& b);

// Names of the options in which a and b differ ("--steps, --seed"), in the
// table's order; empty if none. Rows without an option are left aside, and
// runs: with runs false, the run numbers too.
std::string DifferentParams(const BatchParams& a, const BatchParams& b, bool runs = false);

} // namespace verdalis::results
