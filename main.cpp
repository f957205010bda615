// The window program: create the application and Form1, run the loop.
#include <QApplication>

#include "CellForm.h"
#include "display_check.h"

int main(int argc, char* argv[])
{
    verdalis::DisplayGuard guard(argc > 0 ? argv[0] : "verdalis");
    QApplication app(argc, argv);
    guard.release();
    QApplication::setApplicationName(QStringLiteral("Verdalis"));

    verdalis::TForm1 Form1;
    Form1.show();
    return QApplication::exec();
}
