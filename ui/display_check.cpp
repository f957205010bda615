/*
 * Ends the program with one line on stderr where no display can be reached, and keeps Qt's early
 * messages until the application runs. The constructor checks the environment, then installs a
 * handler that stores messages in a file-wide list, or ends the process on a fatal one. release()
 * puts the earlier handler back and replays the list in order. That state is shared by the whole
 * process, so guards must not overlap.
 */
#include "display_check.h"

#include <QString>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

namespace verdalis {

namespace {

struct HeldMessage {
    QtMsgType type;
    std::string category;
    QString text;
};

// Qt's message handler is a plain function, so its state is file-wide.
std::string guardedProgram;
QtMessageHandler previousHandler = nullptr;
std::vector<HeldMessage>* heldMessages = nullptr;

[[noreturn]] void ExitWithoutDisplay()
{
    std::fprintf(stderr, "%s\n", NoDisplayMessage(guardedProgram).c_str());
    std::fflush(stderr);
    // _Exit runs no destructors or atexit handlers, so the half-made application is not torn down.
    std::_Exit(1);
}

void HoldOrExit(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    // Fatal while the application starts: no platform plugin could open a display.
    if (type == QtFatalMsg) ExitWithoutDisplay();
    if (heldMessages != nullptr)
        heldMessages->push_back({type, context.category != nullptr ? context.category : "", text});
}

bool Unset(const char* name)
{
    const char* value = std::getenv(name);
    return value == nullptr || *value == '\0';
}

} // namespace

std::string NoDisplayMessage(const std::string& program)
{
    const char* display = std::getenv("DISPLAY");
    const std::string where = display != nullptr && *display != '\0'
                                  ? "the display '" + std::string(display) + "' cannot be opened"
                                  : "no display (DISPLAY is not set)";
    return program + ": cannot open the window: " + where +
           "; without a screen, run it under a virtual one: xvfb-run -a " + program;
}

DisplayGuard::DisplayGuard(const char* program)
{
    guardedProgram = program != nullptr ? program : "verdalis";
    // Qt picks its platform from QT_QPA_PLATFORM; without it, on Linux, it needs
    // an X or Wayland display.
    if (Unset("QT_QPA_PLATFORM") && Unset("DISPLAY") && Unset("WAYLAND_DISPLAY"))
        ExitWithoutDisplay();
    // Made before the handler goes in, which drops messages while this is null.
    heldMessages = new std::vector<HeldMessage>;
    previousHandler = qInstallMessageHandler(HoldOrExit);
    armed_ = true;
}

void DisplayGuard::release()
{
    if (!armed_) return;
    armed_ = false;
    qInstallMessageHandler(previousHandler);
    std::vector<HeldMessage> held = std::move(*heldMessages);
    delete heldMessages;
    heldMessages = nullptr;
    for (const HeldMessage& message : held) {
        // Only the category was kept, so file, line and function are replayed as unknown.
        const QMessageLogContext context(nullptr, 0, nullptr, message.category.c_str());
        qt_message_output(message.type, context, message.text);
    }
}

} // namespace verdalis
