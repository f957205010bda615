// A figure written as PNG or SVG: drawn in memory, then written by the output rule.
#include "figure_file.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QSvgGenerator>

#include "figure.h"
#include "output_file.h"

namespace verdalis::plot {

namespace {

bool IsSvg(const QString& path)
{
    return QFileInfo(path).suffix().compare("svg", Qt::CaseInsensitive) == 0;
}

bool WritePng(Figure& figure, QIODevice& file)
{
    QImage image(figure.Size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        figure.Render(painter, QRectF(QPointF(0, 0), figure.Size()));
    }
    return image.save(&file, "PNG");
}

bool WriteSvg(Figure& figure, QIODevice& file, const QString& path)
{
    QSvgGenerator svg;
    svg.setOutputDevice(&file);
    svg.setSize(figure.Size());
    svg.setViewBox(QRect(QPoint(0, 0), figure.Size()));
    svg.setTitle(QFileInfo(path).fileName());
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
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!(IsSvg(path) ? WriteSvg(figure, buffer, path) : WritePng(figure, buffer)))
        return "the image could not be drawn";
    const std::string why = results::WriteBytes(QFile::encodeName(path).toStdString(),
                                                std::string_view(bytes.constData(), bytes.size()));
    return QString::fromStdString(why);
}

} // namespace verdalis::plot
