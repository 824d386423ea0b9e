/*
 * Keeps a history of instrument read-outs either in a local SQLite file or on a PostgreSQL server,
 * all through one HistoryDb connection. OpenLocal, OpenExisting and OpenServer choose the engine
 * by setting server_. Each then calls migrateTo, which applies the statement lists of Migrations
 * inside one transaction and rewrites their engine placeholders through Dialect. Store writes a
 * read-out row, and storeRecords keeps each distinct record once while linking every position of
 * the read-out to it; a read-out may also be queued in outbox, which Queued, ReadReadout and
 * Dequeue serve later. Failures are reported through error_ via Fail and return false, 0 or an
 * empty list, and the SHA-256 of each read-out's records lets VerifiedRecordsOf and ReadReadout
 * check the stored records against what arrived.
 */
#include "core/history/history_store.h"

#include "core/history/history_sql.h"
#include "core/history/history_texts.h"
#include "core/platform/text_string.h"
#include "core/record/instrument_bytes.h"
#include "core/record/record_text.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QThread>
#include <QUuid>
#include <QVariant>
#include <cstring>
#include <limits>
#include <string>
#include <unordered_map>

namespace vyz::history {
namespace {

// The server's triggers that refuse any change or removal of the rows of `tables`.
QStringList keptAsReceived(std::initializer_list<const char*> tables) {
    // Each table gets two triggers. The row trigger covers UPDATE and DELETE, and the statement
    // trigger covers TRUNCATE, because a TRUNCATE fires no row triggers in PostgreSQL.
    QStringList out;
    for (const char* table : tables) {
        const QString t = QLatin1String(table);
        // For "readouts" this yields readouts_kept and readouts_kept_whole. Both carry the
        // {SERVER} mark, so migrateTo skips them when it migrates a local file.
        out << QStringLiteral("{SERVER}CREATE TRIGGER %1_kept BEFORE UPDATE OR DELETE ON %1 FOR "
                              "EACH ROW EXECUTE FUNCTION vyz_kept_as_received()")
                   .arg(t)
            << QStringLiteral("{SERVER}CREATE TRIGGER %1_kept_whole BEFORE TRUNCATE ON %1 FOR "
                              "EACH STATEMENT EXECUTE FUNCTION vyz_kept_as_received()")
                   .arg(t);
    }
    return out;
}

// Each schema version is the list of statements that brings the one before it up to it. {ID},
// {REF}, {BLOB} and {DOUBLE} stand for the engine's own spelling of a key, a reference to it,
// bytes and a double; a statement marked {SERVER} runs on the server only, {LOCAL} in the file
// only.
const QStringList Migrations[] = {
    // Schema version 1: read-outs, records stored once, which read-out brought which record,
    // the server queue.
    {
        QStringLiteral("CREATE TABLE vyz_schema (version INTEGER NOT NULL)"),
        QStringLiteral("INSERT INTO vyz_schema (version) VALUES (0)"),
        QStringLiteral("CREATE TABLE readouts (id {ID}, uid TEXT NOT NULL UNIQUE, "
                       "taken_at TEXT NOT NULL, source_kind TEXT NOT NULL, source TEXT NOT NULL, "
                       "instrument TEXT NOT NULL, coordinates INTEGER NOT NULL, "
                       "record_count INTEGER NOT NULL, search_text TEXT NOT NULL)"),
        QStringLiteral(
            "CREATE TABLE records (id {ID}, instrument TEXT NOT NULL, "
            "record_no INTEGER NOT NULL, measured_at TEXT NOT NULL, raw {BLOB} NOT NULL, "
            "coordinates INTEGER NOT NULL, deleted INTEGER NOT NULL, "
            "material INTEGER NOT NULL, thickness INTEGER NOT NULL, density REAL, "
            "ref_density REAL, porosity REAL, temperature REAL, latitude INTEGER, "
            "longitude INTEGER, UNIQUE (instrument, record_no, measured_at, raw))"),
        QStringLiteral("CREATE TABLE readout_records (readout_id {REF} NOT NULL REFERENCES "
                       "readouts (id), position INTEGER NOT NULL, record_id {REF} NOT NULL "
                       "REFERENCES records (id), PRIMARY KEY (readout_id, position))"),
        QStringLiteral(
            "CREATE TABLE outbox (readout_id {REF} PRIMARY KEY REFERENCES readouts (id))"),
    },
    // Schema version 2: the indexes behind the search, the list and the removal of a read-out.
    {
        QStringLiteral("CREATE INDEX records_measured ON records (measured_at)"),
        QStringLiteral("CREATE INDEX readouts_taken ON readouts (taken_at)"),
        QStringLiteral("CREATE INDEX readout_records_record ON readout_records (record_id)"),
    },
    // Schema version 3: the SHA-256 of each read-out's records; projects, lots, sampling plans and
    // the lot of each record (history_lots.h): rows merged by their ids (UUIDs), the editable
    // fields each with its modification time in `stamps`; `revision` and `pending` mark this
    // computer's changes not yet on the server, `server_seq` orders the server's changes for the
    // offices that fetch them. The server logs every change of a record's lot with the lot it
    // left, so an office fetches only the changes of the lots it follows (followed_lots). On the
    // server: the program's role and what it may do, and raw read-outs, records, plans and the
    // log that nobody changes or removes.
    QStringList{
        QStringLiteral("ALTER TABLE readouts ADD COLUMN sha256 TEXT"),
        QStringLiteral("CREATE INDEX records_number ON records (record_no, measured_at)"),
        QStringLiteral(
            "CREATE TABLE projects (uid TEXT PRIMARY KEY, name TEXT NOT NULL, customer TEXT NOT "
            "NULL, road TEXT NOT NULL, crs TEXT NOT NULL, stamps TEXT NOT NULL, revision INTEGER "
            "NOT NULL DEFAULT 0, pending INTEGER NOT NULL DEFAULT 0, server_seq BIGINT NOT NULL "
            "DEFAULT 0)"),
        QStringLiteral(
            "CREATE TABLE lots (uid TEXT PRIMARY KEY, project_uid TEXT NOT NULL, name TEXT NOT "
            "NULL, layer TEXT NOT NULL, material TEXT NOT NULL, date_from TEXT NOT NULL, date_to "
            "TEXT NOT NULL, centreline TEXT NOT NULL, centreline_source TEXT NOT NULL, "
            "start_station {DOUBLE}, lane_width {DOUBLE}, left_edge {DOUBLE}, right_edge "
            "{DOUBLE}, sublot_interval {DOUBLE}, sublot_tonnage {DOUBLE}, stamps TEXT NOT NULL, "
            "revision INTEGER NOT NULL DEFAULT 0, pending INTEGER NOT NULL DEFAULT 0, server_seq "
            "BIGINT NOT NULL DEFAULT 0)"),
        QStringLiteral("CREATE INDEX lots_project ON lots (project_uid)"),
        QStringLiteral("CREATE TABLE plans (uid TEXT PRIMARY KEY, lot_uid TEXT NOT NULL, "
                       "created_at TEXT NOT NULL, content TEXT NOT NULL, pending INTEGER NOT NULL "
                       "DEFAULT 0, server_seq BIGINT NOT NULL DEFAULT 0)"),
        QStringLiteral("CREATE INDEX plans_lot ON plans (lot_uid)"),
        QStringLiteral(
            "CREATE TABLE assignments (instrument TEXT NOT NULL, record_no INTEGER NOT NULL, "
            "measured_at TEXT NOT NULL, raw {BLOB} NOT NULL, lot_uid TEXT, stamp BIGINT NOT NULL, "
            "revision INTEGER NOT NULL DEFAULT 0, pending INTEGER NOT NULL DEFAULT 0, server_seq "
            "BIGINT NOT NULL DEFAULT 0, PRIMARY KEY (instrument, record_no, measured_at, raw))"),
        QStringLiteral("CREATE INDEX assignments_lot ON assignments (lot_uid)"),
        QStringLiteral("{LOCAL}CREATE INDEX assignments_pending ON assignments (pending) WHERE "
                       "pending = 1"),
        QStringLiteral(
            "{LOCAL}CREATE TABLE sync_state (name TEXT PRIMARY KEY, value BIGINT NOT NULL)"),
        QStringLiteral("{LOCAL}CREATE TABLE followed_lots (lot_uid TEXT PRIMARY KEY, fetched "
                       "INTEGER NOT NULL)"),
        QStringLiteral("{SERVER}CREATE SEQUENCE vyz_changes"),
        QStringLiteral("{SERVER}CREATE INDEX projects_seq ON projects (server_seq)"),
        QStringLiteral("{SERVER}CREATE INDEX lots_seq ON lots (server_seq)"),
        QStringLiteral("{SERVER}CREATE INDEX plans_seq ON plans (server_seq)"),
        QStringLiteral(
            "{SERVER}CREATE TABLE assignment_changes (seq BIGINT PRIMARY KEY, instrument TEXT NOT "
            "NULL, record_no INTEGER NOT NULL, measured_at TEXT NOT NULL, raw BYTEA NOT NULL, "
            "lot_uid TEXT, previous_lot_uid TEXT, stamp BIGINT NOT NULL)"),
        QStringLiteral(
            "{SERVER}CREATE FUNCTION vyz_assignment_changed() RETURNS trigger LANGUAGE plpgsql AS "
            "$$BEGIN INSERT INTO assignment_changes VALUES (NEW.server_seq, NEW.instrument, "
            "NEW.record_no, NEW.measured_at, NEW.raw, NEW.lot_uid, CASE WHEN TG_OP = 'UPDATE' "
            "THEN OLD.lot_uid END, NEW.stamp); RETURN NULL; END$$"),
        QStringLiteral("{SERVER}CREATE TRIGGER assignments_logged AFTER INSERT OR UPDATE ON "
                       "assignments FOR EACH ROW EXECUTE FUNCTION vyz_assignment_changed()"),
        // Roles belong to the whole cluster: a second database of the program finds it there.
        QStringLiteral("{SERVER}DO $$BEGIN IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = "
                       "'vyz_client') THEN CREATE ROLE vyz_client NOLOGIN; END IF; END$$"),
        QStringLiteral("{SERVER}GRANT SELECT ON vyz_schema TO vyz_client"),
        QStringLiteral("{SERVER}GRANT SELECT, INSERT ON readouts, records, readout_records, plans, "
                       "assignment_changes TO vyz_client"),
        QStringLiteral(
            "{SERVER}GRANT SELECT, INSERT, UPDATE ON projects, lots, assignments TO vyz_client"),
        QStringLiteral("{SERVER}GRANT USAGE ON SEQUENCE vyz_changes TO vyz_client"),
        // The grants keep the program's role from changing raw data; the triggers keep everybody
        // else from doing it by mistake (only the owner dropping them could).
        QStringLiteral(
            "{SERVER}CREATE FUNCTION vyz_kept_as_received() RETURNS trigger LANGUAGE plpgsql AS "
            "$$BEGIN RAISE EXCEPTION 'the history keeps % as received: % refused', "
            "TG_TABLE_NAME, TG_OP; END$$"),
    } + keptAsReceived({"readouts", "records", "readout_records", "plans", "assignment_changes"}),
    // Schema version 4: calibrations to cores and acceptance rule sets (history_calibrations.h),
    // each version a row never changed: its text keyed by the calibration's id (the rule set's
    // name), its version and the text's SHA-256. The program's role may add and read them only.
    QStringList{
        QStringLiteral("CREATE TABLE calibrations (calibration_id TEXT NOT NULL, version INTEGER "
                       "NOT NULL, sha256 TEXT NOT NULL, stored_at TEXT NOT NULL, content TEXT NOT "
                       "NULL, pending INTEGER NOT NULL DEFAULT 0, server_seq BIGINT NOT NULL "
                       "DEFAULT 0, PRIMARY KEY (calibration_id, version, sha256))"),
        QStringLiteral("CREATE TABLE rule_sets (name TEXT NOT NULL, version INTEGER NOT NULL, "
                       "sha256 TEXT NOT NULL, stored_at TEXT NOT NULL, content TEXT NOT NULL, "
                       "pending INTEGER NOT NULL DEFAULT 0, server_seq BIGINT NOT NULL DEFAULT 0, "
                       "PRIMARY KEY (name, version, sha256))"),
        QStringLiteral("{SERVER}CREATE INDEX calibrations_seq ON calibrations (server_seq)"),
        QStringLiteral("{SERVER}CREATE INDEX rule_sets_seq ON rule_sets (server_seq)"),
        QStringLiteral("{SERVER}GRANT SELECT, INSERT ON calibrations, rule_sets TO vyz_client"),
    } + keptAsReceived({"calibrations", "rule_sets"}),
};
// List v of Migrations brings version v up to v + 1, so the newest version equals the number of
// lists. Adding a version means appending a list and never editing an earlier one, because files
// and servers already past that version would never run the change.
constexpr int MigrationCount = int(std::size(Migrations));

// What the text search looks in, in lower case (Cyrillic too, which SQLite's own LOWER leaves).
QString searchText(const QString& instrument, const QString& source) {
    // The newline keeps a pattern without a newline from matching across the end of the instrument
    // and the start of the source. The text is lowered here and the pattern is lowered in
    // containsPattern, so the two sides compare in the same case.
    return (instrument + u'\n' + source).toLower();
}

// A LIKE pattern that finds `text` anywhere, its own % and _ taken literally.
QString containsPattern(const QString& text) {
    // '!' is the escape character named by ESCAPE '!' in Search, so it must be escaped itself. For
    // example, "5%_a!" becomes "%5!%!_a!!%".
    QString escaped;
    for (const QChar c : text.toLower()) {
        if (c == u'%' || c == u'_' || c == u'!') escaped += u'!';
        escaped += c;
    }
    return u'%' + escaped + u'%';
}

} // namespace

int SchemaVersion() {
    return MigrationCount;
}

// The stored text of readouts.source_kind. ReadReadout maps it back, and any text other than "usb"
// or "serial" reads back as File. DifferingFromStored relies on the literal 'file' to leave file
// read-outs out.
QString SourceKindName(SourceKind kind) {
    switch (kind) {
    case SourceKind::Usb:
        return QStringLiteral("usb");
    case SourceKind::Serial:
        return QStringLiteral("serial");
    case SourceKind::File:
        break;
    }
    return QStringLiteral("file");
}

// The record keeps a two-digit year offset from 2000. For example, Year 23, Month 4, Day 5 at
// 14:03:09 gives "2023-04-05 14:03:09". The zero padding makes text order equal time order, which
// the range tests and the ORDER BY of Search depend on.
QString MeasuredAt(const ArchiveRecord& r) {
    return QString::asprintf("%04u-%02u-%02u %02u:%02u:%02u", 2000u + r.Year, r.Month, r.Day,
                             r.Hour, r.Minute, r.Second);
}

// Hashes every record in order, taking CoordinatesRecordSize bytes per record for the coordinates
// layout and RecordLeadSize bytes otherwise. A change in order, layout or any hashed byte changes
// the digest, and an empty span gives the SHA-256 of no bytes.
QByteArray ReadoutDigest(std::span<const ArchiveRecord> records, bool coordinates) {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    const qsizetype size = qsizetype(coordinates ? CoordinatesRecordSize : RecordLeadSize);
    for (const ArchiveRecord& r : records)
        hash.addData(QByteArrayView(reinterpret_cast<const char*>(&r), size));
    return hash.result();
}

// The values are in the order of the records key (instrument, record_no, measured_at, raw) and of
// the placeholders of KeyTuple, and binding depends on that order.
QVariantList RecordKey::Values() const {
    return {NotNull(instrument), int(record.RecordNo), MeasuredAt(record), RawBytes(record)};
}

HistoryDb::HistoryDb(QString connectionName) : name_(std::move(connectionName)) {}

HistoryDb::~HistoryDb() {
    Close();
}

// db_ is reset before removeDatabase so that this object no longer holds the named connection when
// it is removed. The isValid test makes a second Close, for example from the destructor, do
// nothing.
void HistoryDb::Close() {
    if (db_.isValid()) {
        db_.close();
        db_ = QSqlDatabase();
        QSqlDatabase::removeDatabase(name_);
    }
}

bool HistoryDb::IsOpen() const {
    return db_.isValid() && db_.isOpen();
}

// Always returns false so that callers can write `return Fail(...)`. The message is "what: why",
// or only "what" when the driver gave no text.
bool HistoryDb::Fail(const QString& what, const QString& why) {
    error_ = why.isEmpty() ? what : what + QStringLiteral(": ") + why;
    return false;
}

// For example, "raw {BLOB}" becomes "raw BYTEA" on the server and "raw BLOB" in the file. A local
// INTEGER PRIMARY KEY is SQLite's row id, so both engines fill in ids when none is given.
QString HistoryDb::Dialect(const QString& sql) const {
    QString s = sql;
    s.replace(QStringLiteral("{ID}"), server_ ? QStringLiteral("BIGINT GENERATED BY DEFAULT AS "
                                                               "IDENTITY PRIMARY KEY")
                                              : QStringLiteral("INTEGER PRIMARY KEY"));
    s.replace(QStringLiteral("{REF}"),
              server_ ? QStringLiteral("BIGINT") : QStringLiteral("INTEGER"));
    s.replace(QStringLiteral("{BLOB}"), server_ ? QStringLiteral("BYTEA") : QStringLiteral("BLOB"));
    s.replace(QStringLiteral("{DOUBLE}"),
              server_ ? QStringLiteral("DOUBLE PRECISION") : QStringLiteral("REAL"));
    return s;
}

// Values bind positionally, in order, to the ? placeholders. sqlState_ keeps the driver's native
// code for OpenServer to inspect. The error label is the first three space-separated words of the
// statement, such as "SELECT r.id, r.uid,".
bool HistoryDb::Run(QSqlQuery& q, const QString& sql, const QVariantList& values) {
    bool ok = q.prepare(sql);
    for (const QVariant& v : values)
        q.addBindValue(v);
    if (ok && q.exec()) return true;
    sqlState_ = q.lastError().nativeErrorCode();
    return Fail(sql.section(u' ', 0, 2), q.lastError().text());
}

bool HistoryDb::exec(const QString& sql) {
    QSqlQuery q(db_);
    if (q.exec(sql)) return true;
    sqlState_ = q.lastError().nativeErrorCode();
    return Fail(sql.section(u' ', 0, 2), q.lastError().text());
}

// SQLite takes the write lock at the start, so two programs writing at once wait for each other
// (up to the busy time-out) instead of failing half-way.
bool HistoryDb::Begin() {
    // PostgreSQL uses a plain BEGIN, because its row locks are taken as each statement needs them.
    return exec(server_ ? QStringLiteral("BEGIN") : QStringLiteral("BEGIN IMMEDIATE"));
}
bool HistoryDb::Commit() {
    return exec(QStringLiteral("COMMIT"));
}
// Any error of the ROLLBACK is dropped, so error_ keeps the failure that led to it.
void HistoryDb::Rollback() {
    QSqlQuery(db_).exec(QStringLiteral("ROLLBACK"));
}

// A database without vyz_schema counts as version 0, so migration starts with the first list,
// which creates vyz_schema and inserts 0. A vyz_schema table that has no row is an error, reported
// as nullopt.
std::optional<int> HistoryDb::storedVersion() {
    if (!db_.tables().contains(QStringLiteral("vyz_schema"))) return 0;
    QSqlQuery q(db_);
    if (!q.exec(QStringLiteral("SELECT version FROM vyz_schema")) || !q.next()) {
        sqlState_ = q.lastError().nativeErrorCode();
        Fail(QStringLiteral("vyz_schema"), q.lastError().text());
        return std::nullopt;
    }
    return q.value(0).toInt();
}

// All lists up to `version` run in one transaction: if any statement fails, the rollback leaves
// the database at its stored version. The advisory lock belongs to the transaction and is released
// by its commit or rollback.
bool HistoryDb::migrateTo(int version) {
    if (!Begin()) return false;
    // Two programs starting at once on one server: the second waits for the first's migration.
    if (server_ && !exec(QStringLiteral("SELECT pg_advisory_xact_lock(7391)"))) return false;
    const std::optional<int> stored = storedVersion();
    if (!stored) {
        Rollback();
        return false;
    }
    // A version above MigrationCount comes from a newer program. Only the number goes into error_,
    // and callers read storedVersion again to answer Newer.
    if (*stored > MigrationCount) {
        Rollback();
        error_ = QString::number(*stored);
        return false;
    }
    // migrateTo never goes down a version: with stored 2 and version 1 nothing runs and version_
    // stays 2. With stored 2, version 4 and four lists, lists 2 and 3 run and version_ becomes 4.
    version_ = *stored;
    const QString here = server_ ? QStringLiteral("{SERVER}") : QStringLiteral("{LOCAL}");
    const QString there = server_ ? QStringLiteral("{LOCAL}") : QStringLiteral("{SERVER}");
    for (int v = *stored; v < version && v < MigrationCount; ++v) {
        // The statement is taken by value, so removing the mark does not change Migrations. A
        // "{LOCAL}CREATE INDEX ..." statement runs in the file as "CREATE INDEX ..." and is
        // skipped on the server.
        for (QString sql : Migrations[v]) {
            if (sql.startsWith(there)) continue;
            if (sql.startsWith(here)) sql.remove(0, here.size());
            if (!exec(Dialect(sql))) {
                Rollback();
                return false;
            }
        }
        // The version row is raised after each list inside the same transaction. A failure in a
        // later list therefore also undoes the version written for an earlier one.
        QSqlQuery q(db_);
        q.prepare(QStringLiteral("UPDATE vyz_schema SET version = ?"));
        q.addBindValue(v + 1);
        if (!q.exec()) {
            Rollback();
            return Fail(QStringLiteral("vyz_schema"), q.lastError().text());
        }
    }
    if (!Commit()) return false;
    // When `version` is below the stored version, version_ keeps the stored value; otherwise it is
    // the requested version, capped at MigrationCount.
    version_ = std::max(*stored, std::min(version, MigrationCount));
    return true;
}

// Returns Ok, MovedAside when a file was renamed out of the way first, Newer for a file from a
// newer program, and Failed otherwise, with error_ set. A version of 0 or less means the newest.
HistoryDb::Open HistoryDb::OpenLocal(const QString& path, QString* movedTo, int version) {
    Close();
    server_ = false;
    error_.clear();
    // A file that is not an SQLite database at all, or one of somebody else's, is moved aside so
    // that nothing of it is lost and the history starts anew.
    auto moveAside = [&]() -> bool {
        Close();
        // The name of the file moved aside carries the local time, formatted yyyyMMdd-HHmmss,
        // after ".damaged-".
        const QString aside =
            path + QStringLiteral(".damaged-") +
            QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
        if (!QFile::rename(path, aside)) return Fail(path, QStringLiteral("rename failed"));
        // The -wal and -shm companions follow the file so they stay beside the database they
        // belong to. Their rename results are ignored because they need not exist.
        for (const char* suffix : {"-wal", "-shm"})
            QFile::rename(path + QLatin1String(suffix), aside + QLatin1String(suffix));
        if (movedTo) *movedTo = aside;
        return true;
    };
    bool moved = false;
    QFile file(path);
    // A missing or empty file is left for SQLite to create. A non-empty one must start with the
    // 16-byte SQLite header, including its final zero byte, which QByteArray(…, 16) keeps.
    if (file.exists() && file.size() > 0) {
        if (!file.open(QIODevice::ReadOnly)) {
            Fail(path, file.errorString());
            return Open::Failed;
        }
        const QByteArray head = file.read(16);
        file.close();
        if (head != QByteArray("SQLite format 3", 16)) {
            if (!moveAside()) return Open::Failed;
            moved = true;
        }
    }
    // There are at most two attempts. The second opens the fresh path after a foreign file was
    // moved aside in the first, and a foreign file is never moved twice.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // The connection name can be registered again because Close removed it, both before this
        // loop and inside moveAside.
        db_ = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name_);
        db_.setDatabaseName(path);
        db_.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000"));
        if (!db_.open()) {
            Fail(path, db_.lastError().text());
            Close();
            return Open::Failed;
        }
        QSqlQuery q(db_);
        // open() alone can succeed on a file that is no database, so reading sqlite_master is the
        // first real test.
        const bool readable = q.exec(QStringLiteral("SELECT name FROM sqlite_master"));
        // Only a file SQLite calls no database (SQLITE_NOTADB) or damaged (SQLITE_CORRUPT) is
        // moved aside; one that is merely busy (another copy of the program) is not.
        const QString code = q.lastError().nativeErrorCode();
        if (!readable && code != QStringLiteral("26") && code != QStringLiteral("11")) {
            Fail(path, q.lastError().text());
            q.finish();
            Close();
            return Open::Failed;
        }
        // The file counts as foreign when SQLite refused it with code 26 or 11, or when it has
        // tables but none is vyz_schema. A database with no tables is taken as a new history.
        bool foreign = !readable;
        if (readable) {
            bool any = false, ours = false;
            while (q.next()) {
                any = true;
                ours = ours || q.value(0).toString() == QStringLiteral("vyz_schema");
            }
            foreign = any && !ours;
        }
        // The statement is finished before moveAside or Close, so it no longer holds the
        // connection that is about to be removed.
        q.finish();
        if (foreign && attempt == 0) {
            if (!moveAside()) return Open::Failed;
            moved = true;
            continue;
        }
        break;
    }
    // Write-ahead logging lets one program read while another writes. It stays set in the file;
    // setting it needs the file to itself, which SQLite does not wait for, so a program that
    // starts while another one sets it tries again for a while.
    bool wal = false;
    for (int attempt = 0; attempt < 100 && !wal; ++attempt) {
        QSqlQuery q(db_);
        wal = q.exec(QStringLiteral("PRAGMA journal_mode=WAL")) && q.next() &&
              q.value(0).toString() == QStringLiteral("wal");
        if (!wal) {
            Fail(QStringLiteral("PRAGMA journal_mode"), q.lastError().text());
            QThread::msleep(50);
        }
    }
    // SQLite enforces REFERENCES, such as those of readout_records and outbox, only when
    // foreign_keys is on, and that setting lasts for one connection. It is therefore set on every
    // open.
    if (!wal || !exec(QStringLiteral("PRAGMA foreign_keys=ON"))) {
        Close();
        return Open::Failed;
    }
    if (!migrateTo(version > 0 ? version : MigrationCount)) {
        // migrateTo has already rolled back, so storedVersion reads the file's own version to tell
        // a newer history from any other failure.
        const bool newer = storedVersion().value_or(0) > MigrationCount;
        Close();
        return newer ? Open::Newer : Open::Failed;
    }
    return moved ? Open::MovedAside : Open::Ok;
}

