// The measurement history: every read-out (and every opened file) with its records, kept in one
// schema that both engines share, the embedded SQLite file of this computer and the PostgreSQL
// server of a team. A record is stored once per instrument: the same instrument, record number,
// date/time and bytes make the same record, however many read-outs brought it. The raw records
// are evidence: each read-out keeps the SHA-256 of its records, checked whenever it is read back,
// and the server lets the program's role add read-outs and records but never change or remove
// them. Projects, lots, sampling plans and which lot a record belongs to live beside them
// (history_lots.h).
#pragma once

#include "core/record/archive_record.h"
#include "core/record/instrument_bytes.h"
#include "core/session/measurement_session.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QSqlDatabase>
#include <QString>
#include <QVariant>
#include <functional>
#include <optional>
#include <span>
#include <vector>

class QSqlQuery;

namespace vyz::history {

// The schema this program writes; a database of a higher version is refused.
int SchemaVersion();

// Where a read-out came from.
enum class SourceKind { Usb, Serial, File };
QString SourceKindName(SourceKind kind); // "usb", "serial", "file": what the database stores

// One read-out as it is stored: its records in archive order.
struct Readout {
    QString uid; // unique across computers: the server recognises a read-out it already holds
    QDateTime takenAt;
    SourceKind kind = SourceKind::File;
    QString source;     // "USB", the port's device name, or the file's path
    QString instrument; // the instrument's identity text (empty for a file)
    bool coordinates = false;
    std::vector<ArchiveRecord> records;
    // The SHA-256 (32 bytes) of the records (ReadoutDigest). Empty for a new read-out: Store
    // computes it. A read-out read back carries the one stored with it (empty for one kept before
    // digests were), and Store refuses records that do not match a digest they carry.
    QByteArray sha256;
};

// The committed records as the history keeps a read-out: their source, its instrument and the
// layout, taken now, under a new id; none for records that came from neither a read-out nor a
// file (the history's own, an empty table).
std::optional<Readout> ReadoutOf(const ArchiveSource& source,
                                 std::span<const ArchiveRecord> records, bool coordinates);

// A read-out as the history lists it.
struct ReadoutInfo {
    qint64 id = 0;
    QString uid;
    QDateTime takenAt;
    QString kind;
    QString source;
    QString instrument;
    bool coordinates = false;
    int count = 0;
    bool queued = false; // not yet on the team server
    QByteArray sha256;   // as stored; empty for a read-out kept before digests were
};

// A search over records. Every field the operator types reaches the database only as a bound
// parameter.
struct RecordFilter {
    std::optional<QDate> from, to; // measurement dates, both inclusive
    int material = -1;             // MaterialIndex, -1 any
    QString instrument;            // exact identity text, empty any
    QString text; // part of the identity or of a read-out's source, or a record number
    int limit = ArchiveCapacity; // at most this many, newest first
};

// A record as both engines key it: the instrument's identity and the record's stored bytes (its
// number and time are among them).
struct RecordKey {
    QString instrument;
    ArchiveRecord record{};
    QVariantList Values() const; // instrument, record_no, measured_at, raw: the key's columns
};

struct FoundRecord {
    ArchiveRecord record{};
    QString instrument;
    bool coordinates = false;
    RecordKey Key() const { return {instrument, record}; }
};

// "2020-03-03 09:05:07": the record's own date and time as stored (no validation, as shown).
QString MeasuredAt(const ArchiveRecord& record);

// The columns the history keeps beside a record's bytes for its search, as the bytes (in the
// history's stored form) give them, in the order of DerivedColumnNames.
QVariantList DerivedColumns(const ArchiveRecord& stored, bool coordinates);
inline constexpr char DerivedColumnNames[] =
    "deleted, material, thickness, density, ref_density, porosity, temperature, latitude, "
    "longitude";

// The SHA-256 of a read-out's records as its layout carries them, in archive order: the whole 32
// bytes of each record in the coordinates layout (a coordinates file's content after its marker),
// the leading 22 bytes (record number to temperature) of each in the plain layout, whose tail word
// no plain file holds and the history does not keep.
QByteArray ReadoutDigest(std::span<const ArchiveRecord> records, bool coordinates);

// A read-out's records read back against the digest stored with them.
enum class DigestCheck {
    Matches,
    Differs,  // the records were changed after they were stored: never used silently
    NoDigest, // kept before digests were
    Failed,   // not read (HistoryDb::Error says why)
};

// How a record (of a file, say) stands against the read-outs of instruments in the history.
enum class StoredMatch {
    NotStored, // no read-out of an instrument holds a record of its number and time
    Same,      // one does, with the same bytes
    Differs,   // one does, but with other bytes, and none with the same
};
struct StoredComparison {
    StoredMatch match = StoredMatch::NotStored;
    // The newest read-out of an instrument holding a record of the same number and time (for
    // Differs, one whose record differs).
    qint64 readoutId = 0;
    QString instrument;
    QDateTime takenAt;
};

class HistoryDb {
public:
    // `connectionName` names this connection; each thread uses connections of its own.
    explicit HistoryDb(QString connectionName);
    ~HistoryDb();
    HistoryDb(const HistoryDb&) = delete;
    HistoryDb& operator=(const HistoryDb&) = delete;

