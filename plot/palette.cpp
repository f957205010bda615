#include "palette.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace verdalis::plot {

QColor LineColour(int i, int count)
{
    // Yellow last: it is the hardest to see on white.
    static constexpr std::array<QRgb, 8> kOkabeIto = {0x0072B2, 0xD55E00, 0x009E73, 0xE69F00,
                                                      0xCC79A7, 0x56B4E9, 0x000000, 0xF0E442};
    if (count <= static_cast<int>(kOkabeIto.size())) return QColor(kOkabeIto[i % kOkabeIto.size()]);
    // The scale's bright yellow end is hard to see on white: stop short of it.
    return ScaleColour(0.85 * i / std::max(1, count - 1));
}

QColor ScaleColour(double t)
{
    static constexpr std::array<QRgb, 9> kStops = {0x440154, 0x482878, 0x3E4989, 0x31688E, 0x26828E,
                                                   0x1F9E89, 0x35B779, 0x6DCD59, 0xFDE725};
    if (!(t > 0)) return QColor(kStops.front()); // also NaN
    if (t >= 1) return QColor(kStops.back());
    const double at = t * (kStops.size() - 1);
    const auto i = static_cast<std::size_t>(std::floor(at));
    const double f = at - static_cast<double>(i);
    const QColor a(kStops[i]), b(kStops[i + 1]);
    const auto mix = [f](int x, int y) { return static_cast<int>(std::lround(x + (y - x) * f)); };
    return QColor(mix(a.red(), b.red()), mix(a.green(), b.green()), mix(a.blue(), b.blue()));
}

} // namespace verdalis::plot