// Opens a file the operator chose. Unlike OpenLocal, it never moves anything aside and refuses any
// file that is not already a history. The check uses a separate read-only connection, named name_
// plus "-look", inside a block, so that `look` and `q` are destroyed before removeDatabase.
HistoryDb::Open HistoryDb::OpenExisting(const QString& path) {
    Close();
    error_.clear();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        Fail(path, file.errorString());
        return Open::Failed;
    }
    const bool sqlite = file.read(16) == QByteArray("SQLite format 3", 16);
    file.close();
    bool ours = false;
    if (sqlite) {
        const QString name = name_ + QStringLiteral("-look");
        {
            QSqlDatabase look = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            look.setDatabaseName(path);
            look.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
            QSqlQuery q(look);
            ours =
                look.open() &&
                q.exec(QStringLiteral("SELECT 1 FROM sqlite_master WHERE name = 'vyz_schema'")) &&
                q.next();
        }
        QSqlDatabase::removeDatabase(name);
    }
    if (!ours) {
        Fail(path, Text(NotHistoryText));
        return Open::Failed;
    }
    // Once the file is known to be a history, OpenLocal opens it and migrates it to the newest
    // schema.
    return OpenLocal(path);
}

HistoryDb::Open HistoryDb::OpenServer(const Server& server, int version) {
    Close();
    server_ = true;
    error_.clear();
    // Only the host, port and user that are set are passed on, and everything left empty falls
    // back to libpq's defaults.
    db_ = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name_);
    if (!server.host.isEmpty()) db_.setHostName(server.host);
    if (server.port > 0) db_.setPort(server.port);
    db_.setDatabaseName(server.database);
    if (!server.user.isEmpty()) db_.setUserName(server.user);
    // No password here: libpq takes it from ~/.pgpass or its environment. TLS when offered.
    db_.setConnectOptions(QStringLiteral("connect_timeout=%1;sslmode=prefer;application_name=vyz")
                              .arg(std::max(1, server.connectTimeoutSeconds)));
    if (!db_.open()) {
        Fail(server.host, db_.lastError().text());
        Close();
        return Open::Failed;
    }
    // A server that has stopped answering ends a statement instead of holding the sender.
    sqlState_.clear();
    if (!exec(QStringLiteral("SET statement_timeout = 60000")) ||
        !migrateTo(version > 0 ? version : MigrationCount)) {
        // PostgreSQL's insufficient_privilege: a login that may use the schema but not change it.
        const bool notOwner = sqlState_ == QStringLiteral("42501");
        // Newer is checked before NotOwner. storedVersion is asked only while the connection is
        // still open.
        const bool newer = IsOpen() && storedVersion().value_or(0) > MigrationCount;
        Close();
        return newer ? Open::Newer : notOwner ? Open::NotOwner : Open::Failed;
    }
    return Open::Ok;
}