    enum class Open {
        Ok,
        MovedAside, // a damaged or foreign file was moved aside and a new database created
        Newer,      // written by a newer program version: left as it is, not opened
        NotOwner,   // a server of an earlier schema that only its owner may upgrade
        Failed,     // see Error()
    };
    // Opens (creating it when absent) the SQLite file at `path` and brings its schema up to date
    // (tests: up to `version` only). `movedTo` receives the new name of a file moved aside.
    Open OpenLocal(const QString& path, QString* movedTo = nullptr, int version = 0);
    // Opens an existing history file that another program named (the converter's --history):
    // a file that is absent, no SQLite database or not a history of this program is refused
    // (Failed, with the reason) and left as it is, never created or moved aside.
    Open OpenExisting(const QString& path);
    struct Server {
        QString host;
        int port = 5432;
        QString database;
        QString user;
        int connectTimeoutSeconds = 5;
    };
    // Connects to the team server (password from ~/.pgpass or the libpq environment; TLS when
    // the server offers it) and brings its schema up to date (tests: up to `version` only). The
    // schema's owner brings it up to date; the program's role (vyz_client) may only use it.
    Open OpenServer(const Server& server, int version = 0);
    // Whether the server connection is encrypted (false for SQLite).
    bool Encrypted();
    bool IsOpen() const;
    bool IsServer() const { return server_; }
    void Close();
    QString Error() const { return error_; }

    // Stores a read-out and its records in one transaction; with `queue` it is also put in the
    // queue for the team server. Returns the read-out's id, or 0 on failure (nothing stored). A
    // read-out whose uid is already stored is not stored again (its id is returned).
    qint64 Store(const Readout& given, bool queue);

    std::vector<ReadoutInfo> Readouts(int limit = 10000);
    std::vector<ReadoutInfo> ReadoutsById(const std::vector<qint64>& ids);
    std::vector<FoundRecord> RecordsOf(qint64 readoutId);
    // The read-out's records and how they stand against its digest.
    DigestCheck VerifiedRecordsOf(qint64 readoutId, std::vector<FoundRecord>& records);
    // For each record (of the layout `coordinates`), how it stands against the read-outs of
    // instruments (USB, serial) in the history that hold a record of its number and time; only
    // those of `instrument` when one is given (a file has none). Compared are the bytes both
    // layouts carry. Empty on failure (Error() says why).
    std::vector<StoredComparison> DifferingFromStored(std::span<const ArchiveRecord> records,
                                                      bool coordinates,
                                                      const QString& instrument = {});
    // Newest first. `more` is set when more records match than the limit.
    std::vector<FoundRecord> Search(const RecordFilter& filter, bool* more = nullptr);
    std::vector<QString> Instruments();
    // Removes a read-out; its records go with it unless another read-out holds them too or they
    // belong to a lot.
    bool DeleteReadout(qint64 id);
    qint64 RecordTotal();

    // The queue for the team server, oldest first.
    std::vector<qint64> Queued();
    // The read-out with its records; false when it cannot be read or its records differ from its
    // digest (`check` tells which).
    bool ReadReadout(qint64 id, Readout& out, DigestCheck* check = nullptr);
    bool Dequeue(qint64 id);

    // For tests: runs inside the transaction of a read-out each time records have been written,
    // with the number written so far.
    std::function<void(int written)> afterRecordHook;
    QSqlDatabase& Database() { return db_; }

    // For the lots and the server link, which write in the same transactions and dialect.
    bool Begin();
    bool Commit();
    void Rollback();
    // Runs a statement with its values bound; false with the reason in Error().
    bool Run(QSqlQuery& q, const QString& sql, const QVariantList& values = {});
    // The engine's own spelling of the schema's placeholders ({ID}, {REF}, {BLOB}, {DOUBLE}).
    QString Dialect(const QString& sql) const;
    bool Fail(const QString& what, const QString& why);

private:
    bool exec(const QString& sql);
    std::optional<int> storedVersion();
    bool migrateTo(int version);
    bool storeRecords(const Readout& readout, qint64 readoutId);
    std::vector<ReadoutInfo> listReadouts(const QString& tail, const QVariantList& values);

    QString name_;
    QSqlDatabase db_;
    bool server_ = false;
    int version_ = 0;  // of the schema opened (below SchemaVersion() only in tests)
    QString sqlState_; // of the last statement that failed
    QString error_;
};

// Of `records`, those the history `db` holds: the same bytes (all 32 in the coordinates layout,
// 0..21 in the plain one) under the same instrument. With `adoptInstrument` (records that came
// without the instrument the history holds them under), a record takes the held one. `notHeld`
// counts the others. A lot only takes records the history holds: any other would be a record no
// office can load.
std::vector<FoundRecord> HeldRecords(HistoryDb& db, const std::vector<FoundRecord>& records,
                                     bool adoptInstrument, int* notHeld = nullptr);

} // namespace vyz::history
