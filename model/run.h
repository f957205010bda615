// A run: one world, what it began from, its seed and run number, the inputs
// it steps with and its curve of live counts. The window, the batch tool and
// the Python module each hold one, so that they begin and step alike.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "world.h"

namespace verdalis {

// A world saved to go on from: every cell and the random source, the curve
// since its setup and the inputs as the window's boxes held them.
struct SavedRun {
    WorldState world;                // the grid, the step count, the cells, the random source
    std::vector<std::int64_t> curve; // live cells after each step since the setup, step 0 first
    std::string percentText{kDefaultPercentText};
    std::string deathAgeText{kDefaultDeathAgeText};
    bool randomCells = false;
    bool operator==(const SavedRun&) const = default;

    // Whether the random numbers come from the clock: such a world goes on
    // as it would have only with the source saved, and was not a batch's run.
    bool FromClock() const { return !world.random.fixed; }
};

// The step inputs a caller gives; a missing one is left to the start.
struct GivenInputs {
    std::optional<std::int32_t> percent;
    std::optional<std::int32_t> deathAge;
};

// What a run begins from besides the centre seed. Shared, so that every run
// of a batch reads the one copy.
struct RunStart {
    std::shared_ptr<const SavedRun> saved;       // a saved world the run goes on from
    std::shared_ptr<const StartPattern> pattern; // else a pattern set on the centre
    // Neither: the centre seed.

    // The inputs a run from this start steps with: those given; for the ones
    // not given a saved world's own where its text is a whole number, else
    // the fallback's. A world goes on with the inputs it was saved with.
    StepInputs InputsFor(const GivenInputs& given, const StepInputs& fallback) const;
};

// Whether both texts read as the step reads them.
bool ReadsAsStepInputs(const StepTexts& texts);

// Where a saved world's random numbers come from when the run has no seed.
enum class SavedRandom {
    Saved, // the saved source: the world goes on exactly as it would have
    Kept,  // the world's own source (the window's clock), not the file's
};

// One run of the model. Everything in it changes through Begin, Step, Go,
// Restore and Redrawn; the world may be drawn on between steps (then call
// Redrawn).
class Run {
public:
    // A world made from config, which runs begin from start. Throws as the
    // World's constructor does.
    explicit Run(const WorldConfig& config, RunStart start = {});

    World& world() { return world_; }
    const World& world() const { return world_; }
    const RunStart& Start() const { return start_; }
    // What the next Begin begins from.
    void StartFrom(RunStart start) { start_ = std::move(start); }

    // The batch's base seed and run number this run repeats; none: its random
    // numbers come from its world's source.
    void Repeat(std::optional<std::uint64_t> baseSeed, std::int64_t number);
    std::optional<std::uint64_t> BaseSeed() const { return baseSeed_; }
    std::int64_t Number() const { return number_; }
    // The next run of the same batch (none past the largest number).
    void Next();

    // Begins the run from its start, as the batch begins every run: from a
    // saved world, every cell and the step count as saved (in.percent and
    // randomCells play no part), else through Setup with the pattern or the
    // centre seed, the 21 random cells first when randomCells asks. With a
    // base seed the random numbers are those of RunSeed, whatever a saved
    // world says; without one, `saved` says whose. The curve starts with the
    // saved world's, else with the live cells of the setup. Throws
    // std::invalid_argument for a start that does not fit the grid.
    void Begin(const StepInputs& in, bool randomCells, SavedRandom saved = SavedRandom::Saved);
    // The inputs a setup needs from the boxes' texts: the percent, and the
    // death age only when the seed needs it; the death age held otherwise.
    // Throws EConvertError, the percent's first, before anything changes.
    StepInputs SetupInputs(const StepTexts& texts) const;

    const StepInputs& Inputs() const { return inputs_; }
    bool RandomCells() const { return randomCells_; }

    // One step with the inputs held; returns the live cells after it, which
    // the curve keeps.
    std::int64_t Step();
    // One step with the inputs these texts hold from now on. Throws
    // EConvertError, the death age's first, before anything changes.
    std::int64_t Step(const StepTexts& texts);
    // Up to n steps; after each, after(live) says whether to go on. Returns
    // the steps done.
    template <class After> std::int64_t Go(std::int64_t n, After&& after)
    {
        for (std::int64_t i = 0; i < n;)
            if (!after(Step(), ++i)) return i;
        return n;
    }

    // The live cells after every step since the setup, step 0 first.
    const std::vector<std::int64_t>& Curve() const { return curve_; }
    // Whether Step adds to the curve: a batch keeps each run's counts in its
    // own result, and a curve kept beside them would double that memory.
    void KeepCurve(bool keep) { keepCurve_ = keep; }
    // The cells were drawn on. Before the first step the curve's step 0
    // becomes the live cells now, so that a run counts the cells it starts
    // with, drawn ones included; later counts stay what their steps gave.
    void Redrawn();

    // All the run needs to go on exactly; the inputs as these texts, or as
    // the numbers held.
    SavedRun Snapshot(const StepTexts& texts) const;
    SavedRun Snapshot() const;
    // The run as saved: cells, step count, random source and curve; the
    // inputs where the saved texts are whole numbers. Throws
    // std::invalid_argument, the run unchanged, as World::Restore does.
    void Restore(const SavedRun& saved);

private:
    std::optional<std::uint64_t> SeedFor(const StepInputs& in, bool randomCells) const;

    World world_;
    RunStart start_;
    std::optional<std::uint64_t> baseSeed_;
    std::int64_t number_ = 1;
    StepInputs inputs_{};
    bool randomCells_ = false;
    std::vector<std::int64_t> curve_;
    bool keepCurve_ = true;
};

} // namespace verdalis
