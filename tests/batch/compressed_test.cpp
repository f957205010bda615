// Tables and statistics named .gz or .zst: written compressed, decompressing
// to the plain file's bytes, and read back by join; a compressed table is
// not continued in place.
#include <gtest/gtest.h>

#include <iterator>

#include "batch_test_util.h"
#include "codec.h"

namespace {

using batch_test::ReadFile;
using batch_test::RunTool;
using batch_test::TempDir;
using batch_test::WithoutProvenance;

std::string Decompressed(const std::string& path)
{
    verdalis::results::InputFile in(path);
    std::string text((std::istreambuf_iterator<char>(in.Stream())), {});
    EXPECT_EQ(in.Error(), "");
    return text;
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

TEST_P(CompressedOutput, IsNotContinuedInPlace)
{
    TempDir dir;
    const auto r =
        RunTool(With(kBatch, {"--table", dir / (std::string("t.csv") + GetParam()), "--resume"}));
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("a compressed table cannot be continued"), std::string::npos) << r.err;
    EXPECT_TRUE(dir.Entries().empty());
}

INSTANTIATE_TEST_SUITE_P(Codecs, CompressedOutput, ::testing::Values(".gz", ".zst"),
                         [](const auto& info) { return std::string(info.param + 1); });

} // namespace
