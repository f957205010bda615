// The movie writer: libavformat muxes into the output rule's descriptor,
// libavcodec encodes, libswscale turns the RGB frames into the encoder's
// pixels, and a palette of the frame's own colours serves the GIF.
#include "movie_writer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <unordered_map>

#include "errors.h"
#include "output_file.h"

namespace verdalis::movie {

using results::BadInput;
using results::Quoted;

// The drawing image's words, 0xFFRRGGBB, are the bytes B, G, R, 0xFF in
// little-endian memory: FFmpeg's bgr0.
static_assert(std::endian::native == std::endian::little,
              "the movie writer reads the image's pixels as B, G, R, filler bytes");
constexpr AVPixelFormat kSourcePixels = AV_PIX_FMT_BGR0;
// Large enough for any tiled frame a program makes, small enough for H.264's levels.
constexpr int kMaxSide = 8192;

// The table is a function-local static, built on the first call, so the references FormatOf hands
// out and the pointer a State keeps go on pointing at the same rows. CodedPixels and OpenEncoder
// compare the encoder names as text: a new row with a name they do not know gets yuv420p pixels
// and no encoder options.
const std::vector<MovieFormat>& MovieFormats()
{
    static const std::vector<MovieFormat> formats{
        {".mp4", "mp4", "libx264", false},
        {".webm", "webm", "libvpx-vp9", false},
        {".gif", "gif", "gif", false},
        {".mkv", "matroska", "ffv1", true},
    };
    return formats;
}

std::string MovieExtensions()
{
    std::string list;
    for (const MovieFormat& format : MovieFormats())
        list += (list.empty() ? "" : ", ") + std::string(format.extension);
    return list;
}

namespace {

std::string Prefix(const std::string& option) { return option.empty() ? "" : option + ": "; }

std::string FfmpegError(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

} // namespace

// Looks up the container and the encoder by name here, before the constructor opens any file, so a
// format this FFmpeg lacks is refused with nothing written.
const MovieFormat& FormatOf(const std::string& path, const std::string& option)
{
    // Only the last extension counts: "a.gif.mp4" gives ".mp4". A name that is nothing but ".mp4"
    // has an empty extension by the filesystem library's rules and is refused below.
    std::string extension = std::filesystem::path(path).extension().string();
    // Lower case lets "RUN.MP4" match ".mp4". The parameter is unsigned char because std::tolower
    // is undefined for negative values other than EOF.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const MovieFormat& format : MovieFormats()) {
        if (extension != format.extension) continue;
        if (!av_guess_format(format.muxer, nullptr, nullptr))
            throw BadInput(Prefix(option) + Quoted(path) + ": this FFmpeg cannot write " +
                           format.muxer + " files");
        if (!avcodec_find_encoder_by_name(format.encoder))
            throw BadInput(Prefix(option) + Quoted(path) + ": this FFmpeg has no " +
                           format.encoder + " encoder");
        return format;
    }
    throw BadInput(Prefix(option) + Quoted(path) + " is not a movie name: it must end in " +
                   MovieExtensions());
}

// Widens each source row once, into the first of its scale output rows, and copies that row down
// to the others. At scale 3 the source pixel at column 1, row 2 fills columns 3 to 5 of rows 6 to
// 8. A Picture used again keeps its storage where it is large enough.
void Enlarge(const TImage& image, int scale, Picture& out)
{
    if (scale < 1) throw std::invalid_argument("a scale below 1");
    out.width = image.Width() * scale;
    out.height = image.Height() * scale;
    out.pixels.resize(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height));
    for (int y = 0; y < image.Height(); ++y) {
        const std::uint32_t* from = image.Row(y);
        std::uint32_t* row = out.Row(y * scale);
        for (int x = 0; x < image.Width(); ++x)
            std::fill_n(row + static_cast<std::ptrdiff_t>(x) * scale, scale, from[x]);
        for (int k = 1; k < scale; ++k)
            std::copy_n(row, out.width, out.Row(y * scale + k));
    }
}

