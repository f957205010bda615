#include "world.h"

#include <algorithm>
#include <atomic>
#include <bit>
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

namespace {
#define VERDALIS_RULE_TARGET
#include "growth_rule.h"
#undef VERDALIS_RULE_TARGET

std::int32_t GrayByAge(std::int32_t age, std::int32_t state)
{
    return Wrap(GrayOfAge(U(age), U(state)));
}

// Vectors of n zeros, filled a row at a time so that the making of a large
// one can be called off.
template <class T> void Zeros(std::vector<T>& v, std::size_t n, std::size_t row, const KeepGoing& go)
{
    v.reserve(n);
    while (v.size() < n) {
        v.resize(std::min(n, v.size() + row));
        GoOnOrStop(go);
    }
}
} // namespace

void World::CreateCells(std::string_view percentText, bool randomCells)
{
    const std::size_t n = static_cast<std::size_t>(Cols) * static_cast<std::size_t>(Rows);
    const auto row = static_cast<std::size_t>(Cols);
    Zeros(borns_, n, row, keepGoing_);
    Zeros(ages_, n, row, keepGoing_);
    Zeros(probs_, n, row, keepGoing_);
    Zeros(states_, n, row, keepGoing_);
    Setup(percentText, randomCells);
}

TCell World::Cell(std::int32_t x, std::int32_t y) const
{
    const std::size_t i = IndexOf(x, y);
    TCell c(kCellPitch * x + kCellHalf, kCellPitch * y + kCellHalf, kCellHalf);
    c.Prob = probTable_.Value(probs_[i]);
    c.Born = borns_[i];
    c.Age = ages_[i];
    c.Gray = GrayAt(i);
    c.SetState(states_[i]);
    return c;
}

std::int32_t World::GrayAt(std::size_t index) const
{
    if (!otherGrays_.empty())
        if (const auto other = otherGrays_.find(index); other != otherGrays_.end())
            return other->second;
    return GrayByAge(ages_[index], states_[index]);
}

// A cell's state and gray, the gray kept aside unless its age gives it.
void World::SetLife(std::size_t index, std::int32_t state, std::int32_t gray)
{
    states_[index] = static_cast<std::uint8_t>(state);
    if (gray == GrayByAge(ages_[index], state))
        otherGrays_.erase(index);
    else
        otherGrays_[index] = gray;
}

// Every field of one cell, its probability as a code of probTable_.
void World::Put(std::size_t index, const CellState& cell, ProbTable::Code prob)
{
    probs_[index] = prob;
    borns_[index] = cell.born;
    ages_[index] = cell.age;
    SetLife(index, cell.state, cell.gray);
}

