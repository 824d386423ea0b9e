// What the history's files share in writing SQL for both engines: the bytes of a record as a
// column, text columns that are never NULL, times as text, and batches of rows in one statement.
#pragma once

#include "core/record/archive_record.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <cstring>

namespace vyz::history {

inline QByteArray RawBytes(const ArchiveRecord& r) {
    return QByteArray(reinterpret_cast<const char*>(&r), sizeof r);
}

inline ArchiveRecord FromRaw(const QByteArray& bytes) {
    ArchiveRecord r{};
    std::memcpy(&r, bytes.constData(), std::min<size_t>(sizeof r, size_t(bytes.size())));
    return r;
}

// A text column is never NULL: a null QString binds as NULL, so it is bound as "".
inline QString NotNull(const QString& text) {
    return text.isNull() ? QStringLiteral("") : text;
}

// Times as the database keeps them: UTC, to the millisecond, in an order text comparison keeps.
inline const QString TimeFormat = QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ");
inline QString TimeText(const QDateTime& t) {
    return t.toUTC().toString(TimeFormat);
}
inline QDateTime TimeOf(const QString& text) {
    QDateTime t = QDateTime::fromString(text, TimeFormat);
    t.setTimeSpec(Qt::UTC);
    return t;
}

// `tuple` `rows` times, comma-separated: the VALUES of a batch.
inline QString Repeated(const QString& tuple, int rows) {
    QStringList tuples;
    for (int i = 0; i < rows; ++i)
        tuples << tuple;
    return tuples.join(u',');
}

// A key's columns matched against a batch's (instrument, record_no, measured_at, raw) as `v`.
inline constexpr char KeyTuple[] =
    "(CAST(? AS TEXT), CAST(? AS INTEGER), CAST(? AS TEXT), CAST(? AS {BLOB}))";

} // namespace vyz::history
