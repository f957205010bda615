// What the module's parts share: options read by the batch tool's own parser,
// Python's signal handlers run from a thread that let the GIL go, and the
// registration of each part.
#pragma once

#include <pybind11/pybind11.h>

#include <chrono>
#include <string>
#include <vector>

#include "options.h"

namespace verdalis::python {

namespace py = pybind11;

// Reads option words such as "--percent=10:10:90" exactly as verdalis-batch
// reads its command line, so every check and message is the tool's own.
// Throws results::BadInput (ValueError in Python) with the tool's message.
batch::BatchOptions ParseOptions(const std::vector<std::string>& words, bool checkMemory);

// Runs Python's signal handlers, at most every few tens of milliseconds, from
// a thread that released the GIL: Ctrl-C reaches Python only when its main
// thread asks. A handler's exception (KeyboardInterrupt) is kept until
// RaiseIfInterrupted, called with the GIL held.
class SignalPoll {
public:
    SignalPoll() = default;
    SignalPoll(const SignalPoll&) = delete;
    SignalPoll& operator=(const SignalPoll&) = delete;
    ~SignalPoll();

    // True once a handler has raised; call without the GIL.
    bool Interrupted();
    void RaiseIfInterrupted();

private:
    std::chrono::steady_clock::time_point next_{};
    PyObject* type_ = nullptr;
    PyObject* value_ = nullptr;
    PyObject* traceback_ = nullptr;
};

void BindWorld(py::module_& module);
void BindTables(py::module_& module);

} // namespace verdalis::python
