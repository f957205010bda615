// The results format: run numbers, the order of jobs, kept steps, row
// prefixes and the '#' header lines, written and read.
#include "format.h"

#include <charconv>
#include <limits>
#include <optional>
#include <stdexcept>
#include <tuple>
#include <utility>

#include "errors.h"
#include "params.h"
#include "run_seed.h"
#include "units.h"
#include "values.h"

namespace verdalis::results {

namespace {

void Append(std::string& out, std::int64_t value)
{
    // The longest 64-bit value takes 20 characters with its sign, so the buffer cannot run out.
    // to_chars writes no terminating zero; its end pointer tells append where to stop.
    char buffer[24];
    out.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
}

} // namespace

std::string RangesText(const std::vector<RunRange>& ranges, std::string_view separator)
{
    std::string text;
    for (const RunRange& r : ranges) {
        // Each range adds at least one digit, so empty text marks the first range, the one that
        // gets no separator before it.
        if (!text.empty()) text += separator;
        Append(text, r.first);
        if (r.last != r.first) {
            text += '-';
            Append(text, r.last);
        }
    }
    return text;
}

RunNumbers::RunNumbers(std::int64_t first, std::int64_t count)
{
    if (first < 1 || count < 1) throw std::invalid_argument("run numbers out of order");
    // The sum first + count is formed before 1 is taken off, so it must itself fit 64 bits;
    // FirstVersionOptions::Params checks that before it calls here.
    ranges_.assign(1, RunRange{first, first + count - 1});
    count_ = count;
}

RunNumbers::RunNumbers() : RunNumbers(1, 1) {}

RunNumbers::RunNumbers(std::vector<RunRange> ranges) : ranges_(std::move(ranges)), count_(0)
{
    if (ranges_.empty()) throw std::invalid_argument("no runs");
    std::int64_t after = 0; // numbers start at 1
    for (const RunRange& r : ranges_) {
        // This comparison also makes the subtraction below sound: with 1 <= first <= last, a
        // range's size is at least 1 and fits 64 bits, so only the running total can overflow.
        if (r.first <= after || r.last < r.first)
            throw std::invalid_argument("run numbers out of order");
        if (__builtin_add_overflow(count_, r.last - r.first + 1, &count_))
            throw std::invalid_argument("too many runs to count");
        after = r.last;
    }
}

std::int64_t RunNumbers::At(std::int64_t i) const
{
    // i shrinks to an offset into the ranges not yet passed. With runs 4-6, 9, At(3) passes the
    // three numbers of 4-6, leaves i at 0 and returns 9.
    for (const RunRange& r : ranges_) {
        const std::int64_t size = r.last - r.first + 1;
        if (i < size) return r.first + i;
        i -= size;
    }
    throw std::out_of_range("run index beyond the runs");
}

std::int64_t RunNumbers::IndexOf(std::int64_t run) const
{
    // The inverse of At: with runs 4-6, 9, run 9 has three numbers before it and gives 3. A number
    // in a gap, such as 7, throws just as one beyond the ends does.
    std::int64_t before = 0;
    for (const RunRange& r : ranges_) {
        if (run >= r.first && run <= r.last) return before + (run - r.first);
        before += r.last - r.first + 1;
    }
    throw std::out_of_range("a run number not among the runs");
}

Combination BatchParams::CombinationAt(std::size_t index) const
{
    // Death ages vary fastest. With percents 50, 60 and death ages 30, 40, 50, index 4 gives 4 / 3
    // = 1 and 4 % 3 = 1, so percent 60 and death age 40.
    return {percents[index / deathAges.size()], deathAges[index % deathAges.size()]};
}

std::int64_t BatchParams::JobCount() const
{
    std::int64_t jobs = 0;
    // A product too large for 64 bits is reported as the largest value, so a caller comparing the
    // count with a limit sees a huge number and not a wrapped one.
    if (__builtin_mul_overflow(static_cast<std::int64_t>(CombinationCount()), runs.Count(), &jobs))
        return std::numeric_limits<std::int64_t>::max();
    return jobs;
}

Job BatchParams::JobAt(std::int64_t job) const
{
    // Each combination holds the same runs, so quotient and remainder locate a job. With runs 4-6,
    // 9 (four of them), job 6 is combination 1 and At(2), run 6; JobOf turns that back into 1 * 4
    // + 2 = 6.
    const std::int64_t perCombination = runs.Count();
    return {static_cast<std::size_t>(job / perCombination), runs.At(job % perCombination)};
}

std::int64_t BatchParams::JobOf(std::size_t combination, std::int64_t run) const
{
    return static_cast<std::int64_t>(combination) * runs.Count() + runs.IndexOf(run);
}

std::int64_t BatchParams::JobsLeftInCombination(std::int64_t job) const
{
    return runs.Count() - job % runs.Count();
}

std::int64_t BatchParams::KeptStepCount() const
{
    // Step 0 accounts for the 1, and a last step off the grid adds another. For 1000 steps kept
    // every 300 that is 3 + 1 + 1 = 5: steps 0, 300, 600, 900 and 1000.
    return steps / tableEvery + 1 + (steps % tableEvery != 0 ? 1 : 0);
}

std::int32_t BatchParams::KeptStep(std::int64_t i) const
{
    // The product is 64-bit, as it may pass the last step and the 32-bit range before it is cut
    // back. With 1000 steps kept every 300, i = 4 gives 1200 and so returns 1000.
    const std::int64_t step = i * tableEvery;
    return step <= steps ? static_cast<std::int32_t>(step) : steps;
}

std::string StatsPrefix(const Combination& c, bool randomCells)
{
    std::string prefix;
    Append(prefix, c.percent);
    prefix += ',';
    Append(prefix, c.deathAge);
    // The trailing comma lets the caller append the step straight away: percent 50, death age 30
    // and random cells give "50,30,1,".
    prefix += randomCells ? ",1," : ",0,";
    return prefix;
}

std::string TableColumns(bool seedColumn)
{
    std::string columns;
    if (seedColumn) (columns = kSeedColumn) += ',';
    return columns += kTableColumns;
}

std::string TablePrefix(const BatchParams& p, std::int64_t run, const Combination& c)
{
    std::string prefix;
    if (p.seedColumn) {
        // The seed is unsigned 64-bit while Append takes a signed value, which would print the
        // upper half of the seeds as negative numbers.
        prefix = std::to_string(p.seed);
        prefix += ',';
    }
    Append(prefix, run);
    prefix += ',';
    return prefix + StatsPrefix(c, p.randomCells);
}

// ---------------------------------------------------------------------------
// The '#' lines. Each parameter has a line of its own, "# key: value"; the
// command stays as provenance. A reader takes the parameters from these lines
// alone, so a later change of the tool's defaults never changes how an
// existing file reads.

namespace {

constexpr std::string_view kResultsKey = "results version";
constexpr std::string_view kPartKey = "part";
constexpr std::string_view kPartOfKey = "part of";
constexpr std::string_view kCommandKey = "command";

std::string Line(std::string_view key, std::string_view value)
{
    std::string line = "# ";
    line += key;
    line += ": ";
    line += value;
    line += '\n';
    return line;
}

} // namespace

std::string HeaderText(const Header& h)
{
    // The program line must stay first: HeaderParser::Take recognises it at index 0 alone.
    std::string text = "# " + h.program + "\n";
    text += Line(kResultsKey, std::to_string(h.resultsVersion));
    // A row without a key has no line at all, and one whose headerText returns nothing is left out
    // for these parameters. On reading, such a missing line is accepted only if the row is marked
    // optional.
    for (const Param& param : ParamTable())
        if (!param.key.empty())
            if (const auto value = param.headerText(h.params)) text += Line(param.key, *value);
    if (h.partOf) text += Line(kPartOfKey, RangesText({*h.partOf}));
    for (const std::string& part : h.parts)
        text += Line(kPartKey, Printable(part));
    text += Line(kCommandKey, h.command);
    return text;
}

std::optional<RunRange> ParseRunRange(std::string_view text)
{
    const auto dash = text.find('-');
    // Without a dash, substr takes the whole text and last repeats first, so "9" becomes 9-9.
    const auto first = HeaderNumber<std::int64_t>(text.substr(0, dash), 1);
    const auto last = dash == std::string_view::npos
                          ? first
                          : HeaderNumber<std::int64_t>(text.substr(dash + 1), 1);
    if (!first || !last || *last < *first) return std::nullopt;
    return RunRange{*first, *last};
}

namespace {

// Reads the header's lines into a Header, remembering which line said what.
class HeaderParser {
public:
    HeaderParser(const std::vector<std::string>& lines, std::size_t& badLine)
        : lines_(lines), badLine_(badLine), fields_(ParamTable().size())
    {
    }

