#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "canvas.h"
#include "cell_P.h"
#include "defaults.h"
#include "prob_table.h"
#include "random_source.h"
#include "step_pool.h"
#include "update_pass.h"

namespace verdalis {

// How a world is created: the grid's size in cells, the visible size of its
// drawing image, the inputs the first Setup reads, where its random numbers
// come from and whether it paints.
struct WorldConfig {
    std::int32_t cols = kDesignedCols;
    std::int32_t rows = kDesignedRows;
    // The visible part of the drawing image in pixels; 0: the whole grid,
    // kCellPitch pixels a cell. A panel may show a little more or a little
    // less than its whole cells (see ForPanel).
    int imageWidth = 0;
    int imageHeight = 0;
    std::string_view percentText = kDefaultPercentText;
    bool randomCells = false;
    // Asked row by row while the world is made and whenever Setup or Restore
    // fills it; false throws Interrupted (see KeepGoingWith).
    KeepGoing keepGoing = {};
    RandomSource random = RandomSource::FromClock();
    // Without painting there is no drawing image at all: a large grid then costs
    // its cells only. The rules and the random draws are the same either way.
    bool paint = true;
    // Threads a step runs on, the caller's included; the results are the
    // same for any number.
    int threads = 1;

    // The grid a drawing panel of width x height pixels holds, kCellPitch
    // pixels a cell (halves to even), its image the size of the panel. Throws
    // std::invalid_argument for a panel that holds no cell.
    static WorldConfig ForPanel(int width, int height);
};

// The threads a world of cols x rows cells steps on when nobody says: all of
// `cores` from kSharedStepCells cells on, where a step takes long enough for
// the waking of the threads to pay; below that, one. cores <= 0: the CPUs
// the process may run on (UsableCpus).
inline constexpr std::int64_t kSharedStepCells = 256 * 256;
// The most threads any program runs, a step's or a batch's.
inline constexpr int kMaxThreads = 1024;
int DefaultThreads(std::int32_t cols, std::int32_t rows, int cores = 0);
// Whether a step of cols x rows cells gains from being shared.
bool SharingPays(std::int32_t cols, std::int32_t rows);

// What one step reads, by name, so that the two numbers cannot change places
// unnoticed. The order is that of a batch's combinations and run seeds.
struct StepInputs {
    std::int32_t percent;  // the base growth probability, in percent
    std::int32_t deathAge; // a cell older than this many steps dies
};

// The same inputs as the window's edits hold them.
struct StepTexts {
    std::string_view percent;
    std::string_view deathAge;
};

// The inputs a step reads from their texts. Throws EConvertError for a text
// that is not a whole number, the death age's first, as the window reports it.
StepInputs ReadStepInputs(const StepTexts& texts);

// A start drawn on a grid of its own, width x height cells: the live cells'
// (column, row) in it. A setup from it places its cell (width / 2, height / 2),
// rounded down, on the world's centre cell, the other cells round it as the
// torus wraps, every one made alive as the centre seed is.
struct StartPattern {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::vector<std::pair<std::int32_t, std::int32_t>> live;
    bool operator==(const StartPattern&) const = default;
};

// The fields of a cell that a world goes on from; its place and size come
// from the grid.
struct CellState {
    double prob = 0.0;
    std::int32_t born = 0, age = 0, gray = 0, state = 0;
    bool operator==(const CellState&) const = default;
};

// Everything a world needs to go on exactly as it would have: the grid's
// size, the step count, every cell and the random source.
struct WorldState {
    std::int32_t cols = 0;
    std::int32_t rows = 0;
    std::int32_t stepCount = 0;
    std::vector<CellState> cells; // row by row: cells[y * cols + x]
    RandomState random;
    bool operator==(const WorldState&) const = default;
};

// The grid of cells on a torus, its step counter and the drawing image every
// cell paints itself into. Holds no user-interface object: the caller hands in
// the inputs and shows what comes out. Everything in it changes through
// Setup, Step, SetCell, Restore and SeedFixed alone; the rest is for reading.
class World {
public:
    // Creates the drawing image and the cells, then runs Setup. Throws
    // std::invalid_argument for a grid without a cell, EConvertError from
    // that first Setup, and Interrupted when config.keepGoing calls it off.
    explicit World(const WorldConfig& config = {});

    World(const World&) = delete;
    World& operator=(const World&) = delete;

    const std::int32_t Cols;
    const std::int32_t Rows;

    std::int32_t StepCount() const { return stepCount_; } // steps since the last Setup
    // The cell at column x, row y, every field as a TCell holds it (the world
    // keeps its cells more compactly, see cells_).
    TCell Cell(std::int32_t x, std::int32_t y) const;
    // Every cell's age and state, row by row: Ages()[y * Cols + x].
    std::span<const std::int32_t> Ages() const { return ages_; }
    std::span<const std::uint8_t> States() const { return states_; }
    // The gray of the cell at index y * Cols + x.
    std::int32_t GrayAt(std::size_t index) const;
    const TImage& DrawImage() const { return drawImage_; }

    // Who is asked row by row whether Setup and Restore go on; empty: no one.
    // Interrupted from either leaves the world half filled, fit only to be
    // thrown away.
    void KeepGoingWith(KeepGoing keepGoing) { keepGoing_ = std::move(keepGoing); }

