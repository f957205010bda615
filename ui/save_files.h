#pragma once

#include <QString>

#include <cstdint>
#include <vector>

class QImage;
class QWidget;

namespace verdalis {

class TRChart;

struct SavedRun;

// Each writer makes the file in memory and writes it by the output rule every
// program follows (results::OutputFile): through TARGET.partial, which takes
// the target's place only once it is complete, so a failed save (a folder
// that cannot be written, a full disk) leaves a file already there as it
// was; a device or FIFO is written in place, never replaced. Each returns why
// it failed, or an empty text.

// The picture as a PNG, every pixel repeated scale x scale times: an
// enlargement without smoothing.
QString SavePicture(const QImage& picture, int scale, const QString& path);

// The curve as CSV: a header "step,live", then one row per step from 0.
QString SaveCurve(const std::vector<std::int64_t>& live, const QString& path);
// The CSV text SaveCurve writes.
std::string CurveCsv(const std::vector<std::int64_t>& live);

// A world with everything needed to go on from it (results/world_file.h);
// compressed for a path ending in .gz or .zst.
QString SaveWorld(const SavedRun& world, const QString& path);

// The chart as it is on screen, scale times as large: SVG for a path ending
// in .svg (any case), else PNG.
QString SaveChart(TRChart& chart, int scale, const QString& path);

} // namespace verdalis
