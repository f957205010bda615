/*
 * Paints a cell's square through the canvas, which clips it.
 */
#include "cell_P.h"

#include "canvas.h"

namespace verdalis {

void TCell::Draw(TCanvas& canvas) const
{
    canvas.Block(X - Size, Y - Size, X + Size, Y + Size, GrayPixel(Gray));
}

} // namespace verdalis
