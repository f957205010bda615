/*
 * Turns the command line into the window's starting options, or answers a request for help or
 * version without showing a window. AnswerWithoutWindow scans the raw arguments and may build a
 * short-lived QApplication of its own, so it has to run before the program creates the real one.
 * ReadWindowOptions then parses the same set of options, which DescribeOptions registers for both.
 * Its readers each fill in part of a WindowStart and return an empty text, or the reason the input
 * is refused, which becomes one error line and an exit status. QuitAfterSteps comes last, on a
 * form that already exists.
 */
#include "window_options.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFile>
#include <QKeySequence>

#include <cstdio>
#include <iostream>
#include <string_view>

#include "CellForm.h"
#include "errors.h"
#include "int_convert.h"
#include "memory.h"
#include "params.h"
#include "run_seed.h"
#include "start.h"
#include "values.h"
#include "world.h"

namespace verdalis {

namespace {

const QString QuitAfterStepsName = QStringLiteral("quit-after-steps");
// The name of an option the window shares with the batch tool, from its row
// of the parameter table.
QString ParamName(std::string_view option)
{
    // QCommandLineParser takes option names without their dashes, so the first two characters go:
    // "--percent" is registered and looked up as "percent".
    return QString::fromUtf8(results::ParamOf(option).option.substr(2));
}

// Its default as the row has it.
QString DefaultOf(std::string_view option)
{
    // This text goes into the help only. The parser is given no default value, so an option left
    // out keeps whatever WindowStart already holds.
    return QString::fromStdString(results::ParamOf(option).defaultText);
}

// These names are built before main runs, so ParamOf has to work that early.
const QString PercentName = ParamName("--percent");
const QString DeathAgeName = ParamName("--death-age");
const QString RandomCellsName = ParamName("--random-cells");
const QString SpeedName = QStringLiteral("speed");
const QString SeedName = ParamName("--seed");
const QString RunName = QStringLiteral("run");
const QString GridName = ParamName("--grid");
const QString StartName = ParamName("--start");
const QString ThreadsName = QStringLiteral("threads");
const QString DesignedSpeedName = QStringLiteral("designed");

// The text is written out by hand, grid size included, so a change to the designed grid or to the
// button names has to be made here too. Only the help answer adds the list of keys to it.
QString Description()
{
    return QStringLiteral(
        "Shows how a population of cells spreads over a 101 x 101 grid whose edges wrap round. "
        "The run starts at once from one white centre cell; \"start / stop\" pauses and resumes "
        "it, \"new Setup\" starts a fresh grid, and the chart plots the live cells against the "
        "step number. Without a display, run it under xvfb-run -a.\n\n"
        "With --seed the random numbers repeat run <i> of verdalis-batch --seed <s> with the "
        "same --percent, --death-age and --random-cells: as long as those inputs are left as "
        "they are, the counter and the curve follow that run's rows of the batch table. Each "
        "\"new Setup\" then starts the next run, <i>+1, <i>+2, ..., seeded for the inputs "
        "in the boxes at that moment; the window title shows the seed and the run.");
}

// The options of both readings, so that --help lists what the second accepts.
void DescribeOptions(QCommandLineParser& parser)
{
    parser.setApplicationDescription(Description());
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOption({PercentName,
                      QStringLiteral("Start with <p> in \"Probability in % :\" (default %1).")
                          .arg(DefaultOf("--percent")),
                      QStringLiteral("p")});
    parser.addOption({DeathAgeName,
                      QStringLiteral("Start with <d> in \"die with age :\" (default %1).")
                          .arg(DefaultOf("--death-age")),
                      QStringLiteral("d")});
    parser.addOption(
        {RandomCellsName, QStringLiteral("Start with \"random distributed cells\" ticked.")});
    // The rates are spelled out here and again in ReadSpeed's error message, while what is
    // accepted comes from Speeds; all three have to change together.
    parser.addOption({SpeedName,
                      QStringLiteral("Steps per second: designed (the 1 ms timer, as fast as "
                                     "it goes; the default), 250, 60 or 10."),
                      QStringLiteral("rate")});
    parser.addOption({SeedName,
                      QStringLiteral("Repeat the runs of verdalis-batch --seed <s>: decimal, "
                                     "or hexadecimal after 0x."),
                      QStringLiteral("s")});
    parser.addOption({RunName,
                      QStringLiteral("With --seed: start with run <i> of the batch (default 1)."),
                      QStringLiteral("i")});
    parser.addOption({GridName,
                      QStringLiteral("A grid of <c> columns and <r> rows, as verdalis-batch --grid "
                                     "has it (default: the designed %1), drawn whole and "
                                     "scaled to fit the screen.")
                          .arg(DefaultOf("--grid")),
                      QStringLiteral("cxr")});
    parser.addOption({StartName,
                      QStringLiteral("Start every setup from <file>, as verdalis-batch --start "
                                     "does: a plain pattern ('.' dead, 'O' alive, lines "
                                     "beginning with '!' comments) round the centre cell "
                                     "instead of the centre seed, or a world saved with "
                                     "\"Save world\", with its cells, counter, curve, grid, "
                                     "percent and death age (unless --percent or --death-age "
                                     "give others). It goes on exactly as saved only with "
                                     "Open world (or Python's World(start=FILE) without a "
                                     "seed); from <file>, its random numbers are the "
                                     "clock's, or with --seed the batch run's."),
                      QStringLiteral("file")});
    parser.addOption({ThreadsName,
                      QStringLiteral("Share each step among <n> threads, at most %1; the "
                                     "results are the same for any number (default: one per "
                                     "CPU for a grid of %2 cells or more, else 1).")
                          .arg(kMaxThreads)
                          .arg(kSharedStepCells),
                      QStringLiteral("n")});
    parser.addOption({QuitAfterStepsName,
                      QStringLiteral("Close the window once the step counter reaches <n> and "
                                     "print the step reached (for scripted checks)."),
                      QStringLiteral("n")});
    // The movie options are registered here and read back by ReadMovieOptions in
    // ReadWindowOptions.
    AddMovieOptions(parser);
}

// A first look that needs neither Qt nor a display. A match is only a hint: in "--start --help"
// the parser takes --help as the file name, and AnswerWithoutWindow then returns nullopt after
// all.
bool AsksForInformation(int argc, char* argv[])
{
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg(argv[i]);
        // Whatever follows "--" is a positional argument for the parser as well, so a "--help"
        // after it asks for nothing.
        if (arg == "--") return false;
        for (const char* name : {"-h", "--help", "-?", "--help-all", "-v", "--version"})
            if (arg == name) return true;
    }
    return false;
}

// An input box's starting value: any text the box itself would take as a
// whole number, shown in its plain decimal form.
QString ReadInput(const QCommandLineParser& parser, const QString& name, QString& value)
{
    if (!parser.isSet(name)) return {};
    const QString text = parser.value(name);
    try {
        // StrToInt throws before the assignment, so a refused text leaves the old value in place.
        // ReadStartFile relies on that, as it still reads both boxes after a bad --percent.
        value = QString::number(StrToInt(text.toStdString()));
        return {};
    } catch (const EConvertError&) {
        return QStringLiteral("--%1: '%2' is not a whole number").arg(name, text);
    }
}

QString ReadSpeed(const QCommandLineParser& parser, int& speed)
{
    if (!parser.isSet(SpeedName)) return {};
    const QString text = parser.value(SpeedName);
    if (text == DesignedSpeedName) {
        speed = DesignedSpeed;
        return {};
    }
    bool ok = false;
    const int rate = text.toInt(&ok);
    for (const int offered : Speeds) {
        // The designed speed can be chosen by its word only, so its number is passed over here.
        // Text that is no number makes toInt return 0, and ok keeps that 0 from matching an entry.
        if (ok && rate == offered && offered != DesignedSpeed) {
            speed = rate;
            return {};
        }
    }
    return QStringLiteral("--speed: '%1' is not one of designed, 250, 60, 10").arg(text);
}

// A run number means something only within a seeded batch, so --run alone is refused rather than
// ignored.
QString ReadSeedAndRun(const QCommandLineParser& parser, WindowStart& start)
{
    if (!parser.isSet(SeedName)) {
        if (parser.isSet(RunName)) return QStringLiteral("--run needs --seed");
        return {};
    }
    const QString seedText = parser.value(SeedName);
    start.seed = ReadSeed(seedText.toStdString());
    if (!start.seed)
        return QStringLiteral("--seed: '%1' is not a 64-bit unsigned integer").arg(seedText);
    if (parser.isSet(RunName)) {
        bool ok = false;
        const QString text = parser.value(RunName);
        // toLongLong gives 0 and clears ok for text that is no number or does not fit 64 bits, so
        // "abc", "0" and "-3" all end in the same message.
        start.run = text.toLongLong(&ok);
        if (!ok || start.run < 1)
            return QStringLiteral("--run: '%1' is not a whole number of at least 1").arg(text);
    }
    return {};
}

QString ReadThreads(const QCommandLineParser& parser, int& threads)
{
    // Starting from the present count keeps it when --threads is absent. An accepted value is at
    // most kMaxThreads and fits an int; a refused one may be stored too, but the reason returned
    // makes ReadWindowOptions drop all the options.
    std::int64_t value = threads;
    const QString why = ReadWhole(parser, ThreadsName, 1, kMaxThreads, value);
    threads = static_cast<int>(value);
    return why;
}

// The batch tool's reading of the size, with its words.
QString ReadGrid(const QCommandLineParser& parser, WindowStart& start)
{
    // Without --grid the size stays unset, which is how ReadStartFile knows that the file's own
    // grid may decide.
    if (!parser.isSet(GridName)) return {};
    try {
        start.grid = results::ParseGrid(parser.value(GridName).toStdString());
        return {};
    } catch (const results::BadInput& error) {
        return QString::fromUtf8(error.what());
    }
}

// The start file, read once; a world file brings its grid, which --grid
// may only repeat, and a pattern must fit the grid. The grid is read first.
QString ReadStartFile(const QCommandLineParser& parser, WindowStart& start)
{
    if (!parser.isSet(StartName)) return {};
    try {
        auto file = std::make_shared<results::Start>(
            results::ReadStart(QFile::encodeName(parser.value(StartName)).toStdString()));
        // The size comes from --grid if given, else from the file, else from WorldConfig's
        // defaults. The file is checked against the size chosen, so CheckGrid has to follow the
        // choice.
        const WorldConfig designed;
        const auto [cols, rows] =
            start.grid.value_or(file->Grid().value_or(std::pair{designed.cols, designed.rows}));
        file->CheckGrid(cols, rows);
        if (file->world) {
            // A world goes on with the inputs it was saved with, unless the
            // command line gives others.
            const StepInputs saved = results::RunStartOf(file).InputsFor(
                {}, ReadStepInputs({.percent = start.percent.toStdString(),
                                    .deathAge = start.deathAge.toStdString()}));
            // Each input is replaced on its own: with 30 and 12 saved in the file and --percent 50
            // given, the window starts with 50 and 12.
            if (!parser.isSet(PercentName)) start.percent = QString::number(saved.percent);
            if (!parser.isSet(DeathAgeName)) start.deathAge = QString::number(saved.deathAge);
        }
        // The outer handler takes FileRefused and puts "--start: " before its message; this
        // refusal goes out in its own words.
        try {
            file->CheckRandomCells(start.randomCells);
        } catch (const results::BadInput& error) {
            return QString::fromUtf8(error.what());
        }
        // Stored only after every check has passed. From here on the size is set even without
        // --grid, so CheckMemory also covers a grid that came from the file.
        start.grid = std::pair{cols, rows};
        start.startFile = std::move(file);
        return {};
    } catch (const results::FileRefused& error) {
        return QStringLiteral("--start: ") + QString::fromUtf8(error.what());
    }
}

// A grid the machine cannot hold is refused before the window takes the
// memory, and the machine with it: its world and image, a world file's
// cells kept for every setup, and the program with Qt.
QString CheckMemory(const WindowStart& start)
{
    // No size means that neither --grid nor --start was given, so the designed grid is used and
    // there is nothing to check.
    if (!start.grid) return {};
    const auto [cols, rows] = *start.grid;
    try {
        results::CheckWorldMemory(
            cols, rows,
            results::PaintedWorldBytes(cols, rows, start.startFile && start.startFile->world,
                                       64.0 * 1024 * 1024));
        return {};
    } catch (const results::BadInput& error) {
        return QStringLiteral("--grid: ") + QString::fromUtf8(error.what());
    }
}

// The starting values; the reason for the first bad one, else empty.
QString ReadStart(const QCommandLineParser& parser, WindowStart& start)
{
    // Set before the readers run, because ReadStartFile checks the start file against it.
    start.randomCells = parser.isSet(RandomCellsName);
    // The whole list is evaluated, left to right, before the loop looks at it, so every reader
    // runs even when an earlier one has failed, and the first reason in this order is reported.
    // ReadStartFile has to stay last: it uses the percent, death age and grid the others have
    // read.
    for (const QString& why :
         {ReadInput(parser, PercentName, start.percent),
          ReadInput(parser, DeathAgeName, start.deathAge), ReadSpeed(parser, start.speed),
          ReadSeedAndRun(parser, start), ReadThreads(parser, start.threads),
          ReadGrid(parser, start), ReadStartFile(parser, start)}) {
        if (!why.isEmpty()) return why;
    }
    return CheckMemory(start);
}

} // namespace

