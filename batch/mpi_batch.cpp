#include "mpi_batch.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "errors.h"
#include "in_order.h"
#include "params.h"

namespace verdalis::batch {

namespace {

// What a message is. Rank 0 sends kStart, kChunk and kEnd; the others kHello,
// kResult, kFailed, kStopped and, last of all, kBye.
enum Tag : int {
    kHello = 1, // verdict on the command line, threads, seed given, seed column, '#' lines
    kStart,     // status (-1: go), speak, seed, first job
    kChunk,     // first job, count
    kEnd,       // the batch is over
    kResult,    // first job, count, then count runs of steps + 1 live counts
    kFailed,    // the text naming the run and the error
    kStopped,   // a stop request reached this process
    kBye,       // nothing more comes from this process
};

constexpr int kChunksInFlight = 2; // one computing, one waiting: no process idles for an answer
// A chunk is about this many cell-steps a thread (some 0.3 s at 101 x 101),
// so handing it out costs nothing beside it, and at most this many bytes of
// live counts a thread, so the runs waiting at rank 0 stay small.
constexpr double kChunkCellSteps = 5e7;
constexpr double kChunkBytes = 8 << 20;

struct Chunk {
    std::int64_t start = 0;
    std::int64_t count = 0;
};

std::int64_t RunsPerThreadOfChunk(const BatchPlan& plan)
{
    const double steps = static_cast<double>(plan.params.steps) + 1;
    const double cells = static_cast<double>(plan.params.Cells());
    const double runs = std::min(kChunkCellSteps / (cells * steps), kChunkBytes / (8 * steps));
    return std::clamp<std::int64_t>(static_cast<std::int64_t>(runs), 1, 1 << 16);
}

// "run 7 (percent 50, death age 30)"
std::string RunName(const BatchPlan& plan, std::int64_t job)
{
    const results::Job at = plan.params.JobAt(job);
    const Combination c = plan.params.CombinationAt(at.combination);
    return "run " + std::to_string(at.run) + " (percent " + std::to_string(c.percent) +
           ", death age " + std::to_string(c.deathAge) + ")";
}

// A test hook, read only here: VERDALIS_BATCH_TEST_FAIL=R:K makes process R
// fail as it finishes the K-th run it computes, so the tests can see one
// process's failure end the job. Returns K for this process, or 0.
std::int64_t FailingRunOf(int rank)
{
    const char* hook = std::getenv("VERDALIS_BATCH_TEST_FAIL");
    if (!hook) return 0;
    char* end = nullptr;
    const long r = std::strtol(hook, &end, 10);
    if (r != rank || *end != ':') return 0;
    return std::max(0LL, std::strtoll(end + 1, nullptr, 10));
}

// Runs chunks of a plan on a number of threads, as RunBatch runs a batch.
class ChunkRunner {
public:
    ChunkRunner(const BatchPlan& plan, int rank, int threads)
        : plan_(plan), threads_(std::max(1, threads)), failAt_(FailingRunOf(rank))
    {
    }

    // The chunk's runs, in order; fewer when stop became true. Throws
    // std::runtime_error naming the run that failed.
    std::vector<RunResult> Run(Chunk chunk, ImageSink* images, const std::atomic<bool>* stop,
                               BatchTicker* ticker)
    {
        // The chunk's runs are consecutive runs of one combination.
        const results::Job first = plan_.params.JobAt(chunk.start);
        const std::size_t combination = first.combination;
        const Combination c = plan_.params.CombinationAt(combination);
        BatchPlan part = plan_;
        part.params.percents = {c.percent};
        part.params.deathAges = {c.deathAge};
        part.params.runs = results::RunNumbers(first.run, chunk.count);
        part.firstJob = 0;
        part.threads = static_cast<int>(std::min<std::int64_t>(threads_, chunk.count));
        part.cores = threads_;
        Collector collector(combination, done_, failAt_);
        try {
            RunBatch(part, collector, chunk.start == 0 ? images : nullptr, nullptr, stop, ticker);
        } catch (const std::bad_alloc&) {
            throw std::runtime_error(Failed(chunk, collector) + ": out of memory");
        } catch (const std::exception& e) {
            throw std::runtime_error(Failed(chunk, collector) + ": " + e.what());
        }
        return std::move(collector.runs);
    }

private:
    // Keeps the runs, numbered in the whole plan.
    struct Collector : RunSink {
        Collector(std::size_t combination, std::int64_t& done, std::int64_t failAt)
            : combination(combination), done(done), failAt(failAt)
        {
        }
        void RunDone(const RunResult& result) override
        {
            if (++done == failAt)
                throw std::runtime_error("failure asked for by VERDALIS_BATCH_TEST_FAIL");
            runs.push_back(result);
            runs.back().combination = combination;
        }
        std::size_t combination;
        std::int64_t& done;
        std::int64_t failAt;
        std::vector<RunResult> runs;
    };

