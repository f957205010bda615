// The window program without a window: renders a run from step 0 to step N
// into a movie file and ends, on the offscreen platform.
#pragma once

#include <QString>

#include <cstdint>
#include <optional>

class QCommandLineParser;

namespace verdalis {

struct WindowStart;

// What --movie and its companions ask for.
struct MovieRequest {
    QString path;
    std::int64_t steps = 0; // the last step shown; frames from step 0
    enum class View { World, Window } view = View::World;
    int fps = 0;          // frames a second
    int every = 1;        // a frame every that many steps
    int scale = 1;        // each pixel a scale x scale block
    bool keepCut = false; // a stopped movie stays, playable, as NAME.partial
};

// Whether the command line asks for a movie, or names one of its options: then
// the application must start on the offscreen platform, which is chosen
// before it exists.
bool AsksForMovie(int argc, char* argv[]);

// The movie options, for the window program's parser.
void AddMovieOptions(QCommandLineParser& parser);

// Reads them into movie (none without --movie). Returns why they are refused,
// empty when they are not: a movie name no format has is refused here, before
// any step runs.
QString ReadMovieOptions(const QCommandLineParser& parser, std::optional<MovieRequest>& movie);

// Renders the movie of the run start describes: steps 0 to request.steps,
// one frame every request.every steps, the world alone or the whole window
// as it looks. Shows progress on a terminal; SIGINT, SIGTERM and SIGHUP end
// it cleanly. Returns the exit status.
int RenderMovie(const WindowStart& start, const MovieRequest& request);

} // namespace verdalis
