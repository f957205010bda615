#include "CellForm.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFont>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <exception>
#include <limits>
#include <string>
#include <type_traits>
#include <utility>

#include "image_view.h"
#include "int_convert.h"
#include "interval_timer.h"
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

QFont FormFont()
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(10);
    return font;
}

// Labels size themselves to their text, as the designed ones do: a
// right-justified label keeps its right edge and grows to the left, the others
// keep their left edge. The design's font is narrower than the one we have.
template <class Label>
Label* NewLabel(QWidget* parent, const QString& text, QRect designed, bool rightJustified,
                const QString& widest = {})
{
    auto* label = new Label(text, parent);
    if constexpr (std::is_same_v<Label, QLabel>) label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignTop | (rightJustified ? Qt::AlignRight : Qt::AlignLeft));
    const QFontMetrics metrics(parent->font());
    const int needed =
        std::max(metrics.horizontalAdvance(text), metrics.horizontalAdvance(widest)) + 1;
    const int width = std::max(designed.width(), needed);
    const int height = std::max(designed.height(), metrics.height());
    const int left = rightJustified ? designed.right() + 1 - width : designed.left();
    label->setGeometry(left, designed.top(), width, height);
    return label;
}

// A menu item whose key is shown beside it and works anywhere in the window.
template <class Slot>
QAction* NewAction(QMenu* menu, const QString& text, const QKeySequence& keys, TForm1* form,
                   Slot slot)
{
    auto* action = menu->addAction(text);
    action->setShortcut(keys);
    QObject::connect(action, &QAction::triggered, form, slot);
    return action;
}

// A menu item's text as a sentence: without its mnemonic marks and dots.
QString PlainText(const QAction* action)
{
    QString text = action->text();
    text.remove(QLatin1Char('&'));
    text.remove(QChar(0x2026));
    return text;
}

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

TForm1::BoxTexts TForm1::texts() const { return {Text(E_probab), Text(E_death)}; }

TForm1::TForm1(QWidget* parent) : TForm1(WindowStart{}, parent) {}

TForm1::TForm1(const WindowStart& start, QWidget* parent)
    : QWidget(parent), saveFolder_(QDir::currentPath())
{
    createComponents();
    // The starting values are the boxes' texts when the form is created, as
    // the designed ones are.
    E_probab->setText(start.percent);
    E_death->setText(start.deathAge);
    Cb_rnd->setChecked(start.randomCells);
    const WorldConfig designed =
        WorldConfig::ForPanel(ZeichenPanel->width(), ZeichenPanel->height());
    if (start.grid && *start.grid != std::pair{designed.cols, designed.rows}) grid_ = start.grid;
    start_ = start.startFile;
    threads_ = start.threads;
    FormCreate();
    createMenus();
    applyStart(start);
}

TForm1::~TForm1() { FormDestroy(); }

