// Writing a file by the output rule: .partial, locked, published by rename; devices in place.
#include "output_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <climits>
#include <csignal>
#include <cstring>
#include <ctime>
#include <optional>
#include <stdexcept>
#include <utility>

namespace verdalis::results {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kPartialSuffix = ".partial";

std::string WithOption(const std::string& option, const std::string& text)
{
    return option.empty() ? text : option + ": " + text;
}

// A stream on a descriptor we opened; closes it when fdopen fails.
std::FILE* StreamOf(int fd, const char* mode)
{
    std::FILE* stream = ::fdopen(fd, mode);
    if (!stream) ::close(fd);
    return stream;
}

// The descriptor a path names when it names one this process holds:
// /dev/stdout, /dev/fd/N, /proc/self/fd/N. Writing there must reach that
// descriptor, not replace the file behind it.
std::optional<int> DescriptorNamed(std::string_view path)
{
    if (path == "/dev/stdin") return 0;
    if (path == "/dev/stdout") return 1;
    if (path == "/dev/stderr") return 2;
    for (const std::string_view folder : {"/dev/fd/", "/proc/self/fd/"}) {
        if (path.substr(0, folder.size()) != folder) continue;
        const std::string_view digits = path.substr(folder.size());
        int fd = -1;
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), fd);
        if (error == std::errc() && end == digits.data() + digits.size() && !digits.empty())
            return fd;
    }
    return std::nullopt;
}

// The longest file name the folder of path takes.
long NameMax(const std::string& path)
{
    fs::path folder = fs::path(path).parent_path();
    if (folder.empty()) folder = ".";
    const long most = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    return most > 0 ? most : NAME_MAX;
}

// Device and inode of an output that is a regular file, or nothing. Devices
// are left out: two outputs into /dev/null harm nothing.
std::optional<std::pair<dev_t, ino_t>> IdentityOf(const std::string& path)
{
    struct stat st {};
    const std::optional<int> fd = path == "-" ? std::optional<int>(1) : DescriptorNamed(path);
    const int status = fd ? ::fstat(*fd, &st) : ::stat(path.c_str(), &st);
    if (status != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return std::pair{st.st_dev, st.st_ino};
}

std::atomic<int> waitEndedBy{0};

extern "C" void EndWait(int signal) { waitEndedBy.store(signal); }

// Opens the FIFO path for writing once a reader has it open: open() would
// block there, and restart after the programs' signal handlers, so only
// SIGKILL could end the wait. Here SIGINT, SIGTERM and SIGHUP end it
// (OpenInterrupted), except those the process ignores; a handler of the
// program's own then hears of the signal as if the wait had not been.
int OpenWhenRead(const std::string& path, const std::string& name)
{
    constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
    struct sigaction end {
    }, before[3]{};
    end.sa_handler = EndWait;
    sigemptyset(&end.sa_mask);
    waitEndedBy.store(0);
    for (int i = 0; i < 3; ++i)
        if (::sigaction(kSignals[i], nullptr, &before[i]) == 0 && before[i].sa_handler != SIG_IGN)
            ::sigaction(kSignals[i], &end, nullptr);
    int fd = -1;
    while (waitEndedBy.load() == 0) {
        fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd >= 0 || errno != ENXIO) break;
        const timespec pause{0, 20'000'000};
        ::nanosleep(&pause, nullptr);
    }
    const int error = errno;
    for (int i = 0; i < 3; ++i)
        if (before[i].sa_handler != SIG_IGN) ::sigaction(kSignals[i], &before[i], nullptr);
    if (const int signal = waitEndedBy.load(); signal != 0) {
        if (fd >= 0) ::close(fd);
        if (before[signal == SIGINT ? 0 : signal == SIGTERM ? 1 : 2].sa_handler != SIG_DFL)
            std::raise(signal);
        throw OpenInterrupted(name, signal);
    }
    errno = error;
    return fd;
}

// Whether another process holds the lock of the .partial at path: it is
// writing it now. A shared lock, held for a moment, never stops the writer.
bool HeldByAnother(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

bool IsFifo(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
}

} // namespace

OpenInterrupted::OpenInterrupted(const std::string& name, int signal)
    : std::runtime_error("stopped by " + SignalName(signal) + " while waiting for a reader of " +
                         Quoted(name) + "; nothing written"),
      signal_(signal)
{
}

