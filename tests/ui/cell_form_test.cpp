// Form1 driven through its real widgets: layout, the running timer, the two
// buttons, the check box, the error report and the drawing panel.
#include <QAbstractButton>
#include <QCheckBox>
#include <QClipboard>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>

#include "../world_access.h"
#include "image_view.h"
#include "rchart.h"
#include "ui_test_support.h"

using namespace verdalis;
using namespace verdalis::test;

namespace {

const QString NotAnInteger = QString::fromUtf8("'%1' ist kein gültiger Integerwert");

void Type(QWidget* window, const QString& text)
{
    for (QChar c : text)
        QTest::keyClick(window->windowHandle(), c.toLatin1());
}

// Clicks into the box, puts the cursor at the end and types `keys`.
void EditAtEnd(QLineEdit* edit, const QString& keys)
{
    ClickOn(edit);
    Press(edit->window(), Qt::Key_End);
    Type(edit->window(), keys);
}

// Clicks into the box, selects all and types `keys` over it.
void Replace(QLineEdit* edit, const QString& keys)
{
    ClickOn(edit);
    Press(edit->window(), Qt::Key_A, Qt::ControlModifier);
    Type(edit->window(), keys);
}

void ClickOk(QMessageBox* box) { ClickOn(box->button(QMessageBox::Ok)); }

} // namespace

class CellFormTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void componentsSitWhereDesigned_data();
    void componentsSitWhereDesigned();
    void windowTitleSizeAndFont();
    void tabOrderAndFirstFocus();
    void focusIsVisibleFromTheStart();
    void keysPressTheFocusedButton_data();
    void keysPressTheFocusedButton();
    void titleShowsRunningOrStoppedAndTheSpeed();
    void startsRunningAndCountsFromOne();
    void startStopTwiceContinuesTheRun();
    void newSetupWhileRunningRestartsAtStepOne();
    void newSetupWhileStoppedShowsSeedsAndKeepsLabel();
    void checkBoxDecidesTheSeeds_data();
    void checkBoxDecidesTheSeeds();
    void badStepInputGivesOneReportAndLeavesWorld_data();
    void badStepInputGivesOneReportAndLeavesWorld();
    void failedNewSetupLeavesTheRunAsItWas();
    void backspacesWhileRunningGiveOneReportAndAFixResumes();
    void editingWhileTheReportIsOpen();
    void reportGoesOnlyOnceBothBoxesRead();
    void menuKeysWorkInTheReport();
    void startOrNewSetupReportsTheStillBadTextAgain_data();
    void startOrNewSetupReportsTheStillBadTextAgain();
    void closingWorksWhileAReportIsOpen_data();
    void closingWorksWhileAReportIsOpen();
    void longTextIsCutAtTheBox_data();
    void longTextIsCutAtTheBox();
    void centreBlockOnPanelAndBorderHidesLastPixels();
    void imageSharesTheModelsPixels();
    void counterLooksLikeAPlainLabel();

private:
    std::unique_ptr<TForm1> form;
};

void CellFormTest::init()
{
    form = ShownForm();
    QVERIFY(form != nullptr);
}

void CellFormTest::cleanup()
{
    for (QMessageBox* box : VisibleMessageBoxes())
        box->close();
    form.reset();
}

void CellFormTest::componentsSitWhereDesigned_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("designed");
    QTest::addColumn<QString>("text");
    // Labels size to their text: "right" keeps the right edge, "left" the left one.
    QTest::addColumn<QString>("anchor");

    QTest::newRow("lbl_Steps") << "lbl_Steps" << QRect(670, 80, 39, 12) << "lbl_Steps"
                               << "left";
    QTest::newRow("lbl_timesteps") << "lbl_timesteps" << QRect(616, 80, 47, 12) << "Timesteps:"
                                   << "right";
    QTest::newRow("Label1") << "Label1" << QRect(440, 52, 79, 12) << "Probability in % :"
                            << "right";
    QTest::newRow("Lbl_death") << "Lbl_death" << QRect(458, 76, 61, 12) << "die with age :"
                               << "right";
    QTest::newRow("ZeichenPanel") << "ZeichenPanel" << QRect(8, 9, 404, 404) << ""
                                  << "fixed";
    QTest::newRow("B_setup") << "B_setup" << QRect(526, 8, 75, 25) << "new Setup"
                             << "fixed";
    QTest::newRow("B_stop") << "B_stop" << QRect(444, 8, 75, 25) << "start / stop"
                            << "fixed";
    QTest::newRow("RChart1") << "RChart1" << QRect(416, 112, 369, 320) << ""
                             << "fixed";
    QTest::newRow("E_probab") << "E_probab" << QRect(526, 48, 27, 20) << "50"
                              << "fixed";
    QTest::newRow("Cb_rnd") << "Cb_rnd" << QRect(616, 16, 129, 17) << "random distributed cells"
                            << "left";
    QTest::newRow("E_death") << "E_death" << QRect(526, 72, 27, 20) << "30"
                             << "fixed";
}

