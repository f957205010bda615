#include "CellForm.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QCoreApplication>
#include <QFrame>
#include <QImage>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <string>
#include <utility>

#include "image_view.h"
#include "int_convert.h"
#include "interval_timer.h"
#include "movie_recorder.h"
#include "paced_label.h"
#include "rchart.h"
#include "save_files.h"
#include "start.h"
#include "units.h"
#include "world.h"
#include "world_file.h"

namespace verdalis {

namespace {

std::string Text(const QLineEdit* edit) { return edit->text().toStdString(); }

// Widget pixels per image pixel for a grid's image in the room the screen
// leaves the panel. A grid that fits is enlarged by a whole factor up to the
// designed panel's size; a larger one shrinks to whole pixels a cell while a
// cell keeps at least one, and below that to whatever fits.
double PanelScale(QSize image, QSize room, QSize designed)
{
    const double fit = std::min(static_cast<double>(room.width()) / image.width(),
                                static_cast<double>(room.height()) / image.height());
    if (fit >= 1.0) {
        const int enlarged =
            std::min(designed.width() / image.width(), designed.height() / image.height());
        return std::clamp(enlarged, 1, static_cast<int>(fit));
    }
    const double pitch = std::floor(fit * kCellPitch);
    return pitch >= 1.0 ? pitch / kCellPitch : fit;
}

} // namespace

// The boxes' texts, which the run reads: the one place the window takes them.
struct TForm1::BoxTexts {
    std::string percent, deathAge;
    operator StepTexts() const { return {.percent = percent, .deathAge = deathAge}; }
};

TForm1::BoxTexts TForm1::texts() const { return {Text(ui_.E_probab), Text(ui_.E_death)}; }

TForm1::TForm1(QWidget* parent) : TForm1(WindowStart{}, parent) {}

TForm1::TForm1(const WindowStart& start, QWidget* parent)
    : QWidget(parent), saveFolder_(QDir::currentPath())
{
    ui_.setupUi(this, menus_);
    connectParts();
    ui_.Timer1->start();
    // The starting values are the boxes' texts when the form is created, as
    // the designed ones are.
    ui_.E_probab->setText(start.percent);
    ui_.E_death->setText(start.deathAge);
    ui_.Cb_rnd->setChecked(start.randomCells);
    const WorldConfig designed =
        WorldConfig::ForPanel(ui_.ZeichenPanel->width(), ui_.ZeichenPanel->height());
    if (start.grid && *start.grid != std::pair{designed.cols, designed.rows}) grid_ = start.grid;
    start_ = start.startFile;
    threads_ = start.threads;
    FormCreate();
    menus_.showSizes(ui_.DrawImage->image().size(), !grid_, ui_.RChart1->size());
    fitPanelToScreen();
    resize(designedSize());

    askSavePath_ = [this](const QString& caption, const QString& suggested, const QString& filter) {
        return QFileDialog::getSaveFileName(this, caption, suggested, filter);
    };
    askOpenPath_ = [this](const QString& caption, const QString& folder, const QString& filter) {
        return QFileDialog::getOpenFileName(this, caption, folder, filter);
    };
    ui_.A_undoStroke->setEnabled(strokes_.CanUndo());
    updateRunActions();
    applyStart(start);
}

TForm1::~TForm1() { FormDestroy(); }

// The controls' handlers; the menu items come connected from their table.
void TForm1::connectParts()
{
    connect(ui_.B_stop, &QPushButton::clicked, this, &TForm1::B_stopClick);
    connect(ui_.B_setup, &QPushButton::clicked, this, &TForm1::B_setupClick);
    connect(ui_.Timer1, &IntervalTimer::timeout, this, &TForm1::Timer1Timer);
    for (QLineEdit* edit : {ui_.E_probab, ui_.E_death}) {
        connect(edit, &QLineEdit::textChanged, this, &TForm1::inputEdited);
        edit->installEventFilter(this);
    }
}

// The designed outer size, taller by the menu bar, and larger by as much as
// a grid's panel outgrows the designed one.
QSize TForm1::designedSize() const
{
    return OuterSize + QSize(0, ui_.MenuBar->heightForWidth(OuterSize.width())) + panelGrowth_;
}

void TForm1::applyStart(const WindowStart& start)
{
    setSpeed(start.speed);
    if (start.seed) run_->Repeat(start.seed, start.run);
    if (!start.seed && !start.startFile) return;
    // The texts came from the command line, which took only whole numbers.
    Setup(ReadStepInputs(texts()));
    updateTitle();
}

std::optional<std::uint64_t> TForm1::replaySeed() const { return run_->BaseSeed(); }
std::int64_t TForm1::replayRun() const { return run_->Number(); }

// The program's name, and for a replay the batch run it repeats; the report
// boxes carry this title.
QString TForm1::baseTitle() const
{
    const std::optional<std::uint64_t> seed = run_->BaseSeed();
    return seed ? tr("Verdalis \u2013 seed %1, run %2").arg(*seed).arg(run_->Number())
                : QStringLiteral("Verdalis");
}

// The title tells whether the run goes on and how fast, which the designed
// form shows only by the moving counter.
void TForm1::updateTitle()
{
    const QString state = running() ? tr("running") : tr("stopped");
    const QString rate = speed_ == DesignedSpeed ? tr("1 ms timer") : tr("%1 steps/s").arg(speed_);
    setWindowTitle(tr("%1 \u2013 %2, %3").arg(baseTitle(), state, rate));
}

void TForm1::updateRunActions()
{
    ui_.A_step->setEnabled(!running());
    updateTitle();
}

bool TForm1::running() const { return ui_.Timer1->isActive(); }

void TForm1::setRunning(bool run)
{
    // A stroke under way ends where the pointer is: a running world is not drawn on.
    if (run) endStroke();
    run ? ui_.Timer1->start() : ui_.Timer1->stop();
    updateRunActions();
}

namespace {

int Checked(const std::vector<QAction*>& choices)
{
    for (const QAction* choice : choices)
        if (choice->isChecked()) return choice->data().toInt();
    return 1;
}

} // namespace

int TForm1::pictureScale() const { return Checked(ui_.A_pictureScale); }
int TForm1::chartScale() const { return Checked(ui_.A_chartScale); }

void TForm1::setSpeed(int stepsPerSecond)
{
    using namespace std::chrono;
    const auto choice = std::find(Speeds.begin(), Speeds.end(), stepsPerSecond);
    if (choice == Speeds.end()) return;
    speed_ = stepsPerSecond;
    ui_.Timer1->setPeriod(speed_ == DesignedSpeed ? nanoseconds(milliseconds(1))
                                                  : nanoseconds(seconds(1)) / speed_);
    ui_.A_speed[static_cast<std::size_t>(choice - Speeds.begin())]->setChecked(true);
    updateTitle();
}

void TForm1::FormCreate()
{
    const BoxTexts boxes = texts();
    WorldConfig config =
        WorldConfig::ForPanel(ui_.ZeichenPanel->width(), ui_.ZeichenPanel->height());
    if (grid_) {
        // The whole grid, as the batch tool's image holds it.
        config = WorldConfig{};
        std::tie(config.cols, config.rows) = *grid_;
    }
    config.percentText = boxes.percent;
    config.randomCells = ui_.Cb_rnd->isChecked();
    config.threads = threads_ > 0 ? threads_ : DefaultThreads(config.cols, config.rows);
    // Sizes the grid, creates the drawing image and the cells, and runs Setup.
    run_ = std::make_unique<Run>(config, results::RunStartOf(start_));
    start_.reset(); // the run holds it now
    CreateImage();
    restartCurve();
    // Qt paints every widget through the window's back buffer, so the panel
    // needs no double buffering of its own to keep the repaints free of flicker.

    ui_.RChart1->Scale1X.setRangeLow(0);
    ui_.RChart1->Scale1X.setRangeHigh(200);
    ui_.RChart1->Scale1Y.setRangeLow(0);
    ui_.RChart1->Scale1Y.setRangeHigh(static_cast<double>(world().Cols) * world().Rows + 100);
    ui_.RChart1->draw();
}

// One growth step: the inputs are read (a bad text throws before anything
// changes), the world steps, then the counter and the curve follow it.
void TForm1::Timer1Timer()
{
    reportErrors([this] {
        const std::int64_t live = run_->Step(texts());
        ui_.DrawImage->imageChanged();
        ui_.lbl_Steps->setText(QString::number(world().StepCount()));
        forgetStrokes();
        if (world().StepCount() < CurveSteps) extendCurve(static_cast<double>(live));
        emit stepped();
    });
}

// A press is a fresh request: a bad text met by the next tick is reported again.
void TForm1::B_stopClick()
{
    expectNewReport();
    setRunning(!running());
}

// The timer keeps its state: a running world goes on from the fresh grid at the
// next tick; ui_.lbl_Steps shows the old count until then. The percent is read
// before anything is reset, so a bad text leaves the counter, the grid and the
// curve of the run that was there, and the steps after it go on with that run.
// A replay goes on with the next run of its batch, for the inputs now in the
// boxes: its seed needs the death age too, so a bad one is reported here.
void TForm1::B_setupClick()
{
    expectNewReport();
    reportErrors([this] {
        const StepInputs in = run_->SetupInputs(texts()); // throws before anything is reset
        if (run_->BaseSeed()) {
            run_->Next();
            updateTitle();
        }
        Setup(in);
        emit setupDone();
    });
}

// One step, through the timer's own handler, while the run is stopped.
void TForm1::StepClick()
{
    if (running()) return;
    expectNewReport();
    Timer1Timer();
}

// What is saved is what the window shows when the user asks, whatever the run
// does while the file dialog is open.
void TForm1::SavePictureClick()
{
    const QImage picture = ui_.DrawImage->image().copy();
    const int scale = pictureScale();
    saveWith(tr("Save picture"), QStringLiteral("verdalis-step-%1.png").arg(world().StepCount()),
             tr("PNG image (*.png)"),
             [picture, scale](const QString& path) { return SavePicture(picture, scale, path); });
}

void TForm1::SaveCurveClick()
{
    const std::vector<std::int64_t> live = run_->Curve();
    saveWith(tr("Save curve"), QStringLiteral("verdalis-curve.csv"), tr("CSV table (*.csv)"),
             [live](const QString& path) { return SaveCurve(live, path); });
}

void TForm1::SaveChartClick()
{
    saveWith(tr("Save chart"), QStringLiteral("verdalis-chart.png"),
             tr("PNG image (*.png);;SVG drawing (*.svg)"),
             [this, scale = chartScale()](const QString& path) {
                 return SaveChart(*ui_.RChart1, scale, path);
             });
}

// Everything the run needs to go on exactly, as the window has it now.
void TForm1::SaveWorldClick()
{
    results::WorldFile file = run_->Snapshot(texts());
    file.randomCells = ui_.Cb_rnd->isChecked();
    const bool fromClock = file.FromClock();
    const QString path = saveWith(
        tr("Save world"), QStringLiteral("verdalis-step-%1.world").arg(world().StepCount()),
        tr("Verdalis world (*.world *.world.gz *.world.zst)"),
        [file = std::move(file)](const QString& path) { return SaveWorld(file, path); });
    // The file says "random: clock"; the user hears it once, when it is made.
    if (!path.isEmpty() && fromClock)
        showNote(tr("Save world"),
                 tr("Saved %1.\n\nIts random numbers came from the clock (the window was "
                    "started without --seed), so the run that led to it cannot be repeated. "
                    "Open world\u2026 and Python's World(start=...) go on from it exactly; "
                    "verdalis --start and verdalis-batch --start go on from its cells with "
                    "random numbers of their own.")
                     .arg(QDir::toNativeSeparators(path)));
}

// Everything is checked before anything changes: a file refused leaves the
// window as it was, with one report. The run keeps going or waiting as it was.
// The file is read as --start reads it: a world file goes on from where it
// was saved; a pattern becomes the start of this and every later setup.
void TForm1::OpenWorldClick()
{
    const QString path = askOpenPath_(tr("Open world"), saveFolder_,
                                      tr("Verdalis world (*.world *.world.gz *.world.zst);;"
                                         "Pattern (*.txt);;All files (*)"));
    if (path.isEmpty()) return;
    expectNewReport();
    const auto refuse = [&](const QString& why) {
        showError(tr("Could not open %1: %2").arg(QDir::toNativeSeparators(path), why),
                  Report::Other);
        return false;
    };
    std::shared_ptr<const results::Start> file;
    try {
        file = std::make_shared<const results::Start>(
            results::ReadStart(QFile::encodeName(path).toStdString()));
    } catch (const results::PatternRefused& error) {
        refuse(tr("not a Verdalis world file, nor a pattern: %1")
                   .arg(QString::fromStdString(error.Reason())));
        return;
    } catch (const results::FileRefused& error) {
        refuse(QString::fromStdString(error.Reason()));
        return;
    }
    if (file->world ? openWorld(*file->world, refuse) : openPattern(file, refuse))
        saveFolder_ = QFileInfo(path).absolutePath();
}

bool TForm1::openWorld(const SavedRun& file, const std::function<bool(const QString&)>& refuse)
{
    if (file.world.cols != world().Cols || file.world.rows != world().Rows)
        return refuse(tr("its grid is %1x%2 cells and the window's %3x%4; verdalis --start "
                         "opens it with its own grid")
                          .arg(file.world.cols)
                          .arg(file.world.rows)
                          .arg(world().Cols)
                          .arg(world().Rows));
    for (const std::string* text : {&file.percentText, &file.deathAgeText})
        if (QString::fromStdString(*text).size() > InputMaxLength)
            return refuse(tr("the input '%1' is longer than the boxes take")
                              .arg(QString::fromStdString(*text)));
    try {
        run_->Restore(file);
    } catch (const std::invalid_argument& error) {
        return refuse(QString::fromUtf8(error.what()));
    }
    ui_.E_probab->setText(QString::fromStdString(file.percentText));
    ui_.E_death->setText(QString::fromStdString(file.deathAgeText));
    ui_.Cb_rnd->setChecked(file.randomCells);
    forgetStrokes();
    ui_.DrawImage->imageChanged();
    showCurve();
    return true;
}

// A setup from the pattern with the boxes' inputs, as "new Setup" makes it
// with --start; a text the setup cannot read is reported as the button
// reports it.
bool TForm1::openPattern(const std::shared_ptr<const results::Start>& file,
                         const std::function<bool(const QString&)>& refuse)
{
    try {
        file->CheckGrid(world().Cols, world().Rows);
    } catch (const results::FileRefused& error) {
        return refuse(QString::fromStdString(error.Reason()));
    }
    bool done = false;
    reportErrors([&] {
        const StepInputs in = run_->SetupInputs(texts()); // throws before anything changes
        run_->StartFrom(results::RunStartOf(file));
        Setup(in);
        ui_.lbl_Steps->setText(QString::number(world().StepCount()));
        done = true;
    });
    return done;
}

// Asks for a path (nothing happens on a cancel), gives it the filter's first
// suffix if it has none, and reports a failed save in the window's one
// report box; the run is not touched either way. Returns the path saved, or
// nothing.
QString TForm1::saveWith(const QString& caption, const QString& suggested, const QString& filter,
                         const std::function<QString(const QString&)>& save)
{
    QString path = askSavePath_(caption, QDir(saveFolder_).filePath(suggested), filter);
    if (path.isEmpty()) return {};
    if (QFileInfo(path).suffix().isEmpty())
        path += QLatin1Char('.') + QFileInfo(suggested).suffix();
    if (const QString why = save(path); !why.isEmpty()) {
        showError(tr("Could not save %1: %2").arg(QDir::toNativeSeparators(path), why),
                  Report::Other);
        return {};
    }
    saveFolder_ = QFileInfo(path).absolutePath();
    return path;
}

void TForm1::ShortcutsClick()
{
    showNote(FormMenus::plainText(ui_.A_shortcuts), menus_.keyTable(), Qt::RichText);
}

void TForm1::QuitClick() { close(); }

QImage TForm1::grabAsShown()
{
    ui_.lbl_Steps->flush();
    ui_.RChart1->flush();
    // The chart lays out its axes for the new ranges in posted events.
    QCoreApplication::sendPostedEvents();
    return grab().toImage();
}

void TForm1::RecordMovieClick() { RecordMovie(*this, *ui_.A_recordMovie); }

void TForm1::AboutClick()
{
    showNote(FormMenus::plainText(ui_.A_about),
             tr("Verdalis %1\n\nHow a population of cells spreads over a grid whose edges wrap "
                "round, growing by chance and dying of age.\n\nCopyright 2026 the Verdalis "
                "developers.\nLicence: MIT (Expat).")
                 .arg(QStringLiteral(VERDALIS_VERSION)));
}

// One note at a time, which like the error report leaves the window usable.
void TForm1::showNote(const QString& title, const QString& text, Qt::TextFormat format)
{
    if (noteBox_) noteBox_->close();
    auto* box = new QMessageBox(QMessageBox::Information, title, text, QMessageBox::Ok, this);
    box->setTextFormat(format);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    box->addActions(menus_.keyActions());
    box->show();
    noteBox_ = box;
}

void TForm1::FormDestroy()
{
    delete ui_.DrawImage;
    ui_.DrawImage = nullptr;
    delete ui_.ZeichenPanel;
    ui_.ZeichenPanel = nullptr;
}

QMessageBox* TForm1::errorReport() const
{
    return errorBox_ && errorBox_->isVisible() ? errorBox_.data() : nullptr;
}

// The report belongs to the window: it goes when the window goes, so closing
// the window ends the program even while a report is open.
void TForm1::closeEvent(QCloseEvent* event)
{
    if (errorBox_) errorBox_->close();
    if (noteBox_) noteBox_->close();
    QWidget::closeEvent(event);
}

// Qt shows the focus only once a key has moved it; the window shows it from
// its first activation on, for a user who starts with the keyboard.
void TForm1::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() != QEvent::ActivationChange || !isActiveWindow() || focusShown_) return;
    focusShown_ = true;
    setAttribute(Qt::WA_KeyboardFocusChange);
    if (QWidget* focused = focusWidget()) focused->update();
}

