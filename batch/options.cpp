/*
 * Turns the arguments of verdalis-batch into checked BatchOptions, or into an exit status with a
 * message. ParseCommandLine binds each option to a field of the result or to a local text, lets
 * CLI11 fill them, then converts the texts and makes the checks that need several options
 * together. Those later steps run in a fixed order, because the start file, the --part-of range
 * and the memory check read values set just before them. A bad value surfaces as a CLI11 error or
 * as BadInput, and both end in the same exit status. The quoting functions go the other way and
 * write arguments back as a line for the shell.
 */
#include "options.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <charconv>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "batch_limits.h"
#include "batch_version.h"
#include "int_convert.h"
#include "movie_writer.h"
#include "params.h"
#include "random_source.h"
#include "run_seed.h"
#include "units.h"

namespace verdalis::batch {

namespace {

// An integer option of type T within [least, most], with a plain message for
// anything else.
template <typename T> CLI::Validator InRange(T least, T most = std::numeric_limits<T>::max())
{
    // CLI11 takes an empty string from a validator as acceptance and any other text as the error
    // to show. The bounds are captured by value because the validator runs later, during
    // app.parse.
    return CLI::Validator(
        [least, most](std::string& text) -> std::string {
            T value{};
            const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
            // from_chars stops at the first character it cannot use, so 12x ends at the x and is
            // refused here instead of passing as 12. It skips no blanks and takes no leading plus
            // sign either.
            if (text.empty() || ec == std::errc::invalid_argument ||
                end != text.data() + text.size())
                return Quoted(text) + " is not an integer";
            if (ec == std::errc::result_out_of_range)
                return Quoted(text) + " is out of range (at most " + std::to_string(most) + ")";
            if (value < least) return Quoted(text) + " is below " + std::to_string(least);
            if (value > most) return Quoted(text) + " is above " + std::to_string(most);
            return {};
        },
        "");
}

// Reads the start file into o, the grid taken from a world file when --grid
// is not given.
void ReadStartFile(BatchOptions& o, const std::string& path, bool gridGiven)
{
    // Refused here because --start is not in the list of paths that ParseCommandLine checks for
    // emptiness.
    if (path.empty()) throw BadInput("--start: empty path");
    results::BatchParams& p = o.params;
    try {
        auto start = std::make_shared<results::Start>(results::ReadStart(path));
        // A grid the user gave wins over the file's own; CheckGrid then judges whichever of the
        // two is in p.
        if (const auto grid = start->Grid(); grid && !gridGiven) std::tie(p.cols, p.rows) = *grid;
        start->CheckGrid(p.cols, p.rows);
        // Set only once reading and the grid check have passed, so a refused file never leaves its
        // id in the parameters.
        p.start = start->id;
        o.start = std::move(start);
    } catch (const BadInput& e) {
        throw BadInput(std::string("--start: ") + e.what());
    }
    // Outside the try block, so a BadInput from this check keeps its own wording and gains no
    // --start prefix. It needs randomCells as parsed, hence the call after app.parse.
    o.start->CheckRandomCells(p.randomCells);
}

// The whole batch of --part-of, which must hold the runs o computes.
results::RunRange ParsePartOf(const std::string& text, const BatchOptions& o)
{
    // Reads o.params.runs, so the caller must have set the run numbers from --first-run and --runs
    // before this call.
    const auto whole = results::ParseRunRange(text);
    if (!whole) throw BadInput("--part-of: " + Quoted(text) + " is not runs such as 1-1000");
    const std::int64_t first = o.params.runs.First(), last = o.params.runs.Last();
    // Both ends must lie inside. Runs 101 to 200 fit a whole batch of 1-1000, but not one of
    // 1-150, as 200 is past its end.
    if (first < whole->first || last > whole->last)
        throw BadInput("--part-of: runs " + results::RangesText({{first, last}}) +
                       " (--first-run, --runs) are not within the batch of runs " +
                       results::RangesText({*whole}));
    return *whole;
}

// An option of the parameter table, with its row's name and help.
template <typename T> CLI::Option* AddParam(CLI::App& app, std::string_view option, T& value)
{
    // CLI11 keeps a reference to value and writes to it during the parse, so the variable must
    // live until then. The option's name is also the key of its row in the table.
    return app.add_option(std::string(option), value, std::string(results::ParamOf(option).help));
}

// A flag stands alone on the command line; bound through add_option, a bool would demand a value
// after it.
CLI::Option* AddParamFlag(CLI::App& app, std::string_view option, bool& value)
{
    return app.add_flag(std::string(option), value, std::string(results::ParamOf(option).help));
}

// An option's default text, as its row has it.
std::string DefaultOf(std::string_view option) { return results::ParamOf(option).defaultText; }

} // namespace

std::uint64_t ParseSeed(std::string_view text)
{
    if (const auto seed = ReadSeed(text)) return *seed;
    throw BadInput("--seed: " + Quoted(text) + " is not a 64-bit unsigned integer");
}

// A word the shell reads back as text: plain, in single quotes, or, with a
// control character in it, in $'...' with escapes, so the line stays one line.
std::string ShellWord(std::string_view text)
{
    // An empty text goes on to the quotes and becomes '', since without them the word would vanish
    // from the line.
    if (!text.empty() && text.find_first_not_of("abcdefghijklmnopqrstuvwxyz"
                                                "ABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                                "0123456789-_=+.,:/@%") == std::string_view::npos)
        return std::string(text);
    // The cast keeps bytes from 0x80 up, as in UTF-8 names, from counting as control characters
    // where char is signed.
    const bool control = std::any_of(text.begin(), text.end(), [](char c) {
        return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
    });
    if (!control) {
        std::string word = "'";
        // Nothing can be escaped inside single quotes, so a quote closes the word, adds an escaped
        // quote and opens it again: it's becomes 'it'\''s'.
        for (char c : text)
            word += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return word + "'";
    }
    // $'...' reads \n, \t, \r and \xNN as Printable writes them.
    std::string escaped;
    // Quotes and backslashes are escaped before Printable adds its own escapes; in the other order
    // the backslashes it writes would be doubled and read back as plain text.
    for (char c : text) {
        if (c == '\'' || c == '\\') escaped += '\\';
        escaped += c;
    }
    return "$'" + Printable(escaped) + "'";
}

std::string QuoteCommandLine(int argc, const char* const* argv)
{
    // A fixed name stands in for argv[0], so the line does not depend on the path the program was
    // started by.
    std::string line = "verdalis-batch";
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // The header's command keeps them as '?': its reader of old files
        // knows no $'...'.
        for (char& c : arg)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
        // A '?' put in above is not among the plain characters, so ShellWord quotes the word and
        // the shell will not expand it as a pattern. With control characters gone, the $'...' form
        // never arises here.
        line += ' ' + ShellWord(arg);
    }
    return line;
}

// Returns the options with exitStatus set to Done, or nothing with exitStatus set to what the
// process should end with, after help, version or an error has been written. Exceptions other than
// CLI11's parse errors and BadInput pass through to the caller.
std::optional<BatchOptions> ParseCommandLine(int argc, const char* const* argv, std::ostream& out,
                                             std::ostream& err, int& exitStatus, bool checkMemory)
{
    CLI::App app{"Runs the Verdalis growth model without a window: many reproducible runs, "
                 "written as tidy CSV (one row per step per run), optional statistics per "
                 "step and PNG images of the first run.",
                 "verdalis-batch"};
    app.set_version_flag("--version", kProgramAndVersion);
    app.footer("Lists: 10,20,40. Sweeps: first:step:last, e.g. 10:10:90. Every percent is run "
               "with every death age. Run i of a combination draws from a stream fixed by the "
               "seed, the combination and i alone, so results do not depend on --threads or on "
               "how --first-run splits the runs. A list or sweep holds at most 1000000 values, "
               "and a batch that needs more memory than is free is refused before it starts. "
               "Files are written as NAME.partial and renamed to NAME when complete; Ctrl-C "
               "keeps the runs so far in NAME.partial, and a NAME.partial in the way is "
               "refused; --resume continues it. Devices and FIFOs are written in place. "
               "Under mpirun (or srun), the batch is spread over the job's processes and rank 0 "
               "writes every file, the same bytes as one process. "
               "'verdalis-batch join --help' tells how to join the tables of split batches.");

    BatchOptions o;
    results::BatchParams& p = o.params;
    // Lists, grid and seed are taken as text and converted after the parse, so defaults go through
    // the same parser as the user's values. The defaults must be in place before
    // capture_default_str, which copies the current value into the help.
    std::string percentText = DefaultOf("--percent"), deathText = DefaultOf("--death-age"),
                gridText = DefaultOf("--grid"), seedText;
    std::int64_t runs = p.runs.Count(), firstRun = p.runs.First();
    AddParam(app, "--percent", percentText)->capture_default_str();
    AddParam(app, "--death-age", deathText)->capture_default_str();
    AddParamFlag(app, "--random-cells", p.randomCells);
    AddParam(app, "--steps", p.steps)
        ->capture_default_str()
        ->check(InRange<std::int32_t>(0, kMaxSteps));
    AddParam(app, "--runs", runs)->capture_default_str()->check(InRange<std::int64_t>(1));
    AddParam(app, "--first-run", firstRun)->capture_default_str()->check(InRange<std::int64_t>(1));
    std::string partOfText;
    app.add_option("--part-of", partOfText,
                   "FIRST-LAST: the runs of the whole batch this one is a part of, split "
                   "with --first-run and --runs; its files say so, and join checks that "
                   "the parts make up that batch, each run once");
    AddParam(app, "--seed", seedText);
    AddParam(app, "--grid", gridText)->capture_default_str();
    std::string startPath;
    AddParam(app, "--start", startPath)->type_name("FILE");
    app.add_option("--threads", o.threads,
                   "threads, at most 1024: a run on each, and the last runs share them when "
                   "fewer are left than threads (default: one per CPU this process may run on, "
                   "as taskset or mpirun's binding allow)")
        ->check(InRange<int>(1, kMaxThreads));
    app.add_option("--table", o.tablePath,
                   "CSV of every step of every run (default, or -: standard output)");
    app.add_option("--stats", o.statsPath,
                   "CSV of statistics per combination and step (-: standard output)");
    app.add_option("--png", o.pngPath,
                   "PNG of the first run's image after its last step (-: standard output)");
    auto* frames = app.add_option("--frames", o.framesDir,
                                  "folder for the first run's images, "
                                  "frame_000000.png, ...");
    app.add_option("--every", o.every, "steps between two frames")
        ->capture_default_str()
        ->check(InRange<std::int32_t>(1))
        ->needs(frames);
    auto* movie = app.add_option("--movie", o.moviePath,
                                 "a movie of the runs side by side, one labelled tile a run, "
                                 "stepping together; the name chooses the format: " +
                                     movie::MovieExtensions() + " (.mkv is lossless)");
    app.add_option("--movie-tiles", o.movieTiles,
                   "runs (a tile for every run, at most 64) or combinations (the first run of "
                   "each)")
        ->capture_default_str()
        ->check(CLI::IsMember({"runs", "combinations"}))
        ->needs(movie);
    o.movieFps = movie::kDefaultFps;
    app.add_option("--fps", o.movieFps, "the movie's frames a second")
        ->capture_default_str()
        ->check(InRange<int>(movie::kMinFps, movie::kMaxFps))
        ->needs(movie);
    AddParam(app, "--table-every", p.tableEvery)
        ->capture_default_str()
        ->check(InRange<std::int32_t>(1));
    AddParamFlag(app, "--seed-column", p.seedColumn);
    app.add_flag("--quiet", o.quiet, "no progress bar and no hint at the end: errors only");
    app.add_flag("--resume", o.resume,
                 "continue the interrupted batch in the table's NAME.partial, given the same "
                 "options (the seed may be left out)");

    try {
        // CLI11 reads "--percent=" as "--percent" with its value still to
        // come, and would take the next word for it: the empty value goes
        // in as a word of its own, and is refused as any empty value is.
        std::vector<std::string> names;
        // words holds pointers into these strings, and a reallocation could move them and leave
        // the pointers dangling. Each argument adds at most one name, so argc is room enough.
        names.reserve(static_cast<std::size_t>(argc));
        std::vector<const char*> words;
        for (int i = 0; i < argc; ++i) {
            const std::string_view word = argv[i];
            // Matches only when the first equals sign is the last character: --percent= is split,
            // while --table=a= keeps its value a= and passes unchanged. The length test leaves out
            // --=, which names no option.
            if (i == 0 || !word.starts_with("--") || word.size() < 4 ||
                word.find('=') != word.size() - 1) {
                words.push_back(argv[i]);
                continue;
            }
            words.push_back(names.emplace_back(word.substr(0, word.size() - 1)).c_str());
            words.push_back("");
        }
        app.parse(static_cast<int>(words.size()), words.data());
        p.percents = ParseValues(percentText, "--percent");
        p.deathAges = ParseValues(deathText, "--death-age");
        std::tie(p.cols, p.rows) = ParseGrid(gridText);
        // Comes after ParseGrid, whose result a world file may replace. gridText is never a sign
        // of --grid being given, as it holds the default, so the count is asked.
        if (app.count("--start") > 0) ReadStartFile(o, startPath, app.count("--grid") > 0);
        // The count catches --seed given an empty value, which would otherwise quietly get a seed
        // from the clock.
        o.seedGiven = !seedText.empty() || app.count("--seed") > 0;
        p.seed = o.seedGiven ? ParseSeed(seedText) : ClockSeed();
        // Both numbers are at least 1 by their range checks, so this subtraction cannot overflow,
        // whereas adding them could.
        if (runs > std::numeric_limits<std::int64_t>::max() - firstRun)
            throw BadInput("--runs: --first-run plus --runs is too large");
        p.runs = results::RunNumbers(firstRun, runs);
        if (app.count("--part-of") > 0) o.partOf = ParsePartOf(partOfText, o);
        // Counts of runs and steps of the whole batch must fit 64 bits.
        std::int64_t steps = 0;
        // From here on runs counts the runs of all combinations, each product being formed only if
        // the one before fitted. With 9 percents, 3 death ages and 100 runs it is 2700, and 1000
        // steps make 2700 x 1001 = 2702700, as step 0 counts too.
        if (__builtin_mul_overflow(static_cast<std::int64_t>(p.percents.size()),
                                   static_cast<std::int64_t>(p.deathAges.size()), &runs) ||
            __builtin_mul_overflow(runs, p.runs.Count(), &runs) ||
            __builtin_mul_overflow(runs, std::int64_t{p.steps} + 1, &steps))
            throw BadInput("--runs: the batch would have too many runs to count");
        for (const auto& [option, path] :
             {std::pair{"--table", &o.tablePath}, std::pair{"--stats", &o.statsPath},
              std::pair{"--png", &o.pngPath}, std::pair{"--frames", &o.framesDir},
              std::pair{"--movie", &o.moviePath}})
            if (app.count(option) && path->empty())
                throw BadInput(std::string(option) + ": empty path");
        // More threads than runs would only wait; threads never change the results.
        if (o.threads == 0) o.threads = std::min(UsableCpus(), kMaxThreads);
        // Keeps the thread count before it is cut to the number of runs: 16 threads for 4 runs
        // give cores 16 and threads 4.
        o.cores = o.threads;
        // Compared in 64 bits because runs may exceed an int; the smaller value is at most
        // o.threads, so the cast back loses nothing.
        o.threads = static_cast<int>(std::min<std::int64_t>(o.threads, runs));
        // Last of the checks, so that it sees the final grid, runs, outputs and thread count.
        if (checkMemory) CheckMemory(o, AvailableMemory());
    } catch (const CLI::CallForHelp& e) {
        // Help and version requests are kinds of ParseError in CLI11, so their handlers must stand
        // before that one, or asking for help would be reported as bad input.
        exitStatus = app.exit(e, out, err);
        return std::nullopt;
    } catch (const CLI::CallForVersion& e) {
        exitStatus = app.exit(e, out, err);
        return std::nullopt;
    } catch (const CLI::ParseError& e) {
        exitStatus = results::Report(err, "verdalis-batch", std::string(e.what()) + " (see --help)",
                                     results::Exit::BadInput);
        return std::nullopt;
    } catch (const BadInput& e) {
        exitStatus = results::Report(err, "verdalis-batch", e.what(), results::Exit::BadInput);
        return std::nullopt;
    }
    // Built from argv itself, not from the split words, so the line shows the arguments as they
    // were given.
    o.commandLine = QuoteCommandLine(argc, argv);
    exitStatus = results::StatusOf(results::Exit::Done);
    return o;
}

} // namespace verdalis::batch
