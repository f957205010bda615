// verdalis.World: one world stepped from Python, its cells as read-only numpy
// views and its picture as an RGB array or, for notebooks, a PNG.
#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "binding.h"
#include "memory.h"
#include "movie_writer.h"
#include "png_writer.h"
#include "run.h"
#include "run_seed.h"
#include "start.h"
#include "world.h"
#include "world_file.h"

namespace verdalis::python {

namespace {

// Calls of fewer cell-steps than this (about a millisecond) keep the GIL:
// letting it go and taking it back would cost more than other threads gain.
constexpr double kReleaseCellSteps = 1 << 18;

const batch::BatchOptions& OneSetting(const batch::BatchOptions& options)
{
    if (options.params.percents.size() != 1 || options.params.deathAges.size() != 1)
        throw results::BadInput("a world takes one percent and one death age");
    return options;
}

// Whether the words give the option, as the module writes them ("--percent=10").
bool Gives(const std::vector<std::string>& words, std::string_view option)
{
    for (const std::string& word : words)
        if (word.starts_with(option) && word.size() > option.size() && word[option.size()] == '=')
            return true;
    return false;
}

// A world set up as run `run` of a batch with this seed is, so that its
// steps are those of that run's rows. A world file goes on with the percent
// and death age it was saved with, unless the words give others.
class PyWorld {
public:
    explicit PyWorld(const std::vector<std::string>& words)
        : PyWorld(OneSetting(ParseOptions(words, false)), Gives(words, "--percent"),
                  Gives(words, "--death-age"), Gives(words, "--threads"))
    {
    }

    std::int64_t StepCount() const { return run_->world().StepCount(); }
    std::int64_t Live() const { return run_->world().LiveCount(); }
    std::optional<std::uint64_t> Seed() const { return run_->BaseSeed(); }
    std::int64_t Run() const { return run_->Number(); }
    std::int32_t Percent() const { return run_->Inputs().percent; }
    std::int32_t DeathAge() const { return run_->Inputs().deathAge; }
    bool RandomCells() const { return run_->RandomCells(); }
    py::tuple Grid() const { return py::make_tuple(run_->world().Rows, run_->world().Cols); }

    py::array_t<std::int64_t> Step(std::int64_t n)
    {
        if (n < 0) throw results::BadInput("n: '" + std::to_string(n) + "' is below 0");
        CheckIdle();
        const RefreshAtEnd refresh{*this};
        py::array_t<std::int64_t> live(n);
        std::int64_t* out = live.mutable_data();
        const auto keep = [out](std::int64_t count, std::int64_t done) {
            out[done - 1] = count;
            return true;
        };
        if (static_cast<double>(n) * static_cast<double>(run_->world().Cols) *
                static_cast<double>(run_->world().Rows) <
            kReleaseCellSteps) {
            run_->Go(n, keep);
            return live;
        }
        stepping_ = true;
        SignalPoll poll;
        {
            py::gil_scoped_release release;
            if (!poll.Interrupted())
                run_->Go(n, [&](std::int64_t count, std::int64_t done) {
                    return keep(count, done) && !poll.Interrupted();
                });
        }
        stepping_ = false;
        poll.RaiseIfInterrupted();
        return live;
    }

    // A frame of the world now, then one every `every` steps for `steps`
    // steps, as verdalis --movie makes them. The movie is whole or not there.
    py::array_t<std::int64_t> Movie(const std::string& path, std::int64_t steps, int fps,
                                    std::int64_t every)
    {
        if (steps < 0) throw results::BadInput("steps: '" + std::to_string(steps) + "' is below 0");
        if (every < 1) throw results::BadInput("every: '" + std::to_string(every) + "' is below 1");
        CheckIdle();
        const RefreshAtEnd refresh{*this};
        const TImage& image = run_->world().DrawImage();
        movie::MovieWriter movie(path, "", image.Width(), image.Height(), fps);
        movie.Add(image);
        py::array_t<std::int64_t> live(steps);
        std::int64_t* out = live.mutable_data();
        stepping_ = true;
        SignalPoll poll;
        {
            py::gil_scoped_release release;
            try {
                run_->Go(steps, [&](std::int64_t count, std::int64_t done) {
                    out[done - 1] = count;
                    if (done % every == 0) movie.Add(image);
                    return !poll.Interrupted();
                });
                if (!poll.Interrupted()) movie.Finish();
            } catch (...) {
                stepping_ = false;
                throw;
            }
        }
        stepping_ = false;
        poll.RaiseIfInterrupted();
        return live;
    }
    // A world file the window and --start take up again, exactly.
    void Save(const std::string& path) const
    {
        CheckIdle();
        results::WriteWorldFile(path, run_->Snapshot());
    }

