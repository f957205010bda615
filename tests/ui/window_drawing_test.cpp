// Drawing a start with the mouse on the image view: the cells a path
// crosses, strokes by real presses, moves and releases, their undo, and the
// run that goes on from the drawn world.
#include <QAction>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>

#include "image_view.h"
#include "save_files.h"
#include "strokes.h"
#include "ui_test_support.h"
#include "window_options.h"

using namespace verdalis;
using namespace verdalis::test;

namespace {

// The middle of cell (x, y) in the view's pixels, at its scale (never the
// point (0, 0), which QTest reads as the widget's middle).
QPoint CellCentre(const ImageView* view, int x, int y)
{
    const double pitch = 4 * view->scale();
    return {static_cast<int>((x + 0.5) * pitch), static_cast<int>((y + 0.5) * pitch)};
}

ImageView* View(const TForm1& form) { return form.ui().DrawImage; }

// A stroke through the given cells' middles, one move event for each: far
// apart cells make a fast drag.
void Stroke(ImageView* view, Qt::MouseButton button, std::initializer_list<QPoint> cells)
{
    const QPoint* first = cells.begin();
    QTest::mousePress(view, button, {}, CellCentre(view, first->x(), first->y()));
    for (const QPoint* cell = first + 1; cell != cells.end(); ++cell)
        QTest::mouseMove(view, CellCentre(view, cell->x(), cell->y()));
    const QPoint* last = cells.end() - 1;
    QTest::mouseRelease(view, button, {}, CellCentre(view, last->x(), last->y()));
}

std::set<std::pair<int, int>> AsSet(const std::vector<CellPlace>& cells)
{
    std::set<std::pair<int, int>> set;
    for (const CellPlace& c : cells)
        set.emplace(c.x, c.y);
    return set;
}

// A form of these options, shown and stopped before its first step.
std::unique_ptr<TForm1> ShownStoppedForm(const QStringList& arguments = {})
{
    auto form = StoppedForm(arguments);
    if (!form) return nullptr;
    form->show();
    if (!QTest::qWaitForWindowExposed(form.get())) return nullptr;
    return form;
}

} // namespace

class WindowDrawingTest : public QObject {
    Q_OBJECT
private slots:
    void cellsCrossed_data();
    void cellsCrossed();
    void cellsCrossedJoinAndMissNoCellOnRandomPaths();

    void clickMakesTheCellAliveAndLeavesCounterAndCurve();
    void fastDragLeavesNoGap();
    void rightButtonKillsAndOtherButtonsDoNothing();
    void undoGoesBackStrokeByStroke();
    void undoKeyWorksWhileTypingInABox();
    void stepOrSetupForgetsTheStrokes();
    void pressesWhileRunningDrawNothing();
    void startingMidStrokeEndsIt();
    void runGoesOnFromTheDrawnWorld();
    void drawnCellsCountAtStepZero();
    void scaledViewMapsPixelsToCells();
};

using Cells = std::vector<CellPlace>;

void WindowDrawingTest::cellsCrossed_data()
{
    QTest::addColumn<double>("x0");
    QTest::addColumn<double>("y0");
    QTest::addColumn<double>("x1");
    QTest::addColumn<double>("y1");
    QTest::addColumn<Cells>("expected");
    // A 10 x 6 grid throughout.
    QTest::newRow("a point") << 2.5 << 3.5 << 2.5 << 3.5 << Cells{{2, 3}};
    QTest::newRow("along a row, leftwards")
        << 4.5 << 1.2 << 1.5 << 1.2 << Cells{{4, 1}, {3, 1}, {2, 1}, {1, 1}};
    QTest::newRow("down a column") << 0.1 << 0.1 << 0.1 << 2.9 << Cells{{0, 0}, {0, 1}, {0, 2}};
    QTest::newRow("shallow slope")
        << 0.5 << 0.5 << 4.5 << 1.5 << Cells{{0, 0}, {1, 0}, {2, 0}, {2, 1}, {3, 1}, {4, 1}};
    QTest::newRow("through corners: joined edge to edge")
        << 0.5 << 0.5 << 2.5 << 2.5 << Cells{{0, 0}, {1, 0}, {1, 1}, {2, 1}, {2, 2}};
    QTest::newRow("from off the grid on the left")
        << -5.0 << 2.5 << 1.5 << 2.5 << Cells{{0, 2}, {1, 2}};
    QTest::newRow("out through the bottom right")
        << 8.5 << 4.5 << 30.5 << 26.5 << Cells{{8, 4}, {9, 4}, {9, 5}};
    QTest::newRow("ending on the far edge") << 8.5 << 5.5 << 10.0 << 5.5 << Cells{{8, 5}, {9, 5}};
    QTest::newRow("wholly off the grid") << -3.0 << -1.0 << 20.0 << -0.5 << Cells{};
    QTest::newRow("past a corner outside") << -1.0 << 0.5 << 0.5 << -1.0 << Cells{};
    QTest::newRow("not a number") << std::nan("") << 1.0 << 2.0 << 2.0 << Cells{};
}

