#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace verdalis::batch {

// This process's place in an MPI job, when a launcher (mpirun, mpiexec, srun)
// started it. Only the main thread talks to the other processes.
//
// Every wait for a message sleeps between looks: Open MPI's and MPICH's own
// blocking calls poll the network at full speed, which would take a core
// from the runs on a machine whose every core computes.
class MpiSession {
public:
    // Joins the job when this process's environment shows a launcher, and
    // returns nullptr, without touching MPI, when it does not: a plain
    // start stays as quick and quiet as without MPI. Throws
    // std::runtime_error when MPI cannot start.
    static std::unique_ptr<MpiSession> JoinIfLaunched(int& argc, char**& argv);
    // Whether the environment shows a launcher.
    static bool Launched();

    ~MpiSession(); // MPI_Finalize
    MpiSession(const MpiSession&) = delete;
    MpiSession& operator=(const MpiSession&) = delete;

    int Rank() const { return rank_; }
    int Size() const { return size_; }

    // Messages are arrays of 64-bit integers with a tag saying what they are.
    // Send returns once the message is on its way (a large one: once the
    // receiver has taken it).
    void Send(int to, int tag, const std::vector<std::int64_t>& values);
    // Starts sending and returns at once, keeping the values until they are
    // on their way, so that this process computes on while the receiver,
    // which looks only now and then, takes them. One such message is in
    // flight at a time: the next send of either kind first waits for it, and
    // every look for a message moves it on.
    void SendWhileWorking(int to, int tag, std::vector<std::int64_t> values);
    // A message from `from` (-1: anyone) if one is there; false at once otherwise.
    struct Message {
        int from = 0;
        int tag = 0;
        std::vector<std::int64_t> values;
    };
    bool TryReceive(int from, Message& message);
    // Sleeps between looks until a message from `from` arrives.
    Message Receive(int from);

private:
    MpiSession();
    void FinishPendingSend();
    bool PendingSendDone(); // moves the pending send on; true once none is left
    int rank_ = 0;
    int size_ = 1;
    std::vector<std::int64_t> pendingValues_;
    void* pendingRequest_ = nullptr; // an MPI_Request, kept out of this header
};

// Grows the pause between two looks for a message from 50 µs to 10 ms, so a
// process waiting long looks a hundred times a second (a helper that waited
// 13 s used 0.4% of a core, start-up aside), while a quick answer is still
// seen at once. A chunk takes about half a second: 10 ms late is
// nothing beside it.
class Backoff {
public:
    void Reset() { pauseMicros_ = kFirst; }
    // The pause to make now; the next one is twice as long, up to the last.
    std::chrono::microseconds Next();
    void Pause();

private:
    static constexpr int kFirst = 50;
    static constexpr int kLast = 10000;
    int pauseMicros_ = kFirst;
};

// A text as message values (one a character) and back, for error messages.
std::vector<std::int64_t> TextValues(const std::string& text);
std::string ValuesText(const std::vector<std::int64_t>& values, std::size_t from = 0);

} // namespace verdalis::batch
