/*
 * Keeps calibrations and rule sets as unchangeable versions in two history tables, one row per
 * key, version and SHA-256 with its text, storage time and pending flag. Writes go through insert,
 * which looks for a row with the same key and version: the same digest means nothing to do,
 * another digest means the number is taken. Reads go through rows, which returns rows newest first
 * and marks whether each text still matches its digest. calibrationOf and ruleSetOf then parse
 * only intact rows. The look-ups report through error_ and failed_, which current resets each
 * time.
 */
#include "core/history/history_calibrations.h"

#include "core/history/history_sql.h"
#include "core/history/history_texts.h"
#include "core/platform/text_string.h"

#include <QCryptographicHash>
#include <QSqlQuery>

namespace vyz::history {

using namespace analysis;

namespace {

// Lower-case hex SHA-256 of the bytes as given; insert stores this string and rows compares it
// with the stored one as text.
QString digestOf(const QByteArray& text) {
    return QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex());
}

// The column that names a version's calibration or rule set in `table`.
QString keyColumn(const QString& table) {
    return table == QLatin1String("calibrations") ? QStringLiteral("calibration_id")
                                                  : QStringLiteral("name");
}

QString text(const TextPair& pair) {
    return Text(pair);
}

} // namespace

// One stored version as rows reads it; key is the calibration id or rule set name, and queued
// comes from the pending column.
struct CalibrationStore::Row {
    QString key;
    int version = 0;
    QByteArray content;
    QDateTime storedAt;
    bool queued = false;
    bool intact = false; // the text's SHA-256 is the one it was stored with
};

// The rows of `table` matching `where`, current versions first.
bool CalibrationStore::rows(const QString& table, const QString& where, const QVariantList& values,
                            std::vector<Row>& out) {
    QSqlQuery q(db_.Database());
    // Only values are bound; table and where are spliced into the statement text. The extra keys
    // stored_at and sha256 fix the order when two offices stored the same version number: the
    // later stored row comes first and so counts as current.
    if (!db_.Run(q,
                 QStringLiteral("SELECT %1, version, sha256, stored_at, content, pending FROM %2 "
                                "WHERE %3 ORDER BY version DESC, stored_at DESC, sha256 DESC")
                     .arg(keyColumn(table), table, where),
                 values))
        return false;
    while (q.next()) {
        Row row;
        row.key = q.value(0).toString();
        row.version = q.value(1).toInt();
        row.content = q.value(4).toString().toUtf8();
        row.intact = digestOf(row.content) == q.value(2).toString();
        row.storedAt = TimeOf(q.value(3).toString());
        row.queued = q.value(5).toInt() != 0;
        out.push_back(std::move(row));
    }
    return true;
}

// Version 0 (or below) asks for the first row in rows' order. A failed query sets failed_ and
// copies the database error. No row gives nullopt with error_ empty. A first row whose digest no
// longer matches gives nullopt with the changed-text error while failed_ stays false. An older
// intact version is never used in its place.
std::optional<CalibrationStore::Row> CalibrationStore::current(const QString& table,
                                                               const QString& key, int version) {
    error_.clear();
    failed_ = false;
    std::vector<Row> found;
    QString where = keyColumn(table) + QStringLiteral(" = ?");
    QVariantList values{key};
    if (version > 0) {
        where += QStringLiteral(" AND version = ?");
        values << version;
    }
    if (!rows(table, where, values, found)) {
        error_ = db_.Error();
        failed_ = true;
        return std::nullopt;
    }
    if (found.empty()) return std::nullopt;
    if (!found.front().intact) {
        error_ = text(StoredTextChangedText).arg(key).arg(found.front().version);
        return std::nullopt;
    }
    return found.front();
}

// A stored row with the same digest means Already, even if other texts share the number; only
// differing digests mean Taken. A new row gets pending 1 and the current UTC time. error_ is not
// cleared here; the callers clear it.
VersionStore CalibrationStore::insert(const QString& table, const QString& key, int version,
                                      const QByteArray& content) {
    const QString digest = digestOf(content);
    QSqlQuery q(db_.Database());
    if (!db_.Run(q,
                 QStringLiteral("SELECT sha256 FROM %1 WHERE %2 = ? AND version = ?")
                     .arg(table, keyColumn(table)),
                 {key, version}))
        return VersionStore::Failed;
    bool other = false;
    while (q.next()) {
        if (q.value(0).toString() == digest) return VersionStore::Already;
        other = true;
    }
    // Ends the select so q can run the insert.
    q.finish();
    if (other) {
        error_ = text(VersionTakenText).arg(key).arg(version);
        return VersionStore::Taken;
    }
    if (!db_.Run(q,
                 QStringLiteral("INSERT INTO %1 (%2, version, sha256, stored_at, content, pending) "
                                "VALUES (?, ?, ?, ?, ?, 1)")
                     .arg(table, keyColumn(table)),
                 {key, version, digest, TimeText(QDateTime::currentDateTimeUtc()),
                  QString::fromUtf8(content)}))
        return VersionStore::Failed;
    return VersionStore::Stored;
}

