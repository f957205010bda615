// The statistics of a combination's runs: exact sums, and the sums behind a
// statistics row read back.
#include "step_stats.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace verdalis::results {

void StepStats::Reset(std::int32_t steps)
{
    n_ = 0;
    steps_.assign(static_cast<std::size_t>(steps) + 1, Sums{});
}

void StepStats::Add(const std::vector<std::int64_t>& live)
{
    if (live.size() != steps_.size())
        throw std::logic_error("a run with the wrong number of steps");
    for (std::size_t i = 0; i < live.size(); ++i) {
        Sums& s = steps_[i];
        const std::int64_t v = live[i];
        s.min = n_ == 0 ? v : std::min(s.min, v);
        s.max = n_ == 0 ? v : std::max(s.max, v);
        s.sum += v;
        s.sumSquares += static_cast<Wide>(v) * v;
        s.extinct += v == 0;
    }
    ++n_;
}

void StepStats::Add(std::int64_t n, const std::vector<Sums>& steps)
{
    if (steps.size() != steps_.size())
        throw std::logic_error("runs with the wrong number of steps");
    for (std::size_t i = 0; i < steps.size(); ++i) {
        Sums& s = steps_[i];
        const Sums& more = steps[i];
        s.min = n_ == 0 ? more.min : std::min(s.min, more.min);
        s.max = n_ == 0 ? more.max : std::max(s.max, more.max);
        s.sum += more.sum;
        s.sumSquares += more.sumSquares;
        s.extinct += more.extinct;
    }
    n_ += n;
}

double StepStats::Mean(std::int32_t step) const
{
    return static_cast<double>(steps_[step].sum) / static_cast<double>(n_);
}

double StepStats::Sd(std::int32_t step) const
{
    if (n_ < 2) return std::nan("");
    const Sums& s = steps_[step];
    // n * sum(v^2) - (sum v)^2 is exact and never negative, so a constant
    // series gives exactly 0.
    return SdOf(n_, static_cast<Wide>(n_) * s.sumSquares - s.sum * s.sum);
}

double StepStats::SdOf(std::int64_t n, Wide spread)
{
    const double runs = static_cast<double>(n);
    return std::sqrt(static_cast<double>(spread) / (runs * (runs - 1.0)));
}

std::optional<StepStats::Sums> StepStats::SumsOf(std::int64_t n, double mean, double sd,
                                                 std::int64_t min, std::int64_t max, double extinct)
{
    if (n < 1) return std::nullopt;
    const auto runs = static_cast<long double>(n);
    // A whole number c with c / n == value, as Mean and Extinct divide.
    const auto whole = [&](double value) -> std::optional<std::int64_t> {
        const long double guess = std::round(static_cast<long double>(value) * runs);
        if (!(std::fabs(guess) < 9e18L)) return std::nullopt;
        const auto c = static_cast<std::int64_t>(guess);
        for (std::int64_t d : {c, c - 1, c + 1})
            if (static_cast<double>(d) / static_cast<double>(n) == value) return d;
        return std::nullopt;
    };
    const std::optional<std::int64_t> sum = whole(mean), dead = whole(extinct);
    if (!sum || !dead) return std::nullopt;
    Sums s{.sum = *sum, .sumSquares = 0, .min = min, .max = max, .extinct = *dead};
    const Wide sum2 = s.sum * s.sum;
    if (n == 1) {
        s.sumSquares = sum2;
        return s;
    }
    // sd = sqrt(spread / (n (n - 1))) with spread = n * sumSquares - sum^2,
    // so spread is a whole number that leaves -sum^2 modulo n. Of those
    // within the rounding of sd, exactly one must give sd back.
    const long double guess = static_cast<long double>(sd) * sd * runs * (runs - 1);
    if (!(guess < 1e36L)) return std::nullopt;
    const auto span = static_cast<Wide>(guess * 1e-15L) + 2;
    if (span / n > 1'000'000) return std::nullopt; // far more candidates than a real file needs
    const Wide centre = static_cast<Wide>(std::round(guess));
    const Wide residue = ((-sum2) % n + n) % n;
    // The first candidate at or after centre - span, and never below 0.
    Wide first = std::max<Wide>(centre - span, 0);
    first += ((residue - first) % n + n) % n;
    std::optional<Wide> found;
    for (Wide spread = first; spread <= centre + span; spread += n) {
        if (SdOf(n, spread) != sd) continue;
        if (found) return std::nullopt; // two sums give the same sd: not pinned down
        found = spread;
    }
    if (!found) return std::nullopt;
    s.sumSquares = (*found + sum2) / n;
    return s;
}

double StepStats::Extinct(std::int32_t step) const
{
    return static_cast<double>(steps_[step].extinct) / static_cast<double>(n_);
}

} // namespace verdalis::results
