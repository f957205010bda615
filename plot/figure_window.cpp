/*
 * Opens a batch's results in a window that draws them as one figure and lets the user change the
 * view and save it. OpenBatchResults asks for a path, reads the table and hands the data to a new
 * FigureWindow, which keeps it. Changing a selector or the slider leads to ShowFigure, which reads
 * the widgets through ChosenOptions and builds a new Figure from the kept data; SaveClick writes
 * the figure built last. File dialogs and messages go through the functions in Dialogs, so a
 * caller can supply its own.
 */
#include "figure_window.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGraphicsView>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QShortcut>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <new>

#include "errors.h"
#include "figure_file.h"

namespace verdalis::plot {

namespace {

// Runs shown as thin lines when a table is opened in the window.
constexpr int kRunsShown = 3;

// The wait cursor while a large table is read, put back however reading ends.
class WaitCursor {
public:
    // Qt stacks override cursors, so this call needs exactly one restore; a copy of the object
    // would restore twice, hence no copying.
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

} // namespace

// The figure scaled to fill the view, whatever size the window is given.
class FigureView : public QGraphicsView {
public:
    using QGraphicsView::QGraphicsView;

    // Changes the view's transform and not the figure, so resizing the window builds nothing new.
    // The view has no scene until the first ShowFigure.
    void Fit()
    {
        if (scene()) fitInView(scene()->sceneRect(), Qt::KeepAspectRatio);
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QGraphicsView::resizeEvent(event);
        Fit();
    }
};

// The path functions return an empty string when the user cancels, which the callers take as a
// request to do nothing.
Dialogs Dialogs::Standard()
{
    Dialogs d;
    d.openPath = [](QWidget* parent) {
        return QFileDialog::getOpenFileName(parent, "Open batch results", QString(),
                                            "Batch results (*.csv);;All files (*)");
    };
    d.savePath = [](QWidget* parent, const QString& suggested) {
        return QFileDialog::getSaveFileName(
            parent, "Save figure", suggested,
            "PNG image (*.png);;SVG drawing (*.svg);;PDF document (*.pdf)");
    };
    d.report = [](QWidget* parent, const QString& message) {
        QMessageBox::warning(parent, "Verdalis", message);
    };
    return d;
}

FigureWindow::FigureWindow(PlotData data, Dialogs dialogs, QWidget* parent)
    : QWidget(parent, Qt::Window), data_(std::move(data)), dialogs_(std::move(dialogs)),
      kind_(new QComboBox), panels_(new QComboBox), step_(new QSlider(Qt::Horizontal)),
      stepLabel_(new QLabel), save_(new QPushButton("Save\u2026")), view_(new FigureView)
{
    // The window deletes itself when closed, so it must be created with new, and a pointer to it
    // is dead after that.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QFileInfo(QString::fromStdString(data_.path)).fileName() + " \u2013 Verdalis");
    // ChosenOptions decodes these entries by position, so their order must match it.
    kind_->addItems({"Curves", "Map: extinct fraction", "Map: mean live cells"});
    panels_->addItems({"One panel per death age", "One panel per percent"});
    view_->setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    // Scroll bars that come and go would change the viewport's size, and fitting on each resize
    // could then set off another resize.
    view_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    // The map's step, by its place among the steps the file keeps; the last
    // one to start with, as verdalis-plot draws without --step.
    step_->setRange(0, std::max(0, static_cast<int>(data_.steps.size()) - 1));
    step_->setValue(step_->maximum());
    // A tenth of the range: with 101 steps the maximum is 100 and a page is 10. With 6 steps, 5 /
    // 10 is 0 and is raised to 1.
    step_->setPageStep(std::max(1, step_->maximum() / 10));
    step_->setMinimumWidth(160);
    // Each step drawn is a new figure: while the handle is dragged only the
    // label follows it.
    step_->setTracking(false);
    // Room for a long number, so that the bar does not shift as the label changes.
    stepLabel_->setMinimumWidth(stepLabel_->fontMetrics().horizontalAdvance("Step: 0000000"));

    auto* bar = new QHBoxLayout;
    bar->addWidget(new QLabel("Show:"));
    bar->addWidget(kind_);
    bar->addWidget(panels_);
    bar->addWidget(stepLabel_);
    bar->addWidget(step_);
    bar->addStretch();
    bar->addWidget(save_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(bar);
    layout->addWidget(view_, 1);

    // Connected after the widgets are filled, as adding the first item or setting the slider would
    // otherwise already call ShowFigure.
    connect(kind_, &QComboBox::currentIndexChanged, this, &FigureWindow::ShowFigure);
    connect(panels_, &QComboBox::currentIndexChanged, this, &FigureWindow::ShowFigure);
    connect(step_, &QSlider::valueChanged, this, &FigureWindow::ShowFigure);
    // sliderMoved comes during a drag even without tracking; valueChanged follows on release and
    // draws the figure.
    connect(step_, &QSlider::sliderMoved, this, [this](int index) {
        stepLabel_->setText(QString("Step: %1").arg(data_.steps[static_cast<std::size_t>(index)]));
    });
    connect(save_, &QPushButton::clicked, this, &FigureWindow::SaveClick);
    // The keys a document window answers to.
    new QShortcut(QKeySequence::Save, this, this, &FigureWindow::SaveClick);
    for (const QKeySequence& keys :
         {QKeySequence(QKeySequence::Close), QKeySequence(Qt::Key_Escape)})
        new QShortcut(keys, this, this, &QWidget::close);
    resize(1000, 720);
    // An exception from the first figure leaves the constructor, and OpenBatchResults reports it
    // instead of showing a window.
    ShowFigure();
}

FigureWindow::~FigureWindow() = default;

FigureOptions FigureWindow::ChosenOptions() const
{
    FigureOptions o;
    o.kind = kind_->currentIndex() == 0 ? FigureKind::Curves : FigureKind::Map;
    o.mapValue = kind_->currentIndex() == 2 ? MapValue::MeanLive : MapValue::Extinct;
    o.panelBy = panels_->currentIndex() == 0 ? PanelBy::DeathAge : PanelBy::Percent;
    // Passes the step itself, not its place: with steps 0, 100 and 500 and the slider at 2, this
    // is 500, which Figure looks up again.
    if (!data_.steps.empty()) o.step = data_.steps[static_cast<std::size_t>(step_->value())];
    return o;
}

void FigureWindow::ShowFigure()
{
    const bool map = kind_->currentIndex() != 0;
    // The panel choice matters to curves alone and the step to maps alone, so the other control is
    // greyed out.
    panels_->setEnabled(!map);
    step_->setEnabled(map);
    stepLabel_->setEnabled(map);
    stepLabel_->setText(QString("Step: %1").arg(ChosenOptions().step));
    // The old scene goes only once the view has let go of it.
    auto figure = std::make_unique<Figure>(data_, ChosenOptions());
    // The view does not own its scene; figure_ keeps it alive. An exception while building the new
    // figure would leave the old one in place.
    view_->setScene(&figure->Scene());
    figure_ = std::move(figure);
    view_->Fit();
}

// The file's name and what the view shows: "runs-curves-by-death-age.png",
// "runs-mean-live-step-500.png".
QString FigureWindow::SuggestedName() const
{
    const FigureOptions o = ChosenOptions();
    QString view;
    if (o.kind == FigureKind::Curves) {
        view = o.panelBy == PanelBy::DeathAge ? "curves-by-death-age" : "curves-by-percent";
    } else {
        view = QString("%1-step-%2")
                   .arg(o.mapValue == MapValue::Extinct ? "extinct" : "mean-live")
                   .arg(o.step);
    }
    const QFileInfo source(QString::fromStdString(data_.path));
    // Drops just the last extension: "runs.v2.csv" gives a name starting "runs.v2-".
    return source.completeBaseName() + "-" + view + ".png";
}

void FigureWindow::SaveClick()
{
    const QFileInfo source(QString::fromStdString(data_.path));
    const QString suggested = source.dir().filePath(SuggestedName());
    QString path = dialogs_.savePath(this, suggested);
    if (path.isEmpty()) return;
    // A bare name becomes a PNG; an extension that is not supported is left as typed, and
    // SaveFigure refuses it with a reason.
    if (QFileInfo(path).suffix().isEmpty()) path += ".png";
    // Saves at the figure's own size, the default 1200 x 800, whatever size the window has.
    const QString why = SaveFigure(*figure_, path);
    if (!why.isEmpty()) dialogs_.report(this, "Cannot save " + path + ": " + why);
}

// Returns null if the user cancels or opening fails. The window returned still deletes itself on
// closing.
FigureWindow* OpenBatchResults(QWidget* parent, Dialogs dialogs)
{
    const QString path = dialogs.openPath(parent);
    if (path.isEmpty()) return nullptr;
    try {
        PlotData data;
        {
            // The block restores the cursor before the window is built, and before a handler below
            // shows its message.
            WaitCursor wait;
            const std::string file = path.toStdString();
            data = ReadResults(file, results::KindOf(file), kRunsShown);
        }
        // dialogs is copied, not moved, because the handlers below still need it if the
        // constructor throws.
        auto* window = new FigureWindow(std::move(data), dialogs, parent);
        window->show();
        return window;
    } catch (const std::bad_alloc&) {
        dialogs.report(parent, "Not enough memory to open " + path);
    } catch (const std::exception& e) {
        dialogs.report(parent, QString::fromStdString(results::Printable(e.what())));
    }
    return nullptr;
}

QAction* NewOpenBatchResultsAction(QWidget* parent, Dialogs dialogs)
{
    auto* action = new QAction(QObject::tr("&Open batch results\u2026"), parent);
    action->setObjectName(QStringLiteral("A_openBatchResults"));
    action->setShortcut(QKeySequence::Open);
    // The lambda keeps its own dialogs for later triggers. With parent as context, the connection
    // ends when parent is destroyed, so the captured pointer is not used after that.
    QObject::connect(action, &QAction::triggered, parent,
                     [parent, dialogs = std::move(dialogs)] { OpenBatchResults(parent, dialogs); });
    return action;
}

} // namespace verdalis::plot
