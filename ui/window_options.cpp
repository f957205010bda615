#include "window_options.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QTimer>

#include <cstdio>
#include <string_view>

#include "CellForm.h"
#include "world.h"

namespace verdalis {

namespace {

const QString QuitAfterStepsName = QStringLiteral("quit-after-steps");

// The options of both readings, so that --help lists what the second accepts.
void DescribeOptions(QCommandLineParser& parser)
{
    parser.setApplicationDescription(QStringLiteral(
        "Shows how a population of cells spreads over a 101 x 101 grid whose edges wrap round. "
        "The run starts at once from one white centre cell; \"start / stop\" pauses and resumes "
        "it, \"new Setup\" starts a fresh grid, and the chart plots the live cells against the "
        "step number. Without a display, run it under xvfb-run -a."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOption({QuitAfterStepsName,
                      QStringLiteral("Close the window once the step counter reaches <n> and "
                                     "print the step reached (for scripted checks)."),
                      QStringLiteral("n")});
}

bool AsksForInformation(int argc, char* argv[])
{
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg(argv[i]);
        if (arg == "--") return false;
        for (const char* name : {"-h", "--help", "-?", "--help-all", "-v", "--version"})
            if (arg == name) return true;
    }
    return false;
}

} // namespace

std::optional<int> AnswerWithoutWindow(int argc, char* argv[])
{
    if (!AsksForInformation(argc, argv)) return std::nullopt;
    // A core application knows the program's name and arguments and opens no display.
    QCoreApplication core(argc, argv);
    QCommandLineParser parser;
    DescribeOptions(parser);
    parser.parse(QCoreApplication::arguments()); // Qt's own options are no error here
    if (parser.isSet(QStringLiteral("help")) || parser.isSet(QStringLiteral("help-all"))) {
        std::fputs(qPrintable(parser.helpText()), stdout);
        return 0;
    }
    if (parser.isSet(QStringLiteral("version"))) {
        std::printf("verdalis %s\n", VERDALIS_VERSION);
        return 0;
    }
    return std::nullopt;
}

std::optional<WindowOptions> ReadWindowOptions(const QStringList& arguments, int& exitStatus)
{
    QCommandLineParser parser;
    DescribeOptions(parser);
    const auto refuse = [&](const QString& why) -> std::optional<WindowOptions> {
        std::fprintf(stderr, "verdalis: %s (see --help)\n", qPrintable(why));
        exitStatus = 2;
        return std::nullopt;
    };
    if (!parser.parse(arguments)) {
        QString why = parser.errorText();
        if (why.endsWith('.')) why.chop(1);
        return refuse(why);
    }
    if (!parser.positionalArguments().isEmpty())
        return refuse(QStringLiteral("unexpected argument '%1'")
                          .arg(parser.positionalArguments().constFirst()));
    WindowOptions options;
    if (parser.isSet(QuitAfterStepsName)) {
        bool ok = false;
        const QString text = parser.value(QuitAfterStepsName);
        options.quitAfterSteps = text.toInt(&ok);
        if (!ok || options.quitAfterSteps < 1)
            return refuse(QStringLiteral("--quit-after-steps: '%1' is not a whole number of at "
                                         "least 1")
                              .arg(text));
    }
    exitStatus = 0;
    return options;
}

void QuitAfterSteps(TForm1& form, int steps)
{
    // Polling keeps this apart from the form's own handlers; 10 ms is far
    // below the time a script waits for.
    auto* watch = new QTimer(&form);
    QObject::connect(watch, &QTimer::timeout, &form, [&form, steps] {
        const int reached = form.world().StepCount;
        if (reached < steps) return;
        std::printf("verdalis: stopped after step %d\n", reached);
        std::fflush(stdout);
        QApplication::quit();
    });
    watch->start(10);
}

} // namespace verdalis
