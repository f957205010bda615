// Batches, statistics and results files as columns for pandas. The rows come
// from the batch tool's own runner, writers and readers, so a frame holds
// what the tool's file holds.
#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <map>
#include <optional>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <variant>

#include "batch_limits.h"
#include "batch_version.h"
#include "binding.h"
#include "completeness.h"
#include "ensemble_movie.h"
#include "movie_writer.h"
#include "params.h"
#include "plan.h"
#include "readers.h"
#include "runner.h"
#include "step_stats.h"
#include "values.h"
#include "writers.h"

namespace verdalis::python {

namespace {

using results::BadInput;
using results::BatchParams;

// A file's columns, filled from rows of CSV text as the writers make them or
// value by value, and handed to Python as numpy arrays.
class Columns {
public:
    explicit Columns(std::string_view header, std::string_view fractions = {})
    {
        const auto fractionNames = results::Split(fractions, ',');
        for (const std::string_view name : results::Split(header, ',')) {
            names_.emplace_back(name);
            fraction_.push_back(std::find(fractionNames.begin(), fractionNames.end(), name) !=
                                fractionNames.end());
        }
        whole_.resize(names_.size());
        real_.resize(names_.size());
    }

    void Reserve(std::size_t rows)
    {
        for (std::size_t c = 0; c < names_.size(); ++c) {
            if (fraction_[c])
                real_[c].reserve(rows);
            else
                whole_[c].reserve(rows);
        }
    }

    // Rows "a,b,...\n" with one field a column.
    void AddRows(std::string_view text)
    {
        const char* at = text.data();
        const char* const end = at + text.size();
        while (at < end) {
            for (std::size_t c = 0; c < names_.size(); ++c) {
                const char* fieldEnd = at;
                while (fieldEnd < end && *fieldEnd != ',' && *fieldEnd != '\n')
                    ++fieldEnd;
                const bool last = c + 1 == names_.size();
                if (fieldEnd == end || (*fieldEnd == '\n') != last)
                    throw std::logic_error("a row without " + std::to_string(names_.size()) +
                                           " fields");
                if (fraction_[c])
                    real_[c].push_back(ParseReal({at, fieldEnd}));
                else
                    whole_[c].push_back(ParseWhole({at, fieldEnd}));
                at = fieldEnd + 1;
            }
            ++rows_;
        }
    }

    std::vector<std::int64_t>& Whole(std::string_view name) { return whole_[Index(name)]; }
    std::vector<double>& Real(std::string_view name) { return real_[Index(name)]; }
    // After values were added by name: every column now holds this many.
    void SetRows(std::size_t rows) { rows_ = rows; }

    // Whole numbers alone: one (columns, rows) array, which a frame takes as
    // its block without a copy. Otherwise a dict of arrays by name.
    py::object Release()
    {
        const std::size_t n = names_.size();
        if (std::none_of(fraction_.begin(), fraction_.end(), [](bool f) { return f; })) {
            py::array_t<std::int64_t> block({n, rows_});
            for (std::size_t c = 0; c < n; ++c) {
                std::copy_n(whole_[c].data(), rows_, block.mutable_data(c));
                std::vector<std::int64_t>().swap(whole_[c]);
            }
            return block;
        }
        py::dict columns;
        for (std::size_t c = 0; c < n; ++c)
            columns[py::str(names_[c])] =
                fraction_[c] ? py::array(py::array_t<double>(rows_, real_[c].data()))
                             : py::array(py::array_t<std::int64_t>(rows_, whole_[c].data()));
        return columns;
    }

private:
    std::size_t Index(std::string_view name) const
    {
        const auto it = std::find(names_.begin(), names_.end(), name);
        if (it == names_.end()) throw std::logic_error("no column " + std::string(name));
        return static_cast<std::size_t>(it - names_.begin());
    }

    static std::int64_t ParseWhole(std::string_view text)
    {
        std::int64_t value = 0;
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (ec != std::errc() || end != text.data() + text.size())
            throw std::logic_error("not a whole number: " + std::string(text));
        return value;
    }

