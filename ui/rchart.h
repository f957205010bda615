#pragma once

#include <QChartView>
#include <QList>
#include <QMargins>
#include <QPointF>
#include <QString>

#include <cstdint>
#include <stdexcept>
#include <vector>

#include "frame_pacer.h"

class QChart;
class QImage;
class QPainter;
class QGraphicsSimpleTextItem;
class QLineSeries;
class QValueAxis;

namespace verdalis {

// Colour values as the window passes them: 0x00BBGGRR.
constexpr std::uint32_t clRed = 0x0000FF;

// The chart's own error, e.g. when its element list is full.
class ERChartError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One linear scale of the chart, a thin handle on the Qt Charts axis that draws it.
class TScale {
public:
    explicit TScale(QValueAxis* axis) : axis_(axis) {}

    double RangeLow() const;
    double RangeHigh() const;
    void setRangeLow(double value);
    void setRangeHigh(double value);

    QValueAxis* axis() const { return axis_; }

private:
    QValueAxis* axis_;
};

// A line chart kept as a list of drawing elements: pen moves and lines, each in
// the layer and colour that were current when it was added. Layer 1 is drawn
// on Scale1X/Scale1Y, layer 2 on Scale2X/Scale2Y (hidden unless shown). Qt
// Charts draws the axes, ticks, labels and lines; the list only says what is
// there. Drawing is paced to the display: elements added between two frames
// are all shown with the next one, none is ever dropped.
class TRChart : public QChartView {
    Q_OBJECT
public:
    // Holds at most capacity elements.
    explicit TRChart(int capacity, QWidget* parent = nullptr);
    int capacity() const { return capacity_; }

    TScale Scale1X;
    TScale Scale1Y;
    TScale Scale2X;
    TScale Scale2Y;

    // Drawing the chart shows the elements it holds now, with the next frame;
    // elements added afterwards wait for the next drawing.
    void draw();
    // Shows what draw() has asked for at once, without waiting for the frame.
    void flush() { pacer_.flush(); }

    // The element list is empty afterwards; nothing is redrawn.
    void removeAll();
    // Add one element each; a full list throws ERChartError.
    void moveTo(double x, double y);
    void drawTo(double x, double y);
    int elementCount() const { return static_cast<int>(elements_.size()); }

    // 1 or 2. Elements added afterwards belong to that layer; with AutoRedraw
    // on, the chart is drawn at once.
    void setActiveLayer(int layer);
    int activeLayer() const { return activeLayer_; }

    bool AutoRedraw() const { return autoRedraw_; }
    void setAutoRedraw(bool on) { autoRedraw_ = on; }

    // Colour of the elements added afterwards, 0x00BBGGRR.
    std::uint32_t DataColor() const { return dataColor_; }
    void setDataColor(std::uint32_t color) { dataColor_ = color; }

    // Space between the widget's edges and the data area.
    void setDataMargins(const QMargins& margins);
    QMargins dataMargins() const { return margins_; }
    QRectF dataArea() const;

    // Text drawn right-justified at the data area's top right corner, 16 pixels up.
    void setCaption(const QString& text);
    QString caption() const;
    QRectF captionRect() const;

    // The chart as the screen shows it, scale times as large: axes, texts,
    // lines and their widths grow alike.
    QImage toImage(int scale);
    // The same as a drawing on painter at the widget's own size: each run of
    // connected lines is one path, cut off at the data area as on screen.
    void paintDrawing(QPainter& painter);

    // What Qt Charts currently shows: one line series per run of connected
    // lines of one layer and colour, in the order they were drawn.
    QList<QLineSeries*> shownSeries() const;
    int layerOf(const QLineSeries* series) const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Element {
        bool line; // false: a pen move
        QPointF to;
        int layer;
        std::uint32_t color;
    };
    struct Polyline {
        int layer;
        std::uint32_t color;
        QList<QPointF> points;
    };

    void add(const Element& element);
    std::vector<Polyline> polylines() const;
    void render();
    void showPolyline(std::size_t index, const Polyline& line);
    void placeDataArea();
    void placeCaption();

    QChart* chart_;
    QGraphicsSimpleTextItem* caption_;
    int capacity_;
    std::vector<Element> elements_;
    std::size_t drawn_ = 0; // elements_ held at the last draw()
    std::vector<QLineSeries*> series_;
    std::vector<int> seriesLayer_;
    QMargins margins_{50, 20, 20, 40};
    int activeLayer_ = 1;
    bool autoRedraw_ = true;
    std::uint32_t dataColor_ = 0x000000;
    FramePacer pacer_;
};

} // namespace verdalis
