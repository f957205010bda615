// Reading the values, sweeps, grid and seed of the command line.
#include <gtest/gtest.h>
#include <sched.h>

#include <sstream>

#include "batch_limits.h"
#include "options.h"

namespace {

using verdalis::batch::BadInput;
using verdalis::batch::ParseGrid;
using verdalis::batch::ParseSeed;
using verdalis::batch::ParseValues;
using verdalis::batch::QuoteCommandLine;

// Each row feeds one run of the test below. The name becomes the test's suffix, so it must be
// unique in the list and hold letters, digits or underscores.
struct ValuesCase {
    const char* name;
    const char* text;
    // Compared as a whole vector, so order, repeats and length all count.
    std::vector<std::int32_t> values;
};

class Values : public ::testing::TestWithParam<ValuesCase> {};

TEST_P(Values, ReadsListsAndSweeps)
{
    EXPECT_EQ(ParseValues(GetParam().text, "--percent"), GetParam().values);
}

// A sweep is first:step:last, with last included when a step lands on it. 10:20:95 ends at 90
// because 110 would pass 95. In the bottom case -2147483648 + 2147483647 is -1, another step gives
// 2147483646, and a third would not fit 32 bits. The smallest value is written -2147483647 - 1
// because the literal 2147483648 does not fit an int.
INSTANTIATE_TEST_SUITE_P(
    Cases, Values,
    ::testing::Values(ValuesCase{"One", "50", {50}}, ValuesCase{"Negative", "-20", {-20}},
                      ValuesCase{"List", "10,20,40", {10, 20, 40}},
                      ValuesCase{"ListKeepsOrderAndRepeats", "40,10,40", {40, 10, 40}},
                      ValuesCase{"Sweep", "10:10:90", {10, 20, 30, 40, 50, 60, 70, 80, 90}},
                      ValuesCase{"SweepStopsBeforeLast", "10:20:95", {10, 30, 50, 70, 90}},
                      ValuesCase{"SweepOfOne", "5:3:5", {5}},
                      ValuesCase{"SweepThroughZero", "-10:5:5", {-10, -5, 0, 5}},
                      ValuesCase{"HexAsTheWindowReadsIt", "$10,0x20", {16, 32}},
                      // The next value would pass the 32-bit limit: the sweep must end, not wrap.
                      ValuesCase{"SweepAtTheTop", "2147483600:100:2147483647", {2147483600}},
                      ValuesCase{"SweepAtTheBottom",
                                 "-2147483648:2147483647:2147483647",
                                 {-2147483647 - 1, -1, 2147483646}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Values, ErrorNamesTheOptionAndTheText)
{
    try {
        // The result is dropped: the call has to throw, and FAIL is reached when it returns
        // instead.
        ParseValues("10,2x", "--death-age");
        FAIL() << "no error";
    } catch (const BadInput& e) {
        // The message quotes the item that failed first, then the whole list it came from.
        EXPECT_STREQ(e.what(), "--death-age: '2x' is not an integer (in '10,2x')");
    }
}

TEST(Grid, ReadsColumnsThenRows)
{
    EXPECT_EQ(ParseGrid("101x101"), std::make_pair(101, 101));
    EXPECT_EQ(ParseGrid("9x7"), std::make_pair(9, 7));
    EXPECT_EQ(ParseGrid("1X1"), std::make_pair(1, 1));
    // 536870911 is 2^29 - 1. With one row it is the widest grid accepted here, and one more column
    // is refused.
    EXPECT_EQ(ParseGrid("536870911x1"), std::make_pair(536870911, 1));
    EXPECT_THROW(ParseGrid("536870912x1"), BadInput);
    // The whole text has to match: a trailing x, a missing column count and a leading space are
    // each refused, not skipped.
    EXPECT_THROW(ParseGrid("9x7x"), BadInput);
    EXPECT_THROW(ParseGrid("x7"), BadInput);
    EXPECT_THROW(ParseGrid(" 9x7"), BadInput);
}

TEST(Seed, ReadsSixtyFourBitsInDecimalOrHex)
{
    EXPECT_EQ(ParseSeed("0"), 0u);
    // This is 2^64 - 1, the largest seed; the next line gives the same value as sixteen hex
    // digits.
    EXPECT_EQ(ParseSeed("18446744073709551615"), 18446744073709551615u);
    EXPECT_EQ(ParseSeed("0xFFFFFFFFFFFFFFFF"), 18446744073709551615u);
    EXPECT_EQ(ParseSeed("0x10"), 16u);
    // 18446744073709551616 is 2^64, which would wrap to 0 if overflow went unnoticed. A bare 0x
    // has no digits, and signs and leading spaces are refused too. The text is streamed so that a
    // failure shows which one got through.
    for (const char* bad : {"", "0x", "12a", "-1", "18446744073709551616", " 1"})
        EXPECT_THROW(ParseSeed(bad), BadInput) << bad;
}

TEST(CommandLine, QuotesWhatTheShellWouldSplitAndDropsTheFolder)
{
    // The count passed below has to equal the number of entries here, ten.
    const char* argv[] = {"/opt/bin/verdalis-batch",
                          "--percent",
                          "10:10:90",
                          "--table",
                          "my runs.csv",
                          "--frames",
                          "it's",
                          "--grid",
                          "",
                          "a\nb"};
    // Inside single quotes an apostrophe closes the quote, follows as \' and opens a new one. The
    // empty argument becomes '' so that it is not lost, and the newline becomes ? to keep the
    // command on one line.
    EXPECT_EQ(QuoteCommandLine(10, argv),
              "verdalis-batch --percent 10:10:90 --table 'my runs.csv' --frames 'it'\\''s' "
              "--grid '' 'a?b'");
}

// Options as the tool reads them, or the one-line error.
std::optional<verdalis::batch::BatchOptions> Parse(std::vector<const char*> args,
                                                   std::string* error = nullptr)
{
    // Callers pass options alone; the program name takes the place of argv[0]. This goes before
    // size() and data() are read, since inserting may move the array.
    args.insert(args.begin(), "verdalis-batch");
    std::ostringstream out, err;
    int status = -1;
    auto options = verdalis::batch::ParseCommandLine(static_cast<int>(args.size()), args.data(),
                                                     out, err, status);
    if (error) *error = err.str();
    return options;
}

TEST(Limits, ThreadsCappedAtTheRunsThereAre)
{
    // Three runs for each of two percentages make 6 runs, so 58 of the 64 threads would have
    // nothing to run.
    const auto o = Parse({"--threads", "64", "--runs", "3", "--percent", "10,20"});
    ASSERT_TRUE(o);
    EXPECT_EQ(o->threads, 6);
    EXPECT_EQ(o->cores, 64); // the runs share the rest
    EXPECT_EQ(Parse({"--runs", "1"})->threads, 1);
    EXPECT_EQ(Parse({"--threads", "1024", "--runs", "5000"})->threads, 1024);
}

// The default follows the CPUs this thread may run on, as taskset or an MPI
// launcher's binding set them before the program starts: one per CPU of the
// mask, never the machine's whole count.
struct AffinityCase {
    const char* name;
    int cpus; // of the mask, counted from the first CPU the process may use
};

class ThreadsDefault : public ::testing::TestWithParam<AffinityCase> {};

TEST_P(ThreadsDefault, FollowsTheAffinityMask)
{
    // The mask as found, kept to be put back once the narrowed one has been tried.
    cpu_set_t all;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    if (CPU_COUNT(&all) < GetParam().cpus) GTEST_SKIP() << "fewer CPUs than the case needs";
    cpu_set_t some;
    CPU_ZERO(&some);
    // Allowed CPUs need not start at 0 or be adjacent: from {4, 6, 7} a case of two takes 4 and 6.
    // The count check above guarantees that the loop finds enough and ends.
    for (int cpu = 0, taken = 0; taken < GetParam().cpus; ++cpu)
        if (CPU_ISSET(cpu, &all)) {
            CPU_SET(cpu, &some);
            ++taken;
        }
    ASSERT_EQ(sched_setaffinity(0, sizeof some, &some), 0);
    // 64 runs keep the cap on runs from hiding the CPU count.
    const auto o = Parse({"--runs", "64"});
    const int usable = verdalis::UsableCpus();
    // Restored before the results are checked, as a failed ASSERT returns at once and would leave
    // later tests on the narrow mask.
    ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
    EXPECT_EQ(usable, GetParam().cpus);
    ASSERT_TRUE(o);
    EXPECT_EQ(o->threads, GetParam().cpus);
}

INSTANTIATE_TEST_SUITE_P(Masks, ThreadsDefault,
                         ::testing::Values(AffinityCase{"OneCpu", 1}, AffinityCase{"TwoCpus", 2}),
                         [](const auto& info) { return std::string(info.param.name); });

// The estimate against the peak resident memory of real batches, measured
// with /usr/bin/time -f %M on the Release tool: it must cover each, and not
// by more than twice, or it would refuse batches the machine can run.
struct MeasuredCase {
    const char* name;
    std::vector<const char*> args;
    double measuredKiB;
};

class MemoryEstimate : public ::testing::TestWithParam<MeasuredCase> {};

TEST_P(MemoryEstimate, CoversTheMeasuredPeak)
{
    const auto o = Parse(GetParam().args);
    ASSERT_TRUE(o);
    const double estimate = verdalis::batch::EstimateMemory(*o);
    // KiB to bytes, the unit of the estimate. For 75592 KiB the estimate may lie from 75592 to
    // 151184 KiB.
    const double measured = GetParam().measuredKiB * 1024;
    EXPECT_GE(estimate, measured);
    EXPECT_LE(estimate, 2 * measured);
}

INSTANTIATE_TEST_SUITE_P(
    Measured, MemoryEstimate,
    ::testing::Values(
        MeasuredCase{
            "Grid2000OneThread", {"--grid", "2000x2000", "--steps", "0", "--threads", "1"}, 75592},
        MeasuredCase{"Grid2000TwoThreads",
                     {"--grid", "2000x2000", "--steps", "0", "--threads", "2", "--runs", "2"},
                     122484},
        MeasuredCase{"Grid2000Painted",
                     {"--grid", "2000x2000", "--steps", "0", "--threads", "1", "--png", "p.png"},
                     326004},
        MeasuredCase{
            "FiveMillionSteps", {"--grid", "1x1", "--steps", "5000000", "--threads", "1"}, 139692},
        MeasuredCase{"FiveMillionStepsWithStats",
                     {"--grid", "1x1", "--steps", "5000000", "--threads", "1", "--stats", "s.csv"},
                     601612}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Limits, MemoryRefusalNamesBothFigures)
{
    // Two runs are needed for two threads to survive the cap. The steps are left to their default,
    // which the message gives as 1000.
    const auto o = Parse({"--grid", "1000x1000", "--threads", "2", "--runs", "2"});
    ASSERT_TRUE(o);
    try {
        verdalis::batch::CheckMemory(*o, 40.0 * 1024 * 1024);
        FAIL() << "no error";
    } catch (const BadInput& e) {
        EXPECT_STREQ(e.what(), "the batch needs about 57 MiB of memory (1000x1000 cells on 2 "
                               "threads, 1000 steps a run), more than the 40 MiB available");
    }
    // The same options pass with 1 GiB, so the refusal depends on the memory given.
    EXPECT_NO_THROW(verdalis::batch::CheckMemory(*o, 1024.0 * 1024 * 1024));
}

TEST(Limits, AvailableMemoryIsSomethingAndNotEverything)
{
    // In bytes. The bounds are wide because the figure depends on the machine; a limit of 2^63 -
    // 1, about 9.2e18, would fail the upper one.
    const double available = verdalis::batch::AvailableMemory();
    EXPECT_GT(available, 16.0 * 1024 * 1024);
    EXPECT_LT(available, 1e18);
}

TEST(Messages, ControlCharactersShownAsEscapes)
{
    // Newline, tab and carriage return get their short escapes, other control bytes \x and two hex
    // digits.
    EXPECT_EQ(verdalis::batch::Quoted("a\nb\tc\x1B[0m\x7F\r"), "'a\\nb\\tc\\x1B[0m\\x7F\\r'");
    EXPECT_EQ(verdalis::batch::Quoted("gr\xC3\xBCn"), "'gr\xC3\xBCn'"); // UTF-8 stays
    std::string error;
    // The same quoting seen through the whole parser: the newline in the argument is escaped, so
    // the error stays one line.
    EXPECT_FALSE(Parse({"--grid", "3\nx4"}, &error));
    EXPECT_EQ(error, "verdalis-batch: --grid: '3\\nx4' is not CxR, e.g. 101x101\n");
}

} // namespace
