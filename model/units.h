#pragma once

#include <cstdint>

namespace verdalis {

// Pixels per cell along each axis of the drawing image: a cell paints a
// kCellPitch x kCellPitch block.
inline constexpr int kCellPitch = 4;
// Half the edge of that block: every cell's TCell::Size, the distance from its
// centre pixel (X, Y) to the block's top left corner.
inline constexpr int kCellHalf = kCellPitch / 2;

// The model's 32-bit counters and ages wrap as two's complement does. The
// arithmetic goes through U, unsigned, where wrapping is defined, and Wrap
// reads the result back, so that no signed value ever overflows.
constexpr std::int32_t Wrap(std::uint32_t v) { return static_cast<std::int32_t>(v); }
constexpr std::uint32_t U(std::int32_t v) { return static_cast<std::uint32_t>(v); }

} // namespace verdalis
