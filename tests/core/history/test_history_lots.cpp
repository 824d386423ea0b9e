// Projects, lots, sampling plans and the lots of records in real SQLite files: the merge rule,
// edits stamped field by field, plans kept exactly, centrelines kept as vertices and placed again
// through PROJ (linked in), one lot per record, undo and redo of the lot's steps, records by date
// and area, and loading a lot with its records checked against their read-outs.
#include "core/history/history_lot_editor.h"
#include "core/history/history_lots.h"
#include "core/history/history_rows.h"
#include "core/record/text_pair.h"
#include "core/road/road_frame.h"
#include "support/history_fixture.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QUndoStack>
#include <cmath>
#include <limits>

using namespace vyz;
using namespace vyz::history;

namespace {

// Builds a FieldRow from (name, value, stamp) triples. Each name becomes a key holding its value
// and stamp, so a name given twice keeps only the later triple.
FieldRow row(std::initializer_list<std::tuple<const char*, QVariant, Stamp>> fields) {
    FieldRow out;
    for (const auto& [name, value, stamp] : fields)
        out[QLatin1String(name)] = {value, stamp};
    return out;
}

// Renders a row as space-separated name=value@stamp items in the row's own iteration order, for
// example "name=B@200 layer=base@300". It is used only to make a failed merge readable.
QString describe(const FieldRow& r) {
    QStringList parts;
    for (const auto& [field, v] : r)
        parts << QStringLiteral("%1=%2@%3").arg(field, v.value.toString()).arg(v.stamp);
    return parts.join(u' ');
}

// A record at a position (degrees) on a day of January 2024.
ArchiveRecord placedRecord(int number, double latitude, double longitude, int day) {
    // The record number also sets the time of day: second is number % 60 and minute is number / 60
    // % 60, at 09 h. Record 7 on day 3 is therefore 09:00:07 on 3 January. Records 1 to 9 on the
    // same day never share a time, and their number order is their time order.
    return testsupport::MakeRecord({.number = number,
                                    .second = number % 60,
                                    .minute = number / 60 % 60,
                                    .hour = 9,
                                    .day = day,
                                    .month = 1,
                                    .year = 24,
                                    .material = 2,
                                    .depth = 40,
                                    .density = 2310.0f,
                                    .refDensity = 2450.0f,
                                    .temperature = 30.0f,
                                    .latitude = testsupport::CoordinateField(latitude),
                                    .longitude = testsupport::CoordinateField(longitude),
                                    .tail = 1});
}

// Copies all[i] for each index in the order given, keeping repeats. For example, {0, 1, 60} yields
// the first, second and sixty-first records.
std::vector<FoundRecord> found(const std::vector<FoundRecord>& all, std::vector<int> which) {
    std::vector<FoundRecord> out;
    for (int i : which)
        out.push_back(all[size_t(i)]);
    return out;
}

} // namespace

// Each test function works in a fresh temporary directory with its own History.sqlite, so no test
// sees another's rows.
class TestHistoryLots : public QObject {
    Q_OBJECT
private slots:
    // QtTest calls this before every test function. Replacing dir_ destroys the previous
    // QTemporaryDir, which removes that directory and the database in it.
    void init();
    void mergeRule_data();
    void mergeRule();
    void projectsAndLotsRoundTrip();
    void editsStampedFieldByField();
    void lotNeedsItsProject();
    void plansKeptExactly();
    void centrelineKeptAsVertices();
    void oneLotPerRecord();
    void undoAndRedo();
    void recordsByDateAndArea_data();
    void recordsByDateAndArea();
    void loadLot();

private:
    // Saves a project and returns it with the uid that SaveProject filled in. A failed save only
    // warns, so the returned uid may be empty and the calling test fails later at its own check.
    Project newProject(LotStore& store, const QString& name = QStringLiteral("Road 7"));
    // Saves a lot under the given project uid. As with newProject, a failure is only warned about
    // and shows up in the caller's checks.
    Lot newLot(LotStore& store, const QString& project, const QString& name);
    std::unique_ptr<QTemporaryDir> dir_;
    QString path_;
};

void TestHistoryLots::init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    path_ = dir_->filePath(QStringLiteral("History.sqlite"));
}

Project TestHistoryLots::newProject(LotStore& store, const QString& name) {
    Project p{{}, name, QStringLiteral("Customer"), QStringLiteral("M-7"), {}};
    if (!store.SaveProject(p)) qWarning("%s", qPrintable(store.Error()));
    return p;
}

Lot TestHistoryLots::newLot(LotStore& store, const QString& project, const QString& name) {
    Lot l;
    l.projectUid = project;
    l.name = name;
    if (!store.SaveLot(l)) qWarning("%s", qPrintable(store.Error()));
    return l;
}