    // Works in two passes. Take first records where each parameter's line stands; only then are
    // values read, because which lines are required depends on whether the header has parameter
    // lines at all.
    Header Parse()
    {
        for (at_ = 0; at_ < lines_.size(); ++at_)
            Take(lines_[at_]);
        // From here on, a failure that names no line is about something missing, which is reported
        // as the index just past the end.
        at_ = lines_.size();
        const Param& seed = ParamOf("--seed");
        if (!FieldOf(seed).line || !resultsVersion_)
            Fail("no '# seed:' or '# results version:' line");
        header_.resultsVersion = *resultsVersion_;
        if (HasParameterLines()) {
            for (const Param& param : ParamTable())
                Read(param, header_.params);
            CheckCounts(header_.params);
        } else {
            // FromCommand replaces all of params, so the lines read below must come after it; the
            // seed, for one, is taken from its line and not from the command. The grid stays as
            // the command gave it.
            FromCommand();
            // Lines a file of any version has, or may have.
            for (const Param& param : ParamTable())
                if (param.firstVersion && param.option != "--grid") Read(param, header_.params);
        }
        // The ranges ascend, so comparing the two ends covers all runs between them. partOfLine_
        // is set whenever partOf is, since Keyed stores it before the value is parsed.
        const RunNumbers& runs = header_.params.runs;
        if (header_.partOf &&
            (runs.First() < header_.partOf->first || runs.Last() > header_.partOf->last))
            Fail("its runs are not within the batch it is part of", *partOfLine_);
        return header_;
    }

private:
    // A '#' line of a parameter: its value and where it stands.
    struct Field {
        std::optional<std::size_t> line;
        // A view into the caller's lines, which must therefore stay unchanged while the parser is
        // in use.
        std::string_view value;
    };

