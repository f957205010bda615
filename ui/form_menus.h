// The window's menus and the list of their keys, made from one table of
// items (form_menus.cpp): a new item is a new row there.
#pragma once

#include <QCoreApplication>
#include <QKeySequence>
#include <QList>
#include <QSize>
#include <QString>

#include <span>
#include <vector>

class QAction;
class QMenu;
class QMenuBar;

namespace verdalis {

class TForm1;
namespace Ui {
struct TForm1;
}

// A menu item with a key, as the list of keys tells of it.
struct KeyItem {
    QKeySequence keys;
    QString text;
};

class FormMenus {
    // The texts keep the form's translation context.
    Q_DECLARE_TR_FUNCTIONS(verdalis::TForm1)

public:
    // Makes the menu bar of form with every item of the table, each named,
    // stored in its member of ui and connected to its handler in form. Every
    // key works wherever the focus is and types nothing into the boxes:
    // function keys and Ctrl combinations only.
    QMenuBar* build(Ui::TForm1& ui, TForm1& form);

    // The size choices' texts, once the sizes are known; pictureAsShown: the
    // window shows the picture at its own size.
    void showSizes(QSize picture, bool pictureAsShown, QSize chart);

    // Adds an item to the File menu in the place kept for further ways in and
    // out of the window, after "Save chart…" and before "Quit".
    void addFileAction(QAction* action);

    // The items with a key, in the order the list of keys gives them. The
    // list is made from the actions themselves, so it cannot tell of a key
    // that is not the one the action has.
    QList<KeyItem> keyList() const;
    // The list as a table of two columns.
    QString keyTable() const;
    // Every menu item with a key, so that a note or report that has the
    // keyboard passes the keys on as the window would.
    QList<QAction*> keyActions() const;

    // A menu item's text as a sentence: without its mnemonic marks and dots.
    static QString plainText(const QAction* action);

    // One row of the table.
    struct Row;

private:
    static std::span<const Row> Table();

    struct Listed {
        int place; // the row's place in the list of keys
        QAction* action;
        QString prefix; // the submenu's title and ": ", or nothing
    };

    QMenuBar* bar_ = nullptr;
    const Ui::TForm1* ui_ = nullptr;
    std::vector<Listed> listed_;
    QMenu* fileMenu_ = nullptr;
    QAction* fileInsertionPoint_ = nullptr;
    int addedPlace_ = 0;
};

} // namespace verdalis