namespace {

// A palette for a GIF frame, which holds 256 colours. A frame of at most 256
// colours keeps them all, exactly: the world alone never shows more than its
// 256 grays. A frame of more (the whole window, whose text is smoothed) keeps
// every gray it shows and, in the entries left, its most frequent other
// colours, the curve's red first among them as it covers most pixels; at
// least one entry is kept for the commonest other colour, in place of the
// rarest gray. Any other colour takes its nearest entry.
class GifPalette {
public:
    // Fills indices (width x height, linesize apart) and the 256 entries.
    void Map(const std::uint32_t* pixels, int width, int height, std::ptrdiff_t stride,
             std::uint8_t* indices, int linesize, std::uint32_t* entries)
    {
        // Colours are counted without their filler byte. Every call starts from empty counts, so
        // each frame gets a palette of its own and nothing carries over from the one before.
        counts_.clear();
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                ++counts_[pixels[y * stride + x] & 0xFFFFFFu];
        Choose();
        std::fill_n(entries, 256, 0xFF000000u);
        index_.clear();
        // Choose leaves at most 256 colours, so i fits a byte. Entering them in index_ before the
        // pixels are mapped is what gives a chosen colour its own entry exactly; entries beyond
        // them stay opaque black.
        for (std::size_t i = 0; i < chosen_.size(); ++i) {
            entries[i] = 0xFF000000u | chosen_[i];
            index_[chosen_[i]] = static_cast<std::uint8_t>(i);
        }
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                indices[y * linesize + x] = IndexOf(pixels[y * stride + x] & 0xFFFFFFu);
    }

private:
    static bool IsGray(std::uint32_t c)
    {
        return (c & 0xFF) == ((c >> 8) & 0xFF) && (c & 0xFF) == ((c >> 16) & 0xFF);
    }

    // Fills chosen_ from counts_. Beyond 256 colours the result has exactly 256 entries, grays
    // first. There are only 256 grays in 24-bit colour, so others cannot be empty on that path.
    void Choose()
    {
        chosen_.clear();
        if (counts_.size() <= 256) {
            for (const auto& [colour, count] : counts_)
                chosen_.push_back(colour);
            return;
        }
        std::vector<std::pair<std::int64_t, std::uint32_t>> grays, others;
        for (const auto& [colour, count] : counts_)
            (IsGray(colour) ? grays : others).emplace_back(count, colour);
        // Compares the count first and the colour value on a tie. Without the tie-break the
        // palette would depend on the hash map's order, and equal frames could get different ones.
        const auto commonFirst = [](const auto& a, const auto& b) { return a > b; };
        std::sort(grays.begin(), grays.end(), commonFirst);
        std::sort(others.begin(), others.end(), commonFirst);
        // With 200 grays and 500 others this is max(1, 56) = 56 others, leaving room for all 200
        // grays. With all 256 grays and 10 others it is max(1, 0) = 1, and 255 grays stay. The
        // inner min keeps the unsigned subtraction from wrapping.
        const std::size_t keepOthers =
            std::min(others.size(),
                     std::max<std::size_t>(1, 256 - std::min<std::size_t>(grays.size(), 256)));
        const std::size_t keepGrays = std::min(grays.size(), 256 - keepOthers);
        for (std::size_t i = 0; i < keepGrays; ++i)
            chosen_.push_back(grays[i].second);
        for (std::size_t i = 0; i < keepOthers; ++i)
            chosen_.push_back(others[i].second);
    }

    // Finds the nearest entry by the sum of squared channel differences and stores the answer in
    // index_, so the scan of the palette runs once per distinct colour of a frame, not once per
    // pixel.
    std::uint8_t IndexOf(std::uint32_t colour)
    {
        if (const auto found = index_.find(colour); found != index_.end()) return found->second;
        const auto channel = [](std::uint32_t c, int shift) {
            return static_cast<int>((c >> shift) & 0xFF);
        };
        std::size_t best = 0;
        long bestDistance = -1;
        for (std::size_t i = 0; i < chosen_.size(); ++i) {
            long distance = 0;
            for (const int shift : {0, 8, 16}) {
                const long d = channel(colour, shift) - channel(chosen_[i], shift);
                distance += d * d;
            }
            // A negative bestDistance means that no entry has been measured yet. The strict
            // comparison keeps the earlier entry on a tie, which favours the grays and, within a
            // group, the more frequent colour.
            if (bestDistance < 0 || distance < bestDistance) {
                best = i;
                bestDistance = distance;
            }
        }
        return index_[colour] = static_cast<std::uint8_t>(best);
    }

    std::unordered_map<std::uint32_t, std::int64_t> counts_;
    std::unordered_map<std::uint32_t, std::uint8_t> index_;
    std::vector<std::uint32_t> chosen_;
};

} // namespace

