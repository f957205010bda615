#pragma once

#include <QWidget>

#include <functional>
#include <memory>

#include "figure.h"
#include "plot_data.h"

class QAction;
class QComboBox;
class QLabel;
class QPushButton;
class QSlider;

namespace verdalis::plot {

class FigureView;

// The questions the window asks the user, replaceable for tests: which file
// to open or save to (empty: cancelled), and the report of a failure.
struct Dialogs {
    std::function<QString(QWidget* parent)> openPath;
    std::function<QString(QWidget* parent, const QString& suggested)> savePath;
    std::function<void(QWidget* parent, const QString& message)> report;

    static Dialogs Standard(); // QFileDialog and QMessageBox
};

// A window of its own showing a batch's results with the same figure class
// verdalis-plot draws: the curves or a map at a chosen step, and a button to
// save what it shows. Ctrl+S saves, Ctrl+W and Escape close.
class FigureWindow : public QWidget {
    Q_OBJECT
public:
    FigureWindow(PlotData data, Dialogs dialogs, QWidget* parent = nullptr);
    ~FigureWindow() override;

    Figure& CurrentFigure() { return *figure_; }
    QComboBox* KindBox() const { return kind_; }
    QComboBox* PanelBox() const { return panels_; }
    QSlider* StepSlider() const { return step_; }
    QPushButton* SaveButton() const { return save_; }
    // The name the save dialog suggests, which tells the view apart.
    QString SuggestedName() const;

    void ShowFigure();
    void SaveClick();

private:
    FigureOptions ChosenOptions() const;

    PlotData data_;
    Dialogs dialogs_;
    std::unique_ptr<Figure> figure_;
    QComboBox* kind_;
    QComboBox* panels_;
    QSlider* step_;
    QLabel* stepLabel_;
    QPushButton* save_;
    FigureView* view_;
};

// Asks for a statistics or table file of verdalis-batch and opens its
// figure in a window of its own. A file that cannot be read is reported to
// the user and nothing opens. Returns the window, or nullptr.
FigureWindow* OpenBatchResults(QWidget* parent, Dialogs dialogs = Dialogs::Standard());

// The menu item "Open batch results…" (Ctrl+O), owned by parent, that calls
// OpenBatchResults with parent above the figure windows it opens.
QAction* NewOpenBatchResultsAction(QWidget* parent, Dialogs dialogs = Dialogs::Standard());

} // namespace verdalis::plot
