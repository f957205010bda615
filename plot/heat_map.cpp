/*
 * Two chart items that paint a heat map by hand: the cells over the plot area and the colour scale
 * to its right. Neither stores a rectangle; both ask the chart for its plot area whenever they are
 * measured or painted, and PlotAreaChanged() tells the scene to look again. Their colours come
 * from the same ScaleColour() over 0 to top, so both must be built with the same top for the scale
 * to match the cells.
 */
#include "heat_map.h"

#include <QChart>
#include <QPainter>

#include "palette.h"
#include "ticks.h"

namespace verdalis::plot {

namespace {

QString ValueText(double value, bool fractions)
{
    return fractions ? QString::number(value, 'f', 2) : QString::number(value, 'f', 0);
}

} // namespace

HeatCells::HeatCells(QChart* chart, QAbstractSeries* series, int columns, int rows,
                     std::vector<double> values, double top, bool fractions, qreal textScale)
    : QGraphicsItem(chart), chart_(chart), series_(series), columns_(columns), rows_(rows),
      values_(std::move(values)), top_(top), fractions_(fractions), textScale_(textScale)
{
    // Above the plot area's background and grid, below the axes' labels.
    setZValue(1);
}

QRectF HeatCells::boundingRect() const { return chart_->plotArea(); }

QRectF HeatCells::CellRect(int x, int y) const
{
    // Opposite corners, half a cell out from the centre: cell (2, 1) runs from (1.5, 0.5) to (2.5,
    // 1.5). Values grow upwards but positions grow downwards, so the raw rectangle has a negative
    // height until normalized() turns it over.
    const QPointF a = chart_->mapToPosition(QPointF(x - 0.5, y - 0.5), series_);
    const QPointF b = chart_->mapToPosition(QPointF(x + 0.5, y + 0.5), series_);
    return QRectF(a, b).normalized();
}

QColor HeatCells::CellColour(int x, int y) const
{
    // The cast makes the index arithmetic std::size_t. With 5 columns, cell (2, 1) is values_[7].
    const double value = values_[static_cast<std::size_t>(y) * columns_ + x];
    // A map of nothing but zeros may have a top of 0; its cells take the dark end instead of
    // dividing by it.
    return ScaleColour(top_ > 0 ? value / top_ : 0.0);
}

QString HeatCells::Label(double value) const { return ValueText(value, fractions_); }

void HeatCells::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    painter->save();
    // Cells reach half a unit past their centres, so with a tighter axis range the outer ones
    // would spill over the axes.
    painter->setClipRect(chart_->plotArea());
    // Smoothed edges would leave light seams between neighbouring cells.
    painter->setRenderHint(QPainter::Antialiasing, false);
    QFont font = painter->font();
    font.setPointSizeF(8 * textScale_);
    painter->setFont(font);
    const QFontMetricsF metrics(font);
    for (int y = 0; y < rows_; ++y)
        for (int x = 0; x < columns_; ++x) {
            const QRectF cell = CellRect(x, y);
            const QColor colour = CellColour(x, y);
            painter->fillRect(cell, colour);
            // The value itself where there is room for it, dark on the light end.
            const QString text = Label(values_[static_cast<std::size_t>(y) * columns_ + x]);
            // Leaves 3 pixels either side and 2 above and below. The cell is already filled, so
            // skipping loses only its number.
            if (metrics.horizontalAdvance(text) + 6 > cell.width() ||
                metrics.height() + 4 > cell.height())
                continue;
            painter->setPen(colour.lightnessF() > 0.5 ? Qt::black : Qt::white);
            painter->drawText(cell, Qt::AlignCenter, text);
        }
    painter->restore();
}

void HeatCells::PlotAreaChanged()
{
    prepareGeometryChange();
    update();
}

ColourScale::ColourScale(QChart* chart, double top, bool fractions, QString title, qreal textScale)
    : QGraphicsItem(chart), chart_(chart), top_(top), fractions_(fractions),
      title_(std::move(title)), textScale_(textScale)
{
    setZValue(1);
}

QRectF ColourScale::Bar() const
{
    const QRectF area = chart_->plotArea();
    // Room on the left for what the colours mean, written upwards.
    return QRectF(area.right() + 22 * textScale_, area.top(), 16 * textScale_, area.height());
}

QRectF ColourScale::boundingRect() const
{
    const QRectF bar = Bar();
    // Starts at the plot area's right edge. At text scale 1 the width of 116 is 22 for the title,
    // 16 for the bar and 78 for ticks and numbers; the 10 above and below hold the halves of the
    // end labels.
    return QRectF(bar.left() - 22 * textScale_, bar.top() - 10 * textScale_, Width(textScale_),
                  bar.height() + 20 * textScale_);
}

void ColourScale::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    const QRectF bar = Bar();
    // Returns before save(), so there is no restore() to owe.
    if (bar.height() <= 0) return;
    painter->save();
    // The scale in thin slices: the same colours the cells take.
    constexpr int kSlices = 64;
    for (int i = 0; i < kSlices; ++i) {
        const double t0 = static_cast<double>(i) / kSlices;
        // Slice 0 is at the bottom. Each reaches half a pixel down over the one painted before it,
        // which hides seams.
        const QRectF slice(bar.left(), bar.bottom() - bar.height() * (t0 + 1.0 / kSlices),
                           bar.width(), bar.height() / kSlices + 0.5);
        // The colour at the slice's middle: slice 0 takes 0.5 / 64, about 0.008.
        painter->fillRect(slice, ScaleColour(t0 + 0.5 / kSlices));
    }
    painter->setPen(QPen(Qt::darkGray, 1));
    painter->drawRect(bar);
    QFont font = painter->font();
    font.setPointSizeF(8 * textScale_);
    painter->setFont(font);
    painter->setPen(Qt::black);
    const QFontMetricsF metrics(font);
    // Ticks at round values up to the top, about five intervals.
    const double step = NiceStep(top_, 5);
    // The margin keeps the top tick despite rounding: 3 * 0.1 comes out just above 0.3.
    for (int i = 0; i * step <= top_ * (1 + 1e-9); ++i) {
        const double value = i * step;
        const double y = bar.bottom() - bar.height() * value / top_;
        painter->drawLine(QPointF(bar.right(), y), QPointF(bar.right() + 4 * textScale_, y));
        // drawText() takes the baseline, so half the ascent down centres the digits on the tick.
        painter->drawText(QPointF(bar.right() + 6 * textScale_, y + metrics.ascent() / 2 - 1),
                          QString::number(value, 'f', TickDecimals(step)));
    }
    // What the colours mean, along the bar, read bottom to top.
    painter->translate(bar.left() - 4, bar.center().y());
    // Now x runs up the screen and y to the right, so the bar's height is the text's width and
    // negative y lies left of the bar.
    painter->rotate(-90);
    painter->drawText(QRectF(-bar.height() / 2, -metrics.height(), bar.height(), metrics.height()),
                      Qt::AlignCenter, title_);
    painter->restore();
}

void ColourScale::PlotAreaChanged()
{
    prepareGeometryChange();
    update();
}

} // namespace verdalis::plot
