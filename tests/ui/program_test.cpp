// The built program itself: without a display it says so in one line; under
// Xvfb its real window runs, draws the grid, the counter and the curve,
// answers mouse clicks, and closes with an error report open. Under a window
// manager, keys typed at a person's pace all reach the box typed in while
// reports come and go.
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "x_close.h"

namespace {

const QString Program = QStringLiteral(VERDALIS_PROGRAM);

// Client coordinates in the designed form, below the window's menu bar.
constexpr QPoint ImageOrigin{8 + 1, 9 + 1}; // ZeichenPanel's position plus its border
constexpr QPoint StopButton{444 + 37, 8 + 12};
constexpr QPoint SetupButton{526 + 37, 8 + 12};
const QRect StepsLabel{670, 80, 80, 14};
const QRect DataArea{416 + 50, 112 + 20, 299, 260};
constexpr QPoint DeathBox{526 + 13, 72 + 10};
constexpr QPoint PercentBox{526 + 13, 48 + 10};
// The main window's title begins so; a report's title is the name alone.
const QString MainTitle = QString::fromUtf8("^Verdalis \u2013 ");
const QString ReportTitle = QStringLiteral("^Verdalis$");

QProcessEnvironment WithoutDisplay()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(name);
    return env;
}

// An X server of our own on a free display, gone with the object.
class Xvfb {
public:
    ~Xvfb()
    {
        manager_.kill();
        manager_.waitForFinished(5000);
        server_.kill();
        server_.waitForFinished(5000);
    }

    // Empty on success, else why the server did not start.
    QString start()
    {
        server_.start(QStringLiteral("Xvfb"),
                      {"-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp"});
        if (!server_.waitForStarted(5000)) return "Xvfb is not installed or cannot run";
        QByteArray out;
        while (!out.contains('\n')) {
            if (!server_.waitForReadyRead(10000))
                return "Xvfb gave no display: " + server_.readAllStandardError().trimmed();
            out += server_.readAllStandardOutput();
        }
        display_ = ":" + QString::fromLatin1(out.trimmed());
        return {};
    }

    // Openbox on the server, as a desktop has a window manager that gives
    // new windows the focus; empty once it manages windows, else why not.
    QString startWindowManager()
    {
        manager_.setProcessEnvironment(environment());
        manager_.start(QStringLiteral("openbox"), {"--startup", "echo ready"});
        if (!manager_.waitForStarted(5000)) return "openbox is missing: run bash scripts/deps.sh";
        while (!manager_.readAllStandardOutput().contains("ready")) {
            if (!manager_.waitForReadyRead(10000)) return "openbox did not start";
        }
        return {};
    }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = WithoutDisplay();
        env.insert("DISPLAY", display_);
        return env;
    }

private:
    QProcess server_;
    QProcess manager_;
    QString display_;
};

QByteArray Run(const QString& tool, const QStringList& args, const QProcessEnvironment& env,
               int timeoutMs = 10000)
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(tool, args);
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    return process.exitCode() == 0 ? process.readAllStandardOutput() : QByteArray{};
}

auto KillAtEnd(QProcess& program)
{
    return qScopeGuard([&program] {
        program.kill();
        program.waitForFinished(5000);
    });
}

// Starts the program on the server; the id of its window, empty if none appeared.
QString StartWindow(QProcess& program, const QProcessEnvironment& env,
                    const QStringList& arguments = {}, const QString& title = MainTitle)
{
    program.setProcessEnvironment(env);
    program.start(Program, arguments);
    if (!program.waitForStarted(5000)) return {};
    const QByteArray found =
        Run("xdotool", {"search", "--sync", "--onlyvisible", "--name", title}, env, 20000);
    return QString::fromLatin1(found).split('\n').first().trimmed();
}

