// Bad input files: one line naming the file, the line and what is wrong,
// exit status 2, and the output file not written (nor an old one touched).
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>

#include "plot_test_support.h"

using namespace plot_test;

namespace {

// Runs the plot program on spoilt files, wrong options and batches too large to draw, then checks
// its exit status, its error text and the files left behind. The tests each work in a Scratch
// folder of their own, and most take their cases from a table of parameters. Status 2 stands for
// refused input, 1 for an output that cannot be written and 0 for a figure drawn. Replaced spoils
// a copy of a good text by changing the first match only; the text must contain what is sought, or
// std::string::replace throws.
std::string Replaced(std::string text, const std::string& from, const std::string& to)
{
    text.replace(text.find(from), from.size(), to);
    return text;
}

} // namespace

// The message starts at the colon before the line number, because the test itself puts the
// program's name and the file's path in front.
struct BadCase {
    const char* name;
    const char* option; // how the file is given
    std::string text;
    std::string message; // after "verdalis-plot: DIR/in.csv"
};

class BadInputFile : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadInputFile, OneLineStatusTwoNoOutput)
{
    Scratch dir;
    const std::string in = dir.Write("in.csv", GetParam().text);
    const std::string png = dir.Path("out.png");
    const auto r = RunPlot({GetParam().option, Q(in), "-o", Q(png)});
    EXPECT_EQ(r.status, 2);
    // The whole error output is compared, so a further warning or a missing newline fails the case
    // too.
    EXPECT_EQ(r.err, "verdalis-plot: " + in + GetParam().message + "\n");
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1);
    EXPECT_FALSE(QFile::exists(Q(png)));
    // The one file allowed is in.csv. Hidden files are counted as well, so a temporary file with a
    // leading dot would be noticed.
    EXPECT_EQ(QDir(Q(dir.Path(""))).entryList(QDir::Files | QDir::Hidden).size(), 1)
        << "a temporary file left behind";
}

const std::string kStats = SmallStats();

INSTANTIATE_TEST_SUITE_P(
    Files, BadInputFile,
    ::testing::Values(
        BadCase{"Empty", "--stats", "", ":1: not statistics of verdalis-batch (no column header)"},
        BadCase{"NotOurFile", "--stats", "a,b\n1,2\n",
                ":1: not statistics of verdalis-batch (no column header)"},
        BadCase{"MissingColumn", "--stats", Replaced(kStats, "min,max,extinct", "min,extinct"),
                ":6: not statistics of verdalis-batch (no column header)"},
        BadCase{"RowMissingAField", "--stats", Replaced(kStats, "3,4,2,2,6,0", "3,4,2,6,0"),
                ":8: the row has 9 fields, not 10"},
        BadCase{"BrokenNumber", "--stats", Replaced(kStats, "3,4,2,2,6,0", "3,4x,2,2,6,0"),
                ":8: the mean '4x' is not a number"},
        BadCase{"CutShort", "--stats", kStats.substr(0, kStats.size() - 3),
                ":9: the last row is cut short"},
        BadCase{"EndsInsideCombination", "--stats", kStats.substr(0, kStats.rfind("50,30,0,2")),
                ":8: the statistics end inside percent 50, death age 30"},
        BadCase{"TableGivenAsStats", "--stats", SmallTable(),
                ":6: a table of runs, not statistics"},
        BadCase{"StatsGivenAsTable", "--table", kStats, ":6: statistics, not a table"},
        BadCase{"TableBrokenRow", "--table",
                Replaced(SmallTable(), "1,50,30,0,1,4", "1,50,30,0,1,-4"),
                ":8: the live count '-4' is not a whole number"},
        BadCase{"TableMissingRuns", "--table", SmallTable().substr(0, SmallTable().find("2,50,30")),
                ":8: the table ends after 1 of 2 runs"},
        BadCase{"TableEndsInsideRun", "--table",
                SmallTable().substr(0, SmallTable().rfind("2,50,30")),
                ":9: the table ends inside run 2"}),
    [](const auto& info) { return std::string(info.param.name); });

