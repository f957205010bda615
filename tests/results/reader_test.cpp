// The readers on files as users have them: made by the first results
// version (checked in, never regenerated), crafted to claim more than they
// hold, holding counts no grid can have, endless, piped, or cut short.
#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "errors.h"
#include "readers.h"
#include "scratch_folder.h"

namespace {

using verdalis::results::BadInput;
using verdalis::results::BatchParams;
using verdalis::results::RunNumbers;
using verdalis::results::StatsReader;
using verdalis::results::TableReader;
using verdalis::results::TableRun;

// The folder is a string literal set at compile time through the macro.
std::string Fixture(const char* name) { return std::string(VERDALIS_FIXTURES) + "/" + name; }

// What each fixture must read as. Only the number of runs is given, because these files number
// their runs from 1.
struct EarlierFile {
    const char* name;
    const char* file;
    std::vector<std::int32_t> percents, deathAges;
    bool randomCells;
    std::int32_t steps;
    std::int64_t runs;
    std::int32_t cols, rows, tableEvery;
    std::uint64_t seed;
};

class EarlierVersion : public ::testing::TestWithParam<EarlierFile> {};

// Uses checks that do not stop the test, so one pass shows every parameter that was read wrongly.
void ExpectParams(const BatchParams& p, const EarlierFile& f)
{
    EXPECT_EQ(p.percents, f.percents);
    EXPECT_EQ(p.deathAges, f.deathAges);
    EXPECT_EQ(p.randomCells, f.randomCells);
    EXPECT_EQ(p.steps, f.steps);
    EXPECT_EQ(p.runs, RunNumbers(1, f.runs));
    EXPECT_EQ(p.cols, f.cols);
    EXPECT_EQ(p.rows, f.rows);
    EXPECT_EQ(p.tableEvery, f.tableEvery);
    EXPECT_EQ(p.seed, f.seed);
}

// Tables of the first results version state their parameters in their
// command only; they read with the defaults of that version.
TEST_P(EarlierVersion, ReadsAsItDidWhenItWasWritten)
{
    const EarlierFile& f = GetParam();
    // The file's own kind picks the reader, so one list of cases serves both tables and
    // statistics.
    if (verdalis::results::KindOf(Fixture(f.file)) == verdalis::results::FileKind::Stats) {
        StatsReader reader(Fixture(f.file));
        ExpectParams(reader.Params(), f);
        verdalis::results::CombinationStats stats;
        std::size_t combinations = 0;
        while (reader.Next(stats)) {
            EXPECT_EQ(stats.runs, f.runs);
            // Step 0 has a value as well, so 12 steps give 13 means.
            EXPECT_EQ(stats.mean.size(), static_cast<std::size_t>(f.steps) + 1);
            ++combinations;
        }
        // There is one entry for each pair of percent and death age: two of each make four. A
        // reader that stopped early would pass the checks in the loop and fail here.
        EXPECT_EQ(combinations, f.percents.size() * f.deathAges.size());
        return;
    }
    TableReader reader(Fixture(f.file));
    ExpectParams(reader.Params(), f);
    TableRun run;
    std::int64_t runs = 0;
    while (reader.Next(run)) {
        // Run numbers start again with each combination. With three runs to a combination, the
        // fourth run read has 3 % 3 + 1 = 1.
        EXPECT_EQ(run.run, runs % f.runs + 1);
        // Only kept steps have rows: 12 steps with every fifth kept are 0, 5, 10 and 12, four
        // counts in a run.
        EXPECT_EQ(static_cast<std::int64_t>(run.live.size()), reader.Params().KeptStepCount());
        ++runs;
    }
    EXPECT_EQ(runs, reader.Params().JobCount());
}

// The statistics case expects tableEvery 1 where the table of the same sweep has 5, and its means
// cover every step.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, EarlierVersion,
    ::testing::Values(
        EarlierFile{
            "SweepThinnedTable", "v1_sweep_table.csv", {30, 70}, {5, 10}, true, 12, 3, 9, 7, 5, 42},
        EarlierFile{
            "SweepStatistics", "v1_sweep_stats.csv", {30, 70}, {5, 10}, true, 12, 3, 9, 7, 1, 42},
        EarlierFile{"DefaultsAndEqualsSigns",
                    "v1_defaults_table.csv",
                    {50},
                    {30},
                    false,
                    6,
                    1,
                    5,
                    5,
                    1,
                    42}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(EarlierVersion, JoinedTableIsRefusedWithTheReason)
{
    try {
        // The header is read while the reader is built, so the refusal comes from the constructor
        // and no run is asked for.
        TableReader reader(Fixture("v1_joined_table.csv"));
        FAIL() << "read";
    } catch (const BadInput& e) {
        // Messages count lines from 1, unlike the index that ReadHeader gives, so the command
        // named here is the fifth line.
        EXPECT_NE(std::string(e.what()).find("v1_joined_table.csv:5: its command is not a batch"),
                  std::string::npos)
            << e.what();
    }
}

// Gives each test an empty file of its own, which Write fills and TearDown removes, also after a
// failed check. The reader under test must be made after Write, since it reads the header at once.
class CraftedFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkstemp writes the name it chose over the six X's, so this must be an array that can be
        // changed and not a pointer to a literal.
        char name[] = "/tmp/verdalis_reader_XXXXXX";
        const int fd = ::mkstemp(name);
        ASSERT_GE(fd, 0);
        ::close(fd);
        path_ = name;
    }
    void TearDown() override { std::remove(path_.c_str()); }
    // The stream is a temporary that is flushed and closed at the end of the statement, so a
    // reader opened next sees the whole text. Opening it again replaces what was there.
    void Write(const std::string& text) { std::ofstream(path_, std::ios::binary) << text; }

