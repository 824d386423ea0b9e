// What the calibration tests share: agreement of figures to a relative tolerance, NaN only with
// NaN, and a check that names the expression and both values when it fails.
#pragma once

#include <QString>
#include <QTest>
#include <algorithm>
#include <cmath>

inline bool Near(double got, double want, double tolerance = 1e-9) {
    if (std::isnan(want) || std::isnan(got)) return std::isnan(want) && std::isnan(got);
    return std::fabs(got - want) <= tolerance * std::max(1.0, std::fabs(want));
}

#define QNEAR(got, want)                                                                           \
    QVERIFY2(Near(got, want), qPrintable(QStringLiteral("%1 = %2, expected %3")                    \
                                             .arg(#got)                                            \
                                             .arg(double(got), 0, 'g', 17)                         \
                                             .arg(double(want), 0, 'g', 17)))
