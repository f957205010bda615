#pragma once

// A copy of everything a step or a setup may change in a world, by field name,
// and the first place where two such copies differ. The model's, the
// kernels' and the window's tests all compare worlds with it.

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "world.h"

namespace verdalis::test {

// One cell's fields by name.
struct CellCopy {
    double prob;
    std::int32_t born, age, gray, x, y, size, state;

    static CellCopy Of(const World& w, int x, int y)
    {
        const TCell& c = w.Cell(x, y);
        return {.prob = c.Prob,
                .born = c.Born,
                .age = c.Age,
                .gray = c.Gray,
                .x = c.X,
                .y = c.Y,
                .size = c.Size,
                .state = c.State};
    }
    bool operator==(const CellCopy& o) const
    {
        // Prob bit for bit: -0.0 and 0.0, or two NaNs, are not the same result.
        return std::bit_cast<std::uint64_t>(prob) == std::bit_cast<std::uint64_t>(o.prob) &&
               born == o.born && age == o.age && gray == o.gray && x == o.x && y == o.y &&
               size == o.size && state == o.state;
    }
    // The first field that differs, by name.
    const char* Differs(const CellCopy& o) const
    {
        return std::bit_cast<std::uint64_t>(prob) != std::bit_cast<std::uint64_t>(o.prob) ? "Prob"
               : born != o.born                                                           ? "Born"
               : age != o.age                                                             ? "Age"
               : gray != o.gray                                                           ? "Gray"
               : state != o.state                                                         ? "State"
                                  : "X, Y or Size";
    }
};

// A world as it is now, copied out.
struct WorldCopy {
    int cols = 0, rows = 0;
    std::int32_t stepCount = 0;
    std::vector<CellCopy> cells;       // row by row
    int width = 0, height = 0;         // of the visible picture; 0 without it
    std::vector<std::uint32_t> pixels; // the visible picture, row by row

    explicit WorldCopy(const World& w, bool withPixels = true)
        : cols(w.Cols), rows(w.Rows), stepCount(w.StepCount())
    {
        cells.reserve(static_cast<std::size_t>(cols) * rows);
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < cols; ++x)
                cells.push_back(CellCopy::Of(w, x, y));
        if (!withPixels || w.DrawImage().Empty()) return;
        width = w.DrawImage().Width();
        height = w.DrawImage().Height();
        for (int y = 0; y < height; ++y)
            pixels.insert(pixels.end(), w.DrawImage().Row(y), w.DrawImage().Row(y) + width);
    }

    CellCopy& At(int x, int y) { return cells[static_cast<std::size_t>(y) * cols + x]; }
    CellCopy Cell(int x, int y) const { return cells[static_cast<std::size_t>(y) * cols + x]; }
    std::uint32_t Pixel(int x, int y) const
    {
        return pixels[static_cast<std::size_t>(y) * width + x];
    }

    bool operator==(const WorldCopy&) const = default;
};

// A world read in place, as a WorldCopy would hold it.
struct WorldView {
    const World& w;
    bool withPixels = true;
    int cols, rows;
    std::int32_t stepCount;
    int width, height;

    explicit WorldView(const World& world, bool pixels = true)
        : w(world), withPixels(pixels && !world.DrawImage().Empty()), cols(world.Cols),
          rows(world.Rows), stepCount(world.StepCount()),
          width(withPixels ? world.DrawImage().Width() : 0),
          height(withPixels ? world.DrawImage().Height() : 0)
    {
    }
    CellCopy Cell(int x, int y) const { return CellCopy::Of(w, x, y); }
    std::uint32_t Pixel(int x, int y) const { return w.DrawImage().Row(y)[x]; }
};

// Where a and b (each a WorldCopy or a WorldView) first differ, in words;
// empty when they are the same.
template <class A, class B> std::string FirstDifference(const A& a, const B& b)
{
    if (a.cols != b.cols || a.rows != b.rows) return "grid sizes";
    if (a.stepCount != b.stepCount)
        return "counters " + std::to_string(a.stepCount) + " and " + std::to_string(b.stepCount);
    for (int y = 0; y < a.rows; ++y)
        for (int x = 0; x < a.cols; ++x) {
            const CellCopy p = a.Cell(x, y), q = b.Cell(x, y);
            if (!(p == q))
                return std::string(p.Differs(q)) + " of cell " + std::to_string(x) + "," +
                       std::to_string(y);
        }
    if (a.width != b.width || a.height != b.height) return "picture sizes";
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            if (a.Pixel(x, y) != b.Pixel(x, y))
                return "pixel " + std::to_string(x) + "," + std::to_string(y);
    return {};
}

} // namespace verdalis::test