// Asks PostgreSQL whether this connection's own backend uses SSL. It also returns false on SQLite
// or when the query fails, so false does not prove an unencrypted link.
bool HistoryDb::Encrypted() {
    if (!server_ || !IsOpen()) return false;
    QSqlQuery q(db_);
    return q.exec(QStringLiteral("SELECT ssl FROM pg_stat_ssl WHERE pid = pg_backend_pid()")) &&
           q.next() && q.value(0).toBool();
}

// Returns the read-out's id, or 0 with error_ set. Source and instrument are bound as "" because
// their columns are NOT NULL. An empty sha256 means the digest is computed here, and a given one
// is compared in raw bytes before anything is written.
qint64 HistoryDb::Store(const Readout& given, bool queue) {
    if (!IsOpen()) {
        Fail(QStringLiteral("history"), QStringLiteral("not open"));
        return 0;
    }
    Readout readout = given;
    readout.source = NotNull(readout.source);
    readout.instrument = NotNull(readout.instrument);
    // The digest of what arrived; records that come with a digest must match it (a read-out sent
    // on from another history, whose records may have been changed there).
    const QByteArray digest = ReadoutDigest(readout.records, readout.coordinates);
    if (!readout.sha256.isEmpty() && readout.sha256 != digest) {
        Fail(readout.uid, QStringLiteral("the records differ from their SHA-256"));
        return 0;
    }
    if (!Begin()) return 0;
    // Reports the failing query's own statement and error, rolls back, and yields the 0 that Store
    // returns.
    auto abandon = [this](const QSqlQuery& q) {
        Fail(q.lastQuery().section(u' ', 0, 2), q.lastError().text());
        Rollback();
        return qint64(0);
    };
    QSqlQuery q(db_);
    q.prepare(QStringLiteral("SELECT id FROM readouts WHERE uid = ?"));
    q.addBindValue(readout.uid);
    if (!q.exec()) return abandon(q);
    // A read-out whose uid is already stored returns its existing id unchanged: its records are
    // not written again and it is not queued again. Sending the same read-out twice therefore
    // stores it once.
    if (q.next()) {
        const qint64 id = q.value(0).toLongLong();
        q.finish();
        return Commit() ? id : 0;
    }
    // A database kept at an older schema (tests only) has no digest column.
    const bool sealed = version_ >= 3;
    q.prepare(QStringLiteral(
                  "INSERT INTO readouts (uid, taken_at, source_kind, source, instrument, "
                  "coordinates, record_count, search_text%1) VALUES (?, ?, ?, ?, ?, ?, ?, ?%2) "
                  "RETURNING id")
                  .arg(sealed ? QStringLiteral(", sha256") : QString(),
                       sealed ? QStringLiteral(", ?") : QString()));
    q.addBindValue(readout.uid);
    q.addBindValue(TimeText(readout.takenAt));
    q.addBindValue(SourceKindName(readout.kind));
    q.addBindValue(readout.source);
    q.addBindValue(readout.instrument);
    q.addBindValue(readout.coordinates ? 1 : 0);
    q.addBindValue(int(readout.records.size()));
    q.addBindValue(searchText(readout.instrument, readout.source));
    if (sealed) q.addBindValue(QString::fromLatin1(digest.toHex()));
    // RETURNING hands back the new id in the same statement on both engines.
    if (!q.exec() || !q.next()) return abandon(q);
    const qint64 readoutId = q.value(0).toLongLong();
    q.finish();

    // A record already stored for the instrument is only linked to this read-out.
    if (!storeRecords(readout, readoutId)) {
        Rollback();
        return 0;
    }
    // The outbox row is written in the same transaction as the records, so a queued read-out
    // always has its records stored.
    if (queue) {
        q.prepare(QStringLiteral("INSERT INTO outbox (readout_id) VALUES (?)"));
        q.addBindValue(readoutId);
        if (!q.exec()) return abandon(q);
    }
    // After a failed COMMIT, the rollback ends whatever transaction the connection may still hold.
    if (!Commit()) {
        Rollback();
        return 0;
    }
    return readoutId;
}

