// The rows of projects and lots as the history's files read and write them on either engine: each
// editable field with the time of its last change, merged by MergeRows.
#pragma once

#include "core/history/history_lots.h"

#include <QStringList>

namespace vyz::history {

// A table of rows merged field by field.
struct Entity {
    QString table;
    QStringList fields; // the editable columns
};
const Entity& ProjectEntity();
const Entity& LotEntity();

struct StoredRow {
    QString uid;
    FieldRow fields;
    qint64 revision = 0; // this computer's edits of the row
    qint64 seq = 0;      // the server's order of changes
};

// The rows of `entity` matching `where` (a condition on its columns, values bound).
bool ReadRows(HistoryDb& db, const Entity& entity, const QString& where, const QVariantList& values,
              std::vector<StoredRow>& out);

enum class RowWrite {
    Edit,   // this computer's edit: counted and queued for the server
    Merge,  // the server's version merged into this computer's: not queued
    Server, // written on the server: ordered for the offices that fetch it
};
bool WriteRow(HistoryDb& db, const Entity& entity, const StoredRow& row, bool exists, RowWrite how);

// Whether two values of a field are the same (both empty, or equal).
bool SameValue(const QVariant& a, const QVariant& b);
bool SameFields(const FieldRow& a, const FieldRow& b);

// A record's key in the table aliased `alias` matched against a batch's `v`.
QString KeyMatch(const QString& alias);
// The batch of keys[first, first + rows) as `v` (pos, instrument, record_no, measured_at, raw):
// the statement's start, its values appended to `values`.
QString KeyBatch(const HistoryDb& db, const std::vector<RecordKey>& keys, size_t first, int rows,
                 QVariantList& values);
// The same record in the assignments (alias a) and the records (alias rec).
inline const QString AssignedRecord =
    QStringLiteral("rec.instrument = a.instrument AND rec.record_no = a.record_no AND "
                   "rec.measured_at = a.measured_at AND rec.raw = a.raw");

// A NULL of the given type, which both drivers bind as NULL.
template <typename T> QVariant Null() {
    return QVariant(QMetaType::fromType<T>());
}

} // namespace vyz::history