WriteFailed::WriteFailed(const std::string& name, int error)
    : std::runtime_error("cannot write " + name + ": " + std::strerror(error)),
      reason_(std::strerror(error))
{
}

void ProtectStandardStreams()
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        const int null = ::open("/dev/null", O_RDONLY);
        if (null >= 0 && null != fd) {
            ::dup2(null, fd);
            ::close(null);
        }
    }
}

// What is at the path: what Examine() found out before anything is opened.
struct OutputFile::Target {
    bool regularOrMissing = true;
    std::string resolved; // through a symbolic link, the file it names
    mode_t mode = 0666;
};

void OutputFile::Refuse(const std::string& reason) const
{
    throw OutputRefused(WithOption(option_, "cannot write " + Quoted(name_) + ": " + reason),
                        reason);
}

void OutputFile::RefuseBecause(int error) const { Refuse(std::strerror(error)); }

void OutputFile::RefuseBusy() const
{
    const std::string text =
        Quoted(writePath_) + " is being written by another process; wait for it to end or stop it";
    throw OutputRefused(WithOption(option_, text), text, OutputRefused::Why::PartialBusy);
}

void OutputFile::RefusePartial(const std::string& why) const
{
    const std::string text = Quoted(writePath_) + " " + why;
    throw OutputRefused(WithOption(option_, text), text);
}

OutputFile::OutputFile(const std::string& path, const std::string& option,
                       std::FILE* standardOutput, Partial partial)
    : name_(path), option_(option), continued_(partial == Partial::Continue)
{
    if (path.empty()) throw OutputRefused(WithOption(option, "empty path"), "empty path");
    if (OpenStandardOutput(standardOutput) || OpenDescriptor()) return;
    const Target target = Examine();
    if (target.regularOrMissing)
        OpenPartial(target, partial);
    else
        OpenInPlace();
    if (const Codec codec = CodecOf(name_); codec != Codec::None) Compress(codec);
}

void OutputFile::Compress(Codec codec)
{
    std::FILE* compressing = CompressingStream(stream_, codec);
    if (!compressing) {
        const int error = errno;
        Discard();
        RefuseBecause(error);
    }
    raw_ = stream_;
    stream_ = compressing;
}

bool OutputFile::OpenStandardOutput(std::FILE* standardOutput)
{
    if (name_ != "-" || !standardOutput) return false;
    if (continued_)
        throw OutputRefused(
            WithOption(option_, "standard output cannot be continued; name the file"),
            "standard output cannot be continued");
    target_ = writePath_ = name_;
    stream_ = standardOutput;
    ownsStream_ = false;
    return true;
}

bool OutputFile::OpenDescriptor()
{
    const std::optional<int> fd = DescriptorNamed(name_);
    if (!fd) return false;
    if (continued_) Refuse("a descriptor cannot be continued; name the file");
    const int flags = ::fcntl(*fd, F_GETFL);
    if (flags == -1) RefuseBecause(errno);
    if ((flags & O_ACCMODE) == O_RDONLY) Refuse("it is not open for writing");
    // A copy, so that closing the stream leaves the descriptor open; it
    // shares the file offset and O_APPEND of the original.
    const int copy = ::fcntl(*fd, F_DUPFD_CLOEXEC, 3);
    if (copy < 0 || !(stream_ = StreamOf(copy, "wb"))) RefuseBecause(errno);
    target_ = writePath_ = name_;
    return true;
}

OutputFile::Target OutputFile::Examine() const
{
    Target target;
    target.resolved = name_;
    struct stat st {};
    if (::stat(name_.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            throw OutputRefused(WithOption(option_, Quoted(name_) + " is a folder"),
                                "it is a folder");
        if (!S_ISREG(st.st_mode)) {
            if (continued_) Refuse("it is not a regular file and has nothing to continue");
            target.regularOrMissing = false;
            return target;
        }
        if (::access(name_.c_str(), W_OK) != 0) RefuseBecause(errno);
        target.mode = st.st_mode & 0777;
        // Through a symbolic link, the file it names is replaced, not the link.
        std::error_code ec;
        if (fs::is_symlink(fs::symlink_status(name_, ec)))
            target.resolved = fs::canonical(name_, ec);
        if (ec) Refuse(ec.message());
        return target;
    }
    if (errno != ENOENT) RefuseBecause(errno);
    struct stat link {};
    if (::lstat(name_.c_str(), &link) == 0) Refuse("a symbolic link to nowhere");
    fs::path folder = fs::path(name_).parent_path();
    if (folder.empty()) folder = ".";
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) Refuse("no folder " + Quoted(folder.string()));
    return target;
}