// Each row gives two versions of one entity's fields and the single row both must merge to. Stamps
// are compared field by field, never row by row.
void TestHistoryLots::mergeRule_data() {
    QTest::addColumn<FieldRow>("a");
    QTest::addColumn<FieldRow>("b");
    QTest::addColumn<FieldRow>("expected");
    // A's name is older (100 against 200) while A's layer is newer (300 against 250). The result
    // therefore mixes the two sides: B's name with A's layer.
    QTest::newRow("the later change of each field")
        << row({{"name", QStringLiteral("A"), 100}, {"layer", QStringLiteral("base"), 300}})
        << row({{"name", QStringLiteral("B"), 200}, {"layer", QStringLiteral("top"), 250}})
        << row({{"name", QStringLiteral("B"), 200}, {"layer", QStringLiteral("base"), 300}});
    // When stamps tie, the larger text wins: "Beta" sorts after "Alpha". The outcome then does not
    // depend on which side is a and which is b.
    QTest::newRow("same millisecond: the higher text")
        << row({{"name", QStringLiteral("Alpha"), 500}})
        << row({{"name", QStringLiteral("Beta"), 500}})
        << row({{"name", QStringLiteral("Beta"), 500}});
    // At equal stamps, a null double loses to a value, so ties never erase data.
    QTest::newRow("same millisecond: a value over none")
        << row({{"width", QVariant(QMetaType::fromType<double>()), 500}})
        << row({{"width", 3.5, 500}}) << row({{"width", 3.5, 500}});
    // Emptying a field is an edit like any other. One millisecond later (501 against 500), the
    // null replaces 3.5.
    QTest::newRow("a later emptying wins")
        << row({{"width", 3.5, 500}})
        << row({{"width", QVariant(QMetaType::fromType<double>()), 501}})
        << row({{"width", QVariant(QMetaType::fromType<double>()), 501}});
    // A field present on only one side is kept with its own stamp, even an older one (50), so the
    // merge is a union of fields.
    QTest::newRow("a field only one side knows")
        << row({{"name", QStringLiteral("A"), 100}})
        << row({{"crs", QStringLiteral("EPSG:32637"), 50}})
        << row({{"name", QStringLiteral("A"), 100}, {"crs", QStringLiteral("EPSG:32637"), 50}});
}

// Checks three things: the result of both orders against the expected row, that the merge is
// symmetric, and that merging the result with an input again changes nothing.
void TestHistoryLots::mergeRule() {
    QFETCH(FieldRow, a);
    QFETCH(FieldRow, b);
    QFETCH(FieldRow, expected);
    // Whichever office merges whose version into whose, they settle on the same row.
    const FieldRow ab = MergeRows(a, b), ba = MergeRows(b, a);
    QVERIFY2(SameFields(ab, expected), qPrintable(describe(ab)));
    QVERIFY2(SameFields(ba, expected), qPrintable(describe(ba)));
    QVERIFY(SameFields(MergeRows(ab, a), expected)); // merging again changes nothing
}

// Round-trips Cyrillic text, a PROJ string, quotes and semicolons in a name, dates, optional
// numbers and extreme doubles. Each must come back exactly as saved.
void TestHistoryLots::projectsAndLotsRoundTrip() {
    HistoryDb db(QStringLiteral("t"));
    QCOMPARE(db.OpenLocal(path_), HistoryDb::Open::Ok);
    LotStore store(db);
    Project p{{},
              QStringLiteral("Дорога М-7, км 12-18"),
              QStringLiteral("ГКУ «Дороги»"),
              QStringLiteral("M-7"),
              QStringLiteral("+proj=tmerc +lat_0=0 +lon_0=39.05 +k=1 "
                             "+x_0=1300000 +y_0=-4511057.63 +ellps=krass")};
    QVERIFY2(store.SaveProject(p), qPrintable(store.Error()));
    QVERIFY(!p.uid.isEmpty());
    Project other = newProject(store, QStringLiteral("A road"));
    Lot lot;
    lot.projectUid = p.uid;
    lot.name = QStringLiteral("Lot 3 'wearing'; DROP TABLE lots; --");
    lot.layer = QStringLiteral("верхний слой");
    lot.material = QStringLiteral("ЩМА-16 PG 64-22");
    lot.from = QDate(2024, 5, 6);
    lot.to = QDate(2024, 5, 9);
    // Numbers that need all 17 digits, and the smallest and largest a double holds.
    lot.centreline = {{0.1 + 0.2, 4.9e-324}, {1e300, -1234567.891234567}, {2.0 / 3.0, 7.0}};
    lot.centrelineSource = QStringLiteral("/home/op/ось М-7.geojson");
    lot.startStation = 1200.125;
    lot.leftEdge = -1.75;
    lot.rightEdge = 3.5;
    lot.sublotTonnage = 500;
    QVERIFY2(store.SaveLot(lot), qPrintable(store.Error()));
    Lot open = newLot(store, p.uid, QStringLiteral("Lot 1"));

    // Compares whole structs, so every field of the project and of both lots must survive storage,
    // not just the ones checked by name.
    QCOMPARE(store.ProjectOf(p.uid).value(), p);
    QCOMPARE(store.LotOf(lot.uid).value(), lot);
    QCOMPARE(store.LotOf(open.uid).value(), open);
    // A lot saved without a start station or dates reads back with them unset, not as zero or as
    // an invalid default turned into a value.
    QVERIFY(!store.LotOf(open.uid)->startStation);
    QVERIFY(!store.LotOf(open.uid)->from.isValid());
    const std::vector<Project> projects = store.Projects();
    QCOMPARE(projects.size(), size_t(2));
    // Projects come back sorted by name. "A road" is Latin, so it sorts before the Cyrillic name
    // of p.
    QCOMPARE(projects[0].uid, other.uid); // by name
    const std::vector<Lot> lots = store.Lots(p.uid);
    QCOMPARE(lots.size(), size_t(2));
    // The two lots of p come back by name: "Lot 1" before "Lot 3 …", even though "Lot 3 …" was
    // saved first.
    QCOMPARE(lots[0].uid, open.uid);
    QVERIFY(store.Lots(other.uid).empty());
    // An empty project uid lists the lots of every project, here the two of p.
    QCOMPARE(store.Lots({}).size(), size_t(2));
    QCOMPARE(test::Scalar(db.Database(), QStringLiteral("SELECT COUNT(*) FROM lots")), 2);
    // Every new row waits for the server.
    QCOMPARE(store.PendingChanges(), 4);
}

