// Projects, lots, their sampling plans and the lot of each record, kept in the measurement history
// beside the read-outs (the same file, the same server) and exchanged between offices through the
// server's queue like them.
//
// Every row has its own id (a UUID), so offices that create projects and lots independently never
// collide, and the same row edited in two offices is merged field by field: each editable field
// carries the time of its last change (UTC milliseconds of the office that made it), and of two
// versions of a field the later change wins; of two changes at the same millisecond the value
// whose text sorts higher wins, so that every office settles on the same value. A local edit is
// always stamped later than the value it replaces, so an office whose clock runs behind never
// loses its own edit to the value it edited; between offices the clocks decide (the rule trusts
// them to a second or so). The lot of a record is one such field per record: a record belongs to
// one lot at most, and of two offices putting it in different lots, the later wins. Sampling
// plans are never changed once drawn: a new plan is a new row, the newest the lot's current one.
#pragma once

#include "core/history/history_store.h"
#include "core/road/road_frame.h"
#include "core/road/sampling.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QVariant>
#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace vyz::history {

// When a field was changed: milliseconds since 1970, UTC.
using Stamp = qint64;

struct Project {
    QString uid; // empty for a new project: SaveProject gives it one
    QString name, customer, road;
    // The coordinate system of its drawings: "EPSG:n", a PROJ string (a local grid) or WKT. Empty
    // until the first centreline gives it one (TakeCentreline).
    QString crs;
    bool operator==(const Project&) const = default;
};

struct Lot {
    QString uid; // empty for a new lot: SaveLot gives it one
    QString projectUid;
    QString name, layer, material; // material or mix, as the contract names it
    QDate from, to;                // the days it was paved and tested; null: open
    // The centreline's vertices in the project's coordinate system and units, its parts joined
    // into one line as road::Centreline joins them; empty: none. Stored as vertices, not as the
    // file it came from: a Shapefile is several files and a GeoPackage a database, the line is
    // what the stations are measured along, and a lot read back needs no reader of line files.
    std::vector<road::Xy> centreline;
    QString centrelineSource; // the name of the file it was read from, for the operator
    std::optional<double> startStation;
    // The strip tested: a lane width centred on the centreline, or the offsets of its left and
    // right edges (right of the line positive, metres).
    std::optional<double> laneWidth, leftEdge, rightEdge;
    // Its sublots: a station interval (metres) or a tonnage (tonnes).
    std::optional<double> sublotInterval, sublotTonnage;
    bool operator==(const Lot&) const = default;
};

// A sampling plan as drawn for a lot (request, seed and points), never changed afterwards.
struct StoredPlan {
    QString uid, lotUid;
    QDateTime createdAt;
    road::SamplingPlan plan;
};

// The plan as the history keeps it (JSON; the seed as text, since JSON numbers are doubles).
QByteArray PlanToJson(const road::SamplingPlan& plan);
// The plan from untrusted bytes (another office's); nullopt with the reason when damaged.
std::optional<road::SamplingPlan> PlanFromJson(const QByteArray& bytes, QString* problem);

// The lot's centreline and stations from `frame`, which must be in the project's coordinate
// system (opened with project.crs); a project without one takes the frame's: the system the
// centreline's file declares when it is projected, else the UTM zone of the line's first point.
// False when the frame is in another system than the project's (or the geodata module cannot
// tell).
bool TakeCentreline(Project& project, Lot& lot, const road::RoadFrame& frame,
                    const QString& source);
// The frame of the lot's stored centreline; nullopt with the reason when it has none or the
// geodata module cannot place it.
std::optional<road::RoadFrame> LotFrame(const Project& project, const Lot& lot,
                                        road::RoadError& error);
// The number of equal sublots of the lot's line none of which is longer than its station
// interval; none without an interval or a line.
std::optional<int> LotSublots(const Project& project, const Lot& lot);
// The sampling plan's request for the lot: `sublots` with `seed`, across the lot's edges or lane
// (the whole width without either), clear of the lot's ends by the clearances.
road::PlanRequest LotPlanRequest(const Lot& lot, int sublots, uint64_t seed, double clearFrom,
                                 double clearTo);

