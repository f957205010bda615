#pragma once

#include <QString>

namespace verdalis::plot {

class Figure;

// Whether path names a file a figure can be written to: .png or .svg, in any case.
bool IsFigureFile(const QString& path);

// Writes the figure as PNG or SVG, chosen by path's extension, under a
// temporary name that takes path's place only once the whole file is
// written, so a failure leaves whatever was there untouched. Returns the
// reason on failure, empty on success.
QString SaveFigure(Figure& figure, const QString& path);

} // namespace verdalis::plot
