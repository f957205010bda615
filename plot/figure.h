#pragma once

#include <QGraphicsScene>
#include <QSize>
#include <QString>

#include <memory>
#include <vector>

#include "plot_data.h"

class QChart;
class QPainter;

namespace verdalis::plot {

class HeatCells;

enum class FigureKind { Curves, Map };
enum class PanelBy { DeathAge, Percent };
enum class MapValue { Extinct, MeanLive };

struct FigureOptions {
    FigureKind kind = FigureKind::Curves;
    PanelBy panelBy = PanelBy::DeathAge; // curves: one panel per value of this
    MapValue mapValue = MapValue::Extinct;
    int step = -1; // the map's step; -1: the last
    QSize size{1200, 800};
    // Text sizes relative to a 1200 x 800 figure's; 0: in proportion to
    // the figure's size, so text keeps its share of the figure.
    double textScale = 0;
    QString title; // replaces the figure's own title when not empty
};

// One figure of a batch's results, the same for verdalis-plot and the
// window: Qt Charts panels, a title, a legend and the batch's '#' lines as a
// caption, laid out in a scene of the figure's size.
class Figure {
public:
    // Throws results::BadInput for a step the data has no values for.
    Figure(const PlotData& data, const FigureOptions& options);
    ~Figure();

    QGraphicsScene& Scene() { return scene_; }
    QSize Size() const { return options_.size; }
    const FigureOptions& Options() const { return options_; }
    // The curves' panels in reading order, or the map's one chart.
    const std::vector<QChart*>& Charts() const { return charts_; }
    const HeatCells* Cells() const { return cells_; }

    // Draws the whole figure onto painter, filling target.
    void Render(QPainter& painter, const QRectF& target);

    // The factor text sizes and the spaces round them are multiplied by.
    qreal TextScale() const { return scale_; }

private:
    qreal Pt(qreal points) const { return points * scale_; }
    qreal AddText(const QString& text, qreal top, int pointSize, bool bold, const QColor& colour);
    qreal AddCaption(const PlotData& data);
    qreal AddLegend(qreal top, const QString& name, const std::vector<std::int32_t>& values);
    void BuildCurves(const PlotData& data, qreal top, qreal bottom);
    void BuildMap(const PlotData& data, qreal top, qreal bottom);
    QChart* AddChart();
    void Settle();

    FigureOptions options_;
    qreal scale_;
    QGraphicsScene scene_;
    std::vector<QChart*> charts_;
    HeatCells* cells_ = nullptr;
};

// The text scale of a figure of this size: 1 at 1200 x 800, in proportion
// to the shorter side otherwise, and never below 0.75.
qreal TextScaleFor(QSize size);

// Index of step in data.steps; throws results::BadInput naming the steps there are.
std::size_t StepIndex(const PlotData& data, int step);

} // namespace verdalis::plot