// store.now is replaced by a clock the test sets, so every stamp written by SaveProject is a known
// number.
void TestHistoryLots::editsStampedFieldByField() {
    HistoryDb db(QStringLiteral("t"));
    QCOMPARE(db.OpenLocal(path_), HistoryDb::Open::Ok);
    LotStore store(db);
    Stamp clock = 1000;
    store.now = [&] { return clock; };
    Project p = newProject(store);
    auto stored = [&] {
        std::vector<StoredRow> rows;
        ReadRows(db, ProjectEntity(), QStringLiteral("uid = ?"), {p.uid}, rows);
        return rows.at(0);
    };
    // A new project starts at revision 1, with every field of ProjectEntity stamped at the moment
    // of creation.
    QCOMPARE(stored().revision, 1);
    for (const QString& field : ProjectEntity().fields)
        QCOMPARE(stored().fields[field].stamp, 1000);

    // Only the changed field takes the new time. customer keeps 1000, and the revision rises by
    // one per save that changes something.
    clock = 2000;
    p.name = QStringLiteral("Road 7, second part");
    QVERIFY(store.SaveProject(p));
    StoredRow r = stored();
    QCOMPARE(r.fields[QStringLiteral("name")].stamp, 2000);
    QCOMPARE(r.fields[QStringLiteral("customer")].stamp, 1000);
    QCOMPARE(r.revision, 2);

    // A clock set back: the edit is still later than what it replaces.
    clock = 500;
    p.name = QStringLiteral("Road 7, third part");
    p.crs = QStringLiteral("EPSG:32637");
    QVERIFY(store.SaveProject(p));
    r = stored();
    // A new stamp is never below the old stamp plus one. With the clock at 500, name goes from
    // 2000 to 2001 and crs from 1000 to 1001, so a later edit still wins the merge on another
    // machine.
    QCOMPARE(r.fields[QStringLiteral("name")].stamp, 2001);
    QCOMPARE(r.fields[QStringLiteral("crs")].stamp, 1001);
    QCOMPARE(r.revision, 3);

    // Saving what is stored changes nothing, and queues nothing again.
    QVERIFY(QSqlQuery(db.Database()).exec(QStringLiteral("UPDATE projects SET pending = 0")));
    clock = 9000;
    // The content is identical although the clock has moved to 9000. The revision stays 3, nothing
    // becomes pending, and the stored name is unchanged.
    QVERIFY(store.SaveProject(p));
    QCOMPARE(stored().revision, 3);
    QCOMPARE(store.PendingChanges(), 0);
    QCOMPARE(store.ProjectOf(p.uid)->name, QStringLiteral("Road 7, third part"));
}

// A lot pointing at a project that does not exist is refused. The error text names the missing
// uid, and no lots row is written.
void TestHistoryLots::lotNeedsItsProject() {
    HistoryDb db(QStringLiteral("t"));
    QCOMPARE(db.OpenLocal(path_), HistoryDb::Open::Ok);
    LotStore store(db);
    Lot orphan;
    orphan.projectUid = QStringLiteral("no such project");
    orphan.name = QStringLiteral("Lot");
    QVERIFY(!store.SaveLot(orphan));
    QVERIFY2(store.Error().contains(QStringLiteral("no such project")), qPrintable(store.Error()));
    QCOMPARE(test::Scalar(db.Database(), QStringLiteral("SELECT COUNT(*) FROM lots")), 0);
}

