/*
 * Works out, before any run, whether a batch fits in memory. The estimate adds fixed, per-cell,
 * per-step and per-combination parts from the options alone, and the check compares it with the
 * figure its caller passes in. Nothing is allocated for the batch here, so a refusal costs
 * nothing.
 */
#include "batch_limits.h"

#include <string>

#include "memory.h"
#include "options.h"

namespace verdalis::batch {

double EstimateMemory(const BatchOptions& o)
{
    const results::BatchParams& p = o.params;
    // Multiplied as doubles, so a huge grid gives a large estimate instead of an integer overflow.
    const double cells = static_cast<double>(p.cols) * static_cast<double>(p.rows);
    const double threads = o.threads;
    const double steps = static_cast<double>(p.steps) + 1;
    const bool painting = !o.pngPath.empty() || !o.framesDir.empty();
    const double combinations =
        static_cast<double>(p.percents.size()) * static_cast<double>(p.deathAges.size());

    double bytes = 32.0 * 1024 * 1024; // the program itself, its libraries (FFmpeg's among them)
    bytes += cells * (results::kWorldBytesPerCell * threads +
                      (painting ? results::kPaintingBytesPerCell : 0));
    // With 4 threads and no statistics this is 96 + 24 = 120 bytes a step, with statistics 224.
    bytes += steps * (8 * 3 * threads + 24 + (o.statsPath.empty() ? 0 : 104));
    bytes += combinations * 8 + 4 * static_cast<double>(p.percents.size() + p.deathAges.size());
    // A world file's cells, once for every worker.
    if (o.start && o.start->world) bytes += cells * sizeof(CellState);
    return bytes;
}

void CheckMemory(const BatchOptions& o, double available)
{
    const results::BatchParams& p = o.params;
    const double needed = EstimateMemory(o);
    // A need exactly equal to what is available passes.
    if (needed <= available) return;
    throw BadInput("the batch needs about " + FormatBytes(needed) + " of memory (" +
                   std::to_string(p.cols) + "x" + std::to_string(p.rows) + " cells on " +
                   std::to_string(o.threads) + (o.threads == 1 ? " thread, " : " threads, ") +
                   std::to_string(p.steps) + " steps a run), more than the " +
                   FormatBytes(available) + " available");
}

} // namespace verdalis::batch
