// The real program as a separate process, to stop or kill it as a user would.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "batch_test_util.h"

extern char** environ;

namespace batch_test {

// The real program, started as a user would, its standard output and error
// going to files outside the folder under test.
class Tool {
public:
    explicit Tool(std::vector<std::string> args) : Tool(VERDALIS_BATCH_EXE, std::move(args)) {}
    // Another program (a launcher, say) with its arguments.
    Tool(const std::string& program, std::vector<std::string> args)
    {
        args.insert(args.begin(), program);
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, (logs_ / "out").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, (logs_ / "err").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Tool()
    {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            Wait();
        }
    }

    void Signal(int signal) const { kill(pid_, signal); }

    // The exit status, or 128 + the signal that ended it.
    int Wait()
    {
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    std::string Out() const { return ReadFile(logs_ / "out"); }
    std::string Err() const { return ReadFile(logs_ / "err"); }

private:
    TempDir logs_;
    pid_t pid_ = -1;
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
