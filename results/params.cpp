// The rows of the parameter table: what each parameter is called where, its
// default, and how its '#' line is written and read.
#include "params.h"

#include <charconv>
#include <limits>
#include <stdexcept>

#include "defaults.h"
#include "errors.h"
#include "run_seed.h"
#include "units.h"
#include "values.h"

namespace verdalis::results {

namespace {

// Joins with commas and no spaces, the form ValueList splits again: {10, 20} becomes "10,20". One
// value has no comma, and an empty list gives an empty text.
std::string ValuesText(const std::vector<std::int32_t>& values)
{
    std::string text;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0) text += ',';
        text += std::to_string(values[i]);
    }
    return text;
}

// Reads the form ValuesText writes, for the percents and the death ages alike; key only words the
// messages. Order and duplicates are kept as they stand in the text.
std::vector<std::int32_t> ValueList(std::string_view text, std::string_view key)
{
    const auto parts = Split(text, ',');
    // Counted before a single number is converted, so an overlong list is refused at once. Exactly
    // kMaxValues entries still pass.
    if (static_cast<std::int64_t>(parts.size()) > kMaxValues)
        throw BadInput("more than " + std::to_string(kMaxValues) + " " + std::string(key));
    std::vector<std::int32_t> values;
    for (std::string_view part : parts) {
        // The lowest int32_t as the lower bound lets negative numbers through: this step asks only
        // for a number that fits the type, not for a sensible percent or age.
        const auto v = HeaderNumber<std::int32_t>(part, std::numeric_limits<std::int32_t>::min());
        if (!v) throw BadInput("the " + std::string(key) + " " + Quoted(text) + " are not numbers");
        values.push_back(*v);
    }
    return values;
}

// "CxR cells, image WxH pixels"
std::string GridText(const BatchParams& p)
{
    // The sides are widened to 64 bits before they are multiplied, so a large grid cannot overflow
    // int32_t in the pixel size.
    return std::to_string(p.cols) + "x" + std::to_string(p.rows) + " cells, image " +
           std::to_string(kCellPitch * std::int64_t{p.cols}) + "x" +
           std::to_string(kCellPitch * std::int64_t{p.rows}) + " pixels";
}

// Takes only the cells from the line GridText writes. The pixel size follows from them, so
// whatever comes after the first space is passed over.
void ReadGrid(std::string_view text, BatchParams& p)
{
    // Without a space, find gives npos and substr keeps the whole text, so a bare "80x60" reads
    // the same as the full line.
    const std::string_view size = text.substr(0, text.find(' '));
    const auto x = size.find('x');
    const auto cols = HeaderNumber<std::int32_t>(size.substr(0, x), 1, MaxGridSide());
    // The test for npos is needed: npos + 1 wraps to 0, so without it a text with no 'x', such as
    // "80", would be read a second time from its start and pass as 80x80.
    const auto rows = x == std::string_view::npos
                          ? std::nullopt
                          : HeaderNumber<std::int32_t>(size.substr(x + 1), 1, MaxGridSide());
    // Both sides are checked before either is stored, so a refused line leaves p with the grid it
    // had.
    if (!cols || !rows) throw BadInput("the grid " + Quoted(text) + " is not CxR cells");
    p.cols = *cols;
    p.rows = *rows;
}

// Shared by the writer in the start row and by ReadStart, so the two cannot drift apart. The
// leading space belongs to it and therefore never ends up in the name.
constexpr std::string_view kStartHash = " sha256:";

// "NAME sha256:HEX": the name may hold spaces, the hash is the last word.
void ReadStart(std::string_view text, BatchParams& p)
{
    // Searched from the end, because a file name may itself contain " sha256:"; only the last one
    // introduces the hash.
    const auto at = text.rfind(kStartHash);
    const std::string_view hash =
        at == std::string_view::npos ? std::string_view() : text.substr(at + kStartHash.size());
    // Only lowercase digits pass. SameValue compares hashes as plain text, so one hash in two
    // spellings would count as two different starts.
    if (at == std::string_view::npos || hash.size() != 64 ||
        hash.find_first_not_of("0123456789abcdef") != std::string_view::npos)
        throw BadInput("the start " + Quoted(text) +
                       " does not end in sha256: and 64 hexadecimal digits");
    p.start = StartId{.name = std::string(text.substr(0, at)), .sha256 = std::string(hash)};
}

