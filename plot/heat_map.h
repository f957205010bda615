#pragma once

#include <QGraphicsItem>
#include <QString>

#include <vector>

class QChart;
class QAbstractSeries;

namespace verdalis::plot {

// The cells of a heat map, painted straight onto a chart's plot area: cell
// (x, y) covers x - 0.5 to x + 0.5 and y - 0.5 to y + 0.5 in the axes'
// values, mapped by the chart, so it follows the axes however the chart is
// laid out. Values are scaled from 0 to top.
class HeatCells : public QGraphicsItem {
public:
    HeatCells(QChart* chart, QAbstractSeries* series, int columns, int rows,
              std::vector<double> values, double top, bool fractions, qreal textScale);

    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) override;

    // The colour of cell (x, y), x the column from the left, y the row from the bottom.
    QColor CellColour(int x, int y) const;
    // Where cell (x, y) lies in the chart's coordinates.
    QRectF CellRect(int x, int y) const;
    // The plot area moved: the cells go with it.
    void PlotAreaChanged();

private:
    QString Label(double value) const;

    QChart* chart_;
    QAbstractSeries* series_;
    int columns_, rows_;
    std::vector<double> values_; // row-major from the bottom row
    double top_;
    bool fractions_;
    qreal textScale_;
};

// The colour scale beside a heat map's plot area: the scale from 0 at the
// bottom to top, ticks at round values, and what the colours mean.
class ColourScale : public QGraphicsItem {
public:
    ColourScale(QChart* chart, double top, bool fractions, QString title, qreal textScale);

    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) override;
    void PlotAreaChanged();

    // Room it needs right of the plot area.
    static int Width(qreal textScale) { return qRound(116 * textScale); }

private:
    QRectF Bar() const;

    QChart* chart_;
    double top_;
    bool fractions_;
    QString title_;
    qreal textScale_;
};

} // namespace verdalis::plot