void CellFormTest::componentsSitWhereDesigned()
{
    QFETCH(QString, name);
    QFETCH(QRect, designed);
    QFETCH(QString, text);
    QFETCH(QString, anchor);

    auto* widget = form->findChild<QWidget*>(name);
    QVERIFY(widget != nullptr);
    // In the client area below the menu bar, which starts where the bar ends.
    QCOMPARE(widget->parentWidget(), form->ui().ClientArea);
    const QRect at = widget->geometry();
    QCOMPARE(widget->mapTo(form.get(), QPoint(0, 0)),
             at.topLeft() + QPoint(0, form->ui().MenuBar->height()));
    if (anchor == "fixed") {
        QCOMPARE(at, designed);
    } else {
        QCOMPARE(at.top(), designed.top());
        QVERIFY(at.width() >= designed.width());
        QVERIFY(at.height() >= designed.height());
        if (anchor == "right") {
            QCOMPARE(at.right(), designed.right());
        } else {
            QCOMPARE(at.left(), designed.left());
        }
    }

    QString shown;
    if (auto* label = qobject_cast<QLabel*>(widget)) shown = label->text();
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) shown = button->text();
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) shown = edit->text();
    if (name == "lbl_Steps") return; // the counter may already have replaced it
    QCOMPARE(shown, text);
    if (auto* label = qobject_cast<QLabel*>(widget)) {
        QVERIFY(label->fontMetrics().horizontalAdvance(text) <= at.width());
        QVERIFY(label->fontMetrics().height() <= at.height());
        const Qt::Alignment side = anchor == "right" ? Qt::AlignRight : Qt::AlignLeft;
        QVERIFY(label->alignment() & side);
    }
    if (auto* check = qobject_cast<QCheckBox*>(widget))
        QVERIFY2(check->sizeHint().width() <= at.width(), "the text would be clipped");
}

void CellFormTest::windowTitleSizeAndFont()
{
    QVERIFY(form->windowTitle().startsWith(QString::fromUtf8("Verdalis \u2013 ")));
    // The window is taller by the menu bar, which spans it; the client area
    // with the designed controls fills the rest.
    const int menuBar = form->ui().MenuBar->height();
    QVERIFY2(menuBar >= 10 && menuBar <= 40, qPrintable(QString::number(menuBar)));
    QCOMPARE(form->frameGeometry().size(), QSize(800, 468 + menuBar));
    QCOMPARE(form->ui().MenuBar->geometry(), QRect(0, 0, form->width(), menuBar));
    QCOMPARE(form->ui().ClientArea->geometry(),
             QRect(0, menuBar, form->width(), form->height() - menuBar));
    QCOMPARE(form->font().pixelSize(), 10);
    QVERIFY(QFontInfo(form->font()).family().contains("Sans"));
    // Both buttons show their captions whole.
    for (QPushButton* button : {form->ui().B_setup, form->ui().B_stop}) {
        const int text = button->fontMetrics().horizontalAdvance(button->text());
        QVERIFY2(text + 8 <= button->width(), qPrintable(button->text()));
    }
}

