#include "core/platform/typed_number.h"

#include <QStringList>
#include <cmath>

namespace vyz {

QString TypedNumberText(double v) {
    return std::isfinite(v)
               ? QString::number(v, 'g', 15).replace(QLatin1Char('.'), QLatin1Char(','))
               : QString();
}

bool TypedNumber(QString text, std::optional<double>& out) {
    text = text.trimmed().replace(QLatin1Char(','), QLatin1Char('.'));
    if (text.isEmpty()) {
        out.reset();
        return true;
    }
    bool ok = false;
    const double v = text.toDouble(&ok);
    // Infinite or NaN values are refused, and out keeps its old value.
    if (!ok || !std::isfinite(v)) return false;
    out = v;
    return true;
}

std::optional<std::pair<double, double>> TypedPoint(const QString& text) {
    // For example, "55,751; 37,618" becomes "55,751  37,618", which splits into two parts and
    // gives 55.751 and 37.618.
    const QStringList parts = QString(text)
                                  .replace(QLatin1Char(';'), QLatin1Char(' '))
                                  .split(QLatin1Char(' '), Qt::SkipEmptyParts);
    std::optional<double> a, b;
    if (parts.size() != 2 || !TypedNumber(parts[0], a) || !TypedNumber(parts[1], b) || !a || !b)
        return std::nullopt;
    return std::pair{*a, *b};
}

} // namespace vyz
