#include "rchart.h"

#include <QChart>
#include <QFont>
#include <QFontMetrics>
#include <QGraphicsLayout>
#include <QGraphicsSimpleTextItem>
#include <QImage>
#include <QLineSeries>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QResizeEvent>
#include <QValueAxis>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "ticks.h"

namespace verdalis {

namespace {

QColor ToQColor(std::uint32_t color)
{
    return QColor(static_cast<int>(color & 0xFFu), static_cast<int>((color >> 8) & 0xFFu),
                  static_cast<int>((color >> 16) & 0xFFu));
}

QFont ScaleFont()
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(11);
    return font;
}

// The part of the segment from a to b that lies in box (Liang and Barsky's
// clipping), or nothing.
std::optional<QLineF> ClipSegment(QPointF a, QPointF b, const QRectF& box)
{
    const QPointF d = b - a;
    const double p[] = {-d.x(), d.x(), -d.y(), d.y()};
    const double q[] = {a.x() - box.left(), box.right() - a.x(), a.y() - box.top(),
                        box.bottom() - a.y()};
    double enter = 0.0;
    double leave = 1.0;
    for (int i = 0; i < 4; ++i) {
        if (p[i] == 0.0) {
            if (q[i] < 0.0) return std::nullopt;
            continue;
        }
        const double t = q[i] / p[i];
        p[i] < 0.0 ? enter = std::max(enter, t) : leave = std::min(leave, t);
        if (enter > leave) return std::nullopt;
    }
    return QLineF(a + enter * d, a + leave * d);
}

// A polyline as one path, with the parts outside box left out.
QPainterPath ClippedPath(const QList<QPointF>& points, const QRectF& box)
{
    QPainterPath path;
    std::optional<QPointF> end; // where the path stands, if it goes on there
    for (qsizetype i = 1; i < points.size(); ++i) {
        const std::optional<QLineF> part = ClipSegment(points[i - 1], points[i], box);
        if (!part) {
            end.reset();
            continue;
        }
        if (end != part->p1()) path.moveTo(part->p1());
        path.lineTo(part->p2());
        end = part->p2();
    }
    return path;
}

// About six intervals at round values, labelled as plain numbers however
// large the grid: a label never switches to an exponent.
void PlaceTicks(QValueAxis* axis)
{
    const double step = NiceStep(axis->max() - axis->min(), 6);
    axis->setTickInterval(step);
    axis->setTickAnchor(FirstTick(axis->min(), step));
    axis->setLabelFormat(QStringLiteral("%.") + QString::number(TickDecimals(step)) +
                         QLatin1Char('f'));
}

QValueAxis* NewScale(bool visible)
{
    auto* axis = new QValueAxis;
    axis->setTickType(QValueAxis::TicksDynamic);
    axis->setMinorTickCount(0);
    axis->setGridLineVisible(false);
    axis->setMinorGridLineVisible(false);
    axis->setShadesVisible(false);
    axis->setLinePen(QPen(Qt::black, 1));
    axis->setLabelsColor(Qt::black);
    axis->setLabelsFont(ScaleFont());
    axis->setVisible(visible);
    QObject::connect(axis, &QValueAxis::rangeChanged, axis, [axis] { PlaceTicks(axis); });
    PlaceTicks(axis);
    return axis;
}

// Qt Charts lays the ticks out for a new range before the range's signal
// reaches PlaceTicks, still with the old step: from 0 to 1 (a step of 0.2) to
// a million cells that would be five million ticks. So a step about to grow
// grows first, on the old range, where it only makes fewer ticks.
void SetRange(QValueAxis* axis, double low, double high)
{
    const double step = NiceStep(high - low, 6);
    if (step > axis->tickInterval()) axis->setTickInterval(step);
    axis->setRange(low, high);
}

} // namespace

double TScale::RangeLow() const { return axis_->min(); }
double TScale::RangeHigh() const { return axis_->max(); }
// As QValueAxis::setMin and setMax: the other end moves along if passed.
void TScale::setRangeLow(double value) { SetRange(axis_, value, std::max(axis_->max(), value)); }
void TScale::setRangeHigh(double value) { SetRange(axis_, std::min(axis_->min(), value), value); }

