#include "image_view.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

#include <cmath>

#include "canvas.h"
#include "units.h"

namespace verdalis {

ImageView::ImageView(const TImage& image, QWidget* parent)
    : QWidget(parent),
      // The const-data constructor never writes to or copies the model's memory.
      image_(reinterpret_cast<const uchar*>(image.Bits()), image.Width(), image.Height(),
             static_cast<qsizetype>(image.Stride()) * 4, QImage::Format_RGB32),
      pacer_([this] { update(); }, this)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::NoFocus);
}

void ImageView::setScale(double scale)
{
    scale_ = scale;
    update();
}

QSize ImageView::shownSize() const
{
    return {static_cast<int>(std::ceil(image_.width() * scale_)),
            static_cast<int>(std::ceil(image_.height() * scale_))};
}

QPointF ImageView::cellPointAt(QPointF position) const
{
    return position / (scale_ * kCellPitch);
}

void ImageView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    const QRect area = event->rect();
    if (scale_ == 1.0) {
        painter.drawImage(area.topLeft(), image_, area);
        return;
    }
    // Only the image pixels under the area are scaled, however large the grid.
    const QRectF source(area.left() / scale_, area.top() / scale_, area.width() / scale_,
                        area.height() / scale_);
    painter.drawImage(QRectF(area), image_, source);
}

void ImageView::mousePressEvent(QMouseEvent* event)
{
    const Qt::MouseButton button = event->button();
    if (strokeButton_ != Qt::NoButton || (button != Qt::LeftButton && button != Qt::RightButton))
        return;
    strokeButton_ = button;
    lastPoint_ = cellPointAt(event->position());
    emit strokeBegan(button == Qt::LeftButton, lastPoint_);
}

// Moves come as far apart as the pointer went between two of them; the
// stroke runs straight from one to the next.
void ImageView::mouseMoveEvent(QMouseEvent* event)
{
    if (strokeButton_ == Qt::NoButton) return;
    const QPointF point = cellPointAt(event->position());
    emit strokeMoved(lastPoint_, point);
    lastPoint_ = point;
}

void ImageView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != strokeButton_ || strokeButton_ == Qt::NoButton) return;
    const QPointF point = cellPointAt(event->position());
    if (point != lastPoint_) emit strokeMoved(lastPoint_, point);
    strokeButton_ = Qt::NoButton;
    emit strokeEnded();
}

} // namespace verdalis
