#pragma once

// Compares two worlds after the same steps: every cell field bit for bit, the
// counter and, when asked, the visible picture.

#include <gtest/gtest.h>

#include <string>

#include "world.h"
#include "world_copy.h"

template <class A, class B>::testing::AssertionResult SameState(const A& a, const B& b)
{
    const std::string difference = verdalis::test::FirstDifference(a, b);
    if (difference.empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << difference;
}

// A world and a copy of what it was.
inline ::testing::AssertionResult SameWorld(const verdalis::test::WorldCopy& a,
                                            const verdalis::test::WorldCopy& b)
{
    return SameState(a, b);
}

// Two worlds stepped alike.
inline ::testing::AssertionResult SameWorld(const verdalis::World& a, const verdalis::World& b,
                                            bool comparePixels = true)
{
    return SameState(verdalis::test::WorldView(a, comparePixels),
                     verdalis::test::WorldView(b, comparePixels));
}
