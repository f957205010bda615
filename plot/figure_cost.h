// What a figure may hold: checked before anything is drawn, so that a batch
// too large for one figure is refused in one line instead of drawn for minutes.
#pragma once

#include "figure.h"

namespace verdalis::plot {

// The most panels of curves, curves in a panel, and values along a map's axis.
inline constexpr std::size_t kMaxPanels = 36;
inline constexpr std::size_t kMaxCurvesInPanel = 20;
inline constexpr std::size_t kMaxMapValues = 200;

// Throws results::BadInput naming what is too large and what to do instead.
void CheckDrawable(const PlotData& data, const FigureOptions& options);

} // namespace verdalis::plot
