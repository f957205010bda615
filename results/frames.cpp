// Walks the members of a gzip file or the frames of a zstd file, to find
// where a continued file may be cut.
#include "frames.h"

#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

namespace verdalis::results {

namespace {

// One decompressor for either codec, fed a chunk at a time; Feed reports
// whether the member or frame ended, and stops there.
class Unpacker {
public:
    explicit Unpacker(Codec codec) : codec_(codec)
    {
        const bool started = codec == Codec::Gzip ? inflateInit2(&zlib_, 15 + 16) == Z_OK
                                                  : (zstd_ = ZSTD_createDCtx()) != nullptr;
        if (!started) throw std::bad_alloc();
    }
    ~Unpacker()
    {
        if (codec_ == Codec::Gzip) inflateEnd(&zlib_);
        ZSTD_freeDCtx(zstd_);
    }
    Unpacker(const Unpacker&) = delete;
    Unpacker& operator=(const Unpacker&) = delete;

    enum class Status { More, End, Broken };

    // Consumes from in[pos, size) and appends what it makes to out.
    Status Feed(const char* in, std::size_t size, std::size_t& pos, std::string& out)
    {
        char buffer[1 << 15];
        for (;;) {
            const std::size_t before = pos;
            std::size_t made = 0;
            Status status = Status::More;
            if (codec_ == Codec::Gzip) {
                zlib_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in + pos));
                zlib_.avail_in = static_cast<uInt>(size - pos);
                zlib_.next_out = reinterpret_cast<Bytef*>(buffer);
                zlib_.avail_out = sizeof buffer;
                const int z = inflate(&zlib_, Z_NO_FLUSH);
                pos = size - zlib_.avail_in;
                made = sizeof buffer - zlib_.avail_out;
                if (z == Z_STREAM_END) {
                    inflateReset(&zlib_);
                    status = Status::End;
                } else if (z != Z_OK && z != Z_BUF_ERROR) {
                    status = Status::Broken;
                }
            } else {
                ZSTD_inBuffer zin{in, size, pos};
                ZSTD_outBuffer zout{buffer, sizeof buffer, 0};
                const std::size_t z = ZSTD_decompressStream(zstd_, &zout, &zin);
                pos = zin.pos;
                made = zout.pos;
                if (ZSTD_isError(z))
                    status = Status::Broken;
                else if (z == 0)
                    status = Status::End;
            }
            out.append(buffer, made);
            if (status != Status::More) return status;
            // Out of input and nothing held back, or no progress at all.
            if ((pos == size && made < sizeof buffer) || (made == 0 && pos == before))
                return Status::More;
        }
    }

private:
    Codec codec_;
    z_stream zlib_{};
    ZSTD_DCtx* zstd_ = nullptr;
};

} // namespace

FrameCut LastWholeFrame(const std::string& path, Codec codec, std::uint64_t plainLimit)
{
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"),
                                                         &std::fclose);
    if (!file) throw std::runtime_error("cannot read " + path + ": " + std::strerror(errno));
    Unpacker unpacker(codec);
    FrameCut cut;
    std::string member; // the plain bytes of the member being read
    std::uint64_t packed = 0;
    std::vector<char> in(1 << 16);
    bool done = false;
    while (!done) {
        const std::size_t size = std::fread(in.data(), 1, in.size(), file.get());
        if (size == 0) break;
        std::size_t pos = 0;
        while (!done && pos < size) {
            const std::size_t before = pos;
            const auto status = unpacker.Feed(in.data(), size, pos, member);
            packed += pos - before;
            if (status == Unpacker::Status::More) {
                done = pos < size; // stuck: read no further
                break;
            }
            // A corrupt member, or one past the limit, ends the walk.
            done = status == Unpacker::Status::Broken || cut.plain + member.size() > plainLimit;
            if (done) break;
            cut.packed = packed;
            cut.plain += member.size();
            member.clear();
        }
        done = done || cut.plain + member.size() > plainLimit;
    }
    if (std::ferror(file.get()))
        throw std::runtime_error("cannot read " + path + ": " + std::strerror(errno));
    member.resize(std::min<std::uint64_t>(member.size(), plainLimit - cut.plain));
    cut.rest = std::move(member);
    return cut;
}

} // namespace verdalis::results
