// The population chart: its element list on its own, and the curve the window
// draws on it through setups and steps.
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QLineSeries>
#include <QRegularExpression>
#include <QValueAxis>

#include "image_view.h"
#include "rchart.h"
#include "ui_test_support.h"

using namespace verdalis;
using namespace verdalis::test;

namespace {

// The curve as Qt Charts shows it after the chart is drawn.
QList<QPointF> CurvePoints(TRChart& chart)
{
    // The series are rebuilt by draw(), and a step adds its segment only after drawing, so without
    // this call the newest segment would be absent. Anything but exactly one series gives an empty
    // list, which makes the caller's comparison fail instead of reading a wrong curve.
    chart.draw();
    chart.flush();
    const QList<QLineSeries*> shown = chart.shownSeries();
    return shown.size() == 1 ? shown.first()->points() : QList<QPointF>{};
}

// A stopped window with a fresh setup at percent 100: every flagged cell grows,
// so the live counts do not depend on the random draws.
std::unique_ptr<TForm1> CertainForm()
{
    auto form = ShownForm();
    if (form == nullptr) return nullptr;
    // The same button starts a stopped run, so this single click relies on ShownForm() handing
    // over a running window.
    form->ui().B_stop->click();
    form->ui().E_probab->setText("100");
    // Steps may have run while the window was being exposed. The setup drops them, so callers
    // begin at step 0 with one chart element, the pen move to the origin.
    form->ui().B_setup->click();
    return form;
}

// The texts of the axes' labels the chart shows, in the scene's order.
QStringList ShownLabels(TRChart& chart)
{
    QStringList labels;
    // Hidden and empty text items stay in the scene too, so both are left out. The scene's order
    // is no order of values; callers may only search the list or count it.
    for (QGraphicsItem* item : chart.scene()->items())
        if (auto* text = dynamic_cast<QGraphicsTextItem*>(item);
            text && text->isVisible() && !text->toPlainText().isEmpty())
            labels.append(text->toPlainText());
    return labels;
}

// Counts the clearly red pixels of an area given in image pixels. QRect's bottom() and right() are
// the last row and column inside it, hence the <= in both loops; the area must lie within the
// image.
int RedPixels(const QImage& image, const QRect& area)
{
    int red = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Bounds instead of an exact red let slightly blended edge pixels count: (255, 60, 60)
            // does, a pale (255, 128, 128) does not.
            if (c.red() > 200 && c.green() < 80 && c.blue() < 80) ++red;
        }
    }
    return red;
}

} // namespace

// Qt Test runs the private slots in the order declared, and a slot ending in _data supplies the
// rows for the one of the same name. Some tests build a bare TRChart; the others reach the chart
// through a window's setup and timer.
class RChartTest : public QObject {
    Q_OBJECT
private slots:
    void cleanup();

    void fullListRefusesAnyElement_data();
    void fullListRefusesAnyElement();
    void layersAndColoursSplitTheLines();
    void autoRedrawDecidesWhetherALayerChangeDraws();
    void designedSettings();
    void elementsThroughSetupAndThousandSteps();
    void curveFollowsACertainTrajectory();
    void newSetupRestartsAtTheOrigin();
    void newSegmentShowsWithTheNextDrawing();
    void curveRightOfTheRangeIsClipped();
    void axisLabelsArePlainNumbers_data();
    void axisLabelsArePlainNumbers();
};

// Qt Test calls this after each test function and each data row, also after a failure, so a
// message box left open cannot block the window of the next test.
void RChartTest::cleanup()
{
    for (QMessageBox* box : VisibleMessageBoxes())
        box->close();
}

void RChartTest::fullListRefusesAnyElement_data()
{
    QTest::addColumn<bool>("line");
    QTest::newRow("a pen move") << false;
    QTest::newRow("a line") << true;
}

void RChartTest::fullListRefusesAnyElement()
{
    QFETCH(bool, line);
    TRChart chart(1000);
    // The pen move takes a place in the list as well, so the loop starts at 1 and adds 999 lines
    // to reach 1000.
    chart.moveTo(0, 0);
    for (int i = 1; i < chart.capacity(); ++i)
        chart.drawTo(i, i);
    QCOMPARE(chart.elementCount(), 1000);
    try {
        line ? chart.drawTo(5, 5) : chart.moveTo(5, 5);
        QFAIL("the 1001st element was taken");
    } catch (const ERChartError& error) {
        QCOMPARE(QString(error.what()), QString("RChart: number of elements too high"));
    }
    // A refused element must leave the count as it was, and removeAll() must make the list usable
    // again.
    QCOMPARE(chart.elementCount(), 1000);
    chart.removeAll();
    QCOMPARE(chart.elementCount(), 0);
    chart.moveTo(1, 1);
    QCOMPARE(chart.elementCount(), 1);
}