    enum class Field { State, Age, Gray };
    // A field of every cell, shaped (rows, cols), that follows the world:
    // ages as the world holds them, states and grays as copies that every
    // call which steps the world brings up to date (the world holds a state
    // in a byte and works a gray out from it and the age).
    static py::array View(const py::object& self, Field field)
    {
        PyWorld& me = self.cast<PyWorld&>();
        const World& world = me.run_->world();
        const std::int32_t* cells = world.Ages().data();
        if (field != Field::Age) {
            auto& copy = field == Field::State ? me.states_ : me.grays_;
            if (copy.empty()) {
                me.CheckIdle();
                copy.resize(world.Ages().size());
                me.Refresh();
            }
            cells = copy.data();
        }
        const auto cols = static_cast<py::ssize_t>(world.Cols);
        constexpr auto cell = static_cast<py::ssize_t>(sizeof(std::int32_t));
        py::array view(py::dtype::of<std::int32_t>(), {py::ssize_t{world.Rows}, cols},
                       {cols * cell, cell}, cells, self);
        py::detail::array_proxy(view.ptr())->flags &= ~py::detail::npy_api::NPY_ARRAY_WRITEABLE_;
        return view;
    }

    py::array_t<std::uint8_t> Image() const
    {
        CheckIdle();
        const TImage& image = run_->world().DrawImage();
        const auto height = static_cast<py::ssize_t>(image.Height());
        const auto width = static_cast<py::ssize_t>(image.Width());
        py::array_t<std::uint8_t> rgb({height, width, py::ssize_t{3}});
        std::uint8_t* out = rgb.mutable_data();
        for (int y = 0; y < image.Height(); ++y) {
            const std::uint32_t* row = image.Row(y);
            for (int x = 0; x < image.Width(); ++x) {
                *out++ = static_cast<std::uint8_t>(row[x] >> 16);
                *out++ = static_cast<std::uint8_t>(row[x] >> 8);
                *out++ = static_cast<std::uint8_t>(row[x]);
            }
        }
        return rgb;
    }

    // The picture as the bytes of a PNG file, by the writer of
    // verdalis-batch --png.
    py::bytes Png() const
    {
        CheckIdle();
        char* data = nullptr;
        std::size_t size = 0;
        std::unique_ptr<std::FILE, int (*)(std::FILE*)> memory(open_memstream(&data, &size),
                                                               &std::fclose);
        if (!memory) throw std::bad_alloc();
        try {
            batch::WritePng(memory.get(), run_->world().DrawImage(), "the picture");
        } catch (...) {
            memory.reset();
            std::free(data);
            throw;
        }
        memory.reset(); // data and size are final once the stream is closed
        const std::unique_ptr<char, void (*)(void*)> bytes(data, &std::free);
        return {bytes.get(), size};
    }

private:
    // The copies of states and grays that views read, as the world is now.
    void Refresh()
    {
        const World& world = run_->world();
        if (!states_.empty())
            std::copy(world.States().begin(), world.States().end(), states_.begin());
        for (std::size_t i = 0; i < grays_.size(); ++i)
            grays_[i] = world.GrayAt(i);
    }
    // Refreshes the copies when a call that steps the world ends, however.
    struct RefreshAtEnd {
        PyWorld& world;
        ~RefreshAtEnd() { world.Refresh(); }
    };

    // A long step lets the GIL go, so another thread may call meanwhile.
    void CheckIdle() const
    {
        if (stepping_) throw std::runtime_error("the world is stepping in another thread");
    }

