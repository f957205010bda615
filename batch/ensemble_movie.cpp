// The ensemble movie: tiles laid out, labelled in a tiny font of its own (the
// batch tool has no Qt), and filled from the tiles' runs step by step.
#include "ensemble_movie.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>

#include "errors.h"
#include "movie_writer.h"
#include "run.h"
#include "units.h"

namespace verdalis::batch {

namespace {

// Five columns by seven rows a glyph, the top row first, bit 4 the left column.
struct Glyph {
    char c;
    std::array<std::uint8_t, 7> rows;
};
// Holds what TileLabel can produce: digits, '%', '-', the space and the letters of "age" and
// "run". New wording in the labels needs new glyphs here and a larger array size.
constexpr std::array<Glyph, 19> kFont{{
    {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}},
    {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}},
    {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},
    {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}},
    {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
    {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}},
    {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}},
    {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
    {'%', {0x18, 0x19, 0x02, 0x04, 0x08, 0x13, 0x03}},
    {'-', {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00}},
    {'a', {0x00, 0x00, 0x0E, 0x01, 0x0F, 0x11, 0x0F}},
    {'g', {0x00, 0x0F, 0x11, 0x11, 0x0F, 0x01, 0x0E}},
    {'e', {0x00, 0x00, 0x0E, 0x11, 0x1F, 0x10, 0x0E}},
    {'r', {0x00, 0x00, 0x16, 0x19, 0x10, 0x10, 0x10}},
    {'u', {0x00, 0x00, 0x11, 0x11, 0x11, 0x13, 0x0D}},
    {'n', {0x00, 0x00, 0x16, 0x19, 0x11, 0x11, 0x11}},
    {' ', {0, 0, 0, 0, 0, 0, 0}},
}};
constexpr int kGlyphWidth = 5, kGlyphHeight = 7, kAdvance = 6; // a blank column between
constexpr int kGap = 4;                                        // between tiles, in pixels
constexpr int kMargin = 2;                                     // round a label
constexpr std::uint32_t kBackground = 0xFF303030u;
constexpr std::uint32_t kLabelInk = 0xFFFFFFFFu;

// The longest of the tiles' labels, in font pixels.
int LabelWidth(const results::BatchParams& params, const std::vector<std::int64_t>& jobs)
{
    std::size_t longest = 0;
    for (const std::int64_t job : jobs)
        longest = std::max(longest, TileLabel(params, job).size());
    // Counts the blank column after the last character too: "50% age 30 run 3" has 16 characters,
    // so 96 font pixels.
    return static_cast<int>(longest) * kAdvance;
}

} // namespace

MovieTiles ParseMovieTiles(const std::string& text)
{
    // The match is exact, so other capitals or an empty text are refused.
    if (text == "runs") return MovieTiles::Runs;
    if (text == "combinations") return MovieTiles::Combinations;
    throw results::BadInput("--movie-tiles: " + results::Quoted(text) +
                            " is not runs or combinations");
}

std::vector<std::int64_t> TileJobs(const results::BatchParams& params, MovieTiles tiles)
{
    std::vector<std::int64_t> jobs;
    if (tiles == MovieTiles::Combinations) {
        for (std::size_t c = 0; c < params.CombinationCount(); ++c)
            jobs.push_back(params.JobOf(c, params.runs.First()));
    } else {
        for (std::int64_t job = 0; job < params.JobCount(); ++job)
            jobs.push_back(job);
    }
    return jobs;
}

std::string TileLabel(const results::BatchParams& params, std::int64_t job)
{
    // The job index is split into a combination index and the run's own number; the label shows
    // that number, which need not start at 0.
    const results::Job at = params.JobAt(job);
    const results::Combination c = params.CombinationAt(at.combination);
    return std::to_string(c.percent) + "% age " + std::to_string(c.deathAge) + " run " +
           std::to_string(at.run);
}

