// The signals that ask a long job to stop, caught the one way every program
// catches them: the first is noted, for the job to end cleanly at its next
// chance; a second one of them ends the program at once.
#pragma once

#include <atomic>

namespace verdalis::results {

// What the handler notes: whether a stop was asked, and the first signal
// (0 before any).
struct StopSignals {
    std::atomic<bool> requested{false};
    std::atomic<int> signal{0};
};

// The one set of notes of this process.
StopSignals& CaughtStopSignals();

// Catches SIGINT, SIGTERM and SIGHUP; with writeSignals also SIGPIPE and
// SIGXFSZ, which a failed write raises again with every write: they are
// noted as a stop each time, and the write fails with its error instead of
// the program being killed.
void CatchStopSignals(bool writeSignals);

} // namespace verdalis::results
