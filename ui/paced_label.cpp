/*
 * Keeps a text that may change many times between two display frames: setText stores it and asks
 * the pacer, whose callback calls update(), so paintEvent draws the latest text.
 */
#include "paced_label.h"

#include <QPainter>

namespace verdalis {

PacedLabel::PacedLabel(const QString& text, QWidget* parent)
    : QWidget(parent), text_(text), pacer_([this] { update(); }, this)
{
}

void PacedLabel::setText(const QString& text)
{
    if (text == text_) return;
    text_ = text;
    pacer_.request();
}

void PacedLabel::setAlignment(Qt::Alignment alignment)
{
    alignment_ = alignment;
    update();
}

void PacedLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.drawText(rect(), static_cast<int>(alignment_), text_);
}

} // namespace verdalis
