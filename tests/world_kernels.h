#pragma once

// Lets the tests choose the kernel a world's update pass runs: every one this
// processor has, by a stable name.

#include <ostream>
#include <string>
#include <vector>

#include "world.h"

namespace verdalis {

struct WorldKernels {
    using Kernel = World::Kernel;
    static std::vector<Kernel> Available()
    {
        std::vector<Kernel> kernels{Kernel::Portable};
        const Kernel best = World::FastestKernel();
        if (best == Kernel::Avx2 || best == Kernel::Avx512) kernels.push_back(Kernel::Avx2);
        if (best == Kernel::Avx512) kernels.push_back(Kernel::Avx512);
        return kernels;
    }
    static Kernel Used(const World& w) { return w.kernel_; }
    static Kernel Fastest() { return World::FastestKernel(); }
    static void Use(World& w, Kernel k) { w.kernel_ = k; }
    // A name fit for a test's name.
    static std::string Name(Kernel k)
    {
        return k == Kernel::Avx512 ? "AVX512" : k == Kernel::Avx2 ? "AVX2" : "Plain";
    }
};

// Kernels by name in test listings, not as bytes.
inline void PrintTo(WorldKernels::Kernel kernel, std::ostream* out)
{
    *out << WorldKernels::Name(kernel);
}

} // namespace verdalis