// One version of a row as the merge sees it: each field's value and the time of its change.
struct FieldValue {
    QVariant value;
    Stamp stamp = 0;
};
using FieldRow = std::map<QString, FieldValue>;
// The two versions merged by the rule above.
FieldRow MergeRows(const FieldRow& a, const FieldRow& b);

// Records by date range and a box of latitude and longitude (WGS 84, degrees; west above east:
// a box across the 180th meridian). Records without a position are never in a box.
struct AreaFilter {
    std::optional<QDate> from, to; // both inclusive
    double south = -90, north = 90, west = -180, east = 180;
    QString instrument; // exact identity; empty: any
};

// A lot's records as loaded into the table.
struct LotLoad {
    std::vector<FoundRecord> records; // in measurement order, oldest first
    // Records put in the lot (by another office) that this history does not hold yet; the server
    // link fetches their read-outs.
    int missing = 0;
    // Read-outs holding the lot's records whose records differ from their SHA-256: the records
    // were changed after they were stored, and the lot must not be used as it stands.
    std::vector<ReadoutInfo> altered;
    // False until this office has fetched the lot's records from the server (a lot another
    // office made): Follow it and let the server link run.
    bool fetched = true;
    bool ok = true; // false: the history could not be read (Error())
};

// What assigning records to a lot did.
struct AssignResult {
    int moved = 0;     // put in the lot (or taken out of it)
    int already = 0;   // in the lot already (not in it, for a removal)
    int elsewhere = 0; // in another lot, left there
    bool ok = true;    // false: nothing was changed (Error() says why)
};

class LotStore {
public:
    explicit LotStore(HistoryDb& db) : db_(db) {}
    QString Error() const { return db_.Error(); }
    HistoryDb& Db() { return db_; }

    // The clock of this office's edits; tests set their own.
    std::function<Stamp()> now = [] { return QDateTime::currentMSecsSinceEpoch(); };

    // Stores an edit (a new row when its uid is empty or unknown, which the row then gets). Each
    // field whose value changed is stamped now, or just after the change it replaces if that was
    // later; the row is queued for the server.
    bool SaveProject(Project& project);
    bool SaveLot(Lot& lot);
    std::vector<Project> Projects();               // by name
    std::vector<Lot> Lots(const QString& project); // of one project (all: empty), by name
    std::optional<Project> ProjectOf(const QString& uid);
    std::optional<Lot> LotOf(const QString& uid);

    // Stores a plan drawn for the lot; its uid, empty on failure.
    QString StorePlan(const QString& lotUid, const road::SamplingPlan& plan);
    // The lot's plans, newest first; a plan another office stored damaged is left out and said
    // in `problems`.
    std::vector<StoredPlan> Plans(const QString& lotUid, QStringList* problems = nullptr);

    // The lot of each record; empty: none.
    std::vector<QString> LotsOf(const std::vector<RecordKey>& keys);
    // Moves each record that is in lot `from` (empty: in none) to lot `to` (empty: out of any),
    // in one transaction, queued for the server; `moved[i]` tells whether record i moved.
    bool MoveRecords(const std::vector<RecordKey>& keys, const QString& from, const QString& to,
                     std::vector<bool>& moved);
    // The records of the history by date range and area, oldest first; false on failure.
    bool RecordsInArea(const AreaFilter& filter, std::vector<FoundRecord>& out);
    // How many records each lot holds (lots without records left out).
    std::map<QString, int> RecordCounts();
    // The lot's records, checked against the read-outs that brought them.
    LotLoad LoadLot(const QString& lotUid);

    // This office's changes not yet on the server: projects, lots, plans, records' lots, and the
    // versions of calibrations and rule sets (history_calibrations.h).
    int PendingChanges();

    // The lots this office follows: the server link fetches their records' lots (and the
    // read-outs of their records) and keeps them current; the lots of other records it leaves on
    // the server. A lot made or edited here, or whose records were filed here, is followed; the
    // window follows a lot it loads.
    bool Follow(const QString& lotUid);

private:
    bool follow(const QString& lotUid, bool fetched);
    HistoryDb& db_;
};

} // namespace vyz::history
