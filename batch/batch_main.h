// verdalis-batch as a function of its command line and the streams it talks to.
#pragma once

#include "batch_io.h"

namespace verdalis::batch {

// The whole tool: parses the command line, checks and opens every output
// before any run starts, runs the batch and writes its outputs. Returns the
// exit status, one of results::Exit.
int BatchMain(int argc, const char* const* argv, const BatchIo& io);

} // namespace verdalis::batch
