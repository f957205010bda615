#include "world.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <thread>

#include "cpu_features.h"
#include "int_convert.h"
#include "units.h"
#include "update_pass.h"

namespace verdalis {

namespace {

constexpr int kRandomSeeds = 21;

std::int32_t CellsAlongPanel(int pixels, const char* what)
{
    const std::int32_t cells = pixels < 0 ? 0 : World::RoundHalfEven(pixels, kCellPitch);
    if (cells < 1)
        throw std::invalid_argument(std::string("the drawing panel's ") + what + " of " +
                                    std::to_string(pixels) + " pixels holds no cell");
    return cells;
}

} // namespace

std::int32_t World::RoundHalfEven(std::int64_t num, std::int64_t den)
{
    std::int64_t q = num / den;
    const std::int64_t twice = 2 * (num % den);
    if (twice > den || (twice == den && q % 2 != 0)) ++q;
    return static_cast<std::int32_t>(q);
}

WorldConfig WorldConfig::ForPanel(int width, int height)
{
    WorldConfig config;
    config.cols = CellsAlongPanel(width, "width");
    config.rows = CellsAlongPanel(height, "height");
    config.imageWidth = width;
    config.imageHeight = height;
    return config;
}

namespace {
std::int32_t CheckedCells(std::int32_t cells)
{
    if (cells < 1)
        throw std::invalid_argument("a grid of " + std::to_string(cells) + " cells along a side");
    return cells;
}
} // namespace

World::World(const WorldConfig& config)
    : Cols(CheckedCells(config.cols)), Rows(CheckedCells(config.rows)), random_(config.random),
      paint_(config.paint), keepGoing_(config.keepGoing)
{
    const std::size_t row = static_cast<std::size_t>(Cols);
    scratch_.ring.assign((row + 2) * (static_cast<std::size_t>(Rows) + 2), 0);
    scratch_.flags.assign(2 * row, 0);
    scratch_.drawAt.assign(row, 0);
    scratch_.draws.assign(2 * row, 0);
    kernel_ = FastestKernel();
    SetThreads(config.threads);
    // The image must exist before the cells: Setup paints on it. Its buffer
    // covers every whole cell even where the panel cuts the last ones off.
    const int gridWidth = kCellPitch * Cols, gridHeight = kCellPitch * Rows;
    if (paint_)
        drawImage_ = TImage(config.imageWidth > 0 ? config.imageWidth : gridWidth,
                            config.imageHeight > 0 ? config.imageHeight : gridHeight, gridWidth,
                            gridHeight, keepGoing_);
    CreateCells(config.percentText, config.randomCells);
}

void World::CreateCells(std::string_view percentText, bool randomCells)
{
    cells_ = Matrix<TCell>::Filled(
        Cols, Rows,
        [](int x, int y) {
            return TCell::Create(kCellPitch * x + kCellHalf, kCellPitch * y + kCellHalf, kCellHalf);
        },
        [this] { GoOnOrStop(keepGoing_); });
    Setup(percentText, randomCells);
}

void World::Paint(const TCell& cell)
{
    if (!paint_) return;
    TCanvas canvas(drawImage_);
    cell.Draw(canvas);
}

void World::Setup(std::string_view percentText, bool randomCells, const StartPattern* start)
{
    CheckFits(start);
    random_.Reseed();
    stepCount_ = 0;
    // The text is the same for every cell, so one conversion stands for the
    // conversion per cell; a failure leaves the world as that per-cell
    // conversion would at the first cell.
    double base;
    try {
        base = StrToInt(percentText) / 100.0;
    } catch (const EConvertError&) {
        cells_[0][0].SetState(0);
        throw;
    }
    SetupWith(base, randomCells, start);
}

void World::Setup(std::int32_t percent, bool randomCells, const StartPattern* start)
{
    CheckFits(start);
    random_.Reseed();
    stepCount_ = 0;
    SetupWith(percent / 100.0, randomCells, start);
}

bool World::Fits(const StartPattern& start) const
{
    return start.width <= Cols && start.height <= Rows;
}

void World::CheckFits(const StartPattern* start) const
{
    if (!start) return;
    if (!Fits(*start))
        throw std::invalid_argument("a start of " + std::to_string(start->width) + "x" +
                                    std::to_string(start->height) +
                                    " cells is larger than the grid of " + std::to_string(Cols) +
                                    "x" + std::to_string(Rows));
    for (const auto& [x, y] : start->live)
        if (x < 0 || x >= start->width || y < 0 || y >= start->height)
            throw std::invalid_argument("a start's live cell lies outside it");
}

void World::SetupWith(double base, bool randomCells, const StartPattern* start)
{
    for (int y = 0; y < Rows; ++y) {
        for (int x = 0; x < Cols; ++x) {
            TCell& c = cells_[x][y];
            c.SetState(0);
            c.Prob = base;
            c.Gray = 255 * c.State;
            c.Born = 0;
            Paint(c);
        }
        GoOnOrStop(keepGoing_);
    }
    if (randomCells) {
        for (int i = 0; i < kRandomSeeds; ++i) {
            const int x = random_.NextBelow(Cols);
            const int y = random_.NextBelow(Rows);
            Seed(x, y);
        }
    }
    if (!start) {
        Seed(CentreX(), CentreY());
        return;
    }
    // Fits() keeps the offsets within one turn of the torus.
    const std::int32_t left = CentreX() - start->width / 2 + Cols;
    const std::int32_t top = CentreY() - start->height / 2 + Rows;
    for (const auto& [x, y] : start->live)
        Seed((left + x) % Cols, (top + y) % Rows);
}

WorldState World::Snapshot() const
{
    WorldState s{.cols = Cols,
                 .rows = Rows,
                 .stepCount = stepCount_,
                 .cells = {},
                 .random = random_.State()};
    s.cells.reserve(cells_.Data().size());
    for (int y = 0; y < Rows; ++y)
        for (int x = 0; x < Cols; ++x) {
            const TCell& c = cells_[x][y];
            s.cells.push_back(
                {.prob = c.Prob, .born = c.Born, .age = c.Age, .gray = c.Gray, .state = c.State});
        }
    return s;
}

void World::Restore(const WorldState& s)
{
    if (s.cols != Cols || s.rows != Rows)
        throw std::invalid_argument("a world of " + std::to_string(s.cols) + "x" +
                                    std::to_string(s.rows) + " cells does not fit a grid of " +
                                    std::to_string(Cols) + "x" + std::to_string(Rows));
    if (s.cells.size() != cells_.Data().size())
        throw std::invalid_argument("a world's cells do not fill its grid");
    for (const CellState& c : s.cells)
        if (c.state != 0 && c.state != 1)
            throw std::invalid_argument("a cell's state is neither 0 nor 1");
    RandomSource random = RandomSource::FromState(s.random);
    random_ = random;
    stepCount_ = s.stepCount;
    auto from = s.cells.begin();
    for (int y = 0; y < Rows; ++y) {
        for (int x = 0; x < Cols; ++x, ++from) {
            TCell& c = cells_[x][y];
            c.Prob = from->prob;
            c.Born = from->born;
            c.Age = from->age;
            c.Gray = from->gray;
            c.SetState(from->state);
            Paint(c);
        }
        GoOnOrStop(keepGoing_);
    }
}

void World::Seed(int x, int y)
{
    TCell& c = cells_[x][y];
    c.SetState(1);
    c.Gray = 255 * c.State;
    Paint(c);
}

void World::CheckInside(std::int32_t x, std::int32_t y) const
{
    if (x < 0 || x >= Cols || y < 0 || y >= Rows)
        throw std::out_of_range("cell (" + std::to_string(x) + ", " + std::to_string(y) +
                                ") is outside the grid");
}

void World::SetCell(std::int32_t x, std::int32_t y, bool alive)
{
    CheckInside(x, y);
    if (alive) {
        Seed(x, y);
        return;
    }
    TCell& c = cells_[x][y];
    c.SetState(0);
    c.Gray = 0;
    Paint(c);
}

void World::RestoreCell(std::int32_t x, std::int32_t y, const TCell& was)
{
    CheckInside(x, y);
    TCell& c = cells_[x][y];
    c.Prob = was.Prob;
    c.Born = was.Born;
    c.Age = was.Age;
    c.Gray = was.Gray;
    c.SetState(was.State);
    Paint(c);
}

std::int64_t World::LiveCount() const
{
    std::int64_t live = 0;
    for (const TCell& c : cells_.Data())
        live += c.State;
    return live;
}

bool SharingPays(std::int32_t cols, std::int32_t rows)
{
    return static_cast<std::int64_t>(cols) * rows >= kSharedStepCells;
}

int DefaultThreads(std::int32_t cols, std::int32_t rows, int cores)
{
    if (!SharingPays(cols, rows)) return 1;
    if (cores <= 0) cores = static_cast<int>(std::thread::hardware_concurrency());
    return std::max(1, cores);
}

StepInputs ReadStepInputs(const StepTexts& texts)
{
    const std::int32_t deathAge = StrToInt(texts.deathAge);
    return {.percent = StrToInt(texts.percent), .deathAge = deathAge};
}

std::int64_t World::Step(const StepInputs& in)
{
    random_.Reseed();
    const std::int64_t live = UpdateAndPaint(in); // flags the neighbours as it goes
    stepCount_ = Wrap(U(stepCount_) + 1u);
    return live;
}

World::Kernel World::FastestKernel()
{
#if defined(__x86_64__)
    __builtin_cpu_init();
    if (VERDALIS_CPU_HAS(VERDALIS_AVX512_FEATURES)) return Kernel::Avx512;
#endif
    return Kernel::Portable;
}

void World::SetThreads(int threads)
{
    if (threads < 1)
        throw std::invalid_argument("a step runs on at least 1 thread, not " +
                                    std::to_string(threads));
    if (threads == threads_) return;
    pool_.reset();
    threadScratch_.clear();
    threads_ = threads;
    if (threads == 1) return;
    threadScratch_.assign(static_cast<std::size_t>(threads), {});
    for (Scratch& s : threadScratch_) {
        s.flags.assign(2 * static_cast<std::size_t>(Cols), 0);
        s.drawAt.assign(static_cast<std::size_t>(Cols), 0);
        s.draws.assign(2 * static_cast<std::size_t>(Cols), 0);
    }
    pool_ = std::make_unique<StepPool>(threads);
}

kernels::Pass World::WholePass(const StepInputs& in)
{
    return {.cells = cells_.Data().data(),
            .cols = Cols,
            .rows = Rows,
            .ring = scratch_.ring.data(),
            .flags = {scratch_.flags.data(), scratch_.flags.data() + Cols},
            .draws = {scratch_.draws.data(), scratch_.draws.data() + Cols},
            .drawAt = scratch_.drawAt.data(),
            .rowBegin = 0,
            .rowEnd = Rows,
            .ringFilled = false,
            .image = paint_ ? drawImage_.Bits() : nullptr,
            .stride = paint_ ? drawImage_.Stride() : 0,
            .step = U(stepCount_),
            .deathAge = in.deathAge,
            .base = in.percent / 100.0,
            .rng = &random_.Engine()};
}

// By the fastest kernel this processor has (see sweep.h). (The AVX-512
// kernel streams whole 64-byte lines into the image, whose rows TImage
// always starts 64-byte aligned.)
std::int64_t World::RunPass(const kernels::Pass& pass) const
{
#if defined(__x86_64__)
    return kernel_ == Kernel::Avx512 ? kernels::RunPassAvx512(pass)
                                     : kernels::RunPassPortable(pass);
#else
    return kernels::RunPassPortable(pass);
#endif
}

// The neighbour pass and the update pass in one sweep down the rows, on one
// thread or shared.
std::int64_t World::UpdateAndPaint(const StepInputs& in)
{
    if (pool_ && Rows >= 2) return SharedPass(in);
    return RunPass(WholePass(in));
}

namespace {
// About this many cells a band, so that a band's rows stay in the caches
// while they are updated; at least four bands a thread, so that threads that
// finish early take the bands of slower ones.
constexpr int kBandCells = 16384;
} // namespace

// The step shared by the pool's threads. First every thread gathers the start
// states of its share of rows into the ring, and counts the draws its share
// of bands makes: one per flagged cell, and the flags depend on the start
// states alone. Then thread 0 walks the generator through the bands in order,
// noting where it stands at each band's start, while every thread (thread 0
// too, once it is through) updates whole bands, each from its own start. So
// every band makes exactly the draws it made on one thread, in the same
// order, and the generator ends where one thread leaves it.
std::int64_t World::SharedPass(const StepInputs& in)
{
    const int n = pool_->Size();
    const int bandRows = std::max(1, std::min(kBandCells / Cols, Rows / (4 * n)));
    const int bands = (Rows + bandRows - 1) / bandRows;
    bandDraws_.assign(static_cast<std::size_t>(bands), 0);
    bandStart_.resize(static_cast<std::size_t>(bands));
    const kernels::Pass whole = WholePass(in);
    std::atomic<int> published{0}, next{0};
    std::atomic<std::int64_t> live{0};
    pool_->Run([&](int t) {
        kernels::Pass p = whole;
        Scratch& own = threadScratch_[static_cast<std::size_t>(t)];
        p.flags[0] = own.flags.data();
        p.flags[1] = own.flags.data() + Cols;
        p.draws[0] = own.draws.data();
        p.draws[1] = own.draws.data() + Cols;
        p.drawAt = own.drawAt.data();
        p.ringFilled = true;
        const auto share = [&](int i) {
            return static_cast<int>(static_cast<std::int64_t>(Rows) * i / n);
        };
#if defined(__x86_64__)
        if (kernel_ == Kernel::Avx512)
            kernels::FillRingAvx512(p, share(t), share(t + 1));
        else
#endif
            kernels::FillRingPortable(p, share(t), share(t + 1));
        pool_->Sync();
        for (int b = t; b < bands; b += n)
            bandDraws_[static_cast<std::size_t>(b)] =
                kernels::CountDraws(p, b * bandRows, std::min(Rows, (b + 1) * bandRows));
        pool_->Sync();
        if (t == 0) {
            Xoshiro256 rng = *whole.rng;
            for (int b = 0; b < bands; ++b) {
                bandStart_[static_cast<std::size_t>(b)] = rng;
                published.store(b + 1, std::memory_order_release);
                published.notify_all();
                rng.Discard(static_cast<std::uint64_t>(bandDraws_[static_cast<std::size_t>(b)]));
            }
            *whole.rng = rng;
        }
        std::int64_t mine = 0;
        for (int b; (b = next.fetch_add(1, std::memory_order_relaxed)) < bands;) {
            for (int seen; (seen = published.load(std::memory_order_acquire)) <= b;)
                published.wait(seen, std::memory_order_acquire);
            Xoshiro256 rng = bandStart_[static_cast<std::size_t>(b)];
            p.rng = &rng;
            p.rowBegin = b * bandRows;
            p.rowEnd = std::min(Rows, (b + 1) * bandRows);
            mine += RunPass(p);
        }
        live.fetch_add(mine, std::memory_order_relaxed);
    });
    return live.load(std::memory_order_relaxed);
}

} // namespace verdalis