namespace {

// Fourteen columns: the five of recordValues before DerivedColumns plus the nine it returns. The
// placeholder tuple in storeRecords must have the same count.
constexpr int RecordColumns = 14;
const char* const InsertRecord =
    "INSERT INTO records (instrument, record_no, measured_at, raw, coordinates, deleted, material, "
    "thickness, density, ref_density, porosity, temperature, latitude, longitude) ";

// The record's columns, in the order of InsertRecord.
QVariantList recordValues(const Readout& readout, const ArchiveRecord& stored) {
    // The first four values form the record's key, and storeRecords reuses them in this order for
    // the link statement.
    return QVariantList{readout.instrument, int(stored.RecordNo), MeasuredAt(stored),
                        RawBytes(stored), readout.coordinates ? 1 : 0} +
           DerivedColumns(stored, readout.coordinates);
}

} // namespace

// deleted is 1 when Second holds DeletedMark. Without coordinates, latitude and longitude are
// empty QVariants and bind as NULL. Porosity is derived from the density and the reference
// density.
QVariantList DerivedColumns(const ArchiveRecord& r, bool coordinates) {
    return {r.Second == DeletedMark ? 1 : 0,
            int(r.MaterialIndex),
            int(r.LayerThickness),
            double(r.Density),
            double(r.RefDensity),
            double(Porosity(r.Density, r.RefDensity)),
            double(r.Temperature),
            coordinates ? QVariant(r.Latitude) : QVariant(),
            coordinates ? QVariant(r.Longitude) : QVariant()};
}

