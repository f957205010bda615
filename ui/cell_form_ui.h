// The window's parts: every control, the timer, the menu bar and the menu
// items, made and named once by setupUi. The form holds one of these; the
// tests and benchmarks read the same one through TForm1::ui().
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

class FormMenus;
class ImageView;
class IntervalTimer;
class PacedLabel;
class TForm1;
class TRChart;

namespace Ui {

struct TForm1 {
    // The designed controls, at their places in ClientArea.
    PacedLabel* lbl_Steps = nullptr;
    QLabel* lbl_timesteps = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Lbl_death = nullptr;
    QFrame* ZeichenPanel = nullptr;
    // Made by the form's CreateImage, once the world it shows exists.
    ImageView* DrawImage = nullptr;
    QPushButton* B_setup = nullptr;
    QPushButton* B_stop = nullptr;
    TRChart* RChart1 = nullptr;
    QLineEdit* E_probab = nullptr;
    QCheckBox* Cb_rnd = nullptr;
    QLineEdit* E_death = nullptr;
    IntervalTimer* Timer1 = nullptr;

    QMenuBar* MenuBar = nullptr;
    QWidget* ClientArea = nullptr; // the designed form's client area
    // The menu items, made from the menus' table (form_menus.cpp).
    QAction* A_savePicture = nullptr;
    QAction* A_saveCurve = nullptr;
    QAction* A_saveChart = nullptr;
    QAction* A_saveWorld = nullptr;
    QAction* A_openWorld = nullptr;
    QAction* A_recordMovie = nullptr;
    QAction* A_quit = nullptr;
    QAction* A_startStop = nullptr;
    QAction* A_newSetup = nullptr;
    QAction* A_step = nullptr;
    QAction* A_undoStroke = nullptr;
    QAction* A_shortcuts = nullptr;
    QAction* A_about = nullptr;
    // Picture sizes 1x, 2x and 4x, chart sizes 1x, 4x and 8x, and the speeds
    // in the order of Speeds; the checked one is the choice in force.
    std::vector<QAction*> A_pictureScale;
    std::vector<QAction*> A_chartScale;
    std::vector<QAction*> A_speed;

    // Makes every part of form but DrawImage, with its designed place, text
    // and name, and lays out the menu bar above the client area. The menu
    // items come from menus' table, connected to their handlers; the controls
    // the form connects.
    void setupUi(verdalis::TForm1* form, FormMenus& menus);
};

} // namespace Ui
} // namespace verdalis