// An X window dump (xwd) of a 24-bit TrueColor window as a QImage.
QImage FromXwd(const QByteArray& dump)
{
    auto field = [&](int index) -> quint32 {
        const auto* p = reinterpret_cast<const uchar*>(dump.constData()) + 4 * index;
        return quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | p[3];
    };
    if (dump.size() < 100 || field(11) != 32) return {};
    const int width = static_cast<int>(field(4));
    const int height = static_cast<int>(field(5));
    const bool lsbFirst = field(7) == 0;
    const qsizetype bytesPerLine = field(12);
    const qsizetype start = field(0) + 12 * qsizetype(field(19));
    if (dump.size() < start + bytesPerLine * height) return {};
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        const auto* row =
            reinterpret_cast<const uchar*>(dump.constData()) + start + y * bytesPerLine;
        for (int x = 0; x < width; ++x) {
            const uchar* p = row + 4 * x;
            const quint32 value = lsbFirst
                                      ? quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16
                                      : quint32(p[3]) | quint32(p[2]) << 8 | quint32(p[1]) << 16;
            image.setPixel(x, y, 0xFF000000u | value);
        }
    }
    return image;
}

int Count(const QImage& image, const QRect& area, bool (*wanted)(QColor))
{
    int count = 0;
    const QRect inside = area & image.rect();
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x)
            count += wanted(image.pixelColor(x, y));
    }
    return count;
}

// Keys as a person types them, 40 ms apart (a fast typist's pace), to the
// window with the focus.
void TypeKeys(const QStringList& keys, const QProcessEnvironment& env)
{
    Run("xdotool", QStringList{"key", "--delay", "40"} + keys, env);
}

QStringList WindowsNamed(const QString& title, const QProcessEnvironment& env)
{
    return QString::fromLatin1(Run("xdotool", {"search", "--onlyvisible", "--name", title}, env))
        .split('\n', Qt::SkipEmptyParts);
}

// The window's height above the designed form's: its menu bar.
int MenuBarHeight(const QImage& window) { return window.height() - 468; }

bool Red(QColor c) { return c.red() > 200 && c.green() < 80 && c.blue() < 80; }
bool Dark(QColor c) { return c.lightness() < 110; }
bool White(QColor c) { return c == QColor(Qt::white); }

} // namespace

class ProgramTest : public QObject {
    Q_OBJECT
private slots:
    void withoutDisplaySaysSoInOneLine_data();
    void withoutDisplaySaysSoInOneLine();
    void answersWithoutDisplay_data();
    void answersWithoutDisplay();
    void badOptionIsRefusedInOneLine_data();
    void badOptionIsRefusedInOneLine();
    void quitsAfterTheStepsAskedFor_data();
    void quitsAfterTheStepsAskedFor();
    void windowRunsUnderXvfb();
    void closesWithAReportOpen();
    void replayTitleAndKeysUnderXvfb();
    void typingAFixAtFullSpeedKeepsEveryKey_data();
    void typingAFixAtFullSpeedKeepsEveryKey();
    void menuKeysWorkWhileTheReportIsOpen();
    void fileReportTakesTheKeys_data();
    void fileReportTakesTheKeys();
    void drawingWithTheMouseUnderAWindowManager();

private:
    // The program's window on an X server of its own with a window manager;
    // empty on success, else why the test cannot go on. Clicks go to
    // points of the designed form.
    struct Desktop {
        Xvfb xvfb;
        QProcess program;
        QString window;
        int menuBar = 0;

        QString start(const QStringList& arguments = {});
        void click(QPoint at);
        QProcessEnvironment env() const { return xvfb.environment(); }
        ~Desktop()
        {
            program.kill();
            program.waitForFinished(5000);
        }
    };
};

QString ProgramTest::Desktop::start(const QStringList& arguments)
{
    if (const QString why = xvfb.start(); !why.isEmpty()) return why;
    for (const char* tool : {"xdotool", "xwd", "xclip"}) {
        if (QStandardPaths::findExecutable(tool).isEmpty())
            return QString("%1 is missing: run bash scripts/deps.sh").arg(tool);
    }
    if (const QString why = xvfb.startWindowManager(); !why.isEmpty()) return why;
    window = StartWindow(program, env(), arguments);
    if (window.isEmpty()) return "the window did not appear";
    menuBar = MenuBarHeight(FromXwd(Run("xwd", {"-silent", "-id", window}, env())));
    if (menuBar < 10 || menuBar > 40) return QString("a menu bar %1 pixels high").arg(menuBar);
    return {};
}

void ProgramTest::Desktop::click(QPoint at)
{
    Run("xdotool",
        {"mousemove", "--window", window, QString::number(at.x()),
         QString::number(at.y() + menuBar), "click", "1"},
        env());
}

void ProgramTest::withoutDisplaySaysSoInOneLine_data()
{
    QTest::addColumn<QString>("display");
    QTest::newRow("DISPLAY not set") << QString();
    QTest::newRow("no X server at the display") << QStringLiteral(":1987");
}

