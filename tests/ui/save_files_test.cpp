// The window's saves follow the output rule every program follows: a FIFO or
// device node is written in place and never replaced, nor through a link; a
// .partial planted or left is refused; a failed write says why.
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "save_files.h"

using namespace verdalis;

namespace {

namespace fs = std::filesystem;

// What a name in the folder is, by kind, and a file's first bytes and inode.
QString Describe(const QString& path)
{
    struct stat st {};
    const QByteArray name = QFile::encodeName(path);
    // lstat() looks at the name itself, so a link is reported as a link, whatever it points to.
    if (lstat(name.constData(), &st) != 0) return "missing";
    if (S_ISLNK(st.st_mode)) return "link to " + QFile::symLinkTarget(path);
    // This has to return before the file is opened below: opening a FIFO for reading waits for a
    // writer, and the test would hang.
    if (S_ISFIFO(st.st_mode)) return "fifo";
    if (S_ISCHR(st.st_mode))
        return QString("device %1,%2").arg(major(st.st_rdev)).arg(minor(st.st_rdev));
    std::ifstream in(name.toStdString(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    // The inode number reveals a file that was replaced by a new one with the same content.
    return QString("file %1 #%2")
        .arg(QString::fromStdString(text.str().substr(0, 8)))
        .arg(st.st_ino);
}

// One line for each name in the folder, so a file added or removed shows as well as a changed one.
// A directory is listed in no fixed order; sorting makes two snapshots comparable.
QStringList Snapshot(const QTemporaryDir& dir)
{
    QStringList seen;
    for (const auto& e : fs::directory_iterator(dir.path().toStdString()))
        seen.append(QString::fromStdString(e.path().filename().string()) + ": " +
                    Describe(QString::fromStdString(e.path().string())));
    seen.sort();
    return seen;
}

// What the user left at the name before saving.
enum class Planted {
    Nothing,
    DeviceNode,
    LinkToDeviceNode,
    LinkToFull,
    LinkAtPartial,
    LeftPartial
};

// Returns void because QCOMPARE leaves the function it stands in with a plain return.
void Plant(const QTemporaryDir& dir, Planted what)
{
    const auto at = [&](const char* name) {
        return QFile::encodeName(dir.filePath(name)).toStdString();
    };
    switch (what) {
    case Planted::Nothing:
        break;
    case Planted::DeviceNode:
        // Creating a device node takes root, which is why the rows that come here set needsRoot.
        QCOMPARE(mknod(at("saved").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
        break;
    case Planted::LinkToDeviceNode:
        QCOMPARE(mknod(at("null").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
        fs::create_symlink(at("null"), at("saved"));
        break;
    case Planted::LinkToFull:
        // Linux's /dev/full fails each write with "No space left on device". The node exists
        // already, so a link to it needs no root.
        fs::create_symlink("/dev/full", at("saved"));
        break;
    case Planted::LinkAtPartial:
        // The stream is a temporary and closes at the end of the statement, so the text is in the
        // file before the first snapshot. A save that followed the link would overwrite it.
        std::ofstream(at("victim")) << "not yours";
        fs::create_symlink(at("victim"), at("saved.partial"));
        break;
    case Planted::LeftPartial:
        std::ofstream(at("saved")) << "earlier";
        std::ofstream(at("saved.partial")) << "half";
        break;
    }
}

} // namespace

class SaveFilesTest : public QObject {
    Q_OBJECT

private slots:
    void leavesWhatItDidNotMakeAsItWas_data();
    void leavesWhatItDidNotMakeAsItWas();
    void fifoIsWrittenInPlace();
};

void SaveFilesTest::leavesWhatItDidNotMakeAsItWas_data()
{
    QTest::addColumn<int>("save"); // 0 picture, 1 curve
    QTest::addColumn<int>("planted");
    QTest::addColumn<bool>("needsRoot");
    QTest::addColumn<QString>("said"); // part of the reason; empty: saved
    struct Row {
        const char* name;
        Planted planted;
        bool needsRoot;
        const char* said;
    };
    const Row rows[] = {
        {"device node", Planted::DeviceNode, true, ""},
        {"link to a device node", Planted::LinkToDeviceNode, true, ""},
        {"full device", Planted::LinkToFull, false, "No space left on device"},
        {"link at the .partial", Planted::LinkAtPartial, false, "saved.partial' exists"},
        {"partial left behind", Planted::LeftPartial, false, "saved.partial' exists"},
    };
    // Each row runs once for either kind of save, under names such as "picture: full device".
    for (const auto& [save, kind] : {std::pair{0, "picture"}, std::pair{1, "curve"}})
        for (const Row& r : rows)
            QTest::addRow("%s: %s", kind, r.name)
                << save << int(r.planted) << r.needsRoot << QString(r.said);
}

void SaveFilesTest::leavesWhatItDidNotMakeAsItWas()
{
    QFETCH(int, save);
    QFETCH(int, planted);
    QFETCH(bool, needsRoot);
    QFETCH(QString, said);
    if (needsRoot && geteuid() != 0) QSKIP("mknod needs root");
    QTemporaryDir dir;
    Plant(dir, Planted(planted));
    // Taken after planting and before saving, so it holds the inodes and device numbers the save
    // has to preserve.
    const QStringList before = Snapshot(dir);
    QImage picture(8, 8, QImage::Format_RGB32);
    picture.fill(Qt::green);
    const QString path = dir.filePath("saved");
    const QString why = save == 0 ? SavePicture(picture, 2, path) : SaveCurve({1, 2, 3}, path);
    if (said.isEmpty())
        QCOMPARE(why, QString());
    else
        QVERIFY2(why.contains(said), qPrintable(why));
    // Holds for saves that succeed and for those refused: nodes and links are still what they
    // were, planted files keep their inode, and no new .partial remains.
    QCOMPARE(Snapshot(dir), before);
}

// A FIFO gets the curve and stays a FIFO.
void SaveFilesTest::fifoIsWrittenInPlace()
{
    QTemporaryDir dir;
    const QByteArray pipe = QFile::encodeName(dir.filePath("curve.csv"));
    QCOMPARE(mkfifo(pipe.constData(), 0600), 0);
    std::string read;
    // Opening a FIFO blocks until the other end is opened too, so the reader needs its own thread.
    // It reads until the writer closes the pipe.
    std::thread reader([&] {
        std::ifstream in(pipe.toStdString(), std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        read = text.str();
    });
    const QString why = SaveCurve({5, 7}, dir.filePath("curve.csv"));
    // Should the save never have opened the pipe, this lets the reader go.
    const int unblock = open(pipe.constData(), O_WRONLY | O_NONBLOCK);
    // A reader still waiting is released by the open and sees the end of the file at the close. If
    // it has already finished, the open fails with -1 and there is nothing to close.
    if (unblock >= 0) close(unblock);
    // Joined before any check: the thread writes `read`, and a failing QCOMPARE would return while
    // the thread is still joinable, which ends the program.
    reader.join();
    QCOMPARE(why, QString());
    // The steps are numbered from 0, so the two counts 5 and 7 become the rows 0,5 and 1,7 below
    // the header.
    QCOMPARE(read, std::string("step,live\n0,5\n1,7\n"));
    QCOMPARE(Snapshot(dir), QStringList{"curve.csv: fifo"});
}

// Supplies main() with an application object. The .moc file is included at the end because the
// Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(SaveFilesTest)
#include "save_files_test.moc"
