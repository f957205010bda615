// The window's periodic timer: it ticks while active and stays silent once
// stopped, also when a tick's own handler stops it. Its rate is measured by
// the window benchmark, not here.
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <vector>

#include "interval_timer.h"

using verdalis::IntervalTimer;

class IntervalTimerTest : public QObject {
    Q_OBJECT
private slots:
    void ticksUntilStopped();
    void handlerThatStopsGetsNoFurtherTick();
    void stalledScheduleRestartsWithoutBurst();
};

void IntervalTimerTest::ticksUntilStopped()
{
    IntervalTimer timer;
    timer.setInterval(1);
    QCOMPARE(timer.interval(), 1);
    QVERIFY(!timer.isActive());
    QSignalSpy ticks(&timer, &IntervalTimer::timeout);
    timer.start();
    QVERIFY(timer.isActive());
    QVERIFY(QTest::qWaitFor([&] { return ticks.count() >= 5; }, 5000));
    timer.stop();
    QVERIFY(!timer.isActive());
    const auto stoppedAt = ticks.count();
    QTest::qWait(30);
    QCOMPARE(ticks.count(), stoppedAt);
}

void IntervalTimerTest::handlerThatStopsGetsNoFurtherTick()
{
    IntervalTimer timer;
    timer.setInterval(1);
    int ticks = 0;
    connect(&timer, &IntervalTimer::timeout, this, [&] {
        ++ticks;
        timer.stop();
    });
    timer.start();
    QTest::qWait(50);
    QCOMPARE(ticks, 1);

    timer.start(); // and it starts again
    QTest::qWait(50);
    QCOMPARE(ticks, 2);
}

// A handler that blocks for much longer than MaxLag is followed by at most
// one catch-up tick, not by one per interval it missed.
void IntervalTimerTest::stalledScheduleRestartsWithoutBurst()
{
    IntervalTimer timer;
    timer.setInterval(1);
    std::vector<qint64> at;
    QElapsedTimer clock;
    clock.start();
    connect(&timer, &IntervalTimer::timeout, this, [&] {
        at.push_back(clock.elapsed());
        if (at.size() == 1) QThread::msleep(100);
        if (at.size() == 4) timer.stop();
    });
    timer.start();
    QVERIFY(QTest::qWaitFor([&] { return at.size() == 4; }, 5000));
    // Ticks 2 to 4 keep the interval's pace after the stall, no burst of 100.
    QVERIFY2(at[3] - at[1] >= 1, qPrintable(QString::number(at[3] - at[1])));
}

QTEST_GUILESS_MAIN(IntervalTimerTest)
#include "interval_timer_test.moc"