void TestHistoryLots::plansKeptExactly() {
    HistoryDb db(QStringLiteral("t"));
    QCOMPARE(db.OpenLocal(path_), HistoryDb::Open::Ok);
    LotStore store(db);
    // A fixed clock makes the plan's creation time checkable to the millisecond: 1'700'000'000'000
    // ms since the epoch.
    Stamp clock = 1'700'000'000'000;
    store.now = [&] { return clock; };
    const Project p = newProject(store);
    const Lot lot = newLot(store, p.uid, QStringLiteral("Lot 1"));
    road::PlanRequest request;
    request.sublots = 7;
    request.seed = std::numeric_limits<uint64_t>::max(); // no double holds it
    request.lotStart = 1000.1;
    request.lotLength = 1234.567;
    request.stripFrom = -1.75;
    request.stripTo = 3.5;
    request.clearFrom = 0.3;
    road::SamplingPlan plan;
    road::RoadError error;
    QVERIFY(road::DrawPlan(request, 1000, 5000, plan, error));
    // The drawn positions are replaced by values whose decimals need full double precision. Any
    // rounding on the way to storage and back would then change their bits.
    for (size_t i = 0; i < plan.points.size(); ++i) {
        road::PlannedPoint& pt = plan.points[i];
        pt.position = {412345.678901234 + double(i) / 3.0, 6123456.7890123 - double(i) / 7.0};
        pt.latitude = 55.123456789012345 + double(i) * 1e-7;
        pt.longitude = 37.98765432109876;
    }
    // StorePlan returns the new plan's uid, or an empty string when it fails.
    const QString first = store.StorePlan(lot.uid, plan);
    QVERIFY2(!first.isEmpty(), qPrintable(store.Error()));
    // The second plan is stored one second later with another seed, so "newest first" has a clear
    // answer.
    clock += 1000;
    road::SamplingPlan second = plan;
    second.request.seed = 42;
    const QString secondUid = store.StorePlan(lot.uid, second);

    // Another office's plan that arrived damaged is left out and said.
    QSqlQuery q(db.Database());
    // The row's seed is the string "x", and its date of 2099 would place it first if it were read.
    // Plans must skip it and report it in problems, prefixed with its uid.
    QVERIFY(q.exec(QStringLiteral("INSERT INTO plans (uid, lot_uid, created_at, content) VALUES "
                                  "('damaged', '%1', '2099-01-01T00:00:00.000Z', "
                                  "'{\"request\": {\"sublots\": 2, \"seed\": \"x\"}}')")
                       .arg(lot.uid)));
    QStringList problems;
    const std::vector<StoredPlan> plans = store.Plans(lot.uid, &problems);
    QCOMPARE(problems.size(), 1);
    QVERIFY2(problems[0].startsWith(QStringLiteral("damaged: ")), qPrintable(problems[0]));
    QCOMPARE(plans.size(), size_t(2));
    QCOMPARE(plans[0].uid, secondUid); // newest first
    QCOMPARE(plans[1].uid, first);
    QCOMPARE(plans[1].createdAt.toMSecsSinceEpoch(), 1'700'000'000'000);
    const road::SamplingPlan& back = plans[1].plan;
    QCOMPARE(back.request.seed, request.seed);
    QCOMPARE(plans[0].plan.request.seed, uint64_t(42));
    QCOMPARE(back.request.sublots, 7);
    QCOMPARE(back.request.lotStart, request.lotStart);
    QCOMPARE(back.request.lotLength, request.lotLength);
    // A request that never set lotEnd must read back with lotEnd unset, not filled in from the
    // plan.
    QVERIFY(!back.request.lotEnd);
    QCOMPARE(back.request.clearFrom, 0.3);
    QCOMPARE(back.lotStart, plan.lotStart);
    QCOMPARE(back.lotEnd, plan.lotEnd);
    QCOMPARE(back.points.size(), plan.points.size());
    for (size_t i = 0; i < back.points.size(); ++i) {
        const road::PlannedPoint &a = back.points[i], &b = plan.points[i];
        QCOMPARE(a.sublot, b.sublot);
        // Bit for bit: the plan is evidence of where the tests were to be.
        for (const auto& [x, y] : {std::pair{a.from, b.from},
                                   {a.to, b.to},
                                   {a.station, b.station},
                                   {a.offset, b.offset},
                                   {a.position.x, b.position.x},
                                   {a.position.y, b.position.y},
                                   {a.latitude, b.latitude},
                                   {a.longitude, b.longitude}})
            QVERIFY(std::memcmp(&x, &y, sizeof x) == 0);
    }
    // A lot uid with no plans gives an empty list, not an error.
    QVERIFY(store.Plans(QStringLiteral("another lot")).empty());
}

