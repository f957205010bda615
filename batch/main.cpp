// verdalis-batch: many reproducible runs of the growth model, without a window.
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <iostream>

#include "batch_main.h"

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
    // Ctrl-C ends the batch after the runs already written, so the table
    // never ends inside a run.
    std::signal(SIGINT, RequestStop);
    std::signal(SIGTERM, RequestStop);
    const bool barWanted = isatty(fileno(stderr)) != 0;
    verdalis::batch::BatchIo io{.standardOutput = stdout,
                                .out = std::cout,
                                .err = std::cerr,
                                .terminal = barWanted ? stderr : nullptr,
                                .stop = &stopRequested};
    return verdalis::batch::BatchMain(argc, argv, io);
}
