// World files written and read; the format is described in world_file.h.
#include "world_file.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>

#include "format.h"
#include "output_file.h"
#include "prob_table.h"
#include "readers.h"
#include "values.h"
#include "writers.h"

namespace verdalis::results {

namespace {

// Digits go straight onto out, with no locale. A double gets the shortest text that reads back to
// the same bits, so a cell's probability survives saving; that takes 24 characters at most, which
// fits the buffer.
template <typename T> void Append(std::string& out, T value)
{
    char buffer[32];
    out.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
}

// Digits are filled from the right, lowest four bits first, and leading zeros stay because HexWord
// takes exactly 16 digits: 0x1f becomes 000000000000001f.
void AppendHex(std::string& out, std::uint64_t word)
{
    char buffer[16];
    for (int i = 15; i >= 0; --i, word >>= 4)
        buffer[i] = "0123456789abcdef"[word & 0xF];
    out.append(buffer, sizeof buffer);
}

// A backslash and control characters as escapes, so the text stays one line
// and reads back.
std::string Escaped(std::string_view text)
{
    // Unescaped understands only a doubled backslash and \xNN, so named escapes have to stay off
    // here.
    return Printable(text, {.backslash = true, .named = false, .hexDigits = "0123456789abcdef"});
}

// The separator must stay exactly a colon and one space, which is what WorldReader::Value looks
// for after the key.
std::string Line(std::string_view key, std::string_view value)
{
    std::string line(key);
    line += ": ";
    line += value;
    line += '\n';
    return line;
}

} // namespace

namespace {
// "LINE:COLUMN", "LINE" or nothing, as a message places them after a file's name.
std::string Place(std::int64_t line, std::int64_t column)
{
    // Lines and columns count from 1, so 0 stands for none: 3 and 7 give ":3:7", 3 and 0 give
    // ":3".
    std::string place;
    if (line > 0) place.append(":").append(std::to_string(line));
    if (column > 0) place.append(":").append(std::to_string(column));
    return place;
}
} // namespace

FileRefused::FileRefused(const std::string& name, const std::string& why, std::int64_t line,
                         std::int64_t column)
    : BadInput(Printable(name) + Place(line, column) + ": " + Printable(why))
{
    if (line > 0) reason_.append("line ").append(std::to_string(line));
    if (column > 0) reason_.append(", column ").append(std::to_string(column));
    if (line > 0) reason_.append(": ");
    reason_ += why;
}

// The order of the lines is part of the format: WorldReader::Read asks for the same keys in the
// same order, so a change here needs its match there. Nothing is checked while writing; the reader
// is what holds the counts against the grid and the step.
void WriteWorldText(std::FILE* out, const std::string& name, const WorldFile& f)
{
    const WorldState& w = f.world;
    std::string text =
        std::string(kWorldFileMagic) + " " + std::to_string(kWorldFileVersion) + "\n";
    text += Line("grid", std::to_string(w.cols) + "x" + std::to_string(w.rows));
    text += Line("step", std::to_string(w.stepCount));
    text += Line("percent", Escaped(f.percentText));
    text += Line("death age", Escaped(f.deathAgeText));
    text += Line("random cells", f.randomCells ? "1" : "0");
    std::string random = w.random.fixed ? "fixed" : "clock";
    for (const std::uint64_t word : w.random.engine) {
        random += ' ';
        AppendHex(random, word);
    }
    text += Line("random", random);
    text += Line("curve", std::to_string(f.curve.size()));
    // In pieces, so that a large world needs no second copy of itself.
    const auto flushPiece = [&] {
        // The buffer goes out once it holds 64 KiB or more, so it outgrows that by no more than
        // the line just added.
        if (text.size() < (1u << 16)) return;
        WriteAll(out, text, name);
        text.clear();
    };
    for (const std::int64_t live : f.curve) {
        Append(text, live);
        text += '\n';
        flushPiece();
    }
    text += Line("cells", std::to_string(w.cells.size()));
    for (const CellState& c : w.cells) {
        // Prob, Born, Age, Gray, State: WorldReader::Cell takes the fields by position.
        Append(text, c.prob);
        for (const std::int32_t field : {c.born, c.age, c.gray, c.state}) {
            text += ' ';
            Append(text, field);
        }
        text += '\n';
        flushPiece();
    }
    // The closing line lets the reader tell a whole file from one cut exactly between two lines.
    // The last WriteAll also carries whatever flushPiece left in the buffer.
    text += "end\n";
    WriteAll(out, text, name);
}

void WriteWorldFile(const std::string& path, const WorldFile& file)
{
    WriteWholeFile(path, "", [&](const OutputFile& out) {
        WriteWorldText(out.Stream(), out.ShownName(), file);
    });
}

namespace {

// The whole text must be the number: "12x" stops before its end and gives nothing, as do an empty
// text, a leading space or '+', and a value too large for T.
template <typename T> std::optional<T> Number(std::string_view text)
{
    T value{};
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<std::uint64_t> HexWord(std::string_view text)
{
    std::uint64_t value = 0;
    // Exactly 16 digits fill 64 bits, so the conversion cannot overflow, and a shortened word is
    // refused rather than read as a smaller one.
    if (text.size() != 16) return std::nullopt;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Reads a world file line by line, naming the line at fault.
class WorldReader {
public:
    WorldReader(std::istream& in, const std::string& name) : in_(in), name_(name) {}

    // Lines are taken strictly in the order WriteWorldText puts them. The grid and the step count
    // must come first, since Curve and Cells check their counts against them. The first thing
    // wrong throws, so a WorldFile is returned only when every line has passed.
    WorldFile Read()
    {
        WorldFile f;
        Magic();
        Grid(f.world);
        f.world.stepCount = Whole<std::int32_t>(Value("step"), "the step count", 0, kMaxSteps);
        f.percentText = Unescaped(Value("percent"));
        f.deathAgeText = Unescaped(Value("death age"));
        // This view points into text_, which the next line read overwrites, so it is compared
        // before Random reads on.
        const std::string_view random = Value("random cells");
        if (random != "0" && random != "1") Fail("random cells is neither 0 nor 1");
        f.randomCells = random == "1";
        Random(f.world.random);
        Curve(f);
        Cells(f.world);
        if (Next() != "end") Fail("expected 'end' after the cells");
        // Even an empty line after 'end' is refused, and the place named is the line after it.
        if (in_.peek() != std::char_traits<char>::eof()) Fail(line_ + 1, "something follows 'end'");
        return f;
    }

private:
    [[noreturn]] void Fail(std::int64_t line, const std::string& why) const
    {
        throw FileRefused(name_, why, line);
    }
    [[noreturn]] void Fail(const std::string& why) const { Fail(line_, why); }

    // The next whole line; a file that ends before it, or inside it, is cut
    // short. A "\r\n" line end reads as "\n": the text never holds a raw '\r'.
    std::string_view Next()
    {
        // Counted before reading, so that a failure names the line being read. The view returned
        // is good only until the next call, which reuses text_.
        ++line_;
        const LineEnd end = ReadLine(in_, text_, kMaxLine);
        if (end == LineEnd::TooLong) Fail("a line longer than any line of a world file");
        if (end == LineEnd::EndOfFile) Fail("the file ends here, cut short");
        if (!text_.empty() && text_.back() == '\r') text_.pop_back();
        return text_;
    }

    // The colon and space must follow the key at once, so "random cells: 1" does not pass for the
    // key "random". The length check comes first and keeps the last substr in range; the value
    // itself may be empty.
    std::string_view Value(std::string_view key)
    {
        const std::string_view line = Next();
        if (line.size() < key.size() + 2 || line.substr(0, key.size()) != key ||
            line.substr(key.size(), 2) != ": ")
            Fail("expected '" + std::string(key) + ": ...', found " + Quoted(line));
        return line.substr(key.size() + 2);
    }

    // Bounds are inclusive and default to the full range of T. A number too large for T is refused
    // with the same message, because Number gives nothing for it.
    template <typename T>
    T Whole(std::string_view text, const std::string& what, T least = std::numeric_limits<T>::min(),
            T most = std::numeric_limits<T>::max())
    {
        const auto v = Number<T>(text);
        if (!v || *v < least || *v > most)
            Fail(what + " " + Quoted(text) + " is not a whole number from " +
                 std::to_string(least) + " to " + std::to_string(most));
        return *v;
    }

    // The first line is not read through Next, so that a file of another kind, even one short or
    // with a huge first line, is called no world file rather than cut short. The end of the file
    // is therefore tested last, once magic and version have matched.
    void Magic()
    {
        ++line_;
        const LineEnd end = ReadLine(in_, text_, kMaxLine);
        if (!text_.empty() && text_.back() == '\r') text_.pop_back();
        const std::string prefix = std::string(kWorldFileMagic) + " ";
        if (end == LineEnd::TooLong || text_.rfind(prefix, 0) != 0)
            Fail("not a Verdalis world file");
        const auto version = Number<int>(std::string_view(text_).substr(prefix.size()));
        if (!version) Fail("not a Verdalis world file");
        if (*version != kWorldFileVersion)
            Fail("a world file of version " + std::to_string(*version) +
                 ", which this version of Verdalis does not read (it reads version " +
                 std::to_string(kWorldFileVersion) + ")");
        if (end == LineEnd::EndOfFile) Fail("the file ends here, cut short");
    }

    void Grid(WorldState& w)
    {
        const std::string_view text = Value("grid");
        const auto x = text.find('x');
        // "12x8" gives 12 and 8. Without an 'x' the rows are empty and the grid is refused; in
        // "12x8x2" the rows' text is "8x2", which Number refuses.
        const auto cols = Number<std::int32_t>(text.substr(0, x));
        const auto rows =
            x == std::string_view::npos ? std::nullopt : Number<std::int32_t>(text.substr(x + 1));
        if (!cols || !rows || *cols < 1 || *rows < 1 || *cols > MaxGridSide() ||
            *rows > MaxGridSide())
            Fail("the grid " + Quoted(text) + " is not CxR cells, each from 1 to " +
                 std::to_string(MaxGridSide()));
        w.cols = *cols;
        w.rows = *rows;
    }

    // Undoes Escaped, returning a copy that outlives the line buffer.
    std::string Unescaped(std::string_view text)
    {
        std::string out;
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] != '\\') {
                out += text[i];
                continue;
            }
            if (i + 1 < text.size() && text[i + 1] == '\\') {
                out += '\\';
                ++i;
                continue;
            }
            // The length is tested before the characters are looked at. In a\x41 the backslash is
            // at 1 and the size is 5, so 4 < 5 holds, "41" gives 'A', and i moves to 4, the last
            // character used.
            const auto code = i + 3 < text.size() && text[i + 1] == 'x'
                                  ? HexByte(text.substr(i + 2, 2))
                                  : std::nullopt;
            if (!code) Fail("a backslash that is neither \\\\ nor \\xNN");
            out += static_cast<char>(*code);
            i += 3;
        }
        return out;
    }

