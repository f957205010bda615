// Start files: what verdalis-batch --start and verdalis --start read, a world
// file or a plain pattern, and what a run begins from with one.
//
// A plain pattern file is text, one line a row of cells: '.' a dead cell,
// 'O' a live one. Lines beginning with '!' are comments, not rows. Lines may
// be of any length, the cells missing at a line's end dead, so the pattern is
// as wide as its longest line and as high as its rows; a "\r\n" line end is
// read as "\n". Any other character is refused with its line and column, and
// so is a pattern without a live cell. Placed on a grid, the pattern's cell
// (width / 2, height / 2), rounded down, goes on the grid's centre cell (see
// StartPattern in world.h); a pattern larger than the grid is refused.
//
// A file whose first line begins "verdalis-world" is a world file
// (world_file.h); any other is read as a pattern. Either may be compressed,
// and either may begin with a UTF-8 byte order mark, which is skipped.
// Only a regular file is read: a start is read whole, and by every process
// of an MPI job, so a pipe or a device would give each other bytes or never end.
#pragma once

#include <cstdint>
#include <istream>
#include <memory>
#include <optional>
#include <string>

#include "format.h"
#include "run.h"
#include "world.h"
#include "world_file.h"

namespace verdalis::results {

// Reads a plain pattern's text; name is for the messages. Throws FileRefused.
StartPattern ReadPatternText(std::istream& in, const std::string& name);

// A start file as read.
struct Start {
    StartId id;                     // the file's name as given and its SHA-256
    std::optional<WorldFile> world; // a world file's contents
    StartPattern pattern;           // else the pattern

    // A world file's grid, which a run from it must have; none for a pattern.
    std::optional<std::pair<std::int32_t, std::int32_t>> Grid() const;
    // Throws FileRefused unless runs on a grid of cols x rows can start from
    // it: a world file of that grid, a pattern no larger.
    void CheckGrid(std::int32_t cols, std::int32_t rows) const;
    // Random cells go on top of a pattern; a world file gives every cell, and
    // its runs could not be repeated with them. Throws BadInput naming the option.
    void CheckRandomCells(bool randomCells) const;
};

// A file refused because it is no world file and its text no pattern.
class PatternRefused : public FileRefused {
public:
    explicit PatternRefused(const FileRefused& refused) : FileRefused(refused) {}
};

// Reads the start file at path, plain or compressed, and the SHA-256 of its
// bytes as they are stored: the one place that tells a world file from a
// pattern. Throws FileRefused, PatternRefused for a text no pattern.
Start ReadStart(const std::string& path);

// What runs from start begin with, sharing start's copy; none: the centre seed.
RunStart RunStartOf(const std::shared_ptr<const Start>& start);

} // namespace verdalis::results
