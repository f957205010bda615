// The window's saves: pictures, curves and charts made in memory, then
// written by the output rule every program follows.
#include "save_files.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QSvgGenerator>

#include <charconv>
#include <functional>
#include <string>

#include "output_file.h"
#include "rchart.h"
#include "world_file.h"

namespace verdalis {

namespace {

// Lets write fill the file's bytes in memory, then writes them by the
// output rule: through path.partial, renamed once whole; a device or FIFO in
// place, never replaced.
QString WriteThrough(const QString& path, const std::function<bool(QIODevice&)>& write)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!write(buffer)) return QStringLiteral("write error");
    try {
        return QString::fromStdString(
            results::WriteBytes(QFile::encodeName(path).toStdString(),
                                std::string_view(bytes.constData(), bytes.size())));
    } catch (const results::OpenInterrupted& e) {
        return QString::fromStdString(e.what());
    }
}

} // namespace

QString SavePicture(const QImage& picture, int scale, const QString& path)
{
    const QImage shown = picture.convertToFormat(QImage::Format_RGB32);
    const QImage enlarged = scale == 1 ? shown
                                       : shown.scaled(shown.size() * scale, Qt::IgnoreAspectRatio,
                                                      Qt::FastTransformation);
    return WriteThrough(path, [&](QIODevice& file) { return enlarged.save(&file, "PNG"); });
}

QString SaveWorld(const SavedRun& world, const QString& path)
{
    try {
        results::WriteWorldFile(QFile::encodeName(path).toStdString(), world);
        return {};
    } catch (const results::OutputRefused& e) {
        return QString::fromStdString(e.Reason());
    } catch (const results::WriteFailed& e) {
        return QString::fromStdString(e.Reason());
    }
}

std::string CurveCsv(const std::vector<std::int64_t>& live)
{
    std::string text = "step,live\n";
    // Two numbers of at most 11 characters, a comma and a newline.
    text.reserve(text.size() + live.size() * 24);
    char number[24];
    for (std::size_t step = 0; step < live.size(); ++step) {
        text.append(number, std::to_chars(number, number + sizeof number, step).ptr);
        text += ',';
        text.append(number, std::to_chars(number, number + sizeof number, live[step]).ptr);
        text += '\n';
    }
    return text;
}

QString SaveCurve(const std::vector<std::int64_t>& live, const QString& path)
{
    const std::string text = CurveCsv(live);
    return WriteThrough(path, [&](QIODevice& file) {
        return file.write(text.data(), static_cast<qint64>(text.size())) ==
               static_cast<qint64>(text.size());
    });
}

QString SaveChart(TRChart& chart, int scale, const QString& path)
{
    chart.flush(); // what was asked to be drawn is what is saved
    if (QFileInfo(path).suffix().compare(QLatin1String("svg"), Qt::CaseInsensitive) != 0) {
        const QImage shown = chart.toImage(scale);
        return WriteThrough(path, [&](QIODevice& file) { return shown.save(&file, "PNG"); });
    }
    return WriteThrough(path, [&](QIODevice& file) {
        QSvgGenerator svg;
        svg.setOutputDevice(&file);
        // The screen's coordinates, shown scale times as large; the size is
        // written in millimetres, which a browser reads at 96 dots an inch.
        svg.setResolution(96);
        svg.setSize(chart.size() * scale);
        svg.setViewBox(QRect(QPoint(0, 0), chart.size()));
        svg.setTitle(chart.caption());
        QPainter painter;
        if (!painter.begin(&svg)) return false;
        chart.paintDrawing(painter);
        return painter.end();
    });
}

} // namespace verdalis