void RChartTest::layersAndColoursSplitTheLines()
{
    TRChart chart(1000);
    chart.moveTo(0, 0);
    // Layer and colour are changed after the pen move, yet the first line must take them: they
    // belong to the line drawn, not to the move before it.
    chart.setActiveLayer(2);
    chart.setDataColor(0x00FF00);
    chart.drawTo(1, 1);
    chart.setActiveLayer(1);
    chart.setDataColor(clRed);
    chart.drawTo(2, 2);
    chart.drawTo(3, 1);
    chart.moveTo(10, 10);
    chart.drawTo(11, 12);
    chart.draw();
    chart.flush();

    const QList<QLineSeries*> shown = chart.shownSeries();
    // Four lines make three series: the first is split off by the change of layer and colour, the
    // next two join, and the last shares their layer and colour but follows a move.
    QCOMPARE(shown.size(), 3);
    QCOMPARE(shown[0]->points(), (QList<QPointF>{{0, 0}, {1, 1}}));
    QCOMPARE(chart.layerOf(shown[0]), 2);
    QCOMPARE(shown[0]->pen().color(), QColor(0, 255, 0));
    // The layer picks the pair of scales a line is measured on: layer 2 goes with Scale2X and
    // Scale2Y, layer 1 with Scale1X and Scale1Y.
    QVERIFY(shown[0]->attachedAxes().contains(chart.Scale2X.axis()));
    QVERIFY(shown[0]->attachedAxes().contains(chart.Scale2Y.axis()));
    // A change of layer or colour continues from the pen; a move starts afresh.
    QCOMPARE(shown[1]->points(), (QList<QPointF>{{1, 1}, {2, 2}, {3, 1}}));
    QCOMPARE(chart.layerOf(shown[1]), 1);
    QCOMPARE(shown[1]->pen().color(), QColor(255, 0, 0));
    QVERIFY(shown[1]->attachedAxes().contains(chart.Scale1X.axis()));
    QVERIFY(shown[1]->attachedAxes().contains(chart.Scale1Y.axis()));
    QCOMPARE(shown[2]->points(), (QList<QPointF>{{10, 10}, {11, 12}}));

    chart.removeAll();
    chart.draw();
    chart.flush();
    QVERIFY(chart.shownSeries().isEmpty());
}

void RChartTest::autoRedrawDecidesWhetherALayerChangeDraws()
{
    TRChart chart(1000);
    chart.setAutoRedraw(false);
    chart.moveTo(0, 0);
    chart.drawTo(1, 1);
    chart.setActiveLayer(1);
    chart.flush();
    QVERIFY(chart.shownSeries().isEmpty());

    chart.setAutoRedraw(true);
    // The layer is 1 already, so a drawing here cannot hang on the value having changed.
    chart.setActiveLayer(1);
    chart.flush();
    QCOMPARE(chart.shownSeries().size(), 1);
}

void RChartTest::designedSettings()
{
    auto form = ShownForm();
    QVERIFY(form != nullptr);
    TRChart& chart = *form->ui().RChart1;
    // The data area checked below follows from this size and the margins: 369 - 50 - 20 = 299 wide
    // and 320 - 20 - 40 = 260 high.
    QCOMPARE(chart.geometry(), QRect(416, 112, 369, 320));
    QCOMPARE(chart.Scale1X.RangeLow(), 0.0);
    QCOMPARE(chart.Scale1X.RangeHigh(), 200.0);
    QCOMPARE(chart.Scale1Y.RangeLow(), 0.0);
    // The default grid has 101 x 101 = 10201 cells, and 100 on top makes 10301.
    QCOMPARE(chart.Scale1Y.RangeHigh(), 10301.0);
    QVERIFY(chart.AutoRedraw());

    // Margins left 50, right 20, top 20, bottom 40 round the data area.
    QCOMPARE(chart.dataArea(), QRectF(50, 20, 299, 260));
    QCOMPARE(chart.caption(), QString("number of cells"));
    const QRectF caption = chart.captionRect();
    QCOMPARE(caption.right(), chart.dataArea().right());
    QCOMPARE(caption.top(), chart.dataArea().top() - 16);

    for (const TScale* scale : {&chart.Scale1X, &chart.Scale1Y}) {
        const QValueAxis* axis = scale->axis();
        QVERIFY(axis->isVisible());
        QVERIFY(!axis->isGridLineVisible());
        QVERIFY(!axis->isMinorGridLineVisible());
        QCOMPARE(axis->linePen().color(), QColor(Qt::black));
        QCOMPARE(axis->labelsColor(), QColor(Qt::black));
        QCOMPARE(axis->labelsFont().pixelSize(), 11);
        // Ticks lie at the anchor plus whole multiples of the interval, so this counts those from
        // the anchor up to the maximum. An anchor of 0, an interval of 50 and a maximum of 200
        // would give 4 + 1 = 5.
        const double ticks =
            std::floor((axis->max() - axis->tickAnchor()) / axis->tickInterval()) + 1;
        QVERIFY2(ticks >= 3, qPrintable(QString::number(ticks)));
    }
    QCOMPARE(chart.Scale1X.axis()->alignment(), Qt::AlignBottom);
    QCOMPARE(chart.Scale1Y.axis()->alignment(), Qt::AlignLeft);
    QVERIFY(!chart.Scale2X.axis()->isVisible());
    QVERIFY(!chart.Scale2Y.axis()->isVisible());
    QVERIFY(!chart.isInteractive());
    QCOMPARE(chart.rubberBand(), QChartView::NoRubberBand);
}