// Reads a decimal whole number from least to most, both included. An absent option leaves value
// alone, but a refused one overwrites it, with 0 if the text is no number, so a caller must not
// use value when a reason comes back.
QString ReadWhole(const QCommandLineParser& parser, const QString& name, std::int64_t least,
                  std::int64_t most, std::int64_t& value)
{
    if (!parser.isSet(name)) return {};
    bool ok = false;
    const QString text = parser.value(name);
    value = text.toLongLong(&ok);
    if (ok && value >= least && value <= most) return {};
    return QStringLiteral("--%1: '%2' is not a whole number from %3 to %4")
        .arg(name, text)
        .arg(least)
        .arg(most);
}

// "Keys: F5 Start/Stop, Ctrl+N New Setup, ...", from a window made for the
// purpose with the program's items.
QString KeySentence(const FormItems& addItems)
{
    // A form is a widget, so a QApplication must exist by now. It is never shown, and addItems
    // runs first so that the keys of the added items are listed too.
    TForm1 form;
    if (addItems) addItems(form);
    QStringList keys;
    for (const TForm1::KeyItem& item : form.keyList())
        keys << item.keys.toString(QKeySequence::PortableText) + QLatin1Char(' ') + item.text;
    return QStringLiteral("\n\nKeys: ") + keys.join(QStringLiteral(", ")) + QLatin1Char('.');
}

