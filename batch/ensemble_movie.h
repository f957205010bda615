// The ensemble movie: a batch's runs side by side, one labelled tile a run,
// stepping together, replayed from their seeds after the batch.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "format.h"
#include "options.h"
#include "runner.h"

namespace verdalis::movie {
class MovieWriter;
struct Picture;
} // namespace verdalis::movie

namespace verdalis::batch {

// Which runs get a tile: every run of the batch, or the first run of each
// combination.
enum class MovieTiles { Runs, Combinations };

// A frame with more tiles, or wider or taller than this, is refused: it
// would not show a run at any size worth watching.
inline constexpr std::int64_t kMaxMovieTiles = 64;
inline constexpr int kMaxMovieSide = 4096;

// "runs" or "combinations" as the command line names them; throws BadInput.
MovieTiles ParseMovieTiles(const std::string& text);

// The runs (in table order) that get a tile.
std::vector<std::int64_t> TileJobs(const results::BatchParams& params, MovieTiles tiles);

// Where the tiles go: as near a square as whole columns allow, each a label
// strip above its run's image, a gap between tiles.
struct TileLayout {
    int columns = 0, rows = 0;
    int imageWidth = 0, imageHeight = 0; // a run's drawing image
    int tileWidth = 0, tileHeight = 0;   // with its label
    int labelHeight = 0, fontScale = 1;
    int width = 0, height = 0; // the frame
};
TileLayout LayoutTiles(const results::BatchParams& params, const std::vector<std::int64_t>& jobs);

// Refuses, in one line naming --movie, tiles that would not fit a sensible
// frame: more than kMaxMovieTiles, or a frame over kMaxMovieSide a side.
void CheckMovieTiles(const results::BatchParams& params, MovieTiles tiles);

// "50% age 30 run 3": what a tile's label says.
std::string TileLabel(const results::BatchParams& params, std::int64_t job);

// The movie o asks for (none without --movie), its tiles checked and its
// file opened by the output rule. Throws BadInput (OutputRefused) before
// anything is left on disk.
std::unique_ptr<movie::MovieWriter> OpenEnsembleMovie(const BatchOptions& o);

// Replays the tiles' runs from their seeds in lock-step and hands movie one
// frame a step, from step 0 to the last. Returns false when stopped() said
// so before a step (the movie then holds the frames so far).
bool RenderEnsemble(const BatchPlan& plan, MovieTiles tiles, movie::MovieWriter& movie,
                    const std::function<bool()>& stopped = {});

// Draws text in the tiny built-in font into picture, its top left corner at
// (x, y), each font pixel a scale x scale block, clipped to the picture.
void DrawLabel(movie::Picture& picture, int x, int y, const std::string& text, int scale,
               std::uint32_t pixel);

} // namespace verdalis::batch