void ProgramTest::withoutDisplaySaysSoInOneLine()
{
    QFETCH(QString, display);
    QProcessEnvironment env = WithoutDisplay();
    if (!display.isEmpty()) env.insert("DISPLAY", display);
    QProcess program;
    program.setProcessEnvironment(env);
    program.start(Program, {});
    QVERIFY2(program.waitForFinished(15000), "the program did not end");
    QCOMPARE(program.exitStatus(), QProcess::NormalExit); // no abort, no core
    QCOMPARE(program.exitCode(), 1);
    const QString err = QString::fromUtf8(program.readAllStandardError()).trimmed();
    QCOMPARE(err.count('\n'), 0);
    QVERIFY2(err.contains("xvfb-run"), qPrintable(err));
    QVERIFY2(!err.contains("plugin"), qPrintable(err));
    if (!display.isEmpty()) QVERIFY(err.contains(display));
}

void ProgramTest::answersWithoutDisplay_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("answer"); // a regular expression for standard output
    QTest::newRow("--version") << QStringList{"--version"}
                               << QStringLiteral("^verdalis \\d+\\.\\d+\\.\\d+\n$");
    QTest::newRow("-v") << QStringList{"-v"} << QStringLiteral("^verdalis \\d+\\.\\d+\\.\\d+\n$");
    QTest::newRow("--help")
        << QStringList{"--help"}
        << QStringLiteral(
               "Usage: .*verdalis \\[options\\].*Keys: F5 Start/Stop, Ctrl\\+N New Setup, "
               "F10 Step, .*Ctrl\\+Z Undo stroke, .*Ctrl\\+Alt\\+S Save chart, Ctrl\\+Shift\\+W "
               "Save world, Ctrl\\+Shift\\+O Open world, (Ctrl\\+O Open batch results, )?Ctrl\\+Q "
               "Quit, F1 Keyboard "
               "shortcuts\\..*--version.*--percent <p>.*--death-age "
               "<d>.*--random-cells.*--speed <rate>.*--seed <s>.*--run <i>.*--grid <cxr>.*"
               "--start <file>.*--quit-after-steps <n>");
    QTest::newRow("-h among Qt's own options") << QStringList{"-platform", "xcb", "-h"}
                                               << QStringLiteral("Usage: .*--quit-after-steps <n>");
}

void ProgramTest::answersWithoutDisplay()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, answer);
    QProcess program;
    program.setProcessEnvironment(WithoutDisplay());
    program.start(Program, arguments);
    QVERIFY2(program.waitForFinished(15000), "the program did not end");
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    QCOMPARE(program.readAllStandardError(), QByteArray());
    const QString out = QString::fromUtf8(program.readAllStandardOutput());
    QVERIFY2(QRegularExpression(answer, QRegularExpression::DotMatchesEverythingOption)
                 .match(out)
                 .hasMatch(),
             qPrintable(out));
}

void ProgramTest::badOptionIsRefusedInOneLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");
    QTest::newRow("unknown option")
        << QStringList{"--sped", "60"} << QStringLiteral("Unknown option 'sped'");
    QTest::newRow("speed not offered")
        << QStringList{"--speed", "3"}
        << QStringLiteral("--speed: '3' is not one of designed, 250, 60, 10");
    QTest::newRow("percent not a number")
        << QStringList{"--percent", "abc"}
        << QStringLiteral("--percent: 'abc' is not a whole number");
    QTest::newRow("death age empty")
        << QStringList{"--death-age="} << QStringLiteral("--death-age: '' is not a whole number");
    QTest::newRow("seed negative")
        << QStringList{"--seed", "-7"}
        << QStringLiteral("--seed: '-7' is not a 64-bit unsigned integer");
    QTest::newRow("run zero") << QStringList{"--seed", "7", "--run", "0"}
                              << QStringLiteral("--run: '0' is not a whole number of at least 1");
    QTest::newRow("run without seed")
        << QStringList{"--run", "3"} << QStringLiteral("--run needs --seed");
    QTest::newRow("stray argument")
        << QStringList{"grid.csv"} << QStringLiteral("unexpected argument 'grid.csv'");
    QTest::newRow("steps missing")
        << QStringList{"--quit-after-steps"} << QStringLiteral("Missing value");
    QTest::newRow("steps not a number")
        << QStringList{"--quit-after-steps", "ten"} << QStringLiteral("--quit-after-steps: 'ten'");
    QTest::newRow("steps zero") << QStringList{"--quit-after-steps", "0"}
                                << QStringLiteral("at least 1");
    QTest::newRow("grid of no cells") << QStringList{"--grid", "0x9"}
                                      << QStringLiteral("--grid: '0x9' needs at least 1 x 1 cells");
    QTest::newRow("start file missing")
        << QStringList{"--start", "/nonexistent/start.txt"}
        << QStringLiteral("--start: /nonexistent/start.txt: cannot be read: No such file");
}