void OutputFile::OpenInPlace()
{
    // A device or a FIFO: written in place, never replaced. No O_CREAT, so
    // nothing can appear here that was not there. Opened without waiting; a
    // FIFO without a reader (ENXIO) waits for one, as a blocking open would.
    int fd = ::open(name_.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0 && errno == ENXIO && IsFifo(name_)) fd = OpenWhenRead(name_, ShownName());
    if (fd >= 0 && ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        const int error = errno;
        ::close(fd);
        RefuseBecause(error);
    }
    if (fd < 0 || !(stream_ = StreamOf(fd, "wb"))) RefuseBecause(errno);
    target_ = writePath_ = name_;
}

void OutputFile::OpenPartial(const Target& target, Partial partial)
{
    target_ = target.resolved;
    writePath_ = target_ + std::string(kPartialSuffix);
    const int fd = CreatePartial(target, partial);
    try {
        LockPartial(fd);
        if (partial == Partial::Replace && ::ftruncate(fd, 0) != 0) RefuseBecause(errno);
    } catch (...) {
        // Not removed: another process may be writing it.
        ::close(fd);
        throw;
    }
    if (!(stream_ = StreamOf(fd, continued_ ? "ab" : "wb"))) {
        const int error = errno;
        if (partial == Partial::Create) ::unlink(writePath_.c_str());
        RefuseBecause(error);
    }
    // From here on the .partial is ours to remove, unless it is continued.
    partial_ = writePath_;
}

// Opens the .partial as partial asks: never through a symbolic link, never
// waiting on a FIFO, and only a regular file.
int OutputFile::CreatePartial(const Target& target, Partial partial)
{
    const int how = partial == Partial::Continue  ? O_APPEND
                    : partial == Partial::Replace ? O_CREAT
                                                  : O_CREAT | O_EXCL;
    const int fd =
        ::open(writePath_.c_str(), O_WRONLY | how | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
               target.mode);
    if (fd < 0) RefuseOpening(errno);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        ::close(fd);
        RefusePartial("is not a regular file; remove it");
    }
    return fd;
}

// Why the .partial could not be opened, in the user's terms.
void OutputFile::RefuseOpening(int error) const
{
    if (error == ENOENT && continued_)
        throw OutputRefused(
            WithOption(option_, "nothing to continue: " + Quoted(writePath_) + " does not exist"),
            Quoted(writePath_) + " does not exist");
    if (error == EEXIST) {
        // Removing it would let this process publish the other's unfinished file.
        if (HeldByAnother(writePath_)) RefuseBusy();
        const std::string text = Quoted(writePath_) + " exists, perhaps from an interrupted " +
                                 (option_.empty() ? "save" : "batch") + "; remove it to start anew";
        throw OutputRefused(WithOption(option_, text), text, OutputRefused::Why::PartialLeft);
    }
    if (error == ELOOP) RefusePartial("is a symbolic link, which is never followed; remove it");
    if (error == ENXIO) RefusePartial("is not a regular file; remove it");
    const auto name = fs::path(target_).filename().string();
    if (error == ENAMETOOLONG && static_cast<long>(name.size()) <= NameMax(target_))
        Refuse("the name is too long once " + std::string(kPartialSuffix) + " is added (at most " +
               std::to_string(NameMax(target_) - static_cast<long>(kPartialSuffix.size())) +
               " bytes here)");
    RefuseBecause(error);
}

// Takes the .partial for this process alone: a second batch or resume on it
// is refused before it writes anything.
void OutputFile::LockPartial(int fd)
{
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) RefuseBusy();
        RefuseBecause(errno);
    }
    // The lock holder may have renamed it to its target in the meantime:
    // then the lock is on a finished file, not on this .partial.
    struct stat held {
    }, named{};
    if (::fstat(fd, &held) != 0 || ::lstat(writePath_.c_str(), &named) != 0 ||
        held.st_dev != named.st_dev || held.st_ino != named.st_ino)
        RefusePartial("was finished by another process meanwhile");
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
    if (raw_) std::fclose(raw_);
    stream_ = raw_ = nullptr;
}

