#include "strokes.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "world.h"

namespace verdalis {

namespace {

// Cuts the path to the grid's rectangle [0, cols] x [0, rows]; false when it
// misses the rectangle altogether.
bool ClipToGrid(GridPoint& from, GridPoint& to, double cols, double rows)
{
    double enter = 0.0, leave = 1.0;
    const double dx = to.x - from.x, dy = to.y - from.y;
    // Each side as p t <= q: the part of the path on the grid's side of it.
    const double p[] = {-dx, dx, -dy, dy};
    const double q[] = {from.x, cols - from.x, from.y, rows - from.y};
    for (int side = 0; side < 4; ++side) {
        if (p[side] == 0.0) {
            if (q[side] < 0.0) return false;
            continue;
        }
        const double t = q[side] / p[side];
        if (p[side] < 0.0)
            enter = std::max(enter, t);
        else
            leave = std::min(leave, t);
    }
    if (enter > leave) return false;
    const GridPoint start = from;
    from = {start.x + enter * dx, start.y + enter * dy};
    to = {start.x + leave * dx, start.y + leave * dy};
    return true;
}

// Along one axis: where the path next meets a cell edge, and how far apart
// the edges are, both as a fraction of the path.
struct Axis {
    std::int32_t cell, last, step;
    double next, every;
};

Axis AxisOf(double from, double to, std::int32_t cells)
{
    const auto clamp = [cells](double v) {
        return static_cast<std::int32_t>(std::clamp(std::floor(v), 0.0, cells - 1.0));
    };
    Axis axis{clamp(from), clamp(to), to < from ? -1 : 1, 0.0, 0.0};
    const double length = std::abs(to - from);
    constexpr double never = std::numeric_limits<double>::infinity();
    axis.every = length > 0.0 ? 1.0 / length : never;
    const double edge = axis.step > 0 ? axis.cell + 1.0 : static_cast<double>(axis.cell);
    axis.next = length > 0.0 ? std::abs(edge - from) / length : never;
    return axis;
}

} // namespace

std::vector<CellPlace> CellsCrossed(GridPoint from, GridPoint to, std::int32_t cols,
                                    std::int32_t rows)
{
    std::vector<CellPlace> cells;
    if (cols < 1 || rows < 1 || !std::isfinite(from.x) || !std::isfinite(from.y) ||
        !std::isfinite(to.x) || !std::isfinite(to.y) || !ClipToGrid(from, to, cols, rows))
        return cells;
    Axis x = AxisOf(from.x, to.x, cols), y = AxisOf(from.y, to.y, rows);
    // One cell edge a move, so the count of moves is fixed from the start and
    // rounding cannot carry the walk past the last cell.
    const std::int64_t moves =
        std::abs(std::int64_t{x.last} - x.cell) + std::abs(std::int64_t{y.last} - y.cell);
    cells.reserve(static_cast<std::size_t>(moves) + 1);
    cells.push_back({x.cell, y.cell});
    for (std::int64_t i = 0; i < moves; ++i) {
        Axis& axis = y.cell == y.last || (x.cell != x.last && x.next <= y.next) ? x : y;
        axis.cell += axis.step;
        axis.next += axis.every;
        cells.push_back({x.cell, y.cell});
    }
    return cells;
}

void StrokeHistory::Begin(bool alive)
{
    End();
    inStroke_ = true;
    alive_ = alive;
    strokes_.emplace_back();
}

bool StrokeHistory::Draw(World& world, GridPoint from, GridPoint to)
{
    if (!inStroke_) return false;
    bool changed = false;
    for (const CellPlace& place : CellsCrossed(from, to, world.Cols, world.Rows)) {
        const TCell was = world.Cell(place.x, place.y);
        world.SetCell(place.x, place.y, alive_);
        const TCell now = world.Cell(place.x, place.y);
        // Only life and colour change, and a cell the stroke has already
        // made what it makes does not change again, so each is kept once.
        if (now.State == was.State && now.Gray == was.Gray) continue;
        strokes_.back().push_back({place, was});
        changed = true;
    }
    return changed;
}

void StrokeHistory::End()
{
    if (!inStroke_) return;
    inStroke_ = false;
    if (strokes_.back().empty()) strokes_.pop_back();
}

bool StrokeHistory::Undo(World& world)
{
    End();
    if (strokes_.empty()) return false;
    const std::vector<Kept>& last = strokes_.back();
    for (auto kept = last.rbegin(); kept != last.rend(); ++kept)
        world.RestoreCell(kept->place.x, kept->place.y, kept->was);
    strokes_.pop_back();
    return true;
}

void StrokeHistory::Clear()
{
    strokes_.clear();
    inStroke_ = false;
}

} // namespace verdalis
