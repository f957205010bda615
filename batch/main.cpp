// verdalis-batch: many reproducible runs of the growth model, without a window.
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <exception>
#include <iostream>
#include <memory>

#include "batch_main.h"
#include "mpi_session.h"

namespace {

std::atomic<bool> stopRequested{false};

// A second signal ends the program at once.
extern "C" void RequestStop(int signal)
{
    stopRequested.store(true);
    std::signal(signal, SIG_DFL);
}

} // namespace

int main(int argc, char** argv)
{
    // Under an MPI launcher this process is one of a job; started plainly,
    // MPI is never touched.
    std::unique_ptr<verdalis::batch::MpiSession> mpi;
    try {
        mpi = verdalis::batch::MpiSession::JoinIfLaunched(argc, argv);
    } catch (const std::exception& e) {
        std::cerr << "verdalis-batch: " << e.what() << "\n";
        return 1;
    }
    // Ctrl-C ends the batch after the runs already written, so the table
    // never ends inside a run.
    std::signal(SIGINT, RequestStop);
    std::signal(SIGTERM, RequestStop);
    // Only rank 0 of a job shows progress. Open MPI hands its processes a
    // pipe for standard error but a terminal for standard output, also when
    // mpirun's own output goes to a file: there the terminal is the best
    // sign of a user watching (--quiet for batch scripts).
    bool barWanted = isatty(fileno(stderr)) != 0;
    if (mpi) barWanted = mpi->Rank() == 0 && (barWanted || isatty(fileno(stdout)) != 0);
    verdalis::batch::BatchIo io{.standardOutput = stdout,
                                .out = std::cout,
                                .err = std::cerr,
                                .terminal = barWanted ? stderr : nullptr,
                                .stop = &stopRequested,
                                .mpi = mpi.get()};
    return verdalis::batch::BatchMain(argc, argv, io);
}