    // The runs come in order, so the first one missing is the one that
    // failed, or, with several threads, the earliest one still running.
    std::string Failed(Chunk chunk, const Collector& collector) const
    {
        return RunName(plan_, chunk.start + static_cast<std::int64_t>(collector.runs.size()));
    }

    const BatchPlan& plan_;
    int threads_;
    std::int64_t failAt_;
    std::int64_t done_ = 0; // runs this process finished
};

// Rank 0 during a batch: hands out chunks, computes its own on a thread of
// their own, collects the finished runs and writes them in table order. Its
// own thread sleeps while there is nothing to do, looking for messages now
// and then (Backoff) and woken at once by rank 0's own finished chunks.
class Coordinator {
public:
    Coordinator(MpiSession& session, const std::vector<int>& threads, const BatchPlan& plan,
                RunSink& sink, ImageSink* images, BatchProgress* progress,
                const std::atomic<bool>* stop, BatchTicker* ticker)
        : session_(session), plan_(plan), sink_(sink), images_(images), progress_(progress),
          stop_(stop), ticker_(ticker), jobs_(plan.JobCount()), next_(plan.firstJob),
          ready_(plan.firstJob)
    {
        const std::int64_t perThread = RunsPerThreadOfChunk(plan);
        for (const int t : threads) {
            shares_.push_back(Share{std::max(1, t), std::max(1, t) * perThread, 0});
            totalThreads_ += std::max(1, t);
            window_ += kChunksInFlight * shares_.back().maxChunk;
        }
    }

    bool Run()
    {
        for (int r = 1; r < session_.Size(); ++r)
            session_.Send(r, kStart,
                          {-1, 0, static_cast<std::int64_t>(plan_.params.seed), plan_.firstJob});
        std::thread local([this] { LocalWork(); });
        try {
            Loop();
        } catch (const std::bad_alloc&) {
            if (error_.empty()) error_ = "process 0: out of memory";
        } catch (const std::exception& e) {
            if (error_.empty()) error_ = std::string("process 0: ") + e.what();
        }
        {
            std::lock_guard lock(mutex_);
            localEnd_ = true;
        }
        localHalt_ = true;
        localWork_.notify_all();
        local.join();
        EndHelpers();
        if (!error_.empty()) throw std::runtime_error(error_);
        return ready_.Next() == jobs_;
    }

private:
    struct Share {
        int threads;
        std::int64_t maxChunk;
        int inFlight;
    };

    void Loop()
    {
        using Clock = std::chrono::steady_clock;
        Backoff backoff;
        auto ticked = Clock::now();
        while (ready_.Next() < jobs_ && error_.empty() && !stopped_) {
            bool busy = HandOut();
            busy = TakeLocal() || busy;
            busy = TakeMessages() || busy;
            busy = WriteInOrder() || busy;
            if (stop_ && stop_->load()) stopped_ = true;
            if (ticker_ && Clock::now() - ticked >= std::chrono::milliseconds(200)) {
                ticker_->Tick();
                ticked = Clock::now();
            }
            if (busy) {
                backoff.Reset();
                continue;
            }
            std::unique_lock lock(mutex_);
            localDoneReady_.wait_for(lock, backoff.Next(),
                                     [this] { return !localDone_.empty() || localFailed_; });
        }
    }

    // Chunks in table order, first one to each process, then a second.
    bool HandOut()
    {
        bool any = false;
        for (int depth = 1; depth <= kChunksInFlight; ++depth)
            for (std::size_t r = 0; r < shares_.size(); ++r) {
                if (shares_[r].inFlight >= depth) continue;
                const std::optional<Chunk> chunk = NextChunk(shares_[r]);
                if (!chunk) return any;
                ++shares_[r].inFlight;
                any = true;
                if (r == 0) {
                    {
                        std::lock_guard lock(mutex_);
                        localChunks_.push_back(*chunk);
                    }
                    localWork_.notify_one();
                } else {
                    session_.Send(static_cast<int>(r), kChunk, {chunk->start, chunk->count});
                }
            }
        return any;
    }

