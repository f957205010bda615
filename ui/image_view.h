#pragma once

#include <QImage>
#include <QWidget>

#include "frame_pacer.h"

namespace verdalis {

class TImage;

// Shows the model's drawing image. The QImage lies over the model's own pixel
// memory, so a step that repaints the cells needs no copy; the widget only
// draws the finished picture, at most once per display frame.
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

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage image_;
    FramePacer pacer_;
};

} // namespace verdalis