    // The step count back to 0, every cell dead and black, the base
    // probability from percentText, the optional 21 random seeds and the
    // centre seed, or instead of it the start's live cells, all painted. A
    // bad percentText throws EConvertError after zeroing the step count and
    // the first cell's State only; a start larger than the grid throws
    // std::invalid_argument before anything changes.
    void Setup(std::string_view percentText, bool randomCells, const StartPattern* start = nullptr);
    // The same with the percentage as a number.
    void Setup(std::int32_t percent, bool randomCells, const StartPattern* start = nullptr);

    // The cell the centre seed takes, where a start's middle goes.
    std::int32_t CentreX() const { return RoundHalfEven(Cols, 2); }
    std::int32_t CentreY() const { return RoundHalfEven(Rows, 2); }
    // Whether the start is no wider and no higher than the grid.
    bool Fits(const StartPattern& start) const;

    // All the world needs to go on exactly.
    WorldState Snapshot() const;
    // The world as the snapshot was taken: cells, step count and random
    // source, the image repainted. Throws std::invalid_argument, the world
    // unchanged, for a snapshot of another grid, a State other than 0 or 1,
    // or a random state of all zeros.
    void Restore(const WorldState& state);

    // Makes the cell at column x, row y alive the way a setup's seed is made
    // alive, or dead and black; the step count, ages and probabilities stay.
    // Throws std::out_of_range for a cell outside the grid.
    void SetCell(std::int32_t x, std::int32_t y, bool alive);
    // Puts back the fields Cell(x, y) held (its place stays) and paints the
    // cell: what undoes SetCell exactly. Throws std::out_of_range as SetCell
    // does.
    void RestoreCell(std::int32_t x, std::int32_t y, const TCell& was);

    // One time step; returns the number of live cells after it.
    std::int64_t Step(const StepInputs& in);

    // From now on the random numbers are those of this seed, at every setup
    // and step, as a batch's run has them.
    void SeedFixed(std::uint64_t seed) { random_.SeedFixed(seed); }
    const RandomSource& Random() const { return random_; }

    std::int64_t LiveCount() const;

    // The threads a step runs on, the caller's included (at least 1). Each
    // step gives the same cells, image and random numbers whatever it is.
    int Threads() const { return threads_; }
    void SetThreads(int threads);

    // Round half to even of num / den, for num >= 0 and den > 0.
    static std::int32_t RoundHalfEven(std::int64_t num, std::int64_t den);

private:
    void CreateCells(std::string_view percentText, bool randomCells);
    void CheckFits(const StartPattern* start) const;
    void SetupWith(double base, bool randomCells, const StartPattern* start);
    void Seed(int x, int y);
    void CheckInside(std::int32_t x, std::int32_t y) const;
    std::size_t IndexOf(std::int32_t x, std::int32_t y) const
    {
        return static_cast<std::size_t>(y) * static_cast<std::size_t>(Cols) +
               static_cast<std::size_t>(x);
    }
    void SetLife(std::size_t index, std::int32_t state, std::int32_t gray);
    void Put(std::size_t index, const CellState& cell, ProbTable::Code prob);
    void PutCell(std::int32_t x, std::int32_t y, const TCell& cell);
    void Paint(std::size_t index);
    kernels::CellPlanes Planes();
    std::int64_t UpdateAndPaint(const StepInputs& in);
    kernels::Pass WholePass(const StepInputs& in);
    std::int64_t RunPass(const kernels::Pass& pass) const;
    std::int64_t SharedPass(const StepInputs& in);

    std::int32_t stepCount_ = 0;
    // The cells, one plane a field, row by row (index y * Cols + x): 12
    // bytes a cell with the ring. X, Y and Size follow from the place; Prob
    // is a code of probs_; Gray is the growth rule's (255 - 5 Age) State,
    // except for the cells in otherGrays_, which a setup, SetCell or Restore
    // gave another gray, until the next step works theirs out.
    std::vector<std::int32_t> borns_, ages_;
    std::vector<ProbTable::Code> probs_;
    std::vector<std::uint8_t> states_;
    ProbTable probTable_;
    std::unordered_map<std::size_t, std::int32_t> otherGrays_;
    TImage drawImage_;
    RandomSource random_;
    bool paint_;
    KeepGoing keepGoing_;
    // Working memory of a step, sized once with the grid.
    struct Scratch {
        // States at the start of a step with a one-cell border that repeats
        // the opposite edge, so the flags need no wrapping of their own.
        std::vector<std::uint8_t> ring;
        // Two rows of flags and draws for the update pass, and where a row's
        // draws go.
        std::vector<std::uint8_t> flags;
        std::vector<std::int32_t> drawAt;
        std::vector<std::uint64_t> draws;
    };
    Scratch scratch_;
    // A step shared by threads: each thread's rows of flags and draws, the
    // bands of rows the threads take in turn and how many draws each band
    // makes.
    int threads_ = 1;
    std::unique_ptr<StepPool> pool_;
    std::vector<Scratch> threadScratch_;
    std::vector<std::int64_t> bandDraws_;
    // How the update pass goes: in AVX-512 vectors where this processor has
    // them, else in plain code; both give the same results.
    enum class Kernel { Portable, Avx512 };
    static Kernel FastestKernel();
    Kernel kernel_ = Kernel::Portable;
    // The tests build their cases by hand, run every kernel the processor has
    // and step a world by the rules as they read (tests/world_access.h).
    friend struct WorldAccess;
};

} // namespace verdalis
