// What the real tool leaves on disk for each kind of output target: devices
// and FIFOs are written in place and never removed, an existing file is
// replaced only by a whole new one, and a failure, a bad option, Ctrl-C or
// SIGKILL leaves it as it was.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "batch_test_util.h"
#include "tool_process.h"

namespace {

namespace fs = std::filesystem;
using batch_test::ReadFile;
using batch_test::TempDir;
using batch_test::Tool;
using batch_test::WaitForSize;
using namespace std::chrono_literals;

// Each check is a plain function that gets an empty directory from the parameterized test at the
// end, puts targets in it, runs the tool as a process, and then compares the exit status, the
// error text and the full list of names left behind. RunToEnd serves the runs that end by
// themselves; a check that has to interrupt one keeps the Tool, waits until a .partial has grown,
// and only then sends the signal. The statuses tell the outcomes apart: 1 for a failed write, 2
// for a refused command line, 128 plus the signal number for a run that was stopped.
int RunToEnd(std::vector<std::string> args, std::string* err = nullptr)
{
    Tool tool(std::move(args));
    const int status = tool.Wait();
    if (err) *err = tool.Err();
    return status;
}

// A directory is listed in no particular order, so the names are sorted before they are compared
// with a literal list. A forgotten .partial shows up as an extra name.
std::vector<std::string> SortedEntries(const TempDir& dir)
{
    auto names = dir.Entries();
    std::sort(names.begin(), names.end());
    return names;
}

bool IsCharDevice(const std::string& path, unsigned major, unsigned minor)
{
    // lstat does not follow links, so a symbolic link or a regular file put in the node's place
    // fails the check just as a missing node does.
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode) && ::major(st.st_rdev) == major &&
           ::minor(st.st_rdev) == minor;
}

// A batch long enough to be interrupted: 51 x 51 cells, 300 steps a run.
const std::vector<std::string> kLong{"--grid",    "51x51", "--steps", "300", "--runs", "100000",
                                     "--threads", "1",     "--seed",  "5",   "--quiet"};

