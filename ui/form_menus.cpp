// The table of the window's menu items, and the menus and list of keys made
// from it.
#include "form_menus.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>

#include <algorithm>
#include <array>

#include "CellForm.h"
#include "cell_form_ui.h"
#include "window_options.h"

namespace verdalis {

namespace {

constexpr std::array PictureScales{1, 2, 4};
constexpr std::array ChartScales{1, 4, 8};

// A submenu of choices, one named prefix + value for each value, with value
// as its data; the one in checked is checked.
std::vector<QAction*> NewChoices(QMenu* menu, const char* prefix, std::span<const int> values,
                                 int checked)
{
    auto* group = new QActionGroup(menu);
    std::vector<QAction*> choices;
    for (const int value : values) {
        QAction* action = menu->addAction(QString());
        action->setObjectName(QString::fromLatin1(prefix) + QString::number(value));
        action->setCheckable(true);
        action->setChecked(value == checked);
        action->setData(value);
        group->addAction(action);
        choices.push_back(action);
    }
    return choices;
}

} // namespace

struct FormMenus::Row {
    enum class Kind {
        Menu,         // a menu of the bar; the rows up to the next one are its items
        Item,         // an item that calls its handler
        Separator,    // a line between items
        Added,        // the place of the items addFileAction adds
        PictureSizes, // submenus of choices, one of them checked
        ChartSizes,
        Speed,
    };
    Kind kind;
    const char* text = nullptr; // the menu's or the item's, with its mnemonic
    const char* name = nullptr; // the object name; for choices, their names' start
    QAction* Ui::TForm1::*item = nullptr;
    std::vector<QAction*> Ui::TForm1::*choices = nullptr;
    const char* keys = nullptr;          // in portable text; none without
    void (TForm1::*handler)() = nullptr; // an item's; a menu's runs before it shows
    int listed = 0;                      // the place in the list of keys; 0: not listed
};

namespace {

using Row = FormMenus::Row;
using Kind = Row::Kind;
using U = Ui::TForm1;
using Handler = void (TForm1::*)();

Row Menu(const char* text, Handler beforeShown = nullptr)
{
    return {.kind = Kind::Menu, .text = text, .handler = beforeShown};
}

Row Item(QAction* U::*item, const char* name, const char* text, const char* keys, Handler handler,
         int listed)
{
    return {.kind = Kind::Item,
            .text = text,
            .name = name,
            .item = item,
            .keys = keys,
            .handler = handler,
            .listed = listed};
}

Row Choices(Kind kind, std::vector<QAction*> U::*choices, const char* name, const char* text,
            int listed = 0)
{
    return {.kind = kind, .text = text, .name = name, .choices = choices, .listed = listed};
}

Row Separator() { return {.kind = Kind::Separator}; }

// Items added with addFileAction go between the two separators around this.
Row Added(int listed) { return {.kind = Kind::Added, .listed = listed}; }

} // namespace

// The menus in their order, each item with its member, name, text, key,
// handler and place in the list of keys (none: 0); the list gives the run's
// keys first, then the files', then help.
std::span<const FormMenus::Row> FormMenus::Table()
{
    static const Row rows[] = {
        Menu(QT_TR_NOOP("&File")),
        Item(&U::A_savePicture, "A_savePicture", QT_TR_NOOP("Save &picture\u2026"), "Ctrl+S",
             &TForm1::SavePictureClick, 60),
        Choices(Kind::PictureSizes, &U::A_pictureScale, "A_pictureScale",
                QT_TR_NOOP("Picture si&ze")),
        Item(&U::A_saveCurve, "A_saveCurve", QT_TR_NOOP("Save &curve\u2026"), "Ctrl+Shift+S",
             &TForm1::SaveCurveClick, 70),
        Item(&U::A_saveChart, "A_saveChart", QT_TR_NOOP("Save c&hart\u2026"), "Ctrl+Alt+S",
             &TForm1::SaveChartClick, 80),
        Choices(Kind::ChartSizes, &U::A_chartScale, "A_chartScale", QT_TR_NOOP("Chart s&ize")),
        Separator(),
        Item(&U::A_saveWorld, "A_saveWorld", QT_TR_NOOP("Save &world\u2026"), "Ctrl+Shift+W",
             &TForm1::SaveWorldClick, 90),
        Item(&U::A_openWorld, "A_openWorld", QT_TR_NOOP("Open wo&rld\u2026"), "Ctrl+Shift+O",
             &TForm1::OpenWorldClick, 100),
        Separator(),
        Item(&U::A_recordMovie, "A_recordMovie", QT_TR_NOOP("Record &movie\u2026"), nullptr,
             &TForm1::RecordMovieClick, 0),
        Added(110),
        Item(&U::A_quit, "A_quit", QT_TR_NOOP("&Quit"), "Ctrl+Q", &TForm1::QuitClick, 120),

        Menu(QT_TR_NOOP("&Run"), &TForm1::updateRunActions),
        Item(&U::A_startStop, "A_startStop", QT_TR_NOOP("&Start/Stop"), "F5", &TForm1::B_stopClick,
             10),
        Item(&U::A_newSetup, "A_newSetup", QT_TR_NOOP("&New Setup"), "Ctrl+N",
             &TForm1::B_setupClick, 20),
        Item(&U::A_step, "A_step", QT_TR_NOOP("S&tep"), "F10", &TForm1::StepClick, 30),
        Item(&U::A_undoStroke, "A_undoStroke", QT_TR_NOOP("&Undo stroke"), "Ctrl+Z",
             &TForm1::UndoStrokeClick, 50),
        Choices(Kind::Speed, &U::A_speed, "A_speed", QT_TR_NOOP("Sp&eed"), 40),

        Menu(QT_TR_NOOP("&Help")),
        Item(&U::A_shortcuts, "A_shortcuts", QT_TR_NOOP("&Keyboard shortcuts"), "F1",
             &TForm1::ShortcutsClick, 130),
        Item(&U::A_about, "A_about", QT_TR_NOOP("&About Verdalis"), nullptr, &TForm1::AboutClick,
             0),
    };
    return rows;
}

QMenuBar* FormMenus::build(Ui::TForm1& ui, TForm1& form)
{
    ui_ = &ui;
    bar_ = new QMenuBar(&form);
    bar_->setObjectName(QStringLiteral("MenuBar"));
    // The desktop's menu font; the form's small one belongs to its controls.
    bar_->setFont(QApplication::font("QMenuBar"));

    QMenu* menu = nullptr;
    for (const Row& row : Table()) {
        switch (row.kind) {
        case Kind::Menu:
            menu = bar_->addMenu(tr(row.text));
            if (row.handler) QObject::connect(menu, &QMenu::aboutToShow, &form, row.handler);
            break;
        case Kind::Item: {
            QAction* action = ui.*row.item = menu->addAction(tr(row.text));
            action->setObjectName(QLatin1String(row.name));
            if (row.keys) action->setShortcut(QKeySequence(tr(row.keys)));
            QObject::connect(action, &QAction::triggered, &form, row.handler);
            listed_.push_back({row.listed, action, {}});
            break;
        }
        case Kind::Separator:
            menu->addSeparator();
            break;
        case Kind::Added:
            // An empty place shows as one separator with the one before.
            fileMenu_ = menu;
            fileInsertionPoint_ = menu->addSeparator();
            addedPlace_ = row.listed;
            break;
        case Kind::PictureSizes:
            ui.*row.choices = NewChoices(menu->addMenu(tr(row.text)), row.name, PictureScales, 1);
            break;
        case Kind::ChartSizes:
            // 4x: 1476 pixels wide, large enough to show elsewhere.
            ui.*row.choices = NewChoices(menu->addMenu(tr(row.text)), row.name, ChartScales, 4);
            break;
        case Kind::Speed: {
            QMenu* speeds = menu->addMenu(tr(row.text));
            std::vector<QAction*>& choices =
                ui.*row.choices = NewChoices(speeds, row.name, Speeds, DesignedSpeed);
            const QString prefix = tr("%1: ").arg(plainText(speeds->menuAction()));
            for (std::size_t i = 0; i < choices.size(); ++i) {
                const int rate = Speeds[i];
                choices[i]->setText(rate == DesignedSpeed ? tr("As fast as designed (1 ms timer)")
                                                          : tr("%1 steps/s").arg(rate));
                choices[i]->setShortcut(QKeySequence(tr("Ctrl+%1").arg(i + 1)));
                QObject::connect(choices[i], &QAction::triggered, &form,
                                 [&form, rate] { form.setSpeed(rate); });
                listed_.push_back({row.listed, choices[i], prefix});
            }
            break;
        }
        }
    }
    return bar_;
}

void FormMenus::showSizes(QSize picture, bool pictureAsShown, QSize chart)
{
    const auto sized = [](QSize size, int scale) {
        return tr("%1\u00d7: %2 \u00d7 %3")
            .arg(scale)
            .arg(size.width() * scale)
            .arg(size.height() * scale);
    };
    for (QAction* choice : ui_->A_pictureScale) {
        const int scale = choice->data().toInt();
        const QString size = tr("%1 \u00d7 %2").arg(picture.width()).arg(picture.height());
        choice->setText(scale != 1       ? sized(picture, scale)
                        : pictureAsShown ? tr("%1, as shown").arg(size)
                                         : size);
    }
    for (QAction* choice : ui_->A_chartScale) {
        const int scale = choice->data().toInt();
        choice->setText(scale == 1
                            ? tr("%1 \u00d7 %2, as shown").arg(chart.width()).arg(chart.height())
                            : sized(chart, scale));
    }
}

void FormMenus::addFileAction(QAction* action)
{
    fileMenu_->insertAction(fileInsertionPoint_, action);
    listed_.push_back({addedPlace_, action, {}});
}

QList<KeyItem> FormMenus::keyList() const
{
    std::vector<Listed> order = listed_;
    std::stable_sort(order.begin(), order.end(),
                     [](const Listed& a, const Listed& b) { return a.place < b.place; });
    QList<KeyItem> lines;
    for (const Listed& item : order)
        if (item.place > 0 && !item.action->shortcut().isEmpty())
            lines.append({item.action->shortcut(), item.prefix + plainText(item.action)});
    return lines;
}

// A table, so that the texts line up however long the keys are; a tab would
// push the text after "Ctrl+Shift+W" a tab stop further than the rest.
QString FormMenus::keyTable() const
{
    QString rows;
    for (const KeyItem& item : keyList())
        rows += QStringLiteral("<tr><td>%1</td><td style=\"padding-left: 16px\">%2</td></tr>")
                    .arg(item.keys.toString(QKeySequence::NativeText).toHtmlEscaped(),
                         item.text.toHtmlEscaped());
    return QStringLiteral("<table>%1</table>").arg(rows);
}

QList<QAction*> FormMenus::keyActions() const
{
    QList<QAction*> actions;
    for (QAction* menu : bar_->actions()) {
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

QString FormMenus::plainText(const QAction* action)
{
    QString text = action->text();
    text.remove(QLatin1Char('&'));
    text.remove(QChar(0x2026));
    return text;
}

} // namespace verdalis
