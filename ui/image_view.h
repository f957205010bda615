#pragma once

#include <QImage>
#include <QPointF>
#include <QWidget>

#include "frame_pacer.h"

namespace verdalis {

class TImage;

// Shows the model's drawing image. The QImage lies over the model's own pixel
// memory, so a step that repaints the cells needs no copy; the widget only
// draws the finished picture, at most once per display frame.
//
// It also turns the mouse into strokes on the grid: a press of the left
// button (alive) or the right (dead) begins one, every move with that
// button held continues it from the last point, the release ends it. Points
// are in cells, (x + 0.5, y + 0.5) the middle of cell (x, y), whatever the
// view's scale.
class ImageView : public QWidget {
    Q_OBJECT
public:
    // The image must outlive the view and keep its buffer where it is.
    explicit ImageView(const TImage& image, QWidget* parent = nullptr);

    // The model has painted into the image: show it with the next frame.
    void imageChanged() { pacer_.request(); }
    // Shows a pending change now.
    void flush() { pacer_.flush(); }

    const QImage& image() const { return image_; }

    // Widget pixels per image pixel; 1 shows the image as painted. Below 1
    // each widget pixel shows the image pixel under it, with no smoothing.
    void setScale(double scale);
    double scale() const { return scale_; }
    // The whole image at this scale, in widget pixels.
    QSize shownSize() const;
    // The grid point under a position in the widget.
    QPointF cellPointAt(QPointF position) const;

signals:
    void strokeBegan(bool alive, QPointF at);
    void strokeMoved(QPointF from, QPointF to);
    void strokeEnded();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QImage image_;
    FramePacer pacer_;
    double scale_ = 1.0;
    // The button that began the stroke under way, and where the pointer was last.
    Qt::MouseButton strokeButton_ = Qt::NoButton;
    QPointF lastPoint_;
};

} // namespace verdalis
