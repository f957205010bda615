// The whole gzip members or zstd frames of a compressed file, for a writer
// that continues such a file after its last whole run.
#pragma once

#include <cstdint>
#include <string>

#include "codec.h"

namespace verdalis::results {

// Where a compressed file can be cut so that it ends with a whole member or
// frame: after `packed` bytes of the file, which decompress to `plain` bytes.
struct FrameCut {
    std::uint64_t packed = 0;
    std::uint64_t plain = 0;
    std::string rest; // the plain bytes from `plain` up to the limit asked for
};

// Reads path, compressed by codec, member by member (frame by frame) and
// returns the end of the last whole one that decompresses to at most
// plainLimit bytes in all, with the plain bytes after it up to plainLimit
// (those of a member that holds more, or of one cut short). A corrupt member
// ends the walk as a cut one does. Throws std::runtime_error when path cannot
// be read.
FrameCut LastWholeFrame(const std::string& path, Codec codec, std::uint64_t plainLimit);

} // namespace verdalis::results
