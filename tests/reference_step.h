#pragma once

// The growth step as the rules read, cell by cell: first every cell's
// neighbour flag, then every cell's update, painted through TCell::Draw. The
// world's own step works the flags out as it sweeps and updates several cells
// at once; the tests pin it to this one.

#include <cstdint>

#include "matrix.h"
#include "units.h"
#include "world.h"
#include "world_access.h"

namespace verdalis::test {

// Sets neighbours[x][y] from the eight cells round (x, y), wrapping at the
// edges: 1 when the states add up to at least 1.
inline void CheckNeighbours(const World& w, Matrix<std::int32_t>& neighbours, int x, int y)
{
    std::int64_t sum = 0;
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
            int nx = x + dx, ny = y + dy;
            if (nx < 0) nx = w.Cols - 1;
            if (nx > w.Cols - 1) nx = 0;
            if (ny < 0) ny = w.Rows - 1;
            if (ny > w.Rows - 1) ny = 0;
            sum += w.Cell(nx, ny).State;
        }
    }
    sum -= w.Cell(x, y).State;
    neighbours[x][y] = sum >= 1 ? 1 : 0;
}

inline std::int64_t ReferenceStep(World& w, const StepInputs& in)
{
    RandomSource& random = WorldAccess::Random(w);
    random.Reseed();
    const double base = in.percent / 100.0;
    // All flags from the states at the start of the step.
    Matrix<std::int32_t> neighbours(w.Cols, w.Rows, 0);
    for (int y = 0; y < w.Rows; ++y)
        for (int x = 0; x < w.Cols; ++x)
            CheckNeighbours(w, neighbours, x, y);
    const std::int32_t step = w.StepCount();
    std::int64_t live = 0;
    TCanvas canvas(WorldAccess::DrawImage(w));
    for (int y = 0; y < w.Rows; ++y)
        for (int x = 0; x < w.Cols; ++x) {
            TCell c = w.Cell(x, y);
            c.Age = Wrap(U(step) - U(c.Born));
            if (c.Age > in.deathAge) {
                c.Age = 0;
                c.SetState(0);
                c.Prob = base;
            }
            if (neighbours[x][y] == 1) {
                const double r = random.NextDouble();
                if (r < c.Prob) {
                    if (c.State == 0) {
                        c.Born = step;
                        c.Age = 0;
                    }
                    c.SetState(1);
                } else {
                    if (c.Prob == base) c.Born = step;
                    c.Prob = c.Prob * c.Prob;
                }
            }
            c.Gray = Wrap((255u - 5u * U(c.Age)) * U(c.State));
            WorldAccess::Put(w, x, y, c);
            if (!w.DrawImage().Empty()) c.Draw(canvas);
            live += c.State;
        }
    WorldAccess::SetStepCount(w, Wrap(U(step) + 1u));
    return live;
}

} // namespace verdalis::test