void ProgramTest::badOptionIsRefusedInOneLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    QProcessEnvironment env = WithoutDisplay();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    // Else Qt warns about it, in a line of its own.
    const QTemporaryDir runtime;
    env.insert("XDG_RUNTIME_DIR", runtime.path());
    QProcess program;
    program.setProcessEnvironment(env);
    program.start(Program, arguments);
    QVERIFY2(program.waitForFinished(15000), "the program did not end");
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 2);
    const QString err = QString::fromUtf8(program.readAllStandardError()).trimmed();
    QCOMPARE(err.count('\n'), 0);
    QVERIFY2(err.startsWith("verdalis: ") && err.contains(message) && err.endsWith("(see --help)"),
             qPrintable(err));
}

void ProgramTest::quitsAfterTheStepsAskedFor_data()
{
    QTest::addColumn<int>("steps");
    QTest::addColumn<QString>("speed");
    for (const int steps : {1, 5, 300})
        QTest::newRow(qPrintable(QString("%1 at the designed speed").arg(steps)))
            << steps << "designed";
    QTest::newRow("12 at 250 steps/s") << 12 << "250";
}

// Exactly the steps asked for, not the first count a check happens to see.
void ProgramTest::quitsAfterTheStepsAskedFor()
{
    QFETCH(int, steps);
    QFETCH(QString, speed);
    QProcessEnvironment env = WithoutDisplay();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    QProcess program;
    program.setProcessEnvironment(env);
    program.start(Program, {"--quit-after-steps", QString::number(steps), "--speed", speed});
    QVERIFY2(program.waitForFinished(60000), "the window did not count its steps in a minute");
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    const QString out = QString::fromUtf8(program.readAllStandardOutput());
    const auto match = QRegularExpression("^verdalis: stopped after step (\\d+)\n$").match(out);
    QVERIFY2(match.hasMatch(), qPrintable(out));
    QCOMPARE(match.captured(1).toInt(), steps);
}

