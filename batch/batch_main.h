#pragma once

#include <atomic>
#include <cstdio>
#include <ostream>

namespace verdalis::batch {

class MpiSession;

// Where the tool talks to: the table's default stream, the streams for help
// and errors, the terminal for the progress bar (nullptr: none), a flag that
// asks a running batch to stop after the runs already written, and the MPI
// job this process is one of (nullptr: none; rank 0 then talks, the others
// compute).
struct BatchIo {
    std::FILE* standardOutput = stdout;
    std::ostream& out;
    std::ostream& err;
    std::FILE* terminal = nullptr;
    const std::atomic<bool>* stop = nullptr;
    MpiSession* mpi = nullptr;
};

// The whole tool: parses the command line, checks and opens every output
// before any run starts, runs the batch and writes its outputs. Returns the
// exit status: 0 done, 1 failed while running, 2 bad input (nothing written),
// 130 stopped.
int BatchMain(int argc, const char* const* argv, const BatchIo& io);

} // namespace verdalis::batch
