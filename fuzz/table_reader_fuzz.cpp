// The table and statistics readers that join, plot, --resume and Python
// share, on any file, plain or compressed: they must read the runs or refuse
// the file with one line naming it, and never crash, hang or allocate more
// than the file backs. A file compressed whole reads as its plain text does;
// one whose compressed stream is cut short is refused, never read as whole.
//
// The input's first byte says how to read the rest: bit 0, whether a table
// cut short may end the reading (as --resume allows); bit 1, statistics
// instead of a table; bits 2-3, the rest as it is, compressed by gzip or by
// zstd, or compressed by gzip and then cut; bits 4-7, how many bytes that cut
// takes off the end (1 to 16).
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "codec.h"
#include "errors.h"
#include "fuzz_files.h"
#include "readers.h"

namespace {

using namespace verdalis::results;

constexpr const char* kTarget = "table reader";

[[noreturn]] void Fail(const char* what, const std::string& detail)
{
    fuzz_files::Fail(kTarget, what, detail);
}

std::string Scratch(const char* name) { return fuzz_files::Scratch("table", name); }

void Write(const std::string& path, const std::string& text, Codec codec)
{
    fuzz_files::WriteOrFail(kTarget, path, text, codec);
}

// A text that begins as a compressed file does is decompressed when plain,
// so its compressed copy cannot read the same.
bool LooksCompressed(const std::string& text) { return CodecOfBytes(text) != Codec::None; }

// What a reader makes of path: the runs' or combinations' text, or the
// error without the file's name.
std::string Summary(const std::string& path, bool stats, bool cutOk, std::size_t size)
{
    std::string summary;
    try {
        if (stats) {
            StatsReader reader(path);
            CombinationStats c;
            std::size_t read = 0;
            while (reader.Next(c)) {
                if (++read > reader.Params().CombinationCount())
                    Fail("more combinations than the header says", "");
                if (c.mean.size() > size) Fail("statistics longer than the file", "");
                summary += std::to_string(c.mean.size()) + ";";
            }
        } else {
            TableReader reader(path);
            TableRun run;
            std::int64_t runs = 0;
            while (reader.Next(run, cutOk)) {
                if (++runs > reader.Params().JobCount()) Fail("more runs than the header says", "");
                if (run.text.size() > size) Fail("a run longer than the file", run.text);
                summary += run.text;
            }
            if (reader.WholeEnd() > size) Fail("a whole end past the file", "");
        }
    } catch (const BadInput& error) {
        const std::string message = error.what();
        if (message.empty() || message.find('\n') != std::string::npos)
            Fail("not a one-line message", message);
        if (message.rfind(path, 0) != 0 && message.find("cannot read") == std::string::npos)
            Fail("a message that does not name the file", message);
        return "refused" + message.substr(message.rfind(path, 0) == 0 ? path.size() : 0);
    }
    return "read " + summary;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) return 0;
    const bool cutOk = (data[0] & 1) != 0, stats = (data[0] & 2) != 0;
    const int mode = (data[0] >> 2) & 3;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::string plain = Scratch("plain.csv");
    Write(plain, text, Codec::None);
    const std::string read = Summary(plain, stats, cutOk, size);
    if (mode != 0) {
        const Codec codec = mode == 2 ? Codec::Zstd : Codec::Gzip;
        const std::string packed =
            Scratch(codec == Codec::Zstd ? "packed.csv.zst" : "packed.csv.gz");
        Write(packed, text, codec);
        if (mode == 3 && !text.empty()) {
            // A gzip member without its last bytes: at most its trailer's.
            std::FILE* f = std::fopen(packed.c_str(), "rb");
            std::string bytes;
            char buffer[4096];
            for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;)
                bytes.append(buffer, n);
            std::fclose(f);
            bytes.resize(bytes.size() - 1 - (data[0] >> 4));
            Write(packed, bytes, Codec::None);
            const std::string cut = Summary(packed, stats, cutOk, size + bytes.size());
            if (cut.rfind("refused", 0) != 0) Fail("a cut gzip member read as whole", cut);
        } else if (!LooksCompressed(text) && Summary(packed, stats, cutOk, size) != read) {
            Fail("compressed, the file reads otherwise", read);
        }
        std::remove(packed.c_str());
    }
    std::remove(plain.c_str());
    return 0;
}
