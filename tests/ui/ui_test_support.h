#pragma once

#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <cstdint>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "../world_copy.h"
#include "CellForm.h"
#include "interval_timer.h"
#include "paced_label.h"
#include "window_options.h"
#include "world.h"

namespace verdalis::test {

// A shown window, running as it does after start-up.
inline std::unique_ptr<TForm1> ShownForm()
{
    auto form = std::make_unique<TForm1>();
    form->show();
    if (!QTest::qWaitForWindowExposed(form.get())) return nullptr;
    return form;
}

// A window of these command-line options, stopped before its first step and
// not shown; nullptr for options the program refuses.
inline std::unique_ptr<TForm1> StoppedForm(const QStringList& arguments = {})
{
    int status = 0;
    const auto options = ReadWindowOptions(QStringList{"verdalis"} + arguments, status);
    if (!options) return nullptr;
    auto form = std::make_unique<TForm1>(options->start);
    form->ui().B_stop->click();
    return form;
}

// The (column, row) of every live cell.
inline std::set<std::pair<int, int>> LiveSet(const World& world)
{
    std::set<std::pair<int, int>> live;
    for (int y = 0; y < world.Rows; ++y)
        for (int x = 0; x < world.Cols; ++x)
            if (world.Cell(x, y).State == 1) live.emplace(x, y);
    return live;
}

// Lets the timer tick until it has ticked `count` more times.
inline bool WaitTicks(TForm1& form, int count)
{
    QSignalSpy ticks(form.ui().Timer1, &IntervalTimer::timeout);
    return QTest::qWaitFor([&] { return ticks.count() >= count; }, 5000);
}

// The user's clicks and keys go through the window system, as the platform
// delivers them: a window blocked by a modal one would not get them.
inline void ClickOn(QWidget* widget, QPoint at)
{
    QWidget* window = widget->window();
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, widget->mapTo(window, at));
}

inline void ClickOn(QWidget* widget) { ClickOn(widget, widget->rect().center()); }

inline void Press(QWidget* window, Qt::Key key, Qt::KeyboardModifiers modifiers = {})
{
    QTest::keyClick(window->windowHandle(), key, modifiers);
}

inline std::vector<QMessageBox*> VisibleMessageBoxes()
{
    std::vector<QMessageBox*> boxes;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(widget);
        if (box != nullptr && box->isVisible()) boxes.push_back(box);
    }
    return boxes;
}

// The cells whose 4 x 4 block in the drawing image is white.
inline int WhiteCells(const World& world)
{
    int white = 0;
    for (int y = 0; y < world.Rows; ++y) {
        for (int x = 0; x < world.Cols; ++x) {
            if (world.DrawImage().Pixel(4 * x, 4 * y) == 0xFFFFFF) ++white;
        }
    }
    return white;
}

// Every cell's fields, the counter and the picture, to see that a failed
// step changed nothing.
using CellSnapshot = WorldCopy;
inline CellSnapshot Snapshot(const World& world) { return WorldCopy(world); }

} // namespace verdalis::test