void CellFormTest::tabOrderAndFirstFocus()
{
    QCOMPARE(QApplication::focusWidget(), form->ui().B_stop);
    // As on screen: the top row left to right, then the boxes downwards.
    const QList<QWidget*> expected = {form->ui().B_stop, form->ui().B_setup, form->ui().Cb_rnd,
                                      form->ui().E_probab, form->ui().E_death};
    QList<QWidget*> order;
    QWidget* widget = form->ui().B_stop;
    do {
        if (widget->focusPolicy() & Qt::TabFocus) order.append(widget);
        widget = widget->nextInFocusChain();
    } while (widget != form->ui().B_stop);
    QStringList names;
    for (QWidget* w : order)
        names << w->objectName() + ":" + w->metaObject()->className();
    QVERIFY2(order == expected, qPrintable(names.join(", ")));
    QCOMPARE(form->ui().ZeichenPanel->focusPolicy(), Qt::NoFocus);
}

// The first control shows its focus before any key is pressed: it looks
// otherwise once Tab has moved the focus on.
void CellFormTest::focusIsVisibleFromTheStart()
{
    const QImage focused = form->ui().B_stop->grab().toImage();
    Press(form.get(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), form->ui().B_setup);
    QVERIFY(form->ui().B_stop->grab().toImage() != focused);
    Press(form.get(), Qt::Key_Backtab);
    QCOMPARE(form->ui().B_stop->grab().toImage(), focused);
}

void CellFormTest::keysPressTheFocusedButton_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("key");
    for (const QString button : {"B_stop", "B_setup"}) {
        for (const auto& [key, name] :
             {std::pair{Qt::Key_Return, "Return"}, std::pair{Qt::Key_Enter, "Enter"},
              std::pair{Qt::Key_Space, "Space"}})
            QTest::newRow(qPrintable(button + ", " + name)) << button << int(key);
    }
}

void CellFormTest::keysPressTheFocusedButton()
{
    QFETCH(QString, button);
    QFETCH(int, key);
    auto* pressed = form->findChild<QPushButton*>(button);
    QSignalSpy clicks(pressed, &QAbstractButton::clicked);
    pressed->setFocus();
    Press(form.get(), Qt::Key(key));
    QVERIFY(QTest::qWaitFor([&] { return clicks.count() == 1; }, 2000));
    QTest::qWait(200);
    QCOMPARE(clicks.count(), 1);
}

// What the title says after each of the user's ways of changing the run.
void CellFormTest::titleShowsRunningOrStoppedAndTheSpeed()
{
    const QString name = QString::fromUtf8("Verdalis \u2013 ");
    QCOMPARE(form->windowTitle(), name + "running, 1 ms timer");
    ClickOn(form->ui().B_stop);
    QCOMPARE(form->windowTitle(), name + "stopped, 1 ms timer");
    form->setSpeed(60);
    QCOMPARE(form->windowTitle(), name + "stopped, 60 steps/s");
    Press(form.get(), Qt::Key_F5);
    QCOMPARE(form->windowTitle(), name + "running, 60 steps/s");
    form->setRunning(false);
    QCOMPARE(form->windowTitle(), name + "stopped, 60 steps/s");
}

void CellFormTest::startsRunningAndCountsFromOne()
{
    form = std::make_unique<TForm1>();
    QVERIFY(form->ui().Timer1->isActive());
    QCOMPARE(form->ui().Timer1->interval(), 1);
    QCOMPARE(form->world().StepCount(), 0);
    QCOMPARE(form->ui().lbl_Steps->text(), QString("lbl_Steps"));
    QCOMPARE(WhiteCells(form->world()), 1);

    QStringList shown;
    connect(form->ui().Timer1, &IntervalTimer::timeout, form.get(),
            [&] { shown.append(form->ui().lbl_Steps->text()); });
    form->show();
    QVERIFY(QTest::qWaitFor([&] { return shown.size() >= 3; }, 5000));
    QCOMPARE(shown.mid(0, 3), (QStringList{"1", "2", "3"}));
}

