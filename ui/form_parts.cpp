// Finding the window's parts by their object names.
#include "form_parts.h"

#include <QAction>
#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>

#include "CellForm.h"
#include "image_view.h"
#include "interval_timer.h"
#include "paced_label.h"
#include "rchart.h"

namespace verdalis {

namespace {

// Searches the form's children at all depths and matches the type as well as the name: a QLabel
// named "B_stop" would give null for a QPushButton.
template <class Part> Part* Named(const TForm1& form, const char* name)
{
    return form.findChild<Part*>(QLatin1String(name));
}

// The actions whose names begin so, in the order they were made.
std::vector<QAction*> Group(const TForm1& form, const char* prefix)
{
    std::vector<QAction*> group;
    // A prefix match, so "A_pictureScale" gathers A_pictureScale1, A_pictureScale2 and
    // A_pictureScale4. Another action named with that start would join the group, and no match
    // leaves it empty.
    for (QAction* action : form.findChildren<QAction*>())
        if (action->objectName().startsWith(QLatin1String(prefix))) group.push_back(action);
    return group;
}

} // namespace

// The pointers still belong to the form and must not be used after it is gone. A part made or
// renamed later shows up only in a new call.
FormParts PartsOf(const TForm1& form)
{
    // Filled by position, so the order must be that of the fields in FormParts. Swapping two of
    // one type, such as "Label1" and "Lbl_death", would still compile.
    return {Named<PacedLabel>(form, "lbl_Steps"),
            Named<QLabel>(form, "lbl_timesteps"),
            Named<QLabel>(form, "Label1"),
            Named<QLabel>(form, "Lbl_death"),
            Named<QFrame>(form, "ZeichenPanel"),
            Named<ImageView>(form, "DrawImage"),
            Named<QPushButton>(form, "B_setup"),
            Named<QPushButton>(form, "B_stop"),
            Named<TRChart>(form, "RChart1"),
            Named<QLineEdit>(form, "E_probab"),
            Named<QCheckBox>(form, "Cb_rnd"),
            Named<QLineEdit>(form, "E_death"),
            Named<IntervalTimer>(form, "Timer1"),
            Named<QMenuBar>(form, "MenuBar"),
            Named<QWidget>(form, "ClientArea"),
            Named<QAction>(form, "A_savePicture"),
            Named<QAction>(form, "A_saveCurve"),
            Named<QAction>(form, "A_saveChart"),
            Named<QAction>(form, "A_quit"),
            Named<QAction>(form, "A_startStop"),
            Named<QAction>(form, "A_newSetup"),
            Named<QAction>(form, "A_step"),
            Named<QAction>(form, "A_undoStroke"),
            Named<QAction>(form, "A_shortcuts"),
            Named<QAction>(form, "A_about"),
            Group(form, "A_pictureScale"),
            Group(form, "A_chartScale"),
            Group(form, "A_speed")};
}

} // namespace verdalis