// A batch of records costs two statements, on either engine: the records not yet stored are
// inserted, then every position of the read-out is linked to its record, new or already there.
bool HistoryDb::storeRecords(const Readout& readout, qint64 readoutId) {
    // Larger statements cost SQLite more to prepare and bind than they save (measured).
    constexpr int Batch = 40;
    const int total = int(readout.records.size());
    struct Statements {
        QSqlQuery insert, link;
    };
    // Each statement is prepared once per batch size. The typed CASTs give the VALUES list column
    // types, so each engine can compare them with the columns of records.
    auto prepare = [&](int rows) {
        Statements st{QSqlQuery(db_), QSqlQuery(db_)};
        st.insert.prepare(
            QLatin1String(InsertRecord) + QStringLiteral("VALUES ") +
            Repeated(QStringLiteral("(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"), rows) +
            QStringLiteral(" ON CONFLICT DO NOTHING"));
        st.link.prepare(Dialect(
            QStringLiteral("WITH v (pos, instrument, record_no, measured_at, raw) AS (VALUES ") +
            Repeated(QStringLiteral("(CAST(? AS INTEGER), CAST(? AS TEXT), CAST(? AS INTEGER), "
                                    "CAST(? AS TEXT), CAST(? AS {BLOB}))"),
                     rows) +
            QStringLiteral(") INSERT INTO readout_records (readout_id, position, record_id) SELECT "
                           "CAST(? AS {REF}), pos, (SELECT id FROM records r WHERE r.instrument = "
                           "v.instrument AND r.record_no = v.record_no AND r.measured_at = "
                           "v.measured_at AND r.raw = v.raw) FROM v")));
        return st;
    };
    Statements full, rest;
    // Only the two batch sizes in use are prepared. For 95 records, `full` holds 40 rows and
    // `rest` holds 15: records 0–39 and 40–79 use `full`, and 80–94 use `rest`. No records means
    // nothing is prepared and true is returned.
    if (total >= Batch) full = prepare(Batch);
    if (total % Batch) rest = prepare(total % Batch);
    for (int first = 0; first < total; first += Batch) {
        const int rows = std::min(Batch, total - first);
        Statements& st = rows == Batch ? full : rest;
        for (int i = first; i < first + rows; ++i) {
            // One list of values feeds both statements, so the key the link searches for is
            // exactly the key just inserted.
            const QVariantList values =
                recordValues(readout, StoredBytes(readout.records[size_t(i)], readout.coordinates));
            for (const QVariant& v : values)
                st.insert.addBindValue(v);
            // pos is the index within the whole read-out, so positions run on across batches.
            // readoutId is bound last because its placeholder follows the VALUES list in the
            // statement text.
            st.link.addBindValue(i);
            for (int k = 0; k < 4; ++k)
                st.link.addBindValue(values[k]);
        }
        st.link.addBindValue(readoutId);
        if (!st.insert.exec()) return Fail(QStringLiteral("records"), st.insert.lastError().text());
        if (!st.link.exec()) return Fail(QStringLiteral("records"), st.link.lastError().text());
        // Each position must yield one link row, so any other count fails the batch and Store
        // rolls back.
        if (st.link.numRowsAffected() != rows)
            return Fail(
                QStringLiteral("records"),
                QStringLiteral("%1 of %2 records linked").arg(st.link.numRowsAffected()).arg(rows));
        // Called, when set, after each batch with the number of records written so far, for
        // example 40, 80 and then 95.
        if (afterRecordHook) afterRecordHook(first + rows);
    }
    return true;
}