void TForm1::createComponents()
{
    setWindowTitle(QStringLiteral("Verdalis"));
    setFont(FormFont());
    ClientArea = new QWidget(this);
    ClientArea->setObjectName(QStringLiteral("ClientArea"));
    QWidget* const form = ClientArea;

    // Wide enough for any count, so the counter never needs resizing.
    lbl_Steps = NewLabel<PacedLabel>(form, QStringLiteral("lbl_Steps"), {670, 80, 39, 12}, false,
                                     QStringLiteral("0000000000"));
    lbl_timesteps = NewLabel<QLabel>(form, QStringLiteral("Timesteps:"), {616, 80, 47, 12}, true);
    Label1 = NewLabel<QLabel>(form, QStringLiteral("Probability in % :"), {440, 52, 79, 12}, true);
    Lbl_death = NewLabel<QLabel>(form, QStringLiteral("die with age :"), {458, 76, 61, 12}, true);

    ZeichenPanel = new QFrame(form);
    ZeichenPanel->setFrameStyle(QFrame::Box | QFrame::Plain);
    ZeichenPanel->setLineWidth(1);
    ZeichenPanel->setGeometry(8, 9, 404, 404);

    B_setup = new QPushButton(QStringLiteral("new Setup"), form);
    B_setup->setGeometry(526, 8, 75, 25);
    B_stop = new QPushButton(QStringLiteral("start / stop"), form);
    B_stop->setGeometry(444, 8, 75, 25);

    // The curve's pen move at step 0 and a line for each later step below
    // CurveSteps fill the chart's list exactly.
    RChart1 = new TRChart(CurveSteps, form);
    RChart1->setDataColor(clRed); // the curve's, kept through every removeAll
    RChart1->setGeometry(416, 112, 369, 320);
    RChart1->setDataMargins(QMargins(50, 20, 20, 40));
    RChart1->setCaption(QStringLiteral("number of cells"));

    E_probab = new QLineEdit(QString::fromUtf8(kDefaultPercentText), form);
    E_probab->setGeometry(526, 48, 27, 20);
    E_probab->setMaxLength(InputMaxLength);
    Cb_rnd = new QCheckBox(QStringLiteral("random distributed cells"), form);
    Cb_rnd->setChecked(false);
    Cb_rnd->setGeometry(616, 16, std::max(129, Cb_rnd->sizeHint().width()), 17);
    E_death = new QLineEdit(QString::fromUtf8(kDefaultDeathAgeText), form);
    E_death->setGeometry(526, 72, 27, 20);
    E_death->setMaxLength(InputMaxLength);

    const std::pair<QObject*, const char*> names[] = {{lbl_Steps, "lbl_Steps"},
                                                      {lbl_timesteps, "lbl_timesteps"},
                                                      {Label1, "Label1"},
                                                      {Lbl_death, "Lbl_death"},
                                                      {ZeichenPanel, "ZeichenPanel"},
                                                      {B_setup, "B_setup"},
                                                      {B_stop, "B_stop"},
                                                      {RChart1, "RChart1"},
                                                      {E_probab, "E_probab"},
                                                      {Cb_rnd, "Cb_rnd"},
                                                      {E_death, "E_death"}};
    for (const auto& [component, name] : names)
        component->setObjectName(QLatin1String(name));
    setObjectName(QStringLiteral("Form1"));

    // Tab goes as the eye reads the form: the top row left to right, then the
    // two boxes downwards. The first control shows its focus from the start,
    // and Enter presses a focused button as Space does.
    const std::array<QWidget*, 5> order{B_stop, B_setup, Cb_rnd, E_probab, E_death};
    for (std::size_t i = 1; i < order.size(); ++i)
        setTabOrder(order[i - 1], order[i]);
    for (QPushButton* button : {B_stop, B_setup}) {
        for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter})
            new QShortcut(QKeySequence(key), button, button, &QAbstractButton::animateClick,
                          Qt::WidgetShortcut);
    }
    B_stop->setFocus();

    Timer1 = new IntervalTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(1);

    connect(B_stop, &QPushButton::clicked, this, &TForm1::B_stopClick);
    connect(B_setup, &QPushButton::clicked, this, &TForm1::B_setupClick);
    connect(Timer1, &IntervalTimer::timeout, this, &TForm1::Timer1Timer);
    for (QLineEdit* edit : {E_probab, E_death}) {
        connect(edit, &QLineEdit::textChanged, this, &TForm1::inputEdited);
        edit->installEventFilter(this);
    }
    Timer1->start();
}

