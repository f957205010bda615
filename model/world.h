#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "canvas.h"
#include "cell_P.h"
#include "matrix.h"
#include "random_source.h"

namespace verdalis {

// How a world is created: the grid's size in cells, the visible size of its
// drawing image, the inputs the first Setup reads, where its random numbers
// come from and whether it paints.
struct WorldConfig {
    std::int32_t cols = 101;
    std::int32_t rows = 101;
    // The visible part of the drawing image in pixels; 0: the whole grid,
    // kCellPitch pixels a cell. A panel may show a little more or a little
    // less than its whole cells (see ForPanel).
    int imageWidth = 0;
    int imageHeight = 0;
    std::string_view percentText = "50";
    bool randomCells = false;
    RandomSource random = RandomSource::FromClock();
    // Without painting there is no drawing image at all: a large grid then costs
    // its cells only. The rules and the random draws are the same either way.
    bool paint = true;

    // The grid a drawing panel of width x height pixels holds, kCellPitch
    // pixels a cell (halves to even), its image the size of the panel. Throws
    // std::invalid_argument for a panel that holds no cell.
    static WorldConfig ForPanel(int width, int height);
};

// The grid of cells on a torus, its neighbour flags, its step counter and the
// drawing image every cell paints itself into. Holds no user-interface object:
// the caller hands in the input texts and shows what comes out.
class World {
public:
    // Creates the drawing image and the cells, then runs Setup. Throws
    // std::invalid_argument for a grid without a cell, and EConvertError from
    // that first Setup.
    explicit World(const WorldConfig& config = {});

    World(const World&) = delete;
    World& operator=(const World&) = delete;

    const std::int32_t Cols;
    const std::int32_t Rows;
    std::int32_t StepCount = 0; // steps since the last setup; the caller resets it
    Matrix<TCell> Cells;        // Cells[x][y]
    // The plain reference of the step's neighbour pass, with CheckNeighbours:
    // the step itself works its flags out in the update pass and leaves this
    // all 0 (see sweep.h); the tests compare the two.
    Matrix<std::int32_t> Neighbours;
    TImage DrawImage;

    // Every cell dead and black, the base probability from percentText, the
    // optional 21 random seeds and the centre seed, all painted. Does not touch
    // StepCount. A bad percentText throws EConvertError after zeroing only the
    // first cell's State and flag.
    void Setup(std::string_view percentText, bool randomCells);
    // The same with the percentage as a number, which cannot fail.
    void Setup(std::int32_t percent, bool randomCells);

    // One time step; returns the number of live cells after it. A bad text
    // throws EConvertError before anything in the world changes.
    double Step(std::string_view deathText, std::string_view percentText);
    // The same with the inputs as numbers, as the batch tool has them.
    double Step(std::int32_t deathAge, std::int32_t percent);

    // Sets Neighbours[x][y] from the eight cells round (x, y), wrapping at the
    // edges: the neighbour rule as it reads, kept as the reference for the
    // step's own pass (see Neighbours).
    void CheckNeighbours(int x, int y);

    std::int64_t LiveCount() const;
    RandomSource& Random() { return random_; }
    TCanvas Canvas() { return TCanvas(DrawImage); }

    // Round half to even of num / den, for num >= 0 and den > 0.
    static std::int32_t RoundHalfEven(std::int64_t num, std::int64_t den);

private:
    struct StepInputs {
        std::int32_t deathAge;
        double base;
    };

    void CreateCells(std::string_view percentText, bool randomCells);
    void SetupWith(double base, bool randomCells);
    void Seed(int x, int y);
    void Paint(const TCell& cell);
    static StepInputs ReadInputs(std::string_view deathText, std::string_view percentText);
    double StepWith(const StepInputs& in);
    std::int64_t UpdateAndPaint(const StepInputs& in);

    RandomSource random_;
    bool paint_;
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
    // How the update pass goes: the widest vectors this processor has, else
    // plain code; all give the same results.
    enum class Kernel { Portable, Avx2, Avx512 };
    static Kernel FastestKernel();
    Kernel kernel_ = Kernel::Portable;
    friend struct WorldKernels; // lets the tests run every kernel the processor has
};

} // namespace verdalis