// The run numbers come in three lines, read in this order: how many, the
// first, and the ranges where they are not one.
void ReadRunCount(std::string_view text, BatchParams& p)
{
    // Sets the count with 1 as a provisional first run, which ReadFirstRun then replaces. Read
    // after the first run's line, this would throw that number away.
    const auto count = HeaderNumber<std::int64_t>(text, 1);
    if (!count) throw BadInput("the number of runs is not a whole number of at least 1");
    p.runs = RunNumbers(1, *count);
}

// Moves the runs to their real first number and takes the count from p, so ReadRunCount must have
// gone before.
void ReadFirstRun(std::string_view text, BatchParams& p)
{
    const auto first = HeaderNumber<std::int64_t>(text, 1);
    // Written as a subtraction because first + count could itself overflow. With first at the
    // int64_t maximum less 4, a count of 4 passes and a count of 5 is refused. The null test comes
    // first, as *first is read right after it.
    if (!first || p.runs.Count() > std::numeric_limits<std::int64_t>::max() - *first)
        throw BadInput("the first run is not a whole number of at least 1");
    p.runs = RunNumbers(*first, p.runs.Count());
}

// Replaces the single range built from the two earlier lines with the real ranges, once they agree
// with those lines. "1-4,9" becomes {1, 4} and {9, 9}: five runs, the first being 1.
void ReadRunNumbers(std::string_view text, BatchParams& p)
{
    std::vector<RunRange> ranges;
    for (std::string_view part : Split(text, ',')) {
        const auto dash = part.find('-');
        const auto a = HeaderNumber<std::int64_t>(part.substr(0, dash), 1);
        // A part without a dash is a range of one run, so its end is its start.
        const auto b = dash == std::string_view::npos
                           ? a
                           : HeaderNumber<std::int64_t>(part.substr(dash + 1), 1);
        if (!a || !b) throw BadInput("the run numbers are not ranges such as 1-4,9");
        ranges.push_back({*a, *b});
    }
    // Declared outside the try block so that it outlives it; emplace builds the RunNumbers in
    // place, inside the block that catches its exception.
    std::optional<RunNumbers> numbers;
    try {
        numbers.emplace(std::move(ranges));
    } catch (const std::invalid_argument& e) {
        // Bad ranges come from the text being read, so the constructor's invalid_argument is
        // turned into the BadInput that the other readers throw.
        throw BadInput(std::string("the run numbers: ") + e.what());
    }
    // The count and the first run were already stated on their own lines. A mismatch means the
    // lines contradict each other, and p keeps its earlier runs.
    if (numbers->Count() != p.runs.Count() || numbers->First() != p.runs.First())
        throw BadInput("the run numbers do not agree with the runs and the first run");
    p.runs = std::move(*numbers);
}

// Returns an optional so that the headerText lambdas calling it deduce the type the others spell
// out.
std::optional<std::string> Decimal(std::int64_t value) { return std::to_string(value); }

