#pragma once

#include <atomic>
#include <cstdio>
#include <ostream>
#include <string>

#include "options.h"
#include "runner.h"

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
    const std::atomic<int>* stopSignal = nullptr; // the signal that set stop, for the message
    MpiSession* mpi = nullptr;
};

// What the options ask to run: the plan the tool hands to its runner (and
// the Python module to the same runner).
BatchPlan PlanOf(const BatchOptions& options);

// The whole tool: parses the command line, checks and opens every output
// before any run starts, runs the batch and writes its outputs. Returns the
// exit status, one of results::Exit.
int BatchMain(int argc, const char* const* argv, const BatchIo& io);

// "stopped by SIGTERM", say: how a stopped batch or join begins its message.
std::string StoppedBy(const BatchIo& io);

} // namespace verdalis::batch
