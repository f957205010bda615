// The table reader that join and --resume share, on any file: it must read
// the runs or refuse the file with one line naming it, and never crash, hang
// or allocate more than the file backs.
//
// The input is the file's content; its first byte says whether a table cut
// short may end the reading (as --resume allows).
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "errors.h"
#include "readers.h"

namespace {

[[noreturn]] void Fail(const char* what, const std::string& detail)
{
    std::fprintf(stderr, "table reader: %s\n%s\n", what, detail.c_str());
    std::abort();
}

const std::string& TablePath()
{
    static const std::string path = "fuzz-table-" + std::to_string(::getpid()) + ".csv";
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace verdalis::results;
    if (size == 0) return 0;
    const bool cutOk = (data[0] & 1) != 0;
    std::FILE* file = std::fopen(TablePath().c_str(), "wb");
    if (!file) Fail("cannot write the scratch table", TablePath());
    std::fwrite(data + 1, 1, size - 1, file);
    std::fclose(file);

    try {
        TableReader reader(TablePath());
        TableRun run;
        std::int64_t runs = 0;
        while (reader.Next(run, cutOk)) {
            if (++runs > reader.Params().JobCount()) Fail("more runs than the header says", "");
            if (run.text.size() > size) Fail("a run longer than the file", run.text);
        }
        if (reader.WholeEnd() > size) Fail("a whole end past the file", "");
    } catch (const BadInput& error) {
        const std::string message = error.what();
        if (message.empty() || message.find('\n') != std::string::npos)
            Fail("not a one-line message", message);
        if (message.rfind(TablePath(), 0) != 0 && message.find("cannot read") == std::string::npos)
            Fail("a message that does not name the file", message);
    }
    std::remove(TablePath().c_str());
    return 0;
}
