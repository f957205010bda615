// Reading results files back: the table run by run, the statistics
// combination by combination, every row checked against the header.
#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

#include "codec.h"
#include "format.h"

namespace verdalis::results {

// The kinds of results file, told apart by their column header.
enum class FileKind { Table, Stats };

// Which kind of file path holds; throws BadInput for a file that is neither.
// It reads the file's head: a pipe is read once, so open it as a ResultsFile.
FileKind KindOf(const std::string& path);

// How a line read by ReadLine ended.
enum class LineEnd {
    Newline,   // a whole line
    EndOfFile, // the last line, without a newline; line is empty when there was none
    TooLong,   // more than limit bytes without a newline; line holds limit bytes and more
};

// Reads a line of at most limit bytes (the newline not counted) into line,
// without it. Memory follows the bytes read, so an endless line (/dev/zero)
// costs no more than limit before it is refused.
LineEnd ReadLine(std::istream& in, std::string& line, std::size_t limit);

// What a valid results file's head can hold. The longest line lists a
// million values (kMaxValues) of up to 11 characters each; the most lines are
// a join's "# part:" lines, one a part; the command is at most ARG_MAX.
inline constexpr std::size_t kMaxHeadBytes = std::size_t{64} << 20;
inline constexpr std::size_t kMaxHeadLines = std::size_t{1} << 20;
// A row is a few numbers: the longest, a statistics row of ten fields, is
// under 200 bytes.
inline constexpr std::size_t kMaxRowBytes = 4096;

// The lines of a results file: '#' lines, a column header, then rows,
// counted from the first line for the messages.
class ResultsFile {
public:
    // Opens the file, plain or compressed, and reads up to its column header,
    // which must be kind's.
    ResultsFile(const std::string& path, FileKind kind);
    // The same for either kind, which Kind tells.
    explicit ResultsFile(const std::string& path);

    FileKind Kind() const { return kind_; }
    const Header& Head() const { return header_; }
    const std::vector<std::string>& HeaderLines() const { return lines_; }
    const std::string& Path() const { return path_; }
    // A whole row, without its line end; false at the end of the file or
    // for a last line cut short (then line holds what there is). Fails on a
    // line longer than any row, and on a compressed stream cut short unless
    // cutOk, when that too is an end that Cut() tells from a whole one.
    bool ReadLine(std::string& line, bool cutOk = false);
    bool Cut() const { return cut_; }
    bool AtEnd() const { return in_.Stream().eof(); }
    std::int64_t Line() const { return line_; }
    // Bytes from the start of the file to the end of the last whole line read.
    std::uint64_t Offset() const { return offset_; }
    [[noreturn]] void Fail(std::int64_t line, const std::string& why) const;

private:
    ResultsFile(const std::string& path, const FileKind* kind);
    std::string ReadColumnHeader(const std::string& notOurs);
    bool ReadLine(std::string& line, std::size_t limit, const std::string& tooLong);

    std::string path_;
    FileKind kind_ = FileKind::Table;
    InputFile in_;                   // plain, gzip or zstd
    std::vector<std::string> lines_; // the '#' lines, without their line ends
    Header header_;
    std::int64_t line_ = 0;
    std::uint64_t offset_ = 0;
    bool cut_ = false;
};

// One run read back from a table.
struct TableRun {
    std::size_t combination = 0;    // index of its combination
    std::int64_t run = 0;           // its number
    std::vector<std::int64_t> live; // the live counts of the steps the table keeps
    std::string text;               // its rows as they stand in the file
};

// Reads a table run by run and checks every row against what its header
// says: the runs in order, each with every kept step, every count within the
// grid. Nothing is sized from the header: memory follows the rows read.
// Errors are BadInput, one line naming the file and line.
class TableReader {
public:
    explicit TableReader(const std::string& path);
    // Reads on from a file opened up to its column header, a table's.
    explicit TableReader(ResultsFile&& file);

    const Header& Head() const { return file_.Head(); }
    const BatchParams& Params() const { return file_.Head().params; }
    const std::vector<std::string>& HeaderLines() const { return file_.HeaderLines(); }

    // Reads the next run. Returns false at the end of the file after a whole
    // run; at an end inside a run too when cutOk (the rest of an interrupted
    // batch), and throws otherwise.
    bool Next(TableRun& run, bool cutOk = false);
    std::int64_t RunsRead() const { return runsRead_; }
    std::int64_t Line() const { return file_.Line(); }
    // Bytes from the start of the file to the end of the last whole run read.
    std::uint64_t WholeEnd() const { return wholeEnd_; }
    [[noreturn]] void Fail(const std::string& why) const { file_.Fail(file_.Line(), why); }

private:
    ResultsFile file_;
    std::int64_t runsRead_ = 0;
    std::uint64_t wholeEnd_ = 0;
};

// One combination's statistics read back, step by step from step 0.
struct CombinationStats {
    Combination combination;
    std::int64_t runs = 0;
    std::vector<double> mean, sd, extinct; // sd is NaN where it does not exist (one run)
    std::vector<std::int64_t> min, max;
};

// Reads statistics combination by combination and checks every row against
// the header: the combinations in order, each with every step, every field a
// number of its kind and within the grid. Errors are BadInput, one line
// naming the file and line.
class StatsReader {
public:
    explicit StatsReader(const std::string& path);
    // Reads on from a file opened up to its column header, statistics'.
    explicit StatsReader(ResultsFile&& file);

    const Header& Head() const { return file_.Head(); }
    const BatchParams& Params() const { return file_.Head().params; }
    const std::vector<std::string>& HeaderLines() const { return file_.HeaderLines(); }

    // Reads the next combination. Returns false at the end of the file after
    // the last one; throws at any other end.
    bool Next(CombinationStats& stats);

private:
    void ReadRow(const std::string& line, const std::string& prefix, std::int32_t step,
                 CombinationStats& stats);

    ResultsFile file_;
    std::size_t read_ = 0;
};

} // namespace verdalis::results