void RChartTest::elementsThroughSetupAndThousandSteps()
{
    auto form = CertainForm();
    QVERIFY(form != nullptr);
    form->ui().E_probab->setText("50");
    TRChart& chart = *form->ui().RChart1;
    QCOMPARE(chart.elementCount(), 1);
    for (int step = 1; step <= 999; ++step) {
        // Emitting the signal by hand makes the stopped window take one step at once, so the
        // checks can follow directly and no real tick comes between.
        emit form->ui().Timer1->timeout();
        if (chart.elementCount() != step + 1) QFAIL(qPrintable(QString("step %1").arg(step)));
    }
    QCOMPARE(chart.elementCount(), 1000);
    // The list is full after step 999, with one move and 999 lines. Later steps must still advance
    // the world and the counter, without a new element and without an error report.
    for (int step = 1000; step <= 1003; ++step) {
        emit form->ui().Timer1->timeout();
        QCOMPARE(form->world().StepCount(), step);
        QCOMPARE(form->ui().lbl_Steps->text(), QString::number(step));
    }
    QCOMPARE(chart.elementCount(), 1000);
    QVERIFY(form->errorReport() == nullptr);
    QCOMPARE(CurvePoints(chart).size(), 1000);
}

void RChartTest::curveFollowsACertainTrajectory()
{
    auto form = CertainForm();
    QVERIFY(form != nullptr);
    // The curve starts at (0, 0), although the world already holds one live seed cell at step 0.
    QList<QPointF> expected = {{0, 0}};
    for (int step = 1; step <= 40; ++step) {
        emit form->ui().Timer1->timeout();
        expected.append(QPointF(step, static_cast<double>(form->world().LiveCount())));
    }
    // The square round the seed grows by one ring a step until it wraps round.
    QCOMPARE(expected[1], QPointF(1, 9));
    // Squares of 3 x 3 and 5 x 5 cells. These fixed values tie down the expected list, which is
    // otherwise read from the same world that feeds the chart.
    QCOMPARE(expected[2], QPointF(2, 25));
    QCOMPARE(CurvePoints(*form->ui().RChart1), expected);
    QCOMPARE(form->ui().RChart1->shownSeries().first()->pen().color(), QColor(255, 0, 0));
    QCOMPARE(form->ui().RChart1->layerOf(form->ui().RChart1->shownSeries().first()), 1);
}

void RChartTest::newSetupRestartsAtTheOrigin()
{
    auto form = CertainForm();
    QVERIFY(form != nullptr);
    for (int step = 1; step <= 30; ++step)
        emit form->ui().Timer1->timeout();
    QTest::mouseClick(form->ui().B_setup, Qt::LeftButton);
    QCOMPARE(form->ui().RChart1->elementCount(), 1);
    emit form->ui().Timer1->timeout();
    QCOMPARE(CurvePoints(*form->ui().RChart1), (QList<QPointF>{{0, 0}, {1, 9}}));
}