void CellFormTest::startStopTwiceContinuesTheRun()
{
    QVERIFY(WaitTicks(*form, 5));
    QTest::mouseClick(form->ui().B_stop, Qt::LeftButton);
    QVERIFY(!form->ui().Timer1->isActive());
    const int stoppedAt = form->world().StepCount();
    const int elements = form->ui().RChart1->elementCount();
    QTest::qWait(30);
    QCOMPARE(form->world().StepCount(), stoppedAt);
    QCOMPARE(form->ui().lbl_Steps->text(), QString::number(stoppedAt));

    QStringList shown;
    connect(form->ui().Timer1, &IntervalTimer::timeout, form.get(),
            [&] { shown.append(form->ui().lbl_Steps->text()); });
    QTest::mouseClick(form->ui().B_stop, Qt::LeftButton);
    QVERIFY(form->ui().Timer1->isActive());
    QVERIFY(QTest::qWaitFor([&] { return !shown.isEmpty(); }, 5000));
    QCOMPARE(shown.first(), QString::number(stoppedAt + 1));
    // The curve goes on from where it stopped: one more segment, no new pen move.
    QCOMPARE(form->ui().RChart1->elementCount(), elements + 1);
}

void CellFormTest::newSetupWhileRunningRestartsAtStepOne()
{
    QVERIFY(WaitTicks(*form, 5));
    QStringList shown;
    connect(form->ui().Timer1, &IntervalTimer::timeout, form.get(),
            [&] { shown.append(form->ui().lbl_Steps->text()); });
    QTest::mouseClick(form->ui().B_setup, Qt::LeftButton);
    QVERIFY(form->ui().Timer1->isActive());
    QCOMPARE(form->world().StepCount(), 0);
    QCOMPARE(form->ui().RChart1->elementCount(), 1);
    QVERIFY(QTest::qWaitFor([&] { return !shown.isEmpty(); }, 5000));
    QCOMPARE(shown.first(), QString("1"));
}

void CellFormTest::newSetupWhileStoppedShowsSeedsAndKeepsLabel()
{
    QVERIFY(WaitTicks(*form, 40));
    QTest::mouseClick(form->ui().B_stop, Qt::LeftButton);
    const QString oldCount = form->ui().lbl_Steps->text();
    QVERIFY(WhiteCells(form->world()) != 1 || form->world().LiveCount() != 1);

    QTest::mouseClick(form->ui().B_setup, Qt::LeftButton);
    QVERIFY(!form->ui().Timer1->isActive());
    QCOMPARE(form->world().StepCount(), 0);
    QCOMPARE(form->ui().lbl_Steps->text(), oldCount);
    QCOMPARE(form->world().LiveCount(), 1);
    QCOMPARE(WhiteCells(form->world()), 1);
    // On screen with the next frame, without any step.
    form->ui().DrawImage->flush();
    const QImage shown = form->ui().DrawImage->grab().toImage();
    QCOMPARE(shown.pixel(201, 201), qRgb(255, 255, 255));
    QCOMPARE(shown.pixel(205, 201), qRgb(0, 0, 0));
    QTest::qWait(20);
    QCOMPARE(form->world().StepCount(), 0);
}

void CellFormTest::checkBoxDecidesTheSeeds_data()
{
    QTest::addColumn<bool>("checked");
    QTest::addColumn<int>("most");
    QTest::newRow("clear: the centre only") << false << 1;
    QTest::newRow("checked: up to 22") << true << 22;
}

void CellFormTest::checkBoxDecidesTheSeeds()
{
    QFETCH(bool, checked);
    QFETCH(int, most);
    QTest::mouseClick(form->ui().B_stop, Qt::LeftButton);
    if (checked) QTest::mouseClick(form->ui().Cb_rnd, Qt::LeftButton);
    QCOMPARE(form->ui().Cb_rnd->isChecked(), checked);

    int largest = 0;
    for (int run = 0; run < 25; ++run) {
        QTest::mouseClick(form->ui().B_setup, Qt::LeftButton);
        const World& world = form->world();
        const int white = WhiteCells(world);
        QCOMPARE(static_cast<std::int64_t>(white), world.LiveCount());
        QVERIFY(white >= 1 && white <= most);
        QCOMPARE(world.DrawImage().Pixel(200, 200), 0xFFFFFFu); // the centre seed
        largest = std::max(largest, white);
    }
    // 21 random seeds that all land on the centre would be a broken random source.
    if (checked) QVERIFY(largest > 1);
}

