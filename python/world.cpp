// verdalis.World: one world stepped from Python, its cells as read-only numpy
// views and its picture as an RGB array.
#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <atomic>
#include <cstddef>
#include <optional>
#include <stdexcept>

#include "binding.h"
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

// A world set up as run `run` of a batch with this seed is, so that its
// steps are those of that run's rows.
class PyWorld {
public:
    explicit PyWorld(const std::vector<std::string>& words)
        : PyWorld(OneSetting(ParseOptions(words, false)))
    {
    }

    std::int64_t StepCount() const { return world_.StepCount(); }
    std::int64_t Live() const { return world_.LiveCount(); }
    std::optional<std::uint64_t> Seed() const { return seed_; }
    std::int64_t Run() const { return run_; }
    std::int32_t Percent() const { return inputs_.percent; }
    std::int32_t DeathAge() const { return inputs_.deathAge; }
    bool RandomCells() const { return randomCells_; }
    py::tuple Grid() const { return py::make_tuple(world_.Rows, world_.Cols); }

    py::array_t<std::int64_t> Step(std::int64_t n)
    {
        if (n < 0) throw results::BadInput("n: '" + std::to_string(n) + "' is below 0");
        CheckIdle();
        py::array_t<std::int64_t> live(n);
        std::int64_t* out = live.mutable_data();
        if (static_cast<double>(n) * static_cast<double>(world_.Cols) *
                static_cast<double>(world_.Rows) <
            kReleaseCellSteps) {
            for (std::int64_t i = 0; i < n; ++i)
                curve_.push_back(out[i] = world_.Step(inputs_));
            return live;
        }
        stepping_ = true;
        SignalPoll poll;
        {
            py::gil_scoped_release release;
            for (std::int64_t i = 0; i < n && !poll.Interrupted(); ++i)
                curve_.push_back(out[i] = world_.Step(inputs_));
        }
        stepping_ = false;
        poll.RaiseIfInterrupted();
        return live;
    }

    // A world file the window and --start take up again, exactly.
    void Save(const std::string& path) const
    {
        CheckIdle();
        results::WriteWorldFile(path, {.world = world_.Snapshot(),
                                       .curve = curve_,
                                       .percentText = std::to_string(inputs_.percent),
                                       .deathAgeText = std::to_string(inputs_.deathAge),
                                       .randomCells = randomCells_});
    }

    // A field of every cell, shaped (rows, cols), that follows the world.
    static py::array Field(const py::object& self, std::size_t offset)
    {
        const World& world = self.cast<const PyWorld&>().world_;
        const auto* cells = reinterpret_cast<const char*>(world.Cells().Data().data());
        const auto cols = static_cast<py::ssize_t>(world.Cols);
        constexpr auto cell = static_cast<py::ssize_t>(sizeof(TCell));
        py::array view(py::dtype::of<std::int32_t>(), {py::ssize_t{world.Rows}, cols},
                       {cols * cell, cell}, cells + offset, self);
        py::detail::array_proxy(view.ptr())->flags &= ~py::detail::npy_api::NPY_ARRAY_WRITEABLE_;
        return view;
    }

    py::array_t<std::uint8_t> Image() const
    {
        CheckIdle();
        const TImage& image = world_.DrawImage();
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

private:
    // A long step lets the GIL go, so another thread may call meanwhile.
    void CheckIdle() const
    {
        if (stepping_) throw std::runtime_error("the world is stepping in another thread");
    }

    explicit PyWorld(const batch::BatchOptions& o)
        : world_(WorldConfig{.cols = o.params.cols,
                             .rows = o.params.rows,
                             .random = RandomSource::Fixed(0),
                             .paint = true}),
          inputs_{.percent = o.params.percents.front(), .deathAge = o.params.deathAges.front()},
          seed_(SeedOf(o)), run_(o.params.runs.First()), randomCells_(o.params.randomCells)
    {
        results::BeginRun(world_, o.start.get(), inputs_.percent, randomCells_,
                          seed_ ? std::optional(RunSeed(*seed_, inputs_.percent, inputs_.deathAge,
                                                        randomCells_, run_))
                                : std::nullopt);
        if (o.start && o.start->world)
            curve_ = o.start->world->curve;
        else
            curve_.assign(1, world_.LiveCount());
    }

    // A world file without a seed goes on with its own random numbers, as it
    // would have gone on when saved; anything else is a batch run, with the
    // seed given or one drawn.
    static std::optional<std::uint64_t> SeedOf(const batch::BatchOptions& o)
    {
        if (!o.seedGiven && o.start && o.start->world) return std::nullopt;
        return o.params.seed;
    }

    World world_;
    const StepInputs inputs_;
    const std::optional<std::uint64_t> seed_;
    const std::int64_t run_;
    const bool randomCells_;
    std::atomic<bool> stepping_{false};
    // The live cells since the set-up, 8 bytes a step as the window keeps
    // them, for a world file's curve.
    std::vector<std::int64_t> curve_;
};

} // namespace

void BindWorld(py::module_& module)
{
    py::class_<PyWorld>(module, "World")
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
        .def_property_readonly("percent", &PyWorld::Percent)
        .def_property_readonly("death_age", &PyWorld::DeathAge)
        .def_property_readonly("random_cells", &PyWorld::RandomCells)
        .def_property_readonly("grid", &PyWorld::Grid, "(rows, cols)")
        .def_property_readonly(
            "state",
            [](const py::object& self) { return PyWorld::Field(self, offsetof(TCell, State)); },
            "1 for a live cell, 0 for a dead one: int32, (rows, cols), a read-only view that "
            "follows the world (copy() keeps a step's).")
        .def_property_readonly(
            "age",
            [](const py::object& self) { return PyWorld::Field(self, offsetof(TCell, Age)); },
            "Each cell's age as of the last step: int32, (rows, cols), a read-only view.")
        .def_property_readonly(
            "gray",
            [](const py::object& self) { return PyWorld::Field(self, offsetof(TCell, Gray)); },
            "The gray level each cell paints (its low 8 bits show): int32, (rows, cols), a "
            "read-only view.")
        .def("save", &PyWorld::Save, py::arg("path"))
        .def("image", &PyWorld::Image,
             "The painted picture, 4 pixels a cell: a new uint8 array (height, width, 3), RGB.");
}

} // namespace verdalis::python
