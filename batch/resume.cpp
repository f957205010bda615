// Continuing an interrupted batch: its table's .partial checked against the
// options, cut after its last whole run, plain or compressed, and appended to.
#include "resume.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <stdexcept>

#include "completeness.h"
#include "format.h"
#include "frames.h"
#include "params.h"

namespace verdalis::batch {

namespace {

// Callers rule out None first, since it would come out as zstd here.
std::string CodecName(results::Codec codec)
{
    return codec == results::Codec::Gzip ? "gzip" : "zstd";
}

// The codec of the bytes at the start of path.
results::Codec CodecHeld(const std::string& path)
{
    std::array<char, 4> first{};
    std::ifstream in(path, std::ios::binary);
    in.read(first.data(), first.size());
    // A file shorter than four bytes passes on just the bytes that were read.
    return results::CodecOfBytes({first.data(), static_cast<std::size_t>(in.gcount())});
}

void CutAt(const OutputFile& table, std::uint64_t size)
{
    if (::ftruncate(table.Descriptor(), static_cast<off_t>(size)) != 0)
        throw std::runtime_error("cannot cut " + table.WritePath() +
                                 " after its last whole run: " + std::strerror(errno));
}

} // namespace

// The order matters: the codec is checked before LastWholeFrame reads the file as codec_, and the
// broken tail goes before the header is read. The two early returns leave reader_ null, which
// HasHeader and ReadRuns take as a batch with nothing to keep.
ResumedTable::ResumedTable(const OutputFile& table, BatchOptions& o, const std::string& program)
    : table_(table), codec_(results::CodecOf(table.Name()))
{
    struct stat st {};
    if (::fstat(table.Descriptor(), &st) != 0)
        throw BadInput("--resume: cannot read " + Quoted(table.WritePath()));
    // Killed before its first run was written: nothing to check or keep.
    if (st.st_size == 0) return;
    CheckCodec();
    // A compressed table may end in a member or frame cut short by a kill:
    // what it holds cannot be read back whole, so it goes first.
    if (codec_ != results::Codec::None) {
        const auto whole = results::LastWholeFrame(table.WritePath(), codec_,
                                                   std::numeric_limits<std::uint64_t>::max());
        CutAt(table, whole.packed);
        // Not one member or frame was whole, so the file is empty now and the batch starts anew.
        if (whole.packed == 0) return;
    }
    reader_ = std::make_unique<TableReader>(table.WritePath());
    const results::Header& h = reader_->Head();
    const std::string where = "the interrupted batch in " + Quoted(table.WritePath());
    // Done before the comparison, so a seed taken from the clock is not held against the table's,
    // and the remaining runs continue from the seed the table began with.
    if (!o.seedGiven) o.params.seed = h.params.seed;
    const results::BatchParams& asked = o.params;
    std::string differ = results::DifferentParams(asked, h.params);
    // Collects each mismatch instead of stopping at the first, so one message can read "--runs,
    // --first-run differ from". The table's own runs must also be contiguous.
    for (const auto& [same, name] :
         {std::pair{asked.runs.Count() == h.params.runs.Count() && h.params.runs.Contiguous(),
                    "--runs"},
          std::pair{asked.runs.First() == h.params.runs.First(), "--first-run"},
          std::pair{o.partOf == h.partOf, "--part-of"}})
        if (!same) differ += (differ.empty() ? "" : ", ") + std::string(name);
    if (!differ.empty())
        throw BadInput("--resume: " + differ + " differ from " + where +
                       "; give the same options or remove it");
    // New runs are appended under the header already in the file, so that header has to hold for
    // them too.
    if (h.program != program || h.resultsVersion != results::kResultsVersion)
        throw BadInput("--resume: the '#' lines of " + where +
                       " are not this version's; finish it with the version that began it");
}

// Appending one codec's bytes to another's would make a file no reader takes.
void ResumedTable::CheckCodec() const
{
    const results::Codec held = CodecHeld(table_.WritePath());
    if (held == codec_) return;
    const std::string path = Quoted(table_.WritePath());
    if (held == results::Codec::None)
        throw BadInput("--resume: " + path + " holds a plain table, not " + CodecName(codec_) +
                       "; continue it under the name it was begun with, without ." +
                       (codec_ == results::Codec::Gzip ? "gz" : "zst"));
    const std::string end = held == results::Codec::Gzip ? ".gz" : ".zst";
    // Reached when compressed bytes lie under a plain name or the other codec's, such as gzip data
    // in a table named for zstd.
    throw BadInput("--resume: " + path + " holds " + CodecName(held) +
                   " data; continue it under the name it was begun with, ending in " + end);
}

// Call it before appending new runs: the cut would take them away. The runs go to sink in the same
// form as freshly finished ones, so a sink can rebuild its state from them.
std::int64_t ResumedTable::ReadRuns(RunSink* sink)
{
    if (!reader_) return 0;
    results::ReadRuns(*reader_, false, [&](const results::TableRun& run) {
        if (sink) sink->RunDone({run.combination, run.run, run.live});
        return true;
    });
    // Anything still buffered in the stream has to reach the file before the cut, or it would be
    // written after it.
    std::fflush(table_.Stream());
    if (codec_ == results::Codec::None) {
        CutAt(table_, reader_->WholeEnd());
    } else {
        // Cut after the last whole member or frame before the end of the
        // last whole run, and write again what that run had after it.
        const auto cut = results::LastWholeFrame(table_.WritePath(), codec_, reader_->WholeEnd());
        // If members end at table bytes 1000 and 2000 and the last whole run ends at 1500, the cut
        // falls after the first member and rest holds the 500 bytes that follow it.
        CutAt(table_, cut.packed);
        results::WriteAll(table_.Stream(), cut.rest, table_.ShownName());
        // Flushing here reports a failed write now, before further runs are appended.
        if (std::fflush(table_.Stream()) != 0)
            throw results::WriteFailed(table_.ShownName(), errno);
    }
    return reader_->RunsRead();
}

namespace {

using Wide = results::StepStats::Wide;

constexpr std::string_view kKeptTitle = "# verdalis-batch: statistics kept for --resume";

// Builds the digits lowest first with the sign last, then returns them reversed: -120 collects
// "021-". Each remainder is negated rather than the value, because the most negative value has no
// positive counterpart.
std::string WideText(Wide value)
{
    if (value == 0) return "0";
    const bool negative = value < 0;
    std::string digits;
    for (; value != 0; value /= 10)
        digits += static_cast<char>('0' + (negative ? -(value % 10) : value % 10));
    if (negative) digits += '-';
    return {digits.rbegin(), digits.rend()};
}

// Takes an optional minus and 1 to 38 digits, nothing else. The length limit keeps the result
// below 10^38, within a signed 128-bit integer, so the multiplication cannot overflow one.
std::optional<Wide> WideOf(std::string_view text)
{
    const bool negative = text.starts_with('-');
    if (negative) text.remove_prefix(1);
    if (text.empty() || text.size() > 38) return std::nullopt;
    Wide value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return negative ? -value : value;
}

} // namespace

std::string KeptStatsPath(const OutputFile& table) { return table.WritePath() + ".sums"; }

// Writes the title, a line of four counts, then one line of five numbers for each entry of
// pending. ReadKeptStats reads the fields by position, so a change of order here needs the same
// change there.
void WriteKeptStats(const std::string& path, const KeptStats& kept)
{
    std::ostringstream text;
    text << kKeptTitle << '\n'
         << kept.runs << ' ' << kept.tableBytes << ' ' << kept.statsBytes << ' '
         << kept.pending.Count() << '\n';
    for (const auto& s : kept.pending.Steps())
        text << WideText(s.sum) << ' ' << WideText(s.sumSquares) << ' ' << s.min << ' ' << s.max
             << ' ' << s.extinct << '\n';
    results::WriteWholeFile(path, "", [&](const OutputFile& file) {
        results::WriteAll(file.Stream(), text.str(), file.ShownName());
    });
}

// Checks the file's form only; comparing runs and the two sizes with the actual files is left to
// the caller. A missing file fails at the title line, like one of another kind.
std::optional<KeptStats> ReadKeptStats(const std::string& path, std::int32_t steps)
{
    std::ifstream in(path);
    std::string line;
    if (!std::getline(in, line) || line != kKeptTitle) return std::nullopt;
    KeptStats kept;
    std::int64_t n = 0;
    if (!(in >> kept.runs >> kept.tableBytes >> kept.statsBytes >> n) || kept.runs < 0 || n < 0)
        return std::nullopt;
    // Step 0 has an entry too, so a batch of 1000 steps needs 1001 lines; a file with fewer fails
    // inside the loop.
    std::vector<results::StepStats::Sums> sums(static_cast<std::size_t>(steps) + 1);
    for (auto& s : sums) {
        std::string sum, squares;
        if (!(in >> sum >> squares >> s.min >> s.max >> s.extinct)) return std::nullopt;
        const auto a = WideOf(sum), b = WideOf(squares);
        if (!a || !b) return std::nullopt;
        s.sum = *a;
        s.sumSquares = *b;
    }
    if (in >> line) return std::nullopt; // more than a batch of `steps` steps keeps
    kept.pending.Reset(steps);
    // With no pending runs the entries are still read and checked, but pending stays as Reset left
    // it.
    if (n > 0) kept.pending.Add(n, sums);
    return kept;
}

} // namespace verdalis::batch
