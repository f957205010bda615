// Start files on any bytes: a pattern or a world file is read, or refused
// with one line naming the file; never a crash, a hang or memory the file
// does not back. A world read is one the model takes and writes back the same.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_files.h"
#include "start.h"

namespace {

[[noreturn]] void Fail(const char* what, const std::string& detail)
{
    std::fprintf(stderr, "start file: %s\n%s\n", what, detail.c_str());
    std::abort();
}

std::string Scratch(const char* kind)
{
    return std::string("fuzz-start-") + kind + "-" + std::to_string(::getpid());
}

void Write(const std::string& path, const std::uint8_t* data, std::size_t size)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) Fail("cannot write the scratch file", path);
    std::fwrite(data, 1, size, file);
    std::fclose(file);
}

void CheckWorld(const verdalis::results::WorldFile& f)
{
    using namespace verdalis::results;
    verdalis::World world({.cols = f.world.cols,
                           .rows = f.world.rows,
                           .random = verdalis::RandomSource::Fixed(1),
                           .paint = false});
    world.Restore(f.world);
    if (world.Snapshot() != f.world) Fail("a restored world is not the one read", "");
    fuzz_files::CheckWritesBack("start file", f, Scratch("again"));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace verdalis::results;
    const std::string path = Scratch("input");
    Write(path, data, size);
    try {
        const Start start = ReadStart(path);
        if (start.world) {
            CheckWorld(*start.world);
        } else {
            const verdalis::StartPattern& p = start.pattern;
            if (p.live.empty() || static_cast<std::size_t>(p.width) > size ||
                static_cast<std::size_t>(p.height) > size)
                Fail("a pattern the file does not back", "");
            for (const auto& [x, y] : p.live)
                if (x < 0 || x >= p.width || y < 0 || y >= p.height)
                    Fail("a live cell outside its pattern", "");
        }
    } catch (const BadInput& error) {
        const std::string message = error.what();
        if (message.empty() || message.find('\n') != std::string::npos)
            Fail("not a one-line message", message);
        if (message.rfind(path, 0) != 0) Fail("a message that does not name the file", message);
    }
    std::remove(path.c_str());
    return 0;
}
