/*
 * Keeps projects, lots, sampling plans and the records assigned to lots in the history database.
 * Projects and lots are rows in which each field carries its own millisecond stamp, held as JSON
 * in a stamps column, so MergeRows can reconcile two offices' versions field by field. Local edits
 * go through saveEdit, which reads the row, restamps only the fields that changed, and writes the
 * row with WriteRow, raising its revision and marking it pending. MoveRecords moves records
 * between lots inside one transaction, keyed by instrument, record number, time and raw bytes, and
 * follow records which lots this computer tracks. Plans are stored as compact JSON and checked
 * when read back.
 */
#include "core/history/history_lots.h"

#include "core/history/history_rows.h"
#include "core/history/history_sql.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <cmath>
#include <set>

namespace vyz::history {

// --- rows merged field by field ----------------------------------------------------------------

const Entity& ProjectEntity() {
    // Built once, on the first call. The order of the fields is the column order that ReadRows
    // selects and WriteRow binds.
    static const Entity e{QStringLiteral("projects"),
                          {QStringLiteral("name"), QStringLiteral("customer"),
                           QStringLiteral("road"), QStringLiteral("crs")}};
    return e;
}

const Entity& LotEntity() {
    // saveEdit looks up each of these fields with values.at, so lotValues must supply every one of
    // them; a field missing there throws std::out_of_range.
    static const Entity e{QStringLiteral("lots"),
                          {QStringLiteral("project_uid"), QStringLiteral("name"),
                           QStringLiteral("layer"), QStringLiteral("material"),
                           QStringLiteral("date_from"), QStringLiteral("date_to"),
                           QStringLiteral("centreline"), QStringLiteral("centreline_source"),
                           QStringLiteral("start_station"), QStringLiteral("lane_width"),
                           QStringLiteral("left_edge"), QStringLiteral("right_edge"),
                           QStringLiteral("sublot_interval"), QStringLiteral("sublot_tonnage")}};
    return e;
}

// Nulls equal only nulls. If either side is a double the values compare as numbers, so 2.5 and
// "2.5" are equal; otherwise they compare as text, so 1 and "1" are equal too.
bool SameValue(const QVariant& a, const QVariant& b) {
    if (a.isNull() || b.isNull()) return a.isNull() == b.isNull();
    if (a.typeId() == QMetaType::Double || b.typeId() == QMetaType::Double)
        return a.toDouble() == b.toDouble();
    return a.toString() == b.toString();
}

// The size check together with a lookup in b for each field of a proves both rows have the same
// field names. Both stamp and value must match for each field.
bool SameFields(const FieldRow& a, const FieldRow& b) {
    if (a.size() != b.size()) return false;
    for (const auto& [field, value] : a) {
        const auto other = b.find(field);
        if (other == b.end() || other->second.stamp != value.stamp ||
            !SameValue(other->second.value, value.value))
            return false;
    }
    return true;
}

// Starts from a and takes b's field where a lacks it or b's stamp is later. For example, a's name
// "Z" stamped 100 loses to b's "A" stamped 101, and at equal stamps "B" beats "A".
FieldRow MergeRows(const FieldRow& a, const FieldRow& b) {
    FieldRow out = a;
    for (const auto& [field, theirs] : b) {
        const auto mine = out.find(field);
        if (mine == out.end()) {
            out[field] = theirs;
            continue;
        }
        const FieldValue& m = mine->second;
        // Of two changes at the same millisecond, the value whose text sorts higher: the same
        // choice in every office, whichever version it holds.
        const auto text = [](const QVariant& v) { return v.isNull() ? QString() : v.toString(); };
        // A null counts as empty text, so on a tie it loses to any non-empty value.
        if (theirs.stamp > m.stamp ||
            (theirs.stamp == m.stamp && text(theirs.value) > text(m.value)))
            mine->second = theirs;
    }
    return out;
}

// `where` is pasted into the SQL as it stands, so callers pass fixed text with ? marks and bind
// their data through `values`. The columns come out as uid at 0, the fields at 1..n, stamps at
// n+1, revision at n+2 and server_seq at n+3; for projects (n = 4) that puts stamps at 5 and
// server_seq at 7.
bool ReadRows(HistoryDb& db, const Entity& e, const QString& where, const QVariantList& values,
              std::vector<StoredRow>& out) {
    // Cleared first, so a failed query leaves `out` empty.
    out.clear();
    QSqlQuery q(db.Database());
    // The revision counts this computer's edits; the server keeps none.
    const QString sql =
        QStringLiteral("SELECT uid, %1, stamps, %2, server_seq FROM %3 WHERE %4")
            .arg(e.fields.join(QStringLiteral(", ")),
                 db.IsServer() ? QStringLiteral("0") : QStringLiteral("revision"), e.table, where);
    if (!db.Run(q, sql, values)) return false;
    const int n = int(e.fields.size());
    while (q.next()) {
        StoredRow row;
        row.uid = q.value(0).toString();
        // Missing or unreadable stamps JSON gives an empty object, and each field then gets stamp
        // 0, which any stamped version from elsewhere beats in MergeRows.
        const QJsonObject stamps =
            QJsonDocument::fromJson(q.value(n + 1).toString().toUtf8()).object();
        for (int i = 0; i < n; ++i)
            row.fields[e.fields[i]] = {q.value(i + 1), stamps.value(e.fields[i]).toInteger()};
        row.revision = q.value(n + 2).toLongLong();
        row.seq = q.value(n + 3).toLongLong();
        out.push_back(std::move(row));
    }
    return true;
}

// The row must hold every entity field, because row.fields.at throws otherwise. Values are bound
// as the fields in entity order, then stamps, then the uid for an update. Edit raises revision and
// sets pending. Server draws server_seq from the sequence. Any other mode writes only the fields
// and stamps on update.
bool WriteRow(HistoryDb& db, const Entity& e, const StoredRow& row, bool exists, RowWrite how) {
    QJsonObject stamps;
    QVariantList values;
    for (const QString& field : e.fields) {
        const FieldValue& f = row.fields.at(field);
        stamps.insert(field, f.stamp);
        values << f.value;
    }
    values << QString::fromUtf8(QJsonDocument(stamps).toJson(QJsonDocument::Compact));
    // Put into the SQL as text, not bound, so the database draws the number when the row is
    // written.
    const QString next = QStringLiteral("nextval('vyz_changes')");
    QString sql;
    if (exists) {
        QStringList sets;
        for (const QString& field : e.fields)
            sets << field + QStringLiteral(" = ?");
        sets << QStringLiteral("stamps = ?");
        if (how == RowWrite::Edit)
            sets << QStringLiteral("revision = revision + 1") << QStringLiteral("pending = 1");
        if (how == RowWrite::Server) sets << QStringLiteral("server_seq = ") + next;
        sql = QStringLiteral("UPDATE %1 SET %2 WHERE uid = ?")
                  .arg(e.table, sets.join(QStringLiteral(", ")));
        values << row.uid;
    } else {
        QStringList columns = e.fields;
        // One ? for each field plus one for stamps; the uid's ? is the literal at the start of
        // VALUES (?, %3). For a new project edit the columns are uid, name, customer, road, crs,
        // stamps, revision and pending, with revision and pending written as 1.
        QStringList marks(e.fields.size() + 1, QStringLiteral("?"));
        columns.prepend(QStringLiteral("uid"));
        // The uid goes to the front of the values to match the uid column that was put first.
        values.prepend(row.uid);
        columns << QStringLiteral("stamps");
        if (how == RowWrite::Server) {
            columns << QStringLiteral("server_seq");
            marks << next;
        } else {
            const bool edit = how == RowWrite::Edit;
            columns << QStringLiteral("revision") << QStringLiteral("pending");
            marks << QString::number(edit ? 1 : 0) << QString::number(edit ? 1 : 0);
        }
        sql =
            QStringLiteral("INSERT INTO %1 (%2) VALUES (?, %3)")
                .arg(e.table, columns.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")));
    }
    QSqlQuery q(db.Database());
    return db.Run(q, sql, values);
}

// --- projects and lots as rows ------------------------------------------------------------------

namespace {

QString newUid() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// An absent number is stored as a null, which SameValue compares only with nulls and optionalOf
// turns back into nullopt.
QVariant optionalValue(const std::optional<double>& v) {
    return v ? QVariant(*v) : Null<double>();
}
std::optional<double> optionalOf(const QVariant& v) {
    if (v.isNull()) return std::nullopt;
    return v.toDouble();
}

// An invalid date is stored as empty text; QDate::fromString in lotOf turns that back into an
// invalid date.
QString dateText(const QDate& d) {
    return d.isValid() ? d.toString(Qt::ISODate) : QStringLiteral("");
}

// The centreline as JSON: [[x, y], ...], each number in the fewest digits that read back the same.
QString centrelineText(const std::vector<road::Xy>& vertices) {
    // No vertices are stored as empty text, which centrelineOf reads back as no vertices because
    // it parses to an empty array.
    if (vertices.empty()) return QStringLiteral("");
    QJsonArray line;
    for (const road::Xy& p : vertices)
        line.append(QJsonArray{p.x, p.y});
    return QString::fromUtf8(QJsonDocument(line).toJson(QJsonDocument::Compact));
}
// A centreline another office wrote damaged is no centreline.
std::vector<road::Xy> centrelineOf(const QString& text) {
    std::vector<road::Xy> out;
    const QJsonArray line = QJsonDocument::fromJson(text.toUtf8()).array();
    for (const QJsonValue& v : line) {
        const QJsonArray p = v.toArray();
        if (p.size() != 2 || !p[0].isDouble() || !p[1].isDouble()) return {};
        out.push_back({p[0].toDouble(), p[1].toDouble()});
    }
    return out;
}

// Supplies a value for every ProjectEntity field, as saveEdit's values.at requires.
std::map<QString, QVariant> projectValues(const Project& p) {
    return {{QStringLiteral("name"), NotNull(p.name)},
            {QStringLiteral("customer"), NotNull(p.customer)},
            {QStringLiteral("road"), NotNull(p.road)},
            {QStringLiteral("crs"), NotNull(p.crs)}};
}

// row.fields.at throws on a missing field; rows from ReadRows hold every entity field.
Project projectOf(const StoredRow& row) {
    auto text = [&](const char* field) {
        return row.fields.at(QLatin1String(field)).value.toString();
    };
    return {row.uid, text("name"), text("customer"), text("road"), text("crs")};
}

// The keys must match the LotEntity field names exactly.
std::map<QString, QVariant> lotValues(const Lot& l) {
    return {{QStringLiteral("project_uid"), NotNull(l.projectUid)},
            {QStringLiteral("name"), NotNull(l.name)},
            {QStringLiteral("layer"), NotNull(l.layer)},
            {QStringLiteral("material"), NotNull(l.material)},
            {QStringLiteral("date_from"), dateText(l.from)},
            {QStringLiteral("date_to"), dateText(l.to)},
            {QStringLiteral("centreline"), centrelineText(l.centreline)},
            {QStringLiteral("centreline_source"), NotNull(l.centrelineSource)},
            {QStringLiteral("start_station"), optionalValue(l.startStation)},
            {QStringLiteral("lane_width"), optionalValue(l.laneWidth)},
            {QStringLiteral("left_edge"), optionalValue(l.leftEdge)},
            {QStringLiteral("right_edge"), optionalValue(l.rightEdge)},
            {QStringLiteral("sublot_interval"), optionalValue(l.sublotInterval)},
            {QStringLiteral("sublot_tonnage"), optionalValue(l.sublotTonnage)}};
}

// Reverses lotValues: empty dates become invalid dates, null numbers become nullopt, and a damaged
// centreline becomes empty.
Lot lotOf(const StoredRow& row) {
    auto value = [&](const char* field) { return row.fields.at(QLatin1String(field)).value; };
    Lot l;
    l.uid = row.uid;
    l.projectUid = value("project_uid").toString();
    l.name = value("name").toString();
    l.layer = value("layer").toString();
    l.material = value("material").toString();
    l.from = QDate::fromString(value("date_from").toString(), Qt::ISODate);
    l.to = QDate::fromString(value("date_to").toString(), Qt::ISODate);
    l.centreline = centrelineOf(value("centreline").toString());
    l.centrelineSource = value("centreline_source").toString();
    l.startStation = optionalOf(value("start_station"));
    l.laneWidth = optionalOf(value("lane_width"));
    l.leftEdge = optionalOf(value("left_edge"));
    l.rightEdge = optionalOf(value("right_edge"));
    l.sublotInterval = optionalOf(value("sublot_interval"));
    l.sublotTonnage = optionalOf(value("sublot_tonnage"));
    return l;
}

// This office's edit of a row: each changed field stamped now, or just after the change it
// replaces when that is later (a clock set back never lets an edit lose to what it edited).
bool saveEdit(HistoryDb& db, const Entity& e, const QString& uid,
              const std::map<QString, QVariant>& values, Stamp now) {
    // All of this runs in one transaction: read the row, compare each field, and write only if the
    // row is new or a value changed. An unchanged field keeps its old stamp, so it never overrides
    // another office's later change to that field. If the old stamp is 5000 and the clock reads
    // 4000, the new stamp is 5001. If nothing changed, nothing is written and revision and pending
    // stay as they were.
    if (!db.Begin()) return false;
    std::vector<StoredRow> rows;
    if (!ReadRows(db, e, QStringLiteral("uid = ?"), {uid}, rows)) {
        db.Rollback();
        return false;
    }
    const bool exists = !rows.empty();
    StoredRow row{uid, {}, 0, 0};
    bool changed = !exists;
    for (const QString& field : e.fields) {
        const QVariant& v = values.at(field);
        if (!exists) {
            row.fields[field] = {v, now};
            continue;
        }
        const FieldValue& old = rows[0].fields[field];
        if (SameValue(old.value, v)) {
            row.fields[field] = old;
        } else {
            row.fields[field] = {v, std::max(now, old.stamp + 1)};
            changed = true;
        }
    }
    if (changed && !WriteRow(db, e, row, exists, RowWrite::Edit)) {
        db.Rollback();
        return false;
    }
    return db.Commit();
}

} // namespace

// The new uid is written back into the caller's project, so saving the same object again updates
// the same row.
bool LotStore::SaveProject(Project& project) {
    if (project.uid.isEmpty()) project.uid = newUid();
    return saveEdit(db_, ProjectEntity(), project.uid, projectValues(project), now());
}

bool LotStore::SaveLot(Lot& lot) {
    // The project must exist in this database, or the lot is refused.
    if (!ProjectOf(lot.projectUid))
        return db_.Fail(lot.projectUid, QStringLiteral("no such project"));
    if (lot.uid.isEmpty()) lot.uid = newUid();
    // A lot made here has nothing on the server to fetch.
    const bool made = !LotOf(lot.uid);
    return saveEdit(db_, LotEntity(), lot.uid, lotValues(lot), now()) && follow(lot.uid, made);
}

bool LotStore::Follow(const QString& lotUid) {
    return follow(lotUid, false);
}

bool LotStore::follow(const QString& lotUid, bool fetched) {
    // The server tracks no lots, and an empty uid, the "no lot" side of a move, is not tracked.
    if (db_.IsServer() || lotUid.isEmpty()) return true;
    QSqlQuery q(db_.Database());
    // ON CONFLICT DO NOTHING keeps an existing row as it is, so following a lot again never
    // changes its fetched flag.
    return db_.Run(q,
                   QStringLiteral("INSERT INTO followed_lots (lot_uid, fetched) VALUES (?, ?) ON "
                                  "CONFLICT (lot_uid) DO NOTHING"),
                   {lotUid, fetched ? 1 : 0});
}

std::vector<Project> LotStore::Projects() {
    std::vector<StoredRow> rows;
    std::vector<Project> out;
    // Sorting by uid after name keeps the order stable when names repeat. A failed query yields an
    // empty list, the same as having no projects.
    if (!ReadRows(db_, ProjectEntity(), QStringLiteral("1 = 1 ORDER BY name, uid"), {}, rows))
        return out;
    for (const StoredRow& row : rows)
        out.push_back(projectOf(row));
    return out;
}

std::vector<Lot> LotStore::Lots(const QString& project) {
    std::vector<StoredRow> rows;
    std::vector<Lot> out;
    // An empty project uid lists every lot.
    const bool all = project.isEmpty();
    if (!ReadRows(db_, LotEntity(),
                  all ? QStringLiteral("1 = 1 ORDER BY name, uid")
                      : QStringLiteral("project_uid = ? ORDER BY name, uid"),
                  all ? QVariantList{} : QVariantList{project}, rows))
        return out;
    for (const StoredRow& row : rows)
        out.push_back(lotOf(row));
    return out;
}

std::optional<Project> LotStore::ProjectOf(const QString& uid) {
    std::vector<StoredRow> rows;
    // nullopt covers both a failed query and no such row.
    if (!ReadRows(db_, ProjectEntity(), QStringLiteral("uid = ?"), {uid}, rows) || rows.empty())
        return std::nullopt;
    return projectOf(rows[0]);
}

std::optional<Lot> LotStore::LotOf(const QString& uid) {
    std::vector<StoredRow> rows;
    if (!ReadRows(db_, LotEntity(), QStringLiteral("uid = ?"), {uid}, rows) || rows.empty())
        return std::nullopt;
    return lotOf(rows[0]);
}

// --- centrelines ---------------------------------------------------------------------------------

bool TakeCentreline(Project& project, Lot& lot, const road::RoadFrame& frame,
                    const QString& source) {
    // If the project already has a system, it is described through the geodata module and must
    // have the same definition as the frame's, or the call returns false and changes neither
    // project nor lot. Otherwise the project adopts the frame's system.
    const std::string& crs = frame.Crs().definition;
    if (!project.crs.isEmpty()) {
        // The project's system as PROJ reads it ("32637" is "EPSG:32637").
        road::RoadError error;
        road::CrsInfo own;
        const road::GeodataModule* geo = road::Geodata(error);
        if (!geo || !geo->describeCrs(project.crs.toStdString(), own, error) ||
            own.definition != crs)
            return false;
    }
    if (project.crs.isEmpty()) project.crs = QString::fromStdString(crs);
    lot.centreline.clear();
    // Vertices are divided by metres per unit before storing; with 2 metres per unit a vertex at x
    // = 100 is stored as 50.
    const double unit = frame.Crs().metresPerUnit;
    for (const road::Xy& p : frame.Line().Vertices())
        lot.centreline.push_back({p.x / unit, p.y / unit});
    lot.startStation = frame.Line().StartStation();
    lot.centrelineSource = source;
    return true;
}

std::optional<road::RoadFrame> LotFrame(const Project& project, const Lot& lot,
                                        road::RoadError& error) {
    // Fewer than two vertices cannot make a line; the error names the lot.
    if (lot.centreline.size() < 2) {
        error = {road::RoadFault::NoLine, lot.name.toStdString(), {}};
        return std::nullopt;
    }
    // The stored vertices go back with the project's system, and the start station defaults to 0
    // when unset.
    return road::RoadFrame::FromVertices(lot.centreline, project.crs.toStdString(),
                                         lot.startStation.value_or(0), error);
}

std::optional<int> LotSublots(const Project& project, const Lot& lot) {
    road::RoadError error;
    // No interval, or a zero or negative one, gives no count.
    if (!lot.sublotInterval || *lot.sublotInterval <= 0) return std::nullopt;
    const std::optional<road::RoadFrame> f = LotFrame(project, lot, error);
    if (!f) return std::nullopt;
    const double length = f->Line().EndStation() - f->Line().StartStation();
    // The 1e-9 keeps an exact multiple from rounding up. A length of 300 with an interval of 100
    // gives 3 even if the division yields 3.0000000001, while 301 gives ceil(3.01) = 4. A zero
    // length gives 0.
    return int(std::ceil(length / *lot.sublotInterval - 1e-9));
}

road::PlanRequest LotPlanRequest(const Lot& lot, int sublots, uint64_t seed, double clearFrom,
                                 double clearTo) {
    road::PlanRequest request;
    request.sublots = sublots;
    request.seed = seed;
    // Explicit edges come first, and a missing one counts as 0. Otherwise the lane width is
    // centred: 3.5 gives -1.75 to 1.75. With neither, the request's own defaults stay.
    if (lot.leftEdge || lot.rightEdge) {
        request.stripFrom = lot.leftEdge.value_or(0);
        request.stripTo = lot.rightEdge.value_or(0);
    } else if (lot.laneWidth) {
        request.stripFrom = -*lot.laneWidth / 2;
        request.stripTo = *lot.laneWidth / 2;
    }
    request.clearFrom = clearFrom;
    request.clearTo = clearTo;
    return request;
}

// --- sampling plans ------------------------------------------------------------------------------

QByteArray PlanToJson(const road::SamplingPlan& plan) {
    const road::PlanRequest& r = plan.request;
    // The seed is written as decimal text because JSON numbers are doubles and cannot hold every
    // 64-bit value exactly; PlanFromJson reads it back with toULongLong.
    QJsonObject request{{QStringLiteral("sublots"), r.sublots},
                        {QStringLiteral("seed"), QString::number(r.seed)},
                        {QStringLiteral("stripFrom"), r.stripFrom},
                        {QStringLiteral("stripTo"), r.stripTo},
                        {QStringLiteral("clearFrom"), r.clearFrom},
                        {QStringLiteral("clearTo"), r.clearTo}};
    // The optional lot bounds are left out when absent, and PlanFromJson's `optional` then reads
    // them as nullopt.
    if (r.lotStart) request.insert(QStringLiteral("lotStart"), *r.lotStart);
    if (r.lotEnd) request.insert(QStringLiteral("lotEnd"), *r.lotEnd);
    if (r.lotLength) request.insert(QStringLiteral("lotLength"), *r.lotLength);
    QJsonArray points;
    for (const road::PlannedPoint& p : plan.points)
        points.append(QJsonObject{{QStringLiteral("sublot"), p.sublot},
                                  {QStringLiteral("from"), p.from},
                                  {QStringLiteral("to"), p.to},
                                  {QStringLiteral("station"), p.station},
                                  {QStringLiteral("offset"), p.offset},
                                  {QStringLiteral("x"), p.position.x},
                                  {QStringLiteral("y"), p.position.y},
                                  {QStringLiteral("latitude"), p.latitude},
                                  {QStringLiteral("longitude"), p.longitude}});
    return QJsonDocument(QJsonObject{{QStringLiteral("request"), request},
                                     {QStringLiteral("lotStart"), plan.lotStart},
                                     {QStringLiteral("lotEnd"), plan.lotEnd},
                                     {QStringLiteral("points"), points}})
        .toJson(QJsonDocument::Compact);
}

// Only the first problem found is kept, because `missing` is set only while empty. A missing or
// non-finite number reads as 0 and names its key. A plan declaring 3 sublots but holding 2 points
// fails with "points".
std::optional<road::SamplingPlan> PlanFromJson(const QByteArray& bytes, QString* problem) {
    QString missing;
    // A number the plan must hold: finite, where the key says.
    auto number = [&](const QJsonObject& o, const char* key) {
        const QJsonValue v = o.value(QLatin1String(key));
        if (!v.isDouble() || !std::isfinite(v.toDouble())) {
            if (missing.isEmpty()) missing = QLatin1String(key);
            return 0.0;
        }
        return v.toDouble();
    };
    // An absent key is nullopt, but a present key that is not a finite number is still a problem.
    auto optional = [&](const QJsonObject& o, const char* key) -> std::optional<double> {
        if (!o.contains(QLatin1String(key))) return std::nullopt;
        return number(o, key);
    };
    QJsonParseError parse{};
    const QJsonObject root = QJsonDocument::fromJson(bytes, &parse).object();
    const QJsonObject r = root.value(QStringLiteral("request")).toObject();
    road::SamplingPlan plan;
    plan.request.sublots = int(number(r, "sublots"));
    bool seedOk = false;
    plan.request.seed = r.value(QStringLiteral("seed")).toString().toULongLong(&seedOk);
    if (!seedOk && missing.isEmpty()) missing = QStringLiteral("seed");
    plan.request.lotStart = optional(r, "lotStart");
    plan.request.lotEnd = optional(r, "lotEnd");
    plan.request.lotLength = optional(r, "lotLength");
    plan.request.stripFrom = number(r, "stripFrom");
    plan.request.stripTo = number(r, "stripTo");
    plan.request.clearFrom = number(r, "clearFrom");
    plan.request.clearTo = number(r, "clearTo");
    plan.lotStart = number(root, "lotStart");
    plan.lotEnd = number(root, "lotEnd");
    const QJsonArray points = root.value(QStringLiteral("points")).toArray();
    for (const QJsonValue& v : points) {
        const QJsonObject o = v.toObject();
        road::PlannedPoint p;
        p.sublot = int(number(o, "sublot"));
        p.from = number(o, "from");
        p.to = number(o, "to");
        p.station = number(o, "station");
        p.offset = number(o, "offset");
        p.position = {number(o, "x"), number(o, "y")};
        p.latitude = number(o, "latitude");
        p.longitude = number(o, "longitude");
        plan.points.push_back(p);
    }
    if (missing.isEmpty() &&
        (plan.request.sublots < 1 || int(points.size()) != plan.request.sublots))
        missing = QStringLiteral("points");
    // A parse error replaces any earlier problem, since every field of broken JSON reads as
    // missing anyway.
    if (parse.error != QJsonParseError::NoError) missing = parse.errorString();
    if (!missing.isEmpty()) {
        if (problem) *problem = missing;
        return std::nullopt;
    }
    return plan;
}

// Each stored plan gets a new uid and is marked pending. It returns an empty string if the insert
// fails.
QString LotStore::StorePlan(const QString& lotUid, const road::SamplingPlan& plan) {
    const QString uid = newUid();
    QSqlQuery q(db_.Database());
    if (!db_.Run(q,
                 QStringLiteral("INSERT INTO plans (uid, lot_uid, created_at, content, pending) "
                                "VALUES (?, ?, ?, ?, 1)"),
                 {uid, lotUid, TimeText(QDateTime::fromMSecsSinceEpoch(now(), Qt::UTC)),
                  QString::fromUtf8(PlanToJson(plan))}))
        return {};
    return uid;
}

// Newest first, with uid breaking ties. Plans that cannot be read are skipped and reported as
// "uid: problem" when `problems` is given.
std::vector<StoredPlan> LotStore::Plans(const QString& lotUid, QStringList* problems) {
    std::vector<StoredPlan> out;
    QSqlQuery q(db_.Database());
    if (!db_.Run(q,
                 QStringLiteral("SELECT uid, created_at, content FROM plans WHERE lot_uid = ? "
                                "ORDER BY created_at DESC, uid DESC"),
                 {lotUid}))
        return out;
    while (q.next()) {
        QString problem;
        std::optional<road::SamplingPlan> plan =
            PlanFromJson(q.value(2).toString().toUtf8(), &problem);
        if (!plan) {
            if (problems) *problems << q.value(0).toString() + QStringLiteral(": ") + problem;
            continue;
        }
        out.push_back({q.value(0).toString(), lotUid, TimeOf(q.value(1).toString()), *plan});
    }
    return out;
}

// --- records in lots -----------------------------------------------------------------------------

QString KeyMatch(const QString& alias) {
    // Joins the given alias to the VALUES table v on all four key columns; a record matches only
    // if its raw bytes are equal too.
    return QStringLiteral("%1.instrument = v.instrument AND %1.record_no = v.record_no AND "
                          "%1.measured_at = v.measured_at AND %1.raw = v.raw")
        .arg(alias);
}

QString KeyBatch(const HistoryDb& db, const std::vector<RecordKey>& keys, size_t first, int rows,
                 QVariantList& values) {
    // Each key's values are preceded by its index in `keys`, bound as pos, so result rows map back
    // to the caller's positions.
    for (size_t i = first; i < first + size_t(rows); ++i)
        values << int(i) << keys[i].Values();
    return db.Dialect(
        QStringLiteral("WITH v (pos, instrument, record_no, measured_at, raw) AS "
                       "(VALUES ") +
        Repeated(QStringLiteral("(CAST(? AS INTEGER), ") + QLatin1String(KeyTuple).mid(1), rows) +
        QStringLiteral(") "));
}

// The result has one entry per key, empty for a key in no lot. Any failed batch returns an empty
// vector rather than keys.size() entries. 95 keys run as batches of 40, 40 and 15.
std::vector<QString> LotStore::LotsOf(const std::vector<RecordKey>& keys) {
    std::vector<QString> out(keys.size());
    constexpr int Batch = 40;
    for (size_t first = 0; first < keys.size(); first += Batch) {
        const int rows = int(std::min<size_t>(Batch, keys.size() - first));
        QVariantList values;
        const QString sql =
            KeyBatch(db_, keys, first, rows, values) +
            QStringLiteral("SELECT v.pos, a.lot_uid FROM v JOIN assignments a ON ") +
            KeyMatch(QStringLiteral("a")) + QStringLiteral(" WHERE a.lot_uid IS NOT NULL");
        QSqlQuery q(db_.Database());
        if (!db_.Run(q, sql, values)) return {};
        while (q.next())
            out[size_t(q.value(0).toInt())] = q.value(1).toString();
    }
    return out;
}

// In one transaction, each key moves only if its current lot is `from` and not `to`. On any
// failure everything rolls back and every entry of `moved` is false. Moving key K from "A" to ""
// sets it to null; a key in "B" is skipped and stays false.
bool LotStore::MoveRecords(const std::vector<RecordKey>& keys, const QString& from,
                           const QString& to, std::vector<bool>& moved) {
    moved.assign(keys.size(), false);
    if (!db_.Begin()) return false;
    const QString where =
        QStringLiteral(" WHERE instrument = ? AND record_no = ? AND measured_at = ? AND raw = ?");
    QSqlQuery read(db_.Database()), update(db_.Database()), insert(db_.Database());
    read.prepare(QStringLiteral("SELECT lot_uid, stamp FROM assignments") + where);
    update.prepare(QStringLiteral("UPDATE assignments SET lot_uid = ?, stamp = ?, revision = "
                                  "revision + 1, pending = 1") +
                   where);
    insert.prepare(QStringLiteral("INSERT INTO assignments (instrument, record_no, measured_at, "
                                  "raw, lot_uid, stamp, revision, pending) VALUES (?, ?, ?, ?, ?, "
                                  "?, 1, 1)"));
    // No lot is written as SQL null; LotsOf and RecordCounts leave such rows out with IS NOT NULL.
    const QVariant target = to.isEmpty() ? Null<QString>() : QVariant(to);
    const Stamp time = now();
    auto failed = [&](const QSqlQuery& q) {
        db_.Fail(QStringLiteral("assignments"), q.lastError().text());
        db_.Rollback();
        moved.assign(keys.size(), false);
        return false;
    };
    for (size_t i = 0; i < keys.size(); ++i) {
        const QVariantList key = keys[i].Values();
        for (int k = 0; k < 4; ++k)
            read.bindValue(k, key[k]);
        if (!read.exec()) return failed(read);
        const bool exists = read.next();
        // A record with no assignment row and one whose lot_uid is null both read as "", so a move
        // from "" covers both.
        const QString current = exists ? read.value(0).toString() : QString();
        const Stamp stamp = exists ? read.value(1).toLongLong() : 0;
        // Releases the result so the prepared read can be bound again on the next key.
        read.finish();
        // A key also stays put when `from` equals `to`.
        if (current != from || current == to) continue;
        QSqlQuery& write = exists ? update : insert;
        // The update binds lot and stamp and then the four key values for its WHERE; the insert
        // binds the four key values and then lot and stamp, matching each statement's ? order. The
        // new stamp is at least one past the old one.
        const QVariantList values = exists ? QVariantList{target, std::max(time, stamp + 1)} + key
                                           : key + QVariantList{target, time};
        for (int k = 0; k < values.size(); ++k)
            write.bindValue(k, values[k]);
        if (!write.exec()) return failed(write);
        moved[i] = true;
    }
    // Both lots become followed within the same transaction; an empty side is skipped by follow.
    if (!follow(from, false) || !follow(to, false)) {
        db_.Rollback();
        moved.assign(keys.size(), false);
        return false;
    }
    if (!db_.Commit()) {
        db_.Rollback();
        moved.assign(keys.size(), false);
        return false;
    }
    return true;
}

// The end date is inclusive because the query asks for less than the next day. When west > east
// the longitude range crosses ±180: west 170 and east -170 accept both 175 and -175. Only records
// flagged as having coordinates are read, and each must yield a position.
bool LotStore::RecordsInArea(const AreaFilter& f, std::vector<FoundRecord>& out) {
    out.clear();
    QString sql = QStringLiteral("SELECT raw, instrument, coordinates FROM records WHERE "
                                 "coordinates = 1");
    QVariantList values;
    if (f.from) {
        sql += QStringLiteral(" AND measured_at >= ?");
        values << f.from->toString(QStringLiteral("yyyy-MM-dd"));
    }
    if (f.to) {
        sql += QStringLiteral(" AND measured_at < ?");
        values << f.to->addDays(1).toString(QStringLiteral("yyyy-MM-dd"));
    }
    if (!f.instrument.isEmpty()) {
        sql += QStringLiteral(" AND instrument = ?");
        values << f.instrument;
    }
    sql += QStringLiteral(" ORDER BY measured_at, record_no, id");
    QSqlQuery q(db_.Database());
    if (!db_.Run(q, sql, values)) return false;
    while (q.next()) {
        const ArchiveRecord record = FromRaw(q.value(0).toByteArray());
        const std::optional<road::LatLon> p = road::RecordPosition(record);
        if (!p || p->latitude < f.south || p->latitude > f.north) continue;
        const bool inLongitude = f.west <= f.east
                                     ? p->longitude >= f.west && p->longitude <= f.east
                                     : p->longitude >= f.west || p->longitude <= f.east;
        if (inLongitude) out.push_back({record, q.value(1).toString(), true});
    }
    return true;
}

std::map<QString, int> LotStore::RecordCounts() {
    std::map<QString, int> out;
    QSqlQuery q(db_.Database());
    // A failed query yields an empty map, the same as no assigned records.
    if (db_.Run(q, QStringLiteral("SELECT lot_uid, COUNT(*) FROM assignments WHERE lot_uid IS NOT "
                                  "NULL GROUP BY lot_uid")))
        while (q.next())
            out[q.value(0).toString()] = q.value(1).toInt();
    return out;
}

// On any failed query, ok is false and the partly filled result is returned at once.
LotLoad LotStore::LoadLot(const QString& lotUid) {
    LotLoad out;
    QSqlQuery q(db_.Database());
    if (!db_.Run(q, QStringLiteral("SELECT fetched FROM followed_lots WHERE lot_uid = ?"),
                 {lotUid})) {
        out.ok = false;
        return out;
    }
    // A lot that is not followed has no row, so fetched is false.
    out.fetched = q.next() && q.value(0).toInt() != 0;
    if (!db_.Run(
            q,
            QStringLiteral("SELECT rec.raw, rec.instrument, rec.coordinates FROM assignments a "
                           "JOIN records rec ON ") +
                AssignedRecord +
                QStringLiteral(" WHERE a.lot_uid = ? ORDER BY rec.measured_at, "
                               "rec.record_no, rec.instrument, rec.id"),
            {lotUid})) {
        out.ok = false;
        return out;
    }
    while (q.next())
        out.records.push_back(
            {FromRaw(q.value(0).toByteArray()), q.value(1).toString(), q.value(2).toInt() != 0});
    if (!db_.Run(q,
                 QStringLiteral("SELECT COUNT(*) FROM assignments a WHERE a.lot_uid = ? AND NOT "
                                "EXISTS (SELECT 1 FROM records rec WHERE ") +
                     AssignedRecord + QStringLiteral(")"),
                 {lotUid}) ||
        !q.next()) {
        out.ok = false;
        return out;
    }
    // These are assignments whose key matches no stored record.
    out.missing = q.value(0).toInt();
    // Every read-out holding a record of the lot's number and time is checked: a record changed
    // after it was stored no longer matches the lot's key, but its read-out still tells.
    if (!db_.Run(q,
                 QStringLiteral("SELECT DISTINCT rr.readout_id FROM assignments a JOIN records rec "
                                "ON rec.instrument = a.instrument AND rec.record_no = a.record_no "
                                "AND rec.measured_at = a.measured_at JOIN readout_records rr ON "
                                "rr.record_id = rec.id WHERE a.lot_uid = ?"),
                 {lotUid})) {
        out.ok = false;
        return out;
    }
    std::vector<qint64> readouts, altered;
    while (q.next())
        readouts.push_back(q.value(0).toLongLong());
    // Failed stops the load; Differs adds the read-out to those reported as altered.
    for (const qint64 id : readouts) {
        std::vector<FoundRecord> records;
        const DigestCheck check = db_.VerifiedRecordsOf(id, records);
        if (check == DigestCheck::Failed) {
            out.ok = false;
            return out;
        }
        if (check == DigestCheck::Differs) altered.push_back(id);
    }
    out.altered = db_.ReadoutsById(altered);
    return out;
}

int LotStore::PendingChanges() {
    QSqlQuery q(db_.Database());
    // Sums rows marked pending across six tables. A failure returns 0, the same as nothing
    // pending.
    if (!db_.Run(q, QStringLiteral("SELECT (SELECT COUNT(*) FROM projects WHERE pending = 1) + "
                                   "(SELECT COUNT(*) FROM lots WHERE pending = 1) + (SELECT "
                                   "COUNT(*) FROM plans WHERE pending = 1) + (SELECT COUNT(*) FROM "
                                   "assignments WHERE pending = 1) + (SELECT COUNT(*) FROM "
                                   "calibrations WHERE pending = 1) + (SELECT COUNT(*) FROM "
                                   "rule_sets WHERE pending = 1)")) ||
        !q.next())
        return 0;
    return q.value(0).toInt();
}

} // namespace vyz::history