void CellFormTest::badStepInputGivesOneReportAndLeavesWorld_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("text");
    QTest::newRow("letter in E_death") << "E_death"
                                       << "3x";
    QTest::newRow("empty E_death") << "E_death"
                                   << "";
    QTest::newRow("empty E_probab") << "E_probab"
                                    << "";
    QTest::newRow("letter in E_probab") << "E_probab"
                                        << "5o";
}

void CellFormTest::badStepInputGivesOneReportAndLeavesWorld()
{
    QFETCH(QString, box);
    QFETCH(QString, text);
    auto* edit = form->findChild<QLineEdit*>(box);
    const QString good = edit->text();
    const QString message = QString::fromUtf8("'%1' ist kein gültiger Integerwert").arg(text);

    QVERIFY(WaitTicks(*form, 5));
    edit->setText(text);
    QVERIFY(QTest::qWaitFor([&] { return form->errorReport() != nullptr; }, 5000));
    const int steps = form->world().StepCount();
    const QString label = form->ui().lbl_Steps->text();
    const int elements = form->ui().RChart1->elementCount();
    const CellSnapshot before = Snapshot(form->world());

    QVERIFY(WaitTicks(*form, 30)); // the timer goes on and meets the error every tick
    QCOMPARE(VisibleMessageBoxes().size(), std::size_t{1});
    QMessageBox* report = form->errorReport();
    QCOMPARE(report->text(), message);
    QCOMPARE(report->icon(), QMessageBox::Critical);
    QVERIFY(form->ui().Timer1->isActive());
    QCOMPARE(form->world().StepCount(), steps);
    QCOMPARE(form->ui().lbl_Steps->text(), label);
    QCOMPARE(form->ui().RChart1->elementCount(), elements);
    QVERIFY(Snapshot(form->world()) == before);

    // Closed while the text is still bad: the same text is not reported again,
    // and the steps still change nothing.
    report->button(QMessageBox::Ok)->click();
    QVERIFY(form->errorReport() == nullptr);
    QVERIFY(WaitTicks(*form, 30));
    QVERIFY(VisibleMessageBoxes().empty());
    QCOMPARE(form->world().StepCount(), steps);
    QVERIFY(Snapshot(form->world()) == before);

    // Corrected: the run goes on from where it was.
    edit->setText(good);
    QVERIFY(QTest::qWaitFor([&] { return form->world().StepCount() > steps; }, 5000));
    QVERIFY(VisibleMessageBoxes().empty());
}

// A bad percent is found before anything is reset: the counter, the grid and
// the curve stay those of the stopped run, which goes on once the text is good.
void CellFormTest::failedNewSetupLeavesTheRunAsItWas()
{
    ClickOn(form->ui().B_stop);
    ClickOn(form->ui().B_setup);
    for (int i = 0; i < 20; ++i)
        emit form->ui().Timer1->timeout();
    const CellSnapshot before = Snapshot(form->world());
    QCOMPARE(form->ui().RChart1->elementCount(), 21); // the pen move and 20 segments

    Replace(form->ui().E_probab, "x");
    ClickOn(form->ui().B_setup);
    QCOMPARE(VisibleMessageBoxes().size(), std::size_t{1});
    QCOMPARE(form->errorReport()->text(), NotAnInteger.arg("x"));
    QCOMPARE(form->world().StepCount(), 20);
    QCOMPARE(form->ui().lbl_Steps->text(), QString("20"));
    QCOMPARE(form->ui().RChart1->elementCount(), 21);
    QVERIFY(Snapshot(form->world()) == before);
    QVERIFY(!form->ui().Timer1->isActive());

    ClickOk(form->errorReport());
    Replace(form->ui().E_probab, "50");
    QCOMPARE(form->ui().E_probab->text(), QString("50"));
    ClickOn(form->ui().B_stop);
    QVERIFY(QTest::qWaitFor([&] { return form->world().StepCount() >= 40; }, 5000));
    ClickOn(form->ui().B_stop);
    QVERIFY(VisibleMessageBoxes().empty());
    // One run: a segment for every step since the setup, after the pen move.
    QCOMPARE(form->ui().RChart1->elementCount(), form->world().StepCount() + 1);
    QCOMPARE(form->ui().lbl_Steps->text(), QString::number(form->world().StepCount()));
}

