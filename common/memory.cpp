// Memory this process may take, read from the system.
#include "memory.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <string>

#include "errors.h"
#include "world.h"

namespace verdalis::results {

namespace {

// The first number in a file (or after a "Key:" line's key), or -1.
double NumberIn(const char* path, const std::string& key = {})
{
    std::ifstream in(path);
    std::string word;
    try {
        // A cgroup file without a limit holds the word "max", which the digit test turns into -1,
        // as it does a missing file. The read comes first, so word[0] is looked at only when there
        // is a word.
        if (key.empty())
            return in >> word && std::isdigit(static_cast<unsigned char>(word[0])) ? std::stod(word)
                                                                                   : -1;
        // stod skips the blanks after the key and stops before the unit. Text it cannot convert
        // throws, and ends as -1 below.
        for (std::string line; std::getline(in, line);)
            if (line.rfind(key, 0) == 0) return std::stod(line.substr(key.size())) * 1024; // kB
    } catch (const std::exception&) {
    }
    return -1;
}

} // namespace

double AvailableMemory()
{
    double available = NumberIn("/proc/meminfo", "MemAvailable:");
    if (available < 0)
        available = static_cast<double>(sysconf(_SC_PHYS_PAGES)) *
                    static_cast<double>(sysconf(_SC_PAGESIZE));
    const auto lower = [&](double limit, double used) {
        // A limit or usage that could not be read is -1 and changes nothing. Usage above the limit
        // gives 0, not a negative amount; a limit of 4 GiB with 3 GiB used leaves at most 1 GiB.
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
    // Stops at index 6, the last unit, so larger amounts stay in EiB.
    while (bytes >= 1024 && unit < 6) {
        bytes /= 1024;
        ++unit;
    }
    char text[64];
    // One decimal only below 10 and never for plain bytes: 1536 gives "1.5 KiB", 512 gives "512
    // bytes".
    std::snprintf(text, sizeof text, bytes < 10 && unit > 0 ? "%.1f %s" : "%.0f %s", bytes,
                  units[unit]);
    return text;
}

double PaintedWorldBytes(std::int32_t cols, std::int32_t rows, bool savedCells, double program)
{
    // Multiplied as doubles, because the product of two 32-bit sides can overflow an int.
    const double cells = static_cast<double>(cols) * static_cast<double>(rows);
    return program + cells * (kWorldBytesPerCell + kPaintingBytesPerCell) +
           (savedCells ? cells * sizeof(CellState) : 0);
}

void CheckWorldMemory(std::int32_t cols, std::int32_t rows, double needed, double available)
{
    if (needed <= available) return;
    throw BadInput("a grid of " + std::to_string(cols) + "x" + std::to_string(rows) +
                   " cells needs about " + FormatBytes(needed) + " of memory, more than the " +
                   FormatBytes(available) + " available");
}

} // namespace verdalis::results
