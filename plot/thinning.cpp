#include "thinning.h"

#include <algorithm>

namespace verdalis::plot {

QList<QPointF> Thinned(const std::vector<std::int32_t>& steps,
                       const std::function<double(std::size_t)>& value, Keep keep,
                       std::size_t budget)
{
    const std::size_t n = steps.size();
    QList<QPointF> points;
    const auto add = [&](std::size_t i) { points.append(QPointF(steps[i], value(i))); };
    if (n <= std::max<std::size_t>(budget, 4)) {
        points.reserve(static_cast<qsizetype>(n));
        for (std::size_t i = 0; i < n; ++i)
            add(i);
        return points;
    }
    const std::size_t runs = std::max<std::size_t>(budget / 2, 2);
    points.reserve(static_cast<qsizetype>(2 * runs + 2));
    add(0);
    for (std::size_t r = 0; r < runs; ++r) {
        // The inner points, 1 to n - 2, split into runs of nearly equal length.
        const std::size_t first = 1 + r * (n - 2) / runs, end = 1 + (r + 1) * (n - 2) / runs;
        if (first == end) continue;
        std::size_t low = first, high = first;
        double lowest = value(first), highest = lowest;
        for (std::size_t i = first + 1; i < end; ++i) {
            const double v = value(i);
            if (v < lowest) low = i, lowest = v;
            if (v > highest) high = i, highest = v;
        }
        // A band's edges share their steps, the run's first and last, so the
        // top edge never dips below the bottom one between two points.
        if (keep != Keep::Both) {
            const double edge = keep == Keep::Top ? highest : lowest;
            points.append(QPointF(steps[first], edge));
            if (end - 1 != first) points.append(QPointF(steps[end - 1], edge));
        } else {
            add(std::min(low, high));
            if (low != high) add(std::max(low, high));
        }
    }
    add(n - 1);
    return points;
}

} // namespace verdalis::plot
