// gzip and zstd for results files: a compressing C stream for the writers
// (a member or frame per flush) and a decompressing buffer for the readers.
#include "codec.h"

#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <streambuf>
#include <vector>

namespace verdalis::results {

namespace {

bool EndsWith(std::string_view text, std::string_view end)
{
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// The compressing side of a stream made by fopencookie: each call of Write
// compresses its bytes as one whole gzip member or zstd frame.
struct Compressor {
    std::FILE* raw = nullptr;
    Codec codec = Codec::None;
    z_stream zlib{};
    ZSTD_CCtx* zstd = nullptr;
    std::vector<unsigned char> out;
    std::vector<char> in; // the stream's buffer: what one member or frame holds at most

    bool Put(std::size_t bytes)
    {
        return bytes == 0 || std::fwrite(out.data(), 1, bytes, raw) == bytes;
    }

    bool Gzip(const char* data, std::size_t size)
    {
        if (deflateReset(&zlib) != Z_OK) return false;
        zlib.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
        zlib.avail_in = static_cast<uInt>(size);
        for (;;) {
            zlib.next_out = out.data();
            zlib.avail_out = static_cast<uInt>(out.size());
            const int status = deflate(&zlib, Z_FINISH);
            if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) return false;
            if (!Put(out.size() - zlib.avail_out)) return false;
            if (status == Z_STREAM_END) return true;
        }
    }

    bool Zstd(const char* data, std::size_t size)
    {
        ZSTD_inBuffer in{data, size, 0};
        for (;;) {
            ZSTD_outBuffer o{out.data(), out.size(), 0};
            const std::size_t left = ZSTD_compressStream2(zstd, &o, &in, ZSTD_e_end);
            if (ZSTD_isError(left)) return false;
            if (!Put(o.pos)) return false;
            if (left == 0) return true;
        }
    }
};

ssize_t CookieWrite(void* cookie, const char* data, std::size_t size)
{
    auto* c = static_cast<Compressor*>(cookie);
    // zlib counts input in 32 bits; the stream's buffer never hands on more.
    const bool done = c->codec == Codec::Gzip ? c->Gzip(data, size) : c->Zstd(data, size);
    if (!done || std::fflush(c->raw) != 0) {
        if (errno == 0) errno = EIO;
        return -1;
    }
    return static_cast<ssize_t>(size);
}

int CookieClose(void* cookie)
{
    auto* c = static_cast<Compressor*>(cookie);
    if (c->codec == Codec::Gzip) deflateEnd(&c->zlib);
    ZSTD_freeCCtx(c->zstd);
    delete c;
    return 0;
}

} // namespace

Codec CodecOf(std::string_view path)
{
    if (EndsWith(path, ".gz")) return Codec::Gzip;
    if (EndsWith(path, ".zst")) return Codec::Zstd;
    return Codec::None;
}

Codec CodecOfBytes(std::string_view first)
{
    if (first.starts_with("\x1F\x8B")) return Codec::Gzip;
    if (first.starts_with("\x28\xB5\x2F\xFD")) return Codec::Zstd;
    return Codec::None;
}

std::FILE* CompressingStream(std::FILE* raw, Codec codec)
{
    auto c = std::make_unique<Compressor>();
    c->raw = raw;
    c->codec = codec;
    c->out.resize(1 << 16);
    if (codec == Codec::Gzip) {
        // 15 + 16: gzip's own header and trailer; level 6, zlib's default.
        if (deflateInit2(&c->zlib, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8,
                         Z_DEFAULT_STRATEGY) != Z_OK) {
            errno = ENOMEM;
            return nullptr;
        }
    } else {
        c->zstd = ZSTD_createCCtx();
        if (!c->zstd) {
            errno = ENOMEM;
            return nullptr;
        }
    }
    Compressor* cookie = c.release();
    std::FILE* stream = fopencookie(cookie, "w", {nullptr, &CookieWrite, nullptr, &CookieClose});
    if (!stream) {
        CookieClose(cookie);
        return nullptr;
    }
    // Members or frames of up to 1 MiB between flushes compress as well as
    // one. The buffer is given: for a buffer of its own, glibc takes BUFSIZ
    // (8 KiB) whatever the size asked, which cut a run into several members.
    cookie->in.resize(1 << 20);
    std::setvbuf(stream, cookie->in.data(), _IOFBF, cookie->in.size());
    return stream;
}

// Reads a file through zlib or zstd, or as it is. The bytes read to tell
// which are kept as the first input, so a pipe reads as a file does.
class InputFile::Buffer : public std::streambuf {
public:
    explicit Buffer(std::FILE* file) : file_(file)
    {
        in_.resize(1 << 16);
        out_.resize(1 << 16);
        if (!file_) return;
        // A pipe may hand its first bytes over in pieces.
        while (inSize_ < 4) {
            const std::size_t got = std::fread(in_.data() + inSize_, 1, 4 - inSize_, file_);
            if (got == 0) break;
            inSize_ += got;
        }
        codec_ = CodecOfBytes({in_.data(), inSize_});
        if (codec_ == Codec::Gzip) {
            if (inflateInit2(&zlib_, 15 + 32) != Z_OK) error_ = "cannot start zlib";
        } else if (codec_ == Codec::Zstd) {
            zstd_ = ZSTD_createDCtx();
            if (!zstd_) error_ = "cannot start zstd";
        }
        whole_ = codec_ == Codec::None;
    }
    ~Buffer() override
    {
        if (codec_ == Codec::Gzip) inflateEnd(&zlib_);
        ZSTD_freeDCtx(zstd_);
        if (file_) std::fclose(file_);
    }