// Newest read-outs first. The id breaks ties between equal taken_at texts, so the order is stable.
std::vector<ReadoutInfo> HistoryDb::Readouts(int limit) {
    return listReadouts(QStringLiteral("ORDER BY r.taken_at DESC, r.id DESC LIMIT ?"), {limit});
}

// Runs one query per id, keeps the order of `ids`, and skips ids that no longer exist.
std::vector<ReadoutInfo> HistoryDb::ReadoutsById(const std::vector<qint64>& ids) {
    std::vector<ReadoutInfo> out;
    for (const qint64 id : ids) {
        std::vector<ReadoutInfo> one = listReadouts(QStringLiteral("WHERE r.id = ?"), {id});
        out.insert(out.end(), one.begin(), one.end());
    }
    return out;
}

// `tail` follows the FROM clause, and `values` bind its placeholders. Before version 3 the sha256
// column is read as NULL, which leaves info.sha256 empty. queued counts the read-out's outbox
// rows.
std::vector<ReadoutInfo> HistoryDb::listReadouts(const QString& tail, const QVariantList& values) {
    std::vector<ReadoutInfo> out;
    QSqlQuery q(db_);
    if (!Run(
            q,
            QStringLiteral("SELECT r.id, r.uid, r.taken_at, r.source_kind, r.source, r.instrument, "
                           "r.coordinates, r.record_count, (SELECT COUNT(*) FROM outbox o WHERE "
                           "o.readout_id = r.id), %1 FROM readouts r ")
                    .arg(version_ >= 3 ? QStringLiteral("r.sha256") : QStringLiteral("NULL")) +
                tail,
            values))
        return out;
    while (q.next()) {
        ReadoutInfo info;
        info.id = q.value(0).toLongLong();
        info.uid = q.value(1).toString();
        info.takenAt = TimeOf(q.value(2).toString());
        info.kind = q.value(3).toString();
        info.source = q.value(4).toString();
        info.instrument = q.value(5).toString();
        info.coordinates = q.value(6).toInt() != 0;
        info.count = q.value(7).toInt();
        info.queued = q.value(8).toInt() > 0;
        info.sha256 = QByteArray::fromHex(q.value(9).toString().toLatin1());
        out.push_back(info);
    }
    return out;
}

// Records are returned in read-out position order. On failure the list is empty and error_ is set,
// which VerifiedRecordsOf relies on.
std::vector<FoundRecord> HistoryDb::RecordsOf(qint64 readoutId) {
    std::vector<FoundRecord> out;
    QSqlQuery q(db_);
    if (!Run(q,
             QStringLiteral("SELECT rec.raw, rec.instrument, rec.coordinates FROM readout_records "
                            "rr JOIN records rec ON rec.id = rr.record_id WHERE rr.readout_id = ? "
                            "ORDER BY rr.position"),
             {readoutId}))
        return out;
    while (q.next())
        out.push_back(
            {FromRaw(q.value(0).toByteArray()), q.value(1).toString(), q.value(2).toInt() != 0});
    return out;
}

// error_ is cleared first, so a non-empty error_ after RecordsOf can only come from that call. The
// result is NoDigest when no digest is stored; otherwise the records are hashed again with the
// read-out's own layout and compared.
DigestCheck HistoryDb::VerifiedRecordsOf(qint64 readoutId, std::vector<FoundRecord>& records) {
    records.clear();
    error_.clear();
    QSqlQuery q(db_);
    if (!Run(q, QStringLiteral("SELECT sha256, coordinates FROM readouts WHERE id = ?"),
             {readoutId}))
        return DigestCheck::Failed;
    if (!q.next()) {
        Fail(QStringLiteral("readout %1").arg(readoutId), QStringLiteral("not in the history"));
        return DigestCheck::Failed;
    }
    const QByteArray stored = QByteArray::fromHex(q.value(0).toString().toLatin1());
    const bool coordinates = q.value(1).toInt() != 0;
    q.finish();
    records = RecordsOf(readoutId);
    if (!error_.isEmpty()) return DigestCheck::Failed;
    if (stored.isEmpty()) return DigestCheck::NoDigest;
    std::vector<ArchiveRecord> raw;
    raw.reserve(records.size());
    for (const FoundRecord& f : records)
        raw.push_back(f.record);
    return ReadoutDigest(raw, coordinates) == stored ? DigestCheck::Matches : DigestCheck::Differs;
}