    static double ParseReal(std::string_view text)
    {
        if (text == "NA") return std::nan("");
        double value = 0;
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (ec != std::errc() || end != text.data() + text.size())
            throw std::logic_error("not a number: " + std::string(text));
        return value;
    }

    std::vector<std::string> names_;
    std::vector<bool> fraction_;
    std::vector<std::vector<std::int64_t>> whole_;
    std::vector<std::vector<double>> real_;
    std::size_t rows_ = 0;
};

Columns TableColumns() { return Columns(results::kTableColumns); }
Columns StatsColumns() { return Columns(results::kStatsColumns, results::kStatsFractionColumns); }

// A parameter's value as Python holds it; none for a value that is not there.
std::optional<py::object> PyValue(const results::ParamValue& value)
{
    return std::visit(
        [](const auto& v) -> std::optional<py::object> {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, results::GridSize>)
                return py::make_tuple(v.rows, v.cols); // numpy's (rows, cols)
            else if constexpr (std::is_same_v<T, std::optional<results::StartId>>)
                return v ? std::optional<py::object>(py::cast(v->name)) : std::nullopt;
            else if constexpr (std::is_same_v<T, std::optional<std::string>>)
                return v ? std::optional<py::object>(py::cast(*v)) : std::nullopt;
            else
                return py::cast(v);
        },
        value);
}

// A header's parameters under the names of batch()'s arguments, one a row of
// the parameter table.
py::dict AttrsOf(const results::Header& header)
{
    py::dict attrs;
    attrs["program"] = header.program;
    attrs["results_version"] = header.resultsVersion;
    for (const results::Param& param : results::ParamTable()) {
        const results::ParamValue value = param.value(header.params);
        // What the column header says is there only when it is.
        if (param.key.empty() && value == results::ParamValue(false)) continue;
        if (const auto object = PyValue(value)) attrs[py::str(param.keyword)] = *object;
        if (const auto* start = std::get_if<std::optional<results::StartId>>(&value);
            start && *start)
            attrs[py::str(std::string(param.keyword) + "_sha256")] = (*start)->sha256;
    }
    if (!header.parts.empty()) attrs["parts"] = header.parts;
    attrs["command"] = header.command;
    return attrs;
}

// The defaults of batch()'s and World()'s arguments that are plain numbers,
// under their names.
py::dict Defaults()
{
    py::dict defaults;
    for (const results::Param& param : results::ParamTable())
        if (const auto number = results::HeaderNumber<std::int64_t>(
                param.defaultText, std::numeric_limits<std::int64_t>::min()))
            defaults[py::str(param.keyword)] = *number;
    return defaults;
}

// The batch's runs as they are handed on in order, as the table writes them.
class TableRows : public results::RunSink {
public:
    TableRows(const BatchParams& params, Columns& columns) : params_(params), columns_(columns) {}
    void RunDone(const results::RunResult& result) override
    {
        columns_.AddRows(results::TableWriter::Rows(params_, result));
    }

private:
    const BatchParams& params_;
    Columns& columns_;
};

// Stops the batch once Python's signal handlers raise, and calls Python's
// progress(runs_done, runs, steps_done, steps) a few times a second; an
// exception of progress stops the batch too and is raised by Rethrow.
class PythonTicker : public batch::BatchTicker {
public:
    PythonTicker(SignalPoll& poll, std::atomic<bool>& stop, const py::object& progress,
                 const batch::BatchProgress& counts, const batch::BatchPlan& plan)
        : poll_(poll), stop_(stop), progress_(progress), counts_(counts), runs_(plan.JobCount()),
          steps_(plan.JobCount() * plan.params.steps)
    {
    }

    void Tick() override
    {
        using namespace std::chrono_literals;
        if (poll_.Interrupted()) stop_ = true;
        const auto now = std::chrono::steady_clock::now();
        if (progress_.is_none() || stop_ || now < next_) return;
        next_ = now + 100ms;
        py::gil_scoped_acquire gil;
        Report();
    }

    // With the GIL held.
    void Report()
    {
        if (progress_.is_none() || error_) return;
        try {
            progress_(counts_.runsWritten.load(), runs_, counts_.steps.load(), steps_);
        } catch (...) {
            error_ = std::current_exception();
            stop_ = true;
        }
    }

