// Compressed results files: what the compressing stream writes reads back
// byte for byte, a file cut after a flush keeps everything flushed, and
// broken data is named instead of read as rows.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "codec.h"

namespace {

using verdalis::results::Codec;
using verdalis::results::CodecOf;
using verdalis::results::CompressingStream;
using verdalis::results::InputFile;

class Scratch : public ::testing::Test {
protected:
    void SetUp() override
    {
        char name[] = "/tmp/verdalis_codec_XXXXXX";
        ASSERT_NE(::mkdtemp(name), nullptr);
        dir_ = name;
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string Path(const char* name) const { return (dir_ / name).string(); }

    std::filesystem::path dir_;
};

std::string ReadAll(const std::string& path)
{
    InputFile in(path);
    EXPECT_TRUE(in.IsOpen());
    std::string text((std::istreambuf_iterator<char>(in.Stream())), {});
    EXPECT_EQ(in.Error(), "");
    return text;
}

// Rows as a table has them, many of them alike.
std::string Rows(int first, int count)
{
    std::string text;
    for (int i = first; i < first + count; ++i)
        text += std::to_string(i % 7 + 1) + ",50,30,0," + std::to_string(i) + "," +
                std::to_string(i * 37 % 10201) + "\n";
    return text;
}

class Compressed : public Scratch, public ::testing::WithParamInterface<const char*> {};

TEST_P(Compressed, ReadsBackWhatWasWrittenAndKeepsWhatWasFlushed)
{
    const std::string path = Path(GetParam());
    std::FILE* raw = std::fopen(path.c_str(), "wb");
    ASSERT_NE(raw, nullptr);
    std::FILE* out = CompressingStream(raw, CodecOf(path));
    ASSERT_NE(out, nullptr);
    const std::string first = Rows(0, 5000), second = Rows(5000, 100000);
    ASSERT_EQ(std::fwrite(first.data(), 1, first.size(), out), first.size());
    ASSERT_EQ(std::fflush(out), 0);
    const auto flushedSize = std::filesystem::file_size(path);
    EXPECT_LT(flushedSize, first.size() / 3) << "not compressed";
    ASSERT_EQ(std::fwrite(second.data(), 1, second.size(), out), second.size());
    ASSERT_EQ(std::fclose(out), 0);
    ASSERT_EQ(std::fclose(raw), 0);
    EXPECT_EQ(ReadAll(path), first + second);

    // Cut right after the first flush, and inside the next member or frame.
    std::filesystem::resize_file(path, flushedSize + 20);
    const std::string cut = ReadAll(path);
    EXPECT_EQ(cut.substr(0, first.size()), first);
    EXPECT_LT(cut.size(), first.size() + second.size());
}

INSTANTIATE_TEST_SUITE_P(Codecs, Compressed, ::testing::Values("t.csv.gz", "t.csv.zst"));

TEST_F(Scratch, CodecFollowsTheNameAndReadingTheFirstBytes)
{
    EXPECT_EQ(CodecOf("a.csv.gz"), Codec::Gzip);
    EXPECT_EQ(CodecOf("a.csv.zst"), Codec::Zstd);
    EXPECT_EQ(CodecOf("a.csv"), Codec::None);
    EXPECT_EQ(CodecOf("a.gz.csv"), Codec::None);
    // A plain file named .gz is read as it is.
    std::ofstream(Path("plain.gz")) << "a,b\n";
    EXPECT_EQ(ReadAll(Path("plain.gz")), "a,b\n");
}

TEST_F(Scratch, CorruptDataIsNamed)
{
    std::ofstream(Path("bad.gz"), std::ios::binary) << "\x1f\x8b" << std::string(100, 'x');
    InputFile in(Path("bad.gz"));
    std::string text((std::istreambuf_iterator<char>(in.Stream())), {});
    EXPECT_EQ(in.Error(), "its gzip data is corrupt");
}

} // namespace
