// The calibration workbench's plot: each core site's gauge mean against its core density, the
// fitted calibration and the identity line (core = gauge), on one scale for both axes so that the
// identity is the diagonal. Drawn with QPainter: the workbench never loads the chart module.
#pragma once

#include "core/quality/acceptance_rules.h"

#include <QWidget>
#include <optional>
#include <vector>

namespace vyz::analysis {

class CalibrationPlot : public QWidget {
    Q_OBJECT
public:
    struct Point {
        double gauge = 0, core = 0;
        bool outlier = false;
    };
    // The colours, kept apart in lightness too (the Okabe-Ito palette of the lot chart).
    static inline const QColor SiteColour{0, 114, 178};
    static inline const QColor OutlierColour{213, 94, 0};
    static inline const QColor FitColour{0, 158, 115};
    static inline const QColor IdentityColour{120, 120, 120};

    explicit CalibrationPlot(QWidget* parent = nullptr);

    // The sites to draw and the fitted calibration (none: points only).
    void Show(std::vector<Point> points, std::optional<Correction> fitted);
    // Where (gauge, core) lies in the widget as last drawn or laid out.
    QPointF Position(double gauge, double core) const;
    // The values both axes span.
    std::pair<double, double> Range() const { return {low_, high_}; }

    QSize sizeHint() const override { return {360, 320}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QRectF area() const; // the plotting area inside the axes' labels

    std::vector<Point> points_;
    std::optional<Correction> fitted_;
    double low_ = 0, high_ = 1, step_ = 1;
};

} // namespace vyz::analysis
