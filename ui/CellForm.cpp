#include "CellForm.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFont>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QShowEvent>
#include <QTimer>

#include <algorithm>
#include <exception>
#include <string>
#include <type_traits>
#include <utility>

#include "image_view.h"
#include "int_convert.h"
#include "interval_timer.h"
#include "paced_label.h"
#include "rchart.h"
#include "world.h"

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

} // namespace

TForm1::TForm1(QWidget* parent) : QWidget(parent)
{
    createComponents();
    FormCreate();
}

TForm1::~TForm1() { FormDestroy(); }

void TForm1::createComponents()
{
    setWindowTitle(QStringLiteral("Verdalis"));
    setFont(FormFont());
    resize(OuterSize);

    // Wide enough for any count, so the counter never needs resizing.
    lbl_Steps = NewLabel<PacedLabel>(this, QStringLiteral("lbl_Steps"), {670, 80, 39, 12}, false,
                                     QStringLiteral("0000000000"));
    lbl_timesteps = NewLabel<QLabel>(this, QStringLiteral("Timesteps:"), {616, 80, 47, 12}, true);
    Label1 = NewLabel<QLabel>(this, QStringLiteral("Probability in % :"), {440, 52, 79, 12}, true);
    Lbl_death = NewLabel<QLabel>(this, QStringLiteral("die with age :"), {458, 76, 61, 12}, true);

    ZeichenPanel = new QFrame(this);
    ZeichenPanel->setFrameStyle(QFrame::Box | QFrame::Plain);
    ZeichenPanel->setLineWidth(1);
    ZeichenPanel->setGeometry(8, 9, 404, 404);

    B_setup = new QPushButton(QStringLiteral("new Setup"), this);
    B_setup->setGeometry(526, 8, 75, 25);
    B_stop = new QPushButton(QStringLiteral("start / stop"), this);
    B_stop->setGeometry(444, 8, 75, 25);

    RChart1 = new TRChart(this);
    RChart1->setGeometry(416, 112, 369, 320);
    RChart1->setDataMargins(QMargins(50, 20, 20, 40));
    RChart1->setCaption(QStringLiteral("number of cells"));

    E_probab = new QLineEdit(QStringLiteral("50"), this);
    E_probab->setGeometry(526, 48, 27, 20);
    E_probab->setMaxLength(InputMaxLength);
    Cb_rnd = new QCheckBox(QStringLiteral("random distributed cells"), this);
    Cb_rnd->setChecked(false);
    Cb_rnd->setGeometry(616, 16, std::max(129, Cb_rnd->sizeHint().width()), 17);
    E_death = new QLineEdit(QStringLiteral("30"), this);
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

    setTabOrder(B_setup, B_stop);
    setTabOrder(B_stop, E_probab);
    setTabOrder(E_probab, Cb_rnd);
    setTabOrder(Cb_rnd, E_death);
    B_setup->setFocus();

    Timer1 = new IntervalTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(1);

    connect(B_stop, &QPushButton::clicked, this, &TForm1::B_stopClick);
    connect(B_setup, &QPushButton::clicked, this, &TForm1::B_setupClick);
    connect(Timer1, &IntervalTimer::timeout, this, &TForm1::Timer1Timer);
    // An edited text is new input: if it is bad too, the user hears of it.
    for (QLineEdit* edit : {E_probab, E_death})
        connect(edit, &QLineEdit::textChanged, this, &TForm1::expectNewReport);
    Timer1->start();
}

void TForm1::FormCreate()
{
    const std::string percent = Text(E_probab);
    WorldConfig config = WorldConfig::ForPanel(ZeichenPanel->width(), ZeichenPanel->height());
    config.percentText = percent;
    config.randomCells = Cb_rnd->isChecked();
    // Sizes the grid, creates the drawing image and the cells, and runs Setup.
    world_ = std::make_unique<World>(config);
    CreateImage();
    restartCurve();
    // Qt paints every widget through the window's back buffer, so the panel
    // needs no double buffering of its own to keep the repaints free of flicker.
    world_->StepCount = 0;

    RChart1->Scale1X.setRangeLow(0);
    RChart1->Scale1X.setRangeHigh(200);
    RChart1->Scale1Y.setRangeLow(0);
    RChart1->Scale1Y.setRangeHigh(static_cast<double>(world_->Cols) * world_->Rows + 100);
    RChart1->draw();
}

