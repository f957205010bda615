// The menu bar and its keys, and what the File menu saves: every item through
// the menu and through its key, the saved picture, curve and chart, and the
// missteps round a save (a cancel, a folder that cannot be written, a file
// that is there already, closing the window while a save failure is shown).
#include <QAbstractTextDocumentLayout>
#include <QAction>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QSet>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTextTable>
#include <QXmlStreamReader>

#include <algorithm>
#include <functional>

#include "image_view.h"
#include "rchart.h"
#include "save_files.h"
#include "ui_test_support.h"

using namespace verdalis;
using namespace verdalis::test;

namespace {

// The menus that lead to an action, outermost first. A menu bar's titles are
// also in its hidden menu for titles that do not fit; that one is not taken.
QList<QMenu*> MenuPath(QAction* action)
{
    QList<QMenu*> path;
    for (QAction* owner = action; owner != nullptr;) {
        const QObjectList holders = owner->associatedObjects();
        if (std::any_of(holders.begin(), holders.end(),
                        [](QObject* o) { return qobject_cast<QMenuBar*>(o) != nullptr; }))
            break;
        QMenu* menu = nullptr;
        for (QObject* object : holders) {
            if ((menu = qobject_cast<QMenu*>(object)) != nullptr) break;
        }
        if (menu == nullptr) break;
        path.prepend(menu);
        owner = menu->menuAction();
    }
    return path;
}

// Opens the menus with the mouse, from the menu bar down, and clicks the item.
bool ChooseFromMenu(TForm1& form, QAction* action)
{
    const QList<QMenu*> path = MenuPath(action);
    if (path.isEmpty()) return false;
    QWidget* opener = form.ui().MenuBar;
    QRect at = form.ui().MenuBar->actionGeometry(path.first()->menuAction());
    for (QMenu* menu : path) {
        ClickOn(opener, at.center());
        if (!QTest::qWaitFor([menu] { return menu->isVisible(); }, 2000)) return false;
        opener = menu;
        at = menu != path.last() ? menu->actionGeometry(path[path.indexOf(menu) + 1]->menuAction())
                                 : menu->actionGeometry(action);
    }
    ClickOn(opener, at.center());
    return QTest::qWaitFor([&] { return !path.first()->isVisible(); }, 2000);
}

// Presses the action's key with the focus in an input box, where a key that
// types would land in the text.
void PressKeyOf(TForm1& form, QAction* action)
{
    form.ui().E_probab->setFocus();
    const QKeyCombination key = action->shortcut()[0];
    Press(&form, key.key(), key.keyboardModifiers());
}

// The red pixels of a picture of the chart, in the screen's pixels: one
// counts where any of the scale x scale pixels it stands for is red.
std::vector<QPoint> RedPixels(const QImage& image, int scale)
{
    std::vector<QPoint> red;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.red() > 150 && c.red() - c.green() > 80 && c.red() - c.blue() > 80)
                red.emplace_back(x / scale, y / scale);
        }
    }
    std::sort(red.begin(), red.end(),
              [](QPoint a, QPoint b) { return std::pair(a.y(), a.x()) < std::pair(b.y(), b.x()); });
    red.erase(std::unique(red.begin(), red.end()), red.end());
    return red;
}

// Whether each of these points has one of those within a pixel.
bool AllNear(const std::vector<QPoint>& these, const std::vector<QPoint>& those)
{
    for (const QPoint p : these) {
        const bool near = std::any_of(those.begin(), those.end(), [p](QPoint q) {
            return std::abs(p.x() - q.x()) <= 1 && std::abs(p.y() - q.y()) <= 1;
        });
        if (!near) {
            qWarning("nothing near %d,%d", p.x(), p.y());
            return false;
        }
    }
    return true;
}

// The width an SVG file gives itself, in pixels at 96 dots an inch.
int SvgWidthAt96Dpi(const QByteArray& svg)
{
    QXmlStreamReader xml(svg);
    while (!xml.atEnd() &&
           !(xml.readNext() == QXmlStreamReader::StartElement && xml.name() == u"svg")) {
    }
    QString width = xml.attributes().value("width").toString();
    if (!width.endsWith("mm")) return -1;
    width.chop(2);
    return qRound(width.toDouble() / 25.4 * 96);
}

