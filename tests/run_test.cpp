// The run: its curve from step 0 on, the inputs a setup and a step read from
// texts, and the inputs a saved world goes on with.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "int_convert.h"
#include "run.h"
#include "run_seed.h"

namespace {

using verdalis::EConvertError;
using verdalis::GivenInputs;
using verdalis::RandomSource;
using verdalis::RunStart;
using verdalis::SavedRun;
using verdalis::StepInputs;

verdalis::WorldConfig Small() { return {.cols = 21, .rows = 17, .random = RandomSource::Fixed(3)}; }

// The curve holds the live cells of step 0 and of every step after it, as the
// world counts them, whichever way the steps are asked for.
TEST(Run, CurveIsTheLiveCountOfEveryStepFromZero)
{
    verdalis::Run run(Small());
    run.Repeat(9, 2);
    run.Begin({.percent = 60, .deathAge = 7}, true);
    verdalis::World world(Small());
    world.SeedFixed(verdalis::RunSeed(9, {.percent = 60, .deathAge = 7}, true, 2));
    world.Setup(60, true);
    std::vector<std::int64_t> want{world.LiveCount()};
    for (int k = 0; k < 30; ++k)
        want.push_back(world.Step({.percent = 60, .deathAge = 7}));
    EXPECT_EQ(run.Go(20, [](std::int64_t, std::int64_t) { return true; }), 20);
    EXPECT_EQ(run.Go(10, [](std::int64_t, std::int64_t done) { return done < 4; }), 4);
    for (int k = 0; k < 6; ++k)
        run.Step({.percent = "60", .deathAge = "7"});
    EXPECT_EQ(run.Curve(), want);
    EXPECT_EQ(run.world().StepCount(), 30);
}

// Cells drawn before the first step count at step 0; later ones change no
// count a step gave.
TEST(Run, DrawnCellsCountAtStepZeroOnly)
{
    verdalis::Run run(Small());
    run.Begin({.percent = 50, .deathAge = 30}, false);
    for (int x = 0; x < 5; ++x)
        run.world().SetCell(x, 0, true);
    run.Redrawn();
    EXPECT_EQ(run.Curve(), std::vector<std::int64_t>{6});
    const std::int64_t live = run.Step();
    run.world().SetCell(10, 10, true);
    run.Redrawn();
    EXPECT_EQ(run.Curve(), (std::vector<std::int64_t>{6, live}));
}

// A setup reads the percent first, and the death age only for a replay, whose
// seed needs it; a step reads the death age first. Nothing changes on a throw.
TEST(Run, TextsAreReadAsTheSetupAndTheStepReadThem)
{
    verdalis::Run run(Small());
    run.Begin({.percent = 50, .deathAge = 30}, false);
    const auto before = run.Curve();
    EXPECT_EQ(run.SetupInputs({.percent = "70", .deathAge = "x"}).percent, 70);
    EXPECT_EQ(run.SetupInputs({.percent = "70", .deathAge = "x"}).deathAge, 30);
    try {
        run.SetupInputs({.percent = "p", .deathAge = "d"});
        FAIL();
    } catch (const EConvertError& e) {
        EXPECT_NE(std::string(e.what()).find("'p'"), std::string::npos);
    }
    run.Repeat(1, 1);
    EXPECT_THROW(run.SetupInputs({.percent = "70", .deathAge = "x"}), EConvertError);
    try {
        run.Step({.percent = "p", .deathAge = "d"});
        FAIL();
    } catch (const EConvertError& e) {
        EXPECT_NE(std::string(e.what()).find("'d'"), std::string::npos);
    }
    EXPECT_EQ(run.Curve(), before);
    EXPECT_EQ(run.world().StepCount(), 0);
}

struct InputsCase {
    const char* name;
    const char* percentText;
    const char* deathAgeText;
    GivenInputs given;
    StepInputs want;
};

class SavedInputs : public ::testing::TestWithParam<InputsCase> {};

// A saved world goes on with its own inputs where they read as whole
// numbers, unless the caller gives others.
TEST_P(SavedInputs, AreTheWorldsOwnUnlessGiven)
{
    const InputsCase& c = GetParam();
    auto saved = std::make_shared<SavedRun>();
    saved->percentText = c.percentText;
    saved->deathAgeText = c.deathAgeText;
    const RunStart start{.saved = saved, .pattern = nullptr};
    const StepInputs got = start.InputsFor(c.given, {.percent = 50, .deathAge = 30});
    EXPECT_EQ(got.percent, c.want.percent);
    EXPECT_EQ(got.deathAge, c.want.deathAge);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SavedInputs,
    ::testing::Values(InputsCase{"Saved", "10", "8", {}, {10, 8}},
                      InputsCase{"PercentGiven", "10", "8", {60, std::nullopt}, {60, 8}},
                      InputsCase{"DeathAgeGiven", "10", "8", {std::nullopt, 20}, {10, 20}},
                      InputsCase{"HexAndBlanks", " $A", "0x8", {}, {10, 8}},
                      InputsCase{"NotANumber", "ten", "8x", {}, {50, 30}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SavedInputs, WithoutASavedWorldAreTheFallbackOrGiven)
{
    EXPECT_EQ(RunStart{}.InputsFor({std::nullopt, 9}, {50, 30}).deathAge, 9);
    EXPECT_EQ(RunStart{}.InputsFor({}, {50, 30}).percent, 50);
}

} // namespace
