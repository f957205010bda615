#include "mpi_session.h"

#include <mpi.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <limits>
#include <stdexcept>
#include <thread>

namespace verdalis::batch {

namespace {

void Check(int code, const char* what)
{
    if (code == MPI_SUCCESS) return;
    char text[MPI_MAX_ERROR_STRING];
    int length = 0;
    MPI_Error_string(code, text, &length);
    throw std::runtime_error(std::string("MPI: ") + what + " failed: " + std::string(text, length));
}

} // namespace

bool MpiSession::Launched()
{
    // Open MPI's mpirun, PMIx launchers (Open MPI 5, srun --mpi=pmix) and
    // PMI launchers (MPICH's Hydra, srun --mpi=pmi2) leave these behind.
    for (const char* name : {"OMPI_COMM_WORLD_SIZE", "PMIX_RANK", "PMI_RANK", "PMI_SIZE"})
        if (std::getenv(name)) return true;
    return false;
}

std::unique_ptr<MpiSession> MpiSession::JoinIfLaunched(int& argc, char**& argv)
{
    if (!Launched()) return nullptr;
    int provided = MPI_THREAD_SINGLE;
    Check(MPI_Init_thread(&argc, &argv, MPI_THREAD_FUNNELED, &provided), "MPI_Init_thread");
    // From here on MPI_Finalize must run, also when we refuse to go on.
    std::unique_ptr<MpiSession> session(new MpiSession);
    // Errors come back as codes, so that a failure is reported as ours.
    MPI_Comm_set_errhandler(MPI_COMM_WORLD, MPI_ERRORS_RETURN);
    if (provided < MPI_THREAD_FUNNELED)
        throw std::runtime_error("MPI: this MPI library cannot run alongside worker threads");
    return session;
}

MpiSession::MpiSession()
{
    MPI_Comm_rank(MPI_COMM_WORLD, &rank_);
    MPI_Comm_size(MPI_COMM_WORLD, &size_);
}

MpiSession::~MpiSession()
{
    try {
        FinishPendingSend();
    } catch (...) {
        // Ending anyway; MPI_Finalize reports what it must.
    }
    delete static_cast<MPI_Request*>(pendingRequest_);
    MPI_Finalize();
}

namespace {
void CheckSize(const std::vector<std::int64_t>& values)
{
    // MPI counts in int: a run of more than 2^31 - 3 steps (16 GiB of counts)
    // cannot be sent whole.
    if (values.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        throw std::runtime_error("a message of " + std::to_string(values.size()) +
                                 " numbers is too large for MPI");
}
} // namespace

void MpiSession::FinishPendingSend()
{
    Backoff backoff;
    while (!PendingSendDone())
        backoff.Pause();
}

bool MpiSession::PendingSendDone()
{
    if (!pendingRequest_) return true;
    auto* request = static_cast<MPI_Request*>(pendingRequest_);
    int done = 0;
    Check(MPI_Test(request, &done, MPI_STATUS_IGNORE), "MPI_Test");
    if (!done) return false;
    delete request;
    pendingRequest_ = nullptr;
    std::vector<std::int64_t>().swap(pendingValues_);
    return true;
}

void MpiSession::SendWhileWorking(int to, int tag, std::vector<std::int64_t> values)
{
    CheckSize(values);
    FinishPendingSend();
    pendingValues_ = std::move(values);
    auto request = std::make_unique<MPI_Request>();
    Check(MPI_Isend(pendingValues_.data(), static_cast<int>(pendingValues_.size()), MPI_INT64_T,
                    to, tag, MPI_COMM_WORLD, request.get()),
          "MPI_Isend");
    pendingRequest_ = request.release();
}

void MpiSession::Send(int to, int tag, const std::vector<std::int64_t>& values)
{
    FinishPendingSend();
    CheckSize(values);
    // Sent without blocking and waited for with pauses: a large message
    // waits for the receiver, which looks only now and then.
    MPI_Request request;
    Check(MPI_Isend(values.data(), static_cast<int>(values.size()), MPI_INT64_T, to, tag,
                    MPI_COMM_WORLD, &request),
          "MPI_Isend");
    Backoff backoff;
    for (int done = 0;;) {
        Check(MPI_Test(&request, &done, MPI_STATUS_IGNORE), "MPI_Test");
        if (done) return;
        backoff.Pause();
    }
}

bool MpiSession::TryReceive(int from, Message& message)
{
    PendingSendDone();
    int found = 0;
    MPI_Status status;
    Check(
        MPI_Iprobe(from < 0 ? MPI_ANY_SOURCE : from, MPI_ANY_TAG, MPI_COMM_WORLD, &found, &status),
        "MPI_Iprobe");
    if (!found) return false;
    message.from = status.MPI_SOURCE;
    message.tag = status.MPI_TAG;
    int count = 0;
    Check(MPI_Get_count(&status, MPI_INT64_T, &count), "MPI_Get_count");
    message.values.resize(static_cast<std::size_t>(count));
    Check(MPI_Recv(message.values.data(), count, MPI_INT64_T, message.from, message.tag,
                   MPI_COMM_WORLD, MPI_STATUS_IGNORE),
          "MPI_Recv");
    return true;
}

MpiSession::Message MpiSession::Receive(int from)
{
    Message message;
    Backoff backoff;
    while (!TryReceive(from, message))
        backoff.Pause();
    return message;
}

std::chrono::microseconds Backoff::Next()
{
    const std::chrono::microseconds pause(pauseMicros_);
    pauseMicros_ = std::min(kLast, pauseMicros_ * 2);
    return pause;
}

void Backoff::Pause() { std::this_thread::sleep_for(Next()); }

std::vector<std::int64_t> TextValues(const std::string& text) { return {text.begin(), text.end()}; }

std::string ValuesText(const std::vector<std::int64_t>& values, std::size_t from)
{
    std::string text;
    for (std::size_t i = from; i < values.size(); ++i)
        text += static_cast<char>(values[i]);
    return text;
}

} // namespace verdalis::batch