    // A combination's next runs, as many as the process's chunk holds, fewer
    // towards the end so that the last chunks finish together; none while
    // the runs waiting for an earlier one would fill the window.
    std::optional<Chunk> NextChunk(const Share& share)
    {
        if (next_ >= jobs_) return std::nullopt;
        const std::int64_t remaining = jobs_ - next_;
        const std::int64_t fairShare = remaining / (2 * totalThreads_) * share.threads;
        const std::int64_t count =
            std::min({share.maxChunk, plan_.params.JobsLeftInCombination(next_),
                      std::max<std::int64_t>(share.threads, fairShare)});
        if (next_ + count > ready_.Next() + window_) return std::nullopt;
        const Chunk chunk{next_, count};
        next_ += count;
        return chunk;
    }

    void LocalWork()
    {
        ChunkRunner runner(plan_, 0, shares_[0].threads);
        for (;;) {
            Chunk chunk;
            {
                std::unique_lock lock(mutex_);
                localWork_.wait(lock, [this] { return localEnd_ || !localChunks_.empty(); });
                if (localEnd_) return;
                chunk = localChunks_.front();
                localChunks_.pop_front();
            }
            try {
                std::vector<RunResult> runs = runner.Run(chunk, images_, &localHalt_, nullptr);
                if (localHalt_) return;
                std::lock_guard lock(mutex_);
                localDone_.push_back(std::move(runs));
            } catch (const std::exception& e) {
                std::lock_guard lock(mutex_);
                localFailed_ = true;
                localError_ = e.what();
            }
            localDoneReady_.notify_one();
            if (localFailed_) return;
        }
    }

    // Rank 0's own finished chunks.
    bool TakeLocal()
    {
        std::deque<std::vector<RunResult>> done;
        {
            std::lock_guard lock(mutex_);
            done.swap(localDone_);
            if (localFailed_ && error_.empty()) error_ = "process 0, " + localError_;
        }
        for (auto& runs : done) {
            --shares_[0].inFlight;
            for (RunResult& run : runs)
                Accept(std::move(run));
        }
        return !done.empty();
    }

    bool TakeMessages()
    {
        bool any = false;
        MpiSession::Message m;
        while (session_.TryReceive(-1, m)) {
            any = true;
            if (m.tag == kResult)
                TakeResult(m);
            else if (m.tag == kFailed && error_.empty())
                error_ = "process " + std::to_string(m.from) + ", " + ValuesText(m.values);
            else if (m.tag == kStopped)
                stopped_ = true;
        }
        return any;
    }

    void TakeResult(const MpiSession::Message& m)
    {
        const std::int64_t start = m.values.at(0), count = m.values.at(1);
        const auto steps = static_cast<std::size_t>(plan_.params.steps) + 1;
        if (m.values.size() != 2 + static_cast<std::size_t>(count) * steps)
            throw std::runtime_error("process " + std::to_string(m.from) +
                                     " sent a result of the wrong size");
        --shares_[static_cast<std::size_t>(m.from)].inFlight;
        auto values = m.values.begin() + 2;
        for (std::int64_t job = start; job < start + count; ++job) {
            const results::Job at = plan_.params.JobAt(job);
            RunResult run{.combination = at.combination, .run = at.run, .live = {}};
            run.live.assign(values, values + static_cast<std::ptrdiff_t>(steps));
            values += static_cast<std::ptrdiff_t>(steps);
            Accept(std::move(run));
        }
    }

    void Accept(RunResult&& run)
    {
        const std::int64_t job = plan_.params.JobOf(run.combination, run.run);
        if (progress_) progress_->steps.fetch_add(plan_.params.steps, std::memory_order_relaxed);
        ready_.Add(job, std::move(run));
    }

    bool WriteInOrder()
    {
        const std::int64_t written = ready_.Flush(sink_);
        if (progress_) progress_->runsWritten.fetch_add(written, std::memory_order_relaxed);
        return written > 0;
    }

    // Tells every other process the batch is over and takes whatever they
    // still send, up to their last word, so that none is left waiting.
    void EndHelpers()
    {
        for (int r = 1; r < session_.Size(); ++r)
            session_.Send(r, kEnd, {});
        int left = session_.Size() - 1;
        Backoff backoff;
        MpiSession::Message m;
        while (left > 0)
            if (session_.TryReceive(-1, m)) {
                if (m.tag == kBye) --left;
                backoff.Reset();
            } else {
                backoff.Pause();
            }
    }