    static std::optional<unsigned> HexByte(std::string_view text)
    {
        unsigned value = 0;
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
        // Both characters must be digits: "4g" converts only the 4 and stops early, so it is
        // refused.
        if (text.size() != 2 || ec != std::errc() || end != text.data() + 2) return std::nullopt;
        return value;
    }

    void Random(RandomState& r)
    {
        const std::string_view text = Value("random");
        const auto words = Split(text, ' ');
        if (words.size() != 5 || (words[0] != "fixed" && words[0] != "clock"))
            Fail("the random source is not 'fixed' or 'clock' and four 16-digit hexadecimal "
                 "words");
        r.fixed = words[0] == "fixed";
        for (std::size_t i = 0; i < 4; ++i) {
            const auto word = HexWord(words[i + 1]);
            if (!word)
                Fail("the random word " + Quoted(words[i + 1]) + " is not 16 hexadecimal digits");
            r.engine[i] = *word;
        }
        // A single word may be zero; only all four together are refused.
        if (r.engine == std::array<std::uint64_t, 4>{})
            Fail("the random source's words are all zero, a state it never reaches");
    }

    // The curve holds a live count for each step from 0 to the step count:
    // the window shows it and goes on from it, a batch's run counts from it.
    void Curve(WorldFile& f)
    {
        const auto count = Whole<std::int64_t>(Value("curve"), "the number of live counts", 0);
        const std::int64_t steps = f.world.stepCount;
        // A world at step 3 needs 4 counts. As the step count is at most kMaxSteps, this also
        // bounds the loop below.
        if (count != steps + 1)
            Fail("the curve holds " + std::to_string(count) + " live counts, and step " +
                 std::to_string(steps) + " needs one for each step from 0");
        // Multiplied in 64 bits, as the product of two sides may not fit 32. No live count may
        // exceed it.
        const std::int64_t cells = std::int64_t{f.world.cols} * f.world.rows;
        // Memory follows the lines read, not the count a broken file claims.
        for (std::int64_t i = 0; i < count; ++i)
            f.curve.push_back(Whole<std::int64_t>(Next(), "the live count", 0, cells));
    }

