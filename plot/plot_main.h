#pragma once

#include <QStringList>

#include <ostream>

namespace verdalis::plot {

// verdalis-plot with its arguments (the program's name first), inside a
// running QApplication: reads the batch's file, draws the figure and writes
// it. Returns the exit status: 0 done (or --help, --version), 1 the figure
// could not be written, 2 bad options or a bad input file, said in one line
// on err; then no output file is written.
int PlotMain(const QStringList& arguments, std::ostream& out, std::ostream& err);

// Before the QApplication: a program that only writes files needs no
// display, so without a platform chosen by the user it takes the offscreen one.
void ChooseOffscreenPlatform();

} // namespace verdalis::plot
