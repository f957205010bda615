// The extension module _verdalis, which the package verdalis wraps.
#include <pybind11/stl.h>

#include "batch_version.h"
#include "binding.h"
#include "errors.h"
#include "format.h"
#include "movie_writer.h"
#include "output_file.h"
#include "progress.h"
#include "values.h"

namespace py = pybind11;

// Builds the Python module when it is first imported: version constants, small helpers over the
// batch tool's own checks and formatting, then the world and table bindings added to the same
// module object. C++ errors thrown by bound functions pass through one translator, which picks the
// Python exception type.
PYBIND11_MODULE(_verdalis, module)
{
    using namespace verdalis;
    module.doc() = "The Verdalis model, batches and results files; use the package verdalis.";
    module.attr("VERSION") = batch::kVersion;
    module.attr("PROGRAM") = batch::kProgramAndVersion;
    module.attr("RESULTS_VERSION") = results::kResultsVersion;
    module.attr("MOVIE_FPS") = movie::kDefaultFps;
    // Refused input reads in Python as it does on the command line.
    py::register_exception_translator([](std::exception_ptr error) {
        try {
            // Rethrowing is how the stored error gets its type back for the catches below; a type
            // none of them names leaves this function, and pybind11 offers it to the next
            // translator.
            if (error) std::rethrow_exception(error);
        } catch (const results::OutputRefused& e) {
            PyErr_SetString(PyExc_OSError, e.what());
        } catch (const results::WriteFailed& e) {
            PyErr_SetString(PyExc_OSError, e.what());
        } catch (const results::BadInput& e) {
            PyErr_SetString(PyExc_ValueError, e.what());
        }
    });
    module.def(
        "check_list_length",
        [](std::int64_t count, const std::string& option) {
            // Returns nothing to Python, so a refusal can show only as an exception.
            results::CheckListLength(count, option);
        },
        py::arg("count"), py::arg("option"));
    module.def("progress_line", &batch::ProgressBar::Line, py::arg("runs_done"), py::arg("runs"),
               py::arg("steps_done"), py::arg("steps"), py::arg("seconds"),
               "The text of verdalis-batch's progress bar on a terminal.");
    module.def(
        "parse_grid",
        [](const std::string& text) {
            const auto [cols, rows] = results::ParseGrid(text);
            // Swapped into numpy's shape order: "40x30", 40 columns by 30 rows, gives (30, 40).
            return py::make_tuple(rows, cols);
        },
        py::arg("text"), "The (rows, cols) of a grid text CxR, as --grid reads it.");
    python::BindWorld(module);
    python::BindTables(module);
}
