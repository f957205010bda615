// Round ticks for value axes: the one rule the window's chart and every
// figure of verdalis-plot place their ticks and write their labels by.
#pragma once

namespace verdalis {

// The tick step of 1, 2 or 5 times a power of ten that cuts span into the
// number of intervals nearest to `intervals` (nearest as a ratio, so 7.5 and
// 3.3 intervals are as far from 5). 1 for an empty or non-finite span.
double NiceStep(double span, int intervals);

// The first multiple of step at or above low: where the ticks start.
double FirstTick(double low, double step);

// Decimals that write every multiple of step exactly, with no exponent: 0
// for steps of 1 and more, 1 for 0.2 and 0.5, 2 for 0.05. A label is a
// plain number at any size: 1000000, never 1e+06.
int TickDecimals(double step);

} // namespace verdalis
