// Reads a movie back through libavformat and libavcodec for the tests: its
// size and rate as the container states them, and every frame decoded to the
// drawing image's 0xFFRRGGBB words.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace movie_test {

// Decodes a whole movie file into memory so that a test can compare it with the frames it wrote.
// ReadBack opens the container, picks one video stream, takes codec, size and rate from its
// parameters, then passes packets through the decoder and appends each frame it gives to the list.
// Psnr takes two such frames and turns their differences into one number.
struct ReadMovie {
    std::string codec;
    int width = 0, height = 0;
    double fps = 0; // the stream's average rate
    std::vector<std::vector<std::uint32_t>> frames;
};

inline ReadMovie ReadBack(const std::string& path)
{
    ReadMovie movie;
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0)
        throw std::runtime_error("cannot open " + path);
    // Made only once the open has succeeded, so that a throw further down still frees what was
    // allocated. It holds the address of the format pointer because avformat_close_input takes one
    // and sets the pointer to null.
    struct Closer {
        AVFormatContext** f;
        AVCodecContext* c = nullptr;
        AVFrame* frame = av_frame_alloc();
        AVPacket* packet = av_packet_alloc();
        SwsContext* sws = nullptr;
        ~Closer()
        {
            sws_freeContext(sws);
            av_packet_free(&packet);
            av_frame_free(&frame);
            avcodec_free_context(&c);
            avformat_close_input(f);
        }
    } closer{&format};
    if (avformat_find_stream_info(format, nullptr) < 0) throw std::runtime_error("no stream info");
    const int index = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (index < 0) throw std::runtime_error("no video stream");
    const AVStream* stream = format->streams[index];
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    movie.codec = codec->name;
    movie.width = stream->codecpar->width;
    movie.height = stream->codecpar->height;
    // A numerator of 0 means the average rate is unknown, so the stream's base rate stands in.
    const AVRational rate =
        stream->avg_frame_rate.num ? stream->avg_frame_rate : stream->r_frame_rate;
    movie.fps = av_q2d(rate);
    closer.c = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(closer.c, stream->codecpar);
    if (avcodec_open2(closer.c, codec, nullptr) < 0) throw std::runtime_error("no decoder");
    // Empties the decoder after each packet: one packet may give no frame yet, or several.
    const auto take = [&] {
        while (avcodec_receive_frame(closer.c, closer.frame) == 0) {
            AVFrame* f = closer.frame;
            closer.sws = sws_getCachedContext(
                closer.sws, f->width, f->height, static_cast<AVPixelFormat>(f->format), f->width,
                f->height, AV_PIX_FMT_BGR0, SWS_POINT | SWS_ACCURATE_RND, nullptr, nullptr,
                nullptr);
            std::vector<std::uint32_t> pixels(static_cast<std::size_t>(f->width) * f->height);
            std::uint8_t* to[1] = {reinterpret_cast<std::uint8_t*>(pixels.data())};
            const int linesize[1] = {f->width * 4};
            sws_scale(closer.sws, f->data, f->linesize, 0, f->height, to, linesize);
            // BGR0 leaves the top byte of each little-endian word without an alpha, so it is set
            // here to match 0xFFRRGGBB.
            for (auto& p : pixels)
                p |= 0xFF000000u;
            movie.frames.push_back(std::move(pixels));
        }
    };
    while (av_read_frame(format, closer.packet) >= 0) {
        if (closer.packet->stream_index == index) avcodec_send_packet(closer.c, closer.packet);
        av_packet_unref(closer.packet);
        take();
    }
    // A null packet tells the decoder that the input has ended. Without it, frames held back for
    // reordering would be missing from the end.
    avcodec_send_packet(closer.c, nullptr);
    take();
    return movie;
}

// Peak signal to noise over the three colour channels, in dB.
inline double Psnr(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b)
{
    double sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        for (const int shift : {0, 8, 16}) {
            const double d = double((a[i] >> shift) & 0xFF) - double((b[i] >> shift) & 0xFF);
            sum += d * d;
        }
    const double mse = sum / (3.0 * static_cast<double>(a.size()));
    // Equal frames would divide by zero, so they score 99. One step of difference in every channel
    // gives an mse of 1, about 48.1 dB. b must have at least as many pixels as a.
    return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

} // namespace movie_test
