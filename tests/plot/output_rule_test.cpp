// verdalis-plot -o by the output rule every program follows, run as a user
// runs it: FIFOs and device nodes are written in place and never replaced,
// nor through a link; a .partial planted or left is refused; a failed write
// says why and leaves nothing.
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <thread>

#include "plot_test_support.h"

using namespace plot_test;

namespace {

namespace fs = std::filesystem;

// Runs the plot program as a child process and compares the folder before and after, so that what
// it must leave alone is checked as well as what it writes. Plot returns exit status and standard
// error in a Ran, and Snapshot lists the folder through Describe. In the PlotOutput cases a plant
// function prepares the output's place, then comes the snapshot, then the run. The FIFO tests add
// a second party: one reads the pipe from a thread, the other signals the program while it waits.
struct Ran {
    int status;
    std::string err;
};

Ran Plot(const std::string& stats, const std::string& output)
{
    QProcess process;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    process.setProcessEnvironment(env);
    process.start(VERDALIS_PLOT_EXE, {"--stats", Q(stats), "-o", Q(output)});
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        // No case expects -1, so a run that did not start or took over 60 seconds fails its status
        // check.
        return {-1, "did not finish"};
    }
    return {process.exitCode(), process.readAllStandardError().toStdString()};
}

// Turns a name into text that can be compared. lstat keeps a link from being followed. A plain
// file is told by its first 8 bytes and its inode: one holding "not yours" reads "file not your #"
// and the inode number.
std::string Describe(const fs::path& path)
{
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) return "missing";
    if (S_ISLNK(st.st_mode)) return "link to " + fs::read_symlink(path).string();
    // Must return before the open below, because opening a FIFO for reading would block until a
    // writer came.
    if (S_ISFIFO(st.st_mode)) return "fifo";
    if (S_ISCHR(st.st_mode))
        return "device " + std::to_string(major(st.st_rdev)) + "," +
               std::to_string(minor(st.st_rdev));
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return "file " + text.str().substr(0, 8) + " #" + std::to_string(st.st_ino);
}

// Every name in the folder and what it is.
std::vector<std::string> Snapshot(const Scratch& dir)
{
    std::vector<std::string> seen;
    for (const auto& e : fs::directory_iterator(fs::path(dir.Path("")).parent_path()))
        seen.push_back(e.path().filename().string() + ": " + Describe(e.path()));
    // Directory order is unspecified; unsorted, two equal folders could compare unequal.
    std::sort(seen.begin(), seen.end());
    return seen;
}

struct TargetCase {
    const char* name;
    bool needsRoot;                    // mknod
    void (*plant)(const Scratch& dir); // what is at the output before
    const char* output;                // in the folder
    int status;
    const char* said; // part of standard error; empty: nothing
    bool unchanged;   // the folder as before, to the inode
};