// The user's path: two Backspaces empty the running percent box. One report,
// and after OK none again while the text stays; a typed fix lets the run go on.
void CellFormTest::backspacesWhileRunningGiveOneReportAndAFixResumes()
{
    QVERIFY(WaitTicks(*form, 5));
    EditAtEnd(form->ui().E_probab, "");
    Press(form.get(), Qt::Key_Backspace);
    Press(form.get(), Qt::Key_Backspace);
    QCOMPARE(form->ui().E_probab->text(), QString());
    QVERIFY(QTest::qWaitFor([&] { return form->errorReport() != nullptr; }, 5000));
    const int steps = form->world().StepCount();
    const CellSnapshot before = Snapshot(form->world());
    QVERIFY(WaitTicks(*form, 30));
    QCOMPARE(VisibleMessageBoxes().size(), std::size_t{1});
    QCOMPARE(form->errorReport()->text(), NotAnInteger.arg(""));

    ClickOk(form->errorReport());
    QVERIFY(WaitTicks(*form, 50));
    QVERIFY(VisibleMessageBoxes().empty());
    QCOMPARE(form->world().StepCount(), steps);
    QVERIFY(Snapshot(form->world()) == before);

    EditAtEnd(form->ui().E_probab, "70");
    QVERIFY(QTest::qWaitFor([&] { return form->world().StepCount() > steps + 10; }, 5000));
    QVERIFY(VisibleMessageBoxes().empty());
}

// The report does not hold the window: with it open the user types on, each
// new bad text takes the report's place in the one box, and a fix resumes.
void CellFormTest::editingWhileTheReportIsOpen()
{
    QVERIFY(WaitTicks(*form, 5));
    EditAtEnd(form->ui().E_death, "");
    Press(form.get(), Qt::Key_Backspace);
    Press(form.get(), Qt::Key_Backspace);
    QVERIFY(QTest::qWaitFor([&] { return form->errorReport() != nullptr; }, 5000));
    QMessageBox* report = form->errorReport();
    const int steps = form->world().StepCount();

    EditAtEnd(form->ui().E_death, "x");
    QVERIFY(QTest::qWaitFor([&] { return report->text() == NotAnInteger.arg("x"); }, 5000));
    QCOMPARE(VisibleMessageBoxes().size(), std::size_t{1});
    QCOMPARE(form->errorReport(), report);
    QCOMPARE(form->world().StepCount(), steps);

    Press(form.get(), Qt::Key_Backspace);
    QCOMPARE(VisibleMessageBoxes().size(), std::size_t{1});
    Type(form.get(), "2");
    // The text reads as a number: the report has gone by itself.
    QVERIFY(VisibleMessageBoxes().empty());
    Type(form.get(), "5");
    QCOMPARE(form->ui().E_death->text(), QString("25"));
    QVERIFY(QTest::qWaitFor([&] { return form->world().StepCount() > steps + 10; }, 5000));
    QVERIFY(VisibleMessageBoxes().empty());
}

// Both boxes bad: fixing one leaves the report, which now tells of the
// other; fixing both closes it. A report on a failed save is no report on
// the texts and stays.
void CellFormTest::reportGoesOnlyOnceBothBoxesRead()
{
    Replace(form->ui().E_probab, "x");
    Replace(form->ui().E_death, "y");
    QVERIFY(QTest::qWaitFor([&] { return form->errorReport() != nullptr; }, 5000));
    Replace(form->ui().E_probab, "5");
    QVERIFY(QTest::qWaitFor(
        [&] { return form->errorReport() && form->errorReport()->text() == NotAnInteger.arg("y"); },
        5000));
    Replace(form->ui().E_death, "9");
    QVERIFY(VisibleMessageBoxes().empty());

    form->setSavePathAsker([](const QString&, const QString&, const QString&) {
        return QStringLiteral("/nonexistent-folder/curve.csv");
    });
    form->ui().A_saveCurve->trigger();
    QVERIFY(form->errorReport() != nullptr);
    EditAtEnd(form->ui().E_death, "0");
    QVERIFY(form->errorReport() != nullptr);
}

