#pragma once

// Lets the tests reach into a world: set cells, the counter and the pixels by
// hand to build a case or to step it by the rules as they read
// (reference_step.h), and choose the kernel its step runs, every one this
// processor has, by a stable name.

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "world.h"

namespace verdalis {

struct WorldAccess {
    // Every field of the cell at (x, y) as given, its place aside, unpainted.
    static void Put(World& w, int x, int y, const TCell& c) { w.PutCell(x, y, c); }
    // The cell at (x, y) as edit(TCell&) leaves it, unpainted.
    template <class F> static void Edit(World& w, int x, int y, F edit)
    {
        TCell c = w.Cell(x, y);
        edit(c);
        w.PutCell(x, y, c);
    }
    static void SetStepCount(World& w, std::int32_t count) { w.stepCount_ = count; }
    static RandomSource& Random(World& w) { return w.random_; }
    static const ProbTable& Probs(const World& w) { return w.probTable_; }
    static TImage& DrawImage(World& w) { return w.drawImage_; }

    using Kernel = World::Kernel;
    static std::vector<Kernel> Available()
    {
        std::vector<Kernel> kernels{Kernel::Portable};
        if (World::FastestKernel() == Kernel::Avx512) kernels.push_back(Kernel::Avx512);
        return kernels;
    }
    static Kernel Used(const World& w) { return w.kernel_; }
    static Kernel Fastest() { return World::FastestKernel(); }
    static void Use(World& w, Kernel k) { w.kernel_ = k; }
    // A name fit for a test's name.
    static std::string Name(Kernel k) { return k == Kernel::Avx512 ? "AVX512" : "Plain"; }
};

// Kernels by name in test listings, not as bytes.
inline void PrintTo(WorldAccess::Kernel kernel, std::ostream* out)
{
    *out << WorldAccess::Name(kernel);
}

} // namespace verdalis
