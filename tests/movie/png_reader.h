// Reads a PNG the batch tool wrote into the words the movie reader gives:
// 0xFFRRGGBB, row by row.
#pragma once

#include <gtest/gtest.h>
#include <png.h>

#include <cstdint>
#include <string>
#include <vector>

namespace movie_test {

struct Png {
    int width = 0, height = 0;
    std::vector<std::uint32_t> pixels;
};

inline Png ReadPng(const std::string& path)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    Png png;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        ADD_FAILURE() << path << ": " << image.message;
        return png;
    }
    image.format = PNG_FORMAT_BGRA;
    png.width = static_cast<int>(image.width);
    png.height = static_cast<int>(image.height);
    png.pixels.resize(PNG_IMAGE_SIZE(image) / 4);
    if (!png_image_finish_read(&image, nullptr, png.pixels.data(), 0, nullptr))
        ADD_FAILURE() << path << ": " << image.message;
    return png;
}

} // namespace movie_test
