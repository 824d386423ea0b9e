/*
 * Draws a calibration scatter plot with QPainter: gauge mean on x and core density on y. Show
 * takes the points and an optional fitted correction, then computes one shared low/high/step range
 * from both coordinates of all points, so the identity line is the diagonal. area() reserves room
 * for the labels and legend, Position maps values into that area, and paintEvent draws the grid,
 * axis titles, identity and fitted lines, the point markers and a legend. An empty point list
 * leaves a 0 to 1 range and a message in place of the data.
 */
#include "gui/calibration/calibration_plot.h"

#include "core/platform/text_string.h"
#include "core/quality/calibration_texts.h"
#include "core/quality/calibration_workbench_texts.h"
#include "core/record/record_text.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace vyz::analysis {
namespace {

// A step of 1, 2 or 5 times a power of ten that cuts `span` into about five parts.
double niceStep(double span) {
    // For example, span 116 gives raw 23.2 and power 10. Since 23.2 exceeds 10 and 20 but not 50,
    // the step is 50. A raw of 8 exceeds no m·power below 10, so it falls through to 10 × 1 = 10.
    const double raw = span / 5;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 5.0})
        if (raw <= m * power) return m * power;
    return 10 * power;
}

constexpr int Margin = 8;

} // namespace

CalibrationPlot::CalibrationPlot(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("CalibrationPlot"));
    setMinimumSize(240, 200);
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(true);
}

void CalibrationPlot::Show(std::vector<Point> points, std::optional<Correction> fitted) {
    points_ = std::move(points);
    fitted_ = fitted;
    // Both coordinates feed low and high, so both axes share one scale.
    double low = INFINITY, high = -INFINITY;
    for (const Point& p : points_) {
        low = std::min({low, p.gauge, p.core});
        high = std::max({high, p.gauge, p.core});
    }
    if (points_.empty()) {
        // With no points, this fixed range avoids dividing by zero in Position.
        low_ = 0, high_ = 1, step_ = 1;
    } else {
        // Room around the sites, at least a few kg/m^3 when they lie close together.
        const double pad = std::max(0.08 * (high - low), 5.0);
        step_ = niceStep(high - low + 2 * pad);
        low_ = std::floor((low - pad) / step_) * step_;
        high_ = std::ceil((high + pad) / step_) * step_;
    }
    update();
}

// Leaves room on the left for the rotated axis title and a five-digit number, above for the legend
// line, on the right for two digits, and below for the numbers and the axis title.
QRectF CalibrationPlot::area() const {
    const QFontMetricsF fm(font());
    const double label = fm.horizontalAdvance(QStringLiteral("00000"));
    const double line = fm.height();
    return QRectF(QPointF(Margin + line + label + 4, Margin + line + 4),
                  QPointF(width() - Margin - fm.horizontalAdvance(QStringLiteral("00")),
                          height() - Margin - 2 * line - 4));
}

// Depends on the current widget size through area(). y is flipped because widget coordinates grow
// downwards.
QPointF CalibrationPlot::Position(double gauge, double core) const {
    const QRectF a = area();
    const double span = high_ - low_;
    return {a.left() + (gauge - low_) / span * a.width(),
            a.bottom() - (core - low_) / span * a.height()};
}

void CalibrationPlot::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF a = area();
    const QFontMetricsF fm(font());
    const QColor text = palette().color(QPalette::Text);

    // The grid and the axes' numbers.
    for (double v = low_; v <= high_ + step_ / 2; v += step_) {
        const QPointF x = Position(v, low_), y = Position(low_, v);
        p.setPen(QPen(QColor(225, 225, 225), 1));
        p.drawLine(QPointF(x.x(), a.top()), QPointF(x.x(), a.bottom()));
        p.drawLine(QPointF(a.left(), y.y()), QPointF(a.right(), y.y()));
        const QString number = QString::fromStdString(FormatPicture(v, "#0"));
        p.setPen(text);
        // Each number is centred in an 80-pixel box under its grid line, and the left-axis numbers
        // are right-aligned 4 pixels before the area.
        p.drawText(QRectF(x.x() - 40, a.bottom() + 2, 80, fm.height()), Qt::AlignHCenter, number);
        p.drawText(QRectF(a.left() - 84, y.y() - fm.height() / 2, 80, fm.height()),
                   Qt::AlignRight | Qt::AlignVCenter, number);
    }
    p.setPen(text);
    p.drawRect(a);
    p.drawText(QRectF(a.left(), a.bottom() + fm.height() + 2, a.width(), fm.height()),
               Qt::AlignHCenter, Text(caltext::GaugeColumn));
    p.save();
    // The core title is drawn rotated by -90 degrees, centred on the area's vertical middle at the
    // left margin.
    p.translate(Margin, a.center().y());
    p.rotate(-90);
    p.drawText(QRectF(-a.height() / 2, 0, a.height(), fm.height()), Qt::AlignHCenter,
               Text(caltext::CoreColumn));
    p.restore();
    // The axes and titles are drawn even without points; only the lines, markers and legend are
    // left out.
    if (points_.empty()) {
        p.drawText(a, Qt::AlignCenter, Text(wbtext::PlotEmpty));
        return;
    }

    // The identity and the calibration, across the plotting area.
    p.setClipRect(a);
    p.setPen(QPen(IdentityColour, 1.5, Qt::DashLine));
    p.drawLine(Position(low_, low_), Position(high_, high_));
    if (fitted_) {
        p.setPen(QPen(FitColour, 2));
        // The correction is evaluated at the range's ends as a function of the gauge value.
        p.drawLine(Position(low_, (*fitted_)(low_)), Position(high_, (*fitted_)(high_)));
    }
    // The sites: outliers as squares in their own colour.
    p.setPen(Qt::NoPen);
    for (const Point& s : points_) {
        const QPointF at = Position(s.gauge, s.core);
        p.setBrush(s.outlier ? OutlierColour : SiteColour);
        // Outliers are drawn as 9-pixel squares and other sites as circles of the same size, so
        // they differ in shape as well as colour.
        if (s.outlier)
            p.drawRect(QRectF(at - QPointF(4.5, 4.5), QSizeF(9, 9)));
        else
            p.drawEllipse(at, 4.5, 4.5);
    }
    p.setClipping(false);

    // The legend above the plotting area.
    double x = a.left();
    const double y = a.top() - fm.height() / 2 - 2;
    // A pen-only entry draws a short line and an entry with a brush draws a small square. x then
    // advances past the label, so the entries sit in a row in call order.
    auto entry = [&](const QPen& pen, const QBrush& mark, const TextPair& name) {
        p.setPen(pen);
        p.setBrush(mark);
        if (mark.style() == Qt::NoBrush)
            p.drawLine(QPointF(x, y), QPointF(x + 18, y));
        else
            p.drawRect(QRectF(x + 5, y - 4, 8, 8));
        p.setPen(text);
        const QString label = Text(name);
        p.drawText(QPointF(x + 22, y + fm.ascent() / 2 - 1), label);
        x += 34 + fm.horizontalAdvance(label);
    };
    if (fitted_) entry(QPen(FitColour, 2), Qt::NoBrush, wbtext::FittedLine);
    entry(QPen(IdentityColour, 1.5, Qt::DashLine), Qt::NoBrush, wbtext::IdentityLine);
    // The outlier entry appears only when at least one point is an outlier.
    if (std::any_of(points_.begin(), points_.end(), [](const Point& s) { return s.outlier; }))
        entry(Qt::NoPen, OutlierColour, caltext::OutlierMark);
}

} // namespace vyz::analysis
