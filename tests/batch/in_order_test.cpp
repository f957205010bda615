// The in-order buffer: runs arriving in any order leave in table order, a gap
// holds back everything after it, and a sink that fails keeps what it did not take.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "in_order.h"

namespace {

using verdalis::batch::InOrder;
using verdalis::results::RunResult;
using verdalis::results::RunSink;

// A run that carries its index, so that a mix-up shows in what was written.
RunResult RunOf(std::int64_t job)
{
    return RunResult{.combination = 0, .run = job, .live = {job, job + 100}};
}

struct Recorder : RunSink {
    void RunDone(const RunResult& result) override
    {
        if (result.run == failOn) throw std::runtime_error("disk full");
        ASSERT_EQ(result.live, (std::vector<std::int64_t>{result.run, result.run + 100}));
        written.push_back(result.run);
    }
    std::vector<std::int64_t> written;
    std::int64_t failOn = -1;
};

// Runs arrive in `arrivals`; after each one Flush writes what `flushed` says.
struct ArrivalCase {
    const char* name;
    std::int64_t first;
    std::vector<std::int64_t> arrivals;
    std::vector<std::vector<std::int64_t>> flushed;
};

class InOrderArrivals : public ::testing::TestWithParam<ArrivalCase> {};

TEST_P(InOrderArrivals, WritesEachRunOnceEveryRunBeforeItIsWritten)
{
    const ArrivalCase& c = GetParam();
    InOrder buffer(c.first);
    Recorder sink;
    std::vector<std::int64_t> all;
    for (std::size_t i = 0; i < c.arrivals.size(); ++i) {
        buffer.Add(c.arrivals[i], RunOf(c.arrivals[i]));
        sink.written.clear();
        EXPECT_EQ(buffer.Flush(sink), static_cast<std::int64_t>(c.flushed[i].size()));
        EXPECT_EQ(sink.written, c.flushed[i]) << "after run " << c.arrivals[i] << " arrived";
        all.insert(all.end(), sink.written.begin(), sink.written.end());
    }
    EXPECT_EQ(buffer.Next(), c.first + static_cast<std::int64_t>(all.size()));
    EXPECT_EQ(buffer.Waiting(), c.arrivals.size() - all.size());
}

INSTANTIATE_TEST_SUITE_P(
    Orders, InOrderArrivals,
    ::testing::Values(ArrivalCase{"InOrder", 0, {0, 1, 2}, {{0}, {1}, {2}}},
                      ArrivalCase{"Reversed", 0, {3, 2, 1, 0}, {{}, {}, {}, {0, 1, 2, 3}}},
                      ArrivalCase{
                          "GapFilledLate", 0, {0, 2, 3, 1, 4}, {{0}, {}, {}, {1, 2, 3}, {4}}},
                      // A stop in the middle: the runs after the gap are never written.
                      ArrivalCase{"GapNeverFilled", 0, {0, 1, 3, 4}, {{0}, {1}, {}, {}}},
                      ArrivalCase{"ResumedBatch", 5, {6, 5, 7}, {{}, {5, 6}, {7}}},
                      ArrivalCase{"BeforeTheResumedStartWaits", 5, {7, 6}, {{}, {}}}),
    [](const auto& info) { return std::string(info.param.name); });

// A run taken out to be written keeps its turn until it is written, so
// that Next() never counts a run the file does not have yet.
TEST(InOrder, ARunTakenOutKeepsItsTurnUntilWritten)
{
    InOrder buffer;
    buffer.Add(1, RunOf(1));
    EXPECT_FALSE(buffer.Ready());
    EXPECT_FALSE(buffer.TakeNext());
    buffer.Add(0, RunOf(0));
    ASSERT_TRUE(buffer.Ready());
    EXPECT_EQ(buffer.TakeNext()->run, 0);
    EXPECT_EQ(buffer.Next(), 0);
    EXPECT_FALSE(buffer.Ready());
    EXPECT_FALSE(buffer.TakeNext());
    Recorder sink;
    EXPECT_EQ(buffer.Flush(sink), 0);
    buffer.Written();
    EXPECT_EQ(buffer.Next(), 1);
    EXPECT_EQ(buffer.TakeNext()->run, 1);
    buffer.Written();
    EXPECT_EQ(buffer.Next(), 2);
    EXPECT_THROW(buffer.Written(), std::logic_error);
}

TEST(InOrder, RefusesARunThatArrivesTwiceOrAfterItsTurn)
{
    InOrder buffer;
    buffer.Add(2, RunOf(2));
    EXPECT_THROW(buffer.Add(2, RunOf(2)), std::logic_error);
    buffer.Add(0, RunOf(0));
    Recorder sink;
    buffer.Flush(sink);
    EXPECT_THROW(buffer.Add(0, RunOf(0)), std::logic_error);
    EXPECT_EQ(buffer.Waiting(), 1u);
}

// The sink failing on a run leaves it and the runs after it held, so that
// nothing counts as written that the file does not have.
TEST(InOrder, ASinkThatFailsKeepsTheRunItDidNotTake)
{
    InOrder buffer;
    for (const std::int64_t job : {0, 1, 2, 3})
        buffer.Add(job, RunOf(job));
    Recorder sink;
    sink.failOn = 2;
    EXPECT_THROW(buffer.Flush(sink), std::runtime_error);
    EXPECT_EQ(sink.written, (std::vector<std::int64_t>{0, 1}));
    EXPECT_EQ(buffer.Next(), 2);
    EXPECT_EQ(buffer.Waiting(), 2u);
    sink.failOn = -1;
    EXPECT_EQ(buffer.Flush(sink), 2);
    EXPECT_EQ(sink.written, (std::vector<std::int64_t>{0, 1, 2, 3}));
}

} // namespace
