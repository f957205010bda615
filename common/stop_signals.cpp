// The handler of the signals that ask a long job to stop.
#include "stop_signals.h"

#include <csignal>

namespace verdalis::results {

namespace {

StopSignals caught;

extern "C" void NoteStop(int signal)
{
    int none = 0;
    caught.signal.compare_exchange_strong(none, signal);
    caught.requested.store(true);
    if (signal != SIGPIPE && signal != SIGXFSZ) std::signal(signal, SIG_DFL);
}

} // namespace

StopSignals& CaughtStopSignals() { return caught; }

void CatchStopSignals(bool writeSignals)
{
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        std::signal(signal, NoteStop);
    if (writeSignals)
        for (const int signal : {SIGPIPE, SIGXFSZ})
            std::signal(signal, NoteStop);
}

} // namespace verdalis::results
