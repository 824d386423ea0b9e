/*
 * Implements the problem text and the checked JSON reading declared beside it. ReadJsonDocument
 * rejects input that is too large, does not parse, is not an object or names another format. It
 * then hands the object to a JsonFields to read "formatVersion". Every JsonFields reader goes
 * through value(), which returns nothing once the shared Problem is set, so callers can chain
 * reads and test Failed() once. Fail keeps only the first problem. Problem::Text fills the
 * arguments in the chosen language and adds the line for text files.
 */
#include "core/quality/lot_json.h"

#include "core/quality/calibration_texts.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <cmath>

namespace vyz::analysis {

QString Problem::Text(int lang) const {
    // An empty problem (no Russian text) gives an empty string.
    if (!*this) return {};
    QString out = QString::fromUtf8(text.in(lang));
    // Each QString::arg fills the lowest-numbered placeholder left, so args must be in %1, %2
    // order.
    for (const ProblemArg& a : args)
        out = out.arg(a.In(lang));
    // The line is %1 and the filled message %2 of LineAt, so the line number leads the message.
    if (line > 0) out = QString::fromUtf8(caltext::LineAt.in(lang)).arg(QString::number(line), out);
    return out;
}

Problem MakeProblem(const TextPair& text, ProblemArgs args, int line) {
    return {text, std::move(args), line};
}

std::optional<QJsonObject> ReadJsonDocument(const QByteArray& bytes, const char* format,
                                            int newestVersion, const TextPair& notThisKind,
                                            Problem* problem) {
    // Writes the problem only when the caller gave a pointer; always yields nullopt.
    auto fail = [&](const TextPair& text, ProblemArgs args = {}) -> std::optional<QJsonObject> {
        if (problem) *problem = MakeProblem(text, std::move(args));
        return std::nullopt;
    };
    // Checked before parsing; the limit is shown in megabytes, 4 << 20 >> 20 = 4.
    if (bytes.size() > MaxInputBytes)
        return fail(caltext::TooLarge, {QString::number(MaxInputBytes >> 20)});
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    // The byte offset and Qt's description of the parse error go into the message.
    if (error.error != QJsonParseError::NoError)
        return fail(caltext::NotJson, {QString::number(error.offset), error.errorString()});
    if (!document.isObject()) return fail(notThisKind);
    const QJsonObject object = document.object();
    // A missing or non-string "format" also reads as not this kind of file.
    if (object.value(QStringLiteral("format")).toString() != QLatin1String(format))
        return fail(notThisKind);
    // Without a caller's problem, local still lets the reads see their own failure.
    Problem local;
    JsonFields fields(object, {}, problem ? problem : &local);
    // Missing, fractional or out-of-range versions set the problem inside Integer, and the next
    // line just returns.
    const std::optional<int> version = fields.Integer("formatVersion", 1, 1 << 30);
    if (!version) return std::nullopt;
    if (*version > newestVersion)
        return fail(caltext::NewerFormat,
                    {QString::number(*version), QString::number(newestVersion)});
    return object;
}

// The object is taken by value, so the caller's copy keeps its keys; existing "format" and
// "formatVersion" are overwritten.
QByteArray WriteJsonDocument(QJsonObject object, const char* format, int version) {
    object.insert(QStringLiteral("format"), QLatin1String(format));
    object.insert(QStringLiteral("formatVersion"), version);
    return QJsonDocument(object).toJson(QJsonDocument::Indented);
}

QString JsonFields::Name(const char* key) const {
    // Path "sites[2]" and key "depth" give "sites[2].depth"; at the top level only the key.
    return path_.isEmpty() ? QString::fromUtf8(key) : path_ + QLatin1Char('.') + key;
}

void JsonFields::Fail(const TextPair& text, ProblemArgs args) {
    // Keeps the first problem and does nothing without a Problem to write to.
    if (problem_ && !*problem_) *problem_ = MakeProblem(text, std::move(args));
}

std::optional<QJsonValue> JsonFields::value(const char* key, bool required) {
    if (Failed()) return std::nullopt;
    const QJsonValue v = object_.value(QString::fromUtf8(key));
    // JSON null counts as absent; an optional field then gives nothing without a problem.
    if (v.isUndefined() || v.isNull()) {
        if (required) Fail(caltext::FieldMissing, {Name(key)});
        return std::nullopt;
    }
    return v;
}

QString JsonFields::String(const char* key, int maxLength, bool required) {
    const std::optional<QJsonValue> v = value(key, required);
    if (!v) return {};
    if (!v->isString()) {
        Fail(caltext::FieldKind, {Name(key), caltext::KindText});
        return {};
    }
    const QString s = v->toString();
    // The length is counted in UTF-16 code units.
    if (s.size() > maxLength) {
        Fail(caltext::FieldTooLong, {Name(key), QString::number(maxLength)});
        return {};
    }
    return s;
}

std::optional<double> JsonFields::Number(const char* key, bool required) {
    const std::optional<QJsonValue> v = value(key, required);
    if (!v) return std::nullopt;
    if (!v->isDouble() || !std::isfinite(v->toDouble())) {
        Fail(caltext::FieldKind, {Name(key), caltext::KindNumber});
        return std::nullopt;
    }
    return v->toDouble();
}

std::optional<int> JsonFields::Integer(const char* key, int min, int max) {
    const std::optional<QJsonValue> v = value(key, true);
    if (!v) return std::nullopt;
    const double d = v->toDouble();
    // Always required; 3.0 passes, while 2.5, a string or a non-finite value fails as the wrong
    // kind.
    if (!v->isDouble() || !std::isfinite(d) || d != std::floor(d)) {
        Fail(caltext::FieldKind, {Name(key), caltext::KindInteger});
        return std::nullopt;
    }
    // The message shows the value to 17 significant digits and the range as "min..max".
    if (d < min || d > max) {
        Fail(caltext::FieldRange,
             {Name(key), QString::number(d, 'g', 17), QStringLiteral("%1..%2").arg(min).arg(max)});
        return std::nullopt;
    }
    return int(d);
}

std::optional<QJsonArray> JsonFields::Array(const char* key, int maxItems, bool required) {
    const std::optional<QJsonValue> v = value(key, required);
    if (!v) return std::nullopt;
    if (!v->isArray()) {
        Fail(caltext::FieldKind, {Name(key), caltext::KindList});
        return std::nullopt;
    }
    const QJsonArray a = v->toArray();
    if (a.size() > maxItems) {
        Fail(caltext::TooMany, {Name(key), QString::number(maxItems)});
        return std::nullopt;
    }
    return a;
}

std::optional<QJsonObject> JsonFields::Object(const char* key, bool required) {
    const std::optional<QJsonValue> v = value(key, required);
    if (!v) return std::nullopt;
    if (!v->isObject()) {
        Fail(caltext::FieldKind, {Name(key), caltext::KindObject});
        return std::nullopt;
    }
    return v->toObject();
}

// The list ends with a null pointer; the match is exact and case-sensitive, and at most 64
// characters are read.
std::optional<int> JsonFields::Choice(const char* key, const char* const* names) {
    const QString s = String(key, 64, true);
    // Also covers a problem left by an earlier read, so a failed String is not reported again as
    // an unknown value.
    if (Failed()) return std::nullopt;
    for (int i = 0; names[i]; ++i)
        if (s == QLatin1String(names[i])) return i;
    Fail(caltext::UnknownValue, {Name(key), s});
    return std::nullopt;
}

} // namespace vyz::analysis
