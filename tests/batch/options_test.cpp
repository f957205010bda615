// Reading the values, sweeps, grid and seed of the command line.
#include <gtest/gtest.h>

#include "options.h"

namespace {

using verdalis::batch::BadInput;
using verdalis::batch::ParseGrid;
using verdalis::batch::ParseSeed;
using verdalis::batch::ParseValues;
using verdalis::batch::QuoteCommandLine;

struct ValuesCase {
    const char* name;
    const char* text;
    std::vector<std::int32_t> values;
};

class Values : public ::testing::TestWithParam<ValuesCase> {};

TEST_P(Values, ReadsListsAndSweeps)
{
    EXPECT_EQ(ParseValues(GetParam().text, "--percent"), GetParam().values);
}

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
        ParseValues("10,2x", "--death-age");
        FAIL() << "no error";
    } catch (const BadInput& e) {
        EXPECT_STREQ(e.what(), "--death-age: '2x' is not an integer (in '10,2x')");
    }
}

TEST(Grid, ReadsColumnsThenRows)
{
    EXPECT_EQ(ParseGrid("101x101"), std::make_pair(101, 101));
    EXPECT_EQ(ParseGrid("9x7"), std::make_pair(9, 7));
    EXPECT_EQ(ParseGrid("1X1"), std::make_pair(1, 1));
    EXPECT_EQ(ParseGrid("536870911x1"), std::make_pair(536870911, 1));
    EXPECT_THROW(ParseGrid("536870912x1"), BadInput);
    EXPECT_THROW(ParseGrid("9x7x"), BadInput);
    EXPECT_THROW(ParseGrid("x7"), BadInput);
    EXPECT_THROW(ParseGrid(" 9x7"), BadInput);
}

TEST(Seed, ReadsSixtyFourBitsInDecimalOrHex)
{
    EXPECT_EQ(ParseSeed("0"), 0u);
    EXPECT_EQ(ParseSeed("18446744073709551615"), 18446744073709551615u);
    EXPECT_EQ(ParseSeed("0xFFFFFFFFFFFFFFFF"), 18446744073709551615u);
    EXPECT_EQ(ParseSeed("0x10"), 16u);
    for (const char* bad : {"", "0x", "12a", "-1", "18446744073709551616", " 1"})
        EXPECT_THROW(ParseSeed(bad), BadInput) << bad;
}

TEST(CommandLine, QuotesWhatTheShellWouldSplitAndDropsTheFolder)
{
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
    EXPECT_EQ(QuoteCommandLine(10, argv),
              "verdalis-batch --percent 10:10:90 --table 'my runs.csv' --frames 'it'\\''s' "
              "--grid '' 'a?b'");
}

} // namespace
