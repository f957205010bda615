// Options through the batch tool's parser, and Python's signals polled from
// a thread that runs without the GIL.
#include <sstream>
#include <string_view>

#include "binding.h"
#include "errors.h"

namespace verdalis::python {

batch::BatchOptions ParseOptions(const std::vector<std::string>& words, bool checkMemory)
{
    std::vector<const char*> argv{"verdalis-batch"};
    for (const std::string& word : words) {
        if (word.find('\0') != std::string::npos)
            throw results::BadInput(results::Quoted(word) + " holds a NUL character");
        argv.push_back(word.c_str());
    }
    std::ostringstream out, err;
    int status = 0;
    const auto options = batch::ParseCommandLine(static_cast<int>(argv.size()), argv.data(), out,
                                                 err, status, checkMemory);
    if (options) return *options;
    // "verdalis-batch: MESSAGE (see --help)" becomes MESSAGE: the program is
    // the caller's own, and its help is the docstring.
    std::string message = err.str();
    for (const std::string_view end : {"\n", " (see --help)"})
        if (message.ends_with(end)) message.erase(message.size() - end.size());
    constexpr std::string_view program = "verdalis-batch: ";
    if (message.starts_with(program)) message.erase(0, program.size());
    throw results::BadInput(message);
}

SignalPoll::~SignalPoll()
{
    // Only an exception that unwound past RaiseIfInterrupted leaves one here.
    // Python's own calls take the GIL: pybind11's guard may throw, and a
    // destructor must not.
    if (type_) {
        const PyGILState_STATE gil = PyGILState_Ensure();
        Py_XDECREF(type_);
        Py_XDECREF(value_);
        Py_XDECREF(traceback_);
        PyGILState_Release(gil);
    }
}

bool SignalPoll::Interrupted()
{
    using namespace std::chrono_literals;
    if (type_) return true;
    const auto now = std::chrono::steady_clock::now();
    if (now < next_) return false;
    next_ = now + 50ms;
    py::gil_scoped_acquire gil;
    if (PyErr_CheckSignals() == 0) return false;
    PyErr_Fetch(&type_, &value_, &traceback_);
    return true;
}

void SignalPoll::RaiseIfInterrupted()
{
    if (!type_) return;
    PyErr_Restore(type_, value_, traceback_);
    type_ = value_ = traceback_ = nullptr;
    throw py::error_already_set();
}

} // namespace verdalis::python