void WindowDrawingTest::cellsCrossed()
{
    QFETCH(double, x0);
    QFETCH(double, y0);
    QFETCH(double, x1);
    QFETCH(double, y1);
    QFETCH(Cells, expected);
    QCOMPARE(CellsCrossed({x0, y0}, {x1, y1}, 10, 6), expected);
}

// Every cell a point of the path lies in is among those given, and each
// given cell shares an edge with the one before.
void WindowDrawingTest::cellsCrossedJoinAndMissNoCellOnRandomPaths()
{
    std::mt19937_64 random(19);
    std::uniform_real_distribution<double> along(-10.0, 60.0), down(-10.0, 40.0);
    for (int path = 0; path < 2000; ++path) {
        const GridPoint from{along(random), down(random)}, to{along(random), down(random)};
        const Cells cells = CellsCrossed(from, to, 50, 30);
        const auto set = AsSet(cells);
        QCOMPARE(set.size(), cells.size());
        for (std::size_t i = 1; i < cells.size(); ++i)
            QCOMPARE(std::abs(cells[i].x - cells[i - 1].x) + std::abs(cells[i].y - cells[i - 1].y),
                     1);
        for (int k = 0; k <= 4000; ++k) {
            const double t = k / 4000.0;
            const double x = from.x + t * (to.x - from.x), y = from.y + t * (to.y - from.y);
            if (x < 0 || y < 0 || x >= 50 || y >= 30) continue;
            const std::pair cell{static_cast<int>(x), static_cast<int>(y)};
            if (!set.contains(cell))
                QFAIL(qPrintable(QString("path %1: cell %2,%3 missed")
                                     .arg(path)
                                     .arg(cell.first)
                                     .arg(cell.second)));
        }
    }
}

void WindowDrawingTest::clickMakesTheCellAliveAndLeavesCounterAndCurve()
{
    auto form = ShownStoppedForm();
    QVERIFY(form);
    for (int k = 0; k < 3; ++k)
        form->ui().A_step->trigger();
    const auto curve = form->curve();
    const QString counter = form->ui().lbl_Steps->text();
    const CellSnapshot before = Snapshot(form->world());

    QTest::mouseClick(View(*form), Qt::LeftButton, {}, CellCentre(View(*form), 10, 20));
    CellSnapshot expected = before;
    expected.At(10, 20).state = 1;
    expected.At(10, 20).gray = 255;
    const WorldCopy after(form->world(), false);
    QCOMPARE(after.cells, expected.cells);
    QCOMPARE(form->world().DrawImage().Pixel(41, 81), 0xFFFFFFu);
    QCOMPARE(form->world().StepCount(), 3);
    QCOMPARE(form->curve(), curve);
    QCOMPARE(form->ui().lbl_Steps->text(), counter);
    QVERIFY(form->ui().A_undoStroke->isEnabled());

    // What the panel shows is the drawn world.
    View(*form)->flush();
    const QImage shown = View(*form)->grab().toImage();
    QCOMPARE(shown.pixel(CellCentre(View(*form), 10, 20)), qRgb(255, 255, 255));
}