// Each step draws the chart before it adds its segment: what a stopped run
// shows lacks the last segment, and after "new Setup" the old curve stays until
// the next drawing.
void RChartTest::newSegmentShowsWithTheNextDrawing()
{
    auto form = CertainForm();
    QVERIFY(form != nullptr);
    TRChart& chart = *form->ui().RChart1;
    for (int step = 1; step <= 5; ++step)
        emit form->ui().Timer1->timeout();
    // Only flush() is called here, not CurvePoints(), whose own draw() would bring in the last
    // segment and hide the delay under test.
    chart.flush();
    QCOMPARE(chart.shownSeries().size(), 1);
    QCOMPARE(chart.shownSeries().first()->count(), 5); // (0, 0) to step 4

    form->ui().B_setup->click();
    chart.flush();
    // The setup has emptied the element list, but nothing has been drawn since, so the five old
    // points are still shown.
    QCOMPARE(chart.shownSeries().first()->count(), 5);
    emit form->ui().Timer1->timeout();
    chart.flush();
    QVERIFY(chart.shownSeries().isEmpty()); // drawn with the pen move only
    // This step draws the segment to (1, 9) that the step before added, then adds its own, which
    // stays unseen.
    emit form->ui().Timer1->timeout();
    chart.flush();
    QCOMPARE(chart.shownSeries().first()->points(), (QList<QPointF>{{0, 0}, {1, 9}}));
}

void RChartTest::curveRightOfTheRangeIsClipped()
{
    auto form = CertainForm();
    QVERIFY(form != nullptr);
    form->ui().E_probab->setText("50");
    // Twice the x range of 200, so half of the curve lies to the right of the data area.
    for (int step = 1; step <= 400; ++step)
        emit form->ui().Timer1->timeout();
    form->ui().RChart1->flush();
    const QImage shown = form->ui().RChart1->grab().toImage();
    const QRect area = form->ui().RChart1->dataArea().toRect();
    // Proves that the curve is drawn at all; otherwise finding no red outside would mean nothing.
    QVERIFY(RedPixels(shown, area) > 100);
    // The strip runs over the full height and leaves out the one column next to the data area.
    // With the last data column at 348 and a width of 369 it covers columns 350 to 368, which is
    // 369 - 348 - 2 = 19.
    const QRect right(area.right() + 2, 0, shown.width() - area.right() - 2, shown.height());
    QCOMPARE(RedPixels(shown, right), 0);
}

void RChartTest::axisLabelsArePlainNumbers_data()
{
    QTest::addColumn<double>("high");
    QTest::addColumn<double>("highestLabel");
    // The window's y range is the grid's cells and 100.
    QTest::newRow("101x101 cells") << 10301.0 << 10000.0;
    QTest::newRow("1000x1000 cells") << 1000100.0 << 1000000.0;
    // The top label is a tick, not the end of the range, so it may lie well below it.
    QTest::newRow("30000x30000 cells") << 900000100.0 << 800000000.0;
    QTest::newRow("a range below one") << 0.9 << 0.8;
}

// At every grid size the labels read as the counts they are: no exponent,
// no more decimals than the ticks need, and the top label near the top.
void RChartTest::axisLabelsArePlainNumbers()
{
    QFETCH(double, high);
    QFETCH(double, highestLabel);
    TRChart chart(10);
    chart.resize(369, 320);
    chart.Scale1Y.setRangeHigh(high);
    chart.Scale1X.setRangeHigh(200);
    chart.show();
    // The labels are read from the laid-out scene, so the chart has to be exposed and its pending
    // events handled first.
    QVERIFY(QTest::qWaitForWindowExposed(&chart));
    QCoreApplication::processEvents();

    const QStringList labels = ShownLabels(chart);
    QVERIFY(labels.size() >= 8); // both axes'
    // Accepts "0", "10000" and "0.8"; refuses "1e+06", "10,000", "0.80" and a label shortened to
    // dots.
    static const QRegularExpression plain("^(0|[1-9][0-9]*)(\\.[0-9])?$");
    for (const QString& label : labels)
        QVERIFY2(plain.match(label).hasMatch(), qPrintable(labels.join(" | ")));
    // Each label whole inside the chart, none cut at its left edge.
    for (QGraphicsItem* item : chart.scene()->items())
        if (auto* text = dynamic_cast<QGraphicsTextItem*>(item); text && text->isVisible())
            QVERIFY2(text->sceneBoundingRect().left() >= 0, qPrintable(text->toPlainText()));
    // The format is spelled out because QString::number() alone would turn 1000000 into "1e+06".
    // Only the range below one needs a decimal, for "0.8".
    QVERIFY2(labels.contains(QString::number(highestLabel, 'f', high < 1 ? 1 : 0)),
             qPrintable(labels.join(" | ")));
}

QTEST_MAIN(RChartTest)
#include "rchart_test.moc"
