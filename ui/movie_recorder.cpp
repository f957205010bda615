// The window's recorder: frames taken on the GUI thread after each step,
// handed through a bounded queue to the thread that encodes them.
#include "movie_recorder.h"

#include <QAction>
#include <QCloseEvent>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QInputDialog>
#include <QMessageBox>

#include <algorithm>

#include "CellForm.h"
#include "errors.h"

namespace verdalis {

namespace {

const QString RecordingMark = QStringLiteral(" \u2013 recording");
const QString WaitingMark = QStringLiteral(" (waiting for the encoder)");

} // namespace

movie::Picture PictureOf(const QImage& image)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    movie::Picture picture{.width = rgb.width(), .height = rgb.height(), .pixels = {}};
    picture.pixels.resize(static_cast<std::size_t>(rgb.width()) * rgb.height());
    // Row by row, since an image laid over other memory may have a stride wider than its pixels.
    for (int y = 0; y < rgb.height(); ++y)
        std::copy_n(reinterpret_cast<const std::uint32_t*>(rgb.constScanLine(y)), rgb.width(),
                    picture.Row(y));
    return picture;
}

MovieRecorder::MovieRecorder(TForm1& form, const QString& path, View view, int fps)
    : QObject(&form), form_(form), view_(view)
{
    // Taken only for its size, which the writer gets for the whole movie; it is not queued, so the
    // first frame comes with the next step.
    const movie::Picture first = grab();
    writer_ = std::make_unique<movie::MovieWriter>(QFile::encodeName(path).toStdString(), "",
                                                   first.width, first.height, fps);
    // Started after the writer is made, as encode() uses it; if making the writer throws, there is
    // no thread to join.
    worker_ = std::thread([this] { encode(); });
    connect(&form_, &TForm1::stepped, this, &MovieRecorder::frame);
    connect(&form_, &TForm1::setupDone, this, &MovieRecorder::end);
    form_.installEventFilter(this);
    markTitle();
}

// The form may be half gone here (the recorder is its child), so nothing of
// it is touched: the movie is only finished.
MovieRecorder::~MovieRecorder() { finishMovie(); }

movie::Picture MovieRecorder::grab() const
{
    if (view_ == View::Window) return PictureOf(form_.grabAsShown());
    movie::Picture picture;
    movie::Enlarge(form_.world().DrawImage(), 1, picture);
    return picture;
}

// Queues one picture for each step. With the queue full it blocks until the encoder has made room,
// so recording slows the steps rather than losing frames.
void MovieRecorder::frame()
{
    if (!writer_) return;
    movie::Picture picture = grab();
    std::unique_lock lock(mutex_);
    if (queue_.size() >= QueueLength && !error_) {
        waiting_ = true;
        // The title is set without the lock, so the encoder can go on meanwhile. The wait below
        // tests its condition first, so a place freed in between is not missed.
        lock.unlock();
        markTitle();
        lock.lock();
        changed_.wait(lock, [this] { return queue_.size() < QueueLength || error_; });
    } else if (waiting_) {
        // Cleared only when a later frame finds room at once, so the mark does not flicker while
        // each frame has to wait.
        waiting_ = false;
        lock.unlock();
        markTitle();
        lock.lock();
    }
    if (error_) {
        // finishMovie() locks this mutex itself, so it must be free before the movie is ended.
        lock.unlock();
        end();
        return;
    }
    queue_.push_back(std::move(picture));
    ++queued_;
    changed_.notify_all();
}

void MovieRecorder::encode()
{
    for (;;) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return !queue_.empty() || ending_; });
        // The queue is empty here only once ending_ is set: pictures queued before the end are
        // still encoded.
        if (queue_.empty()) return;
        // Its emptied place stays in the queue until the picture is written, so the one being
        // encoded counts towards QueueLength.
        movie::Picture picture = std::move(queue_.front());
        lock.unlock();
        try {
            writer_->Add(picture);
        } catch (...) {
            lock.lock();
            error_ = std::current_exception();
            queue_.clear();
            // Wakes a frame() waiting for room, which then ends the movie on the GUI thread.
            changed_.notify_all();
            return;
        }
        lock.lock();
        queue_.pop_front();
        changed_.notify_all();
    }
}

QString MovieRecorder::finishMovie()
{
    if (!writer_) return {};
    {
        // Set under the lock, so the worker cannot test ending_ just before and then sleep through
        // the notification.
        std::lock_guard lock(mutex_);
        ending_ = true;
    }
    changed_.notify_all();
    worker_.join();
    QString why;
    try {
        // The worker has ended, so error_ needs no lock; a failed movie skips Finish().
        if (error_) std::rethrow_exception(error_);
        writer_->Finish();
    } catch (const std::exception& e) {
        why = QString::fromUtf8(e.what());
    }
    // Null from here on marks the movie as finished, which makes a second call return at once.
    writer_.reset(); // an unfinished movie's .partial goes with it
    return why;
}

QString MovieRecorder::stop()
{
    if (!writer_) return {};
    const QString why = finishMovie();
    disconnect(&form_, nullptr, this, nullptr);
    form_.removeEventFilter(this);
    markTitle();
    return why;
}

// The form sets its own title as its state changes; the marks go back on.
void MovieRecorder::markTitle()
{
    QString title = form_.windowTitle();
    // The waiting mark stands last, so it goes first: "X – recording (waiting for the encoder)"
    // loses it, then " – recording", leaving "X".
    for (const QString& mark : {WaitingMark, RecordingMark})
        if (title.endsWith(mark)) title.chop(mark.size());
    if (writer_) title += RecordingMark + (waiting_ ? WaitingMark : QString());
    // Setting the title brings this method back through eventFilter(); the comparison ends that
    // round.
    if (title != form_.windowTitle()) form_.setWindowTitle(title);
}

bool MovieRecorder::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == &form_ && writer_) {
        if (event->type() == QEvent::Close)
            end();
        else if (event->type() == QEvent::WindowTitleChange)
            markTitle();
    }
    return QObject::eventFilter(watched, event);
}

void RecordMovie(TForm1& form, QAction& action)
{
    auto* recorder = form.findChild<MovieRecorder*>();
    if (recorder) {
        recorder->end(); // finished() puts the action back
        return;
    }
    const QString path = QFileDialog::getSaveFileName(
        &form, QObject::tr("Record movie"), QStringLiteral("verdalis.mp4"),
        QObject::tr("Movies (*.mp4 *.webm *.gif *.mkv)"));
    if (path.isEmpty()) return;
    const QStringList views{QObject::tr("The world alone"), QObject::tr("The whole window")};
    bool ok = false;
    const QString view = QInputDialog::getItem(&form, QObject::tr("Record movie"),
                                               QObject::tr("Record:"), views, 0, false, &ok);
    if (!ok) return;
    try {
        recorder = new MovieRecorder(form, path,
                                     view == views[1] ? MovieRecorder::View::Window
                                                      : MovieRecorder::View::World);
    } catch (const std::exception& e) {
        QMessageBox::warning(&form, QObject::tr("Record movie"), QString::fromUtf8(e.what()));
        return;
    }
    const QString recordText = action.text();
    action.setText(QObject::tr("Stop &recording"));
    QObject::connect(recorder, &MovieRecorder::finished, &action,
                     [&action, recorder, &form, recordText](const QString& why) {
                         action.setText(recordText);
                         // Not deleted directly, as the recorder is still emitting this signal.
                         recorder->deleteLater();
                         if (!why.isEmpty())
                             QMessageBox::warning(&form, QObject::tr("Record movie"), why);
                     });
}

} // namespace verdalis
