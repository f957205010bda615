// A scratch folder that goes with its contents, and a file's bytes, for the results tests.
#pragma once

#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "codec.h"

namespace results_test {

class Folder {
public:
    Folder()
    {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "verdalis-results-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        path_ = pattern;
    }
    ~Folder() { std::filesystem::remove_all(path_); }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

inline std::string ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Writes text to path as a writer does: compressed as the name says, one
// member or frame a flush.
inline void WriteText(const std::string& path, const std::string& text)
{
    std::FILE* raw = std::fopen(path.c_str(), "wb");
    if (!raw) std::abort();
    const auto codec = verdalis::results::CodecOf(path);
    std::FILE* out = codec == verdalis::results::Codec::None
                         ? raw
                         : verdalis::results::CompressingStream(raw, codec);
    if (!out || std::fwrite(text.data(), 1, text.size(), out) != text.size()) std::abort();
    if (out != raw && std::fclose(out) != 0) std::abort();
    if (std::fclose(raw) != 0) std::abort();
}

// The file at path without its last bytes.
inline void CutEnd(const std::string& path, std::uintmax_t bytes)
{
    std::filesystem::resize_file(path, std::filesystem::file_size(path) - bytes);
}

} // namespace results_test
