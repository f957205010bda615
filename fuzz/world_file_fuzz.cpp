// World files on any bytes, through the one reader the window's Open world,
// --start and Python share: a world is read or refused with one line naming
// the file; never a crash, a hang or memory the file does not back. A world
// read keeps the one rule (a step from 0, a live count for each step), reads
// the same as a start, with "\r\n" line ends and compressed, and is written
// back the same.
//
// The input's first byte says how the rest is stored: bit 0, with "\r\n"
// line ends; bit 1, compressed by zstd.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "codec.h"
#include "format.h"
#include "fuzz_files.h"
#include "start.h"
#include "world_file.h"

namespace {

using namespace verdalis::results;

constexpr const char* kTarget = "world file";

[[noreturn]] void Fail(const char* what, const std::string& detail)
{
    fuzz_files::Fail(kTarget, what, detail);
}

std::string Scratch(const char* name) { return fuzz_files::Scratch("world", name); }

void Write(const std::string& path, const std::string& text, Codec codec)
{
    fuzz_files::WriteOrFail(kTarget, path, text, codec);
}

// The message without the file's name, after checking it is one line naming it.
std::string Reason(const BadInput& error, const std::string& path)
{
    const std::string message = error.what();
    if (message.empty() || message.find('\n') != std::string::npos)
        Fail("not a one-line message", message);
    if (message.rfind(path, 0) != 0) Fail("a message that does not name the file", message);
    return message.substr(path.size());
}

void CheckWorld(const WorldFile& f, std::size_t size)
{
    const std::int64_t steps = f.world.stepCount;
    if (steps < 0 || steps > kMaxSteps || static_cast<std::int64_t>(f.curve.size()) != steps + 1)
        Fail("a world whose curve does not match its step count", std::to_string(steps));
    if (f.world.cells.size() > size || f.curve.size() > size)
        Fail("a world the file does not back", "");
    fuzz_files::CheckWritesBack(kTarget, f, Scratch("again.world"));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) return 0;
    std::string text;
    for (std::size_t i = 1; i < size; ++i) {
        if ((data[0] & 1) && data[i] == '\n') text += '\r';
        text += static_cast<char>(data[i]);
    }
    const bool zstd = (data[0] & 2) != 0;
    const std::string path = Scratch(zstd ? "input.world.zst" : "input.world");
    Write(path, text, zstd ? Codec::Zstd : Codec::None);
    std::string read;
    try {
        const WorldFile f = ReadWorldFile(path);
        CheckWorld(f, text.size());
        read = "read";
        // --start reads the same file as the same world.
        const Start start = ReadStart(path);
        if (!start.world || !(*start.world == f)) Fail("--start reads another world", "");
    } catch (const BadInput& error) {
        read = Reason(error, path);
    }
    // The plain copy reads as the compressed one, unless it looks compressed
    // itself or is empty (an empty file, and an empty frame's empty text).
    if (zstd && !text.empty() && text.rfind("\x1f\x8b", 0) != 0 &&
        text.rfind("\x28\xb5\x2f\xfd", 0) != 0) {
        const std::string plain = Scratch("plain.world");
        Write(plain, text, Codec::None);
        std::string again;
        try {
            CheckWorld(ReadWorldFile(plain), text.size());
            again = "read";
        } catch (const BadInput& error) {
            again = Reason(error, plain);
        }
        if (again != read) Fail("compressed, the file reads otherwise", read + " | " + again);
        std::remove(plain.c_str());
    }
    std::remove(path.c_str());
    return 0;
}
