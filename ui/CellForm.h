#pragma once

#include <QImage>
#include <QList>
#include <QPointF>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "cell_form_ui.h"
#include "form_menus.h"
#include "run.h"
#include "strokes.h"
#include "window_options.h"

class QAction;
class QMessageBox;

namespace verdalis {

// The program's one window. It owns the world, the controls, the timer and the
// population chart; its handlers feed the two input texts and the check box to
// the world and show what comes back. Errors from the world end in one message
// box and never leave a handler; the box leaves the window usable and closable.
//
// A menu bar above the designed controls offers what the buttons do and more
// (saving, single steps, slower speeds, help), each with a key. The controls
// sit in ClientArea, at their designed places, below the menu bar.
class TForm1 : public QWidget {
    Q_OBJECT
public:
    explicit TForm1(QWidget* parent = nullptr);
    // Started with the controls' values, speed and replay seed of `start`.
    explicit TForm1(const WindowStart& start, QWidget* parent = nullptr);
    ~TForm1() override;

    // The designed window size, frame included, at 96 dpi; the window is
    // taller by its menu bar.
    static constexpr QSize OuterSize{800, 468};
    // Curve points are added while the counter is below this.
    static constexpr int CurveSteps = 1000;
    // Room for any integer the boxes read, with blanks and zeros to spare; a
    // pasted page of text is cut here instead of being read at every tick.
    static constexpr int InputMaxLength = 32;

    // The window's parts, as a user reaches them: controls, timer, menu items.
    const Ui::TForm1& ui() const { return ui_; }

    // Asks where to save: caption, suggested path, file-type filter; an empty
    // path is a cancel. A file dialog unless replaced (the tests answer it).
    using SavePathAsker = std::function<QString(const QString&, const QString&, const QString&)>;
    void setSavePathAsker(SavePathAsker ask) { askSavePath_ = std::move(ask); }
    // The same for a file to open: caption, folder, filter.
    void setOpenPathAsker(SavePathAsker ask) { askOpenPath_ = std::move(ask); }

    // The menu items with a key, in the order the list of keys gives them.
    using KeyItem = verdalis::KeyItem;
    QList<KeyItem> keyList() const { return menus_.keyList(); }

    // Adds an item to the File menu in the place kept for further ways in and
    // out of the window, after "Save chart…" and before "Quit".
    void addFileAction(QAction* action) { menus_.addFileAction(action); }

    const World& world() const { return run_->world(); }
    // The form as it looks after the last step: the counter and the chart,
    // which repaint at most once a screen frame, brought up to date first.
    QImage grabAsShown();
    // Sets a cell by hand between steps, as a stroke of the mouse does: the
    // picture follows, and before the first step so does the curve's start.
    void setCell(std::int32_t x, std::int32_t y, bool alive);
    // The live cells after every step since the last setup, from step 0.
    const std::vector<std::int64_t>& curve() const { return run_->Curve(); }
    // Steps per second, one of Speeds; DesignedSpeed: the 1 ms timer.
    int speed() const { return speed_; }
    void setSpeed(int stepsPerSecond);
    // The sizes checked in the File menu: a saved picture is this many times
    // the image, a saved chart this many times the chart on screen.
    int pictureScale() const;
    int chartScale() const;
    // The replay's batch seed and run, if the window repeats one.
    std::optional<std::uint64_t> replaySeed() const;
    std::int64_t replayRun() const;

    // The error report now on screen, if any.
    QMessageBox* errorReport() const;
    // Whether the timer steps the world; setRunning(false) stops it at once,
    // before another step.
    bool running() const;
    void setRunning(bool run);

signals:
    // After each step that went through, with the counter and curve updated.
    void stepped();
    // After "new Setup" has set up a fresh grid.
    void setupDone();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private slots:
    // The handlers of the timer, the buttons and the menu items (whose table
    // in form_menus.cpp names them).
    void Timer1Timer();
    void B_stopClick();
    void B_setupClick();

    void SavePictureClick();
    void SaveCurveClick();
    void SaveChartClick();
    void SaveWorldClick();
    void OpenWorldClick();
    void QuitClick();
    void RecordMovieClick();
    void StepClick();
    void UndoStrokeClick();
    void ShortcutsClick();
    void AboutClick();

private:
    friend class FormMenus;

    Ui::TForm1 ui_;
    FormMenus menus_;

    SavePathAsker askSavePath_;
    SavePathAsker askOpenPath_;

    // Once, from the constructor and the destructor.
    void FormCreate();
    void FormDestroy();
    void connectParts();
    void applyStart(const WindowStart& start);
    struct BoxTexts;
    BoxTexts texts() const;
    QString baseTitle() const;
    void updateTitle();
    void updateRunActions();
    QString saveWith(const QString& caption, const QString& suggested, const QString& filter,
                     const std::function<QString(const QString&)>& save);
    void showNote(const QString& title, const QString& text, Qt::TextFormat format = Qt::PlainText);
    QSize designedSize() const;
    void CreateImage();
    void fitPanelToScreen();
    void beginStroke(bool alive, QPointF at);
    void drawStroke(QPointF from, QPointF to);
    void endStroke();
    void cellsDrawn();
    void forgetStrokes();
    bool openWorld(const SavedRun& file, const std::function<bool(const QString&)>& refuse);
    bool openPattern(const std::shared_ptr<const results::Start>& file,
                     const std::function<bool(const QString&)>& refuse);
    void Setup(const StepInputs& in);
    void restartCurve();
    void showCurve();
    void extendCurve(double live);
    void fitOuterSize();
    // What the report on screen tells of: the boxes' texts, which the user
    // fixes by typing, or something else (a failed save).
    enum class Report { Input, Other };
    template <class Handler> void reportErrors(Handler&& handler);
    void showError(const QString& message, Report kind);
    void expectNewReport() { errorReported_ = false; }
    void inputEdited();

    // The world, what it began from, the replay's seed and run, the curve.
    std::unique_ptr<Run> run_;
    // A grid of the command line's size; none for the designed panel's.
    std::optional<std::pair<std::int32_t, std::int32_t>> grid_;
    std::shared_ptr<const results::Start> start_; // until FormCreate makes the run
    int threads_ = 0;                             // of each step; 0: DefaultThreads
    // How much a grid's panel outgrows the designed one, and the window with it.
    QSize panelGrowth_{0, 0};
    StrokeHistory strokes_;
    int speed_ = DesignedSpeed;
    QPointer<QMessageBox> errorBox_;
    QPointer<QMessageBox> noteBox_; // the list of keys or the about box
    // Where the file dialogs open: the folder the program was started from,
    // then the one the last file opened or saved went to.
    QString saveFolder_;
    // Set once an error has been reported; the ticks that meet the same bad
    // input then stay quiet until the user edits a box or presses a button.
    bool errorReported_ = false;
    Report reportKind_ = Report::Other;
    bool outerSizeFitted_ = false;
    bool focusShown_ = false;
};

} // namespace verdalis
