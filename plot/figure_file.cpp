// A figure written as PNG, SVG or PDF: drawn in memory, then written by the output rule.
#include "figure_file.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSvgGenerator>

#include "figure.h"
#include "output_file.h"

namespace verdalis::plot {

namespace {

// Compares the part after the last dot, so "a.svg.png" counts as png, and so does "A.PNG".
bool Ends(const QString& path, const char* suffix)
{
    return QFileInfo(path).suffix().compare(suffix, Qt::CaseInsensitive) == 0;
}

bool WritePng(Figure& figure, QIODevice& file)
{
    QImage image(figure.Size(), QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels until it is filled.
    image.fill(Qt::white);
    {
        // The inner block ends the painter before the image is encoded, so that no drawing is
        // still pending on it.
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
    // With the view box equal to the size, one unit of the drawing is one pixel of the figure.
    svg.setViewBox(QRect(QPoint(0, 0), figure.Size()));
    svg.setTitle(QFileInfo(path).fileName());
    svg.setDescription("made by verdalis-plot");
    QPainter painter;
    if (!painter.begin(&svg)) return false;
    figure.Render(painter, QRectF(QPointF(0, 0), figure.Size()));
    // Ending the painter finishes the document, so success is known only here.
    return painter.end();
}

// One page of the figure's size, as a vector drawing with its text as text:
// a pixel of the figure is a 96th of an inch, as on a common screen.
bool WritePdf(Figure& figure, QIODevice& file, const QString& path)
{
    constexpr int kDotsPerInch = 96;
    QPdfWriter pdf(&file);
    pdf.setResolution(kDotsPerInch);
    // A 1200 x 800 figure gives a page of 12.5 by about 8.33 inches.
    pdf.setPageSize(QPageSize(QSizeF(figure.Size()) / kDotsPerInch, QPageSize::Inch));
    pdf.setPageMargins(QMarginsF(0, 0, 0, 0));
    pdf.setTitle(QFileInfo(path).fileName());
    pdf.setCreator("verdalis-plot");
    QPainter painter;
    if (!painter.begin(&pdf)) return false;
    // The target is measured from the page, which without margins is the whole sheet.
    figure.Render(painter, QRectF(0, 0, pdf.width(), pdf.height()));
    return painter.end();
}

} // namespace

bool IsFigureFile(const QString& path)
{
    return Ends(path, "png") || Ends(path, "svg") || Ends(path, "pdf");
}

// Must name the same endings as IsFigureFile, since SaveFigure builds its refusal from it.
QString FigureFileKinds() { return ".png, .svg or .pdf"; }

QString SaveFigure(Figure& figure, const QString& path)
{
    if (!IsFigureFile(path)) return "the file name must end in " + FigureFileKinds();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // PNG is the remaining case because other endings were refused above; a new format needs a
    // branch here as well as in IsFigureFile.
    const bool drawn = Ends(path, "svg")   ? WriteSvg(figure, buffer, path)
                       : Ends(path, "pdf") ? WritePdf(figure, buffer, path)
                                           : WritePng(figure, buffer);
    if (!drawn) return "the image could not be drawn";
    // The target path is first used here, so a drawing that fails leaves it alone. The view
    // carries its length, as image bytes may contain zeros.
    const std::string why = results::WriteBytes(QFile::encodeName(path).toStdString(),
                                                std::string_view(bytes.constData(), bytes.size()));
    return QString::fromStdString(why);
}

} // namespace verdalis::plot
