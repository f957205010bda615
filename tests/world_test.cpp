#include <gtest/gtest.h>
#include "world.h"
TEST(Smoke, Runs) { verdalis::World w; EXPECT_GE(w.Step("30","50"), 1.0); }