// Owns everything FFmpeg allocates for one movie. OpenIo hands its address to the I/O callbacks,
// so it must stay where it is while io exists; the writer therefore holds it by unique_ptr.
struct MovieWriter::State {
    const MovieFormat* format = nullptr;
    int width = 0, height = 0;           // as given
    int codedWidth = 0, codedHeight = 0; // as encoded
    std::unique_ptr<results::OutputFile> file;
    AVFormatContext* muxer = nullptr;
    AVIOContext* io = nullptr;
    AVCodecContext* encoder = nullptr;
    AVStream* stream = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    SwsContext* convert = nullptr;
    std::vector<std::uint32_t> padded; // a frame made even, for H.264 and VP9
    GifPalette palette;
    // Frames sent so far, and so also the timestamp of the next one.
    std::int64_t frames = 0;
    int writeError = 0; // errno of the failed write the muxer saw
    bool ended = false; // trailer written

    // Also runs when the constructor throws half way, with some pointers still null; the free
    // functions called here accept that. Nothing is flushed or written: a movie that was not ended
    // stays unfinished.
    ~State()
    {
        sws_freeContext(convert);
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&encoder);
        // The buffer is freed through io because libavformat may have replaced the one OpenIo
        // allocated, and avio_context_free does not free it. The muxer does not own io either,
        // since it is marked as custom I/O.
        if (io) {
            av_freep(&io->buffer);
            avio_context_free(&io);
        }
        avformat_free_context(muxer);
        // file's own destructor removes its .partial unless it was published or kept.
    }

    // A failed write comes first: the muxer may pass on only a general error, or report it some
    // calls later, while writeError still holds the system's reason, such as a full disk. Needs
    // file to be set, so it can be called only after the output file is opened.
    [[noreturn]] void Fail(const std::string& what, int code)
    {
        if (writeError != 0) throw results::WriteFailed(file->ShownName(), writeError);
        throw std::runtime_error("cannot write " + Quoted(file->Name()) + ": " + what + ": " +
                                 FfmpegError(code));
    }

    // The muxer's output callback. It goes on until all size bytes are written, since write may
    // take fewer, and starts again after a signal. A write that takes nothing counts as EIO, so
    // the loop cannot spin for ever.
    static int Write(void* opaque, std::uint8_t* bytes, int size)
    {
        auto* self = static_cast<State*>(opaque);
        const int fd = self->file->Descriptor();
        for (int done = 0; done < size;) {
            const ssize_t n = ::write(fd, bytes + done, static_cast<std::size_t>(size - done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                self->writeError = n < 0 ? errno : EIO;
                return AVERROR(self->writeError);
            }
            done += static_cast<int>(n);
        }
        return size;
    }

    static std::int64_t Seek(void* opaque, std::int64_t offset, int whence)
    {
        auto* self = static_cast<State*>(opaque);
        const int fd = self->file->Descriptor();
        // AVSEEK_SIZE asks for the file's size and must not move the position.
        if (whence == AVSEEK_SIZE) {
            struct stat st {};
            return ::fstat(fd, &st) == 0 ? st.st_size : AVERROR(errno);
        }
        // AVSEEK_FORCE is a flag FFmpeg may add to whence; lseek does not know it, so it is masked
        // off.
        const off_t at = ::lseek(fd, offset, whence & ~AVSEEK_FORCE);
        return at < 0 ? AVERROR(errno) : at;
    }

    void OpenIo()
    {
        // Nothing goes through the stream: the muxer writes the descriptor itself.
        const int fd = file->Descriptor();
        // Seeking by 0 moves nothing but fails on a pipe. The muxer then gets no seek callback and
        // is told that it cannot go back.
        const bool seekable = ::lseek(fd, 0, SEEK_CUR) >= 0;
        constexpr int kBufferSize = 1 << 16;
        auto* buffer = static_cast<unsigned char*>(av_malloc(kBufferSize));
        if (!buffer) throw std::bad_alloc();
        io = avio_alloc_context(buffer, kBufferSize, 1, this, nullptr, &State::Write,
                                seekable ? &State::Seek : nullptr);
        // Until the context exists the buffer belongs to this function and must be freed here;
        // afterwards the destructor frees it through io.
        if (!io) {
            av_free(buffer);
            throw std::bad_alloc();
        }
        io->seekable = seekable ? AVIO_SEEKABLE_NORMAL : 0;
        muxer->pb = io;
        muxer->flags |= AVFMT_FLAG_CUSTOM_IO;
    }

    // Depends on format alone, so the constructor can ask before there is an encoder. FFV1 takes
    // the source pixels unconverted, which keeps it lossless; yuv420p halves the colour planes
    // both ways, hence the even sizes.
    AVPixelFormat CodedPixels() const
    {
        if (std::strcmp(format->encoder, "gif") == 0) return AV_PIX_FMT_PAL8;
        if (std::strcmp(format->encoder, "ffv1") == 0) return kSourcePixels;
        return AV_PIX_FMT_YUV420P;
    }

    // Needs the muxer, whose flags decide where the codec headers go. The encoder is opened before
    // its parameters are copied to the stream, because opening it fills in the headers that the
    // container stores.
    void OpenEncoder(int fps)
    {
        const AVCodec* codec = avcodec_find_encoder_by_name(format->encoder);
        encoder = avcodec_alloc_context3(codec);
        if (!encoder) throw std::bad_alloc();
        encoder->width = codedWidth;
        encoder->height = codedHeight;
        // One tick is one frame, so timestamps are plain frame numbers: at 30 frames a second,
        // frame 45 is shown at 1.5 seconds.
        encoder->time_base = AVRational{1, fps};
        encoder->framerate = AVRational{fps, 1};
        encoder->pix_fmt = CodedPixels();
        encoder->gop_size = 10 * fps; // a key frame every ten seconds to seek to
        // Containers with this flag keep the codec headers once, in the file's own header, instead
        // of in the key frames. The encoder must know before it is opened.
        if (muxer->oformat->flags & AVFMT_GLOBALHEADER)
            encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        AVDictionary* options = nullptr;
        if (std::strcmp(format->encoder, "libx264") == 0) {
            // ultrafast keeps up with a thousand steps a second of the designed world;
            // crf 20 keeps its cells over 40 dB.
            av_dict_set(&options, "preset", "ultrafast", 0);
            av_dict_set(&options, "crf", "20", 0);
        } else if (std::strcmp(format->encoder, "libvpx-vp9") == 0) {
            av_dict_set(&options, "deadline", "realtime", 0);
            av_dict_set(&options, "cpu-used", "8", 0);
            av_dict_set(&options, "row-mt", "1", 0);
            av_dict_set(&options, "crf", "20", 0);
            // For VP9 a bit rate of 0 leaves the quality to crf alone; with a rate set, crf would
            // only limit the quality within it.
            av_dict_set(&options, "b", "0", 0);
        } else if (std::strcmp(format->encoder, "ffv1") == 0) {
            av_dict_set(&options, "level", "3", 0);
            av_dict_set(&options, "slicecrc", "1", 0);
        }
        const int status = avcodec_open2(encoder, codec, &options);
        // Freed before the status is looked at, because Fail throws and would leak what
        // avcodec_open2 left in the dictionary.
        av_dict_free(&options);
        if (status < 0)
            Fail(std::string("cannot start the ") + format->encoder + " encoder", status);
        stream = avformat_new_stream(muxer, nullptr);
        if (!stream) throw std::bad_alloc();
        // Only a wish: avformat_write_header may choose another time base, so Drain converts every
        // packet's timestamps.
        stream->time_base = encoder->time_base;
        stream->avg_frame_rate = encoder->framerate;
        stream->r_frame_rate = encoder->framerate;
        if (const int s = avcodec_parameters_from_context(stream->codecpar, encoder); s < 0)
            Fail("cannot describe the stream", s);
    }

    // Allocates the one frame and the one packet that serve the whole movie. Format and size must
    // be set before av_frame_get_buffer, which works out the planes from them, the palette's
    // included for the GIF.
    void OpenFrame()
    {
        frame = av_frame_alloc();
        packet = av_packet_alloc();
        if (!frame || !packet) throw std::bad_alloc();
        frame->format = encoder->pix_fmt;
        frame->width = codedWidth;
        frame->height = codedHeight;
        if (const int s = av_frame_get_buffer(frame, 0); s < 0) Fail("no frame", s);
        if (encoder->pix_fmt == AV_PIX_FMT_YUV420P) {
            convert =
                sws_getContext(codedWidth, codedHeight, kSourcePixels, codedWidth, codedHeight,
                               AV_PIX_FMT_YUV420P, SWS_POINT, nullptr, nullptr, nullptr);
            if (!convert) throw std::runtime_error("no conversion to yuv420p");
        }
    }

    // Takes all packets that are ready. One frame may yield none, and a later one several, as
    // encoders hold frames back. EAGAIN means that the encoder wants more input, EOF that it is
    // flushed.
    void Drain()
    {
        for (;;) {
            const int s = avcodec_receive_packet(encoder, packet);
            if (s == AVERROR(EAGAIN) || s == AVERROR_EOF) return;
            if (s < 0) Fail("encoding failed", s);
            // From frame numbers to the stream's units: at 30 frames a second and a stream time
            // base of 1/1000, timestamp 3 becomes 100.
            av_packet_rescale_ts(packet, encoder->time_base, stream->time_base);
            packet->stream_index = stream->index;
            if (const int w = av_interleaved_write_frame(muxer, packet); w < 0)
                Fail("cannot write a frame", w);
        }
    }

    // A null frame starts the flush, after which the encoder accepts no more. Draining after every
    // send keeps the encoder from refusing the next frame because its output is full.
    void Send(AVFrame* f)
    {
        if (const int s = avcodec_send_frame(encoder, f); s < 0) Fail("encoding failed", s);
        Drain();
    }

    // The order matters: the flush yields the last packets, the trailer needs them all written,
    // and avio_flush pushes out what is still buffered, so that a late write error shows in
    // io->error. The ended flag makes a second call do nothing and lets Add refuse further frames.
    void End()
    {
        if (ended) return;
        Send(nullptr);
        if (const int s = av_write_trailer(muxer); s < 0) Fail("cannot end the movie", s);
        avio_flush(io);
        if (io->error < 0) Fail("cannot end the movie", io->error);
        ended = true;
        file->Finish();
    }
};

