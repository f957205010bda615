#include "figure.h"

#include "figure_cost.h"

#include <QAreaSeries>
#include <QCategoryAxis>
#include <QChart>
#include <QCoreApplication>
#include <QFileInfo>
#include <QGraphicsLayout>
#include <QGraphicsRectItem>
#include <QGraphicsSimpleTextItem>
#include <QGraphicsTextItem>
#include <QLineSeries>
#include <QPainter>
#include <QRegularExpression>
#include <QScatterSeries>
#include <QTextDocument>
#include <QValueAxis>

#include <algorithm>
#include <cmath>
#include <functional>

#include "errors.h"
#include "heat_map.h"
#include "palette.h"
#include "thinning.h"
#include "ticks.h"

namespace verdalis::plot {

namespace {

constexpr qreal kMargin = 12;

// A line series of value(i) at steps[i], thinned to about budget points.
QLineSeries* SeriesOf(const std::vector<std::int32_t>& steps, Keep keep, std::size_t budget,
                      const std::function<double(std::size_t)>& value)
{
    auto* series = new QLineSeries;
    series->replace(Thinned(steps, value, keep, budget));
    return series;
}

QAreaSeries* Band(QLineSeries* upper, QLineSeries* lower, QColor colour, int alpha)
{
    auto* band = new QAreaSeries(upper, lower);
    // The band does not own its edges; as its children they go with it.
    upper->setParent(band);
    lower->setParent(band);
    colour.setAlpha(alpha);
    band->setBrush(colour);
    band->setPen(Qt::NoPen);
    return band;
}

// Where the panels go: a grid as near square cells as the area allows.
std::vector<QRectF> PanelPlaces(std::size_t count, const QRectF& area)
{
    const double aspect = area.width() / std::max<qreal>(1, area.height());
    int columns = std::clamp(static_cast<int>(std::lround(std::sqrt(count * aspect))), 1,
                             static_cast<int>(count));
    const int rows = static_cast<int>((count + columns - 1) / columns);
    columns = static_cast<int>((count + rows - 1) / rows); // no empty last column
    std::vector<QRectF> places;
    const qreal w = area.width() / columns, h = area.height() / rows;
    for (std::size_t i = 0; i < count; ++i)
        places.emplace_back(area.left() + (i % columns) * w, area.top() + (i / columns) * h, w, h);
    return places;
}

QString Percent(std::int32_t p) { return QString::number(p) + " %"; }

// The cells of the batch's grid, from its "# grid: CxR cells" line; 0 when
// the file does not say.
double GridCells(const PlotData& data)
{
    static const QRegularExpression grid("^# grid: (\\d+)x(\\d+) cells");
    for (const std::string& line : data.headerLines) {
        const auto match = grid.match(QString::fromStdString(line));
        if (match.hasMatch()) return match.captured(1).toDouble() * match.captured(2).toDouble();
    }
    return 0;
}

// A value axis from 0 to top with about five intervals at round values,
// labelled as plain numbers; whole: no ticks between whole numbers.
void RoundTicks(QValueAxis* axis, double top, bool whole)
{
    const double step = whole ? std::max(1.0, NiceStep(top, 5)) : NiceStep(top, 5);
    axis->setRange(0, top);
    axis->setTickType(QValueAxis::TicksDynamic);
    axis->setTickAnchor(0);
    axis->setTickInterval(step);
    axis->setLabelFormat(QString("%.%1f").arg(TickDecimals(step)));
}

// Category axis labels must differ; a repeated value gets an invisible difference.
QCategoryAxis* CategoryAxis(const std::vector<std::int32_t>& values, const QString& title,
                            bool percent)
{
    auto* axis = new QCategoryAxis;
    axis->setStartValue(-0.5);
    QStringList used;
    for (std::size_t i = 0; i < values.size(); ++i) {
        QString label = percent ? Percent(values[i]) : QString::number(values[i]);
        while (used.contains(label))
            label += ' ';
        used.append(label);
        axis->append(label, static_cast<qreal>(i) + 0.5);
    }
    axis->setRange(-0.5, static_cast<qreal>(values.size()) - 0.5);
    axis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionCenter);
    axis->setTitleText(title);
    axis->setGridLineVisible(false);
    return axis;
}

} // namespace

