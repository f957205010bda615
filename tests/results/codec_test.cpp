// Compressed results files: what the compressing stream writes reads back
// byte for byte, a file cut after a flush keeps everything flushed, and
// broken data is named instead of read as rows.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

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

std::string ReadAll(const std::string& path, const std::string& error = "")
{
    InputFile in(path);
    EXPECT_TRUE(in.IsOpen());
    std::string text((std::istreambuf_iterator<char>(in.Stream())), {});
    EXPECT_EQ(in.Error(), error);
    return text;
}

constexpr const char* kCutGzip = "the file is cut short: its last gzip member does not end";
constexpr const char* kCutZstd = "the file is cut short: its last zstd frame does not end";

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

    // Cut right after the first flush, and inside the next member or frame:
    // what was flushed reads back, and the cut is named, not taken for the end.
    std::filesystem::resize_file(path, flushedSize + 20);
    const std::string cut = ReadAll(path, CodecOf(path) == Codec::Gzip ? kCutGzip : kCutZstd);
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

// Where a compressed file can end short of whole: each is cut short, with the
// text before the cut still given, or corrupt when its trailer lies.
struct CutCase {
    const char* name;
    const char* file;
    std::size_t keep; // bytes kept; with fromEnd, bytes cut from the end
    bool fromEnd;
    const char* error;
};

class CutStream : public Scratch, public ::testing::WithParamInterface<CutCase> {};

TEST_P(CutStream, IsNamedAndNeverReadAsWhole)
{
    const CutCase& c = GetParam();
    const std::string path = Path(c.file);
    const std::string text = Rows(0, 3000);
    {
        std::FILE* raw = std::fopen(path.c_str(), "wb");
        ASSERT_NE(raw, nullptr);
        std::FILE* out = CompressingStream(raw, CodecOf(path));
        ASSERT_EQ(std::fwrite(text.data(), 1, text.size(), out), text.size());
        ASSERT_EQ(std::fclose(out), 0);
        ASSERT_EQ(std::fclose(raw), 0);
    }
    const auto size = std::filesystem::file_size(path);
    std::filesystem::resize_file(path, c.fromEnd ? size - c.keep : c.keep);
    const std::string read = ReadAll(path, c.error);
    EXPECT_EQ(read, text.substr(0, read.size())) << "not what was written";
}

INSTANTIATE_TEST_SUITE_P(
    Ends, CutStream,
    ::testing::Values(CutCase{"GzipTrailerMissing", "t.csv.gz", 8, true, kCutGzip},
                      CutCase{"GzipLengthMissing", "t.csv.gz", 4, true, kCutGzip},
                      CutCase{"GzipLastByteMissing", "t.csv.gz", 1, true, kCutGzip},
                      CutCase{"GzipInsideTheData", "t.csv.gz", 100, false, kCutGzip},
                      CutCase{"GzipHeaderOnly", "t.csv.gz", 10, false, kCutGzip},
                      CutCase{"ZstdLastByteMissing", "t.csv.zst", 1, true, kCutZstd},
                      CutCase{"ZstdInsideTheData", "t.csv.zst", 100, false, kCutZstd},
                      CutCase{"ZstdMagicOnly", "t.csv.zst", 4, false, kCutZstd},
                      CutCase{"ZstdFrameHeaderOnly", "t.csv.zst", 6, false, kCutZstd}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Scratch, GzipTrailerOfOtherDataIsCorrupt)
{
    const std::string path = Path("t.csv.gz");
    {
        std::FILE* raw = std::fopen(path.c_str(), "wb");
        std::FILE* out = CompressingStream(raw, Codec::Gzip);
        std::fputs("a,b\n", out);
        ASSERT_EQ(std::fclose(out), 0);
        ASSERT_EQ(std::fclose(raw), 0);
    }
    std::string bytes(
        (std::istreambuf_iterator<char>(std::ifstream(path, std::ios::binary).rdbuf())), {});
    bytes[bytes.size() - 8] ^= 1; // the CRC
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    ReadAll(path, "its gzip data is corrupt");
}

// The bytes read to tell the codec are the text's first: a pipe, which
// cannot go back, reads as the file does, however it hands them over.
class Piped : public Scratch, public ::testing::WithParamInterface<const char*> {};

TEST_P(Piped, ReadsAsTheFileDoes)
{
    const std::string path = Path(GetParam());
    const std::string text = Rows(0, 20000);
    {
        std::FILE* raw = std::fopen(path.c_str(), "wb");
        std::FILE* out = CodecOf(path) == Codec::None ? raw : CompressingStream(raw, CodecOf(path));
        ASSERT_EQ(std::fwrite(text.data(), 1, text.size(), out), text.size());
        if (out != raw) {
            ASSERT_EQ(std::fclose(out), 0);
        }
        ASSERT_EQ(std::fclose(raw), 0);
    }
    std::string bytes(
        (std::istreambuf_iterator<char>(std::ifstream(path, std::ios::binary).rdbuf())), {});
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    // The first bytes one at a time, then the rest.
    std::thread writer([&] {
        for (std::size_t at = 0; at < bytes.size();) {
            const std::size_t n = at < 3 ? 1 : bytes.size() - at;
            const ssize_t put = ::write(ends[1], bytes.data() + at, n);
            if (put <= 0) break;
            at += static_cast<std::size_t>(put);
            if (at < 3) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ::close(ends[1]);
    });
    const std::string read = ReadAll("/dev/fd/" + std::to_string(ends[0]));
    writer.join();
    ::close(ends[0]);
    EXPECT_EQ(read, text);
}

INSTANTIATE_TEST_SUITE_P(Codecs, Piped, ::testing::Values("t.csv", "t.csv.gz", "t.csv.zst"));

TEST_F(Scratch, PeekGivesTheTextWithoutTakingIt)
{
    const std::string path = Path("t.csv.zst");
    const std::string text = Rows(0, 20000);
    std::FILE* raw = std::fopen(path.c_str(), "wb");
    std::FILE* out = CompressingStream(raw, Codec::Zstd);
    ASSERT_EQ(std::fwrite(text.data(), 1, text.size(), out), text.size());
    ASSERT_EQ(std::fclose(out), 0);
    ASSERT_EQ(std::fclose(raw), 0);
    InputFile in(path);
    EXPECT_EQ(in.Peek(5), text.substr(0, 5));
    std::string line;
    std::getline(in.Stream(), line);
    // Across the decompressed block's end too.
    EXPECT_EQ(in.Peek(1 << 16), text.substr(line.size() + 1, 1 << 16));
    const std::string rest((std::istreambuf_iterator<char>(in.Stream())), {});
    EXPECT_EQ(line + "\n" + rest, text);
    EXPECT_EQ(in.Peek(4), "");
    EXPECT_EQ(in.Error(), "");
}

TEST_F(Scratch, CorruptDataIsNamed)
{
    std::ofstream(Path("bad.gz"), std::ios::binary) << "\x1f\x8b" << std::string(100, 'x');
    InputFile in(Path("bad.gz"));
    std::string text((std::istreambuf_iterator<char>(in.Stream())), {});
    EXPECT_EQ(in.Error(), "its gzip data is corrupt");
}

} // namespace
