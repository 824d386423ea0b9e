/*
 * Draws the density chart with a plain QPainter: FitRanges sets the axes' ranges from the points,
 * PaintChart lays out title, margins, grid, tick labels, lines, failing squares and legend, and
 * ChartPicture runs it on a white image. Tick values come from ticks and their decimals from
 * tickText, so the labels measured for the margins are the ones drawn. PaintChart expects the
 * ranges to be set beforehand, by FitRanges or by hand. It saves and restores the painter, leaving
 * its state as it found it.
 */
#include "core/output/chart_painting.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <vector>

namespace vyz::analysis {
namespace {

// Colours that stay apart for colour-blind readers (blue, vermilion, orange), as in the window.
const QColor DensityColour(0, 114, 178);
const QColor PorosityColour(213, 94, 0);
const QColor FailColour(230, 159, 0);
const QColor GridColour(224, 224, 224);

// About `count` round tick values (1, 2 or 5 times a power of ten apart) within [low, high].
std::vector<double> ticks(double low, double high, int count) {
    std::vector<double> out;
    if (!(high > low) || !std::isfinite(low) || !std::isfinite(high)) return out;
    const double raw = (high - low) / std::max(count, 1);
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    double step = power;
    for (double m : {1.0, 2.0, 5.0, 10.0})
        if (raw <= m * power) {
            step = m * power;
            break;
        }
    // The small tolerance keeps the top tick despite summed rounding error, and values within it
    // of zero print as 0 rather than a tiny or negative number.
    for (double v = std::ceil(low / step) * step; v <= high + step * 1e-9; v += step)
        out.push_back(std::abs(v) < step * 1e-9 ? 0.0 : v);
    return out;
}

QString tickText(double v, double step) {
    // Enough decimals to show the step: 0.5 and 0.2 give one, 0.05 gives two, and steps of 1 or
    // more give none.
    const int decimals = step >= 1 ? 0 : int(std::ceil(-std::log10(step)));
    return QString::number(v, 'f', decimals);
}

struct Legend {
    QString name;
    QPen pen;
    bool square = false;
};

} // namespace

void PlotData::FitRanges(size_t rows) {
    // At least 2, so the row axis has a nonzero span in xAt.
    lastRow = std::max<double>(double(rows), 2);
    if (!density.isEmpty()) {
        double low = INFINITY, high = -INFINITY;
        for (const QPointF& d : density) {
            low = std::min(low, d.y());
            high = std::max(high, d.y());
        }
        // For densities 2.30 to 2.40 the 5 % pad is 0.005, so the floor of 1 wins and the axis
        // runs from 1.30 to 3.40. With no density points the previous range stays.
        const double pad = std::max((high - low) * 0.05, 1.0);
        densityMin = low - pad;
        densityMax = high + pad;
    }
    double highest = 0;
    for (const QPointF& p : porosity)
        highest = std::max(highest, p.y());
    for (const std::optional<double>& v : {porosityLow, porosityHigh})
        if (v) highest = std::max(highest, *v);
    // A highest porosity of 7.3 gives ceil(8.03) = 9; when everything is below about 0.9, the
    // floor of 1 applies.
    porosityMax = std::max(1.0, std::ceil(highest * 1.1));
}

void PaintChart(QPainter& p, QSize size, const PlotTexts& texts, const PlotData& data) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QFont font = p.font();
    // Text height follows the picture: 600 pixels high gives 13 pixels, kept within 10 to 14.
    font.setPixelSize(std::clamp(size.height() / 45, 10, 14));
    p.setFont(font);
    const QFontMetricsF fm(font);
    QFont titleFont = font;
    titleFont.setBold(true);
    titleFont.setPixelSize(font.pixelSize() + 2);
    const double line = fm.height();
    // The right-hand axis, its labels and its title appear only when there is something to draw
    // against it.
    const bool porosityAxis = !data.porosity.isEmpty() || data.porosityLow || data.porosityHigh;

