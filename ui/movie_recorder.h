// Recording the window as a movie: one frame after every step, of the world
// alone or of the whole form, encoded on a worker thread.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

#include "movie_writer.h"

class QAction;
class QImage;

namespace verdalis {

class TForm1;

// Records form from its next step on, one frame a step, until stop(), a new
// setup or the window's close. The frames wait in a bounded queue for the
// encoder's thread; when it is full the step waits too (and the title says
// so), so that no frame is ever dropped or repeated. While it records, the
// title ends in "recording".
class MovieRecorder : public QObject {
    Q_OBJECT
public:
    enum class View { World, Window };
    // Frames that may wait for the encoder before a step waits.
    static constexpr std::size_t QueueLength = 32;

    // Opens the movie by the output rule; throws results::BadInput (and
    // results::OutputRefused) for a name or target it refuses, leaving nothing.
    MovieRecorder(TForm1& form, const QString& path, View view, int fps = movie::kDefaultFps);
    // Finishes the movie as stop() does.
    ~MovieRecorder() override;

    // Encodes what is queued and finishes the movie. Returns the error that
    // ended it, empty when the movie is whole; the file is then in place.
    QString stop();
    // Stops and says so through finished().
    void end() { emit finished(stop()); }
    bool recording() const { return writer_ != nullptr; }
    std::int64_t frames() const { return queued_; }

signals:
    // The recording ended: stopped, by a new setup or the window's close, or
    // by an error (empty when none).
    void finished(const QString& error);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void frame();
    QString finishMovie();
    movie::Picture grab() const;
    void encode();
    void markTitle();

    TForm1& form_;
    View view_;
    std::unique_ptr<movie::MovieWriter> writer_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<movie::Picture> queue_;
    bool ending_ = false;
    std::exception_ptr error_;
    std::thread worker_;
    std::int64_t queued_ = 0;
    bool waiting_ = false; // the last step waited for the encoder
};

// File ▸ Record movie… and, while recording, Stop recording: asks for the
// file and for the world alone or the whole form; the action's text says
// which of the two it does next.
void RecordMovie(TForm1& form, QAction& action);

// A picture of the form (any format) as a movie's frame.
movie::Picture PictureOf(const QImage& image);

} // namespace verdalis
