#pragma once

// The update pass of the growth step and its kernels: the plain one
// (update_pass.cpp, the growth rule cell by cell) and a vector one for
// processors with AVX-512 (kernel_avx512.cpp), both built from the one growth
// rule (growth_rule.h). Both give the same results; the world picks the
// vector one where the processor has it.

#include <cstddef>
#include <cstdint>

#include "random_source.h"

namespace verdalis::kernels {

// The cells of a world, one plane a field, each row by row.
struct CellPlanes {
    std::int32_t* born;
    std::int32_t* age;
    std::uint16_t* prob; // codes of the world's ProbTable
    std::uint8_t* state; // 0 dead, 1 alive
};

// Everything the update pass reads and writes, as plain pointers.
struct Pass {
    CellPlanes cells;
    int cols, rows;
    std::uint8_t* ring; // states at the start of the step, see RingRow
    // Two rows of flags and draws: a row's draws are made one row ahead of
    // its update, so that they have left the store buffer when it reads
    // them back in wide loads.
    std::uint8_t* flags[2];
    std::uint64_t* draws[2]; // raw generator output, see DrawRow
    std::int32_t* drawAt;
    // The rows this pass updates, and whether the ring already holds every
    // row's start states (a pass over a band of a world shared by threads)
    // or is filled as the sweep goes (one pass over the whole world).
    int rowBegin, rowEnd;
    bool ringFilled;
    std::uint32_t* image; // null without painting
    std::ptrdiff_t stride;
    std::uint32_t step;
    std::int32_t deathAge;
    double base;
    std::uint16_t baseCode;
    // The world's probabilities: probValues[code], and the code of its square.
    const double* probValues;
    const std::int32_t* probSquares;
    std::size_t probCount; // how many codes the table holds
    Xoshiro256* rng;
};

std::int64_t RunPassPortable(const Pass& p);
#if defined(__x86_64__)
std::int64_t RunPassAvx512(const Pass& p);
#endif

// The start states of rows [from, to) into the ring.
void FillRingRows(const Pass& p, int from, int to);
// How many draws rows [from, to) take: their flagged cells, read from a ring
// that holds every row. Uses p.flags[0] as scratch.
std::int64_t CountDraws(const Pass& p, int from, int to);

} // namespace verdalis::kernels
