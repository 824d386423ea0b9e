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
};

// The chart painted into `size` at the painter's origin: title, axes with ticks and grid, the
// density line, the porosity line and its limits on a second axis (where there are any), the
// failing points as squares, and a legend of what is drawn.
void PaintChart(QPainter& painter, QSize size, const PlotTexts& texts, const PlotData& data);
// The same on white.
QImage ChartPicture(QSize size, const PlotTexts& texts, const PlotData& data);

} // namespace vyz::analysis
