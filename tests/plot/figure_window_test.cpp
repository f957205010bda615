// The window's figure on the offscreen platform: opened through the menu's
// function with the file dialogs replaced, switched, saved, and bad files
// reported without a window left behind.
#include <QApplication>
#include <QChart>
#include <QComboBox>
#include <QFile>
#include <QImage>
#include <QLineSeries>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

#include "figure_window.h"
#include "plot_test_support.h"

using namespace verdalis::plot;
using namespace plot_test;

// Opens written CSV files through OpenBatchResults and checks the window it returns. Answering
// supplies the path to open and the path to save to, an empty one standing for a cancelled dialog,
// and the Recorded passed with it collects the reports, save requests and suggested names. The
// tests then work the window's controls or keys and read the result back from CurrentFigure.
// Cancelled dialogs and rejected files go through the OpenBad cases, where no window may come
// back.
TEST(FigureWindow, OpensSwitchesToTheMapAndSavesIt)
{
    Scratch dir;
    Recorded record;
    const QString png = Q(dir.Path("saved.png"));
    std::unique_ptr<FigureWindow> window(
        OpenBatchResults(nullptr, Answering(Q(dir.Write("s.csv", SweepStats())), png, record)));
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(record.reports.isEmpty()) << record.reports.join("; ").toStdString();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    EXPECT_EQ(window->CurrentFigure().Charts().size(), 2u); // curves, one panel per death age

    window->KindBox()->setCurrentIndex(1);
    EXPECT_NE(window->CurrentFigure().Cells(), nullptr);
    EXPECT_FALSE(window->PanelBox()->isEnabled()); // panels are for curves only

    QTest::mouseClick(window->SaveButton(), Qt::LeftButton);
    EXPECT_EQ(record.saveAsked, 1);
    EXPECT_TRUE(record.reports.isEmpty()) << record.reports.join("; ").toStdString();
    // An image that cannot be loaded has size 0 by 0, so equal sizes also prove that a readable
    // file was written.
    EXPECT_EQ(QImage(png).size(), window->CurrentFigure().Size());
}

TEST(FigureWindow, SaveCancelledOrFailingLeavesTheWindowUsable)
{
    Scratch dir;
    Recorded record;
    const QString stats = Q(dir.Write("s.csv", SmallStats()));
    std::unique_ptr<FigureWindow> cancelled(
        OpenBatchResults(nullptr, Answering(stats, QString(), record)));
    ASSERT_NE(cancelled, nullptr);
    cancelled->SaveClick();
    EXPECT_TRUE(record.reports.isEmpty());

    // The test never creates no/folder, so the write must fail. Both windows share one record,
    // which makes the single report expected below the total for the cancelled and the failed
    // save.
    std::unique_ptr<FigureWindow> failing(
        OpenBatchResults(nullptr, Answering(stats, Q(dir.Path("no/folder/f.png")), record)));
    ASSERT_NE(failing, nullptr);
    failing->SaveClick();
    ASSERT_EQ(record.reports.size(), 1);
    EXPECT_TRUE(record.reports[0].startsWith("Cannot save ")) << record.reports[0].toStdString();
    EXPECT_TRUE(failing->SaveButton()->isEnabled());
}

// Ctrl+S saves what is shown; Ctrl+W and Escape close the window.
TEST(FigureWindow, KeysSaveAndClose)
{
    for (const QKeySequence& close :
         {QKeySequence(QKeySequence::Close), QKeySequence(Qt::Key_Escape)}) {
        Scratch dir;
        Recorded record;
        const QString png = Q(dir.Path("saved.png"));
        // A QPointer and not a unique_ptr, because closing is expected to delete the window: this
        // pointer then turns null, while an owning one would delete it a second time.
        QPointer<FigureWindow> window(
            OpenBatchResults(nullptr, Answering(Q(dir.Write("s.csv", SweepStats())), png, record)));
        ASSERT_NE(window, nullptr);
        // Shortcuts are matched only in the active window, so being exposed is not enough before
        // the keys are sent.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.data()));
        QTest::keySequence(window.data(), QKeySequence::Save);
        EXPECT_EQ(record.saveAsked, 1);
        EXPECT_EQ(QImage(png).size(), window->CurrentFigure().Size());
        QTest::keySequence(window.data(), close);
        EXPECT_TRUE(QTest::qWaitFor([&] { return window.isNull(); }, 2000))
            << close.toString().toStdString();
    }
}

