// World files: a world saved with everything it needs to go on exactly, and read back.
//
// A world file is text, one item a line, in this order (a name ending in .gz
// or .zst is written compressed, and read either way):
//
//     verdalis-world 1                 the kind of file and its version
//     grid: 101x101                    columns x rows
//     step: 12                         the step count
//     percent: 50                      the inputs as the window's boxes hold
//     death age: 30                      them (any text; \\ and \xNN escape
//     random cells: 0                    a backslash and control characters)
//     random: fixed 9e3779b97f4a7c15 ... the random source: fixed or clock,
//                                        and its engine's four 64-bit words in
//                                        16 hexadecimal digits each
//     curve: 13                        how many live counts follow, one a line:
//     1                                  the curve from the setup on, step 0 first
//     ...
//     cells: 10201                     columns x rows cells follow, one a line,
//     0.5 0 0 0 0                        row by row: Prob Born Age Gray State
//     ...                                (Prob in the shortest decimal that reads
//     end                                back to the same double)
//
// Every line ends in a newline, and nothing follows "end". A reader refuses
// anything else: another first line or version, a key out of its place, a
// number that is not one, a count that does not match, a file cut short.
#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

#include "errors.h"
#include "world.h"

namespace verdalis::results {

inline constexpr std::string_view kWorldFileMagic = "verdalis-world";
inline constexpr int kWorldFileVersion = 1;

// A file refused as a start or a world: what() names the file and the line
// and column where there are ("NAME:LINE:COLUMN: why", "NAME:LINE: why" or
// "NAME: why"); Reason() is the same without the file's name ("line LINE,
// column COLUMN: why"), for a caller that names the file itself (a dialog).
class FileRefused : public BadInput {
public:
    FileRefused(const std::string& name, const std::string& why, std::int64_t line = 0,
                std::int64_t column = 0);
    const std::string& Reason() const { return reason_; }

private:
    std::string reason_;
};

// What a world file holds.
struct WorldFile {
    WorldState world;                // the grid, the step count, the cells, the random source
    std::vector<std::int64_t> curve; // live cells after each step since the setup, step 0 first
    std::string percentText{kDefaultPercentText};
    std::string deathAgeText{kDefaultDeathAgeText};
    bool randomCells = false;
    bool operator==(const WorldFile&) const = default;
};

// Writes file to path by the output rule (a .partial renamed when complete).
// Throws OutputRefused when path cannot be written, WriteFailed on a write
// error; an existing file at path stays as it was then.
void WriteWorldFile(const std::string& path, const WorldFile& file);

// Writes file's text to out; name is for the error message (WriteFailed).
void WriteWorldText(std::FILE* out, const std::string& name, const WorldFile& file);

// Reads a world file's text; name is for the messages. Throws FileRefused.
WorldFile ReadWorldText(std::istream& in, const std::string& name);

// Reads the world file at path, plain or compressed; a regular file only.
// Throws FileRefused.
WorldFile ReadWorldFile(const std::string& path);

} // namespace verdalis::results