// One move from one corner region to the other: the cells between are drawn.
void WindowDrawingTest::fastDragLeavesNoGap()
{
    auto form = ShownStoppedForm();
    QVERIFY(form);
    const auto seeded = LiveSet(form->world());
    Stroke(View(*form), Qt::LeftButton, {{3, 4}, {97, 61}, {97, 62}, {10, 90}});
    auto expected = seeded;
    for (const auto& [from, to] :
         {std::pair{QPoint(3, 4), QPoint(97, 61)}, std::pair{QPoint(97, 61), QPoint(97, 62)},
          std::pair{QPoint(97, 62), QPoint(10, 90)}}) {
        const auto centre = [](QPoint c) { return GridPoint{c.x() + 0.5, c.y() + 0.5}; };
        const auto part = AsSet(CellsCrossed(centre(from), centre(to), 101, 101));
        expected.insert(part.begin(), part.end());
    }
    QCOMPARE(LiveSet(form->world()), expected);
    QVERIFY(expected.size() > 150);
}

void WindowDrawingTest::rightButtonKillsAndOtherButtonsDoNothing()
{
    auto form = ShownStoppedForm();
    QVERIFY(form);
    ImageView* view = View(*form);
    Stroke(view, Qt::LeftButton, {{20, 30}, {60, 30}});
    Stroke(view, Qt::RightButton, {{30, 30}, {39, 30}});
    Stroke(view, Qt::RightButton, {{50, 50}}); // the centre seed
    std::set<std::pair<int, int>> expected;
    for (int x = 20; x <= 60; ++x)
        if (x < 30 || x > 39) expected.emplace(x, 30);
    QCOMPARE(LiveSet(form->world()), expected);
    QCOMPARE(form->world().Cell(35, 30).Gray, 0);

    const CellSnapshot before = Snapshot(form->world());
    Stroke(view, Qt::MiddleButton, {{5, 5}, {90, 90}});
    QCOMPARE(Snapshot(form->world()), before);
    // A second button pressed during a stroke neither ends it nor starts another.
    QTest::mousePress(view, Qt::LeftButton, {}, CellCentre(view, 70, 70));
    QTest::mousePress(view, Qt::RightButton, {}, CellCentre(view, 71, 70));
    QTest::mouseMove(view, CellCentre(view, 72, 70));
    QTest::mouseRelease(view, Qt::RightButton, {}, CellCentre(view, 72, 70));
    QTest::mouseMove(view, CellCentre(view, 73, 70));
    QTest::mouseRelease(view, Qt::LeftButton, {}, CellCentre(view, 73, 70));
    for (int x = 70; x <= 73; ++x)
        QCOMPARE(form->world().Cell(x, 70).State, 1);
}