// The drawing elements of an SVG file that stroke in red, by element name.
QStringList RedStrokes(const QByteArray& svg)
{
    QStringList red;
    QXmlStreamReader xml(svg);
    QStringList strokes{QString()}; // the stroke in force, by depth
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isEndElement()) strokes.removeLast();
        if (!xml.isStartElement()) continue;
        const QString own = xml.attributes().value("stroke").toString();
        strokes.append(own.isEmpty() ? strokes.last() : own);
        const QString element = xml.name().toString();
        if (element != "g" && element != "svg" &&
            strokes.last().compare("#ff0000", Qt::CaseInsensitive) == 0)
            red << element;
    }
    return red;
}

QAction* ActionNamed(TForm1& form, const QString& name)
{
    if (name.startsWith("speed ")) {
        const int rate = name.mid(6).toInt();
        for (std::size_t i = 0; i < Speeds.size(); ++i)
            if (Speeds[i] == rate) return form.ui().A_speed[i];
        return nullptr;
    }
    return form.findChild<QAction*>(name);
}

QStringList CsvLines(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromLatin1(file.readAll()).split('\n');
}

// A path no one can write to, root included: its folder is a regular file.
QString Unwritable(const QDir& dir, const QString& name)
{
    QFile blocker(dir.filePath("a-file"));
    if (blocker.open(QIODevice::WriteOnly)) blocker.write("x");
    return dir.filePath("a-file/" + name);
}

// A key as the user presses it: to the window that has the keyboard.
void PressInFocus(Qt::Key key, Qt::KeyboardModifiers modifiers = {})
{
    QTest::keyClick(QGuiApplication::focusWindow(), key, modifiers);
}

} // namespace

class WindowMenuTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void everyActionThroughMenuAndKey_data();
    void everyActionThroughMenuAndKey();
    void keysLeaveTheBoxesTypingAndSpaceTypesASpace();
    void fileMenuKeepsAPlaceBeforeQuit();
    void savedPictureIsTheModelsImage_data();
    void savedPictureIsTheModelsImage();
    void savedCurveIsEveryStepsLiveCount();
    void savedChartIsPngOrSvg_data();
    void savedChartIsPngOrSvg();
    void cancelledSaveWritesNothingAndSaysNothing();
    void failedSaveShowsOneBoxAndTheRunGoesOn_data();
    void failedSaveShowsOneBoxAndTheRunGoesOn();
    void saveReplacesAnExistingFileWhole();
    void closingWhileASaveFailureIsShown();
    void stepWorksOnlyWhileStopped();
    void speedsSetTheTimersPeriod_data();
    void speedsSetTheTimersPeriod();
    void fileReportTakesTheKeys_data();
    void fileReportTakesTheKeys();
    void fileReportIsNotReplacedByATextReportedBefore();
    void keyListLinesUpItsTexts();
    void partsHoldEveryMenuItemUnderItsName();
    void fileDialogsStartWhereTheProgramStartedThenFollowTheLastFile();

private:
    std::unique_ptr<TForm1> form;
    QTemporaryDir dir_;
    QDir dir; // a fresh folder for each test
    // The paths the window asked for, in order.
    QStringList asked;
    // What the file dialog answers next.
    QString answer;
};

void WindowMenuTest::init()
{
    QVERIFY(dir_.isValid());
    static int tests = 0;
    const QString folder = QString::number(++tests);
    QVERIFY(QDir(dir_.path()).mkdir(folder));
    dir = QDir(dir_.filePath(folder));
    form = ShownForm();
    QVERIFY(form != nullptr);
    asked.clear();
    answer.clear();
    form->setSavePathAsker([this](const QString&, const QString& suggested, const QString&) {
        asked << suggested;
        return answer;
    });
}

void WindowMenuTest::cleanup()
{
    for (QMessageBox* box : VisibleMessageBoxes())
        box->close();
    form.reset();
}

void WindowMenuTest::everyActionThroughMenuAndKey_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("byKey");
    for (const char* action :
         {"A_savePicture", "A_saveCurve", "A_saveChart", "A_quit", "A_startStop", "A_newSetup",
          "A_step", "speed 0", "speed 250", "speed 60", "speed 10", "A_shortcuts", "A_about"}) {
        QTest::addRow("%s by menu", action) << QString(action) << false;
        if (QString(action) != "A_about")
            QTest::addRow("%s by key", action) << QString(action) << true;
    }
}