TRChart::TRChart(int capacity, QWidget* parent)
    : QChartView(parent), Scale1X(NewScale(true)), Scale1Y(NewScale(true)),
      Scale2X(NewScale(false)), Scale2Y(NewScale(false)), chart_(new QChart),
      caption_(new QGraphicsSimpleTextItem(chart_)), capacity_(capacity),
      pacer_([this] { render(); }, this)
{
    chart_->legend()->hide();
    // With a fixed data area Qt Charts stops sizing its background item, so the
    // view paints the white instead.
    chart_->setBackgroundVisible(false);
    chart_->setMargins(QMargins());
    chart_->layout()->setContentsMargins(0, 0, 0, 0);
    chart_->addAxis(Scale1X.axis(), Qt::AlignBottom);
    chart_->addAxis(Scale1Y.axis(), Qt::AlignLeft);
    chart_->addAxis(Scale2X.axis(), Qt::AlignTop);
    chart_->addAxis(Scale2Y.axis(), Qt::AlignRight);
    connect(chart_, &QChart::plotAreaChanged, this, &TRChart::placeCaption);
    // Queued: Qt Charts is still laying the axis out when the signal comes.
    connect(Scale1Y.axis(), &QValueAxis::rangeChanged, this, &TRChart::placeDataArea,
            Qt::QueuedConnection);

    caption_->setFont(ScaleFont());
    caption_->setBrush(Qt::black);

    // QChartView made a chart of its own; setChart() hands it back to us.
    QChart* made = chart();
    setChart(chart_);
    delete made;
    setFrameShape(QFrame::NoFrame);
    setBackgroundBrush(Qt::white);
    setRenderHint(QPainter::Antialiasing, false);
    // The chart only shows; it does not react to the mouse.
    setInteractive(false);
    setRubberBand(QChartView::NoRubberBand);
    setFocusPolicy(Qt::NoFocus);
    viewport()->setFocusPolicy(Qt::NoFocus);
    elements_.reserve(static_cast<std::size_t>(capacity_));
}

void TRChart::draw()
{
    drawn_ = elements_.size();
    pacer_.request();
}

void TRChart::removeAll() { elements_.clear(); }

void TRChart::moveTo(double x, double y) { add({false, QPointF(x, y), activeLayer_, dataColor_}); }

void TRChart::drawTo(double x, double y) { add({true, QPointF(x, y), activeLayer_, dataColor_}); }

void TRChart::add(const Element& element)
{
    if (elements_.size() >= static_cast<std::size_t>(capacity_))
        throw ERChartError("RChart: number of elements too high");
    elements_.push_back(element);
}

void TRChart::setActiveLayer(int layer)
{
    if (layer != 1 && layer != 2) throw ERChartError("RChart: no layer " + std::to_string(layer));
    activeLayer_ = layer;
    if (autoRedraw_) draw();
}

void TRChart::setDataMargins(const QMargins& margins)
{
    margins_ = margins;
    placeDataArea();
}

QRectF TRChart::dataArea() const { return chart_->plotArea(); }

void TRChart::setCaption(const QString& text)
{
    caption_->setText(text);
    placeCaption();
}

QString TRChart::caption() const { return caption_->text(); }

QRectF TRChart::captionRect() const { return caption_->mapRectToScene(caption_->boundingRect()); }