    MpiSession& session_;
    const BatchPlan& plan_;
    RunSink& sink_;
    ImageSink* images_;
    BatchProgress* progress_;
    const std::atomic<bool>* stop_;
    BatchTicker* ticker_;
    const std::int64_t jobs_;
    std::int64_t next_; // the next run to hand out, in table order
    InOrder ready_;     // finished runs until their turn; Next(): runs handed to the sink
    std::vector<Share> shares_;
    std::int64_t totalThreads_ = 0;
    std::int64_t window_ = 0; // how far hand-out may run ahead of the sink
    std::string error_;
    bool stopped_ = false;

    // Between this thread and rank 0's computing thread.
    std::mutex mutex_;
    std::condition_variable localWork_, localDoneReady_;
    std::deque<Chunk> localChunks_;
    std::deque<std::vector<RunResult>> localDone_;
    bool localEnd_ = false;
    bool localFailed_ = false;
    std::string localError_;
    std::atomic<bool> localHalt_{false};
};

} // namespace

BatchLeader::BatchLeader(MpiSession& session) : session_(session), threads_(session.Size(), 1) {}

BatchLeader::~BatchLeader()
{
    if (finished_) return;
    try {
        Finish(results::StatusOf(results::Exit::Failed));
    } catch (...) {
        // The job ends with this process anyway; the launcher ends the rest.
    }
}

namespace {

constexpr std::size_t kHelloWords = 4; // before the '#' lines' text

// What a process's command line asks for, as a hello message: the '#' lines
// a file of its batch would have, and what they leave out.
std::vector<std::int64_t> HelloValues(int verdict, int threads, const BatchOptions* options)
{
    std::vector<std::int64_t> hello{verdict, threads, options && options->seedGiven,
                                    options && options->params.seedColumn};
    if (!options) return hello;
    results::Header header;
    header.params = options->params;
    const std::vector<std::int64_t> text = TextValues(results::HeaderText(header));
    hello.insert(hello.end(), text.begin(), text.end());
    return hello;
}

// The parameters of the batch a hello message asks for; ownSeed stands for
// its seed unless both were given one (a seed from the clock is rank 0's).
results::BatchParams ParamsOfHello(const std::vector<std::int64_t>& hello, bool ownSeedGiven,
                                   std::uint64_t ownSeed)
{
    std::vector<std::string> lines;
    std::string line;
    for (std::size_t i = kHelloWords; i < hello.size(); ++i) {
        if (hello[i] != '\n') {
            line += static_cast<char>(hello[i]);
            continue;
        }
        lines.push_back(std::move(line));
        line.clear();
    }
    std::size_t badLine = 0;
    results::BatchParams params = results::ReadHeader(lines, badLine).params;
    params.seedColumn = hello[3] != 0;
    if (!ownSeedGiven || hello[2] == 0) params.seed = ownSeed;
    return params;
}

// Why process `other` may not share rank 0's batch, naming the options.
std::string Refusal(int other, const std::string& differ, const BatchOptions& own)
{
    // Each process reads --start itself, from a file system that may not
    // show all the same.
    if (differ == "--start" && own.params.start)
        return "--start: process " + std::to_string(other) + " read other bytes from " +
               results::Quoted(own.params.start->name) +
               " than process 0; give every process the same file";
    return "process " + std::to_string(other) + " was given other " + differ +
           " than process 0; give every process the same options";
}

} // namespace

int BatchLeader::Greet(const BatchOptions* own)
{
    int verdict = -1;
    std::string refusal;
    for (int r = 1; r < session_.Size(); ++r) {
        const MpiSession::Message m = session_.Receive(r);
        if (m.tag != kHello || m.values.size() < kHelloWords)
            throw std::runtime_error("process " + std::to_string(r) +
                                     " does not speak our protocol");
        if (m.values[0] >= 0) verdict = std::max(verdict, static_cast<int>(m.values[0]));
        threads_[static_cast<std::size_t>(r)] = static_cast<int>(m.values[1]);
        if (m.values[0] >= 0 || !own || !refusal.empty()) continue;
        const std::string differ = results::DifferentParams(
            own->params, ParamsOfHello(m.values, own->seedGiven, own->params.seed), true);
        if (!differ.empty()) refusal = Refusal(r, differ, *own);
    }
    if (verdict < 0 && !refusal.empty()) throw results::BadInput(refusal);
    return verdict;
}

bool BatchLeader::Run(const BatchPlan& plan, RunSink& sink, ImageSink* images,
                      BatchProgress* progress, const std::atomic<bool>* stop, BatchTicker* ticker)
{
    threads_[0] = plan.threads;
    // From here on the helpers are either running or told to end.
    finished_ = true;
    return Coordinator(session_, threads_, plan, sink, images, progress, stop, ticker).Run();
}

void BatchLeader::Finish(int status, bool helpersSpeak)
{
    if (finished_) return;
    finished_ = true;
    for (int r = 1; r < session_.Size(); ++r)
        session_.Send(r, kStart, {status, helpersSpeak ? 1 : 0, 0, 0});
}

BatchHelper::Start BatchHelper::Greet(int verdict, const BatchOptions* options)
{
    const std::vector<std::int64_t> hello =
        HelloValues(verdict, options ? options->threads : 0, options);
    session_.Send(0, kHello, hello);
    const MpiSession::Message m = session_.Receive(0);
    if (m.tag != kStart || m.values.size() != 4)
        throw std::runtime_error("process 0 does not speak our protocol");
    return Start{.status = static_cast<int>(m.values[0]),
                 .speak = m.values[1] != 0,
                 .seed = static_cast<std::uint64_t>(m.values[2]),
                 .firstJob = m.values[3]};
}

namespace {

// A helper between its messages from rank 0: the chunks given, whether the
// batch has ended, and whether this process was asked to stop.
class HelperState : public BatchTicker {
public:
    HelperState(MpiSession& session, const std::atomic<bool>* stop) : session_(session), stop_(stop)
    {
    }

