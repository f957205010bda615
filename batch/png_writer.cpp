#include "png_writer.h"

#include <png.h>

#include <bit>
#include <cerrno>
#include <csetjmp>
#include <stdexcept>

#include "output_file.h"

namespace verdalis::batch {

namespace {

// The image's pixels are 0xFFRRGGBB words, which little-endian memory holds as
// the bytes B, G, R, 0xFF: libpng takes that as BGR with a filler byte after.
static_assert(std::endian::native == std::endian::little,
              "the PNG writer reads the image's pixels as B, G, R, filler bytes");

// libpng reports errors by longjmp: this function holds no object with a
// destructor, so the jump skips nothing. Returns libpng's message or nullptr.
// writeError is the errno of the failed call that made libpng give up.
const char* WriteRows(std::FILE* file, const TImage& image, int& writeError)
{
    static thread_local char message[256];
    static thread_local int error;
    error = 0;
    png_structp png = png_create_write_struct(
        PNG_LIBPNG_VER_STRING, message,
        [](png_structp p, png_const_charp text) {
            error = errno; // of the write libpng saw fail, before anything else sets it
            auto* out = static_cast<char*>(png_get_error_ptr(p));
            std::snprintf(out, 256, "%s", text);
            png_longjmp(p, 1);
        },
        nullptr);
    if (!png) return "out of memory";
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return "out of memory";
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        writeError = error;
        return message;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.Width()),
                 static_cast<png_uint_32>(image.Height()), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_set_bgr(png);
    png_set_filler(png, 0, PNG_FILLER_AFTER);
    for (int y = 0; y < image.Height(); ++y)
        png_write_row(png, reinterpret_cast<png_const_bytep>(image.Row(y)));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return nullptr;
}

} // namespace

void WritePng(std::FILE* file, const TImage& image, const std::string& name)
{
    if (image.Empty()) throw std::logic_error("no image to write to " + name);
    int writeError = 0;
    if (const char* error = WriteRows(file, image, writeError)) {
        if (std::ferror(file) && writeError != 0) throw results::WriteFailed(name, writeError);
        throw std::runtime_error("cannot write " + name + ": " + error);
    }
    if (std::fflush(file) != 0) throw results::WriteFailed(name, errno);
    if (std::ferror(file)) throw results::WriteFailed(name, EIO);
}

void WritePng(const std::string& path, const TImage& image)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) throw std::runtime_error("cannot create " + path);
    try {
        WritePng(file, image, path);
    } catch (...) {
        std::fclose(file);
        throw;
    }
    if (std::fclose(file) != 0) throw std::runtime_error("cannot write " + path);
}

} // namespace verdalis::batch