// The menus above the client area. Every key works wherever the focus is and
// types nothing into the boxes: function keys and Ctrl combinations only.
void TForm1::createMenus()
{
    MenuBar = new QMenuBar(this);
    MenuBar->setObjectName(QStringLiteral("MenuBar"));
    // The desktop's menu font; the form's small one belongs to its controls.
    MenuBar->setFont(QApplication::font("QMenuBar"));

    QMenu* file = fileMenu_ = MenuBar->addMenu(tr("&File"));
    A_savePicture = NewAction(file, tr("Save &picture\u2026"), QKeySequence(tr("Ctrl+S")), this,
                              &TForm1::SavePictureClick);
    const auto sized = [](QSize size, int scale) {
        return tr("%1\u00d7: %2 \u00d7 %3")
            .arg(scale)
            .arg(size.width() * scale)
            .arg(size.height() * scale);
    };
    const QSize picture = DrawImage->image().size();
    A_pictureScale =
        newScaleMenu(file, tr("Picture si&ze"), {1, 2, 4}, pictureScale_, [&](int scale) {
            if (scale != 1) return sized(picture, scale);
            const QString size = tr("%1 \u00d7 %2").arg(picture.width()).arg(picture.height());
            return grid_ ? size : tr("%1, as shown").arg(size);
        });
    A_saveCurve = NewAction(file, tr("Save &curve\u2026"), QKeySequence(tr("Ctrl+Shift+S")), this,
                            &TForm1::SaveCurveClick);
    A_saveChart = NewAction(file, tr("Save c&hart\u2026"), QKeySequence(tr("Ctrl+Alt+S")), this,
                            &TForm1::SaveChartClick);
    const QSize chart = RChart1->size();
    A_chartScale = newScaleMenu(file, tr("Chart s&ize"), {1, 4, 8}, chartScale_, [&](int scale) {
        return scale == 1 ? tr("%1 \u00d7 %2, as shown").arg(chart.width()).arg(chart.height())
                          : sized(chart, scale);
    });
    file->addSeparator();
    A_saveWorld = NewAction(file, tr("Save &world\u2026"), QKeySequence(tr("Ctrl+Shift+W")), this,
                            &TForm1::SaveWorldClick);
    A_openWorld = NewAction(file, tr("Open wo&rld\u2026"), QKeySequence(tr("Ctrl+Shift+O")), this,
                            &TForm1::OpenWorldClick);
    file->addSeparator();
    // Items added with addFileAction go between the two separators (an empty
    // place shows as one separator).
    fileInsertionPoint_ = file->addSeparator();
    A_quit = NewAction(file, tr("&Quit"), QKeySequence(tr("Ctrl+Q")), this, &QWidget::close);

    QMenu* run = MenuBar->addMenu(tr("&Run"));
    A_startStop =
        NewAction(run, tr("&Start/Stop"), QKeySequence(Qt::Key_F5), this, &TForm1::B_stopClick);
    A_newSetup =
        NewAction(run, tr("&New Setup"), QKeySequence(tr("Ctrl+N")), this, &TForm1::B_setupClick);
    A_step = NewAction(run, tr("S&tep"), QKeySequence(Qt::Key_F10), this, &TForm1::StepClick);
    A_undoStroke = NewAction(run, tr("&Undo stroke"), QKeySequence(tr("Ctrl+Z")), this,
                             &TForm1::UndoStrokeClick);
    A_undoStroke->setEnabled(false);
    QMenu* speed = run->addMenu(tr("Sp&eed"));
    auto* speeds = new QActionGroup(this);
    for (std::size_t i = 0; i < Speeds.size(); ++i) {
        const int rate = Speeds[i];
        const QString text = rate == DesignedSpeed ? tr("As fast as designed (1 ms timer)")
                                                   : tr("%1 steps/s").arg(rate);
        QAction* choice = NewAction(speed, text, QKeySequence(tr("Ctrl+%1").arg(i + 1)), this,
                                    [this, rate] { setSpeed(rate); });
        choice->setCheckable(true);
        speeds->addAction(choice);
        choice->setObjectName(QStringLiteral("A_speed%1").arg(rate));
        A_speed.push_back(choice);
    }
    connect(run, &QMenu::aboutToShow, this, &TForm1::updateRunActions);

    QMenu* help = MenuBar->addMenu(tr("&Help"));
    A_shortcuts = NewAction(help, tr("&Keyboard shortcuts"), QKeySequence(Qt::Key_F1), this,
                            &TForm1::ShortcutsClick);
    A_about = NewAction(help, tr("&About Verdalis"), QKeySequence(), this, &TForm1::AboutClick);

    const std::pair<QObject*, const char*> names[] = {{A_savePicture, "A_savePicture"},
                                                      {A_saveCurve, "A_saveCurve"},
                                                      {A_saveChart, "A_saveChart"},
                                                      {A_saveWorld, "A_saveWorld"},
                                                      {A_openWorld, "A_openWorld"},
                                                      {A_quit, "A_quit"},
                                                      {A_startStop, "A_startStop"},
                                                      {A_newSetup, "A_newSetup"},
                                                      {A_step, "A_step"},
                                                      {A_undoStroke, "A_undoStroke"},
                                                      {A_shortcuts, "A_shortcuts"},
                                                      {A_about, "A_about"}};
    for (const auto& [action, name] : names)
        action->setObjectName(QLatin1String(name));
    for (const auto& [group, name] : {std::pair{&A_pictureScale, "A_pictureScale%1"},
                                      std::pair{&A_chartScale, "A_chartScale%1"}}) {
        for (QAction* action : *group)
            action->setObjectName(QString::fromLatin1(name).arg(action->data().toInt()));
    }

    // The designed controls keep their places below the menu bar.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->setMenuBar(MenuBar);
    layout->addWidget(ClientArea);
    fitPanelToScreen();
    resize(designedSize());

    askSavePath_ = [this](const QString& caption, const QString& suggested, const QString& filter) {
        return QFileDialog::getSaveFileName(this, caption, suggested, filter);
    };
    askOpenPath_ = [this](const QString& caption, const QString& folder, const QString& filter) {
        return QFileDialog::getOpenFileName(this, caption, folder, filter);
    };
    setSpeed(DesignedSpeed);
    updateRunActions();
}

