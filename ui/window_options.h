#pragma once

#include <QStringList>

#include <optional>

namespace verdalis {

class TForm1;

// What the window program's command line asks for beyond the window itself.
struct WindowOptions {
    int quitAfterSteps = 0; // 0: run until the window is closed
};

// Answers --help and --version, which need no window and so no display.
// Returns the exit status where one of them was asked for, else nothing.
std::optional<int> AnswerWithoutWindow(int argc, char* argv[]);

// Reads the command line once the application has taken Qt's own options
// (-platform, -geometry, ...) out of it. On a bad one, prints a one-line
// message and returns nothing with the exit status in exitStatus.
std::optional<WindowOptions> ReadWindowOptions(const QStringList& arguments, int& exitStatus);

// For scripted checks: once the form's step counter reaches steps, prints
// "verdalis: stopped after step N" and ends the application.
void QuitAfterSteps(TForm1& form, int steps);

} // namespace verdalis
