// Scratch files for the fuzz targets: a name of this process's own, and a
// text written plain or compressed as a writer would.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "codec.h"
#include "world_file.h"

namespace fuzz_files {

inline std::string Scratch(const std::string& target, const char* name)
{
    return "fuzz-" + target + "-" + std::to_string(::getpid()) + "-" + name;
}

// False when path cannot be written.
inline bool Write(const std::string& path, const std::string& text,
                  verdalis::results::Codec codec = verdalis::results::Codec::None)
{
    std::FILE* raw = std::fopen(path.c_str(), "wb");
    if (!raw) return false;
    std::FILE* out = codec == verdalis::results::Codec::None
                         ? raw
                         : verdalis::results::CompressingStream(raw, codec);
    const bool written = out && std::fwrite(text.data(), 1, text.size(), out) == text.size();
    const bool closed = (out == raw || !out || std::fclose(out) == 0) && std::fclose(raw) == 0;
    return written && closed;
}

// Ends the run with what target found, so that libFuzzer keeps the input.
[[noreturn]] inline void Fail(const char* target, const char* what, const std::string& detail)
{
    std::fprintf(stderr, "%s: %s\n%s\n", target, what, detail.c_str());
    std::abort();
}

// Write, or the end of the run.
inline void WriteOrFail(const char* target, const std::string& path, const std::string& text,
                        verdalis::results::Codec codec)
{
    if (!Write(path, text, codec)) Fail(target, "cannot write the scratch file", path);
}

// A world that reads must write back to a file that reads as the same world.
inline void CheckWritesBack(const char* target, const verdalis::results::WorldFile& f,
                            const std::string& again)
{
    verdalis::results::WriteWorldFile(again, f);
    if (!(verdalis::results::ReadWorldFile(again) == f))
        Fail(target, "a world written back reads otherwise", "");
    std::remove(again.c_str());
}

} // namespace fuzz_files
