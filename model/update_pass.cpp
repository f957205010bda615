// The plain kernel: the sweep with the growth rule applied one cell at a
// time. It runs on any processor, and it is what the vector kernels must match.
#include "update_pass.h"

#include <cstdint>

#include "sweep.h"
#include "units.h"

namespace verdalis::kernels {

namespace {

#define VERDALIS_RULE_TARGET
#include "growth_rule.h"
#include "one_cell.h"
#undef VERDALIS_RULE_TARGET

template <bool Painting> std::int64_t RunPlainPass(const Pass& pass)
{
    const Pass p = pass; // a local copy: the stores into cells cannot change it
    const OneCell k = OneCell::For(p);
    std::int64_t live = 0;
    RingStart<GatherStates>(p);
    PrepareRow(p, 0);
    for (int y = 0; y < p.rows; ++y)
        live += UpdateCells<Painting>(p, k, BeginRow<GatherStates>(p, y), 0);
    return live;
}

} // namespace

std::int64_t RunPassPortable(const Pass& p)
{
    return p.image ? RunPlainPass<true>(p) : RunPlainPass<false>(p);
}

} // namespace verdalis::kernels
