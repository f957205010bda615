// Movies of runs: the formats a movie's name may ask for, and the writer that
// encodes frames of one fixed size into a file by the output rule.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "canvas.h"

namespace verdalis::movie {

// A movie format, chosen by the file name's extension.
struct MovieFormat {
    const char* extension; // ".mp4"
    const char* muxer;     // libavformat's name of the container
    const char* encoder;   // libavcodec's name of the encoder
    bool lossless;         // decoded frames equal the frames given, byte for byte
};

// The formats this program writes, in the order help lists them.
const std::vector<MovieFormat>& MovieFormats();

// ".mp4, .webm, .gif, .mkv": the names a movie may end in, for messages and help.
std::string MovieExtensions();

// The format path's extension asks for. Throws results::BadInput, naming
// option, for an extension no format has, or one whose encoder or container
// this FFmpeg lacks.
const MovieFormat& FormatOf(const std::string& path, const std::string& option);

// A picture of 32-bit pixels as the drawing image holds them (0xFFRRGGBB in
// native byte order), rows of exactly width pixels.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;

    std::uint32_t* Row(int y) { return pixels.data() + static_cast<std::ptrdiff_t>(y) * width; }
    const std::uint32_t* Row(int y) const
    {
        return pixels.data() + static_cast<std::ptrdiff_t>(y) * width;
    }
};

// The visible part of image, every pixel made a scale x scale block.
void Enlarge(const TImage& image, int scale, Picture& out);

// Frames per second a movie may have, and has unless asked otherwise.
inline constexpr int kDefaultFps = 30;
inline constexpr int kMinFps = 1;
inline constexpr int kMaxFps = 240;

// One movie being written. The file is opened by the output rule (NAME.partial,
// renamed over NAME by Finish alone); the frames are width x height, shown
// fps a second. Until Finish or KeepCut, the destructor removes the .partial:
// an interrupted movie leaves nothing.
//
// H.264 and VP9 take frames of even sizes: an odd width or height is made
// even by repeating the last column or row.
class MovieWriter {
public:
    // Checks the name and the size, opens the file and sets up the encoder.
    // Throws results::BadInput (an unknown or unavailable format, a size or
    // rate out of range) and results::OutputRefused (a target that cannot be
    // written) before anything is left on disk.
    MovieWriter(const std::string& path, const std::string& option, int width, int height, int fps);
    ~MovieWriter();
    MovieWriter(const MovieWriter&) = delete;
    MovieWriter& operator=(const MovieWriter&) = delete;

    // Encodes one frame: height rows of width pixels, stride pixels apart.
    // Throws results::WriteFailed or std::runtime_error.
    void Add(const std::uint32_t* pixels, std::ptrdiff_t stride);
    void Add(const TImage& image); // its visible part, of the movie's size
    void Add(const Picture& picture);

    int Width() const;
    int Height() const;
    std::int64_t Frames() const;
    const MovieFormat& Format() const;
    // Where the bytes go until Finish: the .partial (or the target written in place).
    const std::string& WritePath() const;

    // Flushes the encoder, writes the trailer and renames the file into place.
    void Finish();
    // For an interrupted movie the user asked to keep: flushes the encoder
    // and writes the trailer, so that what was encoded plays, and leaves it
    // as NAME.partial, never under the finished name.
    void KeepCut();

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace verdalis::movie
