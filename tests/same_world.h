#pragma once

// Compares two worlds after the same steps: every cell field bit for bit, the
// counter, the flags (all 0 between steps) and, when asked, the visible picture.

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>

#include "world.h"

inline ::testing::AssertionResult SameWorld(const verdalis::World& a, const verdalis::World& b,
                                            bool comparePixels = true)
{
    if (a.StepCount != b.StepCount)
        return ::testing::AssertionFailure()
               << "counters " << a.StepCount << " and " << b.StepCount;
    for (int y = 0; y < a.Rows; ++y)
        for (int x = 0; x < a.Cols; ++x) {
            const verdalis::TCell& p = a.Cells[x][y];
            const verdalis::TCell& q = b.Cells[x][y];
            if (std::bit_cast<std::uint64_t>(p.Prob) != std::bit_cast<std::uint64_t>(q.Prob) ||
                p.Born != q.Born || p.Age != q.Age || p.Gray != q.Gray || p.X != q.X ||
                p.Y != q.Y || p.Size != q.Size || p.State != q.State)
                return ::testing::AssertionFailure() << "cell " << x << "," << y;
            if (a.Neighbours[x][y] != 0 || b.Neighbours[x][y] != 0)
                return ::testing::AssertionFailure() << "flag left at " << x << "," << y;
        }
    if (!comparePixels) return ::testing::AssertionSuccess();
    for (int y = 0; y < a.DrawImage.Height(); ++y)
        for (int x = 0; x < a.DrawImage.Width(); ++x)
            if (a.DrawImage.Pixel(x, y) != b.DrawImage.Pixel(x, y))
                return ::testing::AssertionFailure() << "pixel " << x << "," << y;
    return ::testing::AssertionSuccess();
}
