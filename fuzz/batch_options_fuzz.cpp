// The option parser of verdalis-batch on any command line: it must accept it
// or refuse it with one line, and never crash, hang, allocate without bound
// or touch a file. Parsing only: no run starts.
//
// The input is the argument list, arguments separated by NUL bytes.
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "batch_limits.h"
#include "options.h"

namespace {

[[noreturn]] void Fail(const char* what, const std::string& detail)
{
    std::fprintf(stderr, "batch options: %s\n%s\n", what, detail.c_str());
    std::abort();
}

// The working folder's modification time: creating or removing any file in it
// changes it.
timespec FolderTime()
{
    struct stat st {};
    stat(".", &st);
    return st.st_mtim;
}

void CheckAccepted(const verdalis::batch::BatchOptions& o)
{
    using namespace verdalis::batch;
    const verdalis::results::BatchParams& p = o.params;
    const auto jobs =
        static_cast<std::int64_t>(p.percents.size() * p.deathAges.size()) * p.runs.Count();
    if (o.threads < 1 || o.threads > kMaxThreads || o.threads > jobs)
        Fail("threads out of bounds", std::to_string(o.threads));
    if (p.steps < 0 || p.steps > kMaxSteps) Fail("steps out of bounds", std::to_string(p.steps));
    if (p.percents.empty() || p.deathAges.empty() ||
        static_cast<std::int64_t>(std::max(p.percents.size(), p.deathAges.size())) > kMaxValues)
        Fail("values out of bounds", o.commandLine);
    if (p.cols < 1 || p.rows < 1) Fail("empty grid", o.commandLine);
    if (o.commandLine.find('\n') != std::string::npos) Fail("command line on two lines", "");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::string> args{"verdalis-batch"};
    const std::string input(reinterpret_cast<const char*>(data), size);
    for (std::size_t at = 0; at <= input.size() && args.size() < 64;) {
        const std::size_t end = std::min(input.find('\0', at), input.size());
        args.push_back(input.substr(at, end - at));
        at = end + 1;
    }
    std::vector<const char*> argv;
    for (const auto& a : args)
        argv.push_back(a.c_str());
    argv.push_back(nullptr);

    static const timespec before = FolderTime();
    std::ostringstream out, err;
    int status = -1;
    const auto options = verdalis::batch::ParseCommandLine(static_cast<int>(args.size()),
                                                           argv.data(), out, err, status);
    const timespec after = FolderTime();
    if (after.tv_sec != before.tv_sec || after.tv_nsec != before.tv_nsec)
        Fail("the working folder changed", "");

    const std::string message = err.str();
    if (options) {
        if (status != 0 || !message.empty()) Fail("accepted with an error", message);
        CheckAccepted(*options);
    } else if (status == 2) {
        if (message.rfind("verdalis-batch: ", 0) != 0 || message.back() != '\n' ||
            std::count(message.begin(), message.end(), '\n') != 1)
            Fail("an error that is not one line", message);
    } else if (status != 0 || out.str().empty()) {
        Fail("stopped without help, version or error", std::to_string(status) + message);
    }
    return 0;
}
