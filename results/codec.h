// Compressed results files: a name ending in .gz or .zst is written through
// zlib or zstd, and every reader takes either, known by its first bytes.
#pragma once

#include <cstdio>
#include <istream>
#include <memory>
#include <string>
#include <string_view>

namespace verdalis::results {

enum class Codec { None, Gzip, Zstd };

// The codec a file name asks for: .gz, .zst, or none.
Codec CodecOf(std::string_view path);

// The codec whose magic bytes a file's first bytes (4 or fewer) are, or none.
Codec CodecOfBytes(std::string_view first);

// A stream whose bytes go compressed to raw, which stays open and the
// caller's. Every flush (and a full buffer) ends a complete gzip member or
// zstd frame, so a file cut after a flush decompresses to everything written
// before it. Write errors of raw surface as errors of this stream, errno set.
// nullptr with errno set when the codec cannot start.
std::FILE* CompressingStream(std::FILE* raw, Codec codec);

// A file opened for reading, decompressed when its first bytes are those of
// gzip or zstd. A last member or frame cut short gives what it holds.
class InputFile {
public:
    explicit InputFile(const std::string& path);
    // The same for a file already open (fmemopen's, say), which it closes.
    explicit InputFile(std::FILE* file);
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    bool IsOpen() const;
    std::istream& Stream();
    const std::istream& Stream() const;
    // Empty, or why the compressed data could not be read (corrupt, say).
    const std::string& Error() const;

private:
    class Buffer;
    std::unique_ptr<Buffer> buffer_;
    std::unique_ptr<std::istream> stream_;
};

} // namespace verdalis::results
