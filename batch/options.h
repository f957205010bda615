#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "errors.h"
#include "format.h"
#include "start.h"
#include "values.h"

namespace verdalis::batch {

using results::BadInput;
using results::Printable;
using results::Quoted;

// Everything one invocation of verdalis-batch asks for: the parameters its
// files state, and the tool's own choices.
struct BatchOptions {
    results::BatchParams params; // params.start: the id of start below
    bool seedGiven = false;      // else params.seed came from the clock
    int threads = 0;             // 0: one per CPU the process may run on; then at most the runs
    int cores = 0;               // the threads asked for before that cap: runs share them
    std::string tablePath;       // empty: standard output
    std::string statsPath;       // empty: none
    std::string pngPath;         // empty: none
    std::string framesDir;       // empty: none
    // With --part-of: the runs of the whole batch this one is a part of.
    std::optional<results::RunRange> partOf;
    std::int32_t every = 1;          // frame interval in steps
    std::string moviePath;           // empty: none
    std::string movieTiles = "runs"; // or "combinations"
    int movieFps = 0;                // frames a second of the movie
    bool quiet = false;
    std::string commandLine; // as typed, for the output's header
    bool resume = false;     // continue the interrupted batch in the table's .partial
    // What every run starts from; none: the centre seed. Read once, shared by
    // every worker.
    std::shared_ptr<const results::Start> start;
};

using results::ParseGrid;
using results::ParseValues;

// A 64-bit seed in decimal, or hexadecimal after "0x".
std::uint64_t ParseSeed(std::string_view text);

// A word the shell reads back as text: plain, in single quotes, or, with a
// control character in it, in $'...' with escapes, so the line stays one line.
std::string ShellWord(std::string_view text);

// The command line as one shell-quoted line, program name without its folder
// (control characters as '?').
std::string QuoteCommandLine(int argc, const char* const* argv);

// Parses the command line into options. Returns std::nullopt with the exit
// status in exitStatus when the tool should stop here: 0 after --help or
// --version (written to out), 2 after a one-line error (written to err).
// checkMemory: whether a batch too large for this machine's memory is refused
// (not when reading back the command of a table).
std::optional<BatchOptions> ParseCommandLine(int argc, const char* const* argv, std::ostream& out,
                                             std::ostream& err, int& exitStatus,
                                             bool checkMemory = true);

} // namespace verdalis::batch
