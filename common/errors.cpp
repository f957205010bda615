// One-line messages and the exit statuses of every Verdalis program.
#include "errors.h"

#include <csignal>
#include <utility>

namespace verdalis::results {

// Turns text into messages that stay on one line, and outcomes into exit statuses. Quoted and
// Report both pass their text through Printable with the default escapes. A message built with
// Quoted can go through Report unchanged, since the first pass leaves no control characters and
// the default leaves backslashes alone.
std::string Printable(std::string_view text, const Escapes& escapes)
{
    std::string shown;
    shown.reserve(text.size());
    for (const char c : text) {
        // Where char is signed, a UTF-8 byte would count as below 0x20 and be escaped; as unsigned
        // it passes through.
        const auto byte = static_cast<unsigned char>(c);
        if (escapes.backslash && c == '\\')
            shown += "\\\\";
        else if (escapes.named && c == '\n')
            shown += "\\n";
        else if (escapes.named && c == '\t')
            shown += "\\t";
        else if (escapes.named && c == '\r')
            shown += "\\r";
        else if (byte < 0x20 || byte == 0x7F) {
            shown += "\\x";
            // The high four bits come first: 0x1B gives 1, then B.
            shown += escapes.hexDigits[byte >> 4];
            shown += escapes.hexDigits[byte & 0xF];
        } else
            shown += c;
    }
    return shown;
}

std::string SignalName(int signal)
{
    for (const auto& [number, name] :
         {std::pair{SIGINT, "SIGINT"}, std::pair{SIGTERM, "SIGTERM"}, std::pair{SIGHUP, "SIGHUP"},
          std::pair{SIGPIPE, "SIGPIPE"}, std::pair{SIGXFSZ, "SIGXFSZ"}})
        if (signal == number) return name;
    return "signal " + std::to_string(signal);
}

std::string Quoted(std::string_view text)
{
    std::string quoted = "'";
    quoted += Printable(text);
    quoted += '\'';
    return quoted;
}

int Report(std::ostream& err, std::string_view program, std::string_view message, Exit status)
{
    err << program << ": " << Printable(message) << "\n" << std::flush;
    return StatusOf(status);
}

} // namespace verdalis::results