// Each undo puts back exactly the world before its stroke, where strokes
// overlap and cells had ages and grays of a run.
void WindowDrawingTest::undoGoesBackStrokeByStroke()
{
    auto form = ShownStoppedForm({"--seed", "5", "--random-cells"});
    QVERIFY(form);
    for (int k = 0; k < 12; ++k)
        form->ui().A_step->trigger();
    ImageView* view = View(*form);
    QAction* undo = form->ui().A_undoStroke;
    const CellSnapshot start = Snapshot(form->world());
    QVERIFY(!undo->isEnabled());

    Stroke(view, Qt::LeftButton, {{40, 45}, {60, 55}, {40, 60}});
    const CellSnapshot afterFirst = Snapshot(form->world());
    Stroke(view, Qt::RightButton, {{45, 40}, {55, 62}});
    QVERIFY(!(Snapshot(form->world()) == afterFirst));
    // A click on a cell already alive changes nothing and leaves no stroke.
    Stroke(view, Qt::LeftButton, {{40, 45}});

    Press(form.get(), Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(Snapshot(form->world()), afterFirst);
    QVERIFY(undo->isEnabled());
    Press(form.get(), Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(Snapshot(form->world()), start);
    QVERIFY(!undo->isEnabled());
    Press(form.get(), Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(Snapshot(form->world()), start);

    // Shown as the model holds it.
    view->flush();
    const QImage shown = view->grab().toImage();
    for (int x = 40; x <= 60; ++x) {
        const int gray = form->world().Cell(x, 50).Gray & 0xFF;
        QCOMPARE(shown.pixel(CellCentre(view, x, 50)), qRgb(gray, gray, gray));
    }
}

// With a stroke to undo, Ctrl+Z undoes it also while a box has the focus;
// with none, it undoes the typing there as before.
void WindowDrawingTest::undoKeyWorksWhileTypingInABox()
{
    auto form = ShownStoppedForm();
    QVERIFY(form);
    QLineEdit* edit = form->ui().E_death;
    ClickOn(edit);
    QVERIFY(edit->hasFocus());
    Stroke(View(*form), Qt::LeftButton, {{10, 10}, {20, 10}});
    QVERIFY(edit->hasFocus());
    Press(form.get(), Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(LiveSet(form->world()), (std::set<std::pair<int, int>>{{50, 50}}));
    QCOMPARE(edit->text(), QString("30"));

    Press(form.get(), Qt::Key_End);
    QTest::keyClick(form->windowHandle(), '5');
    QCOMPARE(edit->text(), QString("305"));
    Press(form.get(), Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(edit->text(), QString("30"));
}

void WindowDrawingTest::stepOrSetupForgetsTheStrokes()
{
    auto form = ShownStoppedForm();
    QVERIFY(form);
    QAction* undo = form->ui().A_undoStroke;
    Stroke(View(*form), Qt::LeftButton, {{10, 10}, {20, 10}});
    form->ui().A_step->trigger();
    QVERIFY(!undo->isEnabled());
    const CellSnapshot stepped = Snapshot(form->world());
    Press(form.get(), Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(Snapshot(form->world()), stepped);

    Stroke(View(*form), Qt::LeftButton, {{10, 80}, {20, 80}});
    QVERIFY(undo->isEnabled());
    form->ui().B_setup->click();
    QVERIFY(!undo->isEnabled());
    Press(form.get(), Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(LiveSet(form->world()), (std::set<std::pair<int, int>>{{50, 50}}));
}

// Far from the centre, where nothing grows within a few steps.
void WindowDrawingTest::pressesWhileRunningDrawNothing()
{
    auto form = ShownStoppedForm();
    QVERIFY(form);
    form->ui().B_stop->click();
    QVERIFY(form->running());
    Stroke(View(*form), Qt::LeftButton, {{2, 2}, {30, 2}});
    Stroke(View(*form), Qt::RightButton, {{50, 50}});
    form->ui().B_stop->click();
    QVERIFY(form->world().StepCount() < 40);
    for (int x = 2; x <= 30; ++x)
        QCOMPARE(form->world().Cell(x, 2).State, 0);
    QVERIFY(!form->ui().A_undoStroke->isEnabled());
}

// F5 in the middle of a drag: the cells drawn so far stay, the moves after
// it draw nothing, and the first step forgets the stroke.
void WindowDrawingTest::startingMidStrokeEndsIt()
{
    auto form = ShownStoppedForm();
    QVERIFY(form);
    ImageView* view = View(*form);
    QTest::mousePress(view, Qt::LeftButton, {}, CellCentre(view, 5, 95));
    QTest::mouseMove(view, CellCentre(view, 9, 95));
    Press(form.get(), Qt::Key_F5);
    QVERIFY(form->running());
    form->setRunning(false);
    QTest::mouseMove(view, CellCentre(view, 20, 95));
    QTest::mouseRelease(view, Qt::LeftButton, {}, CellCentre(view, 20, 95));
    for (int x = 5; x <= 20; ++x)
        QCOMPARE(form->world().Cell(x, 95).State, x <= 9 ? 1 : 0);
    QVERIFY(form->ui().A_undoStroke->isEnabled());
}

// Drawing takes no random numbers: a replayed run drawn on by the mouse goes
// on as the same run with the same cells set by hand.
void WindowDrawingTest::runGoesOnFromTheDrawnWorld()
{
    const QStringList replay{"--seed", "11", "--run", "2", "--random-cells"};
    auto drawn = ShownStoppedForm(replay);
    auto byHand = ShownStoppedForm(replay);
    QVERIFY(drawn && byHand);
    for (int k = 0; k < 20; ++k) {
        drawn->ui().A_step->trigger();
        byHand->ui().A_step->trigger();
    }
    Stroke(View(*drawn), Qt::LeftButton, {{10, 10}, {14, 10}});
    Stroke(View(*drawn), Qt::RightButton, {{50, 40}, {50, 60}});
    for (int x = 10; x <= 14; ++x)
        byHand->setCell(x, 10, true);
    for (int y = 40; y <= 60; ++y)
        byHand->setCell(50, y, false);
    QCOMPARE(Snapshot(drawn->world()), Snapshot(byHand->world()));
    for (int k = 0; k < 150; ++k) {
        drawn->ui().A_step->trigger();
        byHand->ui().A_step->trigger();
    }
    QCOMPARE(drawn->curve(), byHand->curve());
    QCOMPARE(Snapshot(drawn->world()), Snapshot(byHand->world()));
    QCOMPARE(drawn->curve().size(), std::size_t{171});
}

// A grid scaled to fit the screen: the pixel under the pointer still names
// its cell, for shrunk and for enlarged cells.
// Drawn before the first step, the cells count at step 0 of the curve the
// window shows and saves, as the batch counts them from the saved world;
// undone, they count no more.
void WindowDrawingTest::drawnCellsCountAtStepZero()
{
    auto form = ShownStoppedForm({"--seed", "11", "--run", "5"});
    QVERIFY(form);
    for (int k = 0; k < 4; ++k)
        form->ui().A_step->trigger();
    Press(form.get(), Qt::Key_N, Qt::ControlModifier);
    QCOMPARE(form->world().StepCount(), 0);
    Stroke(View(*form), Qt::LeftButton, {{10, 10}, {49, 10}}); // 40 cells
    const std::int64_t live = form->world().LiveCount();
    QCOMPARE(live, std::int64_t{41}); // and the centre seed
    QCOMPARE(form->curve(), std::vector<std::int64_t>{live});

    QTemporaryDir dir;
    const QString world = dir.filePath("drawn.world"), curve = dir.filePath("curve.csv");
    form->setSavePathAsker([&](const QString& caption, const QString&, const QString&) {
        return caption.contains("world") ? world : curve;
    });
    form->ui().A_saveWorld->trigger();
    form->ui().A_saveCurve->trigger();
    QVERIFY(form->errorReport() == nullptr);
    QFile saved(world);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QVERIFY(saved.readAll().contains("\ncurve: 1\n41\ncells: "));
    QFile csv(curve);
    QVERIFY(csv.open(QIODevice::ReadOnly));
    QCOMPARE(csv.readAll(), QByteArray::fromStdString(CurveCsv({41})));

    // Reopened with the same seed and run, the curve goes on from 41.
    auto again = StoppedForm({"--start", world, "--seed", "11", "--run", "5"});
    QVERIFY(again);
    again->ui().A_step->trigger();
    QCOMPARE(again->curve().front(), live);

    form->ui().A_undoStroke->trigger();
    QCOMPARE(form->curve(), std::vector<std::int64_t>{1});
}

void WindowDrawingTest::scaledViewMapsPixelsToCells()
{
    for (const QString grid : {"400x300", "20x15"}) {
        auto form = ShownStoppedForm({"--grid", grid});
        QVERIFY(form);
        ImageView* view = View(*form);
        QVERIFY2(view->scale() != 1.0, qPrintable(grid));
        const int cols = form->world().Cols, rows = form->world().Rows;
        // (QTest takes the point (0, 0) for "the middle", so the path starts at (1, 1).)
        Stroke(view, Qt::LeftButton, {{1, 1}, {cols - 1, rows - 1}});
        QCOMPARE(form->world().Cell(1, 1).State, 1);
        QCOMPARE(form->world().Cell(cols - 1, rows - 1).State, 1);
        QCOMPARE(form->world().Cell(cols - 1, 0).State, 0);
        // The last pixel of cell (3, 7), whole pixels a cell at these scales.
        const double pitch = 4 * view->scale();
        QCOMPARE(pitch, std::round(pitch));
        const QPoint corner(static_cast<int>(4 * pitch) - 1, static_cast<int>(8 * pitch) - 1);
        QTest::mouseClick(view, Qt::LeftButton, {}, corner);
        QCOMPARE(form->world().Cell(3, 7).State, 1);
        QCOMPARE(form->world().Cell(4, 7).State + form->world().Cell(3, 8).State, 0);
    }
}

QTEST_MAIN(WindowDrawingTest)
#include "window_drawing_test.moc"
