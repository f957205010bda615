// Reading tables and statistics back, every row checked against the header.
#include "readers.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>

#include "completeness.h"
#include "errors.h"

namespace verdalis::results {

namespace {

// A count as verdalis-batch writes it: digits only, no sign, no leading zero.
bool ReadCount(std::string_view text, std::int64_t& value)
{
    // std::from_chars takes a minus sign and leading zeros, so these are refused first: "0"
    // passes, "-5" and "007" do not. A plus sign needs no test, as from_chars stops at it.
    if (text.empty() || text[0] == '-' || (text[0] == '0' && text.size() > 1)) return false;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The end must be the text's own end, or "12x" would pass as 12. A count too large for 64 bits
    // comes back as an error in ec.
    return ec == std::errc() && end == text.data() + text.size();
}

// A finite number in the shortest form FormatNumber writes.
bool ReadReal(std::string_view text, double& value)
{
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars also reads "inf" and "nan", which the isfinite test turns away.
    return !text.empty() && ec == std::errc() && end == text.data() + text.size() &&
           std::isfinite(value);
}

} // namespace

LineEnd ReadLine(std::istream& in, std::string& line, std::size_t limit)
{
    line.clear();
    char chunk[1 << 12];
    for (;;) {
        in.getline(chunk, sizeof chunk);
        const auto got = static_cast<std::size_t>(in.gcount());
        // The end is tested before failure, since getline sets the fail bit too when nothing is
        // left. In the branch below, a last line "abc" would lose its c, as no newline is counted
        // in got.
        if (in.eof()) { // no newline before the end
            line.append(chunk, got);
            return line.size() > limit ? LineEnd::TooLong : LineEnd::EndOfFile;
        }
        if (!in.fail()) { // the newline, counted in got
            line.append(chunk, got - 1);
            return line.size() > limit ? LineEnd::TooLong : LineEnd::Newline;
        }
        // The chunk is full and the line goes on.
        in.clear();
        line.append(chunk, got);
        // Testing after each chunk bounds the memory: one chunk holds at most 4095 bytes, so with
        // a limit of 4096 an endless line is refused after the second.
        if (line.size() > limit) return LineEnd::TooLong;
    }
}

// The whole head is read and checked to tell the kind, so a file with a bad '#' line throws here
// too.
FileKind KindOf(const std::string& path) { return ResultsFile(path).Kind(); }

ResultsFile::ResultsFile(const std::string& path, FileKind kind) : ResultsFile(path, &kind) {}

ResultsFile::ResultsFile(const std::string& path) : ResultsFile(path, nullptr) {}

// Both public constructors end here; a null kind accepts either. The order matters: the column
// header settles the kind, and only then are the '#' lines gathered on the way to it parsed.
ResultsFile::ResultsFile(const std::string& path, const FileKind* kind) : path_(path), in_(path)
{
    if (!in_.IsOpen()) throw BadInput("cannot read " + Quoted(path) + ": " + std::strerror(errno));
    const std::string what = !kind                      ? "a table or statistics"
                             : *kind == FileKind::Table ? "a table"
                                                        : "statistics";
    const std::string notOurs = "not " + what + " of verdalis-batch";
    const std::string line = ReadColumnHeader(notOurs);
    const bool table = line == TableColumns(false) || line == TableColumns(true);
    if (!table && line != kStatsColumns) Fail(line_, notOurs + " (no column header)");
    kind_ = table ? FileKind::Table : FileKind::Stats;
    // The other of the two kinds is named, as it is the likeliest mix-up.
    if (kind && *kind != kind_)
        Fail(line_, table ? "a table of runs, not " + what : "statistics, not " + what);
    std::size_t bad = lines_.size();
    try {
        header_ = ReadHeader(lines_, bad);
    } catch (const BadInput& e) {
        Fail(bad < lines_.size() ? static_cast<std::int64_t>(bad) + 1 : line_, e.what());
    }
    // The column header alone tells this, so it is set after header_ is assigned, which would
    // overwrite it.
    header_.params.seedColumn = line == TableColumns(true);
}

// Keeps the '#' lines and returns the line after them. The head is bounded
// by what a valid one holds, and a line that does not begin with '#' by the
// longest column header, so an endless stream is refused within kMaxHeadBytes.
std::string ResultsFile::ReadColumnHeader(const std::string& notOurs)
{
    const std::size_t longest =
        std::max({TableColumns(false).size(), TableColumns(true).size(), kStatsColumns.size()});
    std::size_t budget = kMaxHeadBytes;
    std::string line;
    for (;;) {
        // Peeking leaves the byte in the stream, so the right limit is chosen before the line is
        // read.
        const bool comment = in_.Stream().peek() == '#';
        const std::string tooLong = comment ? "a '#' line longer than a valid header holds"
                                            : notOurs + " (no column header)";
        if (!ReadLine(line, comment ? budget : longest, tooLong))
            Fail(std::max<std::int64_t>(line_, 1), notOurs + " (no column header)");
        if (!comment) return line;
        if (lines_.size() == kMaxHeadLines) Fail(line_, "more '#' lines than a valid header holds");
        // The budget is shared by all '#' lines, newlines included. The min keeps the unsigned
        // value from wrapping: with 10 bytes left, a line of 10 takes 11 and leaves 0, and the
        // next '#' line is then too long.
        budget -= std::min(budget, line.size() + 1);
        lines_.push_back(line);
    }
}

void ResultsFile::Fail(std::int64_t line, const std::string& why) const
{
    throw BadInput(Printable(path_) + ":" + std::to_string(line) + ": " + why);
}

bool ResultsFile::ReadLine(std::string& line, bool cutOk)
{
    try {
        return ReadLine(line, kMaxRowBytes, "a row longer than any row of verdalis-batch");
    } catch (const BadInput&) {
        // Only a stream cut short is forgiven. A row that is too long in a whole stream still
        // throws, cutOk or not.
        if (!cutOk || !in_.CutShort()) throw;
        cut_ = true;
        return false;
    }
}

bool ResultsFile::ReadLine(std::string& line, std::size_t limit, const std::string& tooLong)
{
    // Qualified, because the member functions of the same name hide the free one. line_ counts
    // finished lines, so a failure in the line being read is at line_ + 1.
    const LineEnd end = results::ReadLine(in_.Stream(), line, limit);
    // A stream cut short or broken is named before any row it cut.
    if (!in_.Error().empty()) Fail(line_ + 1, in_.Error());
    if (end == LineEnd::TooLong) Fail(line_ + 1, tooLong);
    if (end == LineEnd::EndOfFile) {
        if (!line.empty()) ++line_; // a last line cut short
        return false;
    }
    ++line_;
    // Counted in the text as read, so for a compressed file this is no position in the file on
    // disk. A last line without a newline does not move it.
    offset_ += line.size() + 1;
    return true;
}

TableReader::TableReader(const std::string& path) : TableReader(ResultsFile(path, FileKind::Table))
{
}

TableReader::TableReader(ResultsFile&& file) : file_(std::move(file))
{
    // Matters for a file opened for either kind; the constructor above has already had the kind
    // checked.
    if (file_.Kind() != FileKind::Table) file_.Fail(file_.Line(), "statistics, not a table");
    // With no run read yet, the whole part of the file ends after the column header.
    wholeEnd_ = file_.Offset();
}

bool TableReader::Next(TableRun& run, bool cutOk)
{
    const BatchParams& p = Params();
    std::string line;
    // The number of runs read is the index of the job whose rows must come next, so a missing,
    // repeated or swapped run shows as a wrong prefix.
    const std::int64_t job = runsRead_;
    if (!file_.ReadLine(line, cutOk)) {
        if (line.empty() && file_.AtEnd() && !file_.Cut())
            return false; // the end, after a whole run
        if (cutOk) return false;
        Fail("the last row is cut short");
    }
    // Tested before JobAt, which is thus asked only for jobs the header covers.
    if (job >= p.JobCount()) Fail("more rows than its header says it holds");
    const Job at = p.JobAt(job);
    run.combination = at.combination;
    run.run = at.run;
    // The caller may pass the same run again. After a false return from inside a run it holds only
    // part of one and is not to be used.
    run.live.clear();
    run.text.clear();
    const std::string prefix = TablePrefix(p, run.run, p.CombinationAt(at.combination));
    const std::int64_t kept = p.KeptStepCount();
    for (std::int64_t i = 0; i < kept; ++i) {
        if (i > 0 && !file_.ReadLine(line, cutOk)) {
            if (cutOk) return false;
            Fail("the table ends inside run " + std::to_string(run.run));
        }
        // The closing comma keeps step 1 from matching a row of step 10.
        const std::string expected = prefix + std::to_string(p.KeptStep(i)) + ",";
        if (line.rfind(expected, 0) != 0)
            Fail("expected a row starting " + Quoted(expected) + ", found " +
                 Quoted(line.substr(0, 60)));
        const std::string_view live = std::string_view(line).substr(expected.size());
        std::int64_t value = -1;
        if (!ReadCount(live, value))
            Fail("the live count " + Quoted(live) + " is not a whole number");
        // The upper bound is enough, as ReadCount lets no negative number through.
        if (value > p.Cells())
            Fail("the live count " + std::string(live) + " is more than the grid's " +
                 std::to_string(p.Cells()) + " cells");
        run.live.push_back(value);
        run.text += line;
        run.text += '\n';
    }
    // Reached only when every kept step has been read, so neither value moves for a run that
    // breaks off, and WholeEnd stays at the end of the run before it.
    ++runsRead_;
    wholeEnd_ = file_.Offset();
    return true;
}

StatsReader::StatsReader(const std::string& path) : StatsReader(ResultsFile(path, FileKind::Stats))
{
}

StatsReader::StatsReader(ResultsFile&& file) : file_(std::move(file))
{
    if (file_.Kind() != FileKind::Stats)
        file_.Fail(file_.Line(), "a table of runs, not statistics");
}

bool StatsReader::Next(CombinationStats& stats)
{
    const BatchParams& p = Params();
    std::string line;
    if (!file_.ReadLine(line)) {
        if (!(line.empty() && file_.AtEnd())) file_.Fail(file_.Line(), "the last row is cut short");
        // Unlike a table, statistics may not stop early after a whole combination: every one the
        // header names must have been read.
        const Extent extent{FileKind::Stats, static_cast<std::int64_t>(read_),
                            static_cast<std::int64_t>(p.CombinationCount())};
        if (!extent.Complete()) file_.Fail(file_.Line(), extent.Shortfall());
        return false;
    }
    if (read_ >= p.CombinationCount())
        file_.Fail(file_.Line(), "more rows than its header says it holds");
    // A fresh value empties the vectors, to which ReadRow appends.
    stats = CombinationStats{};
    stats.combination = p.CombinationAt(read_);
    stats.runs = p.runs.Count();
    const std::string prefix = StatsPrefix(stats.combination, p.randomCells);
    // Both ends count, so 100 steps make 101 rows. The row of step 0 was read above.
    for (std::int32_t step = 0; step <= p.steps; ++step) {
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
    char stepText[16];
    const std::string_view stepPart(stepText,
                                    std::to_chars(stepText, stepText + 15, step).ptr - stepText);
    std::string_view rest(line);
    // Each comparison guards the next: substr throws if it starts past the end, and a matched part
    // proves the row is long enough.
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
        // Fields past the sixth are counted but not stored, so an overlong row gets its true count
        // in the message. The 4 added there stand for the fields already matched, the step among
        // them.
        if (fieldCount < fields.size()) fields[fieldCount] = rest.substr(0, comma);
        ++fieldCount;
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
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
        fail("n is " + std::to_string(n) + ", but its header says " + std::to_string(stats.runs) +
             " runs");
    // A single run must have NA and two or more a number; either mix-up is refused.
    if (noSd != (n < 2)) fail(noSd ? "sd is NA for more than one run" : "sd of a single run");
    if (min > max || mean < static_cast<double>(min) || mean > static_cast<double>(max))
        fail("the mean is not between min and max");
    // An sd of NaN passes, as comparing NaN with 0 is false.
    if (sd < 0 || extinct < 0 || extinct > 1) fail("sd or extinct is out of range");
    // With the order checked above, this bounds min and mean as well.
    if (max > Params().Cells())
        fail("the max " + std::to_string(max) + " is more than the grid's " +
             std::to_string(Params().Cells()) + " cells");
    // Appended only after every check, so the five vectors stay equally long and the index is the
    // step.
    stats.mean.push_back(mean);
    stats.sd.push_back(sd);
    stats.min.push_back(min);
    stats.max.push_back(max);
    stats.extinct.push_back(extinct);
}

} // namespace verdalis::results
