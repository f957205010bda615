// verdalis-batch: many reproducible runs of the growth model, without a window.
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <iostream>
#include <memory>

#include "batch_main.h"
#include "errors.h"
#include "mpi_session.h"
#include "output_file.h"
#include "stop_signals.h"

int main(int argc, char** argv)
{
    verdalis::results::ProtectStandardStreams();
    // Under an MPI launcher this process is one of a job; started plainly,
    // MPI is never touched.
    std::unique_ptr<verdalis::batch::MpiSession> mpi;
    try {
        mpi = verdalis::batch::MpiSession::JoinIfLaunched(argc, argv);
    } catch (const std::exception& e) {
        return verdalis::results::Report(std::cerr, "verdalis-batch", e.what(),
                                         verdalis::results::Exit::Failed);
    }
    // The batch ends after the runs already written, so the table never
    // ends inside a run; a closed pipe or the file size limit stops it too.
    verdalis::results::CatchStopSignals(true);
    verdalis::results::StopSignals& stop = verdalis::results::CaughtStopSignals();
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
                                .stop = &stop.requested,
                                .stopSignal = &stop.signal,
                                .mpi = mpi.get()};
    return verdalis::batch::BatchMain(argc, argv, io);
}
