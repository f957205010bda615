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
#include <sstream>

#include "codec.h"
#include "sha256.h"
#include "values.h"

namespace verdalis::results {

StartPattern ReadPatternText(std::istream& in, const std::string& name)
{
    StartPattern p;
    std::string line;
    std::int64_t number = 0;
    while (std::getline(in, line)) {
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && line[0] == '!') continue;
        if (p.height == MaxGridSide() || static_cast<std::int64_t>(line.size()) > MaxGridSide())
            throw FileRefused(name, "the pattern is larger than any grid", number);
        for (std::size_t x = 0; x < line.size(); ++x) {
            if (line[x] == 'O')
                p.live.emplace_back(static_cast<std::int32_t>(x), p.height);
            else if (line[x] != '.')
                throw FileRefused(name,
                                  Quoted(std::string_view(&line[x], 1)) +
                                      " is neither '.' (dead) nor 'O' (alive)",
                                  number, static_cast<std::int64_t>(x) + 1);
        }
        p.width = std::max(p.width, static_cast<std::int32_t>(line.size()));
        ++p.height;
    }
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

// The text the bytes hold, decompressed when they are gzip or zstd.
std::string TextOf(std::string& bytes, const std::string& path)
{
    if (bytes.empty()) return bytes;
    std::FILE* memory = ::fmemopen(bytes.data(), bytes.size(), "rb");
    if (!memory) throw FileRefused(path, std::string("cannot be read: ") + std::strerror(errno));
    InputFile in(memory);
    std::ostringstream text;
    text << in.Stream().rdbuf();
    if (!in.Error().empty()) throw FileRefused(path, in.Error());
    return text.str();
}

} // namespace

WorldFile ReadWorldFile(const std::string& path)
{
    std::string bytes = ReadBytes(path);
    std::istringstream in(TextOf(bytes, path));
    return ReadWorldText(in, path);
}

Start ReadStart(const std::string& path)
{
    std::string bytes = ReadBytes(path);
    if (bytes.empty()) throw FileRefused(path, "the file is empty");
    Start start;
    start.id = {.name = path, .sha256 = Sha256Hex(bytes)};
    std::string text = TextOf(bytes, path);
    const bool world = text.starts_with(kWorldFileMagic);
    std::istringstream in(std::move(text));
    if (world) {
        start.world = ReadWorldText(in, path);
        return start;
    }
    try {
        start.pattern = ReadPatternText(in, path);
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