    [[noreturn]] void Fail(const std::string& why, std::size_t line)
    {
        // The exception carries only the message, so the index has to be stored before the throw.
        badLine_ = line;
        throw BadInput(why);
    }
    [[noreturn]] void Fail(const std::string& why) { Fail(why, at_); }

    Field& FieldOf(const Param& param)
    {
        // The row number comes from the address, so param must be a reference into ParamTable()
        // itself; a copy of a row would give a meaningless index.
        return fields_[static_cast<std::size_t>(&param - ParamTable().data())];
    }

    void Take(std::string_view line)
    {
        if (at_ == 0 && line.rfind("# verdalis-batch", 0) == 0) {
            header_.program = std::string(line.substr(2));
            return;
        }
        const auto colon = line.find(": ");
        if (line.rfind("# ", 0) != 0 || colon == std::string_view::npos) return;
        // The text starts with "# ", so the colon is at index 2 or later and the length cannot go
        // below zero. Splitting at the first ": " leaves later ones in the value.
        const std::string_view key = line.substr(2, colon - 2), value = line.substr(colon + 2);
        if (key == kPartKey) {
            header_.parts.emplace_back(value);
        } else if (Keyed(key, kPartOfKey, partOfLine_)) {
            header_.partOf = ParseRunRange(value);
            if (!header_.partOf) Fail("the batch it is part of is not runs such as 1-1000");
        } else if (key == kCommandKey) {
            header_.command = std::string(value);
            commandLine_ = at_;
        } else if (Keyed(key, kResultsKey, resultsLine_)) {
            resultsVersion_ = HeaderNumber<int>(value, 1);
            if (!resultsVersion_) Fail("the results version is not a number");
        } else {
            // A key that matches no row is passed over without an error.
            for (const Param& param : ParamTable())
                if (!param.key.empty() && Keyed(key, param.key, FieldOf(param).line))
                    FieldOf(param).value = value;
        }
    }