// The first list is taken by value, so kLong itself stays unchanged for the next check.
std::vector<std::string> With(std::vector<std::string> args, const std::vector<std::string>& more)
{
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// Lines that are not '#' lines or the column header.
std::size_t RowCount(const std::string& csv)
{
    // Counts line ends, so a table of N steps gives N + 1 rows a run: step 0, the start, has its
    // row too.
    const std::string rows = batch_test::Rows(csv);
    return static_cast<std::size_t>(std::count(rows.begin(), rows.end(), '\n'));
}

void DeviceNodes(const TempDir& dir)
{
    // The skip returns from this function only, which is enough because the test body does nothing
    // after calling it.
    if (geteuid() != 0) GTEST_SKIP() << "mknod needs root";
    // On Linux, character device 1,7 is the one whose writes fail with "no space left", and 1,3 is
    // the null device that takes everything. Nodes made here keep the system's own /dev entries
    // out of danger should the tool remove its target.
    ASSERT_EQ(mknod((dir / "full").c_str(), S_IFCHR | 0666, makedev(1, 7)), 0);
    ASSERT_EQ(mknod((dir / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
    std::string err;
    // Here the image meets the full device while the table goes to the null device, so the failure
    // comes from the PNG alone.
    EXPECT_EQ(RunToEnd({"--steps", "10", "--seed", "1", "--quiet", "--png", dir / "full", "--table",
                        dir / "null"},
                       &err),
              1);
    EXPECT_NE(err.find("cannot write"), std::string::npos) << err;
    // The roles are swapped: now the table fails. The stats target null2 did not exist before, so
    // after the failed batch neither it nor a .partial of it may appear in the listing below.
    EXPECT_EQ(RunToEnd({"--steps", "10", "--seed", "1", "--quiet", "--png", dir / "null", "--stats",
                        dir / "null2", "--table", dir / "full"}),
              1);
    EXPECT_TRUE(IsCharDevice(dir / "full", 1, 7));
    EXPECT_TRUE(IsCharDevice(dir / "null", 1, 3));
    EXPECT_EQ(SortedEntries(dir), (std::vector<std::string>{"full", "null"}));
}

void DeviceNodeStoppedWithCtrlC(const TempDir& dir)
{
    if (geteuid() != 0) GTEST_SKIP() << "mknod needs root";
    ASSERT_EQ(mknod((dir / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
    Tool tool(With(kLong, {"--png", dir / "null", "--table", dir / "t"}));
    // The table goes to a regular file only so that its growing .partial shows when the batch is
    // well under way; the device gives no such sign.
    ASSERT_TRUE(WaitForSize(dir / "t.partial", 20000));
    tool.Signal(SIGINT);
    // 130 is 128 + SIGINT, which is 2.
    EXPECT_EQ(tool.Wait(), 130) << tool.Err();
    EXPECT_TRUE(IsCharDevice(dir / "null", 1, 3));
}

void FifoWithAReader(const TempDir& dir)
{
    ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
    std::string read;
    // Opening a FIFO for reading blocks until somebody opens it for writing, so the reader needs a
    // thread of its own, started before the tool.
    std::thread reader([&] { read = ReadFile(dir / "pipe"); });
    EXPECT_EQ(RunToEnd({"--steps", "5", "--seed", "1", "--quiet", "--table", dir / "pipe"}), 0);
    // Should the tool never have opened the pipe, this lets the reader go.
    const int unblock = open((dir / "pipe").c_str(), O_WRONLY | O_NONBLOCK);
    // With O_NONBLOCK the open fails instead of blocking when no reader has the pipe open, and
    // then there is nothing to close.
    if (unblock >= 0) close(unblock);
    // The thread writes to `read` by reference, so the string may be looked at only after the
    // join.
    reader.join();
    EXPECT_EQ(read.rfind("# verdalis-batch ", 0), 0u) << read;
    EXPECT_EQ(RowCount(read), 6u);
    struct stat st {};
    EXPECT_TRUE(lstat((dir / "pipe").c_str(), &st) == 0 && S_ISFIFO(st.st_mode));
    EXPECT_EQ(SortedEntries(dir), std::vector<std::string>{"pipe"});
}

void ExistingFileWithALaterBadOption(const TempDir& dir)
{
    std::ofstream(dir / "r.csv") << "keep";
    // In each of these the table option is fine and the fault lies elsewhere: a folder that cannot
    // be made under /proc, one path for two outputs, and a stats file in a missing folder. A tool
    // that opened the table before checking the rest would lose "keep".
    EXPECT_EQ(RunToEnd({"--table", dir / "r.csv", "--frames", "/proc/x/f"}), 2);
    EXPECT_EQ(RunToEnd({"--table", dir / "r.csv", "--png", dir / "r.csv"}), 2);
    EXPECT_EQ(RunToEnd({"--table", dir / "r.csv", "--stats", dir / "no/s.csv"}), 2);
    EXPECT_EQ(ReadFile(dir / "r.csv"), "keep");
    EXPECT_EQ(SortedEntries(dir), std::vector<std::string>{"r.csv"});
}

void ExistingFileOnAFullFilesystem(const TempDir& dir)
{
    fs::create_directory(dir / "m");
    if (mount("tmpfs", (dir / "m").c_str(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "cannot mount a small tmpfs here: " << std::strerror(errno);
    // Unmounts when the function is left, which is before the caller's TempDir goes out of scope.
    struct Unmount {
        std::string path;
        ~Unmount() { umount(path.c_str()); }
    } unmount{dir / "m"};
    std::ofstream(dir / "m/r.csv") << "keep";
    std::string err;
    // About 4 x 3001 rows of some 16 bytes: far more than 64 KiB.
    EXPECT_EQ(RunToEnd({"--steps", "3000", "--runs", "4", "--seed", "1", "--quiet", "--table",
                        dir / "m/r.csv"},
                       &err),
              1);
    EXPECT_NE(err.find("cannot write"), std::string::npos) << err;
    // The old content survives because the new rows never went into the target itself; the listing
    // below shows that the unfinished file was removed again.
    EXPECT_EQ(ReadFile(dir / "m/r.csv"), "keep");
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(dir / "m"))
        left.push_back(e.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"r.csv"});
}

// SIGKILL cannot be caught: the old file must stay whole, and the .partial
// that is left is refused by the next batch rather than overwritten.
void SigkillInTheMiddle(const TempDir& dir)
{
    std::ofstream(dir / "r.csv") << "keep";
    std::ofstream(dir / "s.csv") << "keep stats";
    Tool tool(With(kLong, {"--table", dir / "r.csv", "--stats", dir / "s.csv"}));
    ASSERT_TRUE(WaitForSize(dir / "r.csv.partial", 20000)) << tool.Err();
    tool.Signal(SIGKILL);
    EXPECT_EQ(tool.Wait(), 128 + SIGKILL);
    EXPECT_EQ(ReadFile(dir / "r.csv"), "keep");
    EXPECT_EQ(ReadFile(dir / "s.csv"), "keep stats");
    // Kept to show that the refused batch below does not change one byte of it.
    const std::string partial = ReadFile(dir / "r.csv.partial");

    std::string err;
    EXPECT_EQ(RunToEnd({"--steps", "1", "--table", dir / "r.csv"}, &err), 2);
    EXPECT_NE(err.find("r.csv.partial' exists"), std::string::npos) << err;
    EXPECT_EQ(ReadFile(dir / "r.csv"), "keep");
    EXPECT_EQ(ReadFile(dir / "r.csv.partial"), partial);
    // The killed process had no chance to tidy up, so both files it was writing are still there
    // beside their targets.
    EXPECT_EQ(SortedEntries(dir),
              (std::vector<std::string>{"r.csv", "r.csv.partial", "s.csv", "s.csv.partial"}));
}

// Ctrl-C: the runs so far stay in the .partial, whole, for a later resume;
// the target is as it was.
void CtrlCInTheMiddle(const TempDir& dir)
{
    std::ofstream(dir / "r.csv") << "keep";
    Tool tool(With(kLong, {"--table", dir / "r.csv", "--png", dir / "p.png"}));
    ASSERT_TRUE(WaitForSize(dir / "r.csv.partial", 20000)) << tool.Err();
    tool.Signal(SIGINT);
    EXPECT_EQ(tool.Wait(), 130);
    EXPECT_NE(tool.Err().find("they are in '" + (dir / "r.csv.partial") + "'"), std::string::npos)
        << tool.Err();
    EXPECT_EQ(ReadFile(dir / "r.csv"), "keep");
    const std::string partial = ReadFile(dir / "r.csv.partial");
    // Fatal, because back() on an empty string is undefined.
    ASSERT_FALSE(partial.empty());
    EXPECT_EQ(partial.back(), '\n');
    // Needed beside the next check, as 0 rows would also leave a remainder of 0 there.
    EXPECT_GT(RowCount(partial), 0u);
    // 300 steps give 301 rows a run, so 602 rows are two whole runs, while 700 would leave 98 of a
    // third.
    EXPECT_EQ(RowCount(partial) % 301, 0u) << "a run cut short";
    // --resume makes no images, so the PNG's .partial would only be in the way.
    EXPECT_EQ(SortedEntries(dir), (std::vector<std::string>{"r.csv", "r.csv.partial"}));
}

void SymbolicLinkToAFile(const TempDir& dir)
{
    std::ofstream(dir / "real.csv") << "keep";
    fs::create_symlink("real.csv", dir / "link.csv");
    EXPECT_EQ(RunToEnd({"--steps", "3", "--seed", "1", "--quiet", "--table", dir / "link.csv"}), 0);
    // A new file renamed onto the link's own name would turn the link into a regular file and
    // leave real.csv with the old text.
    EXPECT_TRUE(fs::is_symlink(dir / "link.csv"));
    EXPECT_EQ(RowCount(ReadFile(dir / "real.csv")), 4u);
    EXPECT_EQ(SortedEntries(dir), (std::vector<std::string>{"link.csv", "real.csv"}));
}

void ExistingFileReplacedOnSuccess(const TempDir& dir)
{
    std::ofstream(dir / "r.csv") << "keep";
    // Mode 0640 differs from the 0644 a new file gets under the common umask 022, so a replacement
    // that does not take over the old mode is noticed.
    fs::permissions(dir / "r.csv",
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(RunToEnd({"--steps", "3", "--seed", "1", "--quiet", "--table", dir / "r.csv"}), 0);
    EXPECT_EQ(RowCount(ReadFile(dir / "r.csv")), 4u);
    EXPECT_EQ(fs::status(dir / "r.csv").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(SortedEntries(dir), std::vector<std::string>{"r.csv"});
}

void DashIsStandardOutput(const TempDir& dir)
{
    Tool tool({"--steps", "3", "--seed", "1", "--quiet", "--table", "-", "--stats", dir / "s.csv"});
    EXPECT_EQ(tool.Wait(), 0) << tool.Err();
    // Steps 0 to 3 of one run make the 4 rows.
    EXPECT_EQ(RowCount(tool.Out()), 4u);
    EXPECT_EQ(SortedEntries(dir), std::vector<std::string>{"s.csv"});
}

struct TargetCase {
    const char* name;
    // The checks return void because the fatal assertions and GTEST_SKIP leave a function with a
    // plain return.
    void (*check)(const TempDir& dir);
};

class OutputTarget : public ::testing::TestWithParam<TargetCase> {};

TEST_P(OutputTarget, LeavesOnlyWhatItShould)
{
    // A directory for each case lets the checks compare the whole listing, not just look for
    // single names.
    TempDir dir;
    GetParam().check(dir);
}

// The name shown for a case comes from its `name` field; googletest wants these unique and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Targets, OutputTarget,
    ::testing::Values(TargetCase{"DeviceNodes", DeviceNodes},
                      TargetCase{"DeviceNodeStoppedWithCtrlC", DeviceNodeStoppedWithCtrlC},
                      TargetCase{"FifoWithAReader", FifoWithAReader},
                      TargetCase{"ExistingFileWithALaterBadOption",
                                 ExistingFileWithALaterBadOption},
                      TargetCase{"ExistingFileOnAFullFilesystem", ExistingFileOnAFullFilesystem},
                      TargetCase{"SigkillInTheMiddle", SigkillInTheMiddle},
                      TargetCase{"CtrlCInTheMiddle", CtrlCInTheMiddle},
                      TargetCase{"SymbolicLinkToAFile", SymbolicLinkToAFile},
                      TargetCase{"ExistingFileReplacedOnSuccess", ExistingFileReplacedOnSuccess},
                      TargetCase{"DashIsStandardOutput", DashIsStandardOutput}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