void ProgramTest::windowRunsUnderXvfb()
{
    Xvfb xvfb;
    if (const QString why = xvfb.start(); !why.isEmpty())
        QSKIP(qPrintable("no end-to-end run: " + why));
    const QProcessEnvironment env = xvfb.environment();
    for (const char* tool : {"xdotool", "xwd"}) {
        QVERIFY2(!QStandardPaths::findExecutable(tool).isEmpty(),
                 qPrintable(QString("%1 is missing: run bash scripts/deps.sh").arg(tool)));
    }

    QProcess program;
    const auto stop = KillAtEnd(program);
    const QString window = StartWindow(program, env);
    QVERIFY2(!window.isEmpty(), "the window did not appear");
    auto shot = [&] { return FromXwd(Run("xwd", {"-silent", "-id", window}, env)); };
    int menuBar = 0; // known from the first shot
    auto click = [&](QPoint at) {
        Run("xdotool",
            {"mousemove", "--window", window, QString::number(at.x()),
             QString::number(at.y() + menuBar), "click", "1"},
            env);
    };

    QTest::qWait(500);
    QImage first = shot();
    QTest::qWait(500);
    QImage second = shot();
    // The designed form below the menu bar, the window that much taller.
    menuBar = MenuBarHeight(second);
    QVERIFY2(menuBar >= 10 && menuBar <= 40, qPrintable(QString::number(menuBar)));
    QCOMPARE(second.width(), 800);
    const auto form = [menuBar](const QImage& window) { return window.copy(0, menuBar, 800, 468); };
    first = form(first);
    second = form(second);
    // The counter moved between the two shots.
    QVERIFY(first.copy(StepsLabel) != second.copy(StepsLabel));
    QVERIFY(Count(second, StepsLabel, Dark) > 10);
    // The rising curve: red inside the data area, near its foot and well above it.
    QVERIFY(Count(second, DataArea, Red) > 50);
    QVERIFY(Count(second, DataArea.adjusted(0, DataArea.height() - 30, 0, 0), Red) > 0);
    QVERIFY(Count(second, DataArea.adjusted(0, 0, 0, -DataArea.height() / 2), Red) > 0);
    QCOMPARE(Count(second, QRect(DataArea.right() + 2, DataArea.top(), 30, DataArea.height()), Red),
             0);
    // The caption ends at the data area's top right corner, above it.
    const QRect caption(DataArea.right() - 100, DataArea.top() - 16, 101, 14);
    QVERIFY(Count(second, caption, Dark) > 20);
    QCOMPARE(Count(second, caption.translated(caption.width() + 1, 0), Dark), 0);

    click(StopButton);
    click(SetupButton);
    QTest::qWait(300);
    const QImage seeded = form(shot());
    QTest::qWait(200);
    const QImage later = form(shot());
    // Stopped: the counter stands still, the grid shows the one white centre cell.
    QCOMPARE(later.copy(StepsLabel), seeded.copy(StepsLabel));
    const QRect centre(ImageOrigin + QPoint(200, 200), QSize(4, 4));
    QCOMPARE(Count(seeded, centre, White), 16);
    QCOMPARE(Count(seeded, QRect(ImageOrigin, QSize(402, 402)), White), 16);
    QCOMPARE(seeded.pixelColor(centre.topLeft() - QPoint(1, 1)), QColor(Qt::black));
    QCOMPARE(seeded.pixelColor(centre.bottomRight() + QPoint(1, 1)), QColor(Qt::black));
}

// The user empties "die with age", gets the report, and closes the window
// through the window system: the program ends at once, and cleanly.
void ProgramTest::closesWithAReportOpen()
{
    Xvfb xvfb;
    if (const QString why = xvfb.start(); !why.isEmpty())
        QSKIP(qPrintable("no end-to-end run: " + why));
    const QProcessEnvironment env = xvfb.environment();
    QProcess program;
    const auto stop = KillAtEnd(program);
    const QString window = StartWindow(program, env);
    QVERIFY2(!window.isEmpty(), "the window did not appear");
    auto windows = [&] {
        return QString::fromLatin1(
                   Run("xdotool", {"search", "--onlyvisible", "--name", "^Verdalis"}, env))
            .split('\n', Qt::SkipEmptyParts);
    };

    const int menuBar = MenuBarHeight(FromXwd(Run("xwd", {"-silent", "-id", window}, env)));
    QVERIFY2(menuBar >= 10 && menuBar <= 40, qPrintable(QString::number(menuBar)));
    Run("xdotool",
        {"mousemove", "--window", window, QString::number(DeathBox.x()),
         QString::number(DeathBox.y() + menuBar), "click", "1", "key", "ctrl+a", "BackSpace"},
        env);
    QVERIFY2(QTest::qWaitFor([&] { return windows().size() == 2; }, 10000),
             "no error report appeared");
    QTest::qWait(300);
    QCOMPARE(windows().size(), 2); // one report, not a pile

    const QByteArray display = env.value("DISPLAY").toLatin1();
    QVERIFY(SendDeleteWindow(display.constData(), window.toULong()));
    QVERIFY2(program.waitForFinished(10000), "the window did not close");
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
}

// A replay names its seed and run in the title; the real keys of the X
// server reach the menu's actions: F5 stops, Ctrl+N goes on with the next run,
// Ctrl+Q quits.
void ProgramTest::replayTitleAndKeysUnderXvfb()
{
    Xvfb xvfb;
    if (const QString why = xvfb.start(); !why.isEmpty())
        QSKIP(qPrintable("no end-to-end run: " + why));
    const QProcessEnvironment env = xvfb.environment();
    QProcess program;
    const auto stop = KillAtEnd(program);
    const QString window = StartWindow(program, env, {"--seed", "7", "--run", "3"},
                                       QString::fromUtf8("^Verdalis \u2013 seed 7, run 3 \u2013 "));
    QVERIFY2(!window.isEmpty(), "the window with the replay's title did not appear");
    Run("xdotool", {"windowfocus", "--sync", window, "key", "F5", "ctrl+n"}, env);
    const QByteArray next = Run("xdotool",
                                {"search", "--sync", "--onlyvisible", "--name",
                                 QString::fromUtf8("^Verdalis \u2013 seed 7, run 4 \u2013 ")},
                                env, 10000);
    QCOMPARE(QString::fromLatin1(next).trimmed(), window);
    Run("xdotool", {"windowfocus", "--sync", window, "key", "ctrl+q"}, env);
    QVERIFY2(program.waitForFinished(10000), "Ctrl+Q did not end the program");
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
}