// jobs must not be empty, as the number of columns derived from it is a divisor below. The result
// depends only on the arguments, so separate calls with the same batch and tiles agree.
TileLayout LayoutTiles(const results::BatchParams& params, const std::vector<std::int64_t>& jobs)
{
    const auto tiles = static_cast<std::int64_t>(jobs.size());
    TileLayout l;
    l.imageWidth = params.cols * kCellPitch;
    l.imageHeight = params.rows * kCellPitch;
    const int label = LabelWidth(params, jobs);
    // Twice the size where the image has room for it.
    l.fontScale = l.imageWidth >= 2 * label + 2 * kMargin ? 2 : 1;
    // A doubled font makes the strip 7 * 2 + 4 = 18 pixels high, a single one 11.
    l.labelHeight = kGlyphHeight * l.fontScale + 2 * kMargin;
    // A small grid can be narrower than its label; the tile then widens to hold the text, and the
    // image keeps its own width at the left.
    l.tileWidth = std::max(l.imageWidth, label * l.fontScale + 2 * kMargin);
    l.tileHeight = l.imageHeight + l.labelHeight;
    // 5 tiles give ceil(2.24) = 3 columns, and the rounded-up division below gives (5 + 2) / 3 = 2
    // rows, the last one partly empty.
    l.columns = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(tiles))));
    l.rows = static_cast<int>((tiles + l.columns - 1) / l.columns);
    // Gaps lie between tiles and not at the frame's edge: 3 columns of 100 pixels make 300 + 2 * 4
    // = 308.
    l.width = l.columns * l.tileWidth + (l.columns - 1) * kGap;
    l.height = l.rows * l.tileHeight + (l.rows - 1) * kGap;
    return l;
}

void CheckMovieTiles(const results::BatchParams& params, MovieTiles tiles)
{
    const std::int64_t count = tiles == MovieTiles::Runs
                                   ? params.JobCount()
                                   : static_cast<std::int64_t>(params.CombinationCount());
    const std::string what = tiles == MovieTiles::Runs ? " runs" : " combinations";
    // The count is tested before TileJobs and LayoutTiles, which build a list entry and a label
    // for each tile, so a huge batch is refused without that work.
    if (count > kMaxMovieTiles)
        throw results::BadInput("--movie: " + std::to_string(count) + what +
                                " would make more tiles than " + std::to_string(kMaxMovieTiles) +
                                (tiles == MovieTiles::Runs
                                     ? "; ask for fewer runs, or --movie-tiles combinations"
                                     : "; ask for fewer percents or death ages"));
    // The frame's size depends on the label widths as well as the grid, so it takes the full
    // layout to know it.
    const TileLayout l = LayoutTiles(params, TileJobs(params, tiles));
    if (l.width > kMaxMovieSide || l.height > kMaxMovieSide)
        throw results::BadInput("--movie: " + std::to_string(count) + " tiles of the " +
                                std::to_string(params.cols) + "x" + std::to_string(params.rows) +
                                " grid make a frame of " + std::to_string(l.width) + " x " +
                                std::to_string(l.height) + " pixels, more than " +
                                std::to_string(kMaxMovieSide) + " a side");
}

void DrawLabel(movie::Picture& picture, int x, int y, const std::string& text, int scale,
               std::uint32_t pixel)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto glyph = std::find_if(kFont.begin(), kFont.end(),
                                        [&](const Glyph& g) { return g.c == text[i]; });
        // A character without a glyph is left blank but keeps its place, since the position comes
        // from i.
        if (glyph == kFont.end()) continue;
        const int left = x + static_cast<int>(i) * kAdvance * scale;
        for (int row = 0; row < kGlyphHeight * scale; ++row) {
            const int py = y + row;
            // Clipping is done per pixel row and column, before the picture is touched, so a label
            // may start or end outside it.
            if (py < 0 || py >= picture.height) continue;
            // Dividing by scale repeats each glyph row: at scale 2, rows 0 and 1 both read glyph
            // row 0.
            const std::uint8_t bits = glyph->rows[static_cast<std::size_t>(row / scale)];
            for (int col = 0; col < kGlyphWidth * scale; ++col) {
                const int px = left + col;
                if (px < 0 || px >= picture.width) continue;
                // 0x10 is the leftmost column, moving right with col: at scale 2, columns 8 and 9
                // test 0x01. Unset bits leave the picture as it was.
                if (bits & (0x10 >> (col / scale))) picture.Row(py)[px] = pixel;
            }
        }
    }
}