    // With the GIL held.
    void Rethrow() const
    {
        if (error_) std::rethrow_exception(error_);
    }

private:
    SignalPoll& poll_;
    std::atomic<bool>& stop_;
    const py::object& progress_;
    const batch::BatchProgress& counts_;
    const std::int64_t runs_, steps_;
    std::chrono::steady_clock::time_point next_{};
    std::exception_ptr error_;
};

// The command line of verdalis-batch that writes the same table: the words
// given, and the seed drawn when none was.
std::string CommandOf(std::vector<std::string> words, const batch::BatchOptions& options)
{
    if (!options.seedGiven) words.push_back("--seed=" + std::to_string(options.params.seed));
    std::vector<const char*> argv{"verdalis-batch"};
    for (const std::string& word : words)
        argv.push_back(word.c_str());
    return batch::QuoteCommandLine(static_cast<int>(argv.size()), argv.data());
}

// A frame held in memory, unlike a file, must fit it.
void CheckFrameMemory(double rows, std::size_t columns)
{
    const double needed = rows * static_cast<double>(columns) * sizeof(std::int64_t);
    const double available = batch::AvailableMemory();
    if (needed <= available) return;
    const std::string message = "the table of " + std::to_string(static_cast<std::int64_t>(rows)) +
                                " rows needs about " + batch::FormatBytes(needed) +
                                " of memory, more than the " + batch::FormatBytes(available) +
                                " available";
    PyErr_SetString(PyExc_MemoryError, message.c_str());
    throw py::error_already_set();
}

py::tuple RunBatch(const std::vector<std::string>& words, const py::object& progress)
{
    const batch::BatchOptions options = ParseOptions(words, true);
    const batch::BatchPlan plan = batch::PlanOf(options);
    const double rows =
        static_cast<double>(plan.JobCount()) * static_cast<double>(plan.params.KeptStepCount());
    Columns table = TableColumns();
    CheckFrameMemory(rows, results::Split(results::kTableColumns, ',').size());
    table.Reserve(static_cast<std::size_t>(rows));
    TableRows sink(plan.params, table);
    // Refused, and its file opened, before any run.
    const std::unique_ptr<movie::MovieWriter> movie = batch::OpenEnsembleMovie(options);
    SignalPoll poll;
    std::atomic<bool> stop{false};
    batch::BatchProgress counts;
    PythonTicker ticker(poll, stop, progress, counts, plan);
    bool complete = false;
    {
        py::gil_scoped_release release;
        complete = batch::RunBatch(plan, sink, nullptr, &counts, &stop, &ticker);
    }
    poll.RaiseIfInterrupted();
    ticker.Rethrow();
    if (complete) ticker.Report(); // the last call shows every run done
    ticker.Rethrow();
    if (movie) {
        {
            py::gil_scoped_release release;
            if (batch::RenderEnsemble(plan, batch::ParseMovieTiles(options.movieTiles), *movie,
                                      [&poll] { return poll.Interrupted(); }))
                movie->Finish();
        }
        poll.RaiseIfInterrupted();
    }
    results::Header header;
    header.program = batch::kProgramAndVersion;
    header.params = plan.params;
    header.command = CommandOf(words, options);
    return py::make_tuple(table.Release(), AttrsOf(header));
}

// One setting of the inputs a table's rows name.
struct Setting {
    std::int32_t percent, deathAge;
    bool randomCells;
    auto operator<=>(const Setting&) const = default;
};

std::string Describe(std::int64_t run, const Setting& s)
{
    return "run " + std::to_string(run) + " (percent " + std::to_string(s.percent) +
           ", death age " + std::to_string(s.deathAge) + ", random cells " +
           std::to_string(int{s.randomCells}) + ")";
}

std::int32_t Int32(std::int64_t value, std::string_view column)
{
    if (value < INT32_MIN || value > INT32_MAX)
        throw BadInput("the " + std::string(column) + " " + std::to_string(value) +
                       " in the table is not a 32-bit integer");
    return static_cast<std::int32_t>(value);
}

using Column = py::array_t<std::int64_t, py::array::c_style | py::array::forcecast>;

// The statistics of a table's rows, in any order, as --stats writes them:
// settings in the order they first appear, each over all its runs, step by
// step from 0 to the last step of the table.
py::object StatsOf(const std::vector<Column>& table)
{
    const auto names = results::Split(results::kTableColumns, ',');
    if (table.size() != names.size()) throw std::invalid_argument("not the table's columns");
    const auto column = [&](std::string_view name) {
        return table[static_cast<std::size_t>(std::find(names.begin(), names.end(), name) -
                                              names.begin())]
            .data();
    };
    const std::size_t rows = static_cast<std::size_t>(table.front().size());
    for (const Column& c : table)
        if (static_cast<std::size_t>(c.size()) != rows)
            throw std::invalid_argument("the table's columns differ in length");
    if (rows == 0) throw BadInput("the table has no rows");
    const std::int64_t *run = column("run"), *percent = column("percent"),
                       *deathAge = column("death_age"), *random = column("random_cells"),
                       *step = column("step"), *live = column("live");

    std::int64_t lastStep = 0;
    for (std::size_t i = 0; i < rows; ++i) {
        if (step[i] < 0 || step[i] > results::kMaxSteps)
            throw BadInput("the step " + std::to_string(step[i]) + " in the table is not one of " +
                           "0 to " + std::to_string(results::kMaxSteps));
        if (live[i] < 0)
            throw BadInput("the live count " + std::to_string(live[i]) +
                           " in the table is negative");
        lastStep = std::max(lastStep, step[i]);
    }
    // Each run's rows, settings in the order they first appear.
    std::vector<Setting> order;
    std::map<Setting, std::map<std::int64_t, std::vector<std::size_t>>> runs;
    for (std::size_t i = 0; i < rows; ++i) {
        const Setting s{Int32(percent[i], "percent"), Int32(deathAge[i], "death age"),
                        random[i] != 0};
        auto [at, added] = runs.try_emplace(s);
        if (added) order.push_back(s);
        at->second[run[i]].push_back(i);
    }
    // Every run holds each step 0 to lastStep once, checked on its own rows
    // sorted by step: memory follows the rows, never the step values, and a
    // run that passes has lastStep + 1 rows, so the sums below fit them too.
    for (const Setting& s : order)
        for (auto& [number, at] : runs[s]) {
            std::stable_sort(at.begin(), at.end(),
                             [&](std::size_t a, std::size_t b) { return step[a] < step[b]; });
            std::size_t k = 0;
            for (; k < at.size() && step[at[k]] == static_cast<std::int64_t>(k); ++k) {
            }
            if (k < at.size() && k > 0 && step[at[k]] == step[at[k - 1]])
                throw BadInput(Describe(number, s) + " holds step " + std::to_string(step[at[k]]) +
                               " twice");
            if (k <= static_cast<std::size_t>(lastStep))
                throw BadInput(Describe(number, s) + " lacks step " + std::to_string(k) +
                               " of 0 to " + std::to_string(lastStep) +
                               ": the statistics need every step");
        }
    Columns stats = StatsColumns();
    results::StepStats sums(static_cast<std::int32_t>(lastStep));
    std::vector<std::int64_t> counts(static_cast<std::size_t>(lastStep) + 1);
    for (const Setting& s : order) {
        sums.Reset(static_cast<std::int32_t>(lastStep));
        for (const auto& [number, at] : runs[s]) {
            for (std::size_t k = 0; k < counts.size(); ++k)
                counts[k] = live[at[k]];
            sums.Add(counts);
        }
        stats.AddRows(sums.Rows({s.percent, s.deathAge}, s.randomCells));
    }
    return stats.Release();
}

// A file's columns and attrs, read without the GIL by read(columns), which
// returns the header and fills the columns until poll says stop.
template <class Read> py::tuple ReadFile(Columns columns, Read read)
{
    SignalPoll poll;
    py::dict attrs;
    {
        results::Header header;
        std::optional<results::Extent> extent;
        {
            py::gil_scoped_release release;
            std::tie(header, extent) = read(columns, poll);
        }
        poll.RaiseIfInterrupted();
        attrs = AttrsOf(header);
        // A table read in part claims only the runs it holds.
        if (extent && !extent->Complete()) {
            attrs.attr("pop")("runs");
            attrs.attr("pop")("run_numbers", py::none());
            attrs["partial"] = true;
            attrs["whole_runs"] = extent->held;
            attrs["header_runs"] = extent->claimed;
        }
    }
    return py::make_tuple(columns.Release(), attrs);
}

// A table's rows as the frame takes them: a --seed-column table's rows
// without their seed, which attrs hold and the frame gets back as a uint64
// column, as int64 cannot hold it all.
void AddRun(const BatchParams& p, const results::TableRun& run, Columns& table)
{
    if (!p.seedColumn) {
        table.AddRows(run.text);
        return;
    }
    const std::string seed = std::to_string(p.seed) + ',';
    std::string rows;
    rows.reserve(run.text.size());
    for (std::size_t at = 0; at < run.text.size();) {
        const std::size_t end = run.text.find('\n', at) + 1;
        rows.append(run.text, at + seed.size(), end - at - seed.size());
        at = end;
    }
    table.AddRows(rows);
}

// partial: the whole runs of a table that ends early, which attrs then count;
// otherwise a table short of any run its header names is refused.
py::tuple ReadTable(const std::string& path, bool partial)
{
    return ReadFile(TableColumns(), [&](Columns& table, SignalPoll& poll) {
        results::TableReader reader(path);
        const results::Extent extent =
            results::ReadRuns(reader, !partial, [&](const results::TableRun& run) {
                AddRun(reader.Params(), run, table);
                return !poll.Interrupted();
            });
        return std::pair{reader.Head(), std::optional(extent)};
    });
}

py::tuple ReadStats(const std::string& path)
{
    return ReadFile(StatsColumns(), [&](Columns& stats, SignalPoll& poll) {
        results::StatsReader reader(path);
        const BatchParams& p = reader.Params();
        results::CombinationStats c;
        while (!poll.Interrupted() && reader.Next(c)) {
            auto &percent = stats.Whole("percent"), &deathAge = stats.Whole("death_age"),
                 &random = stats.Whole("random_cells"), &step = stats.Whole("step"),
                 &n = stats.Whole("n");
            for (std::size_t i = 0; i < c.mean.size(); ++i) {
                percent.push_back(c.combination.percent);
                deathAge.push_back(c.combination.deathAge);
                random.push_back(p.randomCells);
                step.push_back(static_cast<std::int64_t>(i));
                n.push_back(c.runs);
            }
            const auto append = [](auto& column, const auto& values) {
                column.insert(column.end(), values.begin(), values.end());
            };
            append(stats.Real("mean"), c.mean);
            append(stats.Real("sd"), c.sd);
            append(stats.Whole("min"), c.min);
            append(stats.Whole("max"), c.max);
            append(stats.Real("extinct"), c.extinct);
            stats.SetRows(step.size());
        }
        return std::pair{reader.Head(), std::optional<results::Extent>()};
    });
}

} // namespace

void BindTables(py::module_& module)
{
    module.attr("TABLE_COLUMNS") = py::tuple(py::cast(results::Split(results::kTableColumns, ',')));
    module.attr("STATS_COLUMNS") = py::tuple(py::cast(results::Split(results::kStatsColumns, ',')));
    module.attr("DEFAULTS") = Defaults();
    module.def("run_batch", &RunBatch, py::arg("words"), py::arg("progress") = py::none(),
               "The table of verdalis-batch WORDS as (columns, attrs); progress, unless None, "
               "is called as progress(runs_done, runs, steps_done, steps) a few times a second "
               "and once at the end.");
    module.def("stats_of", &StatsOf, py::arg("columns"),
               "The statistics of the table's columns, in TABLE_COLUMNS order.");
    module.def("read_table", &ReadTable, py::arg("path"), py::arg("partial") = false,
               "A table file as (columns, attrs); partial: its whole runs, if it ends early.");
    module.def("read_stats", &ReadStats, py::arg("path"), "A statistics file as (columns, attrs).");
}

} // namespace verdalis::python