void TestHistoryLots::centrelineKeptAsVertices() {
    HistoryDb db(QStringLiteral("t"));
    QCOMPARE(db.OpenLocal(path_), HistoryDb::Open::Ok);
    LotStore store(db);
    struct Case {
        QString crs; // of the project; empty: the default
        QString expected;
    };
    // The default is the UTM zone of the line's first point; a project in US survey feet keeps
    // its vertices in feet; a project's system as the operator wrote it stays so.
    const Case cases[] = {{{}, QStringLiteral("EPSG:32637")},
                          {QStringLiteral("EPSG:2264"), QStringLiteral("EPSG:2264")},
                          {QStringLiteral("2264"), QStringLiteral("2264")},
                          {QStringLiteral("+proj=utm +zone=37 +datum=WGS84 +units=m +no_defs"),
                           QStringLiteral("+proj=utm +zone=37 +datum=WGS84 +units=m +no_defs")}};
    for (const Case& c : cases) {
        // Only the two cases naming 2264 use points near 35.8° N, 78.7° W. The others use points
        // near Moscow.
        const bool feet = c.crs.contains(QStringLiteral("2264"));
        const road::LatLon a = feet ? road::LatLon{35.80, -78.70} : road::LatLon{55.70, 37.50};
        const road::LatLon b = feet ? road::LatLon{35.81, -78.68} : road::LatLon{55.71, 37.53};
        road::RoadError error;
        // The 300 passed here is the start station, which is why the stored lot must later read
        // startStation 300.
        const auto frame = road::RoadFrame::Between(a, b, c.crs.toStdString(), 300, error);
        QVERIFY2(frame, road::RoadErrorText(error, 1).c_str());
        Project p{{}, QStringLiteral("P"), {}, {}, c.crs};
        Lot lot;
        QVERIFY(TakeCentreline(p, lot, *frame, QStringLiteral("typed")));
        // With no project system, the system comes from the first point's UTM zone. At 37.5° E the
        // zone is floor((37.5 + 180) / 6) + 1 = 37, and north of the equator that gives
        // EPSG:32637. A system already set is kept as written, even a bare "2264".
        QCOMPARE(p.crs, c.expected);
        QVERIFY(store.SaveProject(p));
        lot.projectUid = p.uid;
        lot.name = QStringLiteral("L");
        QVERIFY(store.SaveLot(lot));

        const Lot back = store.LotOf(lot.uid).value();
        QCOMPARE(back.centreline, lot.centreline);
        QCOMPARE(back.startStation, std::optional<double>(300));
        QCOMPARE(back.centrelineSource, QStringLiteral("typed"));
        // The stored line places records where the line it came from does.
        const auto again = LotFrame(store.ProjectOf(p.uid).value(), back, error);
        QVERIFY2(again, road::RoadErrorText(error, 1).c_str());
        QCOMPARE(again->Crs().metresPerUnit, frame->Crs().metresPerUnit);
        // 1200 / 3937 m is the US survey foot, so vertices in feet must come back with this unit,
        // not in metres.
        if (feet) QVERIFY(std::fabs(again->Crs().metresPerUnit - 1200.0 / 3937.0) < 1e-12);
        // The test places three points in both frames: a point 0.0001° north of the line's
        // midpoint, and both ends of the line. Station and offset must agree to within 1e-6.
        const std::vector<road::LatLon> points = {
            {(a.latitude + b.latitude) / 2 + 0.0001, (a.longitude + b.longitude) / 2}, a, b};
        const auto expected = frame->Locate(points);
        const auto got = again->Locate(points);
        for (size_t i = 0; i < points.size(); ++i) {
            QVERIFY(expected[i] && got[i]);
            QVERIFY(std::fabs(expected[i]->station - got[i]->station) < 1e-6);
            QVERIFY(std::fabs(expected[i]->offset - got[i]->offset) < 1e-6);
        }
        // A line in another system than the project's is refused, and nothing of it taken.
        const auto elsewhere =
            road::RoadFrame::Between(a, b, feet ? "EPSG:32617" : "EPSG:32636", 0, error);
        // The stored line taken again through its own frame is the same line.
        Project same = p;
        Lot retaken = back;
        // Taking the stored line again through its own frame keeps the project's system and gives
        // the same vertices to within 1e-6.
        QVERIFY(TakeCentreline(same, retaken, *again, QStringLiteral("again")));
        QCOMPARE(same.crs, p.crs);
        QCOMPARE(retaken.centreline.size(), back.centreline.size());
        for (size_t i = 0; i < back.centreline.size(); ++i)
            QVERIFY(std::fabs(retaken.centreline[i].x - back.centreline[i].x) < 1e-6 &&
                    std::fabs(retaken.centreline[i].y - back.centreline[i].y) < 1e-6);
        QVERIFY(elsewhere);
        Project kept = p;
        Lot untouched = back;
        // The refusal leaves both the lot and the project exactly as they were. Neither the
        // vertices nor the system are changed.
        QVERIFY(!TakeCentreline(kept, untouched, *elsewhere, QStringLiteral("other")));
        QCOMPARE(untouched, back);
        QCOMPARE(kept, p);
    }
    // A lot without a line has no frame.
    road::RoadError error;
    // An empty lot has no vertices, so LotFrame fails with NoLine instead of building a frame.
    QVERIFY(!LotFrame(Project{}, Lot{}, error));
    QCOMPARE(error.fault, road::RoadFault::NoLine);
}