// For each given record, finds stored records with the same number and time, restricted to
// `instrument` when one is given. Each one is paired with the newest non-file read-out holding it,
// and the bytes are compared. A record held only by file read-outs has a NULL readout and is
// dropped by the final JOIN.
std::vector<StoredComparison> HistoryDb::DifferingFromStored(std::span<const ArchiveRecord> records,
                                                             bool coordinates,
                                                             const QString& instrument) {
    error_.clear();
    std::vector<StoredComparison> out(records.size());
    // Each stored variant of a record's number and time with the newest read-out of an instrument
    // that holds it.
    constexpr int Batch = 40;
    struct Variant {
        QByteArray raw;
        bool coordinates;
        qint64 readout;
        QString instrument;
        QDateTime takenAt;
    };
    std::vector<std::vector<Variant>> variants(records.size());
    for (size_t first = 0; first < records.size(); first += Batch) {
        // Three values per row, so a batch binds 120 values, plus one for the instrument.
        const int rows = int(std::min<size_t>(Batch, records.size() - first));
        QVariantList values;
        for (size_t i = first; i < first + size_t(rows); ++i)
            values << int(i) << int(records[i].RecordNo) << MeasuredAt(records[i]);
        QString sql =
            QStringLiteral("WITH v (pos, record_no, measured_at) AS (VALUES ") +
            Repeated(QStringLiteral("(CAST(? AS INTEGER), CAST(? AS INTEGER), CAST(? AS TEXT))"),
                     rows) +
            QStringLiteral(
                "), held AS (SELECT v.pos, rec.raw, rec.coordinates, (SELECT MAX(rr.readout_id) "
                "FROM readout_records rr JOIN readouts o ON o.id = rr.readout_id WHERE "
                "rr.record_id = rec.id AND o.source_kind <> 'file') AS readout FROM v JOIN records "
                "rec ON rec.record_no = v.record_no AND rec.measured_at = v.measured_at");
        if (!instrument.isEmpty()) {
            sql += QStringLiteral(" WHERE rec.instrument = ?");
            values << instrument;
        }
        sql += QStringLiteral(") SELECT held.pos, held.raw, held.coordinates, o.id, o.instrument, "
                              "o.taken_at FROM held JOIN readouts o ON o.id = held.readout");
        QSqlQuery q(db_);
        // Run has set error_, and the partly filled results are discarded.
        if (!Run(q, sql, values)) return {};
        // pos routes each row back to its record, and one record may gather several variants.
        while (q.next())
            variants[size_t(q.value(0).toInt())].push_back(
                {q.value(1).toByteArray(), q.value(2).toInt() != 0, q.value(3).toLongLong(),
                 q.value(4).toString(), TimeOf(q.value(5).toString())});
    }
    for (size_t i = 0; i < records.size(); ++i) {
        StoredComparison& c = out[i];
        for (const Variant& v : variants[i]) {
            // The bytes both layouts carry: all of them, or the leading ones of a plain record.
            const size_t size =
                coordinates && v.coordinates ? CoordinatesRecordSize : RecordLeadSize;
            // FromRaw fills any bytes missing from a shorter stored value with zeros before the
            // compare.
            const ArchiveRecord stored = FromRaw(v.raw);
            const bool same = std::memcmp(&stored, &records[i], size) == 0;
            const StoredMatch match = same ? StoredMatch::Same : StoredMatch::Differs;
            // A read-out with the same bytes settles it; else the newest that differs.
            if (c.match == StoredMatch::Same && (!same || v.readout < c.readoutId)) continue;
            if (c.match == StoredMatch::Differs && !same && v.readout < c.readoutId) continue;
            c = {match, v.readout, v.instrument, v.takenAt};
        }
    }
    return out;
}

// `*more`, when given, tells whether rows beyond filter.limit exist. One extra row is fetched to
// find out, so no separate count is needed.
std::vector<FoundRecord> HistoryDb::Search(const RecordFilter& filter, bool* more) {
    std::vector<FoundRecord> out;
    error_.clear();
    if (more) *more = false;
    // The statement is built from fixed pieces only; the operator's values are bound.
    QStringList where;
    QVariantList values;
    if (filter.from) {
        where << QStringLiteral("measured_at >= ?");
        // measured_at texts such as "2023-04-05 14:03:09" compare against a bare day: a time on
        // that day sorts after the day's text, so `from` includes the whole day.
        values << filter.from->toString(QStringLiteral("yyyy-MM-dd"));
    }
    if (filter.to) {
        where << QStringLiteral("measured_at < ?");
        // The end bound is the start of the next day and exclusive, so every time on the `to` day
        // is below it.
        values << filter.to->addDays(1).toString(QStringLiteral("yyyy-MM-dd"));
    }
    if (filter.material >= 0) {
        where << QStringLiteral("material = ?");
        values << filter.material;
    }
    if (!filter.instrument.isEmpty()) {
        where << QStringLiteral("instrument = ?");
        values << NotNull(filter.instrument);
    }
    if (!filter.text.isEmpty()) {
        bool isNumber = false;
        // A number also matches record_no. For any other text, -1 is bound instead, so the
        // statement keeps the same placeholders.
        const int number = filter.text.trimmed().toInt(&isNumber);
        where << QStringLiteral("(record_no = ? OR EXISTS (SELECT 1 FROM readout_records rr JOIN "
                                "readouts o ON o.id = rr.readout_id WHERE rr.record_id = "
                                "records.id AND o.search_text LIKE ? ESCAPE '!'))");
        values << (isNumber ? number : -1) << containsPattern(filter.text);
    }
    QString sql = QStringLiteral("SELECT raw, instrument, coordinates FROM records");
    if (!where.isEmpty()) sql += QStringLiteral(" WHERE ") + where.join(QStringLiteral(" AND "));
    // record_no and id break ties, so equal times come back in a stable order.
    sql += QStringLiteral(" ORDER BY measured_at DESC, record_no DESC, id DESC LIMIT ?");
    values << filter.limit + 1;
    QSqlQuery q(db_);
    q.prepare(sql);
    for (const QVariant& v : values)
        q.addBindValue(v);
    if (!q.exec()) {
        Fail(QStringLiteral("search"), q.lastError().text());
        return out;
    }
    while (q.next()) {
        // With a limit of 100, up to 101 rows arrive. The 101st row only sets *more and is not
        // returned.
        if (int(out.size()) == filter.limit) {
            if (more) *more = true;
            break;
        }
        out.push_back(
            {FromRaw(q.value(0).toByteArray()), q.value(1).toString(), q.value(2).toInt() != 0});
    }
    return out;
}

// Distinct instruments of the read-outs, sorted by name. A failed query gives an empty list
// without setting error_.
std::vector<QString> HistoryDb::Instruments() {
    std::vector<QString> out;
    QSqlQuery q(db_);
    if (q.exec(QStringLiteral("SELECT DISTINCT instrument FROM readouts ORDER BY instrument")))
        while (q.next())
            out.push_back(q.value(0).toString());
    return out;
}

