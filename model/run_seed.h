#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "world.h"

namespace verdalis {

// The seed of run `run` for one setting of the inputs in a batch whose base
// seed is baseSeed. It depends on nothing else, so a run is the same whatever
// the threads or the split of runs across machines, and the window can repeat
// any run of a batch table from the values in its row.
std::uint64_t RunSeed(std::uint64_t baseSeed, const StepInputs& in, bool randomCells,
                      std::int64_t run);

// A base seed as the command lines take it: decimal, or hexadecimal after 0x,
// 64 bits unsigned, nothing else around it. Nothing for any other text.
std::optional<std::uint64_t> ReadSeed(std::string_view text);

} // namespace verdalis