std::optional<int> AnswerWithoutWindow(int argc, char* argv[], const FormItems& addItems)
{
    if (!AsksForInformation(argc, argv)) return std::nullopt;
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    // The offscreen platform needs no display; Qt's own options among the
    // arguments (-platform xcb) are not the application's to take.
    int ownArgc = 3;
    char platform[] = "-platform";
    char offscreen[] = "offscreen";
    // Three arguments and the closing null, matching ownArgc. QApplication keeps referring to the
    // count and the array and may alter them, so they are local variables declared before app and
    // outlive it.
    char* ownArgv[] = {argv[0], platform, offscreen, nullptr};
    // Qt's notes on the platform's setup (no XDG_RUNTIME_DIR, say) are no
    // part of the answer.
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    QApplication app(ownArgc, ownArgv);
    // Only the construction of app is silenced; later messages reach the earlier handler again.
    qInstallMessageHandler(previous);
    QCommandLineParser parser;
    DescribeOptions(parser);
    // parse, unlike process, neither exits nor prints by itself, so its result can be ignored and
    // the help can still be extended below.
    parser.parse(arguments); // Qt's own options are no error here
    if (parser.isSet(QStringLiteral("help")) || parser.isSet(QStringLiteral("help-all"))) {
        // The keys are added only here, since listing them takes a form and thus the application
        // just made.
        parser.setApplicationDescription(Description() + KeySentence(addItems));
        // The help contains percent signs, as in "Probability in % :", so it must not be passed as
        // a printf format.
        std::fputs(qPrintable(parser.helpText()), stdout);
        return results::StatusOf(results::Exit::Done);
    }
    if (parser.isSet(QStringLiteral("version"))) {
        std::printf("verdalis %s\n", VERDALIS_VERSION);
        return results::StatusOf(results::Exit::Done);
    }
    // The matching word was another option's value. Returning destroys app, so the caller can
    // create the real QApplication and go on.
    return std::nullopt;
}

