// Round ticks for value axes, shared by the window's chart and the figures.
#include "ticks.h"

#include <algorithm>
#include <cmath>

namespace verdalis {

double NiceStep(double span, int intervals)
{
    if (!(span > 0.0) || !std::isfinite(span) || intervals < 1) return 1.0;
    const double raw = span / intervals;
    const double decade = std::pow(10.0, std::floor(std::log10(raw)));
    double best = decade;
    for (const double factor : {2.0, 5.0, 10.0}) {
        const double step = factor * decade;
        if (std::abs(std::log(step / raw)) < std::abs(std::log(best / raw))) best = step;
    }
    return best;
}

double FirstTick(double low, double step)
{
    const double first = std::ceil(low / step) * step;
    return first == 0.0 ? 0.0 : first; // no "-0" label
}

int TickDecimals(double step)
{
    if (!(step > 0.0) || !std::isfinite(step)) return 0;
    // The small allowance keeps 0.01, whose logarithm may come out a hair
    // below -2, at two decimals.
    return std::max(0, -static_cast<int>(std::floor(std::log10(step) + 1e-9)));
}

} // namespace verdalis
