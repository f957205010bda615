#include "world.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>

#include "int_convert.h"

namespace verdalis {

namespace {

constexpr int kPitch = 4; // pixels per cell along each axis
constexpr int kHalf = 2;  // TCell::Size of every cell
constexpr int kRandomSeeds = 21;

std::int32_t CellsAlong(int pixels, const char* what)
{
    const std::int32_t cells = pixels < 0 ? 0 : World::RoundHalfEven(pixels, kPitch);
    if (cells < 1)
        throw std::invalid_argument(std::string("the drawing panel's ") + what + " of " +
                                    std::to_string(pixels) + " pixels holds no cell");
    return cells;
}

// One row of a cell's block, stored with a single 16-byte write.
using PixelQuad = std::uint32_t __attribute__((vector_size(16)));

// 32-bit arithmetic as two's complement does it, without signed overflow.
constexpr std::int32_t Wrap(std::uint32_t v) { return static_cast<std::int32_t>(v); }
constexpr std::uint32_t U(std::int32_t v) { return static_cast<std::uint32_t>(v); }

} // namespace

std::int32_t World::RoundHalfEven(std::int64_t num, std::int64_t den)
{
    std::int64_t q = num / den;
    const std::int64_t twice = 2 * (num % den);
    if (twice > den || (twice == den && q % 2 != 0)) ++q;
    return static_cast<std::int32_t>(q);
}

World::World(const WorldConfig& config)
    : World(config, CellsAlong(config.panelWidth, "width"),
            CellsAlong(config.panelHeight, "height"))
{
}

World::World(const WorldConfig& config, std::int32_t cols, std::int32_t rows)
    : Cols(cols), Rows(rows), Neighbours(cols, rows, 0), random_(config.random),
      paint_(config.paint), ring_(static_cast<std::size_t>(cols + 2) * (rows + 2), 0)
{
    // The image must exist before the cells: Setup paints on it. Its buffer
    // covers every whole cell even where the panel cuts the last ones off.
    if (paint_)
        DrawImage = TImage(config.panelWidth, config.panelHeight, kPitch * cols, kPitch * rows);
    CreateCells(config.percentText, config.randomCells);
}

void World::CreateCells(std::string_view percentText, bool randomCells)
{
    Cells = Matrix<TCell>(Cols, Rows);
    for (int y = 0; y < Rows; ++y)
        for (int x = 0; x < Cols; ++x)
            Cells[x][y] = TCell::Create(kPitch * x + kHalf, kPitch * y + kHalf, kHalf);
    Setup(percentText, randomCells);
}

void World::Paint(const TCell& cell)
{
    if (!paint_) return;
    TCanvas canvas(DrawImage);
    cell.Draw(canvas);
}

void World::Setup(std::string_view percentText, bool randomCells)
{
    random_.Reseed();
    // The text is the same for every cell, so one conversion stands for the
    // conversion per cell; a failure leaves the world as that per-cell
    // conversion would at the first cell.
    double base;
    try {
        base = StrToInt(percentText) / 100.0;
    } catch (const EConvertError&) {
        Cells[0][0].SetState(0);
        Neighbours[0][0] = 0;
        throw;
    }
    for (int y = 0; y < Rows; ++y) {
        for (int x = 0; x < Cols; ++x) {
            TCell& c = Cells[x][y];
            c.SetState(0);
            Neighbours[x][y] = 0;
            c.Prob = base;
            c.Gray = 255 * c.State;
            c.Born = 0;
            Paint(c);
        }
    }
    if (randomCells) {
        for (int i = 0; i < kRandomSeeds; ++i) {
            const int x = random_.NextBelow(Cols);
            const int y = random_.NextBelow(Rows);
            Seed(x, y);
        }
    }
    Seed(RoundHalfEven(Cols, 2), RoundHalfEven(Rows, 2));
}

void World::Seed(int x, int y)
{
    TCell& c = Cells[x][y];
    c.SetState(1);
    c.Gray = 255 * c.State;
    Paint(c);
}

void World::CheckNeighbours(int x, int y)
{
    std::int64_t sum = 0;
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
            int nx = x + dx, ny = y + dy;
            if (nx < 0) nx = Cols - 1;
            if (nx > Cols - 1) nx = 0;
            if (ny < 0) ny = Rows - 1;
            if (ny > Rows - 1) ny = 0;
            sum += Cells[nx][ny].State;
        }
    }
    sum -= Cells[x][y].State;
    Neighbours[x][y] = sum >= 1 ? 1 : 0;
}

std::int64_t World::LiveCount() const
{
    std::int64_t live = 0;
    for (const TCell& c : Cells.Data()) live += c.State;
    return live;
}