// Builds one row per parameter. Defaults are printed from a default BatchParams, so the texts
// follow the struct when it changes. The order of the rows is the order in which DifferentParams
// names them.
std::vector<Param> MakeTable()
{
    const BatchParams defaults;
    std::vector<Param> table;
    table.push_back(
        {.option = "--grid",
         .key = "grid",
         .keyword = "grid",
         .defaultText = std::to_string(defaults.cols) + "x" + std::to_string(defaults.rows),
         .help = "grid size CxR in cells; the image is 4C x 4R pixels",
         .firstVersion = true,
         .value = [](const BatchParams& p) -> ParamValue {
             // Both sides travel as one value, so a change in either makes the --grid row differ.
             return GridSize{p.cols, p.rows};
         },
         .headerText = [](const BatchParams& p) -> std::optional<std::string> {
             return GridText(p);
         },
         .read = ReadGrid});
    // Has no defaultText, since the default is drawn anew from the clock and there is no fixed
    // value to show.
    table.push_back({.option = "--seed",
                     .key = "seed",
                     .keyword = "seed",
                     .help = "64-bit base seed (default: drawn from the clock)",
                     .firstVersion = true,
                     .value = [](const BatchParams& p) -> ParamValue { return p.seed; },
                     .headerText = [](const BatchParams& p) -> std::optional<std::string> {
                         return std::to_string(p.seed);
                     },
                     .read =
                         [](std::string_view text, BatchParams& p) {
                             const auto seed = ReadSeed(text);
                             if (!seed) throw BadInput("the seed is not a number");
                             p.seed = *seed;
                         }});
    table.push_back({.option = "--percent",
                     .key = "percents",
                     .keyword = "percent",
                     .defaultText = ValuesText(defaults.percents),
                     .help = "growth probability in percent: P, a list or a sweep",
                     .value = [](const BatchParams& p) -> ParamValue { return p.percents; },
                     .headerText = [](const BatchParams& p) -> std::optional<std::string> {
                         return ValuesText(p.percents);
                     },
                     .read = [](std::string_view text,
                                BatchParams& p) { p.percents = ValueList(text, "percents"); }});
    table.push_back({.option = "--death-age",
                     .key = "death ages",
                     .keyword = "death_age",
                     .defaultText = ValuesText(defaults.deathAges),
                     .help = "death age in steps: D, a list or a sweep",
                     .value = [](const BatchParams& p) -> ParamValue { return p.deathAges; },
                     .headerText = [](const BatchParams& p) -> std::optional<std::string> {
                         return ValuesText(p.deathAges);
                     },
                     .read = [](std::string_view text,
                                BatchParams& p) { p.deathAges = ValueList(text, "death ages"); }});
    table.push_back({.option = "--random-cells",
                     .key = "random cells",
                     .keyword = "random_cells",
                     .help = "add the 21 random seed cells",
                     .value = [](const BatchParams& p) -> ParamValue { return p.randomCells; },
                     .headerText = [](const BatchParams& p) -> std::optional<std::string> {
                         return p.randomCells ? "1" : "0";
                     },
                     .read =
                         [](std::string_view text, BatchParams& p) {
                             // Exactly the two texts headerText writes are accepted; "true" or
                             // "01" is refused.
                             if (text != "0" && text != "1")
                                 throw BadInput("random cells is neither 0 nor 1");
                             p.randomCells = text == "1";
                         }});
    // The help spells the upper limit out as digits while the reader checks kMaxSteps, so a change
    // to the limit has to be made in both places.
    table.push_back(
        {.option = "--steps",
         .key = "steps",
         .keyword = "steps",
         .defaultText = std::to_string(defaults.steps),
         .help = "steps per run, at most 2147483646",
         .value = [](const BatchParams& p) -> ParamValue { return std::int64_t{p.steps}; },
         .headerText = [](const BatchParams& p) { return Decimal(p.steps); },
         .read =
             [](std::string_view text, BatchParams& p) {
                 const auto steps = HeaderNumber<std::int32_t>(text, 0, kMaxSteps);
                 if (!steps)
                     throw BadInput("the steps are not a whole number from 0 to " +
                                    std::to_string(kMaxSteps));
                 p.steps = *steps;
             }});
    // ofRuns marks the rows that say which runs were made rather than how; DifferentParams passes
    // over them unless asked for runs.
    table.push_back({.option = "--runs",
                     .key = "runs",
                     .keyword = "runs",
                     .defaultText = std::to_string(defaults.runs.Count()),
                     .help = "runs per combination",
                     .ofRuns = true,
                     .value = [](const BatchParams& p) -> ParamValue { return p.runs.Count(); },
                     .headerText = [](const BatchParams& p) { return Decimal(p.runs.Count()); },
                     .read = ReadRunCount});
    table.push_back({.option = "--first-run",
                     .key = "first run",
                     .keyword = "first_run",
                     .defaultText = std::to_string(defaults.runs.First()),
                     .help = "number of the first run (to split runs across machines)",
                     .ofRuns = true,
                     .value = [](const BatchParams& p) -> ParamValue { return p.runs.First(); },
                     .headerText = [](const BatchParams& p) { return Decimal(p.runs.First()); },
                     .read = ReadFirstRun});
    // A join that was allowed to leave runs out: its runs' numbers.
    table.push_back({.key = "run numbers",
                     .keyword = "run_numbers",
                     .optional = true,
                     .ofRuns = true,
                     .value = [](const BatchParams& p) -> ParamValue {
                         // One unbroken range is fully told by the runs and first run rows, so
                         // this row then holds an empty optional, and headerText below gives
                         // nullopt likewise.
                         if (p.runs.Contiguous()) return std::optional<std::string>();
                         return std::optional(RangesText(p.runs.Ranges(), ","));
                     },
                     .headerText = [](const BatchParams& p) -> std::optional<std::string> {
                         if (p.runs.Contiguous()) return std::nullopt;
                         return RangesText(p.runs.Ranges(), ",");
                     },
                     .read = ReadRunNumbers});
    table.push_back(
        {.option = "--table-every",
         .key = "table every",
         .keyword = "table_every",
         .defaultText = std::to_string(defaults.tableEvery),
         .help = "keep every K-th step in the table, and always step 0 and the last step; the "
                 "statistics stay per step",
         .value = [](const BatchParams& p) -> ParamValue { return std::int64_t{p.tableEvery}; },
         .headerText = [](const BatchParams& p) { return Decimal(p.tableEvery); },
         .read =
             [](std::string_view text, BatchParams& p) {
                 const auto every = HeaderNumber<std::int32_t>(text, 1);
                 if (!every) throw BadInput("table every is not a whole number of at least 1");
                 p.tableEvery = *every;
             }});
    table.push_back(
        {.option = "--start",
         .key = "start",
         .keyword = "start",
         .help = "start every run from FILE: a plain pattern ('.' dead, 'O' alive, '!' comment "
                 "lines) placed on the centre cell instead of the centre seed, or a world file, "
                 "whose cells and step count every run goes on from (its grid is the default "
                 "--grid) with this batch's percent, death age and run seeds, whatever the file "
                 "was saved with; only the window's Open world and Python's World(start=FILE) "
                 "without a seed go on exactly as the file would have",
         .optional = true,
         .firstVersion = true,
         .value = [](const BatchParams& p) -> ParamValue { return p.start; },
         .headerText = [](const BatchParams& p) -> std::optional<std::string> {
             // No start file means no text at all, rather than an empty name that ReadStart would
             // refuse for want of a hash.
             if (!p.start) return std::nullopt;
             return Printable(p.start->name) + std::string(kStartHash) + p.start->sha256;
         },
         .read = ReadStart});
    // The table's column header, not a '#' line, says so.
    table.push_back({.option = "--seed-column",
                     .keyword = "seed_column",
                     .help = "start every row of the table with the base seed, so that tables of "
                             "several seeds stay apart once concatenated",
                     .value = [](const BatchParams& p) -> ParamValue { return p.seedColumn; }});
    return table;
}

} // namespace