std::string OutputFile::ShownName() const { return name_ == "-" ? "standard output" : name_; }

void OutputFile::Flush()
{
    if (stream_ && std::fflush(stream_) != 0) throw WriteFailed(ShownName(), errno);
}

void OutputFile::Finish()
{
    if (!stream_) return;
    if (std::fflush(stream_) != 0) throw WriteFailed(ShownName(), errno);
    if (std::ferror(stream_)) throw WriteFailed(ShownName(), EIO);
    if (!Direct() && ::fsync(Descriptor()) != 0) throw WriteFailed(ShownName(), errno);
}

void OutputFile::Publish()
{
    if (done_) return; // discarded or kept before: nothing to publish
    done_ = true;
    // Renamed while still open and so locked: no other process can take the
    // .partial between its last byte and its new name.
    if (!Direct() && ::rename(partial_.c_str(), target_.c_str()) != 0) {
        const int error = errno;
        ::unlink(partial_.c_str());
        Close();
        throw WriteFailed(ShownName(), error);
    }
    if (stream_ && ownsStream_ && std::fclose(stream_) != 0) {
        stream_ = nullptr;
        throw WriteFailed(ShownName(), errno);
    }
    stream_ = nullptr;
    std::FILE* raw = std::exchange(raw_, nullptr);
    if (raw && std::fclose(raw) != 0) throw WriteFailed(ShownName(), errno);
}

void OutputFile::Keep()
{
    if (stream_) std::fflush(stream_);
    Close();
    done_ = true;
}

void OutputFile::Discard()
{
    if (!Direct() && !done_) ::unlink(partial_.c_str());
    Close();
    done_ = true;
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

std::string WriteBytes(const std::string& path, std::string_view bytes)
{
    try {
        OutputFile file(path, "", nullptr);
        if (std::fwrite(bytes.data(), 1, bytes.size(), file.Stream()) != bytes.size())
            throw WriteFailed(path, errno);
        file.Finish();
        file.Publish();
        return {};
    } catch (const OutputRefused& e) {
        return e.Reason();
    } catch (const WriteFailed& e) {
        return e.Reason();
    }
}

bool SameOutput(const std::string& a, const std::string& b)
{
    const auto descriptor = [](const std::string& path) {
        return path == "-" ? std::optional<int>(1) : DescriptorNamed(path);
    };
    if (descriptor(a) && descriptor(a) == descriptor(b)) return true;
    const auto ia = IdentityOf(a), ib = IdentityOf(b);
    if (ia && ib && ia == ib) return true;
    if (descriptor(a) || descriptor(b)) return false;
    std::error_code ec1, ec2;
    const fs::path ca = fs::weakly_canonical(a, ec1);
    const fs::path cb = fs::weakly_canonical(b, ec2);
    return ec1 || ec2 ? a == b : ca == cb;
}

void CheckApart(const std::vector<NamedOutput>& outputs)
{
    const auto refuse = [](const NamedOutput& o, const std::string& why) {
        throw OutputRefused(o.option + ": " + Quoted(o.path) + " " + why, why);
    };
    const std::string partial(kPartialSuffix);
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        const NamedOutput& a = outputs[i];
        if (a.path.empty()) continue;
        for (std::size_t j = 0; j < i; ++j) {
            const NamedOutput& b = outputs[j];
            if (b.path.empty()) continue;
            if (SameOutput(a.path, b.path)) refuse(a, "is where " + b.option + " goes already");
            if (SameOutput(a.path, b.path + partial) || SameOutput(a.path + partial, b.path))
                refuse(a, "and " + b.option + " " + Quoted(b.path) +
                              " would collide: one is the other's " + partial);
        }
    }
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
        // A frame's .partial left by a killed batch would be found only once
        // the earlier frames were already replaced.
        for (const auto& entry : fs::directory_iterator(dir, ec)) {
            const std::string name = entry.path().filename().string();
            if (name.rfind("frame_", 0) == 0 &&
                name.ends_with(".png" + std::string(kPartialSuffix)))
                throw BadInput("--frames: " + Quoted(entry.path().string()) +
                               " is left from an interrupted batch; remove it to start anew");
        }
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
