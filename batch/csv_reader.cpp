/*
 * Reads back the run tables and statistics that the batch tool writes, and refuses a file that
 * strays from what its own header promises. BatchCsvFile takes in the '#' lines, turns the
 * recorded command into BatchOptions and leaves the stream at the first row. TableReader and
 * StatsReader sit on top of it: from a running index and those options they work out how the next
 * row must begin, then compare. Errors go through BatchCsvFile::Fail, which throws BadInput with
 * path and line. Calls to Next must run in file order, as the stream is not rewound.
 */
#include "csv_reader.h"

#include <array>
#include <charconv>
#include <cmath>
#include <sstream>

namespace verdalis::batch {

namespace {

constexpr const char* kTableColumns = "run,percent,death_age,random_cells,step,live";
constexpr const char* kStatsColumns =
    "percent,death_age,random_cells,step,n,mean,sd,min,max,extinct";

// A count as verdalis-batch writes it: digits only, no sign, no leading zero.
bool ReadCount(std::string_view text, std::int64_t& value)
{
    // from_chars would take a minus sign and leading zeros, so both are refused first: "0" passes,
    // "-0" and "007" do not.
    if (text.empty() || text[0] == '-' || (text[0] == '0' && text.size() > 1)) return false;
    // A value beyond 64 bits comes back as an error in ec, and text left over, as in "12x" or a
    // carriage return, leaves end short of the last character.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size();
}

// A finite number in the shortest form FormatNumber writes.
bool ReadReal(std::string_view text, double& value)
{
    // from_chars also reads "inf" and "nan", hence the isfinite test after the whole text has been
    // consumed.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return !text.empty() && ec == std::errc() && end == text.data() + text.size() &&
           std::isfinite(value);
}

// Parses the recorded command with the tool's own parser. Failure is signalled by a non-empty
// error, and the options returned with it are mere defaults, so the caller has to test error
// first.
BatchOptions OptionsOf(const std::string& commandLine, std::string& error)
{
    const std::vector<std::string> words = SplitCommandLine(commandLine);
    std::vector<const char*> argv;
    // argv borrows the characters held by words. The loop variable must stay a reference, since
    // pointers into a copy would dangle, and words must not change until parsing is done.
    for (const auto& w : words)
        argv.push_back(w.c_str());
    // Ends the array with a null pointer as main's argv does; the count passed below leaves it
    // out.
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
        // The message becomes part of a one-line error, so its final line end is dropped.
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
    // Death age varies fastest: with 2 percents and 3 death ages, index 4 is percents[1] with
    // deathAges[1]. The readers undo this with a division and a remainder by the number of death
    // ages, so the orders must change together.
    for (std::int32_t percent : o.percents)
        for (std::int32_t death : o.deathAges)
            combinations.push_back({percent, death});
    return combinations;
}

// Binary mode keeps the bytes as they stand, which ReadLine's offset count relies on.
BatchCsvFile::BatchCsvFile(const std::string& path, const char* columns, const char* kind)
    : path_(path), in_(path, std::ios::binary)
{
    if (!in_) throw BadInput("cannot read " + Quoted(path));
    const std::string notOurs = std::string("not ") + kind + " of verdalis-batch";
    std::string line;
    bool seedSeen = false;
    std::uint64_t seed = 0;
    for (;;) {
        if (!ReadLine(line)) Fail(line_, notOurs + " (no column header)");
        // The first line without a '#' ends the header and stays in line, to be compared with the
        // expected columns below.
        if (line.empty() || line[0] != '#') break;
        header_.lines.push_back(line);
        // 11 is the length of "# command: ", as 8 is that of "# seed: " below. If such a line is
        // repeated, the last one counts.
        if (line.rfind("# command: ", 0) == 0) header_.commandLine = line.substr(11);
        if (line.rfind("# seed: ", 0) == 0) {
            const std::string text = line.substr(8);
            const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), seed);
            seedSeen = ec == std::errc() && end == text.data() + text.size();
            if (!seedSeen) Fail(line_, "the seed is not a number");
        }
    }
    if (line != columns) {
        // The other of the two kinds is named, as it is the likeliest mix-up.
        if (line == kTableColumns) Fail(line_, std::string("a table of runs, not ") + kind);
        if (line == kStatsColumns) Fail(line_, std::string("statistics, not ") + kind);
        Fail(line_, notOurs + " (no column header)");
    }
    // Checked after the columns, so that a file of the other kind gets the more telling message
    // above.
    if (header_.commandLine.empty() || !seedSeen)
        Fail(line_, notOurs + " (no '# command:' or '# seed:' line)");
    std::string error;
    header_.options = OptionsOf(header_.commandLine, error);
    if (!error.empty()) Fail(line_, error);
    // The '# seed:' line overrides whatever seed the parsed command produced, and seedGiven marks
    // it as set explicitly.
    header_.options.seed = seed;
    header_.options.seedGiven = true;
}

void BatchCsvFile::Fail(std::int64_t line, const std::string& why) const
{
    // The line is a parameter, not taken from line_, so a caller may name another one.
    throw BadInput(Printable(path_) + ":" + std::to_string(line) + ": " + why);
}