void TForm1::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!outerSizeFitted_) {
        outerSizeFitted_ = true;
        // The frame's size is known once the window manager has framed the window.
        QTimer::singleShot(0, this, &TForm1::fitOuterSize);
    }
}

// The design gives the window's outer size; Qt sizes the inside. Without a
// window manager (or before it reports its frame) the two are the same.
void TForm1::fitOuterSize()
{
    const QSize frame = frameGeometry().size() - size();
    if (frame.width() > 0 || frame.height() > 0) resize(designedSize() - frame);
}

// The image lies at (0, 0) inside the border with the panel's outer size, so
// it runs under the border at the right and bottom and its last two columns
// and rows stay hidden. The mask keeps the border visible over them.
void TForm1::CreateImage()
{
    ui_.DrawImage = new ImageView(world().DrawImage(), ui_.ZeichenPanel);
    ui_.DrawImage->setObjectName(QStringLiteral("DrawImage"));
    const QRect inside = ui_.ZeichenPanel->contentsRect();
    ui_.DrawImage->setGeometry(inside.left(), inside.top(), ui_.ZeichenPanel->width(),
                               ui_.ZeichenPanel->height());
    ui_.DrawImage->setMask(QRect(QPoint(0, 0), inside.size()));
    connect(ui_.DrawImage, &ImageView::strokeBegan, this, &TForm1::beginStroke);
    connect(ui_.DrawImage, &ImageView::strokeMoved, this, &TForm1::drawStroke);
    connect(ui_.DrawImage, &ImageView::strokeEnded, this, &TForm1::endStroke);
}

