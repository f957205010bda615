#pragma once

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "defaults.h"
#include "movie_render.h"

namespace verdalis {

class TForm1;

namespace results {
struct Start;
}

// The step rates the window offers besides the designed one; 0 stands for
// the designed 1 ms timer, as fast as the step and the timer allow.
inline constexpr int DesignedSpeed = 0;
inline constexpr std::array<int, 4> Speeds{DesignedSpeed, 250, 60, 10};

// How the window starts: the controls' starting values, the step rate, and
// for a replay the batch seed and run whose random draws it repeats.
struct WindowStart {
    QString percent = QString::fromUtf8(kDefaultPercentText);
    QString deathAge = QString::fromUtf8(kDefaultDeathAgeText);
    bool randomCells = false;
    int speed = DesignedSpeed; // steps per second, one of Speeds
    std::optional<std::uint64_t> seed;
    std::int64_t run = 1;
    // Columns and rows of the grid; none: the designed panel's grid, shown
    // in the designed window.
    std::optional<std::pair<std::int32_t, std::int32_t>> grid;
    // What every setup starts from instead of the centre seed: a pattern, or
    // a world file (of the grid above); none: the centre seed.
    std::shared_ptr<const results::Start> startFile;
    // Threads each step runs on; 0: DefaultThreads for the grid.
    int threads = 0;
};

// What the window program's command line asks for.
struct WindowOptions {
    WindowStart start;
    int quitAfterSteps = 0;            // 0: run until the window is closed
    std::optional<MovieRequest> movie; // render this movie instead of showing the window
};

// Adds the items a program offers in the window beyond the window's own.
using FormItems = std::function<void(TForm1&)>;

// Answers --help and --version, which need no display. Returns the exit
// status where one of them was asked for, else nothing. --help lists the
// keys of a window made with addItems on the offscreen platform, so the list
// is the one the window has.
std::optional<int> AnswerWithoutWindow(int argc, char* argv[], const FormItems& addItems);

// The whole number option `name` gives, into value, when it lies within
// [least, most]; otherwise why not, as one line ("--fps: 'x' is not a whole
// number from 1 to 240"). Empty, value untouched, without the option.
QString ReadWhole(const QCommandLineParser& parser, const QString& name, std::int64_t least,
                  std::int64_t most, std::int64_t& value);

// Reads the command line once the application has taken Qt's own options
// (-platform, -geometry, ...) out of it. On a bad one, prints a one-line
// message and returns nothing with the exit status in exitStatus.
std::optional<WindowOptions> ReadWindowOptions(const QStringList& arguments, int& exitStatus);

// For scripted checks: once the form's step counter reaches steps, prints
// "verdalis: stopped after step N" and ends the application.
void QuitAfterSteps(TForm1& form, int steps);

} // namespace verdalis