// Each item does what it says, and its key does the same.
void WindowMenuTest::everyActionThroughMenuAndKey()
{
    QFETCH(QString, action);
    QFETCH(bool, byKey);
    QAction* item = ActionNamed(*form, action);
    QVERIFY(item != nullptr);
    QCOMPARE(item->shortcut().isEmpty(), action == "A_about");

    // Stopped before the action, unless it is the one that stops.
    QVERIFY(WaitTicks(*form, 3));
    if (action != "A_startStop") form->ui().B_stop->click();
    const int stepsBefore = form->world().StepCount();
    const QString target = dir.filePath(action + (action == "A_saveCurve" ? ".csv" : ".png"));
    QFile::remove(target);
    answer = target;
    if (action.startsWith("speed ")) form->setSpeed(action == "speed 10" ? 60 : 10);

    if (byKey)
        PressKeyOf(*form, item);
    else
        QVERIFY(ChooseFromMenu(*form, item));

    if (action.startsWith("A_save")) {
        QCOMPARE(asked.size(), 1);
        QVERIFY2(QFile::exists(target), qPrintable(target));
        QVERIFY(VisibleMessageBoxes().empty());
    } else if (action == "A_quit") {
        QVERIFY(!form->isVisible());
    } else if (action == "A_startStop") {
        QVERIFY(!form->ui().Timer1->isActive());
    } else if (action == "A_newSetup") {
        QCOMPARE(form->world().StepCount(), 0);
        QCOMPARE(form->curve().size(), std::size_t{1});
    } else if (action == "A_step") {
        QCOMPARE(form->world().StepCount(), stepsBefore + 1);
        QVERIFY(!form->ui().Timer1->isActive());
    } else if (action.startsWith("speed ")) {
        QCOMPARE(form->speed(), action.mid(6).toInt());
        QVERIFY(item->isChecked());
    } else {
        const auto boxes = VisibleMessageBoxes();
        QCOMPARE(boxes.size(), std::size_t{1});
        const QString text = boxes.front()->text();
        if (action == "A_about") {
            QVERIFY2(text.contains(VERDALIS_VERSION) && text.contains("MIT"), qPrintable(text));
        } else {
            for (const char* key : {"F5", "Ctrl+N", "F10", "Ctrl+S", "Ctrl+Q", "Ctrl+4"})
                QVERIFY2(text.contains(key), qPrintable(text));
        }
    }
    // Only Start/Stop, New Setup and Step touch the run.
    if (!QStringList{"A_startStop", "A_newSetup", "A_step", "A_quit"}.contains(action)) {
        QCOMPARE(form->world().StepCount(), stepsBefore);
        QVERIFY(!form->ui().Timer1->isActive());
    }
}

// The keys are function keys and Ctrl combinations: with the focus in a box,
// F5 starts and stops without touching its text, and Space types a space.
void WindowMenuTest::keysLeaveTheBoxesTypingAndSpaceTypesASpace()
{
    form->ui().E_death->setFocus();
    form->ui().E_death->setCursorPosition(2);
    Press(form.get(), Qt::Key_F5);
    QVERIFY(!form->ui().Timer1->isActive());
    QCOMPARE(form->ui().E_death->text(), QString("30"));
    Press(form.get(), Qt::Key_N, Qt::ControlModifier);
    QCOMPARE(form->world().StepCount(), 0);
    QCOMPARE(form->ui().E_death->text(), QString("30"));

    Press(form.get(), Qt::Key_Space);
    QCOMPARE(form->ui().E_death->text(), QString("30 "));
    QVERIFY(!form->ui().Timer1->isActive()); // typing did not start the run
    Press(form.get(), Qt::Key_Backspace);
    QCOMPARE(form->ui().E_death->text(), QString("30"));
    Press(form.get(), Qt::Key_F5);
    QVERIFY(WaitTicks(*form, 3));
    QVERIFY(VisibleMessageBoxes().empty());
}