// Example: material " Oak ", no instrument and an invalid date give "Oak", then the version text,
// then the id, joined by " · ". The version text and id are appended even when empty.
QString CalibrationChoiceText(const CalibrationRecord& record, int lang) {
    QStringList parts;
    for (const QString& part :
         {record.material, record.instrument,
          record.date.isValid() ? record.date.toString(Qt::ISODate) : QString()})
        if (!part.trimmed().isEmpty()) parts << part.trimmed();
    parts << Text(VersionText, lang).arg(record.version) << record.id;
    return parts.join(QStringLiteral(" · "));
}

// --- calibrations --------------------------------------------------------------------------------

VersionStore CalibrationStore::StoreCalibration(const CalibrationRecord& record) {
    error_.clear();
    const QByteArray json = CalibrationToJson(record);
    // What is stored must read back: a record its own reader refuses is refused here.
    Problem problem;
    // The record is serialized and parsed back before anything is stored. problem is filled only
    // by the parser, so when the parse succeeds but the fit is unusable, the message comes from
    // FitStatusText.
    if (!CalibrationFromJson(json, &problem) || !record.Fit().Usable()) {
        error_ = problem ? problem.Text(LangIndex.load())
                         : FitStatusText(record.Fit(), record.sites, LangIndex.load());
        return VersionStore::Refused;
    }
    return insert(QStringLiteral("calibrations"), record.id, record.version, json);
}

namespace {

// The stored text as a calibration; a text that is no longer the one stored, or that its reader
// refuses (another office's damaged one), is said in `problems`.
// Why a stored version cannot be used: its text changed since it was stored, or it reads as no
// calibration or rule set of its key.
template <typename Row> QString unreadable(const Row& row, const Problem& problem) {
    return row.intact ? text(StoredDamagedText)
                            .arg(row.key)
                            .arg(row.version)
                            .arg(problem.Text(LangIndex.load()))
                      : text(StoredTextChangedText).arg(row.key).arg(row.version);
}

// A parsed record whose id or version differs from the row's key and number counts as unreadable
// too.
template <typename Row>
std::optional<StoredCalibration> calibrationOf(const Row& row, QStringList* problems) {
    Problem problem;
    std::optional<CalibrationRecord> record;
    if (row.intact) record = CalibrationFromJson(row.content, &problem);
    if (record && (record->id != row.key || record->version != row.version)) record.reset();
    if (!record) {
        if (problems) *problems << unreadable(row, problem);
        return std::nullopt;
    }
    return StoredCalibration{*record, row.storedAt, row.queued};
}

// Same checks as calibrationOf, except that only the name is compared; the version comes from the
// row, and the stored text is passed on as source.
template <typename Row>
std::optional<StoredRuleSet> ruleSetOf(const Row& row, QStringList* problems) {
    Problem problem;
    std::optional<RuleSet> rules;
    if (row.intact) rules = RuleSetFromJson(row.content, &problem);
    if (rules && rules->name != row.key) rules.reset();
    if (!rules) {
        if (problems) *problems << unreadable(row, problem);
        return std::nullopt;
    }
    return StoredRuleSet{*rules, row.version, row.content, row.storedAt, row.queued};
}

// The current version of each key, read by `read`: rows come current first within each key, so
// the first of each key is its current one.
// One version read back; a text changed behind the program's back is the store's error.
template <typename Row, typename Read>
auto checkedVersion(const std::optional<Row>& row, Read read, QString& error)
    -> decltype(read(*row, nullptr)) {
    // An absent row passes through without touching error, so the reason current left (none, a
    // database error or a changed text) stays.
    if (!row) return std::nullopt;
    QStringList problems;
    auto stored = read(*row, &problems);
    if (!stored) error = problems.join(u'\n');
    return stored;
}

// The element type comes from read's optional result; found.front() sits in an unevaluated
// decltype, so an empty found is fine. If a key's first row is unreadable, the whole key is left
// out, because its older rows are then skipped as already seen.
template <typename Row, typename Read>
auto currentOfEach(const std::vector<Row>& found, Read read, QStringList* problems) {
    std::vector<typename decltype(read(found.front(), problems))::value_type> out;
    QStringList seen;
    for (const Row& row : found) {
        if (seen.contains(row.key)) continue;
        seen << row.key;
        if (auto stored = read(row, problems)) out.push_back(*stored);
    }
    return out;
}

} // namespace