void TestHistoryLots::oneLotPerRecord() {
    HistoryDb db(QStringLiteral("t"));
    QCOMPARE(db.OpenLocal(path_), HistoryDb::Open::Ok);
    LotStore store(db);
    const Project p = newProject(store);
    const Lot one = newLot(store, p.uid, QStringLiteral("Lot 1"));
    const Lot two = newLot(store, p.uid, QStringLiteral("Lot 2"));
    const qint64 readout = db.Store(test::MakeReadout(100), true);
    const std::vector<FoundRecord> records = db.RecordsOf(readout);

    LotEditor first(db, one.uid);
    AssignResult r = first.AddReadout(readout);
    QVERIFY(r.ok);
    QCOMPARE(r.moved, 100);
    // Adding the same read-out again moves nothing, and all 100 records are counted as already in
    // the lot.
    QCOMPARE(first.AddReadout(readout).already, 100);
    // The second lot takes only what the first does not hold.
    std::vector<FoundRecord> some(records.begin() + 50, records.end());
    const Readout more = test::MakeReadout(30, QStringLiteral("VYZ-1 #17"), true, 100);
    const qint64 moreId = db.Store(more, true);
    for (const FoundRecord& f : db.RecordsOf(moreId))
        some.push_back(f);
    LotEditor second(db, two.uid);
    r = second.AddRecords(some);
    QCOMPARE(r.moved, 30);
    QCOMPARE(r.elsewhere, 50);
    QCOMPARE(r.already, 0);
    QCOMPARE(QString(AddResultText(r, 1)),
             QStringLiteral("Records added to the lot: 30; already in it: 0; in another lot (left "
                            "there): 50"));
    const std::map<QString, int> counts = store.RecordCounts();
    QCOMPARE(counts.at(one.uid), 100);
    QCOMPARE(counts.at(two.uid), 30);
    std::vector<RecordKey> keys;
    for (const FoundRecord& f : some)
        keys.push_back(f.Key());
    // LotsOf returns one lot uid per key, in key order. The first 50 keys belong to lot one and
    // the rest to lot two.
    const std::vector<QString> lots = store.LotsOf(keys);
    for (size_t i = 0; i < lots.size(); ++i)
        QCOMPARE(lots[i], i < 50 ? one.uid : two.uid);
    // The schema itself keeps a record in one lot: a second row for it is refused.
    QSqlQuery q(db.Database());
    // A second assignments row for a record that already has one is inserted directly with SQL.
    // The schema must reject it, and lot two's count stays at 30.
    q.prepare(QStringLiteral("INSERT INTO assignments (instrument, record_no, measured_at, raw, "
                             "lot_uid, stamp) VALUES (?, ?, ?, ?, ?, 1)"));
    for (const QVariant& v : records[0].Key().Values())
        q.addBindValue(v);
    q.addBindValue(two.uid);
    QVERIFY(!q.exec());
    QCOMPARE(store.RecordCounts().at(two.uid), 30);
    // Removing records of another lot takes nothing out of it.
    r = second.RemoveRecords(found(records, {0, 1, 60}));
    QCOMPARE(r.moved, 0);
    QCOMPARE(r.already, 3);
    QCOMPARE(store.RecordCounts().at(one.uid), 100);
}

void TestHistoryLots::undoAndRedo() {
    HistoryDb db(QStringLiteral("t"));
    QCOMPARE(db.OpenLocal(path_), HistoryDb::Open::Ok);
    LotStore store(db);
    const Project p = newProject(store);
    const Lot lot = newLot(store, p.uid, QStringLiteral("Lot 1"));
    const Lot other = newLot(store, p.uid, QStringLiteral("Lot 2"));
    const qint64 readout = db.Store(test::MakeReadout(40), true);
    const std::vector<FoundRecord> records = db.RecordsOf(readout);
    // A lot with no records has no entry in RecordCounts, so the lambda returns 0 for it.
    auto count = [&](const QString& uid) {
        const std::map<QString, int> counts = store.RecordCounts();
        const auto it = counts.find(uid);
        return it == counts.end() ? 0 : it->second;
    };
    auto pending = [&] {
        return test::Scalar(db.Database(),
                            QStringLiteral("SELECT COUNT(*) FROM assignments WHERE pending = 1"));
    };
    {
        LotEditor editor(db, lot.uid);
        QSignalSpy changed(&editor, &LotEditor::Changed);
        QSignalSpy incomplete(&editor, &LotEditor::Incomplete);
        QUndoStack* stack = editor.UndoStack();
        QCOMPARE(editor.AddReadout(readout).moved, 40);
        QCOMPARE(editor.RemoveRecords(found(records, {0, 1, 2, 3, 4})).moved, 5);
        // Each call on the editor becomes exactly one undo step, named after what it did and how
        // many records it affected.
        QCOMPARE(stack->count(), 2);
        QCOMPARE(stack->undoText(), QStringLiteral("Remove 5 records from the lot"));
        QCOMPARE(count(lot.uid), 35);
        QCOMPARE(changed.size(), 2);

        stack->undo();
        QCOMPARE(count(lot.uid), 40);
        QCOMPARE(stack->undoText(), QStringLiteral("Add 40 records to the lot"));
        stack->undo();
        QCOMPARE(count(lot.uid), 0);
        QVERIFY(!stack->canUndo());
        // Undone steps are changes too: the server hears of them.
        QCOMPARE(pending(), 40);
        // Undoing the addition keeps the 40 assignment rows, with lot_uid set to null. That is how
        // the undo reaches the server as a change.
        QCOMPARE(test::Scalar(db.Database(),
                              QStringLiteral("SELECT COUNT(*) FROM assignments WHERE lot_uid IS "
                                             "NULL")),
                 40);
        stack->redo();
        QCOMPARE(count(lot.uid), 40);
        stack->redo();
        QCOMPARE(count(lot.uid), 35);
        // Changed is emitted once per step: 2 actions, 2 undos and 2 redos make 6.
        QCOMPARE(changed.size(), 6);
        QVERIFY(incomplete.isEmpty());

        // Meanwhile another office (here: a store of its own) takes two of the lot's records
        // elsewhere; undoing the removal brings back the five, the undo of the addition leaves
        // the two where they went.
        stack->undo();
        std::vector<bool> moved;
        QVERIFY(
            store.MoveRecords({records[10].Key(), records[11].Key()}, lot.uid, other.uid, moved));
        QCOMPARE(moved, std::vector<bool>({true, true}));
        // Undoing the addition now takes out only the 38 records still in the lot. Incomplete
        // reports the 2 that had gone elsewhere, and they stay in the other lot.
        stack->undo();
        QCOMPARE(incomplete.size(), 1);
        QCOMPARE(incomplete[0][0].toInt(), 2);
        QCOMPARE(count(lot.uid), 0);
        QCOMPARE(count(other.uid), 2);
        // Redo adds back only the 38 it took out, so the lot has 38 and not 40.
        stack->redo();
        QCOMPARE(count(lot.uid), 38);
    }
    // The window closed: its steps stay done, and nothing can undo them any more.
    QCOMPARE(count(lot.uid), 38);
    // A new editor on the same lot starts with an empty undo stack, so earlier steps can no longer
    // be undone.
    LotEditor again(db, lot.uid);
    QVERIFY(!again.UndoStack()->canUndo());
}

