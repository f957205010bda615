// The colours of the figures: line colours that a reader tells apart, and
// the sequential scale of the maps.
#include "palette.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace verdalis::plot {

namespace {

struct Rgb {
    double r, g, b; // 0 to 1 inside sRGB's gamut
    bool Inside() const { return std::min({r, g, b}) >= 0.0 && std::max({r, g, b}) <= 1.0; }
};

// sRGB of a CIE L*a*b* colour (D65 white), unclipped.
Rgb FromLab(double l, double a, double b)
{
    const auto inverse = [](double t) {
        constexpr double d = 6.0 / 29.0;
        return t > d ? t * t * t : 3 * d * d * (t - 4.0 / 29.0);
    };
    const double fy = (l + 16) / 116;
    const double x = 0.95047 * inverse(fy + a / 500), y = inverse(fy),
                 z = 1.08883 * inverse(fy - b / 200);
    const auto gamma = [](double v) {
        return v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
    };
    return {gamma(3.2406 * x - 1.5372 * y - 0.4986 * z),
            gamma(-0.9689 * x + 1.8758 * y + 0.0415 * z),
            gamma(0.0557 * x - 0.2040 * y + 1.0570 * z)};
}

// The colour of this lightness and hue (degrees) with as much of the chroma
// asked for as sRGB can show.
QColor FromLch(double l, double chroma, double hue)
{
    const double h = hue * std::numbers::pi / 180;
    const auto at = [&](double c) { return FromLab(l, c * std::cos(h), c * std::sin(h)); };
    double low = 0, high = chroma;
    if (!at(high).Inside())
        for (int i = 0; i < 30; ++i) {
            const double mid = (low + high) / 2;
            (at(mid).Inside() ? low : high) = mid;
        }
    const Rgb c = at(at(high).Inside() ? high : low);
    return QColor::fromRgbF(static_cast<float>(c.r), static_cast<float>(c.g),
                            static_cast<float>(c.b));
}

} // namespace

QColor LineColour(int i, int count)
{
    // Yellow last: it is the hardest to see on white.
    static constexpr std::array<QRgb, 8> kOkabeIto = {0x0072B2, 0xD55E00, 0x009E73, 0xE69F00,
                                                      0xCC79A7, 0x56B4E9, 0x000000, 0xF0E442};
    if (count <= static_cast<int>(kOkabeIto.size())) return QColor(kOkabeIto[i % kOkabeIto.size()]);
    // Values in order: the hue turns from violet through blue, green and
    // brown to red, and the lightness steps down and up from one value to the
    // next, so that neighbours differ in both (a scale's evenly spaced colours
    // differed too little: nine of them gave four near-identical purples).
    // Every one keeps a contrast of at least 2.5 to the white ground.
    const double t = static_cast<double>(i) / (count - 1);
    return FromLch(35 + 20 * t + (i % 2 == 0 ? -10 : 10), 60, 300 - 300 * t);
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
