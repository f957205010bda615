// Where the batch tool and its join talk to, and how a stopped one says why.
#pragma once

#include <atomic>
#include <cstdio>
#include <ostream>
#include <string>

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

// "stopped by SIGTERM", say: how a stopped batch or join begins its message.
std::string StoppedBy(const BatchIo& io);

} // namespace verdalis::batch