// Removes a read-out, its queue entry and its links, then the records that no other read-out links
// and that no assignment places in a lot. The records to remove are found before the links go,
// while the links still show which records the read-out held. On the server, the kept-as-received
// triggers refuse these deletes, and the transaction rolls back.
bool HistoryDb::DeleteReadout(qint64 id) {
    if (!Begin()) return false;
    QSqlQuery q(db_);
    // Each step rolls back on failure, so callers only return false.
    auto run = [&](const QString& sql, const QVariantList& values) {
        q.prepare(sql);
        for (const QVariant& v : values)
            q.addBindValue(v);
        if (q.exec()) return true;
        Fail(sql.section(u' ', 0, 2), q.lastError().text());
        Rollback();
        return false;
    };
    if (!run(QStringLiteral("SELECT record_id FROM readout_records rr WHERE readout_id = ? AND NOT "
                            "EXISTS (SELECT 1 FROM readout_records x WHERE x.record_id = "
                            "rr.record_id AND x.readout_id <> ?) AND NOT EXISTS (SELECT 1 FROM "
                            "records r JOIN assignments a ON a.instrument = r.instrument AND "
                            "a.record_no = r.record_no AND a.measured_at = r.measured_at AND "
                            "a.raw = r.raw WHERE r.id = rr.record_id AND a.lot_uid IS NOT NULL)"),
             {id, id}))
        return false;
    std::vector<qint64> orphans;
    while (q.next())
        orphans.push_back(q.value(0).toLongLong());
    // Rows are deleted in reference order: outbox and readout_records point at readouts, and
    // readout_records points at records. With foreign keys on, another order would be refused.
    if (!run(QStringLiteral("DELETE FROM outbox WHERE readout_id = ?"), {id}) ||
        !run(QStringLiteral("DELETE FROM readout_records WHERE readout_id = ?"), {id}) ||
        !run(QStringLiteral("DELETE FROM readouts WHERE id = ?"), {id}))
        return false;
    for (const qint64 record : orphans)
        if (!run(QStringLiteral("DELETE FROM records WHERE id = ?"), {record})) return false;
    return Commit();
}

// Returns -1 on failure, which keeps it apart from an empty history's 0.
qint64 HistoryDb::RecordTotal() {
    QSqlQuery q(db_);
    return q.exec(QStringLiteral("SELECT COUNT(*) FROM records")) && q.next()
               ? q.value(0).toLongLong()
               : -1;
}

// Read-outs waiting to be sent, in id order. On failure the list is empty and error_ is set.
std::vector<qint64> HistoryDb::Queued() {
    std::vector<qint64> out;
    QSqlQuery q(db_);
    if (q.exec(QStringLiteral("SELECT readout_id FROM outbox ORDER BY readout_id")))
        while (q.next())
            out.push_back(q.value(0).toLongLong());
    else
        Fail(QStringLiteral("outbox"), q.lastError().text());
    return out;
}

// Rebuilds a stored read-out, digest included, for sending. The records are filled in even when
// they differ from the digest, but then false is returned. A read-out without a digest is read
// successfully, and `check`, when given, receives the result of the digest check.
bool HistoryDb::ReadReadout(qint64 id, Readout& out, DigestCheck* check) {
    QSqlQuery q(db_);
    if (!Run(q,
             QStringLiteral("SELECT uid, taken_at, source_kind, source, instrument, coordinates, "
                            "sha256 FROM readouts WHERE id = ?"),
             {id}))
        return false;
    if (!q.next()) return Fail(QStringLiteral("readout %1").arg(id), QStringLiteral("not found"));
    out.uid = q.value(0).toString();
    out.takenAt = TimeOf(q.value(1).toString());
    const QString kind = q.value(2).toString();
    out.kind = kind == QStringLiteral("usb")      ? SourceKind::Usb
               : kind == QStringLiteral("serial") ? SourceKind::Serial
                                                  : SourceKind::File;
    out.source = q.value(3).toString();
    out.instrument = q.value(4).toString();
    out.coordinates = q.value(5).toInt() != 0;
    out.sha256 = QByteArray::fromHex(q.value(6).toString().toLatin1());
    q.finish();
    std::vector<FoundRecord> records;
    const DigestCheck result = VerifiedRecordsOf(id, records);
    if (check) *check = result;
    out.records.clear();
    for (const FoundRecord& f : records)
        out.records.push_back(f.record);
    if (result == DigestCheck::Differs)
        return Fail(out.uid, QStringLiteral("the records differ from their SHA-256"));
    return result != DigestCheck::Failed;
}

// Runs outside a transaction. Removing a read-out that is not queued still succeeds.
bool HistoryDb::Dequeue(qint64 id) {
    QSqlQuery q(db_);
    q.prepare(QStringLiteral("DELETE FROM outbox WHERE readout_id = ?"));
    q.addBindValue(id);
    if (!q.exec()) return Fail(QStringLiteral("outbox"), q.lastError().text());
    return true;
}

// Keeps those of `records` that are already stored with the same bytes under the same instrument.
// With adoptInstrument, a record stored only under other instruments takes the first of them and
// is then kept. *notHeld counts the rest, and it is the full count when `records` is empty.
std::vector<FoundRecord> HeldRecords(HistoryDb& db, const std::vector<FoundRecord>& records,
                                     bool adoptInstrument, int* notHeld) {
    std::vector<FoundRecord> held;
    if (notHeld) *notHeld = int(records.size());
    if (records.empty()) return held;
    // The stored records of the records' days (all of them when a date is no valid day).
    RecordFilter filter;
    // The search covers the days from the earliest to the latest record: records on the 3rd and
    // 5th of a month search from the 3rd to the 5th. A single record without a valid day widens
    // the search to the whole history.
    bool dated = true;
    for (const FoundRecord& r : records) {
        const QDate day(2000 + r.record.Year, r.record.Month, r.record.Day);
        dated = dated && day.isValid();
        if (!day.isValid()) continue;
        if (!filter.from || day < *filter.from) filter.from = day;
        if (!filter.to || day > *filter.to) filter.to = day;
    }
    if (!dated) filter.from = filter.to = std::nullopt;
    filter.limit = std::numeric_limits<int>::max();
    // The key is the record's bytes, all of them with coordinates and the first 22 otherwise,
    // followed by the coordinates flag. The same leading bytes under the two layouts therefore
    // give different keys.
    auto bytes = [](const FoundRecord& r) {
        return std::string(reinterpret_cast<const char*>(&r.record),
                           r.coordinates ? sizeof(ArchiveRecord) : 22) +
               char(r.coordinates);
    };
    // Each key maps to the instruments of its stored copies, in Search's order, and front() is
    // taken from that order.
    std::unordered_map<std::string, QStringList> instruments;
    for (const FoundRecord& s : db.Search(filter))
        instruments[bytes(s)].push_back(s.instrument);
    for (FoundRecord r : records) {
        const auto found = instruments.find(bytes(r));
        if (found == instruments.end()) continue;
        if (!found->second.contains(r.instrument) && adoptInstrument)
            r.instrument = found->second.front();
        if (found->second.contains(r.instrument)) held.push_back(r);
    }
    if (notHeld) *notHeld = int(records.size() - held.size());
    return held;
}

// Builds a read-out that is not yet stored, with a new random uid and the current UTC time. An
// Other source or an empty span gives nothing. sha256 stays empty, so Store computes it.
std::optional<Readout> ReadoutOf(const ArchiveSource& source,
                                 std::span<const ArchiveRecord> records, bool coordinates) {
    if (source.kind == ArchiveSource::Other || records.empty()) return std::nullopt;
    Readout readout;
    readout.uid = QUuid::createUuid().toString(QUuid::WithoutBraces);
    readout.takenAt = QDateTime::currentDateTimeUtc();
    readout.kind = source.kind == ArchiveSource::Usb      ? SourceKind::Usb
                   : source.kind == ArchiveSource::Serial ? SourceKind::Serial
                                                          : SourceKind::File;
    readout.source = source.where;
    readout.instrument = InstrumentOf(source, 0);
    readout.coordinates = coordinates;
    readout.records.assign(records.begin(), records.end());
    return readout;
}

} // namespace vyz::history
