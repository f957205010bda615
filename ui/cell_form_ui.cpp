// Making the window's parts at their designed places, and naming them.
#include "cell_form_ui.h"

#include <QCheckBox>
#include <QFont>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <string_view>
#include <type_traits>

#include "CellForm.h"
#include "form_menus.h"
#include "interval_timer.h"
#include "paced_label.h"
#include "rchart.h"
#include "units.h"
#include "world.h"

namespace verdalis::Ui {

namespace {

QFont FormFont()
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(10);
    return font;
}

template <class Part> Part* Named(Part* part, const char* name)
{
    part->setObjectName(QLatin1String(name));
    return part;
}

// Labels size themselves to their text, as the designed ones do: a
// right-justified label keeps its right edge and grows to the left, the others
// keep their left edge. The design's font is narrower than the one we have.
template <class Label>
Label* NewLabel(QWidget* parent, const char* name, const QString& text, QRect designed,
                bool rightJustified, const QString& widest = {})
{
    auto* label = Named(new Label(text, parent), name);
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

QLineEdit* NewEdit(QWidget* parent, const char* name, std::string_view text, QRect designed)
{
    auto* edit = Named(
        new QLineEdit(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())), parent),
        name);
    edit->setGeometry(designed);
    edit->setMaxLength(verdalis::TForm1::InputMaxLength);
    return edit;
}

} // namespace

void TForm1::setupUi(verdalis::TForm1* form, FormMenus& menus)
{
    form->setObjectName(QStringLiteral("Form1"));
    form->setWindowTitle(QStringLiteral("Verdalis"));
    form->setFont(FormFont());
    QWidget* const area = ClientArea = Named(new QWidget(form), "ClientArea");

    // Wide enough for any count, so the counter never needs resizing.
    lbl_Steps = NewLabel<PacedLabel>(area, "lbl_Steps", QStringLiteral("lbl_Steps"),
                                     {670, 80, 39, 12}, false, QStringLiteral("0000000000"));
    lbl_timesteps = NewLabel<QLabel>(area, "lbl_timesteps", QStringLiteral("Timesteps:"),
                                     {616, 80, 47, 12}, true);
    Label1 = NewLabel<QLabel>(area, "Label1", QStringLiteral("Probability in % :"),
                              {440, 52, 79, 12}, true);
    Lbl_death = NewLabel<QLabel>(area, "Lbl_death", QStringLiteral("die with age :"),
                                 {458, 76, 61, 12}, true);

    ZeichenPanel = Named(new QFrame(area), "ZeichenPanel");
    ZeichenPanel->setFrameStyle(QFrame::Box | QFrame::Plain);
    ZeichenPanel->setLineWidth(1);
    ZeichenPanel->setGeometry(8, 9, 404, 404);

    B_setup = Named(new QPushButton(QStringLiteral("new Setup"), area), "B_setup");
    B_setup->setGeometry(526, 8, 75, 25);
    B_stop = Named(new QPushButton(QStringLiteral("start / stop"), area), "B_stop");
    B_stop->setGeometry(444, 8, 75, 25);

    // The curve's pen move at step 0 and a line for each later step below
    // CurveSteps fill the chart's list exactly.
    RChart1 = Named(new TRChart(verdalis::TForm1::CurveSteps, area), "RChart1");
    RChart1->setDataColor(clRed); // the curve's, kept through every removeAll
    RChart1->setGeometry(416, 112, 369, 320);
    RChart1->setDataMargins(QMargins(50, 20, 20, 40));
    RChart1->setCaption(QStringLiteral("number of cells"));

    E_probab = NewEdit(area, "E_probab", kDefaultPercentText, {526, 48, 27, 20});
    Cb_rnd = Named(new QCheckBox(QStringLiteral("random distributed cells"), area), "Cb_rnd");
    Cb_rnd->setChecked(false);
    Cb_rnd->setGeometry(616, 16, std::max(129, Cb_rnd->sizeHint().width()), 17);
    E_death = NewEdit(area, "E_death", kDefaultDeathAgeText, {526, 72, 27, 20});

    // Tab goes as the eye reads the form: the top row left to right, then the
    // two boxes downwards. The first control shows its focus from the start,
    // and Enter presses a focused button as Space does.
    const std::array<QWidget*, 5> order{B_stop, B_setup, Cb_rnd, E_probab, E_death};
    for (std::size_t i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
    for (QPushButton* button : {B_stop, B_setup}) {
        for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter})
            new QShortcut(QKeySequence(key), button, button, &QAbstractButton::animateClick,
                          Qt::WidgetShortcut);
    }
    B_stop->setFocus();

    Timer1 = Named(new IntervalTimer(form), "Timer1");
    Timer1->setInterval(1);

    MenuBar = menus.build(*this, *form);

    // The designed controls keep their places below the menu bar.
    auto* layout = new QVBoxLayout(form);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->setMenuBar(MenuBar);
    layout->addWidget(ClientArea);
}

} // namespace verdalis::Ui