    std::vector<Legend> legend{{texts.density, QPen(DensityColour, 1.5)}};
    if (!data.porosity.isEmpty())
        legend.push_back({texts.porosity, QPen(PorosityColour, 1.2, Qt::DashLine)});
    if (!data.failing.isEmpty()) legend.push_back({texts.failing, QPen(Qt::black), true});
    if (data.porosityLow)
        legend.push_back({texts.porosityLow, QPen(PorosityColour, 1, Qt::DotLine)});
    if (data.porosityHigh)
        legend.push_back({texts.porosityHigh, QPen(PorosityColour, 1, Qt::DotLine)});

    const std::vector<double> rows = ticks(1, data.lastRow, 10);
    const std::vector<double> dens = ticks(data.densityMin, data.densityMax, 6);
    const std::vector<double> pors = ticks(0, data.porosityMax, 6);
    const double rowStep = rows.size() > 1 ? rows[1] - rows[0] : 1;
    const double densStep = dens.size() > 1 ? dens[1] - dens[0] : 1;
    const double porStep = pors.size() > 1 ? pors[1] - pors[0] : 1;
    double leftLabels = 0, rightLabels = 0;
    for (double v : dens)
        leftLabels = std::max(leftLabels, fm.horizontalAdvance(tickText(v, densStep)));
    for (double v : pors)
        rightLabels = std::max(rightLabels, fm.horizontalAdvance(tickText(v, porStep)));

    const double pad = line * 0.5;
    // Left margin: pad, one line for the turned axis title, the widest density label, then pad.
    // Top: pad and two lines for the title. The height leaves room below for the tick labels, the
    // axis title and the legend.
    const QRectF plot(pad + line + leftLabels + pad, pad + line * 2,
                      size.width() - (pad + line + leftLabels + pad) -
                          (porosityAxis ? pad + rightLabels + pad + line : pad * 2),
                      size.height() - line * 2 - pad - (line * 2 + pad) - line * 1.5);
    // Too small to draw in: nothing is painted and the painter's state is restored.
    if (plot.width() <= 10 || plot.height() <= 10) {
        p.restore();
        return;
    }
    auto xAt = [&](double x) {
        // Row 1 maps to the left edge and lastRow to the right.
        return plot.left() + (x - 1) / std::max(data.lastRow - 1, 1e-9) * plot.width();
    };
    auto yIn = [&](double v, double low, double high) {
        return plot.bottom() - (v - low) / std::max(high - low, 1e-12) * plot.height();
    };
    auto yDensity = [&](double v) { return yIn(v, data.densityMin, data.densityMax); };
    auto yPorosity = [&](double v) { return yIn(v, 0, data.porosityMax); };

    // Title.
    p.setFont(titleFont);
    p.setPen(Qt::black);
    p.drawText(QRectF(0, pad, size.width(), line * 1.5), Qt::AlignCenter, texts.title);
    p.setFont(font);

    // Grid, ticks and their labels.
    p.setPen(QPen(GridColour, 1));
    for (double v : rows)
        p.drawLine(QPointF(xAt(v), plot.top()), QPointF(xAt(v), plot.bottom()));
    for (double v : dens)
        p.drawLine(QPointF(plot.left(), yDensity(v)), QPointF(plot.right(), yDensity(v)));
    p.setPen(Qt::black);
    for (double v : rows)
        p.drawText(QRectF(xAt(v) - 40, plot.bottom() + 2, 80, line),
                   Qt::AlignHCenter | Qt::AlignTop, tickText(v, rowStep));
    p.setPen(DensityColour);
    for (double v : dens)
        p.drawText(QRectF(plot.left() - pad - leftLabels, yDensity(v) - line / 2, leftLabels, line),
                   Qt::AlignRight | Qt::AlignVCenter, tickText(v, densStep));
    p.drawLine(plot.topLeft(), plot.bottomLeft());
    if (porosityAxis) {
        p.setPen(PorosityColour);
        for (double v : pors)
            p.drawText(QRectF(plot.right() + pad, yPorosity(v) - line / 2, rightLabels, line),
                       Qt::AlignLeft | Qt::AlignVCenter, tickText(v, porStep));
        p.drawLine(plot.topRight(), plot.bottomRight());
    }
    p.setPen(Qt::black);
    p.drawLine(plot.bottomLeft(), plot.bottomRight());

