#include "figure_file.h"

#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QSaveFile>
#include <QSvgGenerator>

#include "figure.h"

namespace verdalis::plot {

namespace {

bool IsSvg(const QString& path)
{
    return QFileInfo(path).suffix().compare("svg", Qt::CaseInsensitive) == 0;
}

bool WritePng(Figure& figure, QSaveFile& file)
{
    QImage image(figure.Size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        figure.Render(painter, QRectF(QPointF(0, 0), figure.Size()));
    }
    return image.save(&file, "PNG");
}

bool WriteSvg(Figure& figure, QSaveFile& file)
{
    QSvgGenerator svg;
    svg.setOutputDevice(&file);
    svg.setSize(figure.Size());
    svg.setViewBox(QRect(QPoint(0, 0), figure.Size()));
    svg.setTitle(QFileInfo(file.fileName()).fileName());
    svg.setDescription("made by verdalis-plot");
    QPainter painter;
    if (!painter.begin(&svg)) return false;
    figure.Render(painter, QRectF(QPointF(0, 0), figure.Size()));
    return painter.end();
}

} // namespace

bool IsFigureFile(const QString& path)
{
    const QString suffix = QFileInfo(path).suffix();
    return suffix.compare("png", Qt::CaseInsensitive) == 0 || IsSvg(path);
}

QString SaveFigure(Figure& figure, const QString& path)
{
    if (!IsFigureFile(path)) return "the file name must end in .png or .svg";
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return file.errorString();
    const bool written = IsSvg(path) ? WriteSvg(figure, file) : WritePng(figure, file);
    if (!written || file.error() != QFileDevice::NoError) {
        const QString why = file.errorString();
        file.cancelWriting();
        return why.isEmpty() ? "the image could not be written" : why;
    }
    if (!file.commit()) return file.errorString();
    return {};
}

} // namespace verdalis::plot