// Another way in or out of the window goes after the chart's and the world's
// items, before Quit.
void WindowMenuTest::fileMenuKeepsAPlaceBeforeQuit()
{
    QMenu* file = MenuPath(form->ui().A_quit).first();
    auto* opener = new QAction("Open something\u2026", form.get());
    form->addFileAction(opener);
    QStringList shown;
    for (QAction* action : file->actions())
        shown << (action->isSeparator() ? QString("-") : action->text().remove('&'));
    QCOMPARE(shown, (QStringList{"Save picture\u2026", "Picture size", "Save curve\u2026",
                                 "Save chart\u2026", "Chart size", "-", "Save world\u2026",
                                 "Open world\u2026", "-", "Record movie\u2026",
                                 "Open something\u2026", "-", "Quit"}));
}

void WindowMenuTest::savedPictureIsTheModelsImage_data()
{
    QTest::addColumn<int>("scale");
    QTest::newRow("as shown") << 1;
    QTest::newRow("2x") << 2;
    QTest::newRow("4x") << 4;
}

// The PNG holds the grid's pixels as the model painted them, each repeated
// scale x scale times with no blend at the cell edges.
void WindowMenuTest::savedPictureIsTheModelsImage()
{
    QFETCH(int, scale);
    QVERIFY(WaitTicks(*form, 40));
    form->ui().B_stop->click();
    QVERIFY(ChooseFromMenu(*form, form->ui().A_pictureScale[scale == 1 ? 0 : scale == 2 ? 1 : 2]));
    QCOMPARE(form->pictureScale(), scale);
    answer = dir.filePath("grid.png");
    form->ui().A_savePicture->trigger();
    QCOMPARE(asked.first(), QDir::current().filePath(
                                QString("verdalis-step-%1.png").arg(form->world().StepCount())));

    const QImage saved(answer);
    QCOMPARE(saved.size(), QSize(404, 404) * scale);
    const TImage& model = form->world().DrawImage();
    const QImage& shown = form->ui().DrawImage->image();
    int grays = 0;
    for (int y = 0; y < saved.height(); ++y) {
        for (int x = 0; x < saved.width(); ++x) {
            const QRgb pixel = saved.pixel(x, y) & 0xFFFFFF;
            if (pixel != (shown.pixel(x / scale, y / scale) & 0xFFFFFF) ||
                pixel != (model.Pixel(x / scale, y / scale) & 0xFFFFFF))
                QFAIL(qPrintable(QString("pixel %1,%2").arg(x).arg(y)));
            grays += pixel != 0 && pixel != 0xFFFFFF;
        }
    }
    QVERIFY(grays > 0); // a grown grid, not a blank one
}

// More steps than the chart's 999, and every one of them in the file.
void WindowMenuTest::savedCurveIsEveryStepsLiveCount()
{
    form->ui().B_stop->click();
    form->ui().B_setup->click();
    std::vector<std::int64_t> live{form->world().LiveCount()};
    for (int step = 1; step <= 1200; ++step) {
        form->ui().A_step->trigger();
        live.push_back(form->world().LiveCount());
    }
    QCOMPARE(form->ui().RChart1->elementCount(), TForm1::CurveSteps); // the chart's limit
    answer = dir.filePath("curve.csv");
    QVERIFY(ChooseFromMenu(*form, form->ui().A_saveCurve));

    const QStringList lines = CsvLines(answer);
    QCOMPARE(lines.size(), 1 + 1201 + 1); // header, steps 0..1200, the empty end
    QCOMPARE(lines.first(), QString("step,live"));
    QCOMPARE(lines.last(), QString());
    for (int step = 0; step <= 1200; ++step)
        QCOMPARE(lines[step + 1], QString("%1,%2").arg(step).arg(live[step]));
}

void WindowMenuTest::savedChartIsPngOrSvg_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("scale"); // 0: the default
    QTest::newRow("png, as shown") << "chart.png" << 1;
    QTest::newRow("png, default size") << "chart.png" << 0;
    QTest::newRow("png, 8x") << "chart.png" << 8;
    QTest::newRow("svg, default size") << "chart.svg" << 0;
    QTest::newRow("SVG in capitals, as shown") << "chart.SVG" << 1;
    QTest::newRow("no suffix: png") << "chart" << 0;
}

