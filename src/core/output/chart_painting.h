// What a density chart shows (points, limits, ranges, texts) and its painting with QPainter on
// any paint device: the lot acceptance report draws its chart this way, without widgets. The
// window's interactive chart (zoom, hover, click) shows the same data through Qt Charts.
#pragma once

#include <QImage>
#include <QList>
#include <QPointF>
#include <QSize>
#include <QString>
#include <optional>

class QPainter;

namespace vyz::analysis {

struct PlotTexts {
    QString title, rowAxis, densityAxis, porosityAxis;
    QString density, porosity, failing, porosityLow, porosityHigh; // the lines' names
    QString help;                                                  // the view's tool tip
};

// The points are at x = table row + 1.
struct PlotData {
    QList<QPointF> density, porosity, failing;
    std::optional<double> porosityLow, porosityHigh; // the limit lines drawn
    double lastRow = 2;                              // the row axis runs from 1 to here
    double densityMin = 0, densityMax = 1, porosityMax = 1;
    // The axes' ranges from the points and the limit lines, for a table of `rows` rows: the rows
    // from 1 to `rows` (at least 2), the density padded by 5 % of its span (at least 1), the
    // porosity from 0 to 10 % above its highest point or limit, rounded up (at least 1).
    void FitRanges(size_t rows);
};

// The chart painted into `size` at the painter's origin: title, axes with ticks and grid, the
// density line, the porosity line and its limits on a second axis (where there are any), the
// failing points as squares, and a legend of what is drawn.
void PaintChart(QPainter& painter, QSize size, const PlotTexts& texts, const PlotData& data);
// The same on white.
QImage ChartPicture(QSize size, const PlotTexts& texts, const PlotData& data);

} // namespace vyz::analysis
