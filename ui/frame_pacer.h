#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <functional>

namespace verdalis {

// Runs an action at most once per display frame, however often it is asked
// for: at once when the last run is a frame ago, otherwise at the end of the
// current frame. The steps run far faster than any screen shows them, so the
// widgets repaint at the display's pace and never bound the step rate.
class FramePacer : public QObject {
    Q_OBJECT
public:
    explicit FramePacer(std::function<void()> action, QObject* parent = nullptr);

    void request();
    // Runs a pending action now.
    void flush();

private:
    void run();

    std::function<void()> action_;
    QElapsedTimer sinceRun_;
    QTimer timer_;
    int intervalMs_;
};

} // namespace verdalis