    // Whether key is k; a second line of k is refused.
    bool Keyed(std::string_view key, std::string_view k, std::optional<std::size_t>& where)
    {
        if (key != k) return false;
        // at_ is still the repeated line here, so the error points at the second one, not the
        // first.
        if (where) Fail("a second '# " + std::string(k) + ":' line");
        where = at_;
        return true;
    }

    void Read(const Param& param, BatchParams& params)
    {
        if (param.key.empty()) return;
        const Field& field = FieldOf(param);
        if (!field.line) {
            if (param.optional) return;
            Fail("no '# " + std::string(param.key) + ":' line", lines_.size());
        }
        // Moves the reported position back to this parameter's line, so that a value refused by
        // param.read is blamed on the right one.
        at_ = *field.line;
        try {
            param.read(field.value, params);
        } catch (const BadInput& e) {
            Fail(e.what());
        }
    }

    // Any one of them means all must be there: a file of the first results
    // version has none, and a header missing some is broken, not old.
    bool HasParameterLines()
    {
        for (const Param& param : ParamTable())
            if (!param.firstVersion && FieldOf(param).line) return true;
        return false;
    }

    void CheckCounts(const BatchParams& p)
    {
        // Rows are counted as if the table kept each step, step 0 included, whatever tableEvery
        // says. Once this passes, JobCount gives the exact product for these parameters.
        std::int64_t jobs = 0, rows = 0;
        if (__builtin_mul_overflow(static_cast<std::int64_t>(p.CombinationCount()), p.runs.Count(),
                                   &jobs) ||
            __builtin_mul_overflow(jobs, std::int64_t{p.steps} + 1, &rows))
            Fail("it claims more runs than can be counted", lines_.size());
    }

    // A file of the first results version, whose parameters are in its
    // command alone, read with the defaults the tool had then.
    void FromCommand();

    const std::vector<std::string>& lines_;
    std::size_t& badLine_;
    // The line that Fail reports when given none: the one being taken, then the one being read.
    std::size_t at_ = 0;
    Header header_;
    std::optional<int> resultsVersion_;
    std::optional<std::size_t> resultsLine_, commandLine_;
    std::vector<Field> fields_; // one a row of the table
    std::optional<std::size_t> partOfLine_;
};

// The words of a command line as the tool quoted it: plain words, '...' and \x.
std::vector<std::string> SplitCommand(std::string_view line)
{
    std::vector<std::string> words;
    std::string word;
    bool inWord = false, quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        // Inside quotes a backslash is an ordinary character. So 'it'\''s' is read as a quoted it,
        // an escaped quote and a quoted s, joined into the one word it's.
        if (quoted) {
            if (c == '\'')
                quoted = false;
            else
                word += c;
        } else if (c == ' ') {
            if (inWord) words.push_back(std::exchange(word, {}));
            inWord = false;
        } else {
            // Set by an opening quote too, so that '' counts as an empty word, while repeated
            // spaces add none.
            inWord = true;
            if (c == '\'')
                quoted = true;
            else if (c == '\\' && i + 1 < line.size())
                word += line[++i];
            else
                word += c;
        }
    }
    if (inWord) words.push_back(word);
    return words;
}

// The options of a command of results version 1, the only version whose
// files state their parameters in the command alone, with its defaults.
struct FirstVersionOptions {
    // Values stay text until Params parses them, so a repeated option simply overwrites the
    // earlier one. These literals are separate from the defaults of BatchParams and must not
    // follow them when those change.
    std::string percents = "50", deathAges = "30", grid = "101x101";
    std::string steps = "1000", runs = "1", firstRun = "1", tableEvery = "1";
    bool randomCells = false;

