/*
 * Runs an action at once if a frame's time has passed since its last run, or else arms a
 * single-shot timer for the rest, which later requests share and flush() cuts short.
 */
#include "frame_pacer.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <cmath>
#include <utility>

namespace verdalis {

namespace {

int FrameIntervalMs()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    const double rate = screen != nullptr ? screen->refreshRate() : 0.0;
    if (!(rate >= 1.0)) return 16;
    // 60 Hz gives 16.67, so 17 ms; 144 Hz gives 7 ms.
    return std::clamp(static_cast<int>(std::lround(1000.0 / rate)), 4, 50);
}

} // namespace

FramePacer::FramePacer(std::function<void()> action, QObject* parent)
    : QObject(parent), action_(std::move(action)), intervalMs_(FrameIntervalMs())
{
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &FramePacer::run);
}

void FramePacer::request()
{
    if (timer_.isActive()) return;
    const qint64 elapsed = sinceRun_.isValid() ? sinceRun_.elapsed() : intervalMs_;
    if (elapsed >= intervalMs_) {
        run();
    } else {
        timer_.start(static_cast<int>(intervalMs_ - elapsed));
    }
}

void FramePacer::flush()
{
    if (timer_.isActive()) run();
}

void FramePacer::run()
{
    timer_.stop();
    // Restarted before the action, so its own time counts towards the interval.
    sinceRun_.start();
    action_();
}

} // namespace verdalis
