#pragma once

#include <QList>
#include <QPointF>

#include <cstdint>
#include <functional>
#include <vector>

namespace verdalis::plot {

// What a thinned series keeps of each run of neighbouring points: the
// highest value across the run (the top edge of a band), the lowest (its
// bottom edge), or the highest and lowest points in their order (a line,
// whose peaks and dips must stay).
enum class Keep { Top, Bottom, Both };

// The points (steps[i], value(i)), as they are when there are at most budget
// of them; otherwise in about budget / 2 runs of neighbours, each giving at
// most two points, with the first and the last point always kept. Top and
// Bottom give their value at the run's first and last step, the same steps
// for both edges, so a band drawn from them covers every value and its edges
// never cross.
QList<QPointF> Thinned(const std::vector<std::int32_t>& steps,
                       const std::function<double(std::size_t)>& value, Keep keep,
                       std::size_t budget);

} // namespace verdalis::plot
