// The failures every Verdalis program reports the same way, and the exit
// statuses they end with.
#pragma once

#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>

namespace verdalis::results {

// Input refused before any work is done; what() is the one-line message.
class BadInput : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What a program's exit status says, the same for every program.
enum class Exit : int {
    Done = 0,      // everything asked for was written
    Failed = 1,    // failed while working (a write error, out of memory)
    BadInput = 2,  // refused before any output was touched
    Stopped = 130, // stopped by a signal; whole runs kept where the message says
};

inline int StatusOf(Exit exit) { return static_cast<int>(exit); }

// How Printable shows what would not stay on one line: a message names \n,
// \t and \r and writes \x1B; a file read back (world files) escapes the
// backslash too, so that every escape reads back, and writes \x0a.
struct Escapes {
    bool backslash = false; // "\\" for a backslash
    bool named = true;      // \n, \t and \r, else \xNN for them as well
    const char* hexDigits = "0123456789ABCDEF";
};

// Text with every control character shown as an escape (\n, \t, \x1B, ...),
// so that a message stays on one line.
std::string Printable(std::string_view text, const Escapes& escapes = {});

// Text in single quotes for a message, control characters shown as escapes.
std::string Quoted(std::string_view text);

// "SIGINT" for the signals that stop a program (SIGINT, SIGTERM, SIGHUP,
// SIGPIPE, SIGXFSZ); "signal N" for any other.
std::string SignalName(int signal);

// Writes "program: message" as one line to err and returns status: the one
// place that reports a failure.
int Report(std::ostream& err, std::string_view program, std::string_view message, Exit status);

} // namespace verdalis::results
