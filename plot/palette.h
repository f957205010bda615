// The figures' colours: the lines' and the maps' scale.
#pragma once

#include <QColor>

namespace verdalis::plot {

// The i-th of count line colours. Up to eight lines take the Okabe-Ito
// colours, which people with the common colour-blindnesses tell apart; more
// lines are values in order (percents, death ages), so their hue turns in
// order from violet to red while their lightness alternates.
QColor LineColour(int i, int count);

// The map's sequential scale at t in [0, 1]: dark blue-violet to yellow,
// lightness rising throughout, so it reads in gray and with colour-blindness.
QColor ScaleColour(double t);

} // namespace verdalis::plot