// A report that has the keyboard (the user clicked it) passes the menu
// keys on to the window.
void CellFormTest::menuKeysWorkInTheReport()
{
    form->ui().E_death->setText("");
    QVERIFY(QTest::qWaitFor([&] { return form->errorReport() != nullptr; }, 5000));
    QMessageBox* report = form->errorReport();
    report->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(report));
    Press(report, Qt::Key_F5);
    QVERIFY(!form->running());
    Press(report, Qt::Key_F1);
    QVERIFY(VisibleMessageBoxes().size() == 2);
    report->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(report));
    Press(report, Qt::Key_Q, Qt::ControlModifier);
    QVERIFY(!form->isVisible());
}

void CellFormTest::startOrNewSetupReportsTheStillBadTextAgain_data()
{
    QTest::addColumn<QString>("button");
    QTest::newRow("stop, then start") << "B_stop";
    QTest::newRow("new Setup") << "B_setup";
}

void CellFormTest::startOrNewSetupReportsTheStillBadTextAgain()
{
    QFETCH(QString, button);
    auto* pressed = form->findChild<QPushButton*>(button);
    QVERIFY(WaitTicks(*form, 5));
    Replace(form->ui().E_probab, "5o");
    QVERIFY(QTest::qWaitFor([&] { return form->errorReport() != nullptr; }, 5000));
    ClickOk(form->errorReport());
    QVERIFY(WaitTicks(*form, 20));
    QVERIFY(VisibleMessageBoxes().empty());
    const int steps = form->world().StepCount();

    ClickOn(pressed);
    if (button == "B_stop") ClickOn(pressed);
    QVERIFY(QTest::qWaitFor([&] { return form->errorReport() != nullptr; }, 5000));
    QVERIFY(WaitTicks(*form, 30));
    QCOMPARE(VisibleMessageBoxes().size(), std::size_t{1});
    QCOMPARE(form->errorReport()->text(), NotAnInteger.arg("5o"));
    QCOMPARE(form->world().StepCount(), steps);
    QVERIFY(form->ui().Timer1->isActive());
}

void CellFormTest::closingWorksWhileAReportIsOpen_data()
{
    QTest::addColumn<bool>("boxFirst");
    QTest::newRow("the window, with the report open") << false;
    QTest::newRow("the report by its close button, then the window") << true;
}

void CellFormTest::closingWorksWhileAReportIsOpen()
{
    QFETCH(bool, boxFirst);
    form->ui().E_death->setText("");
    QVERIFY(QTest::qWaitFor([&] { return form->errorReport() != nullptr; }, 5000));
    // Nothing blocks the window: the window system's close request reaches it.
    QCOMPARE(QGuiApplication::modalWindow(), nullptr);
    QCOMPARE(form->errorReport()->windowModality(), Qt::NonModal);

    if (boxFirst) {
        QVERIFY(form->errorReport()->close());
        QVERIFY(WaitTicks(*form, 30));
        QVERIFY(VisibleMessageBoxes().empty()); // the same bad text stays quiet
    }
    QVERIFY(form->close());
    QVERIFY(!form->isVisible());
    // No window is left open, so the program ends.
    for (QWidget* widget : QApplication::topLevelWidgets())
        QVERIFY2(!widget->isVisible(), qPrintable(widget->metaObject()->className()));
}

void CellFormTest::longTextIsCutAtTheBox_data()
{
    QTest::addColumn<QString>("box");
    QTest::newRow("E_probab") << "E_probab";
    QTest::newRow("E_death") << "E_death";
}