// A submenu of sizes, one of them checked: the one in scale, which the
// user's choice sets.
std::vector<QAction*> TForm1::newScaleMenu(QMenu* parent, const QString& title,
                                           std::initializer_list<int> scales, int& scale,
                                           const std::function<QString(int)>& text)
{
    QMenu* menu = parent->addMenu(title);
    auto* group = new QActionGroup(this);
    std::vector<QAction*> choices;
    for (const int choice : scales) {
        QAction* action = menu->addAction(text(choice));
        action->setCheckable(true);
        action->setChecked(choice == scale);
        action->setData(choice);
        group->addAction(action);
        connect(action, &QAction::triggered, this, [&scale, choice] { scale = choice; });
        choices.push_back(action);
    }
    return choices;
}

void TForm1::addFileAction(QAction* action)
{
    fileMenu_->insertAction(fileInsertionPoint_, action);
    addedFileActions_.push_back(action);
}

// The designed outer size, taller by the menu bar, and larger by as much as
// a grid's panel outgrows the designed one.
QSize TForm1::designedSize() const
{
    return OuterSize + QSize(0, MenuBar->heightForWidth(OuterSize.width())) + panelGrowth_;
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
    A_step->setEnabled(!running());
    updateTitle();
}

bool TForm1::running() const { return Timer1->isActive(); }

void TForm1::setRunning(bool run)
{
    // A stroke under way ends where the pointer is: a running world is not drawn on.
    if (run) endStroke();
    run ? Timer1->start() : Timer1->stop();
    updateRunActions();
}

void TForm1::setSpeed(int stepsPerSecond)
{
    using namespace std::chrono;
    const auto choice = std::find(Speeds.begin(), Speeds.end(), stepsPerSecond);
    if (choice == Speeds.end()) return;
    speed_ = stepsPerSecond;
    Timer1->setPeriod(speed_ == DesignedSpeed ? nanoseconds(milliseconds(1))
                                              : nanoseconds(seconds(1)) / speed_);
    A_speed[static_cast<std::size_t>(choice - Speeds.begin())]->setChecked(true);
    updateTitle();
}

void TForm1::FormCreate()
{
    const BoxTexts boxes = texts();
    WorldConfig config = WorldConfig::ForPanel(ZeichenPanel->width(), ZeichenPanel->height());
    if (grid_) {
        // The whole grid, as the batch tool's image holds it.
        config = WorldConfig{};
        std::tie(config.cols, config.rows) = *grid_;
    }
    config.percentText = boxes.percent;
    config.randomCells = Cb_rnd->isChecked();
    config.threads = threads_ > 0 ? threads_ : DefaultThreads(config.cols, config.rows);
    // Sizes the grid, creates the drawing image and the cells, and runs Setup.
    run_ = std::make_unique<Run>(config, results::RunStartOf(start_));
    start_.reset(); // the run holds it now
    CreateImage();
    restartCurve();
    // Qt paints every widget through the window's back buffer, so the panel
    // needs no double buffering of its own to keep the repaints free of flicker.

    RChart1->Scale1X.setRangeLow(0);
    RChart1->Scale1X.setRangeHigh(200);
    RChart1->Scale1Y.setRangeLow(0);
    RChart1->Scale1Y.setRangeHigh(static_cast<double>(world().Cols) * world().Rows + 100);
    RChart1->draw();
}

