// Tables and statistics named .gz or .zst: written compressed, decompressing
// to the plain file's bytes, one gzip member or zstd frame for the header and
// one for each run, and read back by join.
#include <gtest/gtest.h>

#include <atomic>

#include <zlib.h>
#include <zstd.h>

#include "batch_test_util.h"

namespace {

using batch_test::ReadFile;
using batch_test::RunTool;
using batch_test::TempDir;
using batch_test::WithoutProvenance;

using batch_test::Decompressed;

// How many whole gzip members or zstd frames bytes hold, one after another.
int Frames(const std::string& bytes)
{
    int frames = 0;
    if (bytes.starts_with("\x28\xB5\x2F\xFD")) {
        for (std::size_t at = 0; at < bytes.size(); ++frames) {
            const std::size_t size =
                ZSTD_findFrameCompressedSize(bytes.data() + at, bytes.size() - at);
            if (ZSTD_isError(size)) return -1;
            at += size;
        }
        return frames;
    }
    z_stream z{};
    inflateInit2(&z, 15 + 16);
    std::vector<unsigned char> out(1 << 16);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    z.avail_in = static_cast<uInt>(bytes.size());
    while (z.avail_in > 0) {
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        const int status = inflate(&z, Z_NO_FLUSH);
        if (status == Z_STREAM_END) {
            ++frames;
            inflateReset(&z);
        } else if (status != Z_OK) {
            frames = -1;
            break;
        }
    }
    inflateEnd(&z);
    return frames;
}

const std::vector<std::string> kBatch{"--grid", "21x21", "--steps", "40",        "--runs", "5",
                                      "--seed", "3",     "--quiet", "--percent", "40,70"};

std::vector<std::string> With(std::vector<std::string> args, const std::vector<std::string>& more)
{
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

class CompressedOutput : public ::testing::TestWithParam<const char*> {};

TEST_P(CompressedOutput, DecompressesToThePlainFileAndJoinsBack)
{
    TempDir dir;
    const std::string ext = GetParam();
    ASSERT_EQ(RunTool(With(kBatch, {"--table", dir / "t.csv", "--stats", dir / "s.csv"})).status,
              0);
    const auto r =
        RunTool(With(kBatch, {"--table", dir / ("t.csv" + ext), "--stats", dir / ("s.csv" + ext)}));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_LT(ReadFile(dir / ("t.csv" + ext)).size(), ReadFile(dir / "t.csv").size() / 2);
    EXPECT_EQ(WithoutProvenance(Decompressed(dir / ("t.csv" + ext))),
              WithoutProvenance(ReadFile(dir / "t.csv")));
    EXPECT_EQ(WithoutProvenance(Decompressed(dir / ("s.csv" + ext))),
              WithoutProvenance(ReadFile(dir / "s.csv")));

    const auto j = RunTool(
        {"join", "--table", dir / "j.csv", "--stats", dir / "js.csv", dir / ("t.csv" + ext)});
    ASSERT_EQ(j.status, 0) << j.err;
    EXPECT_EQ(batch_test::Body(ReadFile(dir / "j.csv")), batch_test::Body(ReadFile(dir / "t.csv")));
    EXPECT_EQ(batch_test::Body(ReadFile(dir / "js.csv")),
              batch_test::Body(ReadFile(dir / "s.csv")));
}

// A run's rows (40 KB here) go into one member or frame, however long they
// are, so that a killed batch's file reads up to its last whole run.
TEST_P(CompressedOutput, HoldsOneFramePerRun)
{
    TempDir dir;
    const std::string ext = GetParam();
    const auto r = RunTool({"--steps", "2000", "--runs", "3", "--seed", "3", "--quiet", "--table",
                            dir / ("t.csv" + ext), "--stats", dir / ("s.csv" + ext)});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Frames(ReadFile(dir / ("t.csv" + ext))), 1 + 3);
    EXPECT_EQ(Frames(ReadFile(dir / ("s.csv" + ext))), 1 + 1);
}

// The command a stopped compressed batch prints continues it.
TEST_P(CompressedOutput, StoppedBatchContinuesWithTheCommandItPrints)
{
    TempDir dir;
    const std::string table = dir / ("t.csv" + std::string(GetParam()));
    ASSERT_EQ(RunTool(With(kBatch, {"--table", dir / "whole.csv"})).status, 0);
    std::atomic<bool> stop{true};
    const auto stopped = RunTool(With(kBatch, {"--table", table}), &stop);
    ASSERT_EQ(stopped.status, 130) << stopped.err;
    EXPECT_NE(stopped.err.find(" --table " + table + " --resume\n"), std::string::npos)
        << stopped.err;
    const auto r = RunTool(With(kBatch, {"--table", table, "--resume"}));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(WithoutProvenance(Decompressed(table)),
              WithoutProvenance(ReadFile(dir / "whole.csv")));
    EXPECT_EQ(Frames(ReadFile(table)), 1 + 10) << "the header's member, then one a run";
}

// A compressed table is continued as a plain one is (resume_test.cpp): with
// no .partial, there is nothing to continue, and nothing is made.
TEST_P(CompressedOutput, WithoutAPartialHasNothingToContinue)
{
    TempDir dir;
    const auto r =
        RunTool(With(kBatch, {"--table", dir / (std::string("t.csv") + GetParam()), "--resume"}));
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("nothing to continue"), std::string::npos) << r.err;
    EXPECT_TRUE(dir.Entries().empty());
}

INSTANTIATE_TEST_SUITE_P(Codecs, CompressedOutput, ::testing::Values(".gz", ".zst"),
                         [](const auto& info) { return std::string(info.param + 1); });

} // namespace