// 30,000 pasted or typed characters cost what the box's limit costs: the text
// and the report stay short, and the report is exact for the text there is.
void CellFormTest::longTextIsCutAtTheBox()
{
    QFETCH(QString, box);
    auto* edit = form->findChild<QLineEdit*>(box);
    QCOMPARE(edit->maxLength(), TForm1::InputMaxLength);
    QVERIFY(TForm1::InputMaxLength >= static_cast<int>(std::string("-2147483648").size()));

    QGuiApplication::clipboard()->setText(QString(30000, 'x'));
    ClickOn(edit);
    Press(form.get(), Qt::Key_A, Qt::ControlModifier);
    Press(form.get(), Qt::Key_V, Qt::ControlModifier);
    const QString kept(TForm1::InputMaxLength, 'x');
    QCOMPARE(edit->text(), kept);
    QVERIFY(QTest::qWaitFor([&] { return form->errorReport() != nullptr; }, 5000));
    QCOMPARE(form->errorReport()->text(), NotAnInteger.arg(kept));
    ClickOk(form->errorReport());

    edit->clear();
    QTest::keyClicks(edit, QString(3000, '9'));
    QCOMPARE(edit->text(), QString(TForm1::InputMaxLength, '9'));
    QVERIFY(QTest::qWaitFor([&] { return form->errorReport() != nullptr; }, 5000));
    QCOMPARE(form->errorReport()->text(), NotAnInteger.arg(edit->text()));
}

void CellFormTest::centreBlockOnPanelAndBorderHidesLastPixels()
{
    QTest::mouseClick(form->ui().B_stop, Qt::LeftButton);
    QTest::mouseClick(form->ui().B_setup, Qt::LeftButton);
    form->ui().DrawImage->flush();
    QFrame* panel = form->ui().ZeichenPanel;
    QCOMPARE(panel->frameWidth(), 1);
    QCOMPARE(form->ui().DrawImage->geometry(), QRect(1, 1, 404, 404));

    // Panel pixels inside the border: the centre cell's white block at 200..203.
    const QImage inside = panel->grab(panel->contentsRect()).toImage();
    QCOMPARE(inside.size(), QSize(402, 402));
    for (int y = 198; y <= 205; ++y) {
        for (int x = 198; x <= 205; ++x) {
            const bool centre = x >= 200 && x <= 203 && y >= 200 && y <= 203;
            QCOMPARE(inside.pixel(x, y), centre ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
        }
    }

    // Paint the whole image white: the border still shows all round, and the
    // image's last two columns and rows lie under it.
    // No user paints over the whole image; the test reaches past the form.
    TCanvas canvas(verdalis::WorldAccess::DrawImage(const_cast<World&>(form->world())));
    canvas.SetPenColor(0xFFFFFF);
    canvas.SetBrushColor(0xFFFFFF);
    canvas.Rectangle(0, 0, 404, 404);
    form->ui().DrawImage->imageChanged();
    form->ui().DrawImage->flush();
    const QImage whole = panel->grab().toImage();
    const QRgb border = panel->palette().color(QPalette::WindowText).rgb();
    for (int i = 0; i < 404; ++i) {
        QCOMPARE(whole.pixel(403, i), border);
        QCOMPARE(whole.pixel(i, 403), border);
        QCOMPARE(whole.pixel(0, i), border);
    }
    QCOMPARE(whole.pixel(402, 402), qRgb(255, 255, 255)); // image pixel (401, 401)
}

void CellFormTest::imageSharesTheModelsPixels()
{
    const QImage& shown = form->ui().DrawImage->image();
    const TImage& model = form->world().DrawImage();
    QCOMPARE(static_cast<const void*>(shown.constBits()), static_cast<const void*>(model.Bits()));
    QCOMPARE(shown.size(), QSize(404, 404));
    QCOMPARE(shown.bytesPerLine(), static_cast<qsizetype>(model.Stride()) * 4);
}

// The counter repaints at the display's pace instead of at every step, but
// looks as a plain label with its text would.
void CellFormTest::counterLooksLikeAPlainLabel()
{
    QTest::mouseClick(form->ui().B_stop, Qt::LeftButton);
    emit form->ui().Timer1->timeout();
    QLabel plain(form->ui().lbl_Steps->text(), form->ui().ClientArea);
    plain.setGeometry(form->ui().lbl_Steps->geometry());
    plain.setAlignment(form->ui().lbl_Steps->alignment());
    plain.show();
    QCOMPARE(form->ui().lbl_Steps->grab().toImage(), plain.grab().toImage());
}

QTEST_MAIN(CellFormTest)
#include "cell_form_test.moc"