qreal TextScaleFor(QSize size)
{
    // Below three quarters text would no longer read, whatever the figure.
    return std::max(0.75, std::min(size.width() / 1200.0, size.height() / 800.0));
}

std::size_t StepIndex(const PlotData& data, int step)
{
    if (step < 0) return data.steps.size() - 1;
    const auto at = std::find(data.steps.begin(), data.steps.end(), step);
    if (at != data.steps.end()) return static_cast<std::size_t>(at - data.steps.begin());
    std::string kept = std::to_string(data.steps.front());
    if (data.steps.size() > 1) kept += ", " + std::to_string(data.steps[1]);
    if (data.steps.size() > 2) kept += ", ... " + std::to_string(data.steps.back());
    throw results::BadInput("--step " + std::to_string(step) + ": " +
                            results::Printable(data.path) + " has values for steps " + kept +
                            " only");
}

Figure::Figure(const PlotData& data, const FigureOptions& options)
    : options_(options),
      scale_(options.textScale > 0 ? options.textScale : TextScaleFor(options.size))
{
    CheckDrawable(data, options);
    scene_.setSceneRect(0, 0, options_.size.width(), options_.size.height());
    scene_.setBackgroundBrush(Qt::white);
    const QString file = QFileInfo(QString::fromStdString(data.path)).fileName();
    const qreal captionTop = AddCaption(data);
    if (options_.kind == FigureKind::Curves) {
        qreal top = AddText(options_.title.isEmpty() ? "Live cells against the step: " + file
                                                     : options_.title,
                            Pt(kMargin), 13, true, Qt::black);
        const qint64 runs = data.curves.empty() ? 0 : data.curves.front().runs;
        top = AddText(
            QString("Line: mean of %1 runs; dark band: mean \u00b1 1 sd; light band: "
                    "min to max%2")
                .arg(runs)
                .arg(data.curves.front().shownRuns.empty() ? "" : "; thin lines: single runs"),
            top, 9, false, Qt::darkGray);
        const bool byDeath = options_.panelBy == PanelBy::DeathAge;
        top = AddLegend(top, byDeath ? "percent" : "death age",
                        byDeath ? data.percents : data.deathAges);
        BuildCurves(data, top, captionTop);
    } else {
        const int step = data.steps[StepIndex(data, options_.step)];
        const QString what =
            options_.mapValue == MapValue::Extinct ? "Extinct fraction" : "Mean live cells";
        const QString title = options_.title.isEmpty()
                                  ? QString("%1 at step %2: %3").arg(what).arg(step).arg(file)
                                  : options_.title;
        const qreal top = AddText(title, Pt(kMargin), 13, true, Qt::black);
        BuildMap(data, top, captionTop);
    }
    Settle();
}

Figure::~Figure() = default;

qreal Figure::AddText(const QString& text, qreal top, int pointSize, bool bold,
                      const QColor& colour)
{
    auto* item = scene_.addSimpleText(text);
    QFont font = item->font();
    font.setPointSizeF(Pt(pointSize));
    font.setBold(bold);
    item->setFont(font);
    item->setBrush(colour);
    item->setPos(Pt(kMargin), top);
    return top + item->boundingRect().height() + Pt(4);
}

// The batch's '#' lines at the foot of the figure; returns where they start.
qreal Figure::AddCaption(const PlotData& data)
{
    QStringList lines;
    for (const std::string& line : data.headerLines)
        lines.append(QString::fromStdString(results::Printable(line)));
    auto* caption = scene_.addText(lines.join('\n'));
    QFont font("DejaVu Sans Mono");
    font.setStyleHint(QFont::Monospace);
    font.setPointSizeF(Pt(7));
    caption->setFont(font);
    caption->setDefaultTextColor(QColor(0x555555));
    caption->setTextWidth(options_.size.width() - 2 * Pt(kMargin));
    const qreal height = caption->boundingRect().height();
    const qreal top = options_.size.height() - height - Pt(kMargin) / 2;
    caption->setPos(Pt(kMargin), top);
    return top;
}