// A grid of the command line's size is shown whole, scaled so that the
// window fits the screen's free area; the controls move right by as much as
// the panel outgrows the designed one, and the window grows with it.
void TForm1::fitPanelToScreen()
{
    if (!grid_) return;
    const QSize designedPanel = ui_.ZeichenPanel->size();
    const QSize border = ui_.ZeichenPanel->size() - ui_.ZeichenPanel->contentsRect().size();
    const QSize rest = designedSize() - designedPanel + border;
    const QSize room = (screen()->availableGeometry().size() - rest).expandedTo({64, 64});
    ui_.DrawImage->setScale(
        PanelScale(ui_.DrawImage->image().size(), room, designedPanel - border));
    const QSize shown = ui_.DrawImage->shownSize();
    ui_.DrawImage->clearMask();
    ui_.DrawImage->setGeometry(QRect(ui_.ZeichenPanel->contentsRect().topLeft(), shown));
    ui_.ZeichenPanel->resize(shown + border);
    panelGrowth_ = (ui_.ZeichenPanel->size() - designedPanel).expandedTo({0, 0});
    for (QWidget* control : ui_.ClientArea->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (control != ui_.ZeichenPanel)
            control->move(control->pos() + QPoint(panelGrowth_.width(), 0));
}

// Strokes draw only while the run is stopped: a press while it runs is no
// stroke, and the moves after it draw nothing.
void TForm1::beginStroke(bool alive, QPointF at)
{
    if (running()) return;
    strokes_.Begin(alive);
    drawStroke(at, at);
}

void TForm1::drawStroke(QPointF from, QPointF to)
{
    if (!strokes_.Draw(run_->world(), {from.x(), from.y()}, {to.x(), to.y()})) return;
    cellsDrawn();
    ui_.A_undoStroke->setEnabled(true);
}

void TForm1::endStroke()
{
    strokes_.End();
    ui_.A_undoStroke->setEnabled(strokes_.CanUndo());
}

void TForm1::UndoStrokeClick()
{
    if (strokes_.Undo(run_->world())) cellsDrawn();
    ui_.A_undoStroke->setEnabled(strokes_.CanUndo());
}

void TForm1::setCell(std::int32_t x, std::int32_t y, bool alive)
{
    run_->world().SetCell(x, y, alive);
    cellsDrawn();
}

void TForm1::cellsDrawn()
{
    run_->Redrawn();
    ui_.DrawImage->imageChanged();
}

// The world has moved on from the one the strokes were drawn on.
void TForm1::forgetStrokes()
{
    if (!strokes_.CanUndo() && !strokes_.InStroke()) return;
    strokes_.Clear();
    ui_.A_undoStroke->setEnabled(false);
}

// Ctrl+Z undoes a stroke also while typing in a box, as long as there is
// one to undo; with none, it undoes the typing as a box's Ctrl+Z does.
bool TForm1::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::ShortcutOverride && ui_.A_undoStroke->isEnabled() &&
        static_cast<QKeyEvent*>(event)->keyCombination() == ui_.A_undoStroke->shortcut()[0]) {
        event->ignore();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// A run begins as the batch begins each of its runs, from the start file if
// there is one; for a replay with the run's seed. Without one, a world file
// gives its cells, counter and curve, and the random numbers come from the
// clock as always, not from the file. The callers have read the texts.
void TForm1::Setup(const StepInputs& in)
{
    run_->Begin(in, ui_.Cb_rnd->isChecked(), SavedRandom::Kept);
    forgetStrokes();
    ui_.DrawImage->imageChanged();
    if (run_->Start().saved)
        showCurve();
    else
        restartCurve();
}

// Not redrawn here: the old curve stays on screen until the next step draws.
// The run's curve starts afresh too, with the live cells of the setup.
void TForm1::restartCurve()
{
    ui_.RChart1->removeAll();
    ui_.RChart1->moveTo(0, 0);
}

// The chart as the steps of this curve would have left it, and the counter.
void TForm1::showCurve()
{
    const std::vector<std::int64_t>& live = run_->Curve();
    ui_.RChart1->removeAll();
    ui_.RChart1->moveTo(0, 0);
    const auto last = std::min<std::size_t>(live.size(), CurveSteps);
    for (std::size_t step = 1; step < last; ++step)
        ui_.RChart1->drawTo(static_cast<double>(step), static_cast<double>(live[step]));
    ui_.RChart1->draw();
    ui_.lbl_Steps->setText(QString::number(world().StepCount()));
}

// The chart is drawn with the segments so far, as the design draws it before
// each new one; the new one shows with the next drawing.
void TForm1::extendCurve(double live)
{
    ui_.RChart1->draw();
    ui_.RChart1->drawTo(world().StepCount(), live);
}

// The timer meets a bad text at every tick until the user corrects it; only
// the first of those errors is shown, so the user has the window to correct it.
template <class Handler> void TForm1::reportErrors(Handler&& handler)
{
    try {
        handler();
    } catch (const EConvertError& error) {
        if (!errorReported_) showError(QString::fromUtf8(error.what()), Report::Input);
        errorReported_ = true;
    } catch (const std::exception& error) {
        if (!errorReported_) showError(QString::fromUtf8(error.what()), Report::Other);
        errorReported_ = true;
    }
}

// An edited text is new input: if it is bad too, the user hears of it. Once
// both boxes read as numbers again, a report on their texts has nothing left
// to say and goes by itself.
void TForm1::inputEdited()
{
    errorReported_ = false;
    if (reportKind_ != Report::Input || !ReadsAsStepInputs(texts())) return;
    if (QMessageBox* open = errorReport()) open->close();
}

// The application's error report, one box at a time: a new report while the box
// is open takes its place in that box. The box does not block the window, so
// the user can correct the text, press the buttons or close the window while
// it is open. A report on the boxes' texts comes up without the keyboard: it
// appears within a millisecond of a half-typed text's key, and the keys after
// it belong to the box being typed in. Any other report (a file that could not
// be opened or saved) is an ordinary dialog: it takes the keyboard, so Enter,
// Space and Escape close it instead of pressing the button behind it, and it
// stays until read: the ticks that then meet a text reported before keep quiet.
void TForm1::showError(const QString& message, Report kind)
{
    if (QMessageBox* open = errorReport()) {
        if (kind == Report::Input && reportKind_ == Report::Other) return;
        if (kind == reportKind_) {
            open->setText(message);
            return;
        }
        open->close();
    }
    reportKind_ = kind;
    auto* box = new QMessageBox(QMessageBox::Critical, baseTitle(), message, QMessageBox::Ok, this);
    box->setTextFormat(Qt::PlainText);
    box->setFont(font());
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    if (kind == Report::Input) {
        box->setAttribute(Qt::WA_ShowWithoutActivating);
        box->addActions(menus_.keyActions());
    }
    box->show();
    if (kind == Report::Other) box->activateWindow();
    errorBox_ = box;
}

} // namespace verdalis
