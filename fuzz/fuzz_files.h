// Scratch files for the fuzz targets: a name of this process's own, and a
// text written plain or compressed as a writer would.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <string>

#include "codec.h"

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

} // namespace fuzz_files