// One row naming the colour of each value the lines stand for.
qreal Figure::AddLegend(qreal top, const QString& name, const std::vector<std::int32_t>& values)
{
    qreal x = Pt(kMargin);
    auto* label = scene_.addSimpleText(name + ":");
    QFont font = label->font();
    font.setPointSizeF(Pt(9));
    label->setFont(font);
    label->setPos(x, top);
    const qreal height = label->boundingRect().height();
    x += label->boundingRect().width() + Pt(8);
    const bool percent = name == "percent";
    for (std::size_t i = 0; i < values.size(); ++i) {
        const QColor colour = LineColour(static_cast<int>(i), static_cast<int>(values.size()));
        auto* text =
            scene_.addSimpleText(percent ? Percent(values[i]) : QString::number(values[i]));
        text->setFont(font);
        const qreal width = Pt(22) + text->boundingRect().width() + Pt(12);
        if (x + width > options_.size.width() - Pt(kMargin)) { // next row
            x = Pt(kMargin);
            top += height + Pt(2);
        }
        scene_.addRect(x, top + height / 2 - Pt(1.5), Pt(18), Pt(3), Qt::NoPen, colour);
        text->setPos(x + Pt(22), top);
        x += width;
    }
    return top + height + Pt(6);
}

// A chart in the scene, not yet placed: Place() puts it where it goes once
// its series are in, as a chart with a size works out every series' geometry
// again whenever one is added.
QChart* Figure::AddChart()
{
    auto* chart = new QChart;
    chart->setBackgroundRoundness(0);
    const int margin = qRound(Pt(4));
    chart->setMargins(QMargins(margin, margin, margin, margin));
    chart->legend()->hide();
    chart->setAnimationOptions(QChart::NoAnimation);
    scene_.addItem(chart);
    charts_.push_back(chart);
    return chart;
}

void Figure::BuildCurves(const PlotData& data, qreal top, qreal bottom)
{
    const bool byDeath = options_.panelBy == PanelBy::DeathAge;
    const std::size_t panels = byDeath ? data.deathAges.size() : data.percents.size();
    const std::size_t lines = byDeath ? data.percents.size() : data.deathAges.size();
    // One scale for every panel, so that panels compare at a glance: up to
    // the data's highest with a little room, never past the grid's cells.
    std::int64_t highest = 1;
    for (const Curve& curve : data.curves)
        highest = std::max(highest, *std::max_element(curve.max.begin(), curve.max.end()));
    double liveTop = static_cast<double>(highest) * 1.05;
    if (const double cells = GridCells(data); cells > 0) liveTop = std::min(liveTop, cells);
    const QRectF area(Pt(kMargin) / 2, top, options_.size.width() - Pt(kMargin), bottom - top);
    const std::vector<QRectF> places = PanelPlaces(panels, area);
    // About a point a pixel across the plot area (the panel less its axis
    // labels): a line keeps the highest and lowest of every two pixels' steps,
    // a band's edge the outermost, so no peak or dip is lost; more points
    // would only cost time in Qt Charts.
    const auto budget = static_cast<std::size_t>(std::max<qreal>(64, places[0].width() - 60));
    for (std::size_t p = 0; p < panels; ++p) {
        QChart* chart = AddChart();
        chart->setTitle(panels == 1 && lines == 1 ? QString("percent %1, death age %2")
                                                        .arg(data.curves[0].percent)
                                                        .arg(data.curves[0].deathAge)
                        : byDeath ? QString("death age %1").arg(data.deathAges[p])
                                  : QString("percent %1").arg(data.percents[p]));
        QFont titleFont = chart->titleFont();
        titleFont.setPointSizeF(Pt(9));
        chart->setTitleFont(titleFont);
        auto* x = new QValueAxis;
        RoundTicks(x, data.steps.back(), true);
        x->setTitleText("step");
        auto* y = new QValueAxis;
        RoundTicks(y, liveTop, false);
        y->setTitleText("live cells");
        for (QValueAxis* axis : {x, y}) {
            QFont font = axis->labelsFont();
            font.setPointSizeF(Pt(8));
            axis->setLabelsFont(font);
            axis->setTitleFont(font);
        }
        chart->addAxis(x, Qt::AlignBottom);
        chart->addAxis(y, Qt::AlignLeft);
        const auto add = [&](QAbstractSeries* series) {
            chart->addSeries(series);
            series->attachAxis(x);
            series->attachAxis(y);
        };
        for (std::size_t l = 0; l < lines; ++l) {
            const Curve& c = byDeath ? data.At(l, p) : data.At(p, l);
            const QColor colour = LineColour(static_cast<int>(l), static_cast<int>(lines));
            // A single run has no sd: its band closes onto the mean.
            const auto sd = [&c](std::size_t i) { return std::isnan(c.sd[i]) ? 0.0 : c.sd[i]; };
            add(Band(SeriesOf(data.steps, Keep::Top, budget,
                              [&c](std::size_t i) { return double(c.max[i]); }),
                     SeriesOf(data.steps, Keep::Bottom, budget,
                              [&c](std::size_t i) { return double(c.min[i]); }),
                     colour, 40));
            add(Band(SeriesOf(data.steps, Keep::Top, budget,
                              [&](std::size_t i) { return c.mean[i] + sd(i); }),
                     SeriesOf(data.steps, Keep::Bottom, budget,
                              [&](std::size_t i) { return c.mean[i] - sd(i); }),
                     colour, 90));
            for (const auto& run : c.shownRuns) {
                QLineSeries* line = SeriesOf(data.steps, Keep::Both, budget,
                                             [&run](std::size_t i) { return double(run[i]); });
                QColor thin = colour;
                thin.setAlpha(150);
                line->setPen(QPen(thin, 0.8 * scale_));
                add(line);
            }
            QLineSeries* mean =
                SeriesOf(data.steps, Keep::Both, budget, [&c](std::size_t i) { return c.mean[i]; });
            mean->setPen(QPen(colour, 2 * scale_));
            add(mean);
        }
        chart->setGeometry(places[p]);
    }
}