// Name, size and rate are checked before the output file is opened. Then each step needs the one
// before: OpenIo the file and the muxer, OpenEncoder the muxer, OpenFrame the encoder's pixel
// format, and the header the finished stream. If one throws, state_ is already a complete member
// and cleans up. The log level set here holds for the whole process.
MovieWriter::MovieWriter(const std::string& path, const std::string& option, int width, int height,
                         int fps)
    : state_(std::make_unique<State>())
{
    // The encoders' notes and statistics are no part of a program's output;
    // a failure is reported once, by the exception.
    av_log_set_level(AV_LOG_FATAL);
    State& s = *state_;
    s.format = &FormatOf(path, option);
    if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide)
        throw BadInput(Prefix(option) + "frames of " + std::to_string(width) + " x " +
                       std::to_string(height) + " pixels do not fit a movie (1 to " +
                       std::to_string(kMaxSide) + " a side)");
    if (fps < kMinFps || fps > kMaxFps)
        throw BadInput(Prefix(option) + std::to_string(fps) + " frames a second is not within " +
                       std::to_string(kMinFps) + " to " + std::to_string(kMaxFps));
    s.width = width;
    s.height = height;
    const bool even = s.CodedPixels() == AV_PIX_FMT_YUV420P;
    // Rounds up to even: 5 gives 6 / 2 * 2 = 6, and 6 gives 7 / 2 * 2 = 6. As kMaxSide is even,
    // the result stays within it.
    s.codedWidth = even ? (width + 1) / 2 * 2 : width;
    s.codedHeight = even ? (height + 1) / 2 * 2 : height;
    // The container is named outright, not guessed from a file name, since the bytes may go to a
    // name ending in .partial.
    if (avformat_alloc_output_context2(&s.muxer, nullptr, s.format->muxer, nullptr) < 0 || !s.muxer)
        throw BadInput(Prefix(option) + Quoted(path) + ": this FFmpeg cannot write " +
                       s.format->muxer + " files");
    s.file = std::make_unique<results::OutputFile>(path, option, nullptr);
    s.OpenIo();
    s.OpenEncoder(fps);
    s.OpenFrame();
    AVDictionary* options = nullptr;
    // Written in place to a pipe, an MP4 cannot go back to its start for the
    // index: it is written in fragments instead.
    if (!(s.io->seekable & AVIO_SEEKABLE_NORMAL) && std::strcmp(s.format->muxer, "mp4") == 0)
        av_dict_set(&options, "movflags", "frag_keyframe+empty_moov", 0);
    const int status = avformat_write_header(s.muxer, &options);
    av_dict_free(&options);
    if (status < 0) s.Fail("cannot begin the movie", status);
}

