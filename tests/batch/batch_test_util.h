// Helpers for the batch tool's tests: a scratch folder, running the tool as
// main() would, and reading what it wrote.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "batch_main.h"
#include "codec.h"

namespace batch_test {

class TempDir {
public:
    TempDir()
    {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "verdalis-batch-test-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        path_ = pattern;
    }
    ~TempDir()
    {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }

    std::vector<std::string> Entries() const
    {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(path_))
            names.push_back(e.path().filename().string());
        return names;
    }

private:
    std::filesystem::path path_;
};

// A file's bytes as a reader sees them, decompressed; nothing is cut or broken.
inline std::string Decompressed(const std::string& path)
{
    verdalis::results::InputFile in(path);
    std::ostringstream text;
    text << in.Stream().rdbuf();
    EXPECT_EQ(in.Error(), "") << path;
    return text.str();
}

inline std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// What one invocation of the tool gave: exit status, standard output (the
// table when no --table is given, or help), standard error.
struct ToolResult {
    int status;
    std::string out;
    std::string err;
};

inline ToolResult RunTool(std::vector<std::string> args, const std::atomic<bool>* stop = nullptr)
{
    args.insert(args.begin(), "verdalis-batch");
    std::vector<const char*> argv;
    for (const auto& a : args)
        argv.push_back(a.c_str());
    argv.push_back(nullptr);

    std::FILE* table = std::tmpfile();
    std::ostringstream out, err;
    const verdalis::batch::BatchIo io{
        .standardOutput = table, .out = out, .err = err, .terminal = nullptr, .stop = stop};
    const int status = verdalis::batch::BatchMain(static_cast<int>(args.size()), argv.data(), io);

    std::string written;
    std::rewind(table);
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, table)) > 0;)
        written.append(buffer, n);
    std::fclose(table);
    return {status, out.str() + written, err.str()};
}

// A CSV text without its '#' lines.
inline std::string Body(const std::string& csv)
{
    std::istringstream in(csv);
    std::string body, line;
    while (std::getline(in, line))
        if (line.empty() || line[0] != '#') body += line + "\n";
    return body;
}

// Body without the column header.
inline std::string Rows(const std::string& csv)
{
    const std::string body = Body(csv);
    return body.substr(body.find('\n') + 1);
}

// A CSV text without its provenance, the "# command:" and "# part:" lines,
// the only lines in which a joined or resumed table may differ from a single
// batch's.
inline std::string WithoutProvenance(const std::string& csv)
{
    std::istringstream in(csv);
    std::string kept;
    for (std::string line; std::getline(in, line);)
        if (line.rfind("# command: ", 0) != 0 && line.rfind("# part: ", 0) != 0)
            kept += line + "\n";
    return kept;
}

} // namespace batch_test
