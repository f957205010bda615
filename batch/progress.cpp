/*
 * Turns a batch's shared counters into one terminal line that overwrites itself. Tick reads the
 * step and run counters, has Line lay out the text, and pads it over the previous text; RunBatch
 * calls it from its writing loop, so drawing happens on the thread that hands out finished runs.
 * The length in shown_ ties the calls together: zero means nothing is on screen, and Finish wipes
 * that many columns.
 */
#include "progress.h"

#include <algorithm>
#include <cmath>

namespace verdalis::batch {

namespace {

// Rounds to whole seconds, with negative input shown as 0:00: 59.6 gives 1:00 and 3725 gives
// 1:02:05.
std::string Duration(double seconds)
{
    const auto s = static_cast<std::int64_t>(std::llround(std::max(0.0, seconds)));
    char buffer[32];
    if (s >= 3600)
        std::snprintf(buffer, sizeof buffer, "%lld:%02lld:%02lld", static_cast<long long>(s / 3600),
                      static_cast<long long>(s / 60 % 60), static_cast<long long>(s % 60));
    else
        std::snprintf(buffer, sizeof buffer, "%lld:%02lld", static_cast<long long>(s / 60),
                      static_cast<long long>(s % 60));
    return buffer;
}

} // namespace

ProgressBar::ProgressBar(std::FILE* terminal, const BatchProgress& progress, std::int64_t totalRuns,
                         std::int64_t totalSteps)
    : terminal_(terminal), progress_(progress), totalRuns_(totalRuns), totalSteps_(totalSteps),
      start_(std::chrono::steady_clock::now())
{
}

std::string ProgressBar::Line(std::int64_t runsDone, std::int64_t totalRuns, std::int64_t stepsDone,
                              std::int64_t totalSteps, double seconds)
{
    constexpr int kWidth = 30;
    // Steps move the bar inside long runs; a batch without steps falls back to runs, where the
    // floor of 1 keeps an empty batch from dividing by zero.
    const double part =
        totalSteps > 0
            ? std::clamp(static_cast<double>(stepsDone) / static_cast<double>(totalSteps), 0.0, 1.0)
            : static_cast<double>(runsDone) /
                  static_cast<double>(std::max<std::int64_t>(1, totalRuns));
    const int filled = static_cast<int>(part * kWidth);
    std::string line(1, '[');
    line.append(static_cast<std::size_t>(filled), '#');
    line.append(static_cast<std::size_t>(kWidth - filled), '.');
    line += "] ";
    line += std::to_string(runsDone) + "/" + std::to_string(totalRuns) + " runs";
    if (seconds > 0.0 && stepsDone > 0) {
        // The average since the start, not the current speed: 500 of 2000 steps after 10 seconds
        // give 50 steps/s and 0:30 left.
        const double rate = static_cast<double>(stepsDone) / seconds;
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "  %.0f steps/s", rate);
        line += buffer;
        line += "  " + Duration(static_cast<double>(totalSteps - stepsDone) / rate) + " left";
    }
    return line;
}

void ProgressBar::Tick()
{
    using namespace std::chrono_literals;
    const auto now = std::chrono::steady_clock::now();
    if (shown_ > 0 && now - drawn_ < 100ms) return;
    drawn_ = now;
    const double seconds = std::chrono::duration<double>(now - start_).count();
    const std::string line = Line(progress_.runsWritten.load(), totalRuns_, progress_.steps.load(),
                                  totalSteps_, seconds);
    // Pad with blanks over what a longer earlier line left behind.
    const std::size_t pad = shown_ > line.size() ? shown_ - line.size() : 0;
    std::fprintf(terminal_, "\r%s%s", line.c_str(), std::string(pad, ' ').c_str());
    std::fflush(terminal_);
    shown_ = line.size();
}

void ProgressBar::Finish()
{
    if (shown_ == 0) return;
    // The second return leaves the cursor at column 0 for whatever is printed next.
    std::fprintf(terminal_, "\r%s\r", std::string(shown_, ' ').c_str());
    std::fflush(terminal_);
    shown_ = 0;
}

} // namespace verdalis::batch
