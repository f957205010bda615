#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>

namespace verdalis {

// A periodic timer that keeps its interval on average, also at 1 ms. QTimer
// rounds every wait up to a whole millisecond, so at a 1 ms interval each
// tick comes a little later than the last until one is skipped: about one
// tick in ten is lost. This timer keeps its own schedule on the steady clock
// and asks QTimer for the wait to the next due time, rounded to the nearest
// millisecond, so single ticks may come up to half an interval early or late
// but the rate is the interval's. After a stall of more than MaxLag it starts
// its schedule afresh instead of catching up in a burst.
class IntervalTimer : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds MaxLag{16};

    explicit IntervalTimer(QObject* parent = nullptr);

    void setInterval(int ms) { setPeriod(std::chrono::milliseconds(ms)); }
    // The interval in whole milliseconds, rounded.
    int interval() const
    {
        return static_cast<int>(std::chrono::round<std::chrono::milliseconds>(interval_).count());
    }
    // Any interval, also one of no whole milliseconds (60 ticks a second). A
    // running timer starts its schedule afresh, so a longer interval left
    // behind does not delay the first tick at the new one.
    void setPeriod(std::chrono::nanoseconds period);
    std::chrono::nanoseconds period() const { return interval_; }
    bool isActive() const { return active_; }

    void start();
    void stop();

signals:
    void timeout();

private:
    using Clock = std::chrono::steady_clock;

    void tick();
    void armForDue();

    QTimer timer_;
    std::chrono::nanoseconds interval_{std::chrono::milliseconds(1)};
    Clock::time_point due_;
    bool active_ = false;
};

} // namespace verdalis
