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
// gzip or zstd; the bytes read to tell are kept, so a pipe or a FIFO reads
// whole. The text ends only where a gzip member or zstd frame ends whole
// (zlib's Z_STREAM_END after a matching trailer, ZSTD_decompressStream's 0):
// a file that ends inside one is cut short, an Error, never read as whole.
class InputFile {
public:
    explicit InputFile(const std::string& path);
    // The same for a file already open (fmemopen's, say), which it closes.
    explicit InputFile(std::FILE* file);
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    InputFile(InputFile&&) noexcept;
    InputFile& operator=(InputFile&&) noexcept;

    bool IsOpen() const;
    std::istream& Stream();
    const std::istream& Stream() const;
    // Empty, or why the data could not be read (corrupt or cut short, say).
    const std::string& Error() const;
    // Whether Error is the end of the file inside a member or frame, where
    // the text read so far is sound but the rest is missing.
    bool CutShort() const;
    // Up to the next n bytes of text (n at most 64 KiB), which the stream
    // still gives; fewer only at the end of the text.
    std::string_view Peek(std::size_t n);

private:
    class Buffer;
    std::unique_ptr<Buffer> buffer_;
    std::unique_ptr<std::istream> stream_;
};

} // namespace verdalis::results
