#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

#include "runner.h"

namespace verdalis::batch {

// A one-line progress bar on a terminal: runs done, steps per second, time
// left. Redraws itself in place with a carriage return and clears the line
// when done.
class ProgressBar : public BatchTicker {
public:
    ProgressBar(std::FILE* terminal, const BatchProgress& progress, std::int64_t totalRuns,
                std::int64_t totalSteps);
    void Tick() override;
    void Finish();

    // The bar's text, without the carriage return.
    static std::string Line(std::int64_t runsDone, std::int64_t totalRuns, std::int64_t stepsDone,
                            std::int64_t totalSteps, double seconds);

private:
    std::FILE* terminal_;
    const BatchProgress& progress_;
    std::int64_t totalRuns_, totalSteps_;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point drawn_{};
    std::size_t shown_ = 0; // length of the line on screen
};

} // namespace verdalis::batch