// The saved chart shows what the screen shows, after the curve has run past
// the x axis' end: the red pixels of the one lie within a pixel of the
// other's, and none beyond the data area.
void WindowMenuTest::savedChartIsPngOrSvg()
{
    QFETCH(QString, name);
    QFETCH(int, scale);
    QVERIFY(form->ui().RChart1->size().width() * form->chartScale() >= 1200); // the default
    if (scale != 0) QVERIFY(ChooseFromMenu(*form, form->ui().A_chartScale[scale == 1 ? 0 : 2]));
    const int size = scale != 0 ? scale : form->chartScale();
    QVERIFY(QTest::qWaitFor([&] { return form->world().StepCount() > 260; }, 10000));
    form->ui().B_stop->click();
    TRChart& chart = *form->ui().RChart1;
    chart.flush();
    const QImage screen = chart.grab().toImage().convertToFormat(QImage::Format_RGB32);
    answer = dir.filePath(name);
    form->ui().A_saveChart->trigger();

    QImage saved;
    if (name.endsWith("svg", Qt::CaseInsensitive)) {
        QSvgRenderer drawing(answer);
        QVERIFY(drawing.isValid());
        QCOMPARE(drawing.viewBox().size(), chart.size());
        QFile file(answer);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        QCOMPARE(SvgWidthAt96Dpi(text), chart.width() * size);
        QVERIFY(text.contains("number of cells"));
        QCOMPARE(RedStrokes(text), QStringList{"path"});
        saved = QImage(chart.size() * size, QImage::Format_RGB32);
        saved.fill(Qt::white);
        QPainter painter(&saved);
        drawing.render(&painter);
    } else {
        saved = QImage(name.contains('.') ? answer : answer + ".png", "PNG");
        QCOMPARE(saved.size(), chart.size() * size);
        if (size == 1) QCOMPARE(saved.convertToFormat(QImage::Format_RGB32), screen);
    }
    const std::vector<QPoint> shown = RedPixels(screen, 1);
    const std::vector<QPoint> kept = RedPixels(saved, size);
    QVERIFY(shown.size() > 100);
    const QRect area = chart.dataArea().toAlignedRect().adjusted(-1, -1, 1, 1);
    for (const std::vector<QPoint>* red : {&shown, &kept}) {
        for (const QPoint p : *red)
            QVERIFY2(area.contains(p), qPrintable(QString("red at %1,%2").arg(p.x()).arg(p.y())));
    }
    QVERIFY(AllNear(shown, kept));
    QVERIFY(AllNear(kept, shown));
}

void WindowMenuTest::cancelledSaveWritesNothingAndSaysNothing()
{
    answer.clear();
    for (QAction* save : {form->ui().A_savePicture, form->ui().A_saveCurve, form->ui().A_saveChart})
        QVERIFY(ChooseFromMenu(*form, save));
    QCOMPARE(asked.size(), 3);
    QVERIFY(VisibleMessageBoxes().empty());
    QVERIFY(dir.isEmpty());
    QVERIFY(WaitTicks(*form, 3));
}

void WindowMenuTest::failedSaveShowsOneBoxAndTheRunGoesOn_data()
{
    QTest::addColumn<QString>("action");
    QTest::newRow("picture") << "A_savePicture";
    QTest::newRow("curve") << "A_saveCurve";
    QTest::newRow("chart png") << "A_saveChart";
    QTest::newRow("chart svg") << "A_saveChart svg";
}

void WindowMenuTest::failedSaveShowsOneBoxAndTheRunGoesOn()
{
    QFETCH(QString, action);
    answer = Unwritable(dir, action.endsWith("svg") ? "x.svg" : "x.png");
    QVERIFY(ChooseFromMenu(*form, ActionNamed(*form, action.section(' ', 0, 0))));
    const auto boxes = VisibleMessageBoxes();
    QCOMPARE(boxes.size(), std::size_t{1});
    QVERIFY2(boxes.front()->text().startsWith("Could not save " + answer + ": "),
             qPrintable(boxes.front()->text()));
    QCOMPARE(boxes.front()->windowModality(), Qt::NonModal);
    // The run goes on under the box, and the box stays one.
    QVERIFY(form->ui().Timer1->isActive());
    QVERIFY(WaitTicks(*form, 10));
    QCOMPARE(VisibleMessageBoxes().size(), std::size_t{1});
    QVERIFY(!QFile::exists(answer));
}