// Defined here because unique_ptr needs the complete State to delete it, and the header only
// declares it.
MovieWriter::~MovieWriter() = default;

int MovieWriter::Width() const { return state_->width; }
int MovieWriter::Height() const { return state_->height; }
std::int64_t MovieWriter::Frames() const { return state_->frames; }
const MovieFormat& MovieWriter::Format() const { return *state_->format; }
const std::string& MovieWriter::WritePath() const { return state_->file->WritePath(); }

void MovieWriter::Add(const TImage& image)
{
    if (image.Width() != state_->width || image.Height() != state_->height)
        throw std::logic_error("a frame of another size than the movie's");
    Add(image.Bits(), image.Stride());
}

void MovieWriter::Add(const Picture& picture)
{
    if (picture.width != state_->width || picture.height != state_->height)
        throw std::logic_error("a frame of another size than the movie's");
    Add(picture.pixels.data(), picture.width);
}

// Brings the pixels into the encoder's format and sends them; the other two overloads check the
// size and end here. This one has no size to check: the caller must supply Height() rows of
// Width() pixels.
void MovieWriter::Add(const std::uint32_t* pixels, std::ptrdiff_t stride)
{
    State& s = *state_;
    if (s.ended) throw std::logic_error("a frame after the movie's end");
    if (s.codedWidth != s.width || s.codedHeight != s.height) {
        // Made even: the last column and row repeated.
        s.padded.resize(static_cast<std::size_t>(s.codedWidth) * s.codedHeight);
        for (int y = 0; y < s.codedHeight; ++y) {
            // In a movie 5 rows high and coded as 6, row 5 reads row 4 again.
            const std::uint32_t* from = pixels + std::min(y, s.height - 1) * stride;
            std::uint32_t* to = s.padded.data() + static_cast<std::ptrdiff_t>(y) * s.codedWidth;
            std::copy_n(from, s.width, to);
            // The coded width is at most one more than the width, so one pixel completes the row.
            if (s.codedWidth != s.width) to[s.width] = from[s.width - 1];
        }
        pixels = s.padded.data();
        stride = s.codedWidth;
    }
    // The encoder may still hold a reference to the last frame's pixels. This gives the frame a
    // buffer of its own in that case; without it, the new picture would overwrite one not yet
    // encoded.
    if (const int m = av_frame_make_writable(s.frame); m < 0) s.Fail("no frame", m);
    switch (s.encoder->pix_fmt) {
    case AV_PIX_FMT_YUV420P: {
        const auto* rows = reinterpret_cast<const std::uint8_t*>(pixels);
        // stride counts pixels of 4 bytes, while FFmpeg's line sizes count bytes.
        const int linesize = static_cast<int>(stride * 4);
        sws_scale(s.convert, &rows, &linesize, 0, s.codedHeight, s.frame->data, s.frame->linesize);
        break;
    }
    case AV_PIX_FMT_PAL8:
        // For PAL8, data[0] holds one index a pixel and data[1] the 256 palette entries.
        s.palette.Map(pixels, s.width, s.height, stride, s.frame->data[0], s.frame->linesize[0],
                      reinterpret_cast<std::uint32_t*>(s.frame->data[1]));
        break;
    default:
        // Copied row by row, because FFmpeg may align the frame's rows to more than width * 4
        // bytes and the source has a stride of its own.
        for (int y = 0; y < s.height; ++y)
            std::memcpy(s.frame->data[0] + static_cast<std::ptrdiff_t>(y) * s.frame->linesize[0],
                        pixels + y * stride, static_cast<std::size_t>(s.width) * 4);
        break;
    }
    s.frame->pts = s.frames;
    s.Send(s.frame);
    // Counted only after Send returns, so a frame whose encoding threw is not included.
    ++s.frames;
}

// The file is published only after End has succeeded; if End throws, nothing appears under the
// finished name.
void MovieWriter::Finish()
{
    state_->End();
    state_->file->Publish();
}

// Keep comes after End: if the flush or the trailer fails, the .partial is not marked as kept and
// goes with the State.
void MovieWriter::KeepCut()
{
    state_->End();
    state_->file->Keep();
}

} // namespace verdalis::movie