void TestHistoryLots::recordsByDateAndArea_data() {
    QTest::addColumn<double>("south");
    QTest::addColumn<double>("north");
    QTest::addColumn<double>("west");
    QTest::addColumn<double>("east");
    QTest::addColumn<QDate>("from");
    QTest::addColumn<QDate>("to");
    QTest::addColumn<QString>("instrument");
    const QDate none;
    QTest::newRow("the whole earth")
        << -90.0 << 90.0 << -180.0 << 180.0 << none << none << QString();
    QTest::newRow("Moscow") << 55.0 << 56.0 << 37.0 << 38.0 << none << none << QString();
    QTest::newRow("south and west") << -40.0 << 0.0 << -80.0 << 0.0 << none << none << QString();
    // West greater than east marks a box that crosses the 180th meridian. It accepts 179.5 and
    // -179.6 but not 178.9, so records 6 and 7 are expected.
    QTest::newRow("across the 180th meridian")
        << -20.0 << -15.0 << 179.0 << -179.0 << none << none << QString();
    // A box of zero size at exactly 55.75, 37.6 must still hold the record stored there, because
    // the edges are inclusive.
    QTest::newRow("edges inclusive") << 55.75 << 55.75 << 37.6 << 37.6 << none << none << QString();
    QTest::newRow("two days") << -90.0 << 90.0 << -180.0 << 180.0 << QDate(2024, 1, 2)
                              << QDate(2024, 1, 3) << QString();
    QTest::newRow("a day and a box")
        << 50.0 << 60.0 << 30.0 << 40.0 << QDate(2024, 1, 2) << QDate(2024, 1, 2) << QString();
    QTest::newRow("one instrument")
        << -90.0 << 90.0 << -180.0 << 180.0 << none << none << QStringLiteral("B");
}

void TestHistoryLots::recordsByDateAndArea() {
    QFETCH(double, south);
    QFETCH(double, north);
    QFETCH(double, west);
    QFETCH(double, east);
    QFETCH(QDate, from);
    QFETCH(QDate, to);
    QFETCH(QString, instrument);
    HistoryDb db(QStringLiteral("t"));
    QCOMPARE(db.OpenLocal(path_), HistoryDb::Open::Ok);
    struct Place {
        double latitude, longitude;
        int day;
    };
    // The places go alternately to instruments A and B: even indices to A, odd to B. Record
    // numbers run from 1 to 9, and days never decrease along the list.
    const Place places[] = {{55.75, 37.6, 1},   {55.7501, 37.6, 2},  {-33.9, 18.4, 2},
                            {40.7, -74.0, 3},   {-12.05, -77.04, 3}, {-17.8, 179.5, 4},
                            {-17.7, -179.6, 4}, {-17.7, 178.9, 5},   {89.99, 179.99, 5}};
    Readout a = test::MakeReadout(0, QStringLiteral("A"));
    Readout b = test::MakeReadout(0, QStringLiteral("B"));
    for (int i = 0; i < int(std::size(places)); ++i)
        (i % 2 ? b : a)
            .records.push_back(
                placedRecord(i + 1, places[i].latitude, places[i].longitude, places[i].day));
    // A plain read-out's records carry no position: never in a box.
    Readout plain = test::MakeReadout(5, QStringLiteral("A"), false, 500);
    for (const Readout& r : {a, b, plain})
        QVERIFY(db.Store(r, false) > 0);

    // An invalid date from the data means no bound on that side.
    AreaFilter filter{from.isValid() ? std::optional(from) : std::nullopt,
                      to.isValid() ? std::optional(to) : std::nullopt,
                      south,
                      north,
                      west,
                      east,
                      instrument};
    std::vector<FoundRecord> got;
    QVERIFY(LotStore(db).RecordsInArea(filter, got));
    std::vector<int> expected;
    for (int i = 0; i < int(std::size(places)); ++i) {
        const Place& pl = places[i];
        // The positions as the instrument stores them are within 1/65536 minute of these.
        const double slack = 1.0 / 65536 / 60;
        // A box across the meridian accepts any longitude at or east of west, or at or west of
        // east. No slack is added in this case.
        const bool lon = west <= east ? pl.longitude >= west - slack && pl.longitude <= east + slack
                                      : pl.longitude >= west || pl.longitude <= east;
        if (pl.latitude < south - slack || pl.latitude > north + slack || !lon) continue;
        if (from.isValid() && QDate(2024, 1, pl.day) < from) continue;
        if (to.isValid() && QDate(2024, 1, pl.day) > to) continue;
        if (!instrument.isEmpty() &&
            instrument != (i % 2 ? QStringLiteral("B") : QStringLiteral("A")))
            continue;
        expected.push_back(i + 1);
    }
    std::vector<int> numbers;
    for (const FoundRecord& f : got)
        numbers.push_back(f.record.RecordNo);
    // Every data row selects at least one record, so a search that always returns nothing cannot
    // pass.
    QVERIFY(!expected.empty());
    // The result must list exactly the expected records in ascending record number, which here is
    // also time order.
    QCOMPARE(numbers, expected);
}