// Sets exitStatus on every path: the refusal's status with nullopt, or Done with the options. It
// does not look at --help or --version, so AnswerWithoutWindow has to come first.
std::optional<WindowOptions> ReadWindowOptions(const QStringList& arguments, int& exitStatus)
{
    QCommandLineParser parser;
    DescribeOptions(parser);
    const auto refuse = [&](const QString& why) -> std::optional<WindowOptions> {
        exitStatus = results::Report(std::cerr, "verdalis", (why + " (see --help)").toStdString(),
                                     results::Exit::BadInput);
        return std::nullopt;
    };
    if (!parser.parse(arguments)) {
        QString why = parser.errorText();
        // Qt ends its messages with a full stop, which would stand before the added hint: "Unknown
        // option 'x'." becomes "Unknown option 'x' (see --help)".
        if (why.endsWith('.')) why.chop(1);
        return refuse(why);
    }
    if (!parser.positionalArguments().isEmpty())
        return refuse(QStringLiteral("unexpected argument '%1'")
                          .arg(parser.positionalArguments().constFirst()));
    WindowOptions options;
    if (const QString why = ReadStart(parser, options.start); !why.isEmpty()) return refuse(why);
    if (const QString why = ReadMovieOptions(parser, options.movie); !why.isEmpty())
        return refuse(why);
    if (parser.isSet(QuitAfterStepsName)) {
        bool ok = false;
        const QString text = parser.value(QuitAfterStepsName);
        // toInt gives 0 when the text is no number or too large for an int; ok and the lower bound
        // both turn that into a refusal.
        options.quitAfterSteps = text.toInt(&ok);
        if (!ok || options.quitAfterSteps < 1)
            return refuse(QStringLiteral("--quit-after-steps: '%1' is not a whole number of at "
                                         "least 1")
                              .arg(text));
    }
    exitStatus = results::StatusOf(results::Exit::Done);
    return options;
}

// Stopped in the step that reaches the count, so no tick of the timer comes
// between it and the end of the loop.
void QuitAfterSteps(TForm1& form, int steps)
{
    // The form is also the connection's context, so the connection ends with it. The count is
    // captured by value, because the lambda runs long after this function has returned.
    QObject::connect(&form, &TForm1::stepped, &form, [&form, steps] {
        const int reached = form.world().StepCount();
        // Compared with less-than because a saved world brings its own counter: one opened at step
        // 500 with a count of 100 stops after its first step and prints 501.
        if (reached < steps) return;
        form.setRunning(false);
        std::printf("verdalis: stopped after step %d\n", reached);
        // Sends the line out at once, even when stdout is a pipe and therefore buffered, so a
        // waiting script sees it before the window closes.
        std::fflush(stdout);
        QApplication::quit();
    });
}

} // namespace verdalis