bool BatchCsvFile::ReadLine(std::string& line)
{
    if (!std::getline(in_, line)) return false;
    ++line_;
    // A last line without a line end may have lost digits, "120" being perhaps the start of
    // "1200", so it is not handed on as whole. It is already counted in line_, so messages point
    // at it, but offset_ stays at the end of the line before.
    if (in_.eof()) return false; // no line end: cut short
    // The extra 1 is the newline that getline removed.
    offset_ += line.size() + 1;
    return true;
}

TableReader::TableReader(const std::string& path) : file_(path, kTableColumns, "a table")
{
    // The header is outside input: nothing is sized from it up front, so a
    // command that claims billions of steps or combinations costs nothing
    // until rows arrive to back it.
    const BatchOptions& o = Header().options;
    const std::int32_t every = o.tableEvery, steps = o.steps;
    // Steps 0, every, 2 * every and so on, plus the last step if it is not a multiple: 10 steps
    // with every 4 keep 0, 4, 8 and 10, so 10 / 4 + 1 + 1 = 4. every must not be zero here.
    keptSteps_ = steps / every + 1 + (steps % every != 0 ? 1 : 0);
    // With no run read yet, the whole part of the file ends after the column header.
    wholeEnd_ = file_.Offset();
}

std::int64_t TableReader::JobCount() const
{
    const BatchOptions& o = Header().options;
    return static_cast<std::int64_t>(o.percents.size() * o.deathAges.size()) * o.runs;
}

std::int32_t TableReader::KeptStep(std::int64_t i) const
{
    const BatchOptions& o = Header().options;
    const std::int64_t step = i * o.tableEvery;
    // Only the index after the last multiple overshoots: with 10 steps and every 4, i = 3 gives
    // 12, which becomes 10.
    return step <= o.steps ? static_cast<std::int32_t>(step) : o.steps;
}

// When this returns false at a cut, run may be partly filled, while RunsRead() and WholeEnd()
// still describe the last whole run.
bool TableReader::Next(TableRun& run, bool cutOk)
{
    const BatchOptions& o = Header().options;
    std::string line;
    const std::int64_t job = runsRead_;
    if (!file_.ReadLine(line)) {
        // A clean end is accepted even if runs are outstanding; comparing RunsRead() with
        // JobCount() tells whether the batch is complete.
        if (line.empty() && file_.AtEnd()) return false; // the end, after a whole run
        if (cutOk) return false;
        file_.Fail(file_.Line(), "the last row is cut short");
    }
    // Must come before the divisions and lookups below: it keeps the indexes in range, and with
    // zero runs JobCount() is 0, so it throws before dividing by o.runs.
    if (job >= JobCount()) file_.Fail(file_.Line(), "more rows than its command asks for");
    // With 5 runs a combination, job 12 is combination 2 and run firstRun + 2.
    run.combination = static_cast<std::size_t>(job / o.runs);
    run.run = o.firstRun + job % o.runs;
    run.live.clear();
    run.text.clear();
    const Combination c{o.percents[run.combination / o.deathAges.size()],
                        o.deathAges[run.combination % o.deathAges.size()]};
    const std::string prefix = std::to_string(run.run) + "," + std::to_string(c.percent) + "," +
                               std::to_string(c.deathAge) + (o.randomCells ? ",1," : ",0,");
    for (std::int64_t i = 0; i < keptSteps_; ++i) {
        // The first row was already read above, where an end of file has a different meaning.
        if (i > 0 && !file_.ReadLine(line)) {
            if (cutOk) return false;
            file_.Fail(file_.Line(), "the table ends inside run " + std::to_string(run.run));
        }
        // The comma after the step belongs to the comparison; without it a row for step 10 would
        // pass as step 1.
        const std::string expected = prefix + std::to_string(KeptStep(i)) + ",";
        if (line.rfind(expected, 0) != 0)
            file_.Fail(file_.Line(), "expected a row starting " + Quoted(expected) + ", found " +
                                         Quoted(line.substr(0, 60)));
        // A view into line, valid until the next ReadLine. An extra field fails too, as its comma
        // is not a digit.
        const std::string_view live = std::string_view(line).substr(expected.size());
        std::int64_t value = -1;
        if (!ReadCount(live, value))
            file_.Fail(file_.Line(), "the live count " + Quoted(live) + " is not a whole number");
        run.live.push_back(value);
        run.text += line;
        run.text += '\n';
    }
    ++runsRead_;
    // Moved only once all of the run's rows have passed, so the bytes before it never include part
    // of a run.
    wholeEnd_ = file_.Offset();
    return true;
}

StatsReader::StatsReader(const std::string& path) : file_(path, kStatsColumns, "statistics") {}

std::size_t StatsReader::CombinationCount() const
{
    const BatchOptions& o = Header().options;
    return o.percents.size() * o.deathAges.size();
}

