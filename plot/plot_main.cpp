/*
 * Takes one command line from its arguments to a saved figure and an exit status. The options are
 * declared, parsed and checked into a PlotOptions before any results are read; then the data is
 * read, drawn and saved. The checking helpers throw a Refusal at the first bad value, and
 * PlotMain() turns that and the reader's exceptions into a report on err.
 * ChooseOffscreenPlatform() stands apart: it has to run before the QApplication is made, as Qt
 * picks its platform there.
 */
#include "plot_main.h"

#include <QCommandLineParser>
#include <QFileInfo>
#include <QRegularExpression>

#include <new>
#include <optional>

#include "errors.h"
#include "figure.h"
#include "figure_file.h"
#include "output_file.h"
#include "plot_data.h"

namespace verdalis::plot {

namespace {

// What ReadOptions() hands on. The step and text scale inside figure are set only when their
// options are given, so otherwise FigureOptions' own defaults hold.
struct PlotOptions {
    QString input;
    results::FileKind kind = results::FileKind::Stats;
    QString output;
    FigureOptions figure;
    int runsShown = 3;
};

// Not derived from std::exception, so only a handler naming it catches it. The text carries no
// hint; PlotMain() adds that.
struct Refusal {
    QString why;
};

// The smallest figure whose texts, at the smallest text scale, neither
// overlap nor get cut.
constexpr QSize kSmallest{640, 480};

// A default given here is what parser.value() returns when the option is absent, so it goes
// through the same checks as a typed value and must pass them. Options without one, such as step
// and scale, are tested with isSet() first.
void DescribeOptions(QCommandLineParser& parser)
{
    parser.setApplicationDescription(
        "Draws the results of verdalis-batch as a figure for a report, as PNG, SVG or PDF, without "
        "a display. Curves: the live cells against the step for every combination, its mean as "
        "a line, a dark band of one standard deviation either side and a light band from the "
        "lowest to the highest run; one panel per death age (or per percent), one colour per "
        "percent (or death age). Map: a heat map over percent and death age of the fraction of "
        "runs extinct, or of the mean live cells, at one step. The batch's '#' lines go below "
        "the figure as its caption.");
    // Declares --help-all as well. These only make the options known, since parse() does not act
    // on them; PlotMain() answers them itself.
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOptions({
        {"stats", "Read the statistics file <file> written by verdalis-batch --stats.", "file"},
        {"table",
         "Read the table <file> written by verdalis-batch --table, run by run; its "
         "statistics are worked out as it is read.",
         "file"},
        {{"o", "output"}, "Write the figure to <file>: PNG, SVG or PDF by its extension.", "file"},
        {"figure", "What to draw: curves (the default) or map.", "kind", "curves"},
        {"panels", "Curves: one panel per death-age (the default) or per percent.", "sweep",
         "death-age"},
        {"map", "Map: the extinct fraction (the default) or the mean live cells.", "value",
         "extinct"},
        {"step", "Map: the step whose values it shows (the default: the last).", "n"},
        {"runs-shown",
         "From a table: draw the first <k> runs of each combination as thin lines "
         "(0 to 20, the default 3).",
         "k", "3"},
        {"size", "The figure's size in pixels, WxH (the default 1200x800).", "size", "1200x800"},
        {"title", "The figure's title instead of the one made from the file and the view.", "text"},
        {"scale",
         "Text sizes times <x>, from 0.25 to 8. By default text grows with the figure: 1 at "
         "1200x800, in proportion to the shorter side otherwise.",
         "x"},
    });
}

// The value must match a name exactly, case included. T is spelled out at each call because it
// cannot be deduced from a nested braced list.
template <typename T>
T Choice(const QCommandLineParser& parser, const QString& name,
         std::initializer_list<std::pair<const char*, T>> choices)
{
    const QString value = parser.value(name);
    QStringList names;
    for (const auto& [text, choice] : choices) {
        if (value == text) return choice;
        names.append(text);
    }
    // Reached only after the loop has passed every choice, so the names are complete.
    throw Refusal{"--" + name + ": '" + value + "' is not one of " + names.join(", ")};
}

int Number(const QCommandLineParser& parser, const QString& name, int least, int most)
{
    bool ok = false;
    const int value = parser.value(name).toInt(&ok);
    // toInt() returns 0 on failure, which is within range for --step and --runs-shown; without ok,
    // "abc" would pass as 0. Overflow and "3.5" clear ok too.
    if (!ok || value < least || value > most)
        throw Refusal{QString("--%1: '%2' is not a whole number from %3 to %4")
                          .arg(name, parser.value(name))
                          .arg(least)
                          .arg(most)};
    return value;
}

QSize SizeOf(const QString& text)
{
    // At most five digits a side, so toInt() cannot overflow.
    static const QRegularExpression pattern("^([0-9]{1,5})x([0-9]{1,5})$");
    const auto match = pattern.match(text);
    const int w = match.hasMatch() ? match.captured(1).toInt() : 0;
    const int h = match.hasMatch() ? match.captured(2).toInt() : 0;
    // Text that does not match left 0 x 0, which fails here too, so one message serves both cases:
    // "1200X800" has the wrong letter, "99999x800" matches but is too wide.
    if (w < kSmallest.width() || h < kSmallest.height() || w > 10000 || h > 10000)
        throw Refusal{QString("--size: '%1' is not WxH from %2x%3 to 10000x10000 pixels")
                          .arg(text)
                          .arg(kSmallest.width())
                          .arg(kSmallest.height())};
    return QSize(w, h);
}

PlotOptions ReadOptions(const QCommandLineParser& parser)
{
    // Files are named through options only, so a stray word is refused rather than silently
    // ignored.
    if (!parser.positionalArguments().isEmpty())
        throw Refusal{"'" + parser.positionalArguments().first() + "' is not an option"};
    // Equal when both are given and when neither is, so one test covers both mistakes.
    if (parser.isSet("stats") == parser.isSet("table"))
        throw Refusal{"give either --stats FILE or --table FILE"};
    PlotOptions o;
    o.kind = parser.isSet("table") ? results::FileKind::Table : results::FileKind::Stats;
    o.input = parser.value(o.kind == results::FileKind::Table ? "table" : "stats");
    if (!parser.isSet("output"))
        throw Refusal{"give the figure's file with -o FILE (" + FigureFileKinds() + ")"};
    o.output = parser.value("output");
    if (!IsFigureFile(o.output))
        throw Refusal{"-o: '" + o.output + "' does not end in " + FigureFileKinds()};
    const QFileInfo in(o.input), out(o.output);
    // Canonical paths see through links and relative names, so saving cannot overwrite the input
    // under another name. They are empty for a missing file, hence the exists() tests: two missing
    // files would otherwise compare equal.
    if (in.exists() && out.exists() && in.canonicalFilePath() == out.canonicalFilePath())
        throw Refusal{"-o: '" + o.output + "' is the file to read"};
    o.figure.kind = Choice<FigureKind>(parser, "figure",
                                       {{"curves", FigureKind::Curves}, {"map", FigureKind::Map}});
    o.figure.panelBy = Choice<PanelBy>(
        parser, "panels", {{"death-age", PanelBy::DeathAge}, {"percent", PanelBy::Percent}});
    o.figure.mapValue = Choice<MapValue>(
        parser, "map", {{"extinct", MapValue::Extinct}, {"mean", MapValue::MeanLive}});
    // Checks only the number's form and range; the results are not read yet, so whether they hold
    // that step is unknown here.
    if (parser.isSet("step")) o.figure.step = Number(parser, "step", 0, 1'000'000'000);
    o.runsShown = Number(parser, "runs-shown", 0, 20);
    o.figure.size = SizeOf(parser.value("size"));
    o.figure.title = parser.value("title");
    if (parser.isSet("scale")) {
        bool ok = false;
        o.figure.textScale = parser.value("scale").toDouble(&ok);
        if (!ok || !(o.figure.textScale >= 0.25 && o.figure.textScale <= 8))
            throw Refusal{"--scale: '" + parser.value("scale") +
                          "' is not a number from 0.25 to 8"};
    }
    return o;
}

} // namespace

// Acts only when no display is named and no platform was chosen, so a user's QT_QPA_PLATFORM
// stands. It needs nothing but the environment and so can run ahead of QApplication.
void ChooseOffscreenPlatform()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

int PlotMain(const QStringList& arguments, std::ostream& out, std::ostream& err)
{
    using results::Exit;
    constexpr std::string_view kProgram = "verdalis-plot";
    QCommandLineParser parser;
    DescribeOptions(parser);
    // For bad input of both kinds: mistakes on the command line get the pointer to --help, faults
    // in the file's contents do not.
    const auto refuse = [&](const QString& why, const char* hint) {
        return results::Report(err, kProgram, why.toStdString() + hint, Exit::BadInput);
    };
    // parse() rather than process(), which would print and end the program itself; this way the
    // text goes to out or err and the caller gets a status.
    if (!parser.parse(arguments)) return refuse(parser.errorText(), " (see --help)");
    // Answered before ReadOptions(), which would refuse a bare --help for want of an input file.
    if (parser.isSet("help") || parser.isSet("help-all")) {
        out << parser.helpText().toStdString();
        return results::StatusOf(Exit::Done);
    }
    if (parser.isSet("version")) {
        out << "verdalis-plot " << VERDALIS_VERSION << "\n";
        return results::StatusOf(Exit::Done);
    }
    // Optional so that it can be filled inside the first try and still be there for the second.
    std::optional<PlotOptions> options;
    try {
        options = ReadOptions(parser);
    } catch (const Refusal& r) {
        return refuse(r.why, " (see --help)");
    }
    try {
        // Everything is read and drawn before the output file is touched.
        const PlotData data =
            ReadResults(options->input.toStdString(), options->kind, options->runsShown);
        Figure figure(data, options->figure);
        // An empty string means the figure was saved; otherwise it is the reason for the failure.
        const QString why = SaveFigure(figure, options->output);
        if (!why.isEmpty())
            return results::Report(err, kProgram,
                                   "cannot write " +
                                       results::Quoted(options->output.toStdString()) + ": " +
                                       why.toStdString(),
                                   Exit::Failed);
        return results::StatusOf(Exit::Done);
    } catch (const results::BadInput& e) {
        // The message already names the file, the line and the fault, so no hint is added.
        return refuse(QString::fromStdString(e.what()), "");
    } catch (const results::OpenInterrupted& e) {
        return results::Report(err, kProgram, e.what(), Exit::Stopped);
    } catch (const std::bad_alloc&) {
        // Covers reading, drawing and saving alike, so running out of memory still ends in one
        // reported line and a status.
        return results::Report(err, kProgram, "out of memory", Exit::Failed);
    }
}

} // namespace verdalis::plot