// One growth step: the world reads the inputs (and throws before changing
// anything if they are bad), then the counter and the curve follow it.
void TForm1::Timer1Timer()
{
    reportErrors([this] {
        const double live = world_->Step(Text(E_death), Text(E_probab));
        DrawImage->imageChanged();
        lbl_Steps->setText(QString::number(world_->StepCount));
        if (world_->StepCount < CurveSteps) extendCurve(live);
    });
}

// A press is a fresh request: a bad text met by the next tick is reported again.
void TForm1::B_stopClick()
{
    expectNewReport();
    Timer1->isActive() ? Timer1->stop() : Timer1->start();
}

// The timer keeps its state: a running world goes on from the fresh grid at the
// next tick; lbl_Steps shows the old count until then. The percent is read
// before anything is reset, so a bad text leaves the counter, the grid and the
// curve of the run that was there, and the steps after it go on with that run.
void TForm1::B_setupClick()
{
    expectNewReport();
    reportErrors([this] {
        StrToInt(Text(E_probab)); // throws for a bad text, before anything is reset
        world_->StepCount = 0;
        Setup();
    });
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
    QWidget::closeEvent(event);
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
    if (frame.width() > 0 || frame.height() > 0) resize(OuterSize - frame);
}

// The image lies at (0, 0) inside the border with the panel's outer size, so
// it runs under the border at the right and bottom and its last two columns
// and rows stay hidden. The mask keeps the border visible over them.
void TForm1::CreateImage()
{
    DrawImage = new ImageView(world_->DrawImage, ZeichenPanel);
    DrawImage->setObjectName(QStringLiteral("DrawImage"));
    const QRect inside = ZeichenPanel->contentsRect();
    DrawImage->setGeometry(inside.left(), inside.top(), ZeichenPanel->width(),
                           ZeichenPanel->height());
    DrawImage->setMask(QRect(QPoint(0, 0), inside.size()));
}

// A bad probability text throws from the world's Setup before the curve is
// touched; B_setupClick checks the text first, so that never happens there.
void TForm1::Setup()
{
    world_->Setup(Text(E_probab), Cb_rnd->isChecked());
    DrawImage->imageChanged();
    restartCurve();
}

// Not redrawn here: the old curve stays on screen until the next step draws.
void TForm1::restartCurve()
{
    RChart1->removeAll();
    RChart1->moveTo(0, 0);
}

// Selecting the layer draws the chart with the segments so far; the new one
// shows with the next drawing.
void TForm1::extendCurve(double live)
{
    RChart1->setActiveLayer(1);
    RChart1->setDataColor(clRed);
    RChart1->drawTo(world_->StepCount, live);
}

// The timer meets a bad text at every tick until the user corrects it; only
// the first of those errors is shown, so the user has the window to correct it.
template <class Handler> void TForm1::reportErrors(Handler&& handler)
{
    try {
        handler();
    } catch (const std::exception& error) {
        if (!errorReported_) showError(QString::fromUtf8(error.what()));
        errorReported_ = true;
    }
}

// The application's error report, one box at a time: a new report while the box
// is open takes its place in that box. The box does not block the window, so
// the user can correct the text, press the buttons or close the window while
// it is open.
void TForm1::showError(const QString& message)
{
    if (QMessageBox* open = errorReport()) {
        open->setText(message);
        return;
    }
    auto* box =
        new QMessageBox(QMessageBox::Critical, windowTitle(), message, QMessageBox::Ok, this);
    box->setTextFormat(Qt::PlainText);
    box->setFont(font());
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    box->show();
    errorBox_ = box;
}

} // namespace verdalis
