// The window's parts as the tests and benchmarks reach them: found by their
// object names, since the form keeps them to itself.
#pragma once

#include <vector>

class QAction;
class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QMenuBar;
class QPushButton;
class QWidget;

namespace verdalis {

class ImageView;
class IntervalTimer;
class PacedLabel;
class TForm1;
class TRChart;

struct FormParts {
    PacedLabel* lbl_Steps;
    QLabel* lbl_timesteps;
    QLabel* Label1;
    QLabel* Lbl_death;
    QFrame* ZeichenPanel;
    ImageView* DrawImage;
    QPushButton* B_setup;
    QPushButton* B_stop;
    TRChart* RChart1;
    QLineEdit* E_probab;
    QCheckBox* Cb_rnd;
    QLineEdit* E_death;
    IntervalTimer* Timer1;
    QMenuBar* MenuBar;
    QWidget* ClientArea;
    QAction* A_savePicture;
    QAction* A_saveCurve;
    QAction* A_saveChart;
    QAction* A_quit;
    QAction* A_startStop;
    QAction* A_newSetup;
    QAction* A_step;
    QAction* A_undoStroke;
    QAction* A_shortcuts;
    QAction* A_about;
    // In the menus' order: picture sizes, chart sizes, speeds (as in Speeds).
    std::vector<QAction*> A_pictureScale;
    std::vector<QAction*> A_chartScale;
    std::vector<QAction*> A_speed;
};

// Every part, found by name; a part that is not there is a null pointer.
FormParts PartsOf(const TForm1& form);

} // namespace verdalis