bool StatsReader::Next(CombinationStats& stats)
{
    const BatchOptions& o = Header().options;
    std::string line;
    if (!file_.ReadLine(line)) {
        if (!(line.empty() && file_.AtEnd())) file_.Fail(file_.Line(), "the last row is cut short");
        // Unlike a table, statistics must be complete: a clean end is accepted only after the last
        // combination.
        if (read_ < CombinationCount())
            file_.Fail(file_.Line(), "the statistics end after " + std::to_string(read_) + " of " +
                                         std::to_string(CombinationCount()) + " combinations");
        return false;
    }
    if (read_ >= CombinationCount())
        file_.Fail(file_.Line(), "more rows than its command asks for");
    // ReadRow appends to the vectors, so leftovers from the previous combination would shift every
    // step's index.
    stats = CombinationStats{};
    stats.combination = {o.percents[read_ / o.deathAges.size()],
                         o.deathAges[read_ % o.deathAges.size()]};
    stats.runs = o.runs;
    const std::string prefix = std::to_string(stats.combination.percent) + "," +
                               std::to_string(stats.combination.deathAge) +
                               (o.randomCells ? ",1," : ",0,");
    // All steps are expected here; tableEvery thins the table of runs, not the statistics.
    for (std::int32_t step = 0; step <= o.steps; ++step) {
        if (step > 0 && !file_.ReadLine(line)) {
            if (line.empty() && file_.AtEnd())
                file_.Fail(file_.Line(), "the statistics end inside percent " +
                                             std::to_string(stats.combination.percent) +
                                             ", death age " +
                                             std::to_string(stats.combination.deathAge));
            file_.Fail(file_.Line(), "the last row is cut short");
        }
        ReadRow(line, prefix, step, stats);
    }
    ++read_;
    return true;
}

// One row: prefix, the step, then n,mean,sd,min,max,extinct. Read without
// building a string a row, as statistics run to millions of rows.
void StatsReader::ReadRow(const std::string& line, const std::string& prefix, std::int32_t step,
                          CombinationStats& stats)
{
    const auto fail = [&](const std::string& why) { file_.Fail(file_.Line(), why); };
    // An int32 needs at most 11 characters. to_chars writes no terminating null, so the view's
    // length comes from the returned pointer.
    char stepText[16];
    const std::string_view stepPart(stepText,
                                    std::to_chars(stepText, stepText + 15, step).ptr - stepText);
    std::string_view rest(line);
    // The order of these tests matters: substr throws when it starts past the end, and each match
    // proves the row long enough for the next test.
    if (rest.substr(0, prefix.size()) != prefix ||
        rest.substr(prefix.size(), stepPart.size()) != stepPart ||
        rest.substr(prefix.size() + stepPart.size(), 1) != ",")
        fail("expected a row starting " + Quoted(prefix + std::string(stepPart) + ",") +
             ", found " + Quoted(line.substr(0, 60)));
    rest.remove_prefix(prefix.size() + stepPart.size() + 1);
    std::array<std::string_view, 6> fields;
    std::size_t fieldCount = 0;
    for (;;) {
        const auto comma = rest.find(',');
        // Fields past the sixth are counted but not stored, so the message below can give the true
        // total.
        if (fieldCount < fields.size()) fields[fieldCount] = rest.substr(0, comma);
        ++fieldCount;
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    // The 4 are percent, death_age, random_cells and step, already matched: 5 fields left here are
    // reported as 9.
    if (fieldCount != 6) fail("the row has " + std::to_string(fieldCount + 4) + " fields, not 10");
    const char* names[] = {"n", "mean", "sd", "min", "max", "extinct"};
    std::int64_t n = 0, min = 0, max = 0;
    double mean = 0, sd = 0, extinct = 0;
    const auto count = [&](int i, std::int64_t& value) {
        if (!ReadCount(fields[i], value))
            fail("the " + std::string(names[i]) + " " + Quoted(fields[i]) +
                 " is not a whole number");
    };
    const auto real = [&](int i, double& value) {
        if (!ReadReal(fields[i], value))
            fail("the " + std::string(names[i]) + " " + Quoted(fields[i]) + " is not a number");
    };
    count(0, n);
    real(1, mean);
    const bool noSd = fields[2] == "NA";
    if (noSd)
        sd = std::nan("");
    else
        real(2, sd);
    count(3, min);
    count(4, max);
    real(5, extinct);
    if (n != stats.runs)
        fail("n is " + std::to_string(n) + ", but its command asks for " +
             std::to_string(stats.runs) + " runs");
    // A sample deviation needs two runs, so NA and n < 2 must go together; either one alone is
    // refused.
    if (noSd != (n < 2)) fail(noSd ? "sd is NA for more than one run" : "sd of a single run");
    if (min > max || mean < static_cast<double>(min) || mean > static_cast<double>(max))
        fail("the mean is not between min and max");
    // A NaN sd passes, because comparing NaN with 0 is false.
    if (sd < 0 || extinct < 0 || extinct > 1) fail("sd or extinct is out of range");
    // Appended after all checks, one value to each vector, so index i is step i throughout.
    stats.mean.push_back(mean);
    stats.sd.push_back(sd);
    stats.min.push_back(min);
    stats.max.push_back(max);
    stats.extinct.push_back(extinct);
}

// The number of runs and the first run are not compared, so batches covering different runs of the
// same setup count as matching. Names appear in the order of the checks.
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
