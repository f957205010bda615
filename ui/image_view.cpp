#include "image_view.h"

#include <QPaintEvent>
#include <QPainter>

#include "canvas.h"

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

void ImageView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    const QRect area = event->rect();
    painter.drawImage(area.topLeft(), image_, area);
}

} // namespace verdalis