// The map's step follows the slider, from the last step at first, by key
// as by mouse; the curves have no step to choose.
TEST(FigureWindow, MapStepIsChosenWithTheSlider)
{
    Scratch dir;
    Recorded record;
    std::unique_ptr<FigureWindow> window(OpenBatchResults(
        nullptr, Answering(Q(dir.Write("s.csv", SweepStats())), QString(), record)));
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(window->StepSlider()->isEnabled());
    window->KindBox()->setCurrentIndex(2);
    ASSERT_TRUE(window->StepSlider()->isEnabled());
    // The last step is 1 here. Home then takes the slider to its minimum, step 0, and the
    // suggested name must follow.
    EXPECT_EQ(window->CurrentFigure().Options().step, 1);
    window->StepSlider()->setFocus();
    QTest::keyClick(window->StepSlider(), Qt::Key_Home);
    EXPECT_EQ(window->CurrentFigure().Options().step, 0);
    EXPECT_EQ(window->SuggestedName(), "s-mean-live-step-0.png");
}

// Each view suggests a name of its own, so saving them all keeps them all.
TEST(FigureWindow, EachViewSuggestsItsOwnName)
{
    Scratch dir;
    Recorded record;
    // With no save path each SaveClick is cancelled, yet the name it offered is still recorded, so
    // one list covers all four views.
    std::unique_ptr<FigureWindow> window(OpenBatchResults(
        nullptr, Answering(Q(dir.Write("runs.csv", SweepStats())), QString(), record)));
    ASSERT_NE(window, nullptr);
    window->SaveClick();
    window->PanelBox()->setCurrentIndex(1);
    window->SaveClick();
    window->KindBox()->setCurrentIndex(1);
    window->SaveClick();
    window->KindBox()->setCurrentIndex(2);
    window->SaveClick();
    // The stem comes from the opened runs.csv. Curves are named by the panel choice, maps by their
    // kind and the step shown.
    EXPECT_EQ(record.suggested,
              (QStringList{"runs-curves-by-death-age.png", "runs-curves-by-percent.png",
                           "runs-extinct-step-1.png", "runs-mean-live-step-1.png"}));
}

struct OpenCase {
    const char* name;
    std::string text; // empty: the dialog is cancelled
    QString report;   // what the user is told; empty: nothing
};

class OpenBad : public ::testing::TestWithParam<OpenCase> {};

TEST_P(OpenBad, ReportsAndOpensNothing)
{
    Scratch dir;
    Recorded record;
    const QString path =
        GetParam().text.empty() ? QString() : Q(dir.Write("in.csv", GetParam().text));
    // Compared with its earlier value and not with zero, so windows that are already there do not
    // matter.
    const int before = FigureWindows();
    EXPECT_EQ(OpenBatchResults(nullptr, Answering(path, QString(), record)), nullptr);
    EXPECT_EQ(FigureWindows(), before);
    if (GetParam().report.isEmpty()) {
        EXPECT_TRUE(record.reports.isEmpty());
    } else {
        ASSERT_EQ(record.reports.size(), 1);
        EXPECT_TRUE(record.reports[0].contains(GetParam().report))
            << record.reports[0].toStdString();
        EXPECT_TRUE(record.reports[0].startsWith(path)) << record.reports[0].toStdString();
    }
    EXPECT_EQ(QApplication::overrideCursor(), nullptr); // the wait cursor is gone again
}

INSTANTIATE_TEST_SUITE_P(
    Files, OpenBad,
    ::testing::Values(OpenCase{"Cancelled", "", ""},
                      OpenCase{"NotOurFile", "x,y\n", ":1: not a table or statistics of verdalis-batch"},
                      OpenCase{"BrokenRow",
                               SmallStats().substr(0, SmallStats().size() - 4) + "zz\n",
                               ":9: the extinct"}),
    [](const auto& info) { return std::string(info.param.name); });

// A table opens too, with its first runs drawn as thin lines.
TEST(FigureWindow, OpensATable)
{
    Scratch dir;
    Recorded record;
    // Two runs over steps 0 and 1: run 1 grows from 1 to 4 live cells, run 2 falls from 1 to 0.
    const std::string table =
        Header("verdalis-batch --percent 50 --death-age 30 --runs 2 --steps 1 --seed 1") +
        "run,percent,death_age,random_cells,step,live\n"
        "1,50,30,0,0,1\n1,50,30,0,1,4\n2,50,30,0,0,1\n2,50,30,0,1,0\n";
    std::unique_ptr<FigureWindow> window(
        OpenBatchResults(nullptr, Answering(Q(dir.Write("t.csv", table)), QString(), record)));
    ASSERT_NE(window, nullptr);
    int thin = 0;
    // Pen width alone tells runs from other lines: below 2 counts as a run, so two runs must give
    // exactly two such series in the first chart.
    for (QAbstractSeries* s : window->CurrentFigure().Charts()[0]->series())
        if (auto* line = qobject_cast<QLineSeries*>(s); line && line->pen().widthF() < 2) ++thin;
    EXPECT_EQ(thin, 2);
}
