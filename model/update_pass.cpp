// The plain kernel: the sweep with the rules of UpdateCell, one cell at a
// time. It runs on any processor, and it is what the vector kernels must match.
#include "update_pass.h"
#include "sweep.h"

namespace verdalis::kernels {

namespace {

template <bool Painting> std::int64_t RunPlainPass(const Pass& pass)
{
    const Pass p = pass; // a local copy: the stores into cells cannot change it
    std::int64_t live = 0;
    RingStart<GatherStates>(p);
    PrepareRow(p, 0);
    for (int y = 0; y < p.rows; ++y) {
        const RowInputs r = BeginRow<GatherStates>(p, y);
        live += UpdateRest<Painting>(p, r.cells, 0, r.flags, r.draws, r.px);
    }
    return live;
}

} // namespace

std::int64_t RunPassPortable(const Pass& p)
{
    return p.image ? RunPlainPass<true>(p) : RunPlainPass<false>(p);
}

} // namespace verdalis::kernels