// Character device 1,3 is the null device on Linux. Describe shows it as "device 1,3", so a
// regular file put in its place would be noticed.
void MakeNull(const Scratch& dir)
{
    ASSERT_EQ(mknod(dir.Path("null.png").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
}

void LinkToNull(const Scratch& dir)
{
    MakeNull(dir);
    fs::create_symlink(dir.Path("null.png"), dir.Path("link.png"));
}

// Writes to /dev/full fail for lack of space, which gives a real write error without filling a
// disk, and a link to it needs no root.
void LinkToFull(const Scratch& dir) { fs::create_symlink("/dev/full", dir.Path("full.png")); }

// Writing through the planted link would overwrite victim, and the snapshot would then differ
// there.
void LinkAtPartial(const Scratch& dir)
{
    dir.Write("victim", "not yours");
    fs::create_symlink(dir.Path("victim"), dir.Path("fig.png.partial"));
}

void LeftPartial(const Scratch& dir)
{
    dir.Write("fig.png", "earlier");
    dir.Write("fig.png.partial", "half");
}

void Existing(const Scratch& dir) { dir.Write("fig.png", "earlier"); }

// Fits a folder (255 bytes) alone, not with ".partial".
const std::string kLongName = std::string(246, 'n') + ".png";

class PlotOutput : public ::testing::TestWithParam<TargetCase> {};

TEST_P(PlotOutput, LeavesWhatItDidNotMakeAsItWas)
{
    const TargetCase& c = GetParam();
    if (c.needsRoot && geteuid() != 0) GTEST_SKIP() << "mknod needs root";
    Scratch dir;
    const std::string stats = dir.Write("s.csv", SmallStats());
    c.plant(dir);
    const auto before = Snapshot(dir);
    const Ran ran = Plot(stats, dir.Path(c.output));
    EXPECT_EQ(ran.status, c.status) << ran.err;
    if (*c.said)
        EXPECT_NE(ran.err.find(c.said), std::string::npos) << ran.err;
    else
        EXPECT_EQ(ran.err, "");
    if (c.unchanged) {
        EXPECT_EQ(Snapshot(dir), before);
    }
}

// The long name has 246 + 4 = 250 characters and fits 255; with the 8 of .partial it has 258 and
// does not. Only the last case lets the folder change, since fig.png is replaced there.
INSTANTIATE_TEST_SUITE_P(
    Targets, PlotOutput,
    ::testing::Values(TargetCase{"DeviceNode", true, MakeNull, "null.png", 0, "", true},
                      TargetCase{"LinkToADeviceNode", true, LinkToNull, "link.png", 0, "", true},
                      TargetCase{"FullDevice", false, LinkToFull, "full.png", 1,
                                 "full.png': No space left on device", true},
                      TargetCase{"LinkAtThePartial", false, LinkAtPartial, "fig.png", 1,
                                 "fig.png.partial' exists", true},
                      TargetCase{"PartialLeftBehind", false, LeftPartial, "fig.png", 1,
                                 "fig.png.partial' exists", true},
                      TargetCase{"NameTooLongWithPartial", false, [](const Scratch&) {},
                                 kLongName.c_str(), 1, "too long once .partial is added", true},
                      TargetCase{"ExistingFileReplacedWhole", false, Existing, "fig.png", 0, "",
                                 false}),
    [](const auto& info) { return std::string(info.param.name); });

// A FIFO gets the figure and stays a FIFO.
TEST(PlotOutput, FifoIsWrittenInPlace)
{
    Scratch dir;
    const std::string stats = dir.Write("s.csv", SmallStats());
    ASSERT_EQ(mkfifo(dir.Path("pipe.png").c_str(), 0600), 0);
    std::string read;
    // Opening one end of a FIFO normally waits for the other, so the reader has to run beside the
    // program. It reads until the writing end is closed.
    std::thread reader([&] {
        std::ifstream in(dir.Path("pipe.png"), std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        read = text.str();
    });
    const Ran ran = Plot(stats, dir.Path("pipe.png"));
    // Should the program never have opened the pipe, this lets the reader go.
    const int unblock = open(dir.Path("pipe.png").c_str(), O_WRONLY | O_NONBLOCK);
    if (unblock >= 0) close(unblock);
    // The thread fills read without a lock, so the string may be used only after the join.
    reader.join();
    EXPECT_EQ(ran.status, 0) << ran.err;
    EXPECT_EQ(read.substr(0, 8), "\x89PNG\r\n\x1a\n");
    EXPECT_EQ(Describe(dir.Path("pipe.png")), "fifo");
    EXPECT_FALSE(fs::exists(dir.Path("pipe.png.partial")));
}

// A FIFO without a reader: the wait for one ends on SIGINT, SIGTERM or SIGHUP
// with the stop message and status, and leaves the folder as it was.
class PlotFifoWait : public ::testing::TestWithParam<int> {};

TEST_P(PlotFifoWait, EndsOnASignal)
{
    Scratch dir;
    const std::string stats = dir.Write("s.csv", SmallStats());
    ASSERT_EQ(mkfifo(dir.Path("pipe.png").c_str(), 0600), 0);
    const auto before = Snapshot(dir);
    QProcess process;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    process.setProcessEnvironment(env);
    process.start(VERDALIS_PLOT_EXE, {"--stats", Q(stats), "-o", Q(dir.Path("pipe.png"))});
    ASSERT_TRUE(process.waitForStarted());
    // The kernel gives here the name of the function the process sleeps in. A signal sent before
    // the program waits would test its startup instead; 2000 tries of 10 ms allow about 20
    // seconds.
    const std::string wchan = "/proc/" + std::to_string(process.processId()) + "/wchan";
    std::string at;
    for (int i = 0; i < 2000 && at != "wait_for_partner" && at != "hrtimer_nanosleep"; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::ifstream(wchan) >> at;
    }
    ASSERT_TRUE(at == "wait_for_partner" || at == "hrtimer_nanosleep") << at;
    kill(static_cast<pid_t>(process.processId()), GetParam());
    if (!process.waitForFinished(20000)) {
        process.kill();
        process.waitForFinished();
        FAIL() << "still waiting after the signal";
    }
    // A normal exit means the program ended itself and did not die of the signal. The status is
    // 130 for all three, not 128 plus the signal's number, which for SIGTERM would be 143.
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 130);
    EXPECT_EQ(process.readAllStandardError().toStdString(),
              "verdalis-plot: stopped by SIG" + std::string(sigabbrev_np(GetParam())) +
                  " while waiting for a reader of '" + dir.Path("pipe.png") +
                  "'; nothing written\n");
    EXPECT_EQ(Snapshot(dir), before);
}

// sigabbrev_np gives INT, TERM or HUP, which serve as test names as they are; the message check
// puts SIG in front.
INSTANTIATE_TEST_SUITE_P(Signals, PlotFifoWait, ::testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

} // namespace
