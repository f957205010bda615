#include "heat_map.h"

#include <QChart>
#include <QPainter>

#include <cmath>

#include "palette.h"

namespace verdalis::plot {

namespace {

QString ValueText(double value, bool fractions)
{
    return fractions ? QString::number(value, 'f', 2) : QString::number(value, 'f', 0);
}

} // namespace

HeatCells::HeatCells(QChart* chart, QAbstractSeries* series, int columns, int rows,
                     std::vector<double> values, double top, bool fractions)
    : QGraphicsItem(chart), chart_(chart), series_(series), columns_(columns), rows_(rows),
      values_(std::move(values)), top_(top), fractions_(fractions)
{
    // Above the plot area's background and grid, below the axes' labels.
    setZValue(1);
}

QRectF HeatCells::boundingRect() const { return chart_->plotArea(); }

QRectF HeatCells::CellRect(int x, int y) const
{
    const QPointF a = chart_->mapToPosition(QPointF(x - 0.5, y - 0.5), series_);
    const QPointF b = chart_->mapToPosition(QPointF(x + 0.5, y + 0.5), series_);
    return QRectF(a, b).normalized();
}

QColor HeatCells::CellColour(int x, int y) const
{
    const double value = values_[static_cast<std::size_t>(y) * columns_ + x];
    return ScaleColour(top_ > 0 ? value / top_ : 0.0);
}

QString HeatCells::Label(double value) const { return ValueText(value, fractions_); }

void HeatCells::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    painter->save();
    painter->setClipRect(chart_->plotArea());
    // Smoothed edges would leave light seams between neighbouring cells.
    painter->setRenderHint(QPainter::Antialiasing, false);
    QFont font = painter->font();
    font.setPointSizeF(8);
    painter->setFont(font);
    const QFontMetricsF metrics(font);
    for (int y = 0; y < rows_; ++y)
        for (int x = 0; x < columns_; ++x) {
            const QRectF cell = CellRect(x, y);
            const QColor colour = CellColour(x, y);
            painter->fillRect(cell, colour);
            // The value itself where there is room for it, dark on the light end.
            const QString text = Label(values_[static_cast<std::size_t>(y) * columns_ + x]);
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

ColourScale::ColourScale(QChart* chart, double top, bool fractions, QString title)
    : QGraphicsItem(chart), chart_(chart), top_(top), fractions_(fractions),
      title_(std::move(title))
{
    setZValue(1);
}

QRectF ColourScale::Bar() const
{
    const QRectF area = chart_->plotArea();
    return QRectF(area.right() + 16, area.top(), 16, area.height());
}

QRectF ColourScale::boundingRect() const
{
    const QRectF bar = Bar();
    return QRectF(bar.left(), bar.top() - 10, kWidth, bar.height() + 20);
}

void ColourScale::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    const QRectF bar = Bar();
    if (bar.height() <= 0) return;
    painter->save();
    // The scale in thin slices: the same colours the cells take.
    constexpr int kSlices = 64;
    for (int i = 0; i < kSlices; ++i) {
        const double t0 = static_cast<double>(i) / kSlices;
        const QRectF slice(bar.left(), bar.bottom() - bar.height() * (t0 + 1.0 / kSlices),
                           bar.width(), bar.height() / kSlices + 0.5);
        painter->fillRect(slice, ScaleColour(t0 + 0.5 / kSlices));
    }
    painter->setPen(QPen(Qt::darkGray, 1));
    painter->drawRect(bar);
    QFont font = painter->font();
    font.setPointSizeF(8);
    painter->setFont(font);
    painter->setPen(Qt::black);
    const QFontMetricsF metrics(font);
    constexpr int kTicks = 4;
    for (int i = 0; i <= kTicks; ++i) {
        const double y = bar.bottom() - bar.height() * i / kTicks;
        painter->drawLine(QPointF(bar.right(), y), QPointF(bar.right() + 4, y));
        painter->drawText(QPointF(bar.right() + 6, y + metrics.ascent() / 2 - 1),
                          ValueText(top_ * i / kTicks, fractions_));
    }
    // What the colours mean, along the bar, read bottom to top.
    painter->translate(bar.left() - 4, bar.center().y());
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
