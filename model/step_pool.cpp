// The step's pool of threads: a job handed out under a lock, waited for under it.
#include "step_pool.h"

namespace verdalis {

StepPool::StepPool(int n) : size_(n < 1 ? 1 : n), barrier_(size_)
{
    threads_.reserve(static_cast<std::size_t>(size_ - 1));
    for (int i = 1; i < size_; ++i)
        threads_.emplace_back([this, i] { Work(i); });
}

StepPool::~StepPool()
{
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
    }
    start_.notify_all();
    for (auto& t : threads_)
        t.join();
}

void StepPool::Run(const std::function<void(int)>& job)
{
    {
        std::lock_guard lock(mutex_);
        job_ = &job;
        running_ = size_ - 1;
        ++generation_;
    }
    start_.notify_all();
    job(0);
    std::unique_lock lock(mutex_);
    done_.wait(lock, [this] { return running_ == 0; });
    job_ = nullptr;
}

void StepPool::Work(int index)
{
    std::uint64_t seen = 0;
    for (;;) {
        const std::function<void(int)>* job;
        {
            std::unique_lock lock(mutex_);
            start_.wait(lock, [&] { return quit_ || generation_ != seen; });
            if (quit_) return;
            seen = generation_;
            job = job_;
        }
        (*job)(index);
        bool last;
        {
            std::lock_guard lock(mutex_);
            last = --running_ == 0;
        }
        if (last) done_.notify_one();
    }
}

} // namespace verdalis