    void Cells(WorldState& w)
    {
        const std::int64_t cells = std::int64_t{w.cols} * w.rows;
        const auto count = Whole<std::int64_t>(Value("cells"), "the number of cells", 0);
        if (count != cells)
            Fail("there are " + std::to_string(count) + " cells, and the grid has " +
                 std::to_string(cells));
        // Room is set aside for at most 1048576 cells; a larger grid's vector grows as its lines
        // are really read.
        w.cells.reserve(static_cast<std::size_t>(std::min<std::int64_t>(cells, 1 << 20)));
        // Every probability must find room in a world's table of them; a
        // cell mostly holds its neighbour's.
        ProbTable probs;
        // last must already be in the table for the comparison below to skip a lookup, so 0.0 is
        // entered before the first cell.
        double last = 0.0;
        probs.CodeOf(last);
        for (std::int64_t i = 0; i < cells; ++i) {
            w.cells.push_back(Cell(Next()));
            if (const double prob = w.cells.back().prob;
                std::bit_cast<std::uint64_t>(prob) != std::bit_cast<std::uint64_t>(last)) {
                // Bits are compared, not values, so -0.0 after 0.0 is looked up on its own. A full
                // table becomes a refusal naming the line of the cell that found no room.
                try {
                    probs.CodeOf(prob);
                } catch (const ProbTable::TableFull& e) {
                    Fail(e.what());
                }
                last = prob;
            }
        }
    }

