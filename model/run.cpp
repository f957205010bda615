// A run begun, stepped, saved and restored.
#include "run.h"

#include <limits>
#include <string>

#include "int_convert.h"
#include "run_seed.h"

namespace verdalis {

namespace {

// Turns a failed conversion into an empty optional, so that a caller can fall back with value_or
// instead of catching.
std::optional<std::int32_t> WholeNumber(const std::string& text)
{
    try {
        return StrToInt(text);
    } catch (const EConvertError&) {
        return std::nullopt;
    }
}

} // namespace

// Settles each input on its own: with percent 40 given, saved texts "30" and "abc" and a fallback
// death age of 5, the result is 40 and 5.
StepInputs RunStart::InputsFor(const GivenInputs& given, const StepInputs& fallback) const
{
    const auto saved = [&](const std::string SavedRun::*text, std::int32_t otherwise) {
        if (!this->saved) return otherwise;
        return WholeNumber(this->saved.get()->*text).value_or(otherwise);
    };
    return {.percent = given.percent.value_or(saved(&SavedRun::percentText, fallback.percent)),
            .deathAge = given.deathAge.value_or(saved(&SavedRun::deathAgeText, fallback.deathAge))};
}

bool ReadsAsStepInputs(const StepTexts& texts)
{
    try {
        ReadStepInputs(texts);
        return true;
    } catch (const EConvertError&) {
        return false;
    }
}

Run::Run(const WorldConfig& config, RunStart start) : world_(config), start_(std::move(start))
{
    curve_.assign(1, world_.LiveCount());
}

void Run::Repeat(std::optional<std::uint64_t> baseSeed, std::int64_t number)
{
    baseSeed_ = baseSeed;
    number_ = number;
}

// Stays at the largest number, since signed overflow would be undefined.
void Run::Next()
{
    if (number_ < std::numeric_limits<std::int64_t>::max()) ++number_;
}

std::optional<std::uint64_t> Run::SeedFor(const StepInputs& in, bool randomCells) const
{
    if (!baseSeed_) return std::nullopt;
    return RunSeed(*baseSeed_, in, randomCells, number_);
}

void Run::Begin(const StepInputs& in, bool randomCells, SavedRandom saved)
{
    const std::optional<std::uint64_t> seed = SeedFor(in, randomCells);
    if (start_.saved) {
        WorldState state = start_.saved->world;
        // Restore takes the random source from the state it is given, so putting the world's
        // current one there keeps it through the restore.
        if (seed || saved == SavedRandom::Kept) state.random = world_.Random().State();
        world_.Restore(state);
        if (seed) world_.SeedFixed(*seed);
        curve_ = start_.saved->curve;
    } else {
        // Seeding comes before Setup, so that the setup's own draws already come from the run's
        // seed.
        if (seed) world_.SeedFixed(*seed);
        world_.Setup(in.percent, randomCells, start_.pattern.get());
        curve_.assign(1, world_.LiveCount());
    }
    // Set only after the world has begun, so a throw above leaves the held inputs as they were.
    inputs_ = in;
    randomCells_ = randomCells;
}

StepInputs Run::SetupInputs(const StepTexts& texts) const
{
    const std::int32_t percent = StrToInt(texts.percent);
    return {.percent = percent,
            .deathAge = baseSeed_ ? StrToInt(texts.deathAge) : inputs_.deathAge};
}

std::int64_t Run::Step()
{
    const std::int64_t live = world_.Step(inputs_);
    if (keepCurve_) curve_.push_back(live);
    return live;
}

std::int64_t Run::Step(const StepTexts& texts)
{
    // Both texts are read before the assignment, so a bad one leaves inputs_ unchanged and no step
    // is taken.
    inputs_ = ReadStepInputs(texts);
    return Step();
}

void Run::Redrawn()
{
    // Later counts are what their steps gave; drawing starts no step.
    if (world_.StepCount() == 0 && curve_.size() == 1) curve_.front() = world_.LiveCount();
}

SavedRun Run::Snapshot(const StepTexts& texts) const
{
    return {.world = world_.Snapshot(),
            .curve = curve_,
            .percentText = std::string(texts.percent),
            .deathAgeText = std::string(texts.deathAge),
            .randomCells = randomCells_};
}

// The two strings are named locals so that they outlive the call that copies them.
SavedRun Run::Snapshot() const
{
    const std::string percent = std::to_string(inputs_.percent);
    const std::string deathAge = std::to_string(inputs_.deathAge);
    return Snapshot({.percent = percent, .deathAge = deathAge});
}

// The start, base seed and run number stay as they are; only the world, curve, inputs and
// randomCells_ are replaced.
void Run::Restore(const SavedRun& saved)
{
    world_.Restore(saved.world); // throws before anything changes
    curve_ = saved.curve;
    // An empty RunStart has no saved world, so a text that is no whole number falls straight back
    // to the input held now.
    inputs_ = RunStart{}.InputsFor(
        {.percent = WholeNumber(saved.percentText), .deathAge = WholeNumber(saved.deathAgeText)},
        inputs_);
    randomCells_ = saved.randomCells;
}

} // namespace verdalis
