// Writing a file by the output rule: .partial, published by rename; devices in place.
#include "output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "errors.h"

namespace verdalis::results {

namespace fs = std::filesystem;

namespace {

BadInput CannotWrite(const std::string& option, const std::string& path, const std::string& why)
{
    return BadInput(option + ": cannot write " + Quoted(path) + ": " + why);
}

// A stream on a descriptor we opened; closes it when fdopen fails.
std::FILE* StreamOf(int fd)
{
    std::FILE* stream = ::fdopen(fd, "wb");
    if (!stream) ::close(fd);
    return stream;
}

} // namespace

OutputFile::OutputFile(const std::string& path, const std::string& option,
                       std::FILE* standardOutput, Partial partial)
    : name_(path), continued_(partial == Partial::Continue)
{
    if (path.empty()) throw BadInput(option + ": empty path");
    if (continued_ && path == "-")
        throw BadInput(option + ": standard output cannot be continued; name the file");
    if (path == "-" && standardOutput) {
        target_ = writePath_ = path;
        stream_ = standardOutput;
        ownsStream_ = false;
        return;
    }

    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) throw BadInput(option + ": " + Quoted(path) + " is a folder");
        if (!S_ISREG(st.st_mode)) {
            if (continued_)
                throw BadInput(option + ": " + Quoted(path) +
                               " is not a regular file and has nothing to continue");
            // A device or a FIFO: written in place, never replaced. No O_CREAT,
            // so nothing can appear here that was not there.
            const int fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
            if (fd < 0 || !(stream_ = StreamOf(fd)))
                throw CannotWrite(option, path, std::strerror(errno));
            target_ = writePath_ = path;
            return;
        }
        if (::access(path.c_str(), W_OK) != 0)
            throw CannotWrite(option, path, std::strerror(errno));
        // Through a symbolic link, the file it names is replaced, not the link.
        std::error_code ec;
        target_ = path;
        if (fs::is_symlink(fs::symlink_status(path, ec))) target_ = fs::canonical(path, ec);
        if (ec) throw CannotWrite(option, path, ec.message());
    } else {
        if (errno != ENOENT) throw CannotWrite(option, path, std::strerror(errno));
        struct stat link {};
        if (::lstat(path.c_str(), &link) == 0)
            throw CannotWrite(option, path, "a symbolic link to nowhere");
        fs::path folder = fs::path(path).parent_path();
        if (folder.empty()) folder = ".";
        std::error_code ec;
        if (!fs::is_directory(folder, ec))
            throw CannotWrite(option, path, "no folder " + Quoted(folder.string()));
        target_ = path;
        st.st_mode = 0666;
    }

    partial_ = writePath_ = target_ + ".partial";
    const int how = partial == Partial::Continue  ? O_APPEND
                    : partial == Partial::Replace ? O_CREAT | O_TRUNC
                                                  : O_CREAT | O_EXCL;
    const int fd =
        ::open(partial_.c_str(), O_WRONLY | how | O_NOCTTY | O_CLOEXEC, st.st_mode & 0777);
    if (fd < 0) {
        const int error = errno;
        partial_.clear();
        if (error == ENOENT && continued_)
            throw BadInput(option + ": nothing to continue: " + Quoted(writePath_) +
                           " does not exist");
        if (error == EEXIST)
            throw BadInput(option + ": " + Quoted(writePath_) +
                           " exists, perhaps from an interrupted batch; remove it to start anew");
        throw CannotWrite(option, path, std::strerror(error));
    }
    if (!(stream_ = StreamOf(fd))) {
        const int error = errno;
        if (!continued_) ::unlink(partial_.c_str());
        partial_.clear();
        throw CannotWrite(option, path, std::strerror(error));
    }
}

OutputFile::~OutputFile()
{
    if (done_) return;
    if (continued_)
        Keep();
    else
        Discard();
}

void OutputFile::Close()
{
    if (stream_ && ownsStream_) std::fclose(stream_);
    stream_ = nullptr;
}

void OutputFile::Finish()
{
    if (!stream_) return;
    bool failed = std::fflush(stream_) != 0 || std::ferror(stream_) != 0;
    int error = errno;
    if (!Direct() && !failed && ::fsync(::fileno(stream_)) != 0) {
        failed = true;
        error = errno;
    }
    if (ownsStream_ && std::fclose(stream_) != 0 && !failed) {
        failed = true;
        error = errno;
    }
    stream_ = nullptr;
    if (failed) throw std::runtime_error("cannot write " + name_ + ": " + std::strerror(error));
}

void OutputFile::Publish()
{
    if (done_) return; // discarded or kept before: nothing to publish
    Close();
    done_ = true;
    if (Direct()) return;
    if (::rename(partial_.c_str(), target_.c_str()) != 0) {
        const int error = errno;
        ::unlink(partial_.c_str());
        throw std::runtime_error("cannot write " + name_ + ": " + std::strerror(error));
    }
}

void OutputFile::Keep()
{
    if (stream_) std::fflush(stream_);
    Close();
    done_ = true;
}

void OutputFile::Discard()
{
    Close();
    done_ = true;
    if (!Direct()) ::unlink(partial_.c_str());
}

OutputSet::~OutputSet()
{
    files_.clear(); // each removes its .partial unless published or kept
    if (!working_ && !createdFolder_.empty()) {
        std::error_code ec;
        fs::remove_all(createdFolder_, ec);
    }
}

OutputFile& OutputSet::Open(const std::string& path, const std::string& option,
                            std::FILE* standardOutput, OutputFile::Partial partial)
{
    files_.push_back(std::make_unique<OutputFile>(path, option, standardOutput, partial));
    return *files_.back();
}

void OutputSet::MakeFolder(const std::string& dir)
{
    std::error_code ec;
    if (fs::is_directory(dir, ec)) return;
    fs::path top = dir;
    while (!top.parent_path().empty() && !fs::exists(top.parent_path(), ec))
        top = top.parent_path();
    if (!fs::create_directories(dir, ec))
        throw BadInput("--frames: cannot create " + Quoted(dir) + ": " + ec.message());
    createdFolder_ = top;
}

void OutputSet::PublishAll()
{
    for (auto& f : files_)
        f->Finish();
    for (auto& f : files_)
        f->Publish();
}

bool SameOutput(const std::string& a, const std::string& b)
{
    if (a == "-" || b == "-") return a == b;
    std::error_code ec1, ec2;
    const fs::path ca = fs::weakly_canonical(a, ec1);
    const fs::path cb = fs::weakly_canonical(b, ec2);
    return ec1 || ec2 ? a == b : ca == cb;
}

void CheckFramesFolder(const std::string& dir)
{
    if (dir.empty()) throw BadInput("--frames: empty path");
    std::error_code ec;
    const fs::file_status status = fs::status(dir, ec);
    if (fs::exists(status)) {
        if (!fs::is_directory(status))
            throw BadInput("--frames: " + Quoted(dir) + " is not a folder");
        if (::access(dir.c_str(), W_OK | X_OK) != 0)
            throw BadInput("--frames: cannot write into " + Quoted(dir) + ": " +
                           std::strerror(errno));
        return;
    }
    // The nearest folder that exists must let us create the rest.
    fs::path existing = fs::path(dir).parent_path();
    while (!existing.empty() && !fs::exists(existing, ec))
        existing = existing.parent_path();
    if (existing.empty()) existing = ".";
    if (!fs::is_directory(existing, ec) || ::access(existing.c_str(), W_OK | X_OK) != 0)
        throw BadInput("--frames: cannot create " + Quoted(dir));
}

} // namespace verdalis::results