    // Takes words[i] (and its value); throws BadInput for a word that is not
    // an option of that version.
    void Take(const std::vector<std::string>& words, std::size_t& i)
    {
        std::string_view word = words[i];
        std::optional<std::string> value;
        // Accepts --steps=50 as well as --steps 50, splitting at the first '=' so that the value
        // may contain more of them.
        if (const auto eq = word.find('='); eq != std::string_view::npos) {
            value = std::string(word.substr(eq + 1));
            word = word.substr(0, eq);
        }
        // A flag written with a value, such as --quiet=1, does not match here; Target does not
        // know it either, so it is refused.
        if (!value && (word == "--random-cells" || word == "--quiet" || word == "--resume")) {
            randomCells = randomCells || word == "--random-cells";
            return;
        }
        std::string* target = Target(word);
        if (!target) throw BadInput(Quoted(word) + " is not an option of verdalis-batch");
        // A separate value is the next word; moving i past it keeps the caller's loop from taking
        // it as an option.
        if (!value && i + 1 >= words.size()) throw BadInput(std::string(word) + " has no value");
        *target = value ? *value : words[++i];
    }

    BatchParams Params() const
    {
        BatchParams p;
        p.percents = ParseValues(percents, "--percent");
        p.deathAges = ParseValues(deathAges, "--death-age");
        std::tie(p.cols, p.rows) = ParseGrid(grid);
        p.randomCells = randomCells;
        const auto stepCount = HeaderNumber<std::int32_t>(steps, 0, kMaxSteps);
        const auto runCount = HeaderNumber<std::int64_t>(runs, 1);
        const auto first = HeaderNumber<std::int64_t>(firstRun, 1);
        const auto every = HeaderNumber<std::int32_t>(tableEvery, 1);
        // The bound on the count is tested last because it dereferences the values checked before
        // it. It keeps first + count within 64 bits for RunNumbers; first run 5 with 3 runs gives
        // 5-7.
        if (!stepCount || !runCount || !first || !every ||
            *runCount > std::numeric_limits<std::int64_t>::max() - *first)
            throw BadInput("--steps, --runs, --first-run or --table-every is out of range");
        p.steps = *stepCount;
        p.runs = RunNumbers(*first, *runCount);
        p.tableEvery = *every;
        return p;
    }

private:
    // Where an option's value goes; ignored is for options that leave the
    // parameters alone (outputs, threads, the seed of its own line).
    std::string* Target(std::string_view option)
    {
        for (const auto& [name, target] :
             {std::pair{"--percent", &percents}, std::pair{"--death-age", &deathAges},
              std::pair{"--grid", &grid}, std::pair{"--steps", &steps}, std::pair{"--runs", &runs},
              std::pair{"--first-run", &firstRun}, std::pair{"--table-every", &tableEvery}})
            if (option == name) return target;
        // These must still be recognised: their values have to be consumed, or Take would refuse
        // the command.
        for (std::string_view name :
             {"--seed", "--threads", "--table", "--stats", "--png", "--frames", "--every"})
            if (option == name) return &ignored;
        return nullptr;
    }
    std::string ignored;
};

void HeaderParser::FromCommand()
{
    if (!commandLine_) Fail("no '# command:' or '# seed:' line", lines_.size());
    // Failures while reading the command are reported at its line.
    at_ = *commandLine_;
    const std::vector<std::string> words = SplitCommand(header_.command);
    if (words.empty() || words[0] != "verdalis-batch" || (words.size() > 1 && words[1] == "join"))
        Fail("its command is not a batch of verdalis-batch, and its parameters have no "
             "lines of their own");
    try {
        FirstVersionOptions options;
        for (std::size_t i = 1; i < words.size(); ++i)
            options.Take(words, i);
        header_.params = options.Params();
    } catch (const BadInput& e) {
        Fail(std::string("its command cannot be read back: ") + e.what());
    }
    // Kept outside the try block, whose handler would catch this failure too and report it as an
    // unreadable command.
    CheckCounts(header_.params);
}

} // namespace

Header ReadHeader(const std::vector<std::string>& lines, std::size_t& badLine)
{
    return HeaderParser(lines, badLine).Parse();
}

} // namespace verdalis::results