// The input is refused although the output path is good, and the old bytes must still be there:
// the program may not empty or replace the file before it has a figure.
TEST(BadInput, LeavesAnExistingFigureAsItWas)
{
    Scratch dir;
    const std::string png = dir.Write("out.png", "an older figure");
    const auto r = RunPlot({"--stats", Q(dir.Write("in.csv", "a,b\n")), "-o", Q(png)});
    EXPECT_EQ(r.status, 2);
    QFile file(Q(png));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "an older figure");
}

TEST(BadInput, MissingFileIsNamed)
{
    Scratch dir;
    const auto r = RunPlot({"--stats", Q(dir.Path("none.csv")), "-o", Q(dir.Path("o.png"))});
    EXPECT_EQ(r.status, 2);
    // Nothing was read, so the message has no line number and ends with the system's own reason.
    EXPECT_EQ(r.err, "verdalis-plot: cannot read '" + dir.Path("none.csv") +
                         "': No such file or directory\n");
}

// Unlike in BadCase, the message is only a part to be found somewhere in the error output.
struct OptionCase {
    const char* name;
    QStringList args; // after --stats FILE
    std::string message;
};

class BadOption : public ::testing::TestWithParam<OptionCase> {};

TEST_P(BadOption, RefusedInOneLineBeforeReading)
{
    Scratch dir;
    // The statistics are good, so a refusal has to come from the options.
    QStringList args = {"--stats", Q(dir.Write("s.csv", SmallStats()))};
    // Taken by value because QString::replace changes the string in place and the parameters are
    // const. The cases write DIRf.png without a slash, so they rely on Path("") ending in one.
    for (QString a : GetParam().args)
        args.append(a.replace("DIR", Q(dir.Path(""))));
    const auto r = RunPlot(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(GetParam().message), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(QDir(Q(dir.Path(""))).entryList(QDir::Files).size(), 1);
}

// All cases but the first two name a .png output, which leaves the other argument as the thing
// refused. A width of 639 is one pixel under the smallest, so a limit off by one would show.
INSTANTIATE_TEST_SUITE_P(
    Options, BadOption,
    ::testing::Values(
        OptionCase{"NoOutput", {}, "give the figure's file with -o"},
        OptionCase{"WrongExtension", {"-o", "DIRf.jpg"}, "does not end in .png, .svg or .pdf"},
        OptionCase{"BothInputs", {"--table", "DIRs.csv", "-o", "DIRf.png"}, "either --stats"},
        OptionCase{"BadSize", {"-o", "DIRf.png", "--size", "12x"}, "--size: '12x' is not WxH"},
        OptionCase{"HugeSize", {"-o", "DIRf.png", "--size", "99999x800"}, "--size"},
        OptionCase{"BelowTheSmallest",
                   {"-o", "DIRf.png", "--size", "639x480"},
                   "--size: '639x480' is not WxH from 640x480"},
        OptionCase{"ScaleTooSmall",
                   {"-o", "DIRf.png", "--scale", "0.1"},
                   "--scale: '0.1' is not a number from 0.25 to 8"},
        OptionCase{"ScaleNotANumber", {"-o", "DIRf.png", "--scale", "big"}, "--scale: 'big'"},
        OptionCase{"UnknownFigure", {"-o", "DIRf.png", "--figure", "pie"}, "--figure: 'pie'"},
        OptionCase{"BadStep", {"-o", "DIRf.png", "--step", "-1"}, "--step: '-1'"},
        OptionCase{"StrayWord", {"-o", "DIRf.png", "extra"}, "'extra' is not an option"},
        OptionCase{"UnknownOption", {"-o", "DIRf.png", "--colour"}, "colour"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BadOutput, UnwritableFolderIsAFailureWithoutAFile)
{
    Scratch dir;
    const auto r = RunPlot({"--stats", Q(dir.Write("s.csv", SmallStats())), "-o",
                            Q(dir.Path("no/such/folder/f.png"))});
    // Status 1, not 2: the input and options are good and only the writing fails.
    EXPECT_EQ(r.status, 1);
    // Searching backwards from position 0 can match only at the start, so this tests the beginning
    // of the message and leaves the system's reason open.
    EXPECT_EQ(r.err.rfind("verdalis-plot: cannot write '", 0), 0u) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
}

namespace {

// Statistics of one run for every percent first .. first + percents - 1 and
// death age 1 .. deaths, steps 0 .. steps.
std::string ManyStats(int percents, int deaths, int steps)
{
    std::string text = Header("verdalis-batch --percent 1:1:" + std::to_string(percents) +
                              " --death-age 1:1:" + std::to_string(deaths) + " --steps " +
                              std::to_string(steps) + " --seed 1") +
                       kStatsColumns;
    // Steps run innermost, so each combination's rows stand together and complete. The first row
    // is 1,1,0,0,1,1,NA,1,1,0: ten fields, with NA for the sd because a single run has none. In
    // all there are percents * deaths * (steps + 1) rows, for example 74 for 1, 37 and 1.
    for (int p = 1; p <= percents; ++p)
        for (int d = 1; d <= deaths; ++d)
            for (int s = 0; s <= steps; ++s)
                text += std::to_string(p) + "," + std::to_string(d) + ",0," + std::to_string(s) +
                        ",1,1,NA,1,1,0\n";
    return text;
}

// The figure field holds further arguments; left empty, the program draws its default figure, the
// curves.
struct CostCase {
    const char* name;
    int percents, deaths, steps;
    QStringList figure;
    const char* message;
};

class TooMuchForAFigure : public ::testing::TestWithParam<CostCase> {};

// A batch larger than a figure shows is refused before anything is drawn.
TEST_P(TooMuchForAFigure, IsRefusedInOneLine)
{
    const CostCase& c = GetParam();
    Scratch dir;
    const std::string in = dir.Write("in.csv", ManyStats(c.percents, c.deaths, c.steps));
    const std::string png = dir.Path("out.png");
    const auto r = RunPlot(QStringList{"--stats", Q(in), "-o", Q(png)} + c.figure);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_FALSE(QFile::exists(Q(png)));
}

// Each case goes past one limit and keeps the other counts small, so that its own message is the
// one met. The 37 values are death ages in one case and percents in the other, where --panels
// percent makes them the panels.
INSTANTIATE_TEST_SUITE_P(
    Figures, TooMuchForAFigure,
    ::testing::Values(
        CostCase{"CurvesOfStepZeroAlone", 1, 1, 0, {}, "a curve needs two steps"},
        CostCase{"MorePanelsThanFit", 1, 37, 1, {}, "37 death ages make more panels than 36"},
        CostCase{"MoreCurvesThanTellApart", 21, 1, 1, {}, "21 percents make more curves"},
        CostCase{
            "PanelsByPercent", 37, 1, 1, {"--panels", "percent"}, "37 percents make more panels"},
        CostCase{"MapTooLarge", 201, 1, 0, {"--figure", "map"}, "201 percents by 1 death ages"}),
    [](const auto& info) { return std::string(info.param.name); });

// Small batches draw cleanly: a map of step 0 alone, curves of a 1 x 1 grid.
TEST(SmallestBatches, DrawWithoutRefusal)
{
    // The counterpart of the refusals above: step 0 alone is too little for a curve but enough for
    // a map, and a single combination is enough for curves once it has several steps.
    Scratch dir;
    const std::string zero = dir.Write("zero.csv", ManyStats(2, 2, 0));
    EXPECT_EQ(RunPlot({"--stats", Q(zero), "--figure", "map", "-o", Q(dir.Path("m.png"))}).status,
              0);
    const std::string one = dir.Write("one.csv", ManyStats(1, 1, 3));
    EXPECT_EQ(RunPlot({"--stats", Q(one), "-o", Q(dir.Path("c.png"))}).status, 0);
}

} // namespace