void ProgramTest::typingAFixAtFullSpeedKeepsEveryKey_data()
{
    QTest::addColumn<QPoint>("box");
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("reported"); // whether the report is open at the end

    QTest::newRow("two Backspaces, then 12")
        << PercentBox << QStringList{"End", "BackSpace", "BackSpace", "1", "2"} << "12" << false;
    QTest::newRow("abc after 20") << PercentBox << QStringList{"End", "BackSpace", "BackSpace", "2",
                                                               "0",   "a",         "b",         "c"}
                                  << "20abc" << true;
    QTest::newRow("-5") << DeathBox << QStringList{"End", "BackSpace", "BackSpace", "minus", "5"}
                        << "-5" << false;
    QStringList nines{"ctrl+a"};
    for (int i = 0; i < 11; ++i)
        nines << "9";
    QTest::newRow("eleven nines, ten of them already too many")
        << DeathBox << nines << "99999999999" << true;
}

// Each key lands in the box, also those typed right after a report came up,
// and a report on a text that reads as a number again goes by itself.
void ProgramTest::typingAFixAtFullSpeedKeepsEveryKey()
{
    QFETCH(QPoint, box);
    QFETCH(QStringList, keys);
    QFETCH(QString, typed);
    QFETCH(bool, reported);
    Desktop desktop;
    if (const QString why = desktop.start(); !why.isEmpty()) QFAIL(qPrintable(why));
    const QProcessEnvironment env = desktop.env();

    desktop.click(box);
    TypeKeys(keys, env);
    QTest::qWait(300);
    QCOMPARE(WindowsNamed(ReportTitle, env).size(), reported ? 1 : 0);
    // The text as the user copies it out of the box.
    TypeKeys({"ctrl+a", "ctrl+c"}, env);
    QTRY_COMPARE_WITH_TIMEOUT(
        QString::fromUtf8(Run("xclip", {"-o", "-selection", "clipboard"}, env)), typed, 3000);
}

