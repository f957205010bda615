#pragma once

#include <atomic>
#include <cstdio>
#include <ostream>

namespace verdalis::batch {

// Where the tool talks to: the table's default stream, the streams for help
// and errors, the terminal for the progress bar (nullptr: none) and a flag that
// asks a running batch to stop after the runs already written.
struct BatchIo {
    std::FILE* standardOutput = stdout;
    std::ostream& out;
    std::ostream& err;
    std::FILE* terminal = nullptr;
    const std::atomic<bool>* stop = nullptr;
};

// The whole tool: parses the command line, checks and opens every output
// before any run starts, runs the batch and writes its outputs. Returns the
// exit status: 0 done, 1 failed while running, 2 bad input (nothing written),
// 130 stopped.
int BatchMain(int argc, const char* const* argv, const BatchIo& io);

} // namespace verdalis::batch
