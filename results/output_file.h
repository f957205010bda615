// The output rule: how every program writes a file without harming what it did not make.
#pragma once

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "codec.h"

#include "errors.h"

namespace verdalis::results {

// An output refused before anything was written to it (exit status BadInput).
// what() names the option and the path; Reason() is why alone, for a caller
// that names the file itself (a dialog, say).
class OutputRefused : public BadInput {
public:
    // Refusals for a .partial already there: one left by a program that
    // ended (perhaps a batch to continue), or one being written now.
    enum class Why { Other, PartialLeft, PartialBusy };

    OutputRefused(const std::string& message, std::string reason, Why why = Why::Other)
        : BadInput(message), reason_(std::move(reason)), why_(why)
    {
    }
    const std::string& Reason() const { return reason_; }
    bool PartialExists() const { return why_ == Why::PartialLeft; }
    bool PartialBusy() const { return why_ == Why::PartialBusy; }

private:
    std::string reason_;
    Why why_ = Why::Other;
};

// A failure while writing an output (exit status Failed): "cannot write
// NAME: " and the system's words for the failed call.
class WriteFailed : public std::runtime_error {
public:
    WriteFailed(const std::string& name, int error);
    const std::string& Reason() const { return reason_; }

private:
    std::string reason_;
};

// A signal (SIGINT, SIGTERM, SIGHUP) that ended the wait for a reader of a
// FIFO, before anything was written. what(): "stopped by SIGINT while waiting
// for a reader of NAME; nothing written". The program's own handler has
// heard of the signal too.
class OpenInterrupted : public std::runtime_error {
public:
    OpenInterrupted(const std::string& name, int signal);
    int Signal() const { return signal_; }

private:
    int signal_;
};

// Opens a closed descriptor 0, 1 or 2 on /dev/null, read-only: otherwise the
// next file a program opens would take its number and receive what was meant
// for the closed stream, and a write to it still fails as on a closed stream.
// The first thing every main() does.
void ProtectStandardStreams();

// One output of a program, and the rule that it never harms what the program
// did not create.
//
// A regular file, or a path that does not exist yet, is written beside its
// target as TARGET.partial: created exclusively, never through a symbolic
// link, locked while it is written, and renamed over the target only by
// Publish(). A failure, a bad option or a kill leaves an existing target as
// it was, and no half file ever stands under the final name.
//
// "-" (standard output), a name of a descriptor the process holds
// (/dev/stdout, /dev/fd/N, /proc/self/fd/N) and anything that is not a
// regular file (a device, a FIFO) are written in place, never removed or
// replaced: /dev/stdout appended to a file appends to that file. A FIFO is
// opened once a reader opens it; SIGINT, SIGTERM and SIGHUP end that wait
// with OpenInterrupted.
//
// Until Publish() or Keep(), the destructor removes the .partial again, except
// one opened to continue: that holds an earlier batch's runs.
class OutputFile {
public:
    // What to do with the .partial: create it (refused when it exists),
    // continue it (appending; refused when it does not exist or is not a
    // regular file), or replace one that exists.
    enum class Partial { Create, Continue, Replace };

    // Checks the target and opens the stream. Throws OutputRefused naming
    // option (none when empty) when the path cannot be written, its .partial
    // is not as partial asks, or another process is writing it; throws
    // OpenInterrupted when a signal ends the wait for a FIFO's reader.
    // standardOutput is what "-" stands for (nullptr: "-" is a file name).
    OutputFile(const std::string& path, const std::string& option, std::FILE* standardOutput,
               Partial partial = Partial::Create);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    std::FILE* Stream() const { return stream_; }
    // The descriptor of the file itself, under any compressing stream.
    int Descriptor() const { return ::fileno(raw_ ? raw_ : stream_); }
    // The path as the user gave it.
    const std::string& Name() const { return name_; }
    // The name for messages: "standard output" for "-".
    std::string ShownName() const;
    // Where the bytes go until Publish(): the .partial, or the target itself.
    const std::string& WritePath() const { return writePath_; }
    bool Direct() const { return partial_.empty(); }

    // Hands what is written so far to the system, so that a kill keeps it.
    // Throws WriteFailed.
    void Flush();
    // Flushes and, for a .partial, syncs it to disk. Throws WriteFailed.
    void Finish();
    // Renames the finished .partial over the target and closes it; only
    // closes a direct output; nothing for one already kept or discarded.
    void Publish();
    // Leaves the .partial where it is (flushed, closed), for a later resume.
    void Keep();
    // Removes the .partial and closes it; a direct output is only closed.
    void Discard();

private:
    struct Target;
    bool OpenStandardOutput(std::FILE* standardOutput);
    bool OpenDescriptor();
    Target Examine() const;
    void OpenInPlace();
    void OpenPartial(const Target& target, Partial partial);
    int CreatePartial(const Target& target, Partial partial);
    void LockPartial(int fd);
    [[noreturn]] void Refuse(const std::string& reason) const;
    [[noreturn]] void RefuseBecause(int error) const;
    [[noreturn]] void RefuseBusy() const;
    [[noreturn]] void RefusePartial(const std::string& why) const;
    [[noreturn]] void RefuseOpening(int error) const;
    void Compress(Codec codec);
    void Close();

    std::string name_;
    std::string option_;
    std::string target_;    // the final path, symbolic links resolved
    std::string partial_;   // empty for a direct output
    std::string writePath_; // partial_ or target_
    std::FILE* stream_ = nullptr;
    std::FILE* raw_ = nullptr; // under a compressing stream_, the file itself
    bool ownsStream_ = true;   // false for standard output
    bool done_ = false;        // published, kept or discarded
    bool continued_ = false;   // opened with Partial::Continue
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

// Writes bytes made in memory (a figure, a saved picture) to path by the
// rule. Returns why it failed, empty when written; throws OpenInterrupted.
std::string WriteBytes(const std::string& path, std::string_view bytes);

// Whether two output paths name the same file, or both standard output.
bool SameOutput(const std::string& a, const std::string& b);

// An output as the command line names it.
struct NamedOutput {
    std::string option;
    std::string path; // empty: not asked for
};

// Refuses, touching nothing, outputs that would collide: two naming one
// file, or one naming where another's .partial goes. Throws OutputRefused.
void CheckApart(const std::vector<NamedOutput>& outputs);

// Whether a frames folder exists and can be written into, or can be created,
// and holds no frame_*.png.partial left by an interrupted batch; throws
// BadInput otherwise. Touches nothing.
void CheckFramesFolder(const std::string& dir);

} // namespace verdalis::results
