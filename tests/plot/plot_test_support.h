// Small batch files written by hand, a scratch folder, and the plot program
// run in-process, for the plot tests.
#pragma once

#include <QApplication>
#include <QFileInfo>
#include <QTemporaryDir>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "figure_window.h"
#include "plot_main.h"

namespace plot_test {

// The '#' lines verdalis-batch writes, for command.
inline std::string Header(const std::string& command)
{
    return "# verdalis-batch 0.1.0\n# results version: 1\n"
           "# grid: 101x101 cells, image 404x404 pixels\n# seed: 1\n# command: " +
           command + "\n";
}

constexpr const char* kStatsColumns =
    "percent,death_age,random_cells,step,n,mean,sd,min,max,extinct\n";

// One combination, three runs, steps 0 to 2: the band's numbers are known.
inline std::string SmallStats()
{
    return Header("verdalis-batch --percent 50 --death-age 30 --runs 3 --steps 2 --seed 1 "
                  "--stats s.csv") +
           kStatsColumns +
           "50,30,0,0,3,1,0,1,1,0\n"
           "50,30,0,1,3,4,2,2,6,0\n"
           "50,30,0,2,3,3,1.5,0,6,0.3333333333333333\n";
}

// A table of two runs, steps 0 and 1.
inline std::string SmallTable()
{
    return Header("verdalis-batch --percent 50 --death-age 30 --runs 2 --steps 1 --seed 1") +
           "run,percent,death_age,random_cells,step,live\n"
           "1,50,30,0,0,1\n1,50,30,0,1,4\n2,50,30,0,0,1\n2,50,30,0,1,0\n";
}

// Percents 20 and 40 by death ages 5 and 10, four runs, one step; at step 1
// the extinct fractions are 1, 0.5, 0.25 and 0.
inline std::string SweepStats()
{
    return Header("verdalis-batch --percent 20,40 --death-age 5,10 --runs 4 --steps 1 --seed 1 "
                  "--stats s.csv") +
           kStatsColumns +
           "20,5,0,0,4,1,0,1,1,0\n20,5,0,1,4,0,0,0,0,1\n"
           "20,10,0,0,4,1,0,1,1,0\n20,10,0,1,4,3,3,0,6,0.5\n"
           "40,5,0,0,4,1,0,1,1,0\n40,5,0,1,4,6,2,0,8,0.25\n"
           "40,10,0,0,4,1,0,1,1,0\n40,10,0,1,4,9,1,8,10,0\n";
}

class Scratch {
public:
    std::string Path(const std::string& name) const
    {
        return (dir_.path() + "/").toStdString() + name;
    }
    std::string Write(const std::string& name, const std::string& text) const
    {
        std::ofstream(Path(name), std::ios::binary) << text;
        return Path(name);
    }

private:
    QTemporaryDir dir_;
};

struct PlotResult {
    int status;
    std::string out, err;
};

inline PlotResult RunPlot(QStringList args)
{
    args.prepend("verdalis-plot");
    std::ostringstream out, err;
    const int status = verdalis::plot::PlotMain(args, out, err);
    return {status, out.str(), err.str()};
}

inline QString Q(const std::string& text) { return QString::fromStdString(text); }

// What the replaced dialogs were asked and told.
struct Recorded {
    QStringList reports;
    int saveAsked = 0;
    QStringList suggested; // the names the save dialog was given
};

// Dialogs that answer open and save with these paths and record reports.
inline verdalis::plot::Dialogs Answering(const QString& open, const QString& save, Recorded& record)
{
    verdalis::plot::Dialogs d;
    d.openPath = [open](QWidget*) { return open; };
    d.savePath = [save, &record](QWidget*, const QString& suggested) {
        ++record.saveAsked;
        record.suggested.append(QFileInfo(suggested).fileName());
        return save;
    };
    d.report = [&record](QWidget*, const QString& message) { record.reports.append(message); };
    return d;
}

// The figure windows on screen.
inline int FigureWindows()
{
    int count = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<verdalis::plot::FigureWindow*>(w) && w->isVisible()) ++count;
    return count;
}

} // namespace plot_test