// One growth step: the inputs are read (a bad text throws before anything
// changes), the world steps, then the counter and the curve follow it.
void TForm1::Timer1Timer()
{
    reportErrors([this] {
        const std::int64_t live = run_->Step(texts());
        DrawImage->imageChanged();
        lbl_Steps->setText(QString::number(world().StepCount()));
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
// next tick; lbl_Steps shows the old count until then. The percent is read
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
    const QImage picture = DrawImage->image().copy();
    const int scale = pictureScale_;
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
             [this, scale = chartScale_](const QString& path) {
                 return SaveChart(*RChart1, scale, path);
             });
}

// Everything the run needs to go on exactly, as the window has it now.
void TForm1::SaveWorldClick()
{
    results::WorldFile file = run_->Snapshot(texts());
    file.randomCells = Cb_rnd->isChecked();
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
    E_probab->setText(QString::fromStdString(file.percentText));
    E_death->setText(QString::fromStdString(file.deathAgeText));
    Cb_rnd->setChecked(file.randomCells);
    forgetStrokes();
    DrawImage->imageChanged();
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
        lbl_Steps->setText(QString::number(world().StepCount()));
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

// The list is made from the actions themselves, so it cannot tell of a key
// that is not the one the action has.
QList<TForm1::KeyItem> TForm1::keyList() const
{
    QList<KeyItem> lines;
    const auto line = [&lines](const QAction* action, const QString& text) {
        lines.append({action->shortcut(), text});
    };
    for (QAction* action : {A_startStop, A_newSetup, A_step})
        line(action, PlainText(action));
    for (QAction* action : A_speed)
        line(action, tr("Speed: %1").arg(PlainText(action)));
    line(A_undoStroke, PlainText(A_undoStroke));
    for (QAction* action : {A_savePicture, A_saveCurve, A_saveChart, A_saveWorld, A_openWorld})
        line(action, PlainText(action));
    for (QAction* action : addedFileActions_)
        if (!action->shortcut().isEmpty()) line(action, PlainText(action));
    for (QAction* action : {A_quit, A_shortcuts})
        line(action, PlainText(action));
    return lines;
}

// A table, so that the texts line up however long the keys are; a tab would
// push the text after "Ctrl+Shift+W" a tab stop further than the rest.
void TForm1::ShortcutsClick()
{
    QString rows;
    for (const KeyItem& item : keyList())
        rows += QStringLiteral("<tr><td>%1</td><td style=\"padding-left: 16px\">%2</td></tr>")
                    .arg(item.keys.toString(QKeySequence::NativeText).toHtmlEscaped(),
                         item.text.toHtmlEscaped());
    showNote(PlainText(A_shortcuts), QStringLiteral("<table>%1</table>").arg(rows), Qt::RichText);
}

void TForm1::AboutClick()
{
    showNote(PlainText(A_about),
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
    box->addActions(menuActions());
    box->show();
    noteBox_ = box;
}

void TForm1::FormDestroy()
{
    delete DrawImage;
    DrawImage = nullptr;
    delete ZeichenPanel;
    ZeichenPanel = nullptr;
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
    DrawImage = new ImageView(world().DrawImage(), ZeichenPanel);
    DrawImage->setObjectName(QStringLiteral("DrawImage"));
    const QRect inside = ZeichenPanel->contentsRect();
    DrawImage->setGeometry(inside.left(), inside.top(), ZeichenPanel->width(),
                           ZeichenPanel->height());
    DrawImage->setMask(QRect(QPoint(0, 0), inside.size()));
    connect(DrawImage, &ImageView::strokeBegan, this, &TForm1::beginStroke);
    connect(DrawImage, &ImageView::strokeMoved, this, &TForm1::drawStroke);
    connect(DrawImage, &ImageView::strokeEnded, this, &TForm1::endStroke);
}

// A grid of the command line's size is shown whole, scaled so that the
// window fits the screen's free area; the controls move right by as much as
// the panel outgrows the designed one, and the window grows with it.
void TForm1::fitPanelToScreen()
{
    if (!grid_) return;
    const QSize designedPanel = ZeichenPanel->size();
    const QSize border = ZeichenPanel->size() - ZeichenPanel->contentsRect().size();
    const QSize rest = designedSize() - designedPanel + border;
    const QSize room = (screen()->availableGeometry().size() - rest).expandedTo({64, 64});
    DrawImage->setScale(PanelScale(DrawImage->image().size(), room, designedPanel - border));
    const QSize shown = DrawImage->shownSize();
    DrawImage->clearMask();
    DrawImage->setGeometry(QRect(ZeichenPanel->contentsRect().topLeft(), shown));
    ZeichenPanel->resize(shown + border);
    panelGrowth_ = (ZeichenPanel->size() - designedPanel).expandedTo({0, 0});
    for (QWidget* control : ClientArea->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (control != ZeichenPanel)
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
    if (!strokes_.Draw(world(), {from.x(), from.y()}, {to.x(), to.y()})) return;
    run_->Redrawn();
    DrawImage->imageChanged();
    A_undoStroke->setEnabled(true);
}

void TForm1::endStroke()
{
    strokes_.End();
    A_undoStroke->setEnabled(strokes_.CanUndo());
}

void TForm1::UndoStrokeClick()
{
    if (strokes_.Undo(world())) {
        run_->Redrawn();
        DrawImage->imageChanged();
    }
    A_undoStroke->setEnabled(strokes_.CanUndo());
}

// The world has moved on from the one the strokes were drawn on.
void TForm1::forgetStrokes()
{
    if (!strokes_.CanUndo() && !strokes_.InStroke()) return;
    strokes_.Clear();
    A_undoStroke->setEnabled(false);
}

// Ctrl+Z undoes a stroke also while typing in a box, as long as there is
// one to undo; with none, it undoes the typing as a box's Ctrl+Z does.
bool TForm1::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::ShortcutOverride && A_undoStroke->isEnabled() &&
        static_cast<QKeyEvent*>(event)->keyCombination() == A_undoStroke->shortcut()[0]) {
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
    run_->Begin(in, Cb_rnd->isChecked(), SavedRandom::Kept);
    forgetStrokes();
    DrawImage->imageChanged();
    if (run_->Start().saved)
        showCurve();
    else
        restartCurve();
}

// Not redrawn here: the old curve stays on screen until the next step draws.
// The run's curve starts afresh too, with the live cells of the setup.
void TForm1::restartCurve()
{
    RChart1->removeAll();
    RChart1->moveTo(0, 0);
}

// The chart as the steps of this curve would have left it, and the counter.
void TForm1::showCurve()
{
    const std::vector<std::int64_t>& live = run_->Curve();
    RChart1->removeAll();
    RChart1->moveTo(0, 0);
    const auto last = std::min<std::size_t>(live.size(), CurveSteps);
    for (std::size_t step = 1; step < last; ++step)
        RChart1->drawTo(static_cast<double>(step), static_cast<double>(live[step]));
    RChart1->draw();
    lbl_Steps->setText(QString::number(world().StepCount()));
}

// The chart is drawn with the segments so far, as the design draws it before
// each new one; the new one shows with the next drawing.
void TForm1::extendCurve(double live)
{
    RChart1->draw();
    RChart1->drawTo(world().StepCount(), live);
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
        box->addActions(menuActions());
    }
    box->show();
    if (kind == Report::Other) box->activateWindow();
    errorBox_ = box;
}

// Every menu item with a key, so that a note or report that has the
// keyboard passes the keys on as the window would.
QList<QAction*> TForm1::menuActions() const
{
    QList<QAction*> actions;
    for (QAction* menu : MenuBar->actions()) {
        if (menu->menu() == nullptr) continue;
        for (QAction* action : menu->menu()->actions()) {
            if (action->menu() != nullptr)
                actions += action->menu()->actions();
            else if (!action->shortcut().isEmpty())
                actions += action;
        }
    }
    return actions;
}

} // namespace verdalis