namespace {

// The frame's fixed parts: background and labels, drawn once.
movie::Picture Backdrop(const results::BatchParams& params, const std::vector<std::int64_t>& jobs,
                        const TileLayout& l)
{
    movie::Picture frame{.width = l.width, .height = l.height, .pixels = {}};
    // The factors are widened first so that the product is not computed in int.
    frame.pixels.assign(static_cast<std::size_t>(l.width) * static_cast<std::size_t>(l.height),
                        kBackground);
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        // Tiles fill row by row: with 3 columns, tile 4 stands in column 1 of row 1.
        // RenderEnsemble uses the same sums, and the two must stay in step or labels and images
        // drift apart.
        const int x = static_cast<int>(i) % l.columns * (l.tileWidth + kGap);
        const int y = static_cast<int>(i) / l.columns * (l.tileHeight + kGap);
        DrawLabel(frame, x + kMargin, y + kMargin, TileLabel(params, jobs[i]), l.fontScale,
                  kLabelInk);
    }
    return frame;
}

} // namespace

std::unique_ptr<movie::MovieWriter> OpenEnsembleMovie(const BatchOptions& o)
{
    // A null result means no movie was asked for, so callers must test it.
    if (o.moviePath.empty()) return nullptr;
    movie::FormatOf(o.moviePath, "--movie");
    const MovieTiles tiles = ParseMovieTiles(o.movieTiles);
    // Runs before the writer is made, so a refused layout never gets as far as opening the file.
    CheckMovieTiles(o.params, tiles);
    // RenderEnsemble works out its layout again from the plan, so it has to be given the same
    // parameters and tile choice for its frames to match the size fixed here.
    const TileLayout layout = LayoutTiles(o.params, TileJobs(o.params, tiles));
    return std::make_unique<movie::MovieWriter>(o.moviePath, "--movie", layout.width, layout.height,
                                                o.movieFps);
}

bool RenderEnsemble(const BatchPlan& plan, MovieTiles tiles, movie::MovieWriter& movie,
                    const std::function<bool()>& stopped)
{
    const results::BatchParams& p = plan.params;
    const std::vector<std::int64_t> jobs = TileJobs(p, tiles);
    const TileLayout l = LayoutTiles(p, jobs);
    std::vector<std::unique_ptr<Run>> runs;
    for (const std::int64_t job : jobs) {
        // All tiles' runs exist at once, since they advance together; the tile limit thus also
        // bounds how many worlds are held.
        runs.push_back(MakeRun(plan, true));
        BeginJob(plan, job, *runs.back());
    }
    movie::Picture frame = Backdrop(p, jobs, l);
    // Overwrites just the image areas of the one shared frame; labels, gaps and background persist
    // from the backdrop.
    const auto compose = [&] {
        for (std::size_t i = 0; i < runs.size(); ++i) {
            const TImage& image = runs[i]->world().DrawImage();
            const int x = static_cast<int>(i) % l.columns * (l.tileWidth + kGap);
            // The label strip sits on top, so the image starts labelHeight further down.
            const int y = static_cast<int>(i) / l.columns * (l.tileHeight + kGap) + l.labelHeight;
            for (int row = 0; row < image.Height(); ++row)
                std::copy_n(image.Row(row), image.Width(), frame.Row(y + row) + x);
        }
        movie.Add(frame);
    };
    // Step 0 is shown before anything moves, so a full movie has steps + 1 frames.
    compose();
    for (std::int32_t step = 1; step <= p.steps; ++step) {
        // An empty function means the replay cannot be stopped; calling it untested would throw.
        // The question comes before any run steps, so the last frame added shows all tiles at the
        // same step.
        if (stopped && stopped()) return false;
        for (auto& run : runs)
            run->Step();
        compose();
    }
    return true;
}

} // namespace verdalis::batch
