// The step's pool of threads. A step hands out a job and meets at a few
// points within it, each some microseconds apart on a large world: waking a
// sleeping thread costs about as much, so a thread that waits spins for up to
// kSpin first and sleeps only then (on the atomic it waits for). A pool of
// more threads than the process has CPUs does not spin: the thread waited
// for may need the very CPU the spinning one holds.
#include "step_pool.h"

#include <sched.h>

#include <algorithm>
#include <chrono>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace verdalis {

namespace {

constexpr auto kSpin = std::chrono::microseconds(20);

// Waits until value no longer holds old.
template <class T> void WaitWhile(const std::atomic<T>& value, T old, bool spin)
{
    if (spin) {
        const auto until = std::chrono::steady_clock::now() + kSpin;
        do {
            for (int i = 0; i < 16; ++i) {
                if (value.load(std::memory_order_acquire) != old) return;
#if defined(__x86_64__)
                _mm_pause();
#else
                std::this_thread::yield();
#endif
            }
        } while (std::chrono::steady_clock::now() < until);
    }
    while (value.load(std::memory_order_acquire) == old)
        value.wait(old, std::memory_order_acquire);
}

} // namespace

int UsableCpus()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
    // More CPUs than cpu_set_t holds (over 1024) fail with EINVAL: the
    // machine's count is then the better guess.
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

StepPool::StepPool(int n) : size_(n < 1 ? 1 : n), spin_(size_ <= UsableCpus())
{
    threads_.reserve(static_cast<std::size_t>(size_ - 1));
    for (int i = 1; i < size_; ++i)
        threads_.emplace_back([this, i] { Work(i); });
}

StepPool::~StepPool()
{
    quit_ = true;
    generation_.fetch_add(1, std::memory_order_release);
    generation_.notify_all();
    for (auto& t : threads_)
        t.join();
}

void StepPool::Run(const std::function<void(int)>& job)
{
    job_ = &job;
    running_.store(size_ - 1, std::memory_order_relaxed);
    generation_.fetch_add(1, std::memory_order_release); // publishes job_ and running_
    generation_.notify_all();
    job(0);
    for (int left; (left = running_.load(std::memory_order_acquire)) != 0;)
        WaitWhile(running_, left, spin_);
    job_ = nullptr;
}

void StepPool::Sync()
{
    const std::uint32_t phase = phase_.load(std::memory_order_acquire);
    if (arrived_.fetch_add(1, std::memory_order_acq_rel) == size_ - 1) {
        arrived_.store(0, std::memory_order_relaxed);
        phase_.fetch_add(1, std::memory_order_release);
        phase_.notify_all();
        return;
    }
    WaitWhile(phase_, phase, spin_);
}

void StepPool::Work(int index)
{
    std::uint64_t seen = 0;
    for (;;) {
        WaitWhile(generation_, seen, spin_);
        seen = generation_.load(std::memory_order_acquire);
        if (quit_) return;
        (*job_)(index);
        if (running_.fetch_sub(1, std::memory_order_acq_rel) == 1) running_.notify_one();
    }
}

} // namespace verdalis