World::StepInputs World::ReadInputs(std::string_view deathText, std::string_view percentText)
{
    const std::int32_t deathAge = StrToInt(deathText);
    const std::int32_t percent = StrToInt(percentText);
    return {deathAge, percent / 100.0};
}

double World::Step(std::string_view deathText, std::string_view percentText)
{
    random_.Reseed();
    const StepInputs in = ReadInputs(deathText, percentText); // throws before anything changes
    FlagNeighbours();
    const std::int64_t live = paint_ ? UpdateAndPaint<true>(in) : UpdateAndPaint<false>(in);
    StepCount = Wrap(U(StepCount) + 1u);
    return static_cast<double>(live);
}

// CheckNeighbours for every cell at once. The model only ever stores 0 or 1 in
// State, so "the eight states add up to at least 1" is "any of them is set".
void World::FlagNeighbours()
{
    // Locals, so the compiler knows the stores below cannot change the bounds.
    const int cols = Cols, rows = Rows;
    const std::size_t w = static_cast<std::size_t>(cols) + 2;
    std::uint8_t* ring = ring_.data();
    for (int y = 0; y < rows; ++y) {
        std::uint8_t* __restrict out = ring + (y + 1) * w;
        const TCell* row = Cells.Row(y);
        for (int x = 0; x < cols; ++x) out[x + 1] = row[x].State != 0;
        out[0] = out[cols];
        out[cols + 1] = out[1];
    }
    std::copy_n(ring + rows * w, w, ring);
    std::copy_n(ring + w, w, ring + (rows + 1) * w);

    for (int y = 0; y < rows; ++y) {
        const std::uint8_t* __restrict up = ring + y * w;
        const std::uint8_t* __restrict mid = up + w;
        const std::uint8_t* __restrict down = mid + w;
        std::int32_t* __restrict flags = Neighbours.Row(y);
        for (int x = 0; x < cols; ++x)
            flags[x] = up[x] | up[x + 1] | up[x + 2] | mid[x] | mid[x + 2] | down[x] |
                       down[x + 1] | down[x + 2];
    }
}

// The update pass: ages, death of age, the growth draw of flagged cells, gray
// level and paint, cell by cell in row order. It is the hot loop of the whole
// program, so it keeps the generator in registers and writes each cell's 4 x 4 block straight into the image, which is what
// TCell::Draw paints for a cell of Size 2 on the 4-pixel grid.
template <bool Painting>
std::int64_t World::UpdateAndPaint(const StepInputs& in)
{
    const int cols = Cols, rows = Rows;
    const std::uint32_t step = U(StepCount);
    const double base = in.base;
    const std::int32_t deathAge = in.deathAge;
    Xoshiro256 rng = random_.Engine();
    std::int64_t live = 0;
    for (int y = 0; y < rows; ++y) {
        TCell* __restrict row = Cells.Row(y);
        const std::int32_t* __restrict flags = Neighbours.Row(y);
        std::uint32_t* __restrict px = Painting ? DrawImage.Row(kPitch * y) : nullptr;
        const std::ptrdiff_t stride = Painting ? DrawImage.Stride() : 0;
        for (int x = 0; x < cols; ++x) {
            TCell& c = row[x];
            std::uint32_t age = step - U(c.Born);
            std::uint32_t born = U(c.Born);
            std::uint32_t state = U(c.State);
            double prob = c.Prob;
            if (Wrap(age) > deathAge) {
                age = 0;
                state = 0;
                prob = base;
            }
            if (flags[x] == 1) {
                if (rng.NextDouble() < prob) {
                    if (state == 0) {
                        born = step;
                        age = 0;
                    }
                    state = 1;
                } else {
                    if (prob == base) born = step;
                    prob *= prob;
                }
            }
            const std::int32_t gray = Wrap((255u - 5u * age) * state);
            c.Prob = prob;
            c.Born = Wrap(born);
            c.Age = Wrap(age);
            c.Gray = gray;
            c.SetState(Wrap(state));
            if constexpr (Painting) {
                const std::uint32_t pixel = 0xFF000000u | (U(gray) & 0xFFu) * 0x010101u;
                const PixelQuad quad = {pixel, pixel, pixel, pixel};
                std::uint32_t* block = px + kPitch * x;
                for (int r = 0; r < kPitch; ++r, block += stride)
                    std::memcpy(block, &quad, sizeof quad);
            }
            live += Wrap(state);
        }
        std::fill_n(Neighbours.Row(y), cols, 0);
    }
    random_.Engine() = rng;
    return live;
}

} // namespace verdalis