    std::string path_;
};

const char* kHead = "# results version: 1\n"
                    "# grid: 3x3 cells, image 12x12 pixels\n"
                    "# seed: 1\n"
                    "# percents: 50\n"
                    "# death ages: 30\n"
                    "# random cells: 0\n"
                    "# steps: 1\n"
                    "# runs: 1\n"
                    "# first run: 1\n"
                    "# table every: 1\n";

// A pipe that gives head, then piece over and over until no one reads.
class EndlessPipe {
public:
    // The piece must not be empty, or the loops that fill a block would never end. The thread
    // holds a pointer to this object, which must therefore stay where it is until the destructor
    // has joined it.
    EndlessPipe(std::string head, std::string piece)
    {
        // Writing to a pipe that no one reads would otherwise end the whole test process. With the
        // signal ignored the write fails and the thread can stop. The setting holds for the
        // process and is not put back.
        std::signal(SIGPIPE, SIG_IGN);
        if (::pipe(ends_) != 0) std::abort();
        writer_ = std::thread([this, head = std::move(head), piece = std::move(piece)] {
            std::string block = head;
            // Fills up to at least 65536 bytes, so that each write carries much. Whole pieces are
            // added, so the next block continues where this one ends without breaking a line.
            while (block.size() < (1 << 16))
                block += piece;
            // The head goes out once, in the first block; each later block is made of pieces only.
            for (bool first = true;; first = false) {
                const std::string& out = first ? block : Repeat(piece);
                if (!WriteAll(out)) break;
            }
            ::close(ends_[1]);
        });
    }
    // The read end is closed before the join: the writer may be waiting on a full pipe, and only
    // losing its last reader makes that write fail. A reader that opened Path must be gone by
    // then, or its own open end would keep the writer waiting and the join would not return.
    ~EndlessPipe()
    {
        ::close(ends_[0]);
        writer_.join();
    }
    // Opens the same pipe by name, for readers that take a path. The name holds only in this
    // process and while the read end is open.
    std::string Path() const { return "/dev/fd/" + std::to_string(ends_[0]); }

private:
    static const std::string& Repeat(const std::string& piece)
    {
        // One block for each thread, filled at the first call. Each pipe has its own writer
        // thread, so each gets its own piece; a block shared by all threads would go on giving the
        // first pipe's piece.
        static thread_local std::string block;
        if (block.empty())
            while (block.size() < (1 << 16))
                block += piece;
        return block;
    }
    bool WriteAll(const std::string& out) const
    {
        // A write to a pipe may take only part of the bytes, so the rest is sent from where it
        // stopped.
        for (std::size_t at = 0; at < out.size();) {
            const ssize_t n = ::write(ends_[1], out.data() + at, out.size() - at);
            if (n <= 0) return false;
            at += static_cast<std::size_t>(n);
        }
        return true;
    }

    int ends_[2] = {-1, -1};
    std::thread writer_;
};

const std::string kColumns = "run,percent,death_age,random_cells,step,live\n";

// An endless stream is refused within what a valid head or row can hold,
// whichever reader is given it, instead of growing until memory runs out.
struct EndlessCase {
    const char* name;
    std::string head, piece;
    const char* message;
};

class EndlessStream : public ::testing::TestWithParam<EndlessCase> {};

