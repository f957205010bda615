#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "canvas.h"
#include "cell_P.h"
#include "matrix.h"
#include "random_source.h"

namespace verdalis {

// How a world is created: the drawing panel's size in pixels, the inputs the
// first Setup reads, where its random numbers come from and whether it paints.
struct WorldConfig {
    int panelWidth = 404;
    int panelHeight = 404;
    std::string_view percentText = "50";
    bool randomCells = false;
    RandomSource random = RandomSource::FromClock();
    // Without painting there is no drawing image at all: a large grid then costs
    // its cells only. The rules and the random draws are the same either way.
    bool paint = true;
};

// The grid of cells on a torus, its neighbour flags, its step counter and the
// drawing image every cell paints itself into. Holds no user-interface object:
// the caller hands in the input texts and shows what comes out.
class World {
public:
    // Sizes the grid from the panel (4 pixels a cell, halves to even), creates
    // the drawing image and the cells, then runs Setup. Throws
    // std::invalid_argument for a panel that gives no cell, and EConvertError
    // from that first Setup.
    explicit World(const WorldConfig& config = {});

    World(const World&) = delete;
    World& operator=(const World&) = delete;

    const std::int32_t Cols;
    const std::int32_t Rows;
    std::int32_t StepCount = 0;      // steps since the last setup; the caller resets it
    Matrix<TCell> Cells;             // Cells[x][y]
    Matrix<std::int32_t> Neighbours; // 1 while a step has found a live neighbour
    TImage DrawImage;

    // Every cell dead and black, the base probability from percentText, the
    // optional 21 random seeds and the centre seed, all painted. Does not touch
    // StepCount. A bad percentText throws EConvertError after zeroing only the
    // first cell's State and flag.
    void Setup(std::string_view percentText, bool randomCells);

    // One time step; returns the number of live cells after it. A bad text
    // throws EConvertError before anything in the world changes.
    double Step(std::string_view deathText, std::string_view percentText);

    // Sets Neighbours[x][y] from the eight cells round (x, y), wrapping at the edges.
    void CheckNeighbours(int x, int y);

    std::int64_t LiveCount() const;
    bool Paints() const { return paint_; }
    RandomSource& Random() { return random_; }
    TCanvas Canvas() { return TCanvas(DrawImage); }

    // Round half to even of num / den, for num >= 0 and den > 0.
    static std::int32_t RoundHalfEven(std::int64_t num, std::int64_t den);

private:
    struct StepInputs {
        std::int32_t deathAge;
        double base;
    };

    World(const WorldConfig& config, std::int32_t cols, std::int32_t rows);
    void CreateCells(std::string_view percentText, bool randomCells);
    void Seed(int x, int y);
    void Paint(const TCell& cell);
    static StepInputs ReadInputs(std::string_view deathText, std::string_view percentText);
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
