#include "interval_timer.h"

#include <algorithm>

namespace verdalis {

IntervalTimer::IntervalTimer(QObject* parent) : QObject(parent)
{
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &IntervalTimer::tick);
}

void IntervalTimer::start()
{
    active_ = true;
    due_ = Clock::now() + interval_;
    armForDue();
}

void IntervalTimer::setPeriod(std::chrono::nanoseconds period)
{
    interval_ = period;
    if (active_) start();
}

void IntervalTimer::stop()
{
    active_ = false;
    timer_.stop();
}

void IntervalTimer::tick()
{
    const Clock::time_point now = Clock::now();
    if (now - due_ > MaxLag) due_ = now;
    due_ += interval_;
    // Armed before the handler runs, so its own time counts towards the wait;
    // a handler that stops the timer disarms it again.
    armForDue();
    emit timeout();
}

void IntervalTimer::armForDue()
{
    const auto wait = std::chrono::round<std::chrono::milliseconds>(due_ - Clock::now());
    timer_.start(static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, wait.count())));
}

} // namespace verdalis