    CellState Cell(std::string_view line)
    {
        const auto fields = Split(line, ' ');
        if (fields.size() != 5) Fail("a cell is five numbers: Prob Born Age Gray State");
        const auto prob = Number<double>(fields[0]);
        // from_chars also reads "inf" and "nan", so a number that parsed must still be finite.
        if (!prob || !std::isfinite(*prob)) Fail("Prob " + Quoted(fields[0]) + " is not a number");
        // The fields are converted in the order written, so the first bad one is the one named.
        CellState c{.prob = *prob,
                    .born = Whole<std::int32_t>(fields[1], "Born"),
                    .age = Whole<std::int32_t>(fields[2], "Age"),
                    .gray = Whole<std::int32_t>(fields[3], "Gray"),
                    .state = Whole<std::int32_t>(fields[4], "State", 0, 1)};
        return c;
    }

    // The longest valid line: the inputs' texts, every byte escaped.
    static constexpr std::size_t kMaxLine = 1 << 20;

    std::istream& in_;
    // Held by reference, like the stream, so both must outlive the reader.
    const std::string& name_;
    std::string text_;
    // The number of the line last read, counting from 1; 0 before the first.
    std::int64_t line_ = 0;
};

} // namespace

WorldFile ReadWorldText(std::istream& in, const std::string& name)
{
    // The reader lasts only for this call, so its references to in and name stay valid throughout.
    return WorldReader(in, name).Read();
}

// ReadWorldFile reads files as start files are read (start.cpp).

} // namespace verdalis::results
