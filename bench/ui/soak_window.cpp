// The window program for bench/soak.py: Form1 exactly as the program shows it,
// plus one line a second on standard output that the soak reads from outside:
//   <seconds> <ticks> <steps> <reports open> <counter>
// ticks counts every timer tick, steps the ticks that advanced the counter (a
// tick that meets a bad text advances nothing), reports open the error boxes on
// screen and counter the step counter as lbl_Steps shows it after the next step.
#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QTimer>

#include <cstdint>
#include <cstdio>

#include "CellForm.h"
#include "interval_timer.h"
#include "world.h"

namespace {

int ReportsOpen()
{
    int open = 0;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (qobject_cast<QMessageBox*>(widget) != nullptr && widget->isVisible()) ++open;
    }
    return open;
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Verdalis"));

    verdalis::TForm1 Form1;
    std::int64_t ticks = 0;
    std::int64_t steps = 0;
    int lastCount = Form1.world().StepCount();
    // Connected after the form's own handler, so it sees the step's outcome.
    QObject::connect(Form1.ui().Timer1, &verdalis::IntervalTimer::timeout, &Form1, [&] {
        ++ticks;
        const int count = Form1.world().StepCount();
        if (count != lastCount) ++steps;
        lastCount = count;
    });

    QElapsedTimer clock;
    clock.start();
    QTimer log;
    log.setInterval(1000);
    QObject::connect(&log, &QTimer::timeout, [&] {
        std::printf("%.3f %lld %lld %d %d\n", static_cast<double>(clock.elapsed()) / 1000.0,
                    static_cast<long long>(ticks), static_cast<long long>(steps), ReportsOpen(),
                    Form1.world().StepCount());
        std::fflush(stdout);
    });
    log.start();

    Form1.show();
    return QApplication::exec();
}
