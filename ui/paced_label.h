#pragma once

#include <QString>
#include <QWidget>

#include "frame_pacer.h"

namespace verdalis {

// A one-line text that can change on every step but repaints at most once per
// display frame. A QLabel repaints, and so sends the window to the display,
// for every change: a thousand times a second for the step counter, which on
// a busy X server alone costs a fifth of the steps.
class PacedLabel : public QWidget {
    Q_OBJECT
public:
    explicit PacedLabel(const QString& text, QWidget* parent = nullptr);

    QString text() const { return text_; }
    void setText(const QString& text);
    Qt::Alignment alignment() const { return alignment_; }
    void setAlignment(Qt::Alignment alignment);
    // Paints a pending change now.
    void flush() { pacer_.flush(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    Qt::Alignment alignment_ = Qt::AlignLeft | Qt::AlignTop;
    FramePacer pacer_;
};

} // namespace verdalis