    // Called while the runs of a chunk go on, a few times a second: rank 0
    // may have ended the batch, or a signal stopped this process.
    void Tick() override
    {
        MpiSession::Message m;
        while (session_.TryReceive(0, m))
            Take(m);
        if (stop_ && stop_->load()) halt = true;
    }

    void WaitForChunkOrEnd()
    {
        Backoff backoff;
        MpiSession::Message m;
        while (chunks.empty() && !ended) {
            if (session_.TryReceive(0, m)) {
                Take(m);
                continue;
            }
            if (stop_ && stop_->load()) AskToStop();
            backoff.Pause();
        }
    }

    void WaitForEnd()
    {
        while (!ended) {
            const MpiSession::Message m = session_.Receive(0);
            Take(m);
        }
    }

    void AskToStop()
    {
        if (askedToStop_) return;
        askedToStop_ = true;
        session_.Send(0, kStopped, {});
    }

    std::deque<Chunk> chunks;
    bool ended = false;
    std::atomic<bool> halt{false};

private:
    void Take(const MpiSession::Message& m)
    {
        if (m.tag == kChunk && m.values.size() == 2) {
            chunks.push_back(Chunk{m.values[0], m.values[1]});
        } else if (m.tag == kEnd) {
            ended = true;
            halt = true;
        }
    }

    MpiSession& session_;
    const std::atomic<bool>* stop_;
    bool askedToStop_ = false;
};

} // namespace

int BatchHelper::Serve(const BatchPlan& plan, const std::atomic<bool>* stop)
{
    ChunkRunner runner(plan, session_.Rank(), plan.threads);
    HelperState state(session_, stop);
    for (;;) {
        state.WaitForChunkOrEnd();
        if (state.ended) break;
        const Chunk chunk = state.chunks.front();
        state.chunks.pop_front();
        std::vector<RunResult> runs;
        try {
            runs = runner.Run(chunk, nullptr, &state.halt, &state);
        } catch (const std::exception& e) {
            session_.Send(0, kFailed, TextValues(e.what()));
            state.WaitForEnd();
            break;
        }
        if (state.ended) break;
        if (state.halt) {
            state.AskToStop();
            state.WaitForEnd();
            break;
        }
        std::vector<std::int64_t> values{chunk.start, chunk.count};
        values.reserve(2 + runs.size() * (static_cast<std::size_t>(plan.params.steps) + 1));
        for (const RunResult& run : runs)
            values.insert(values.end(), run.live.begin(), run.live.end());
        session_.SendWhileWorking(0, kResult, std::move(values));
    }
    session_.Send(0, kBye, {});
    // Rank 0 gives the job's exit status: were this process to end with a
    // failure first, the launcher would kill rank 0 while it cleans up.
    return results::StatusOf(results::Exit::Done);
}

} // namespace verdalis::batch
