// The window program: answer --help and --version without a window; else
// create the application and Form1 and run the loop.
#include <QApplication>

#include <csignal>
#include <cstdio>

#include "CellForm.h"
#include "display_check.h"
#include "output_file.h"
#include "window_options.h"
#ifdef VERDALIS_WITH_PLOT
#include "figure_window.h"
#endif

namespace {

// The items the program adds to the window's own, which --help lists too.
void AddItems([[maybe_unused]] verdalis::TForm1& form)
{
#ifdef VERDALIS_WITH_PLOT
    form.addFileAction(verdalis::plot::NewOpenBatchResultsAction(&form));
#endif
}

} // namespace

int main(int argc, char* argv[])
{
    verdalis::results::ProtectStandardStreams();
    // A write past the file size limit or into a pipe nobody reads fails with
    // its error, which the output rule reports and cleans up after (a movie's
    // or a save's NAME.partial removed), instead of ending the program there.
    std::signal(SIGXFSZ, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);
    if (const auto status = verdalis::AnswerWithoutWindow(argc, argv, AddItems)) return *status;
    // A movie is rendered without a display, whatever the environment names.
    const bool movie = verdalis::AsksForMovie(argc, argv);
    if (movie) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        // Qt's notes on the platform's setup (no XDG_RUNTIME_DIR, say) are no
        // part of a movie's output, which reports in one line.
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
            if (type == QtCriticalMsg || type == QtFatalMsg)
                std::fprintf(stderr, "verdalis: %s\n", qPrintable(text));
        });
    }
    verdalis::DisplayGuard guard(argc > 0 ? argv[0] : "verdalis");
    // Every pointer move of a drag draws from the one before: moves merged
    // while the window is busy would cut a stroke's corners.
    QApplication::setAttribute(Qt::AA_CompressHighFrequencyEvents, false);
    QApplication app(argc, argv);
    guard.release();
    QApplication::setApplicationName(QStringLiteral("Verdalis"));
    int status = 0;
    const auto options = verdalis::ReadWindowOptions(QApplication::arguments(), status);
    if (!options) return status;
    if (options->movie) return verdalis::RenderMovie(options->start, *options->movie);

    verdalis::TForm1 Form1(options->start);
    AddItems(Form1);
    Form1.show();
    if (options->quitAfterSteps > 0) verdalis::QuitAfterSteps(Form1, options->quitAfterSteps);
    return QApplication::exec();
}