void Figure::BuildMap(const PlotData& data, qreal top, qreal bottom)
{
    const std::size_t at = StepIndex(data, options_.step);
    const bool fractions = options_.mapValue == MapValue::Extinct;
    const int columns = static_cast<int>(data.percents.size());
    const int rows = static_cast<int>(data.deathAges.size());
    std::vector<double> values;
    auto* centres = new QScatterSeries;
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < columns; ++x) {
            const Curve& c = data.At(static_cast<std::size_t>(x), static_cast<std::size_t>(y));
            values.push_back(fractions ? c.extinct[at] : c.mean[at]);
            centres->append(x, y);
        }
    const double highest = *std::max_element(values.begin(), values.end());
    const double scaleTop = fractions ? 1.0 : std::max(1.0, highest);

    QChart* chart = AddChart();
    const int margin = qRound(Pt(8));
    chart->setMargins(QMargins(margin, margin, ColourScale::Width(scale_), margin));
    // The series only carries the axes, which place the cells; it shows nothing.
    centres->setMarkerSize(1);
    centres->setColor(Qt::transparent);
    centres->setBorderColor(Qt::transparent);
    chart->addSeries(centres);
    QCategoryAxis* x = CategoryAxis(data.percents, "growth probability (percent)", true);
    QCategoryAxis* y = CategoryAxis(data.deathAges, "death age (steps)", false);
    for (QCategoryAxis* axis : {x, y}) {
        QFont font = axis->labelsFont();
        font.setPointSizeF(Pt(8));
        axis->setLabelsFont(font);
        axis->setTitleFont(font);
    }
    chart->addAxis(x, Qt::AlignBottom);
    chart->addAxis(y, Qt::AlignLeft);
    centres->attachAxis(x);
    centres->attachAxis(y);

    cells_ = new HeatCells(chart, centres, columns, rows, values, scaleTop, fractions, scale_);
    auto* scale =
        new ColourScale(chart, scaleTop, fractions,
                        fractions ? "fraction of runs extinct" : "mean live cells", scale_);
    QObject::connect(chart, &QChart::plotAreaChanged, chart, [this, scale] {
        cells_->PlotAreaChanged();
        scale->PlotAreaChanged();
    });
    chart->setGeometry(
        QRectF(Pt(kMargin) / 2, top, options_.size.width() - Pt(kMargin), bottom - top));
}

// Lays the charts out now rather than on the next turn of the event loop, so
// that a figure drawn at once has its axes and series in place.
void Figure::Settle()
{
    for (QChart* chart : charts_)
        if (chart->layout()) chart->layout()->activate();
    QCoreApplication::sendPostedEvents();
}

void Figure::Render(QPainter& painter, const QRectF& target)
{
    Settle();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    scene_.render(&painter, target, scene_.sceneRect());
}

} // namespace verdalis::plot