QImage TRChart::toImage(int scale)
{
    QImage image(viewport()->size() * scale, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    QGraphicsView& view = *this;
    view.render(&painter, QRectF(image.rect()), viewport()->rect());
    return image;
}

// Qt Charts would draw every segment as a line of its own and leave the
// clipping to the painter, which a drawing does not keep; so the scene is
// drawn without its series and the runs of lines are added as paths.
void TRChart::paintDrawing(QPainter& painter)
{
    QList<QLineSeries*> shown = shownSeries();
    for (QLineSeries* series : shown)
        series->setVisible(false);
    QGraphicsView& view = *this;
    view.render(&painter, QRectF(viewport()->rect()), viewport()->rect());
    for (QLineSeries* series : shown)
        series->setVisible(true);

    const QRectF area = chart_->plotArea();
    painter.save();
    painter.setClipping(false);
    painter.setRenderHint(QPainter::Antialiasing, false);
    for (QLineSeries* series : shown) {
        QList<QPointF> points = series->points();
        for (QPointF& point : points)
            point = chart_->mapToPosition(point, series);
        painter.strokePath(ClippedPath(points, area), series->pen());
    }
    painter.restore();
}

QList<QLineSeries*> TRChart::shownSeries() const
{
    QList<QLineSeries*> shown;
    for (QLineSeries* series : series_) {
        if (series->count() > 0) shown.append(series);
    }
    return shown;
}

int TRChart::layerOf(const QLineSeries* series) const
{
    for (std::size_t i = 0; i < series_.size(); ++i) {
        if (series_[i] == series) return seriesLayer_[i];
    }
    return 0;
}

void TRChart::resizeEvent(QResizeEvent* event)
{
    QChartView::resizeEvent(event);
    placeDataArea();
}

// A pen move ends the current polyline; a line continues it unless its layer
// or colour differs, in which case a new one starts at the pen.
std::vector<TRChart::Polyline> TRChart::polylines() const
{
    std::vector<Polyline> lines;
    QPointF pen(0.0, 0.0);
    bool open = false;
    const std::size_t count = std::min(drawn_, elements_.size());
    for (std::size_t i = 0; i < count; ++i) {
        const Element& element = elements_[i];
        if (!element.line) {
            open = false;
        } else {
            if (!open || lines.back().layer != element.layer ||
                lines.back().color != element.color) {
                lines.push_back({element.layer, element.color, {pen}});
                open = true;
            }
            lines.back().points.append(element.to);
        }
        pen = element.to;
    }
    return lines;
}

void TRChart::render()
{
    const std::vector<Polyline> lines = polylines();
    for (std::size_t i = 0; i < lines.size(); ++i)
        showPolyline(i, lines[i]);
    for (std::size_t i = lines.size(); i < series_.size(); ++i) {
        if (series_[i]->count() > 0) series_[i]->clear();
    }
}

void TRChart::showPolyline(std::size_t index, const Polyline& line)
{
    if (index == series_.size()) {
        auto* series = new QLineSeries;
        chart_->addSeries(series);
        series_.push_back(series);
        seriesLayer_.push_back(0);
    }
    QLineSeries* series = series_[index];
    if (seriesLayer_[index] != line.layer) {
        for (QAbstractAxis* axis : series->attachedAxes())
            series->detachAxis(axis);
        const bool first = line.layer == 1;
        series->attachAxis((first ? Scale1X : Scale2X).axis());
        series->attachAxis((first ? Scale1Y : Scale2Y).axis());
        seriesLayer_[index] = line.layer;
    }
    const QColor color = ToQColor(line.color);
    // One pixel on screen; as wide as the axes in a larger image.
    if (series->pen().color() != color || series->pen().width() != 1 || series->pen().isCosmetic())
        series->setPen(QPen(color, 1));
    // One replace is one geometry update, however many points came since the last frame.
    if (series->points() != line.points) series->replace(line.points);
}

// The left margin grows when the y scale's widest label needs more room than
// it gives: a grid of a million cells still shows "1000000" whole.
void TRChart::placeDataArea()
{
    const QValueAxis* y = Scale1Y.axis();
    const double step = y->tickInterval();
    double widest = std::max(std::abs(y->min()), std::abs(y->max()));
    widest = std::floor(widest / step) * step;
    const QString label = QString::number(widest, 'f', TickDecimals(step));
    QMargins margins = margins_;
    // The tick and the gap between label and axis.
    margins.setLeft(
        std::max(margins.left(), QFontMetrics(ScaleFont()).horizontalAdvance(label) + 12));
    const QRectF whole(QPointF(0, 0), QSizeF(viewport()->size()));
    chart_->setPlotArea(whole.marginsRemoved(margins.toMarginsF()));
}

void TRChart::placeCaption()
{
    const QRectF area = chart_->plotArea();
    const QRectF box = caption_->boundingRect();
    caption_->setPos(area.right() - box.width(), area.top() - 16.0);
}

} // namespace verdalis
