// The in-order buffer of finished runs.
#include "in_order.h"

#include <stdexcept>
#include <string>
#include <utility>

namespace verdalis::batch {

// Finished runs sit in a map sorted by index, so the first entry is the one candidate to leave,
// and it leaves when its index equals next_. A caller either pairs TakeNext with Written, or calls
// Flush; between TakeNext and Written the turn stays put and both TakeNext and Flush give nothing.
void InOrder::Add(std::int64_t job, results::RunResult run)
{
    if (job < next_)
        throw std::logic_error("run " + std::to_string(job) + " arrived after it was written");
    if (!held_.emplace(job, std::move(run)).second)
        throw std::logic_error("run " + std::to_string(job) + " arrived twice");
}

std::optional<results::RunResult> InOrder::TakeNext()
{
    if (!Ready()) return std::nullopt;
    const auto it = held_.begin();
    results::RunResult run = std::move(it->second);
    held_.erase(it);
    taken_ = true;
    return run;
}

void InOrder::Written()
{
    if (!taken_) throw std::logic_error("no run is taken out to be written");
    taken_ = false;
    ++next_;
}

std::int64_t InOrder::Flush(results::RunSink& sink)
{
    std::int64_t given = 0;
    while (Ready()) {
        const auto it = held_.begin();
        sink.RunDone(it->second);
        held_.erase(it);
        ++next_;
        ++given;
    }
    return given;
}

} // namespace verdalis::batch