    // The memory is checked first, as every program checks it; the world is
    // made without the GIL, row by row, and a Ctrl-C meanwhile calls it off,
    // frees what was made and raises.
    PyWorld(const batch::BatchOptions& o, bool percentGiven, bool deathAgeGiven, bool threadsGiven)
    {
        const bool saved = o.start && o.start->world;
        results::CheckWorldMemory(
            o.params.cols, o.params.rows,
            results::PaintedWorldBytes(o.params.cols, o.params.rows, saved, 0));
        const GivenInputs given{
            .percent = percentGiven ? std::optional(o.params.percents.front()) : std::nullopt,
            .deathAge = deathAgeGiven ? std::optional(o.params.deathAges.front()) : std::nullopt};
        SignalPoll poll;
        {
            py::gil_scoped_release release;
            try {
                run_ = std::make_unique<verdalis::Run>(
                    WorldConfig{.cols = o.params.cols,
                                .rows = o.params.rows,
                                .keepGoing = [&poll] { return !poll.Interrupted(); },
                                .random = RandomSource::Fixed(0),
                                .paint = true,
                                .threads = threadsGiven ? o.cores
                                                        : DefaultThreads(o.params.cols,
                                                                         o.params.rows, o.cores)},
                    results::RunStartOf(o.start));
                run_->Repeat(SeedOf(o), o.params.runs.First());
                run_->Begin(
                    run_->Start().InputsFor(given, {.percent = o.params.percents.front(),
                                                    .deathAge = o.params.deathAges.front()}),
                    o.params.randomCells);
                run_->world().KeepGoingWith({}); // the poll ends with this call
            } catch (const Interrupted&) {
                run_.reset();
            }
        }
        poll.RaiseIfInterrupted();
        if (PyErr_CheckSignals() != 0) throw py::error_already_set();
    }

    // A world file without a seed goes on with its own random numbers, as it
    // would have gone on when saved; anything else is a batch run, with the
    // seed given or one drawn.
    static std::optional<std::uint64_t> SeedOf(const batch::BatchOptions& o)
    {
        if (!o.seedGiven && o.start && o.start->world) return std::nullopt;
        return o.params.seed;
    }

    std::unique_ptr<verdalis::Run> run_;
    std::atomic<bool> stepping_{false};
    std::vector<std::int32_t> states_, grays_; // empty until a view asks for them
};

} // namespace

void BindWorld(py::module_& module)
{
    module.attr("SHARED_STEP_CELLS") = kSharedStepCells;
    py::class_<PyWorld>(module, "World",
                        "The extension's world, made from verdalis-batch's option words; use "
                        "verdalis.World, which takes keyword arguments.")
        .def(py::init<const std::vector<std::string>&>(), py::arg("words"))
        .def("step", &PyWorld::Step, py::arg("n") = 1,
             "Runs n steps and returns the live cells after each, an int64 array of n.\n\n"
             "A long call lets other Python threads run, and Ctrl-C stops it with\n"
             "KeyboardInterrupt after the steps done so far, which the world keeps.")
        .def_property_readonly("step_count", &PyWorld::StepCount,
                               "Steps since the set-up (the table's step column).")
        .def_property_readonly("live", &PyWorld::Live, "The live cells now.")
        .def_property_readonly("seed", &PyWorld::Seed,
                               "The batch seed this world's run is of; None for a world file "
                               "going on with its own random numbers.")
        .def_property_readonly("run", &PyWorld::Run, "The batch run this world is.")
        .def_property_readonly("percent", &PyWorld::Percent,
                               "The growth probability in percent a cell with a live neighbour "
                               "starts from (squared after every failed draw).")
        .def_property_readonly("death_age", &PyWorld::DeathAge,
                               "Live cells die once their age passes this many steps.")
        .def_property_readonly("random_cells", &PyWorld::RandomCells,
                               "Whether the world started with random cells besides its centre "
                               "seed (--random-cells).")
        .def_property_readonly("grid", &PyWorld::Grid,
                               "(rows, cols): the cells down and across, the arrays' shape.")
        .def_property_readonly(
            "state",
            [](const py::object& self) { return PyWorld::View(self, PyWorld::Field::State); },
            "1 for a live cell, 0 for a dead one: int32, (rows, cols), a read-only view that "
            "follows the world (copy() keeps a step's).")
        .def_property_readonly(
            "age",
            [](const py::object& self) { return PyWorld::View(self, PyWorld::Field::Age); },
            "Each cell's age as of the last step: int32, (rows, cols), a read-only view.")
        .def_property_readonly(
            "gray",
            [](const py::object& self) { return PyWorld::View(self, PyWorld::Field::Gray); },
            "The gray level each cell paints (its low 8 bits show): int32, (rows, cols), a "
            "read-only view.")
        .def("movie", &PyWorld::Movie, py::arg("path"), py::arg("steps"), py::arg("fps"),
             py::arg("every"), "Steps the world and writes its movie; see verdalis.World.movie.")
        .def("save", &PyWorld::Save, py::arg("path"),
             "Saves the world as a world file at path (a str).")
        .def("image", &PyWorld::Image,
             "The painted picture, 4 pixels a cell: a new uint8 array (height, width, 3), RGB.")
        .def("_repr_png_", &PyWorld::Png,
             "The painted picture as PNG bytes, which notebooks show for a world.");
}

} // namespace verdalis::python
