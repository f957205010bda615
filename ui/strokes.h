// Strokes of the mouse on a stopped world: the cells a pointer's path
// crosses, and the history that undoes the strokes one by one.
#pragma once

#include <cstdint>
#include <vector>

#include "cell_P.h"

namespace verdalis {

class World;

// A point on the grid in cells: (2.5, 0.5) is the middle of cell (2, 0).
struct GridPoint {
    double x;
    double y;
};

struct CellPlace {
    std::int32_t x;
    std::int32_t y;
    bool operator==(const CellPlace&) const = default;
};

// Every cell of a cols x rows grid that the straight path from `from` to `to`
// passes through, in the order met, from the cell under `from` on. Where the
// path runs exactly through a corner, one of the two side cells is taken as
// well, so the cells always join edge to edge. The parts of the path off the
// grid give nothing: the grid wraps for the cells, not for the pointer.
std::vector<CellPlace> CellsCrossed(GridPoint from, GridPoint to, std::int32_t cols,
                                    std::int32_t rows);

// The strokes drawn since the world last stepped or was set up. Each keeps
// the cells it changed as they were before it first touched them, so that
// an undo puts back every field, not only life and death.
class StrokeHistory {
public:
    // A stroke begins: the cells it crosses become alive, or dead.
    void Begin(bool alive);
    bool InStroke() const { return inStroke_; }
    // Draws the cells crossed from `from` to `to` into the world; outside a
    // stroke nothing happens. Returns whether a cell changed.
    bool Draw(World& world, GridPoint from, GridPoint to);
    // A stroke that changed no cell leaves nothing to undo.
    void End();

    // Whether a stroke changed a cell (the one under way too).
    bool CanUndo() const
    {
        return strokes_.size() > 1 || (!strokes_.empty() && !strokes_.back().empty());
    }
    // Ends a stroke still being drawn, then puts back the cells of the last
    // stroke. Returns whether there was one.
    bool Undo(World& world);
    // The world moved on (a step, a setup, another world opened): what was
    // kept no longer describes it.
    void Clear();

private:
    struct Kept {
        CellPlace place;
        TCell was;
    };
    std::vector<std::vector<Kept>> strokes_;
    bool inStroke_ = false;
    bool alive_ = true;
};

} // namespace verdalis