std::vector<StoredCalibration> CalibrationStore::Calibrations(QStringList* problems) {
    std::vector<Row> found;
    // "1 = 1" selects every row; a failed query returns the same empty list as an empty history.
    if (!rows(QStringLiteral("calibrations"), QStringLiteral("1 = 1"), {}, found)) return {};
    std::vector<StoredCalibration> out = currentOfEach(found, calibrationOf<Row>, problems);
    std::stable_sort(out.begin(), out.end(),
                     [](const StoredCalibration& a, const StoredCalibration& b) {
                         return a.storedAt > b.storedAt;
                     });
    return out;
}

std::vector<StoredCalibration> CalibrationStore::Versions(const QString& id,
                                                          QStringList* problems) {
    std::vector<Row> found;
    std::vector<StoredCalibration> out;
    if (!rows(QStringLiteral("calibrations"), QStringLiteral("calibration_id = ?"), {id}, found))
        return out;
    // Walking rows' order backwards gives the lowest number first and, for a number stored twice,
    // the earlier stored row first; unreadable versions are skipped and reported.
    for (auto row = found.rbegin(); row != found.rend(); ++row)
        if (std::optional<StoredCalibration> c = calibrationOf(*row, problems)) out.push_back(*c);
    return out;
}

std::optional<StoredCalibration> CalibrationStore::Calibration(const QString& id, int version) {
    return checkedVersion(current(QStringLiteral("calibrations"), id, version), calibrationOf<Row>,
                          error_);
}

// --- rule sets -----------------------------------------------------------------------------------

VersionStore CalibrationStore::StoreRuleSet(const QByteArray& source, int* version) {
    error_.clear();
    Problem problem;
    const std::optional<RuleSet> rules = RuleSetFromJson(source, &problem);
    // The name is the set's key, so a blank one is refused; problem explains only parse failures,
    // hence the separate unnamed text.
    if (!rules || rules->name.trimmed().isEmpty()) {
        error_ = rules ? text(RuleSetUnnamedText) : problem.Text(LangIndex.load());
        return VersionStore::Refused;
    }
    // Only a database failure stops the store; a missing or changed current version just means a
    // new version is needed.
    const std::optional<StoredRuleSet> now = RuleSetNamed(rules->name);
    if (failed_) return VersionStore::Failed;
    error_.clear(); // a current version whose text was changed is replaced like any other
    // Rules are compared as parsed values, not as text, so a file that differs only in layout
    // reports Already and the stored text stays.
    if (now && now->rules == *rules) {
        if (version) *version = now->version;
        return VersionStore::Already;
    }
    // The next number after every version stored, current or not.
    QSqlQuery q(db_.Database());
    if (!db_.Run(q,
                 QStringLiteral("SELECT COALESCE(MAX(version), 0) FROM rule_sets WHERE name = ?"),
                 {rules->name}) ||
        !q.next())
        return VersionStore::Failed;
    // MAX covers every row of the name, changed or damaged ones included, so a number is never
    // reused. With no rows, COALESCE gives 0 and the first version is 1. Example: versions 1 and 3
    // stored → next is 4.
    const int next = q.value(0).toInt() + 1;
    q.finish();
    // The source is stored as given, not re-serialized; version is reported only for a new row.
    const VersionStore result = insert(QStringLiteral("rule_sets"), rules->name, next, source);
    if (result == VersionStore::Stored && version) *version = next;
    return result;
}

std::vector<StoredRuleSet> CalibrationStore::RuleSets(QStringList* problems) {
    std::vector<Row> found;
    if (!rows(QStringLiteral("rule_sets"), QStringLiteral("1 = 1"), {}, found)) return {};
    std::vector<StoredRuleSet> out = currentOfEach(found, ruleSetOf<Row>, problems);
    std::stable_sort(out.begin(), out.end(), [](const StoredRuleSet& a, const StoredRuleSet& b) {
        return a.rules.name < b.rules.name;
    });
    return out;
}

std::optional<StoredRuleSet> CalibrationStore::RuleSetNamed(const QString& name, int version) {
    return checkedVersion(current(QStringLiteral("rule_sets"), name, version), ruleSetOf<Row>,
                          error_);
}

} // namespace vyz::history
