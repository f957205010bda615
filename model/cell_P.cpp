#include "cell_P.h"

#include "canvas.h"

namespace verdalis {

void TCell::Draw(TCanvas& canvas) const
{
    canvas.SetPenWidth(0);
    const std::uint32_t color = GrayColor(Gray);
    canvas.SetBrushColor(color);
    canvas.SetPenColor(color);
    canvas.Rectangle(X - Size, Y - Size, X + Size, Y + Size);
}

} // namespace verdalis