std::span<const Param> ParamTable()
{
    // Built on the first call and kept until the program ends, so the span and references into the
    // table stay valid. The language makes this initialisation happen once even when threads race
    // for it.
    static const std::vector<Param> table = MakeTable();
    return table;
}

const Param& ParamOf(std::string_view option)
{
    for (const Param& param : ParamTable())
        if (param.option == option) return param;
    // A logic_error and not BadInput: an unknown option here is a mistake in the calling code, not
    // in what the user typed.
    throw std::logic_error("no parameter " + std::string(option));
}

// Compares starts by their hash alone, so the same contents under two file names count as the same
// start. Other values use the variant's own comparison, which also requires both to hold the same
// alternative.
bool SameValue(const ParamValue& a, const ParamValue& b)
{
    const auto* startA = std::get_if<std::optional<StartId>>(&a);
    const auto* startB = std::get_if<std::optional<StartId>>(&b);
    // Once both are known to be present or both absent, testing startA is enough to make reading
    // through startB valid.
    if (startA && startB)
        return startA->has_value() == startB->has_value() &&
               (!*startA || (*startA)->sha256 == (*startB)->sha256);
    return a == b;
}

// Lists the options whose values differ, in table order, or gives an empty text when none do. For
// batches differing in steps and run count the result is "--steps" with runs false and "--steps,
// --runs" with runs true.
std::string DifferentParams(const BatchParams& a, const BatchParams& b, bool runs)
{
    std::string names;
    for (const Param& param : ParamTable()) {
        // A row without an option, such as the run numbers, has no name to list and is skipped
        // before its values are compared.
        if (param.option.empty() || (param.ofRuns && !runs) ||
            SameValue(param.value(a), param.value(b)))
            continue;
        if (!names.empty()) names += ", ";
        names += param.option;
    }
    return names;
}

} // namespace verdalis::results
