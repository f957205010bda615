// Figures saved as files, for verdalis-plot -o and the figure window.
#pragma once

#include <QString>

namespace verdalis::plot {

class Figure;

// Whether path names a file a figure can be written to: .png, .svg or .pdf,
// in any case.
bool IsFigureFile(const QString& path);
// Those endings as a message names them.
QString FigureFileKinds();

// Writes the figure as PNG, SVG or PDF, chosen by path's extension, by the output
// rule (results::OutputFile): a regular file through path.partial, renamed
// once whole, so a failure leaves whatever was there untouched; a device or
// FIFO in place, never replaced. Returns the reason on failure, empty on
// success.
QString SaveFigure(Figure& figure, const QString& path);

} // namespace verdalis::plot
