#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <vector>

#include "mpi_session.h"
#include "options.h"
#include "runner.h"

namespace verdalis::batch {

// A batch spread over the processes of an MPI job. Rank 0 reads and writes
// every file and hands out the runs, in table order, in chunks of a
// combination's runs; every process, rank 0 too, computes them on its own
// threads. A process holds at most two chunks, so a slow one takes less and
// rank 0 keeps a bounded number of finished runs waiting for their turn.
//
// Rank 0's side.
class BatchLeader {
public:
    explicit BatchLeader(MpiSession& session);
    // Ends the other processes (exit status 1) if Finish has not.
    ~BatchLeader();
    BatchLeader(const BatchLeader&) = delete;
    BatchLeader& operator=(const BatchLeader&) = delete;

    // Waits for every other process to say how its command line read (its
    // own memory check may differ). Returns -1 when all read it well, or
    // the exit status one refused it with. Throws BadInput naming the
    // options when one that read it well asks for other parameters than own
    // (every row of the parameter table; the seed only where both were
    // given one), a start file by its bytes.
    int Greet(const BatchOptions* own);

    // Runs the plan on every process, rank 0's share on plan.threads
    // threads, and hands each run to sink in table order, as RunBatch does
    // (and the same rows: a run's result does not depend on where it ran).
    // Before it returns or throws, the other processes are told to end. An
    // error anywhere throws std::runtime_error naming the process and run.
    bool Run(const BatchPlan& plan, RunSink& sink, ImageSink* images, BatchProgress* progress,
             const std::atomic<bool>* stop, BatchTicker* ticker);

    // Ends, with status, the processes that have not started; helpersSpeak:
    // each one that refused its command line says why.
    void Finish(int status, bool helpersSpeak = false);

private:
    MpiSession& session_;
    std::vector<int> threads_; // of each process, rank 0's taken from the plan
    bool finished_ = false;
};

// The other ranks' side.
class BatchHelper {
public:
    explicit BatchHelper(MpiSession& session) : session_(session) {}

    // What rank 0 answers to this process's word on its command line.
    struct Start {
        int status = -1;           // -1: go; else end with this exit status
        bool speak = false;        // say why this process refused its command line
        std::uint64_t seed = 0;    // rank 0's, which may come from the clock or a table
        std::int64_t firstJob = 0; // runs done before (a resumed batch)
    };
    // verdict: -1 for a good command line, else its exit status; options:
    // what it read, none for a bad one.
    Start Greet(int verdict, const BatchOptions* options);

    // Computes the chunks rank 0 hands out until it ends the batch; returns
    // 0, as rank 0 alone tells how the batch ended. A stop request (Ctrl-C, SIGTERM) stops
    // this process's runs and asks rank 0 to stop the batch.
    int Serve(const BatchPlan& plan, const std::atomic<bool>* stop);

private:
    MpiSession& session_;
};

} // namespace verdalis::batch