TEST_P(EndlessStream, IsRefusedWithinItsBound)
{
    const EndlessCase& c = GetParam();
    for (int reader = 0; reader < 3; ++reader) {
        // Each reader gets a new pipe, because what one has read is gone for the next. It is
        // declared outside the try block, so the readers are destroyed before it.
        EndlessPipe pipe(c.head, c.piece);
        try {
            if (reader == 0) {
                TableReader table(pipe.Path());
                TableRun run;
                // The refusal may come from the constructor or from Next. The loop keeps reading
                // so that a stream refused by neither is seen to run on.
                while (table.Next(run)) {
                }
            } else if (reader == 1) {
                // Building the reader must be enough: all these streams fail in the head, before
                // any row.
                StatsReader stats(pipe.Path());
            } else {
                verdalis::results::KindOf(pipe.Path());
            }
            ADD_FAILURE() << "read, by reader " << reader;
        } catch (const BadInput& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos)
                << "reader " << reader << ": " << e.what();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Streams, EndlessStream,
    ::testing::Values(
        EndlessCase{"Zeros", "", std::string(1, '\0'), ":1: not "},
        EndlessCase{"OneCommentLine", "", "#", ":1: a '#' line longer than a valid header holds"},
        EndlessCase{"CommentLines", "", "#\n", ":1048577: more '#' lines than a valid header"},
        EndlessCase{"CommentLinesOfAKibibyte", "", "# " + std::string(1021, 'x') + "\n",
                    ":65537: a '#' line longer than a valid header holds"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(EndlessStream, RowIsRefusedWithinTheLongestRow)
{
    EndlessPipe pipe(std::string(kHead) + kColumns + "1,50,30,0,0,1", "1");
    TableReader table(pipe.Path());
    TableRun run;
    try {
        table.Next(run);
        FAIL() << "read";
    } catch (const BadInput& e) {
        EXPECT_NE(std::string(e.what()).find(":12: a row longer than any row"), std::string::npos)
            << e.what();
    }
}

TEST(EndlessStream, DevZeroIsNotATable)
{
    // Zero bytes without end and without a newline, from a device and not a pipe; both
    // constructors must refuse it by themselves.
    EXPECT_THROW(TableReader("/dev/zero"), BadInput);
    EXPECT_THROW(StatsReader("/dev/zero"), BadInput);
}

// A compressed table or statistics file whose text ends where a whole file
// would, but whose stream does not end whole, is cut short, never complete.
struct CutFileCase {
    const char* name;
    const char* file;
    bool stats;
    std::intmax_t size; // bytes cut from the end when negative, else bytes kept
};

class CutCompressedFile : public ::testing::TestWithParam<CutFileCase> {};

// Writes a whole compressed file and then cuts it. The text has all the rows its header claims, so
// only the compressed stream's missing end can tell that the file is cut.
TEST_P(CutCompressedFile, IsCutShortNamingTheFile)
{
    const CutFileCase& c = GetParam();
    results_test::Folder dir;
    const std::string path = dir / c.file;
    results_test::WriteText(path, std::string(kHead) +
                                      (c.stats ? "percent,death_age,random_cells,step,n,mean,"
                                                 "sd,min,max,extinct\n50,30,0,0,1,1,NA,1,1,0\n"
                                                 "50,30,0,1,1,2,NA,2,2,0\n"
                                               : kColumns + "1,50,30,0,0,1\n1,50,30,0,1,2\n"));
    // A negative size is turned into the number of bytes to take off the end; otherwise the size
    // is what remains.
    if (c.size < 0)
        results_test::CutEnd(path, static_cast<std::uintmax_t>(-c.size));
    else
        std::filesystem::resize_file(path, static_cast<std::uintmax_t>(c.size));
    // Building the reader and reading to the end are both tried, since the cut may show in either:
    // a file with no text left fails at its head, one without its trailer only after the last row.
    try {
        if (c.stats) {
            StatsReader reader(path);
            verdalis::results::CombinationStats stats;
            while (reader.Next(stats)) {
            }
        } else {
            TableReader reader(path);
            TableRun run;
            while (reader.Next(run)) {
            }
        }
        FAIL() << "read as whole";
    } catch (const BadInput& e) {
        const std::string what = e.what();
        EXPECT_EQ(what.rfind(path + ":", 0), 0u) << what;
        EXPECT_NE(what.find("cut short"), std::string::npos) << what;
        EXPECT_EQ(what.find(":0:"), std::string::npos) << what;
    }
}

// A gzip member ends in eight bytes, a checksum and a length of four each. Taking eight removes
// both; taking three leaves the checksum and a single byte of the length.
INSTANTIATE_TEST_SUITE_P(Files, CutCompressedFile,
                         ::testing::Values(CutFileCase{"TableGzipTrailer", "t.csv.gz", false, -8},
                                           CutFileCase{"TableGzipLength", "t.csv.gz", false, -3},
                                           CutFileCase{"TableZstdEnd", "t.csv.zst", false, -1},
                                           CutFileCase{"StatsGzipTrailer", "s.csv.gz", true, -8},
                                           CutFileCase{"StatsZstdEnd", "s.csv.zst", true, -1},
                                           // A single frame cut to its header: no text at all.
                                           CutFileCase{"TableZstdToItsHeader", "t.csv.zst", false,
                                                       6}),
                         [](const auto& info) { return std::string(info.param.name); });

// A table through a pipe, compressed or not, reads as the file does.
TEST(PipedTable, ReadsWhole)
{
    results_test::Folder dir;
    const std::string text = std::string(kHead) + kColumns + "1,50,30,0,0,1\n1,50,30,0,1,2\n";
    for (const char* name : {"t.csv", "t.csv.gz", "t.csv.zst"}) {
        results_test::WriteText(dir / name, text);
        const std::string bytes = results_test::ReadBytes(dir / name);
        int ends[2];
        ASSERT_EQ(::pipe(ends), 0);
        // All bytes are written before anyone reads, which works only while they fit the pipe's
        // buffer; a much longer text would block here.
        ASSERT_EQ(::write(ends[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        ::close(ends[1]);
        // The reader opens the pipe by name and so has an end of its own, which is why the test's
        // read end can be closed right after. The write end is closed already, or the reader would
        // wait for more instead of finding the end.
        TableReader reader("/dev/fd/" + std::to_string(ends[0]));
        ::close(ends[0]);
        TableRun run;
        ASSERT_TRUE(reader.Next(run)) << name;
        EXPECT_EQ(run.live, (std::vector<std::int64_t>{1, 2})) << name;
        // The second call tells that the stream ended whole, which for the compressed names
        // includes the end of the member or frame.
        EXPECT_FALSE(reader.Next(run)) << name;
    }
}

TEST_F(CraftedFile, CountAboveTheGridsCellsIsBadInput)
{
    Write(std::string(kHead) + "run,percent,death_age,random_cells,step,live\n"
                               "1,50,30,0,0,1\n1,50,30,0,1,10\n");
    TableReader reader(path_);
    TableRun run;
    try {
        reader.Next(run);
        FAIL() << "read";
    } catch (const BadInput& e) {
        EXPECT_NE(std::string(e.what()).find(":13: the live count 10 is more than the grid's 9"),
                  std::string::npos)
            << e.what();
    }
}

TEST_F(CraftedFile, StatisticsAboveTheGridsCellsAreBadInput)
{
    // The row of step 0 is valid; in that of step 1 the mean, least and greatest are 12, above the
    // grid's 9 cells.
    Write(std::string(kHead) + "percent,death_age,random_cells,step,n,mean,sd,min,max,extinct\n"
                               "50,30,0,0,1,1,NA,1,1,0\n50,30,0,1,1,12,NA,12,12,0\n");
    StatsReader reader(path_);
    verdalis::results::CombinationStats stats;
    EXPECT_THROW(reader.Next(stats), BadInput);
}

// A header that claims 10^12 combinations costs nothing until rows back it:
// reading is bounded by the file, not by its claims.
TEST_F(CraftedFile, ClaimsOfATrillionCombinationsAreNotAllocated)
{
    // The parameters stand in the command alone. Each range gives 1 to 1000000, a million values,
    // and with one run each that makes 10^12 jobs. Steps 0 means that one row is a whole run.
    Write("# results version: 1\n# seed: 1\n"
          "# command: verdalis-batch --percent 1:1:1000000 --death-age 1:1:1000000 --steps 0 "
          "--grid 1x1\nrun,percent,death_age,random_cells,step,live\n1,1,1,0,0,1\n");
    TableReader reader(path_);
    EXPECT_EQ(reader.Params().JobCount(), 1'000'000'000'000);
    TableRun run;
    ASSERT_TRUE(reader.Next(run));
    // One run of 10^12 is held, yet Next only reports that no more follow. It does not judge
    // whether the table is whole; RunsRead against JobCount tells that.
    EXPECT_FALSE(reader.Next(run));
    EXPECT_EQ(reader.RunsRead(), 1);
}

} // namespace
