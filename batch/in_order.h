// InOrder: finished runs that arrive in any order, handed on in table order.
// The threaded runner and the MPI job's rank 0 both hold one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>

#include "writers.h"

namespace verdalis::batch {

// Holds the runs that finished before some run ahead of them in the table,
// and gives each out once every run before it has gone. Not thread-safe: the
// caller holds its own lock where threads meet.
class InOrder {
public:
    // first: the index of the first run to give out (the runs before it were
    // written before, as in a resumed batch).
    explicit InOrder(std::int64_t first = 0) : next_(first) {}

    // Keeps the run at index `job`. Throws std::logic_error for a run given
    // out already or held already: a run arriving twice is a fault upstream.
    void Add(std::int64_t job, results::RunResult run);

    // Whether the run whose turn it is has arrived and is not taken out.
    bool Ready() const { return !taken_ && !held_.empty() && held_.begin()->first == next_; }

    // The run whose turn it is, moved out for the caller to write without
    // holding its lock, or none while it is not Ready. Its turn lasts until
    // Written(), so that Next() counts only runs written.
    std::optional<results::RunResult> TakeNext();
    // The run taken out is written: the turn passes to the one after it.
    // Throws std::logic_error when no run is taken out.
    void Written();

    // Hands sink every run whose turn has come, in order; returns how many.
    // A run counts as given out once sink took it: if sink throws, that run
    // and the ones after it stay held.
    std::int64_t Flush(results::RunSink& sink);

    // The index of the next run to give out: the runs before it are out.
    std::int64_t Next() const { return next_; }
    // Runs held, waiting for one before them.
    std::size_t Waiting() const { return held_.size(); }

private:
    std::int64_t next_;
    bool taken_ = false;
    std::map<std::int64_t, results::RunResult> held_;
};

} // namespace verdalis::batch