    bool IsOpen() const { return file_ != nullptr; }
    const std::string& Error() const { return error_; }
    bool CutShort() const { return cutShort_; }

    std::string_view Peek(std::size_t n)
    {
        n = std::min(n, out_.size());
        while (static_cast<std::size_t>(egptr() - gptr()) < n) {
            const auto kept = static_cast<std::size_t>(egptr() - gptr());
            if (kept > 0) std::memmove(out_.data(), gptr(), kept);
            const std::size_t made = Fill(out_.data() + kept, out_.size() - kept);
            setg(out_.data(), out_.data(), out_.data() + kept + made);
            if (made == 0) break;
        }
        return {gptr(), std::min(n, static_cast<std::size_t>(egptr() - gptr()))};
    }

protected:
    int_type underflow() override
    {
        if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
        const std::size_t made = Fill(out_.data(), out_.size());
        if (made == 0) return traits_type::eof();
        setg(out_.data(), out_.data(), out_.data() + made);
        return traits_type::to_int_type(*gptr());
    }

private:
    // Puts up to size bytes of text at out; 0 at the end of the file or on an
    // error. A compressed stream ends only after a whole member or frame: an
    // end of the file inside one is an error, not the end of the text.
    std::size_t Fill(char* out, std::size_t size)
    {
        std::size_t made = 0;
        while (made == 0 && error_.empty()) {
            const bool atEnd = inPos_ == inSize_ && !ReadMore();
            if (atEnd && whole_) break;
            // At the end, the decompressor may still hold text it had no room for.
            made = codec_ == Codec::Gzip   ? Inflate(out, size)
                   : codec_ == Codec::Zstd ? Unzstd(out, size)
                                           : Copy(out, size);
            if (atEnd && made == 0 && error_.empty()) {
                error_ = std::string("the file is cut short: its last ") +
                         (codec_ == Codec::Gzip ? "gzip member" : "zstd frame") + " does not end";
                cutShort_ = true;
            }
        }
        return made;
    }

    bool ReadMore()
    {
        if (error_.empty() && file_) {
            inSize_ = std::fread(in_.data(), 1, in_.size(), file_);
            inPos_ = 0;
            if (inSize_ == 0 && std::ferror(file_)) error_ = std::strerror(errno);
        }
        return inSize_ > 0;
    }

    std::size_t Copy(char* out, std::size_t size)
    {
        const std::size_t n = std::min(size, inSize_ - inPos_);
        std::memcpy(out, in_.data() + inPos_, n);
        inPos_ += n;
        return n;
    }

    std::size_t Inflate(char* out, std::size_t size)
    {
        zlib_.next_in = reinterpret_cast<Bytef*>(in_.data() + inPos_);
        zlib_.avail_in = static_cast<uInt>(inSize_ - inPos_);
        zlib_.next_out = reinterpret_cast<Bytef*>(out);
        zlib_.avail_out = static_cast<uInt>(size);
        const int status = inflate(&zlib_, Z_NO_FLUSH);
        inPos_ = inSize_ - zlib_.avail_in;
        // Z_STREAM_END comes only once the trailer's CRC and length match.
        whole_ = status == Z_STREAM_END;
        if (status == Z_STREAM_END) {
            inflateReset(&zlib_); // the next member, if any
        } else if (status != Z_OK && status != Z_BUF_ERROR) {
            error_ = "its gzip data is corrupt";
        }
        return size - zlib_.avail_out;
    }

    std::size_t Unzstd(char* out, std::size_t size)
    {
        ZSTD_inBuffer in{in_.data(), inSize_, inPos_};
        ZSTD_outBuffer o{out, size, 0};
        const std::size_t status = ZSTD_decompressStream(zstd_, &o, &in);
        inPos_ = in.pos;
        // 0: a frame decoded and flushed whole.
        whole_ = status == 0;
        if (ZSTD_isError(status)) error_ = "its zstd data is corrupt";
        return o.pos;
    }

    std::FILE* file_ = nullptr;
    Codec codec_ = Codec::None;
    z_stream zlib_{};
    ZSTD_DCtx* zstd_ = nullptr;
    std::vector<char> in_, out_;
    std::size_t inPos_ = 0, inSize_ = 0;
    bool whole_ = true;     // no member or frame begun and not yet ended
    bool cutShort_ = false; // the error is a member or frame the file ends inside
    std::string error_;
};

InputFile::InputFile(const std::string& path) : InputFile(std::fopen(path.c_str(), "rb")) {}

InputFile::InputFile(std::FILE* file)
    : buffer_(std::make_unique<Buffer>(file)),
      stream_(std::make_unique<std::istream>(buffer_.get()))
{
    // An allocation that fails while a line is read (a line of gigabytes)
    // is out of memory, not the end of the file.
    stream_->exceptions(std::ios::badbit);
}

InputFile::~InputFile() = default;
InputFile::InputFile(InputFile&&) noexcept = default;
InputFile& InputFile::operator=(InputFile&&) noexcept = default;

bool InputFile::IsOpen() const { return buffer_->IsOpen(); }
std::istream& InputFile::Stream() { return *stream_; }
const std::istream& InputFile::Stream() const { return *stream_; }
const std::string& InputFile::Error() const { return buffer_->Error(); }
bool InputFile::CutShort() const { return buffer_->CutShort(); }
std::string_view InputFile::Peek(std::size_t n) { return buffer_->Peek(n); }

} // namespace verdalis::results