void World::Paint(std::size_t index)
{
    if (!paint_) return;
    TCanvas canvas(drawImage_);
    const auto x = static_cast<std::int32_t>(index % static_cast<std::size_t>(Cols));
    const auto y = static_cast<std::int32_t>(index / static_cast<std::size_t>(Cols));
    Cell(x, y).Draw(canvas);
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
        SetLife(0, 0, GrayAt(0));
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
    // Every cell dead, black and at the base: its gray is then the rule's
    // whatever its age, which stays.
    probTable_.Clear();
    otherGrays_.clear();
    const ProbTable::Code code = probTable_.CodeOf(base);
    for (int y = 0; y < Rows; ++y) {
        const std::size_t first = IndexOf(0, y);
        std::fill_n(states_.begin() + first, Cols, 0);
        std::fill_n(probs_.begin() + first, Cols, code);
        std::fill_n(borns_.begin() + first, Cols, 0);
        for (int x = 0; x < Cols; ++x)
            Paint(first + x);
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
    s.cells.reserve(states_.size());
    for (std::size_t i = 0; i < states_.size(); ++i)
        s.cells.push_back({.prob = probTable_.Value(probs_[i]),
                           .born = borns_[i],
                           .age = ages_[i],
                           .gray = GrayAt(i),
                           .state = states_[i]});
    return s;
}

void World::Restore(const WorldState& s)
{
    if (s.cols != Cols || s.rows != Rows)
        throw std::invalid_argument("a world of " + std::to_string(s.cols) + "x" +
                                    std::to_string(s.rows) + " cells does not fit a grid of " +
                                    std::to_string(Cols) + "x" + std::to_string(Rows));
    if (s.cells.size() != states_.size())
        throw std::invalid_argument("a world's cells do not fill its grid");
    for (const CellState& c : s.cells)
        if (c.state != 0 && c.state != 1)
            throw std::invalid_argument("a cell's state is neither 0 nor 1");
    // The probabilities first, into a table of their own, so that a world
    // whose cells hold too many different ones is refused unchanged.
    ProbTable table;
    std::vector<ProbTable::Code> codes;
    codes.reserve(s.cells.size());
    try {
        // Neighbours mostly hold the same probability: its code is at hand.
        double last = s.cells.front().prob;
        ProbTable::Code lastCode = table.CodeOf(last);
        for (const CellState& c : s.cells) {
            if (std::bit_cast<std::uint64_t>(c.prob) != std::bit_cast<std::uint64_t>(last)) {
                last = c.prob;
                lastCode = table.CodeOf(last);
            }
            codes.push_back(lastCode);
        }
    } catch (const ProbTable::TableFull& e) {
        throw std::invalid_argument(e.what());
    }
    RandomSource random = RandomSource::FromState(s.random);
    random_ = random;
    stepCount_ = s.stepCount;
    probTable_ = std::move(table);
    otherGrays_.clear();
    for (std::size_t i = 0; i < s.cells.size(); ++i) {
        Put(i, s.cells[i], codes[i]);
        Paint(i);
        if ((i + 1) % static_cast<std::size_t>(Cols) == 0) GoOnOrStop(keepGoing_);
    }
}

void World::Seed(int x, int y)
{
    const std::size_t i = IndexOf(x, y);
    SetLife(i, 1, 255);
    Paint(i);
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
    const std::size_t i = IndexOf(x, y);
    SetLife(i, 0, 0);
    Paint(i);
}

void World::RestoreCell(std::int32_t x, std::int32_t y, const TCell& was)
{
    PutCell(x, y, was);
    Paint(IndexOf(x, y));
}

void World::PutCell(std::int32_t x, std::int32_t y, const TCell& cell)
{
    CheckInside(x, y);
    if (cell.State != 0 && cell.State != 1)
        throw std::invalid_argument("a cell's state is neither 0 nor 1");
    const ProbTable::Code code = probTable_.CodeOf(cell.Prob, probs_);
    Put(IndexOf(x, y),
        {.prob = cell.Prob, .born = cell.Born, .age = cell.Age, .gray = cell.Gray, .state = cell.State},
        code);
}

std::int64_t World::LiveCount() const
{
    std::int64_t live = 0;
    for (const std::uint8_t state : states_)
        live += state;
    return live;
}

bool SharingPays(std::int32_t cols, std::int32_t rows)
{
    return static_cast<std::int64_t>(cols) * rows >= kSharedStepCells;
}

int DefaultThreads(std::int32_t cols, std::int32_t rows, int cores)
{
    if (!SharingPays(cols, rows)) return 1;
    if (cores <= 0) cores = UsableCpus();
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
    // The step gave every cell the rule's gray, but painted a cell only
    // where that differs from the gray of its age before the step: the
    // cells that had another gray are painted anew.
    if (!otherGrays_.empty()) {
        std::unordered_map<std::size_t, std::int32_t> others;
        others.swap(otherGrays_);
        for (const auto& other : others)
            Paint(other.first);
    }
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

kernels::CellPlanes World::Planes()
{
    return {.born = borns_.data(), .age = ages_.data(), .prob = probs_.data(), .state = states_.data()};
}

kernels::Pass World::WholePass(const StepInputs& in)
{
    const double base = in.percent / 100.0;
    const ProbTable::Code baseCode = probTable_.CodeOf(base, probs_);
    return {.cells = Planes(),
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
            .base = base,
            .baseCode = baseCode,
            .probValues = probTable_.Values(),
            .probSquares = probTable_.Squares(),
            .probCount = probTable_.Size(),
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
// states alone. Then each thread updates whole bands, each band from where the
// generator stands after all the draws of the bands above it: the thread's
// own copy of the generator jumps there (Xoshiro256::Discard) from where it
// stands. A thread takes its own share of bands in order down the world, each
// band starting where the last one ended, so it jumps once; then it takes the
// bands nobody has taken yet from the bottom up, those slower threads have
// not come to, each with a jump of its own. So every band makes exactly the
// draws it made on one thread, in the same order, and the generator ends
// where the last band leaves it, as one thread leaves it.
std::int64_t World::SharedPass(const StepInputs& in)
{
    const int n = pool_->Size();
    const int bandRows = std::max(1, std::min(kBandCells / Cols, Rows / (4 * n)));
    const int bands = (Rows + bandRows - 1) / bandRows;
    bandDraws_.assign(static_cast<std::size_t>(bands), 0);
    const kernels::Pass whole = WholePass(in);
    std::vector<std::atomic<bool>> taken(static_cast<std::size_t>(bands));
    std::atomic<std::int64_t> live{0};
    Xoshiro256 end;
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
        kernels::FillRingRows(p, share(t), share(t + 1));
        pool_->Sync();
        for (int b = t; b < bands; b += n)
            bandDraws_[static_cast<std::size_t>(b)] =
                kernels::CountDraws(p, b * bandRows, std::min(Rows, (b + 1) * bandRows));
        pool_->Sync();
        const auto take = [&](int b) {
            return !taken[static_cast<std::size_t>(b)].exchange(true, std::memory_order_relaxed);
        };
        const auto takeLast = [&] {
            for (int b = bands - 1; b >= 0; --b)
                if (!taken[static_cast<std::size_t>(b)].load(std::memory_order_relaxed) && take(b))
                    return b;
            return -1;
        };
        const Xoshiro256 start = *whole.rng;
        Xoshiro256 rng = start;
        p.rng = &rng;
        int above = 0; // rng stands after the draws of the bands above this one
        std::int64_t mine = 0;
        for (int b = static_cast<int>(static_cast<std::int64_t>(bands) * t / n);; ++b) {
            if ((b >= bands || !take(b)) && (b = takeLast()) < 0) break;
            if (b < above) {
                rng = start;
                above = 0;
            }
            std::uint64_t skip = 0;
            for (; above < b; ++above)
                skip += static_cast<std::uint64_t>(bandDraws_[static_cast<std::size_t>(above)]);
            rng.Discard(skip);
            p.rowBegin = b * bandRows;
            p.rowEnd = std::min(Rows, (b + 1) * bandRows);
            mine += RunPass(p);
            above = b + 1;
            if (b == bands - 1) end = rng;
        }
        live.fetch_add(mine, std::memory_order_relaxed);
    });
    *whole.rng = end;
    return live.load(std::memory_order_relaxed);
}

} // namespace verdalis
