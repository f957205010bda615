// The figures: bands and lines where the numbers put them, map cells in the
// colours of their values, and the files written as asked.
#include <QAreaSeries>
#include <QChart>
#include <QFile>
#include <QGraphicsSimpleTextItem>
#include <QGraphicsTextItem>
#include <QImage>
#include <QLineSeries>
#include <QPainter>
#include <QRegularExpression>
#include <QValueAxis>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "batch_main.h"
#include "figure.h"
#include "heat_map.h"
#include "options.h"
#include "palette.h"
#include "plot_data.h"
#include "plot_test_support.h"
#include "thinning.h"
#include "ticks.h"

using namespace verdalis::plot;
using namespace plot_test;

namespace {

QList<QPointF> Points(QLineSeries* series) { return series ? series->points() : QList<QPointF>{}; }

std::vector<QAreaSeries*> Bands(QChart* chart)
{
    std::vector<QAreaSeries*> bands;
    for (QAbstractSeries* s : chart->series())
        if (auto* area = qobject_cast<QAreaSeries*>(s)) bands.push_back(area);
    return bands;
}

// The thick line of a chart: the mean.
QLineSeries* MeanLine(QChart* chart)
{
    QLineSeries* mean = nullptr;
    for (QAbstractSeries* s : chart->series())
        if (auto* line = qobject_cast<QLineSeries*>(s); line && line->pen().widthF() >= 2)
            mean = line;
    return mean;
}

QImage Rendered(Figure& figure)
{
    QImage image(figure.Size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    figure.Render(painter, QRectF(QPointF(0, 0), figure.Size()));
    return image;
}

// A real batch, in-process, writing its table and statistics into dir.
void RunBatch(const Scratch& dir, const std::string& table, const std::string& every)
{
    const std::vector<std::string> args = {"verdalis-batch",
                                           "--percent",
                                           "30,60",
                                           "--death-age",
                                           "8,20",
                                           "--runs",
                                           "5",
                                           "--steps",
                                           "40",
                                           "--seed",
                                           "11",
                                           "--quiet",
                                           "--table",
                                           dir.Path(table),
                                           "--table-every",
                                           every,
                                           "--stats",
                                           dir.Path("s.csv")};
    std::vector<const char*> argv;
    for (const auto& a : args)
        argv.push_back(a.c_str());
    argv.push_back(nullptr);
    std::ostringstream out, err;
    const verdalis::batch::BatchIo io{
        .standardOutput = stdout, .out = out, .err = err, .terminal = nullptr, .stop = nullptr};
    ASSERT_EQ(verdalis::batch::BatchMain(static_cast<int>(args.size()), argv.data(), io), 0)
        << err.str();
}

} // namespace

TEST(CurvesFigure, BandsAndMeanSitWhereTheNumbersPutThem)
{
    Scratch dir;
    const PlotData data = ReadStats(dir.Write("s.csv", SmallStats()));
    Figure figure(data, FigureOptions{});
    ASSERT_EQ(figure.Charts().size(), 1u);
    QChart* chart = figure.Charts()[0];
    const auto bands = Bands(chart);
    ASSERT_EQ(bands.size(), 2u); // min to max, then mean +- sd
    const QList<QPointF> expectedMax = {{0, 1}, {1, 6}, {2, 6}};
    const QList<QPointF> expectedMin = {{0, 1}, {1, 2}, {2, 0}};
    const QList<QPointF> expectedUpper = {{0, 1}, {1, 6}, {2, 4.5}};
    const QList<QPointF> expectedLower = {{0, 1}, {1, 2}, {2, 1.5}};
    EXPECT_EQ(Points(bands[0]->upperSeries()), expectedMax);
    EXPECT_EQ(Points(bands[0]->lowerSeries()), expectedMin);
    EXPECT_EQ(Points(bands[1]->upperSeries()), expectedUpper);
    EXPECT_EQ(Points(bands[1]->lowerSeries()), expectedLower);
    const QList<QPointF> expectedMean = {{0, 1}, {1, 4}, {2, 3}};
    EXPECT_EQ(Points(MeanLine(chart)), expectedMean);
    // The outer band is fainter than the inner one, both in the line's colour.
    EXPECT_LT(bands[0]->brush().color().alpha(), bands[1]->brush().color().alpha());
    EXPECT_EQ(bands[1]->brush().color().rgb(), MeanLine(chart)->pen().color().rgb());
}

// One run has no sd (NA in the file): its band closes onto the mean rather
// than vanishing or going to NaN.
TEST(CurvesFigure, SingleRunBandClosesOntoTheMean)
{
    Scratch dir;
    const std::string path = dir.Write(
        "s.csv", Header("verdalis-batch --percent 50 --death-age 30 --runs 1 --steps 1 --seed 1") +
                     kStatsColumns + "50,30,0,0,1,1,NA,1,1,0\n50,30,0,1,1,5,NA,5,5,0\n");
    Figure figure(ReadStats(path), FigureOptions{});
    const auto bands = Bands(figure.Charts()[0]);
    ASSERT_EQ(bands.size(), 2u);
    const QList<QPointF> mean = {{0, 1}, {1, 5}};
    EXPECT_EQ(Points(bands[1]->upperSeries()), mean);
    EXPECT_EQ(Points(bands[1]->lowerSeries()), mean);
}

struct PanelCase {
    const char* name;
    PanelBy by;
    std::vector<QString> titles;
};

class CurvesPanels : public ::testing::TestWithParam<PanelCase> {};

// A sweep goes into one panel per value of the chosen sweep, each with one
// mean line per value of the other, in the same colours in every panel.
TEST_P(CurvesPanels, OnePanelPerValue)
{
    Scratch dir;
    FigureOptions options;
    options.panelBy = GetParam().by;
    Figure figure(ReadStats(dir.Write("s.csv", SweepStats())), options);
    ASSERT_EQ(figure.Charts().size(), GetParam().titles.size());
    for (std::size_t i = 0; i < figure.Charts().size(); ++i) {
        QChart* chart = figure.Charts()[i];
        EXPECT_EQ(chart->title(), GetParam().titles[i]);
        int means = 0;
        for (QAbstractSeries* s : chart->series())
            if (auto* line = qobject_cast<QLineSeries*>(s); line && line->pen().widthF() >= 2) {
                EXPECT_EQ(line->pen().color(), LineColour(means, 2)) << i;
                ++means;
            }
        EXPECT_EQ(means, 2);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sweeps, CurvesPanels,
    ::testing::Values(PanelCase{"ByDeathAge", PanelBy::DeathAge, {"death age 5", "death age 10"}},
                      PanelCase{"ByPercent", PanelBy::Percent, {"percent 20", "percent 40"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SweepMap, TwoByTwoCellsTakeTheColoursOfTheirValues)
{
    Scratch dir;
    FigureOptions options;
    options.kind = FigureKind::Map;
    Figure figure(ReadStats(dir.Write("s.csv", SweepStats())), options);
    ASSERT_NE(figure.Cells(), nullptr);
    const QImage image = Rendered(figure);
    // x: percent 20, 40; y: death age 5 (bottom), 10.
    const struct {
        int x, y;
        double extinct;
    } cells[] = {{0, 0, 1.0}, {0, 1, 0.5}, {1, 0, 0.25}, {1, 1, 0.0}};
    for (const auto& c : cells) {
        const QRectF cell = figure.Cells()->mapRectToScene(figure.Cells()->CellRect(c.x, c.y));
        ASSERT_GT(cell.width(), 50);
        ASSERT_GT(cell.height(), 50);
        // A quarter in from the corner: clear of the value written at the centre.
        const QPoint at = (cell.topLeft() + QPointF(cell.width() / 4, cell.height() / 4)).toPoint();
        EXPECT_EQ(QColor(image.pixel(at)), ScaleColour(c.extinct)) << c.x << "," << c.y;
    }
    // Bottom-left is death age 5: below and left of the others.
    const QRectF a = figure.Cells()->CellRect(0, 0), b = figure.Cells()->CellRect(1, 1);
    EXPECT_LT(a.left(), b.left());
    EXPECT_GT(a.top(), b.top());
}

TEST(SweepMap, StepTheDataLacksIsRefusedNamingTheSteps)
{
    Scratch dir;
    FigureOptions options;
    options.kind = FigureKind::Map;
    options.step = 5;
    const PlotData data = ReadStats(dir.Write("s.csv", SweepStats()));
    try {
        Figure figure(data, options);
        FAIL() << "no error";
    } catch (const verdalis::results::BadInput& e) {
        EXPECT_NE(std::string(e.what()).find("--step 5: "), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("steps 0, 1"), std::string::npos) << e.what();
    }
}

// Statistics worked out from a streamed table are the statistics file's,
// value for value, also when the table keeps only every third step.
TEST(TableInput, GivesTheStatisticsFilesBands)
{
    for (const char* every : {"1", "3"}) {
        SCOPED_TRACE(every);
        Scratch dir;
        RunBatch(dir, "t.csv", every);
        const PlotData stats = ReadStats(dir.Path("s.csv"));
        const PlotData table = ReadTable(dir.Path("t.csv"), 2);
        EXPECT_EQ(table.steps.size(), std::string(every) == "1" ? 41u : 15u);
        ASSERT_EQ(table.curves.size(), 4u);
        for (std::size_t c = 0; c < 4; ++c) {
            const Curve &s = stats.curves[c], &t = table.curves[c];
            EXPECT_EQ(t.percent, s.percent);
            EXPECT_EQ(t.deathAge, s.deathAge);
            EXPECT_EQ(t.shownRuns.size(), 2u);
            for (std::size_t i = 0; i < table.steps.size(); ++i) {
                const auto step = static_cast<std::size_t>(table.steps[i]);
                EXPECT_EQ(t.mean[i], s.mean[step]);
                EXPECT_EQ(t.sd[i], s.sd[step]);
                EXPECT_EQ(t.min[i], s.min[step]);
                EXPECT_EQ(t.max[i], s.max[step]);
                EXPECT_EQ(t.extinct[i], s.extinct[step]);
            }
        }
        EXPECT_EQ(table.steps.back(), 40);
    }
}

// Texts keep their share of the figure: twice the size, twice the height;
// --scale sets the factor whatever the size.
TEST(FigureText, GrowsWithTheFigureOrTheScaleAsked)
{
    Scratch dir;
    const PlotData data = ReadStats(dir.Write("s.csv", SweepStats()));
    const auto titleHeight = [&](QSize size, double scale) {
        FigureOptions options;
        options.size = size;
        options.textScale = scale;
        Figure figure(data, options);
        qreal highest = 0;
        for (QGraphicsItem* item : figure.Scene().items())
            if (auto* text = dynamic_cast<QGraphicsSimpleTextItem*>(item))
                highest = std::max(highest, text->boundingRect().height());
        return highest;
    };
    const qreal base = titleHeight({1200, 800}, 0);
    EXPECT_NEAR(titleHeight({2400, 1600}, 0) / base, 2.0, 0.15);
    EXPECT_NEAR(titleHeight({640, 480}, 0) / base, 0.75, 0.1); // the smallest scale
    EXPECT_NEAR(titleHeight({1200, 800}, 1.5) / base, 1.5, 0.15);
}

// The live-cell axis ends at the data's highest with a little room, but
// never past the grid's cells, with its ticks at round values.
TEST(FigureText, LiveAxisStopsAtTheGridsCells)
{
    for (const auto& [grid, top] :
         {std::pair{"# grid: 3x3 cells", 9.0}, std::pair{"# grid: 101x101 cells", 10.5},
          std::pair{"", 10.5}}) {
        Scratch dir;
        PlotData data = ReadStats(dir.Write("s.csv", SweepStats()));
        std::erase_if(data.headerLines,
                      [](const std::string& line) { return line.starts_with("# grid:"); });
        if (*grid != '\0') data.headerLines.push_back(grid);
        Figure figure(data, FigureOptions{});
        const auto axes = figure.Charts()[0]->axes(Qt::Vertical);
        ASSERT_EQ(axes.size(), 1);
        const auto* live = qobject_cast<QValueAxis*>(axes[0]);
        EXPECT_DOUBLE_EQ(live->max(), top) << grid;
        EXPECT_EQ(live->tickType(), QValueAxis::TicksDynamic);
        EXPECT_DOUBLE_EQ(live->tickAnchor(), 0.0);
    }
}

// The step axis ends at the last step (not at a round number past it), its
// ticks at whole steps from 0, labelled as the numbers they are.
TEST(FigureText, StepAxisEndsAtTheLastStepWithWholeTicks)
{
    Scratch dir;
    for (const int last : {1, 7, 730, 2000000}) {
        PlotData data = ReadStats(dir.Write("s.csv", SweepStats()));
        data.steps.back() = last;
        Figure figure(data, FigureOptions{});
        const auto axes = figure.Charts()[0]->axes(Qt::Horizontal);
        ASSERT_EQ(axes.size(), 1);
        const auto* steps = qobject_cast<QValueAxis*>(axes[0]);
        EXPECT_DOUBLE_EQ(steps->min(), 0.0) << last;
        EXPECT_DOUBLE_EQ(steps->max(), last) << last;
        EXPECT_EQ(steps->tickType(), QValueAxis::TicksDynamic) << last;
        EXPECT_DOUBLE_EQ(steps->tickAnchor(), 0.0) << last;
        EXPECT_GE(steps->tickInterval(), 1.0) << last;
        EXPECT_EQ(steps->tickInterval(), std::round(steps->tickInterval())) << last;
        // Every label of the axes, the live cells' too, is a plain number.
        static const QRegularExpression plain("^(0|[1-9][0-9]*)(\\.[0-9]+)?$");
        QStringList titles;
        for (QChart* chart : figure.Charts()) {
            titles << chart->title();
            for (QAbstractAxis* axis : chart->axes())
                titles << axis->titleText();
        }
        int labels = 0;
        for (QGraphicsItem* item : figure.Scene().items())
            if (auto* text = dynamic_cast<QGraphicsTextItem*>(item);
                text && text->parentItem() && text->isVisible() && !text->toPlainText().isEmpty() &&
                !titles.contains(text->toPlainText())) {
                ++labels;
                EXPECT_TRUE(plain.match(text->toPlainText()).hasMatch())
                    << last << ": " << text->toPlainText().toStdString();
            }
        EXPECT_GE(labels, 6) << last;
    }
}

TEST(FigureText, NiceStepsAreOneTwoOrFiveTimesAPowerOfTen)
{
    for (const auto& [span, step] :
         {std::pair{10151.0, 2000.0}, std::pair{1.0, 0.2}, std::pair{7.0, 1.0},
          std::pair{100.0, 20.0}, std::pair{26.0, 5.0}, std::pair{0.0, 1.0}})
        EXPECT_DOUBLE_EQ(verdalis::NiceStep(span, 5), step) << span;
}

TEST(FigureFile, TitleReplacesTheFiguresOwn)
{
    Scratch dir;
    const std::string stats = dir.Write("s.csv", SweepStats());
    for (const char* figure : {"curves", "map"}) {
        const QString svg = Q(dir.Path("f.svg"));
        const auto r = RunPlot({"--stats", Q(stats), "-o", svg, "--figure", figure, "--title",
                                "Growth at three death ages"});
        ASSERT_EQ(r.status, 0) << r.err;
        QFile file(svg);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        EXPECT_TRUE(text.contains("Growth at three death ages")) << figure;
        EXPECT_FALSE(text.contains(": s.csv")) << figure; // the title made from the file
    }
}

TEST(FigureFile, PngHasTheAskedSize)
{
    Scratch dir;
    const std::string stats = dir.Write("s.csv", SweepStats());
    for (const char* figure : {"curves", "map"}) {
        const auto r = RunPlot({"--stats", Q(stats), "-o", Q(dir.Path("f.png")), "--size",
                                "640x480", "--figure", figure});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(QImage(Q(dir.Path("f.png"))).size(), QSize(640, 480)) << figure;
    }
}

TEST(FigureFile, SvgIsWellFormedXmlWithTheCaption)
{
    Scratch dir;
    const std::string stats = dir.Write("s.csv", SweepStats());
    for (const char* figure : {"curves", "map"}) {
        const QString svg = Q(dir.Path("f.SVG"));
        const auto r = RunPlot({"--stats", Q(stats), "-o", svg, "--figure", figure});
        ASSERT_EQ(r.status, 0) << r.err;
        QFile file(svg);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        QXmlStreamReader xml(&file);
        QString root, text;
        while (!xml.atEnd()) {
            xml.readNext();
            if (xml.isStartElement() && root.isEmpty()) root = xml.name().toString();
            if (xml.isCharacters()) text += xml.text();
        }
        EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
        EXPECT_EQ(root, "svg");
        EXPECT_TRUE(text.contains("# seed: 1")) << figure;
    }
}

// A colour's CIE L*a*b* (D65), for how far apart two colours look.
std::array<double, 3> Lab(const QColor& colour)
{
    const auto linear = [](double v) {
        return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    const double r = linear(colour.redF()), g = linear(colour.greenF()), b = linear(colour.blueF());
    const auto f = [](double t) {
        constexpr double d = 6.0 / 29.0;
        return t > d * d * d ? std::cbrt(t) : t / (3 * d * d) + 4.0 / 29.0;
    };
    const double x = f((0.4124 * r + 0.3576 * g + 0.1805 * b) / 0.95047);
    const double y = f(0.2126 * r + 0.7152 * g + 0.0722 * b);
    const double z = f((0.0193 * r + 0.1192 * g + 0.9505 * b) / 1.08883);
    return {116 * y - 16, 500 * (x - y), 200 * (y - z)};
}

// Contrast to white as WCAG reckons it: 1 for white, 21 for black.
double ContrastToWhite(const QColor& colour)
{
    const auto linear = [](double v) {
        return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    const double luminance = 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) +
                             0.0722 * linear(colour.blueF());
    return 1.05 / (luminance + 0.05);
}

class ManyLines : public ::testing::TestWithParam<int> {};

// Nine percents and more: no two lines look alike (a colour difference of
// 15 is plain at a glance; a scale's evenly spaced colours gave 12 at nine
// lines), and every line stands out on the white ground.
TEST_P(ManyLines, TellApartAndShowOnWhite)
{
    const int count = GetParam();
    std::vector<QColor> colours;
    for (int i = 0; i < count; ++i)
        colours.push_back(LineColour(i, count));
    for (int i = 0; i < count; ++i) {
        EXPECT_GE(ContrastToWhite(colours[i]), 2.5) << i << " " << colours[i].name().toStdString();
        for (int j = i + 1; j < count; ++j) {
            const auto a = Lab(colours[i]), b = Lab(colours[j]);
            const double apart = std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
            EXPECT_GE(apart, count <= 12 ? 20.0 : 15.0)
                << i << " " << colours[i].name().toStdString() << ", " << j << " "
                << colours[j].name().toStdString();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Counts, ManyLines, ::testing::Values(9, 10, 12, 16));

// A PDF for a paper: one page of the figure's size at 96 pixels an inch, in
// points, written whole.
TEST(FigureFile, PdfIsOnePageOfTheFiguresSize)
{
    Scratch dir;
    const std::string stats = dir.Write("s.csv", SweepStats());
    for (const char* figure : {"curves", "map"}) {
        const QString pdf = Q(dir.Path("f.PDF"));
        const auto r =
            RunPlot({"--stats", Q(stats), "-o", pdf, "--figure", figure, "--size", "1200x960"});
        ASSERT_EQ(r.status, 0) << r.err;
        QFile file(pdf);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        EXPECT_TRUE(bytes.startsWith("%PDF-")) << figure;
        EXPECT_TRUE(bytes.trimmed().endsWith("%%EOF")) << figure;
        EXPECT_EQ(bytes.count("/Type /Page\n") + bytes.count("/Type /Page\r"), 1) << figure;
        static const QRegularExpression box("/MediaBox \\[0 0 ([0-9.]+) ([0-9.]+)\\]");
        const auto match = box.match(QString::fromLatin1(bytes));
        ASSERT_TRUE(match.hasMatch()) << figure;
        EXPECT_DOUBLE_EQ(match.captured(1).toDouble(), 900) << figure; // 1200 px at 96 an inch
        EXPECT_DOUBLE_EQ(match.captured(2).toDouble(), 720) << figure;
        EXPECT_FALSE(QFile::exists(pdf + ".partial"));
    }
}

struct ThinCase {
    const char* name;
    Keep keep;
};

class ThinnedSeries : public ::testing::TestWithParam<ThinCase> {};

// A long series drawn in few pixels keeps its first and last points and the
// one-step spike and dip inside it. A band's edges cover every value and
// share their steps, so the top edge cannot dip below the bottom one.
TEST_P(ThinnedSeries, KeepsEndsAndExtremes)
{
    std::vector<std::int32_t> steps(5001);
    std::vector<double> values(steps.size());
    for (std::size_t i = 0; i < steps.size(); ++i) {
        steps[i] = static_cast<std::int32_t>(i);
        values[i] = 100 + 10 * std::sin(i / 50.0) + (i < 300 ? 3 * i : 900.0);
    }
    values[1234] = 5000; // a spike
    values[3210] = -50;  // a dip
    values.back() = 77;
    const Keep keep = GetParam().keep;
    const auto value = [&](std::size_t i) { return values[i]; };
    const QList<QPointF> points = Thinned(steps, value, keep, 300);
    EXPECT_LE(points.size(), 302);
    EXPECT_EQ(points.front(), QPointF(0, values[0]));
    EXPECT_EQ(points.back(), QPointF(5000, 77));
    for (qsizetype i = 1; i < points.size(); ++i)
        EXPECT_LT(points[i - 1].x(), points[i].x()) << "steps out of order at " << i;
    const auto has = [&](double y) {
        return std::any_of(points.begin(), points.end(), [y](QPointF p) { return p.y() == y; });
    };
    EXPECT_EQ(has(5000), keep != Keep::Bottom);
    EXPECT_EQ(has(-50), keep != Keep::Top);
    if (keep == Keep::Both) {
        for (const QPointF& p : points)
            EXPECT_EQ(p.y(), values[static_cast<std::size_t>(p.x())]) << "moved at " << p.x();
        return;
    }
    // Every value lies on the right side of the edge drawn through it.
    const QList<QPointF> other =
        Thinned(steps, value, keep == Keep::Top ? Keep::Bottom : Keep::Top, 300);
    ASSERT_EQ(other.size(), points.size());
    for (qsizetype i = 0; i < points.size(); ++i)
        EXPECT_EQ(other[i].x(), points[i].x()) << "the edges' steps differ at " << i;
    for (qsizetype i = 1; i < points.size(); ++i)
        for (auto s = static_cast<std::size_t>(points[i - 1].x());
             s <= static_cast<std::size_t>(points[i].x()); ++s) {
            const double t = (s - points[i - 1].x()) / (points[i].x() - points[i - 1].x());
            const double edge = points[i - 1].y() + t * (points[i].y() - points[i - 1].y());
            if (keep == Keep::Top)
                EXPECT_GE(edge + 1e-9, values[s]) << "step " << s;
            else
                EXPECT_LE(edge - 1e-9, values[s]) << "step " << s;
        }
}

INSTANTIATE_TEST_SUITE_P(Keeps, ThinnedSeries,
                         ::testing::Values(ThinCase{"Top", Keep::Top},
                                           ThinCase{"Bottom", Keep::Bottom},
                                           ThinCase{"Both", Keep::Both}),
                         [](const auto& info) { return std::string(info.param.name); });

// The curves of a long batch, drawn small, still reach the highest run.
TEST(CurvesFigure, LongSeriesKeepTheirPeakWhenThinned)
{
    Scratch dir;
    std::string text = Header("verdalis-batch --percent 50 --death-age 30 --runs 2 --steps 3000 "
                              "--seed 1") +
                       kStatsColumns;
    for (int step = 0; step <= 3000; ++step) {
        const int top = step == 1777 ? 9000 : 100;
        text += "50,30,0," + std::to_string(step) + ",2,50,10,0," + std::to_string(top) + ",0\n";
    }
    FigureOptions options;
    options.size = QSize(400, 300);
    Figure figure(ReadStats(dir.Write("s.csv", text)), options);
    const auto bands = Bands(figure.Charts()[0]);
    ASSERT_EQ(bands.size(), 2u);
    const QList<QPointF> top = Points(bands[0]->upperSeries());
    EXPECT_LT(top.size(), 1000);
    // The band's top edge reaches 9000 on the steps round 1777.
    const auto peak = std::find_if(top.begin(), top.end(), [](QPointF p) { return p.y() == 9000; });
    ASSERT_NE(peak, top.end());
    EXPECT_NEAR(peak->x(), 1777, 3000.0 / 100);
}