// With the report open, the menu keys work whether the focus is in the box
// being fixed or in the report itself.
void ProgramTest::menuKeysWorkWhileTheReportIsOpen()
{
    Desktop desktop;
    if (const QString why = desktop.start(); !why.isEmpty()) QFAIL(qPrintable(why));
    const QProcessEnvironment env = desktop.env();
    const auto titled = [&](const QString& state) {
        return QTest::qWaitFor([&] { return !WindowsNamed(MainTitle + state, env).isEmpty(); },
                               5000);
    };

    desktop.click(DeathBox);
    TypeKeys({"ctrl+a", "BackSpace"}, env);
    QVERIFY2(QTest::qWaitFor([&] { return WindowsNamed(ReportTitle, env).size() == 1; }, 5000),
             "no error report appeared");
    TypeKeys({"F5"}, env);
    QVERIFY2(titled("stopped"), "F5 in the box did not stop the run");

    const QString report = WindowsNamed(ReportTitle, env).constFirst();
    Run("xdotool", {"windowactivate", "--sync", report}, env);
    TypeKeys({"F5"}, env);
    QVERIFY2(titled("running"), "F5 in the report did not start the run");
    TypeKeys({"F1"}, env);
    QVERIFY2(
        QTest::qWaitFor([&] { return !WindowsNamed("^Keyboard shortcuts$", env).isEmpty(); }, 5000),
        "F1 in the report did not list the keys");
    Run("xdotool", {"windowactivate", "--sync", report}, env);
    TypeKeys({"ctrl+q"}, env);
    QVERIFY2(desktop.program.waitForFinished(10000),
             "Ctrl+Q in the report did not end the program");
    QCOMPARE(desktop.program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(desktop.program.exitCode(), 0);
}

void ProgramTest::fileReportTakesTheKeys_data()
{
    QTest::addColumn<QString>("key");
    for (const char* key : {"Return", "space", "Escape"})
        QTest::newRow(key) << key;
}

// A file that cannot be opened is reported in a dialog that takes the
// keyboard from the window: the key the user presses to close it closes it
// and does not press the start / stop button that had the focus.
void ProgramTest::fileReportTakesTheKeys()
{
    QFETCH(QString, key);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("not-a.world");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("step,live\n0,1\n");
    file.close();
    Desktop desktop;
    if (const QString why = desktop.start({"--speed", "10"}); !why.isEmpty())
        QFAIL(qPrintable(why));
    const QProcessEnvironment env = desktop.env();
    const auto titled = [&](const QString& state) {
        return QTest::qWaitFor([&] { return !WindowsNamed(MainTitle + state, env).isEmpty(); },
                               5000);
    };
    QVERIFY(titled("running"));

    TypeKeys({"ctrl+shift+o"}, env);
    QVERIFY2(QTest::qWaitFor([&] { return !WindowsNamed("^Open world$", env).isEmpty(); }, 5000),
             "no file dialog");
    Run("xdotool", {"type", "--delay", "20", path}, env);
    TypeKeys({"Return"}, env);
    QVERIFY2(QTest::qWaitFor([&] { return WindowsNamed(ReportTitle, env).size() == 1; }, 5000),
             "no report of the refused file");
    const QString report = WindowsNamed(ReportTitle, env).constFirst();
    QVERIFY2(
        QTest::qWaitFor(
            [&] {
                return QString::fromLatin1(Run("xdotool", {"getactivewindow"}, env)).trimmed() ==
                       report;
            },
            5000),
        "the report did not take the keyboard");

    TypeKeys({key}, env);
    QVERIFY2(QTest::qWaitFor([&] { return WindowsNamed(ReportTitle, env).isEmpty(); }, 5000),
             "the key did not close the report");
    QTest::qWait(300);
    QVERIFY2(titled("running"), "the key reached the window behind the report");
}

// A drag as fast as a hand moves, 30 ms between points a third of the
// panel apart, turning a corner: every cell on the way is drawn, none cut
// off at the corner; Ctrl+Z takes the stroke back. Far from the centre,
// where nothing grows in the few steps before F5 stops the run.
void ProgramTest::drawingWithTheMouseUnderAWindowManager()
{
    Desktop desktop;
    if (const QString why = desktop.start({"--speed", "10"}); !why.isEmpty())
        QFAIL(qPrintable(why));
    const QProcessEnvironment env = desktop.env();
    TypeKeys({"F5"}, env);
    QVERIFY2(
        QTest::qWaitFor([&] { return !WindowsNamed(MainTitle + "stopped", env).isEmpty(); }, 5000),
        "F5 did not stop the run");
    const auto at = [&](QPoint cell) {
        const QPoint p = ImageOrigin + 4 * cell + QPoint(2, desktop.menuBar + 2);
        return QStringList{"mousemove", "--window", desktop.window, QString::number(p.x()),
                           QString::number(p.y())};
    };
    const QStringList pause{"sleep", "0.03"};
    Run("xdotool",
        at({5, 5}) + QStringList{"mousedown", "1"} + pause + at({45, 5}) + pause + at({95, 5}) +
            pause + at({95, 95}) + pause + QStringList{"mouseup", "1"},
        env);
    QVector<QPoint> path;
    for (int x = 5; x <= 95; ++x)
        path << QPoint(x, 5);
    for (int y = 6; y <= 95; ++y)
        path << QPoint(95, y);
    const auto whiteOnPath = [&] {
        const QImage shot = FromXwd(Run("xwd", {"-silent", "-id", desktop.window}, env));
        int white = 0;
        for (const QPoint cell : path)
            white +=
                White(shot.pixelColor(ImageOrigin + 4 * cell + QPoint(2, desktop.menuBar + 2)));
        return white;
    };
    QVERIFY(QTest::qWaitFor([&] { return whiteOnPath() == path.size(); }, 5000));
    TypeKeys({"ctrl+z"}, env);
    QVERIFY(QTest::qWaitFor([&] { return whiteOnPath() == 0; }, 5000));
}

QTEST_GUILESS_MAIN(ProgramTest)
#include "program_test.moc"