    // Axis titles.
    p.drawText(QRectF(plot.left(), plot.bottom() + line, plot.width(), line), Qt::AlignCenter,
               texts.rowAxis);
    auto verticalTitle = [&](double x, double angle, const QString& text, const QColor& colour) {
        p.save();
        p.setPen(colour);
        p.translate(x, plot.center().y());
        p.rotate(angle);
        p.drawText(QRectF(-plot.height() / 2, -line / 2, plot.height(), line), Qt::AlignCenter,
                   text);
        p.restore();
    };
    verticalTitle(pad + line / 2, -90, texts.densityAxis, DensityColour);
    if (porosityAxis)
        verticalTitle(size.width() - pad - line / 2, 90, texts.porosityAxis, PorosityColour);

    // The lines, clipped to the plot area.
    p.save();
    // Widened by 4 pixels so that 6-pixel failing squares on the plot's edge are drawn whole.
    p.setClipRect(plot.adjusted(-4, -4, 4, 4));
    auto polyline = [&](const QList<QPointF>& points, auto y, const QPen& pen) {
        if (points.isEmpty()) return;
        QPainterPath path(QPointF(xAt(points.first().x()), y(points.first().y())));
        for (const QPointF& pt : points)
            path.lineTo(xAt(pt.x()), y(pt.y()));
        p.strokePath(path, pen);
    };
    // The density line reuses the legend's first pen so the two match.
    polyline(data.density, yDensity, legend[0].pen);
    polyline(data.porosity, yPorosity, QPen(PorosityColour, 1.2, Qt::DashLine));
    for (const std::optional<double>& limit : {data.porosityLow, data.porosityHigh})
        if (limit)
            polyline({{1, *limit}, {data.lastRow, *limit}}, yPorosity,
                     QPen(PorosityColour, 1, Qt::DotLine));
    // Failing points: a square with a dark edge, told apart by shape, not only by colour.
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(FailColour);
    // Drawn after the lines so the squares lie on top.
    for (const QPointF& pt : data.failing)
        p.drawRect(QRectF(xAt(pt.x()) - 3, yDensity(pt.y()) - 3, 6, 6));
    p.restore();

    // Legend, centred below.
    const double swatch = line * 1.6, gap = line;
    double width = 0;
    for (const Legend& l : legend)
        width += swatch + pad + fm.horizontalAdvance(l.name) + gap;
    // The summed width ends with a gap; adding it back centres what is drawn, and pad keeps the
    // start on the picture when the legend is wider than it.
    double x = std::max(pad, (size.width() - width + gap) / 2);
    const double y = size.height() - pad - line;
    for (const Legend& l : legend) {
        const double mid = y + line / 2;
        if (l.square) {
            p.setPen(QPen(Qt::black, 1));
            p.setBrush(FailColour);
            p.drawRect(QRectF(x + swatch / 2 - 3, mid - 3, 6, 6));
        } else {
            p.setPen(l.pen);
            p.drawLine(QPointF(x, mid), QPointF(x + swatch, mid));
        }
        p.setPen(Qt::black);
        p.drawText(QPointF(x + swatch + pad, y + fm.ascent()), l.name);
        x += swatch + pad + fm.horizontalAdvance(l.name) + gap;
    }
    p.restore();
}

QImage ChartPicture(QSize size, const PlotTexts& texts, const PlotData& data) {
    QImage image(size, QImage::Format_RGB32);
    // PaintChart paints no background, so the white comes from here.
    image.fill(Qt::white);
    QPainter p(&image);
    PaintChart(p, size, texts, data);
    return image;
}

} // namespace vyz::analysis
