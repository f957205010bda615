#include "batch_limits.h"

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "options.h"

namespace verdalis::batch {

namespace {

// The first number in a file (or after a "Key:" line's key), or -1.
double NumberIn(const char* path, const std::string& key = {})
{
    std::ifstream in(path);
    std::string word;
    try {
        if (key.empty())
            return in >> word && std::isdigit(static_cast<unsigned char>(word[0])) ? std::stod(word)
                                                                                   : -1;
        for (std::string line; std::getline(in, line);)
            if (line.rfind(key, 0) == 0) return std::stod(line.substr(key.size())) * 1024; // kB
    } catch (const std::exception&) {
    }
    return -1;
}

} // namespace

double EstimateMemory(const BatchOptions& o)
{
    const double cells = static_cast<double>(o.cols) * static_cast<double>(o.rows);
    const double threads = o.threads;
    const double steps = static_cast<double>(o.steps) + 1;
    const bool painting = !o.pngPath.empty() || !o.framesDir.empty();
    const double combinations =
        static_cast<double>(o.percents.size()) * static_cast<double>(o.deathAges.size());

    double bytes = 16.0 * 1024 * 1024; // the program itself
    bytes += cells * (41 * threads + (painting ? 105 : 0));
    bytes += steps * (8 * 3 * threads + 24 + (o.statsPath.empty() ? 0 : 104));
    bytes += combinations * 8 + 4 * static_cast<double>(o.percents.size() + o.deathAges.size());
    // A world file's cells, once for every worker.
    if (o.start && o.start->world) bytes += cells * sizeof(CellState);
    return bytes;
}

double AvailableMemory()
{
    double available = NumberIn("/proc/meminfo", "MemAvailable:");
    if (available < 0)
        available = static_cast<double>(sysconf(_SC_PHYS_PAGES)) *
                    static_cast<double>(sysconf(_SC_PAGESIZE));
    const auto lower = [&](double limit, double used) {
        if (limit > 0 && used >= 0) available = std::min(available, std::max(0.0, limit - used));
    };
    lower(NumberIn("/sys/fs/cgroup/memory.max"), NumberIn("/sys/fs/cgroup/memory.current"));
    lower(NumberIn("/sys/fs/cgroup/memory/memory.limit_in_bytes"),
          NumberIn("/sys/fs/cgroup/memory/memory.usage_in_bytes"));
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        available = std::min(available, static_cast<double>(limit.rlim_cur));
    return available;
}

std::string FormatBytes(double bytes)
{
    const char* units[] = {"bytes", "KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
    int unit = 0;
    while (bytes >= 1024 && unit < 6) {
        bytes /= 1024;
        ++unit;
    }
    char text[64];
    std::snprintf(text, sizeof text, bytes < 10 && unit > 0 ? "%.1f %s" : "%.0f %s", bytes,
                  units[unit]);
    return text;
}

void CheckMemory(const BatchOptions& o, double available)
{
    const double needed = EstimateMemory(o);
    if (needed <= available) return;
    throw BadInput("the batch needs about " + FormatBytes(needed) + " of memory (" +
                   std::to_string(o.cols) + "x" + std::to_string(o.rows) + " cells on " +
                   std::to_string(o.threads) + (o.threads == 1 ? " thread, " : " threads, ") +
                   std::to_string(o.steps) + " steps a run), more than the " +
                   FormatBytes(available) + " available");
}

int UsableCpus()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
    // More CPUs than cpu_set_t holds (over 1024) fail with EINVAL: the
    // machine's count is then the better guess.
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

} // namespace verdalis::batch
