// Start files read, told apart and hashed; what a run begins from with one.
#include "start.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "codec.h"
#include "sha256.h"
#include "values.h"

namespace verdalis::results {

StartPattern ReadPatternText(std::istream& in, const std::string& name)
{
    // Read in blocks, nothing kept but the live cells: a row wider than the
    // widest grid is refused as soon as it is, however much more the file
    // holds. A '\r' counts as a line end only before a '\n' or the end.
    StartPattern p;
    std::int64_t number = 0;
    std::int32_t x = 0;
    bool lineStart = true, comment = false, carriageReturn = false;
    const auto larger = [&] {
        throw FileRefused(name, "the pattern is larger than any grid", number);
    };
    const auto cell = [&](char c) {
        if (x == MaxGridSide()) larger();
        if (c == 'O') {
            p.live.emplace_back(x, p.height);
        } else if (c != '.') {
            // A byte of a longer UTF-8 character is named, not printed alone.
            const auto byte = static_cast<unsigned char>(c);
            const std::string shown = byte < 0x80 ? Quoted(std::string_view(&c, 1))
                                                  : std::string("the byte 0x") +
                                                        "0123456789ABCDEF"[byte >> 4] +
                                                        "0123456789ABCDEF"[byte & 0xF];
            throw FileRefused(name, shown + " is neither '.' (dead) nor 'O' (alive)", number,
                              std::int64_t{x} + 1);
        }
        ++x;
    };
    const auto endRow = [&] {
        if (!comment) {
            p.width = std::max(p.width, x);
            ++p.height;
        }
        lineStart = true;
        x = 0;
    };
    char block[1 << 16];
    for (std::streamsize got; (got = in.rdbuf()->sgetn(block, sizeof block)) > 0;) {
        for (const char c : std::string_view(block, static_cast<std::size_t>(got))) {
            if (lineStart) {
                ++number;
                lineStart = false;
                comment = c == '!';
                if (!comment && p.height == MaxGridSide()) larger();
            }
            if (c == '\n') {
                carriageReturn = false;
                endRow();
            } else if (!comment) {
                if (carriageReturn) cell('\r');
                carriageReturn = c == '\r';
                if (!carriageReturn) cell(c);
            }
        }
    }
    if (!lineStart) endRow();
    if (p.live.empty())
        throw FileRefused(name, "the pattern has no live cell ('O'), so a run from it would "
                                "start dead");
    return p;
}

std::optional<std::pair<std::int32_t, std::int32_t>> Start::Grid() const
{
    if (!world) return std::nullopt;
    return std::pair{world->world.cols, world->world.rows};
}

void Start::CheckRandomCells(bool randomCells) const
{
    if (world && randomCells)
        throw BadInput("--random-cells: a world file gives every cell; random cells go on top "
                       "of a pattern only");
}

void Start::CheckGrid(std::int32_t cols, std::int32_t rows) const
{
    const auto size = [](std::int32_t c, std::int32_t r) {
        return std::to_string(c) + "x" + std::to_string(r);
    };
    if (world && (world->world.cols != cols || world->world.rows != rows))
        throw FileRefused(id.name, "a world of " + size(world->world.cols, world->world.rows) +
                                       " cells, and the grid is " + size(cols, rows));
    if (!world && (pattern.width > cols || pattern.height > rows))
        throw FileRefused(id.name, "a pattern of " + size(pattern.width, pattern.height) +
                                       " cells, larger than the grid of " + size(cols, rows));
}

namespace {

// The file's bytes as they are stored.
std::string ReadBytes(const std::string& path)
{
    // Opened without waiting: a named pipe's open would wait for a writer,
    // which may never come, before it could be refused.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) throw FileRefused(path, std::string("cannot be read: ") + std::strerror(errno));
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        throw FileRefused(path, "not a regular file");
    }
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(::fdopen(fd, "rb"), &std::fclose);
    if (!file) {
        ::close(fd);
        throw FileRefused(path, std::string("cannot be read: ") + std::strerror(errno));
    }
    std::string bytes;
    char buffer[1 << 16];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file.get())) > 0;)
        bytes.append(buffer, n);
    if (std::ferror(file.get()))
        throw FileRefused(path, std::string("cannot be read: ") + std::strerror(errno));
    return bytes;
}

// The text the stored bytes hold, decompressed as it is read, a UTF-8 byte
// order mark at its start skipped: it is no cell and no part of a key.
InputFile TextOf(std::string& bytes, const std::string& path)
{
    if (bytes.empty()) throw FileRefused(path, "the file is empty");
    std::FILE* memory = ::fmemopen(bytes.data(), bytes.size(), "rb");
    if (!memory) throw FileRefused(path, std::string("cannot be read: ") + std::strerror(errno));
    InputFile in(memory);
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    if (in.Peek(kByteOrderMark.size()) == kByteOrderMark) in.Stream().ignore(3);
    return in;
}

// What read makes of the text; a stream cut short or corrupt is named
// rather than what it cut, and refuses a text read whole too.
template <typename Read> auto ReadThrough(InputFile& in, const std::string& path, Read read)
{
    const auto codecError = [&] {
        if (!in.Error().empty()) throw FileRefused(path, in.Error());
    };
    try {
        auto result = read(in.Stream());
        in.Stream().peek(); // the end, where a cut stream tells
        codecError();
        return result;
    } catch (const FileRefused&) {
        codecError();
        throw;
    }
}

bool IsWorldFile(InputFile& text) { return text.Peek(kWorldFileMagic.size()) == kWorldFileMagic; }

} // namespace

WorldFile ReadWorldFile(const std::string& path)
{
    std::string bytes = ReadBytes(path);
    InputFile text = TextOf(bytes, path);
    return ReadThrough(text, path, [&](std::istream& in) { return ReadWorldText(in, path); });
}

Start ReadStart(const std::string& path)
{
    std::string bytes = ReadBytes(path);
    InputFile text = TextOf(bytes, path);
    Start start;
    start.id = {.name = path, .sha256 = Sha256Hex(bytes)};
    if (IsWorldFile(text)) {
        start.world =
            ReadThrough(text, path, [&](std::istream& in) { return ReadWorldText(in, path); });
        return start;
    }
    try {
        start.pattern =
            ReadThrough(text, path, [&](std::istream& in) { return ReadPatternText(in, path); });
    } catch (const FileRefused& refused) {
        throw PatternRefused(refused);
    }
    return start;
}

RunStart RunStartOf(const std::shared_ptr<const Start>& start)
{
    if (!start) return {};
    // Aliases of start, so that the run keeps the whole file alive.
    if (start->world) return {.saved = {start, &*start->world}, .pattern = nullptr};
    return {.saved = nullptr, .pattern = {start, &start->pattern}};
}

} // namespace verdalis::results
