// The output rule: how every program writes a file without harming what it did not make.
#pragma once

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace verdalis::results {

// One output of the tool, and the rule that it never harms what the tool did
// not create.
//
// A regular file, or a path that does not exist yet, is written beside its
// target as TARGET.partial, created exclusively, and renamed over the target
// only by Publish(): a failure, a bad option or a kill leaves an existing
// target as it was, and no half file ever stands under the final name. A
// .partial that exists already is refused (it may hold an interrupted batch).
//
// Anything else (a device, a FIFO, "-" for standard output) is written
// directly and never removed or replaced.
//
// Until Publish() or Keep(), the destructor removes the .partial again, except
// one opened to continue: that holds an earlier batch's runs.
class OutputFile {
public:
    // What to do with the .partial: create it (refused when it exists),
    // continue it (appending; refused when it does not exist or the target is
    // not a regular file), or replace one that exists.
    enum class Partial { Create, Continue, Replace };

    // Checks the target and opens the stream. Throws BadInput naming option
    // when the path cannot be written or its .partial is not as partial asks.
    // standardOutput is what "-" stands for.
    OutputFile(const std::string& path, const std::string& option, std::FILE* standardOutput,
               Partial partial = Partial::Create);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    std::FILE* Stream() const { return stream_; }
    // The path as the user gave it, for messages.
    const std::string& Name() const { return name_; }
    // Where the bytes go until Publish(): the .partial, or the target itself.
    const std::string& WritePath() const { return writePath_; }
    bool Direct() const { return partial_.empty(); }

    // Flushes and, for a .partial, syncs it to disk and closes it. Throws
    // std::runtime_error naming the target on a write error.
    void Finish();
    // Renames the finished .partial over the target; nothing for a direct output
    // or one already kept or discarded.
    void Publish();
    // Leaves the .partial where it is (flushed, closed), for a later resume.
    void Keep();
    // Closes and removes the .partial; a direct output is only closed.
    void Discard();

private:
    void Close();

    std::string name_;
    std::string target_;    // the final path, symbolic links resolved
    std::string partial_;   // empty for a direct output
    std::string writePath_; // partial_ or target_
    std::FILE* stream_ = nullptr;
    bool ownsStream_ = true; // false for standard output
    bool done_ = false;      // published, kept or discarded
    bool continued_ = false; // opened with Partial::Continue
};

// The outputs of one invocation, with their clean-up in one place: whatever
// was neither published nor kept goes when the set goes, and a frames folder
// created for the batch goes too, unless the batch has begun its work.
class OutputSet {
public:
    OutputSet() = default;
    ~OutputSet();
    OutputSet(const OutputSet&) = delete;
    OutputSet& operator=(const OutputSet&) = delete;

    OutputFile& Open(const std::string& path, const std::string& option, std::FILE* standardOutput,
                     OutputFile::Partial partial = OutputFile::Partial::Create);
    // Creates the frames folder and any folder above it that is missing.
    void MakeFolder(const std::string& dir);
    // From here on, a created frames folder stays: it holds whole frames.
    void BeginWork() { working_ = true; }

    // Finishes every output, then publishes them all, so that a write error
    // in one leaves every target as it was.
    void PublishAll();

private:
    std::vector<std::unique_ptr<OutputFile>> files_;
    std::filesystem::path createdFolder_;
    bool working_ = false;
};

// Writes one file (a frame, say) by the same rule: opened, filled by write,
// published; nothing is left under its name if write throws.
template <typename Write>
void WriteWholeFile(const std::string& path, const std::string& option, const Write& write)
{
    OutputFile file(path, option, nullptr);
    write(file);
    file.Finish();
    file.Publish();
}

// Whether two output paths name the same file, or both standard output.
bool SameOutput(const std::string& a, const std::string& b);

// Whether a frames folder exists and can be written into, or can be created;
// throws BadInput otherwise. Touches nothing.
void CheckFramesFolder(const std::string& dir);

} // namespace verdalis::results
