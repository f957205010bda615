// File > Record movie…: frame k of a recording is the form (or its world)
// as it looked after step k, the title says it records, and a new setup or
// the window's close ends the movie whole.
#include <QCloseEvent>
#include <QImage>
#include <QTemporaryDir>

#include <vector>

#include "errors.h"
#include "movie_reader.h"
#include "movie_recorder.h"
#include "ui_test_support.h"

using namespace verdalis;
using namespace verdalis::test;

namespace {

std::vector<std::uint32_t> Pixels(const QImage& image)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    std::vector<std::uint32_t> pixels;
    for (int y = 0; y < rgb.height(); ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(rgb.constScanLine(y));
        pixels.insert(pixels.end(), row, row + rgb.width());
    }
    return pixels;
}

QImage WorldImage(TForm1& form)
{
    const TImage& image = form.world().DrawImage();
    return QImage(reinterpret_cast<const uchar*>(image.Bits()), image.Width(), image.Height(),
                  image.Stride() * 4, QImage::Format_RGB32)
        .copy();
}

} // namespace

class MovieRecorderTest : public QObject {
    Q_OBJECT
private slots:
    void frameKIsTheWindowAfterStepK_data()
    {
        QTest::addColumn<bool>("window");
        QTest::newRow("whole form") << true;
        QTest::newRow("world alone") << false;
    }

    void frameKIsTheWindowAfterStepK()
    {
        QFETCH(bool, window);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("rec.mkv"));
        auto form = StoppedForm();
        form->ui().A_step->trigger(); // a step before the recording is not in it
        MovieRecorder recorder(*form, path,
                               window ? MovieRecorder::View::Window : MovieRecorder::View::World);
        QVERIFY(form->windowTitle().endsWith(QStringLiteral("recording")));
        std::vector<std::vector<std::uint32_t>> shown;
        for (int k = 0; k < 6; ++k) {
            form->ui().A_step->trigger();
            // As the screen shows it once the counter and chart have repainted.
            QTest::qWait(50);
            shown.push_back(Pixels(window ? form->grab().toImage() : WorldImage(*form)));
        }
        QCOMPARE(recorder.stop(), QString());
        QVERIFY(!form->windowTitle().contains(QStringLiteral("recording")));
        const auto movie = movie_test::ReadBack(path.toStdString());
        QCOMPARE(movie.frames.size(), shown.size());
        for (std::size_t k = 0; k < shown.size(); ++k)
            QVERIFY2(movie.frames[k] == shown[k], qPrintable(QStringLiteral("frame %1").arg(k)));
    }

    // A new setup ends the recording with a whole movie of the steps before it;
    // so does closing the window.
    void newSetupAndCloseEndTheMovie()
    {
        QTemporaryDir dir;
        for (const bool close : {false, true}) {
            const QString path =
                dir.filePath(close ? QStringLiteral("c.mp4") : QStringLiteral("s.gif"));
            auto form = StoppedForm();
            auto* recorder = new MovieRecorder(*form, path, MovieRecorder::View::World);
            QSignalSpy finished(recorder, &MovieRecorder::finished);
            for (int k = 0; k < 3; ++k)
                form->ui().A_step->trigger();
            if (close)
                form->close();
            else
                form->ui().B_setup->click();
            QCOMPARE(finished.count(), 1);
            QCOMPARE(finished.at(0).at(0).toString(), QString());
            QVERIFY(!recorder->recording());
            form->ui().A_step->trigger(); // no longer recorded
            QCOMPARE(movie_test::ReadBack(path.toStdString()).frames.size(), std::size_t{3});
            QVERIFY(!QFile::exists(path + QStringLiteral(".partial")));
        }
    }

    // A window destroyed while it records (the program ending without a
    // close) leaves the movie whole.
    void destroyedWindowFinishesTheMovie()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("d.mkv"));
        {
            auto form = StoppedForm();
            new MovieRecorder(*form, path, MovieRecorder::View::Window);
            form->ui().A_step->trigger();
            form->ui().A_step->trigger();
        }
        QCOMPARE(movie_test::ReadBack(path.toStdString()).frames.size(), std::size_t{2});
    }

    // A name no format has is refused before anything is written.
    void unknownNameIsRefused()
    {
        QTemporaryDir dir;
        auto form = StoppedForm();
        const QString title = form->windowTitle();
        bool refused = false;
        try {
            MovieRecorder recorder(*form, dir.filePath(QStringLiteral("r.avi")),
                                   MovieRecorder::View::World);
        } catch (const results::BadInput&) {
            refused = true;
        }
        QVERIFY(refused);
        QCOMPARE(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size(), 0);
        QCOMPARE(form->windowTitle(), title);
    }
};

QTEST_MAIN(MovieRecorderTest)
#include "movie_recorder_test.moc"