// Saving over a longer file leaves only what was saved.
void WindowMenuTest::saveReplacesAnExistingFileWhole()
{
    form->ui().B_stop->click();
    form->ui().B_setup->click();
    answer = dir.filePath("curve.csv");
    QFile old(answer);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write(QByteArray(100000, 'x'));
    old.close();
    form->ui().A_saveCurve->trigger();
    QCOMPARE(CsvLines(answer), (QStringList{"step,live", "0,1", ""}));
}

// The failure is shown in a box that does not block the window: closing the
// window closes the box with it.
void WindowMenuTest::closingWhileASaveFailureIsShown()
{
    answer = Unwritable(dir, "x.csv");
    Press(form.get(), Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(VisibleMessageBoxes().size(), std::size_t{1});
    QCOMPARE(QGuiApplication::modalWindow(), nullptr);
    form->windowHandle()->close(); // as the window manager's close button does
    QVERIFY(!form->isVisible());
    QVERIFY(VisibleMessageBoxes().empty());
}

void WindowMenuTest::stepWorksOnlyWhileStopped()
{
    form->ui().B_stop->click();
    QVERIFY(form->ui().A_step->isEnabled());
    const int stopped = form->world().StepCount();
    Press(form.get(), Qt::Key_F10);
    Press(form.get(), Qt::Key_F10);
    QCOMPARE(form->world().StepCount(), stopped + 2);
    QCOMPARE(form->ui().lbl_Steps->text(), QString::number(stopped + 2));
    QCOMPARE(form->curve().size(), static_cast<std::size_t>(stopped + 3));

    form->ui().B_stop->click();
    QVERIFY(!form->ui().A_step->isEnabled()); // greyed in the menu while running
    form->ui().A_step->trigger();             // and does nothing if reached anyway
    QVERIFY(form->ui().Timer1->isActive());
}

void WindowMenuTest::speedsSetTheTimersPeriod_data()
{
    QTest::addColumn<int>("speed");
    QTest::addColumn<qint64>("nanoseconds");
    QTest::newRow("as designed") << 0 << qint64(1000000);
    QTest::newRow("250 steps/s") << 250 << qint64(4000000);
    QTest::newRow("60 steps/s") << 60 << qint64(16666666);
    QTest::newRow("10 steps/s") << 10 << qint64(100000000);
}

void WindowMenuTest::speedsSetTheTimersPeriod()
{
    QFETCH(int, speed);
    QFETCH(qint64, nanoseconds);
    QCOMPARE(form->speed(), 0); // the designed speed at start
    QCOMPARE(form->ui().Timer1->interval(), 1);
    form->setSpeed(speed);
    QCOMPARE(qint64(form->ui().Timer1->period().count()), nanoseconds);
    QVERIFY(form->ui().Timer1->isActive()); // a running window keeps running
    form->setSpeed(7);                      // not offered: nothing changes
    QCOMPARE(form->speed(), speed);
}

void WindowMenuTest::fileReportTakesTheKeys_data()
{
    QTest::addColumn<QString>("failure");
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("closes");
    for (const char* failure : {"save", "open"}) {
        const QString f = failure;
        QTest::newRow(qPrintable(f + ", Enter")) << f << int(Qt::Key_Return) << true;
        QTest::newRow(qPrintable(f + ", keypad Enter")) << f << int(Qt::Key_Enter) << true;
        QTest::newRow(qPrintable(f + ", Space")) << f << int(Qt::Key_Space) << true;
        QTest::newRow(qPrintable(f + ", Escape")) << f << int(Qt::Key_Escape) << true;
        // The window's own keys do not reach it past the report.
        QTest::newRow(qPrintable(f + ", F5")) << f << int(Qt::Key_F5) << false;
    }
}

// A report about a file is an ordinary dialog: it has the keyboard, so the
// keys meant to close it close it instead of pressing the button behind it,
// the window's own keys do nothing there, and the run behind goes on as it
// was. (This platform gives every new window the keyboard; that the report
// takes it from a real window manager, program_test checks.)
void WindowMenuTest::fileReportTakesTheKeys()
{
    QFETCH(QString, failure);
    QFETCH(int, key);
    QFETCH(bool, closes);
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
    form->ui().B_stop->setFocus(); // Enter and Space would press it
    if (failure == "save") {
        answer = Unwritable(dir, "x.csv");
        Press(form.get(), Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    } else {
        const QString path = dir.filePath("not-a.world");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("step,live\n0,1\n");
        file.close();
        form->setOpenPathAsker(
            [path](const QString&, const QString&, const QString&) { return path; });
        Press(form.get(), Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier);
    }
    QMessageBox* report = form->errorReport();
    QVERIFY(report != nullptr);
    QVERIFY(QTest::qWaitForWindowActive(report));
    QCOMPARE(QGuiApplication::focusWindow(), report->windowHandle());

    PressInFocus(Qt::Key(key));
    QCOMPARE(form->errorReport() == nullptr, closes);
    QCOMPARE(VisibleMessageBoxes().size(), std::size_t{closes ? 0u : 1u});
    QVERIFY(form->ui().Timer1->isActive());
    const int steps = form->world().StepCount();
    QVERIFY(QTest::qWaitFor([&] { return form->world().StepCount() > steps + 3; }, 5000));
}

// The run meets a bad text at every tick; a text reported before a file's
// report opened does not take that report's place.
void WindowMenuTest::fileReportIsNotReplacedByATextReportedBefore()
{
    form->ui().E_death->setText("x");
    QVERIFY(QTest::qWaitFor([&] { return form->errorReport() != nullptr; }, 5000));
    const QString path = dir.filePath("a-folder");
    QVERIFY(dir.mkdir("a-folder"));
    form->setOpenPathAsker([path](const QString&, const QString&, const QString&) { return path; });
    form->ui().A_openWorld->trigger();
    QVERIFY(WaitTicks(*form, 10));
    const auto boxes = VisibleMessageBoxes();
    QCOMPARE(boxes.size(), std::size_t{1});
    QVERIFY2(boxes.front()->text().startsWith("Could not open "),
             qPrintable(boxes.front()->text()));
}

// The texts of the key list start at one place whatever the keys' lengths.
void WindowMenuTest::keyListLinesUpItsTexts()
{
    form->ui().A_shortcuts->trigger();
    const auto boxes = VisibleMessageBoxes();
    QCOMPARE(boxes.size(), std::size_t{1});
    auto* label = boxes.front()->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    QVERIFY(label != nullptr);
    QCOMPARE(label->textFormat(), Qt::RichText);

    QTextDocument shown;
    shown.setDefaultFont(label->font());
    shown.setHtml(label->text());
    QTextTable* table = nullptr;
    for (QTextFrame* frame : shown.rootFrame()->childFrames())
        if ((table = qobject_cast<QTextTable*>(frame)) != nullptr) break;
    QVERIFY2(table != nullptr, qPrintable(label->text()));
    const QList<TForm1::KeyItem> items = form->keyList();
    QCOMPARE(table->rows(), items.size());
    QCOMPARE(table->columns(), 2);
    const QFontMetricsF metrics(label->font());
    qreal widestKeys = 0;
    for (const TForm1::KeyItem& item : items)
        widestKeys = std::max(
            widestKeys, metrics.horizontalAdvance(item.keys.toString(QKeySequence::NativeText)));
    QVERIFY(std::any_of(items.begin(), items.end(), [](const TForm1::KeyItem& item) {
        return item.keys == QKeySequence("Ctrl+Shift+W");
    }));

    const auto cellAt = [&](int row, int column) {
        const QTextBlock block = table->cellAt(row, column).firstCursorPosition().block();
        return std::pair{block.text(), shown.documentLayout()->blockBoundingRect(block).left()};
    };
    const qreal textsStart = cellAt(0, 1).second;
    QVERIFY(textsStart > cellAt(0, 0).second + widestKeys);
    for (int row = 0; row < table->rows(); ++row) {
        const auto i = static_cast<qsizetype>(row);
        QCOMPARE(cellAt(row, 0).first, items[i].keys.toString(QKeySequence::NativeText));
        QCOMPARE(cellAt(row, 1).first, items[i].text);
        QCOMPARE(cellAt(row, 1).second, textsStart);
    }
}

// The window's parts are its menus' items: every menu item is a part, every
// part is in a menu under its own name, and the list of keys tells of each
// key once, the run's first, then the files', then help.
void WindowMenuTest::partsHoldEveryMenuItemUnderItsName()
{
    const Ui::TForm1& ui = form->ui();
    const std::pair<QAction*, const char*> named[] = {{ui.A_savePicture, "A_savePicture"},
                                                      {ui.A_saveCurve, "A_saveCurve"},
                                                      {ui.A_saveChart, "A_saveChart"},
                                                      {ui.A_saveWorld, "A_saveWorld"},
                                                      {ui.A_openWorld, "A_openWorld"},
                                                      {ui.A_recordMovie, "A_recordMovie"},
                                                      {ui.A_quit, "A_quit"},
                                                      {ui.A_startStop, "A_startStop"},
                                                      {ui.A_newSetup, "A_newSetup"},
                                                      {ui.A_step, "A_step"},
                                                      {ui.A_undoStroke, "A_undoStroke"},
                                                      {ui.A_shortcuts, "A_shortcuts"},
                                                      {ui.A_about, "A_about"}};
    QSet<QAction*> parts;
    for (const auto& [action, name] : named) {
        QVERIFY2(action != nullptr, name);
        QCOMPARE(action->objectName(), QString(name));
        parts.insert(action);
    }
    QCOMPARE(ui.A_pictureScale.size(), std::size_t{3});
    QCOMPARE(ui.A_chartScale.size(), std::size_t{3});
    QCOMPARE(ui.A_speed.size(), Speeds.size());
    for (const auto* choices : {&ui.A_pictureScale, &ui.A_chartScale, &ui.A_speed})
        for (QAction* choice : *choices)
            parts.insert(choice);

    QSet<QAction*> items;
    const std::function<void(const QList<QAction*>&)> collect = [&](const QList<QAction*>& in) {
        for (QAction* action : in) {
            if (action->menu() != nullptr)
                collect(action->menu()->actions());
            else if (!action->isSeparator())
                items.insert(action);
        }
    };
    collect(ui.MenuBar->actions());
    QCOMPARE(items, parts);

    QStringList keys;
    for (const TForm1::KeyItem& item : form->keyList())
        keys << item.keys.toString(QKeySequence::PortableText);
    QCOMPARE(keys, (QStringList{"F5", "Ctrl+N", "F10", "Ctrl+1", "Ctrl+2", "Ctrl+3", "Ctrl+4",
                                "Ctrl+Z", "Ctrl+S", "Ctrl+Shift+S", "Ctrl+Alt+S", "Ctrl+Shift+W",
                                "Ctrl+Shift+O", "Ctrl+Q", "F1"}));
}

// The first file dialog opens in the folder the program was started from
// (not the home folder); each next one where the last file went, a
// cancelled dialog changing nothing.
void WindowMenuTest::fileDialogsStartWhereTheProgramStartedThenFollowTheLastFile()
{
    const QString before = QDir::currentPath();
    QVERIFY(QDir::setCurrent(dir.path()));
    auto started = StoppedForm();
    QVERIFY(QDir::setCurrent(before));
    QVERIFY(started != nullptr);
    QStringList folders;
    answer.clear();
    started->setSavePathAsker([&](const QString&, const QString& suggested, const QString&) {
        folders << QFileInfo(suggested).absolutePath();
        return answer;
    });
    started->setOpenPathAsker([&](const QString&, const QString& folder, const QString&) {
        folders << folder;
        return QString();
    });

    started->ui().A_saveCurve->trigger(); // cancelled
    started->ui().A_openWorld->trigger(); // cancelled
    QVERIFY(dir.mkdir("elsewhere"));
    answer = dir.filePath("elsewhere/curve.csv");
    started->ui().A_saveCurve->trigger();
    QVERIFY(QFile::exists(answer));
    answer.clear();
    started->ui().A_savePicture->trigger();
    started->ui().A_openWorld->trigger();
    const QString start = QDir(dir.path()).canonicalPath(), there = dir.filePath("elsewhere");
    QCOMPARE(folders, (QStringList{start, start, start, there, there}));
}

QTEST_MAIN(WindowMenuTest)
#include "window_menu_test.moc"
