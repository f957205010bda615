// A small pool of threads that run one job together: the step of a large
// world splits its rows among them. The caller is one of the threads, so a
// pool of n runs n - 1 threads of its own.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

namespace verdalis {

// The CPUs this process may run on (its affinity mask, as set by taskset, a
// container or an MPI launcher's binding); the machine's count where the mask
// cannot be read. At least 1.
int UsableCpus();

class StepPool {
public:
    // n >= 1 threads, the caller's included.
    explicit StepPool(int n);
    ~StepPool();
    StepPool(const StepPool&) = delete;
    StepPool& operator=(const StepPool&) = delete;

    int Size() const { return size_; }

    // Runs job(i) on thread i for every i in 0..Size()-1, job(0) on the
    // caller, and returns when all have returned. The job must not throw.
    void Run(const std::function<void(int)>& job);

    // Waits until every thread of the running job has come this far; call
    // from inside a job only, the same number of times on each thread.
    void Sync();

private:
    void Work(int index);

    const int size_;
    const bool spin_; // whether a wait spins a while before it sleeps
    const std::function<void(int)>* job_ = nullptr;
    std::atomic<std::uint64_t> generation_{0}; // one more for every job handed out
    std::atomic<int> running_{0};              // threads of the pool still in the job
    std::atomic<int> arrived_{0};              // threads at the current Sync
    std::atomic<std::uint32_t> phase_{0};      // one more for every Sync passed
    bool quit_ = false;                        // read after a new generation
    std::vector<std::thread> threads_;
};

} // namespace verdalis
