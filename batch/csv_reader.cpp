#include "csv_reader.h"

#include <charconv>
#include <sstream>

namespace verdalis::batch {

namespace {

constexpr const char* kColumns = "run,percent,death_age,random_cells,step,live";

BatchOptions OptionsOf(const std::string& commandLine, std::string& error)
{
    const std::vector<std::string> words = SplitCommandLine(commandLine);
    std::vector<const char*> argv;
    for (const auto& w : words)
        argv.push_back(w.c_str());
    argv.push_back(nullptr);
    std::ostringstream out, err;
    int status = 0;
    if (words.empty() || words[0] != "verdalis-batch" || (words.size() > 1 && words[1] == "join")) {
        error = "its command is not a batch of verdalis-batch";
        return {};
    }
    const auto options =
        ParseCommandLine(static_cast<int>(words.size()), argv.data(), out, err, status, false);
    if (!options) {
        std::string why = err.str();
        if (!why.empty() && why.back() == '\n') why.pop_back();
        error = "its command cannot be read back: " + why;
        return {};
    }
    return *options;
}

} // namespace

std::vector<Combination> CombinationsOf(const BatchOptions& o)
{
    std::vector<Combination> combinations;
    for (std::int32_t percent : o.percents)
        for (std::int32_t death : o.deathAges)
            combinations.push_back({percent, death});
    return combinations;
}

TableReader::TableReader(const std::string& path) : path_(path), in_(path, std::ios::binary)
{
    if (!in_) throw BadInput("cannot read " + Quoted(path));
    std::string line;
    bool seedSeen = false;
    std::uint64_t seed = 0;
    for (;;) {
        if (!ReadLine(line)) Fail(line_, "not a table of verdalis-batch (no column header)");
        if (line.empty() || line[0] != '#') break;
        header_.lines.push_back(line);
        if (line.rfind("# command: ", 0) == 0) header_.commandLine = line.substr(11);
        if (line.rfind("# seed: ", 0) == 0) {
            const std::string text = line.substr(8);
            const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), seed);
            seedSeen = ec == std::errc() && end == text.data() + text.size();
            if (!seedSeen) Fail(line_, "the seed is not a number");
        }
    }
    if (line != kColumns) Fail(line_, "not a table of verdalis-batch (no column header)");
    if (header_.commandLine.empty() || !seedSeen)
        Fail(line_, "not a table of verdalis-batch (no '# command:' or '# seed:' line)");
    std::string error;
    header_.options = OptionsOf(header_.commandLine, error);
    if (!error.empty()) Fail(line_, error);
    header_.options.seed = seed;
    header_.options.seedGiven = true;
    // The header is outside input: nothing is sized from it up front, so a
    // command that claims billions of steps or combinations costs nothing
    // until rows arrive to back it.
    const std::int32_t every = header_.options.tableEvery, steps = header_.options.steps;
    keptSteps_ = steps / every + 1 + (steps % every != 0 ? 1 : 0);
    wholeEnd_ = offset_;
}

std::int64_t TableReader::JobCount() const
{
    const BatchOptions& o = header_.options;
    return static_cast<std::int64_t>(o.percents.size() * o.deathAges.size()) * o.runs;
}

// The i-th step the table keeps: every tableEvery-th one, and the last.
std::int32_t TableReader::KeptStep(std::int64_t i) const
{
    const std::int64_t step = i * header_.options.tableEvery;
    return step <= header_.options.steps ? static_cast<std::int32_t>(step)
                                         : header_.options.steps;
}

void TableReader::Fail(std::int64_t line, const std::string& why) const
{
    throw BadInput(Printable(path_) + ":" + std::to_string(line) + ": " + why);
}

// A whole line, with its line end; false at the end of the file or for a
// last line cut short.
bool TableReader::ReadLine(std::string& line)
{
    if (!std::getline(in_, line)) return false;
    ++line_;
    if (in_.eof()) return false; // no line end: cut short
    offset_ += line.size() + 1;
    return true;
}

bool TableReader::Next(TableRun& run, bool cutOk)
{
    const BatchOptions& o = header_.options;
    std::string line;
    const std::int64_t job = runsRead_;
    if (!ReadLine(line)) {
        if (line.empty() && in_.eof()) return false; // the end, after a whole run
        if (cutOk) return false;
        Fail(line_, "the last row is cut short");
    }
    if (job >= JobCount()) Fail(line_, "more rows than its command asks for");
    run.combination = static_cast<std::size_t>(job / o.runs);
    run.run = o.firstRun + job % o.runs;
    run.live.clear();
    run.text.clear();
    const Combination c{o.percents[run.combination / o.deathAges.size()],
                        o.deathAges[run.combination % o.deathAges.size()]};
    const std::string prefix = std::to_string(run.run) + "," + std::to_string(c.percent) + "," +
                               std::to_string(c.deathAge) + (o.randomCells ? ",1," : ",0,");
    for (std::int64_t i = 0; i < keptSteps_; ++i) {
        if (i > 0 && !ReadLine(line)) {
            if (cutOk) return false;
            Fail(line_, "the table ends inside run " + std::to_string(run.run));
        }
        const std::string expected = prefix + std::to_string(KeptStep(i)) + ",";
        if (line.rfind(expected, 0) != 0)
            Fail(line_, "expected a row starting " + Quoted(expected) + ", found " +
                            Quoted(line.substr(0, 60)));
        const std::string_view live = std::string_view(line).substr(expected.size());
        std::int64_t value = -1;
        const auto [end, ec] = std::from_chars(live.data(), live.data() + live.size(), value);
        if (ec != std::errc() || end != live.data() + live.size() || value < 0 ||
            std::to_string(value) != live)
            Fail(line_, "the live count " + Quoted(live) + " is not a whole number");
        run.live.push_back(value);
        run.text += line;
        run.text += '\n';
    }
    ++runsRead_;
    wholeEnd_ = offset_;
    return true;
}

std::string DifferentOptions(const BatchOptions& a, const BatchOptions& b)
{
    std::string names;
    const auto check = [&](bool same, const char* name) {
        if (same) return;
        if (!names.empty()) names += ", ";
        names += name;
    };
    check(a.percents == b.percents, "--percent");
    check(a.deathAges == b.deathAges, "--death-age");
    check(a.randomCells == b.randomCells, "--random-cells");
    check(a.steps == b.steps, "--steps");
    check(a.seed == b.seed, "--seed");
    check(a.cols == b.cols && a.rows == b.rows, "--grid");
    check(a.tableEvery == b.tableEvery, "--table-every");
    return names;
}

} // namespace verdalis::batch
