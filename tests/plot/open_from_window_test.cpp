// File > Open batch results in the running window: the item and its key open
// the figure beside the window, a bad file is told once, and the run goes on.
#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

#include "CellForm.h"
#include "figure_window.h"
#include "interval_timer.h"
#include "plot_test_support.h"

using namespace verdalis::plot;
using namespace plot_test;

namespace {

struct OpenCase {
    const char* name;
    std::string text;
    int windows; // figure windows opened
    int reports; // reports given
};

class OpenFromWindow : public ::testing::TestWithParam<OpenCase> {};

// The timer goes on ticking.
bool Ticks(verdalis::TForm1& form, int count)
{
    QSignalSpy ticks(form.ui().Timer1, &verdalis::IntervalTimer::timeout);
    return QTest::qWaitFor([&] { return ticks.count() >= count; }, 5000);
}

} // namespace

// Ctrl+O pressed while typing in an edit box: the box keeps its text.
TEST_P(OpenFromWindow, KeyOpensTheFigureAndTheRunGoesOn)
{
    Scratch dir;
    Recorded record;
    verdalis::TForm1 form;
    form.addFileAction(NewOpenBatchResultsAction(
        &form, Answering(Q(dir.Write("in.csv", GetParam().text)), QString(), record)));
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    form.ui().E_probab->setFocus();
    const int before = FigureWindows();

    QTest::keyClick(form.windowHandle(), Qt::Key_O, Qt::ControlModifier);

    EXPECT_EQ(FigureWindows() - before, GetParam().windows);
    EXPECT_EQ(record.reports.size(), GetParam().reports) << record.reports.join("; ").toStdString();
    EXPECT_EQ(form.ui().E_probab->text(), QString("50"));
    EXPECT_TRUE(Ticks(form, 3));
}

INSTANTIATE_TEST_SUITE_P(
    Files, OpenFromWindow,
    ::testing::Values(OpenCase{"Statistics", SweepStats(), 1, 0},
                      OpenCase{"NotOurFile", "x,y\n", 0, 1}, OpenCase{"Table", SmallTable(), 1, 0},
                      // A stopped batch's first run alone.
                      OpenCase{"TableEndingBetweenRuns",
                               SmallTable().substr(0, SmallTable().find("2,50,30")), 0, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(OpenFromWindow, ItemSitsBeforeQuitAndItsKeyIsListed)
{
    verdalis::TForm1 form;
    QAction* open = NewOpenBatchResultsAction(&form);
    form.addFileAction(open);
    EXPECT_EQ(open->shortcut(), QKeySequence(QKeySequence::Open));
    ASSERT_FALSE(open->associatedObjects().isEmpty()); // it is in the File menu

    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    form.ui().A_shortcuts->trigger();
    QString listed;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible())
            listed += box->text();
    // One row of the list's table: the key, then what it does.
    const QRegularExpression row(
        "<tr><td>" +
        QRegularExpression::escape(open->shortcut().toString(QKeySequence::NativeText)) +
        "</td><td[^>]*>Open batch results</td></tr>");
    EXPECT_TRUE(row.match(listed).hasMatch()) << listed.toStdString();
}
