#pragma once

#include <cstdio>
#include <string>

#include "canvas.h"

namespace verdalis::batch {

// Writes the visible part of the drawing image as an 8-bit RGB PNG, straight
// from its rows. Throws std::runtime_error naming `name` on failure.
void WritePng(std::FILE* file, const TImage& image, const std::string& name);
void WritePng(const std::string& path, const TImage& image);

} // namespace verdalis::batch
