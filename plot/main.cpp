// verdalis-plot: figures of verdalis-batch's results, written without a window.
#include <QApplication>

#include <iostream>

#include "output_file.h"
#include "plot_main.h"

namespace {

// Qt's notes about the session (no XDG_RUNTIME_DIR for root, say) would
// break the promise of one line on standard error for a failure.
void QuietNotes(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtDebugMsg || type == QtInfoMsg ||
        (type == QtWarningMsg && message.startsWith("QStandardPaths:")))
        return;
    std::cerr << qPrintable(qFormatLogMessage(type, context, message)) << "\n";
}

} // namespace

int main(int argc, char* argv[])
{
    verdalis::results::ProtectStandardStreams();
    verdalis::plot::ChooseOffscreenPlatform();
    qInstallMessageHandler(QuietNotes);
    // Qt Charts draws with widgets' graphics classes, which need a QApplication.
    QApplication app(argc, argv);
    return verdalis::plot::PlotMain(QApplication::arguments(), std::cout, std::cerr);
}
