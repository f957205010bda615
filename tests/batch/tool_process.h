// The real program as a separate process, to stop or kill it as a user would.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "batch_test_util.h"

extern char** environ;

namespace batch_test {

// Where a started program's standard output goes: a log file outside the
// folder under test, nowhere (closed, as the shell's >&-), appended to a file
// (>> path), or a pipe the test reads (| head).
struct StandardOutput {
    enum class Kind { Log, Closed, Append, Pipe } kind = Kind::Log;
    std::string path; // for Append
};

// The real program, started as a user would, its standard error going to a
// file outside the folder under test.
class Tool {
public:
    explicit Tool(std::vector<std::string> args, StandardOutput out = {})
        : Tool(VERDALIS_BATCH_EXE, std::move(args), std::move(out))
    {
    }
    // Another program (a launcher, a shell) with its arguments.
    Tool(const std::string& program, std::vector<std::string> args, StandardOutput out = {})
    {
        args.insert(args.begin(), program);
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        int pipeEnds[2] = {-1, -1};
        switch (out.kind) {
        case StandardOutput::Kind::Log:
            posix_spawn_file_actions_addopen(&actions, 1, (logs_ / "out").c_str(),
                                             O_WRONLY | O_CREAT | O_TRUNC, 0644);
            break;
        case StandardOutput::Kind::Closed:
            posix_spawn_file_actions_addclose(&actions, 1);
            break;
        case StandardOutput::Kind::Append:
            posix_spawn_file_actions_addopen(&actions, 1, out.path.c_str(),
                                             O_WRONLY | O_CREAT | O_APPEND, 0644);
            break;
        case StandardOutput::Kind::Pipe:
            if (pipe2(pipeEnds, O_CLOEXEC) != 0) std::abort();
            posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
            break;
        }
        posix_spawn_file_actions_addopen(&actions, 2, (logs_ / "err").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        if (pipeEnds[1] >= 0) close(pipeEnds[1]);
        pipe_ = pipeEnds[0];
    }
    ~Tool()
    {
        CloseOut();
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            Wait();
        }
    }
    Tool(const Tool&) = delete;
    Tool& operator=(const Tool&) = delete;

    // With a pipe for standard output: reads up to size bytes of it.
    std::string ReadOut(std::size_t size) const
    {
        std::string read(size, '\0');
        std::size_t got = 0;
        while (got < size) {
            const ssize_t n = ::read(pipe_, read.data() + got, size - got);
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        read.resize(got);
        return read;
    }
    // Closes the reading end, as head does once it has its bytes.
    void CloseOut()
    {
        if (pipe_ >= 0) close(pipe_);
        pipe_ = -1;
    }

    void Signal(int signal) const { kill(pid_, signal); }

    // Waits until the program waits for a FIFO's reader: blocked in its
    // open() (the kernel's wait_for_partner) or sleeping between tries to
    // open it; false after 20 s.
    bool WaitForFifoWait() const
    {
        for (int i = 0; i < 2000; ++i) {
            const std::string at = ReadFile("/proc/" + std::to_string(pid_) + "/wchan");
            if (at == "wait_for_partner" || at == "hrtimer_nanosleep") return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    // The exit status, or 128 + the signal that ended it.
    int Wait()
    {
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    // The exit status, or -1 after killing a program still running after limit.
    int WaitAtMost(std::chrono::seconds limit)
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        int status = 0;
        while (waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > end) {
                kill(pid_, SIGKILL);
                Wait();
                return -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    std::string Out() const { return ReadFile(logs_ / "out"); }
    std::string Err() const { return ReadFile(logs_ / "err"); }

private:
    TempDir logs_;
    pid_t pid_ = -1;
    int pipe_ = -1; // the reading end, with StandardOutput::Kind::Pipe
};

// Waits until a file has grown past size bytes; false after 20 s.
inline bool WaitForSize(const std::string& path, std::uintmax_t size)
{
    for (int i = 0; i < 2000; ++i) {
        std::error_code ec;
        if (std::filesystem::file_size(path, ec) > size && !ec) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

} // namespace batch_test