void TestHistoryLots::loadLot() {
    HistoryDb db(QStringLiteral("t"));
    QCOMPARE(db.OpenLocal(path_), HistoryDb::Open::Ok);
    LotStore store(db);
    const Project p = newProject(store);
    const Lot lot = newLot(store, p.uid, QStringLiteral("Lot 1"));
    // Two read-outs of two instruments, the lot's records interleaved in time.
    Readout a = test::MakeReadout(30, QStringLiteral("A"), true, 0);
    Readout b = test::MakeReadout(30, QStringLiteral("B"), false, 0);
    const qint64 aId = db.Store(a, false), bId = db.Store(b, false);
    LotEditor editor(db, lot.uid);
    // B's read-out is added before A's, so the load order below cannot simply follow the order in
    // which records were added.
    QCOMPARE(editor.AddReadout(bId).moved, 30);
    QCOMPARE(editor.AddReadout(aId).moved, 30);
    // A record another office put in the lot, not yet in this history.
    std::vector<bool> moved;
    // With an empty "from" lot, MoveRecords places a record of instrument C that this history
    // never stored. LoadLot counts it as missing instead of failing.
    QVERIFY(store.MoveRecords({{QStringLiteral("C"), test::HistoryRecord(7)}}, {}, lot.uid, moved));

    LotLoad load = store.LoadLot(lot.uid);
    QVERIFY(load.ok);
    QVERIFY(load.altered.empty());
    QCOMPARE(load.missing, 1);
    QCOMPARE(load.records.size(), size_t(60));
    // Loaded records are in time order. Ties are broken by record number and then by instrument.
    for (size_t i = 1; i < load.records.size(); ++i) {
        const ArchiveRecord &x = load.records[i - 1].record, &y = load.records[i].record;
        QVERIFY(MeasuredAt(x) < MeasuredAt(y) ||
                (MeasuredAt(x) == MeasuredAt(y) &&
                 (x.RecordNo < y.RecordNo ||
                  (x.RecordNo == y.RecordNo &&
                   load.records[i - 1].instrument < load.records[i].instrument))));
    }
    // Instrument A's records as read, B's as its plain layout keeps them.
    for (const FoundRecord& f : load.records) {
        // Read-out record numbers start at 1, so record number n comes from HistoryRecord(n - 1).
        const ArchiveRecord expected =
            StoredBytes(test::HistoryRecord(f.record.RecordNo - 1), f.instrument == "A");
        QVERIFY(test::SameBytes(f.record, expected));
        QCOMPARE(f.coordinates, f.instrument == "A");
    }

    // A record of A changed in the file after it was stored: the lot is not to be used.
    ArchiveRecord changed = test::HistoryRecord(4);
    changed.Density += 0.5f;
    QSqlQuery q(db.Database());
    q.prepare(
        QStringLiteral("UPDATE records SET raw = ? WHERE instrument = 'A' AND record_no = 5"));
    q.addBindValue(QByteArray(reinterpret_cast<const char*>(&changed), sizeof changed));
    QVERIFY(q.exec());
    QCOMPARE(q.numRowsAffected(), 1);
    // The load still succeeds, but it names A's read-out as altered so the lot is not used as it
    // stands.
    load = store.LoadLot(lot.uid);
    QVERIFY(load.ok);
    QCOMPARE(load.altered.size(), size_t(1));
    QCOMPARE(load.altered[0].id, aId);
    QCOMPARE(load.altered[0].instrument, QStringLiteral("A"));
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // LangIndex is set once before any test runs. The undo texts compared in undoAndRedo take no
    // language argument, unlike AddResultText and RoadErrorText.
    LangIndex = 1;
    TestHistoryLots test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_history_lots.moc"
