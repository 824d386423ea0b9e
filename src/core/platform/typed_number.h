// Numbers as the operator types them into the program's fields, and as the fields show them: a
// decimal comma or a point, whichever the operator's habit is, in every field alike.
#pragma once

#include <QString>
#include <optional>
#include <utility>

namespace vyz {

// A number as a field shows it (decimal comma); empty for none or one that is not finite.
QString TypedNumberText(double value);
// A number as typed: empty for none, else a finite number with a decimal comma or point; false
// for anything else.
bool TypedNumber(QString text, std::optional<double>& out);
// Two numbers as typed for a point ("55,751 37,618", "55.751; 37.618"): separated by blanks or a
// semicolon, each with a decimal comma or point; none unless there are exactly two finite ones.
std::optional<std::pair<double, double>> TypedPoint(const QString& text);

} // namespace vyz
