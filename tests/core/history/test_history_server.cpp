// The team server: a real PostgreSQL server started by the test. The login (refused, then the
// password from the libpq password file), TLS when the server offers it, the queue sent one
// transaction per read-out, the server stopped in the middle of a transfer and started again
// with nothing lost or doubled, the search there, and a newer schema on the server refused.
// Then, logged in as offices of the program's role: raw read-outs and records nobody changes or
// removes, projects, lots, plans and records' lots sent and fetched both ways between two
// offices, the merge of their edits of one lot, a read-out whose records were changed withheld,
// and a server of the previous schema version upgraded by its owner.
#include "core/history/history_calibrations.h"
#include "core/history/history_lot_editor.h"
#include "core/history/history_service.h"
#include "core/history/history_store.h"
#include "support/history_fixture.h"
#include "support/pg_server.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QUuid>
#include <atomic>

using namespace vyz;
using namespace vyz::history;

class TestHistoryServer : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void loginRefusedThenPasswordFile();
    void tlsWhenOffered();
    void stoppedMidTransferLosesAndDoublesNothing();
    void searchOnServer();
    void newerServerSchemaRefused();
    void programRoleKeepsRawRecords();
    void lotsSyncBothWays();
    void conflictRule();
    void alteredReadoutWithheld();
    void serverUpgradedByItsOwner();
    void calibrationsAndRuleSetsBothWays();

private:
    // An office: its own history file and its link to the server, logged in as `role`.
    struct Office {
        Office(TestHistoryServer& test, const QString& role)
            : path(test.dir_.filePath(role + QStringLiteral(".sqlite"))), db(role), lots(db),
              link(path) {
            db.OpenLocal(path);
            test.pg_.AddOffice(role);
            QObject::connect(&link, &ServerLink::StateChanged,
                             [this](const ServerState& s) { state = s; });
            QObject::connect(&link, &ServerLink::Received, [this](int n) { received += n; });
            link.Configure({true, test.pg_.Office(role)});
        }
        ~Office() { link.Stop(); }
        QString path;
        HistoryDb db;
        LotStore lots;
        ServerLink link;
        ServerState state;
        int received = 0;
    };

    void waitFor(const std::function<bool()>& done, int ms = 60000) {
        QElapsedTimer t;
        t.start();
        while (!done() && t.elapsed() < ms)
            QTest::qWait(20);
    }

    test::PgServer pg_;
    QTemporaryDir dir_;
};

void TestHistoryServer::initTestCase() {
    QVERIFY(dir_.isValid());
    QVERIFY2(pg_.Start(), qPrintable(pg_.Error()));
    qputenv("PGPASSFILE",
            pg_.WritePassFile(QString::fromLatin1(test::PgServer::Password)).toLocal8Bit());
    qunsetenv("PGPASSWORD");
}

void TestHistoryServer::cleanupTestCase() {
    pg_.Stop(false);
}

void TestHistoryServer::loginRefusedThenPasswordFile() {
    HistoryDb db(QStringLiteral("login"));
    pg_.WritePassFile(QStringLiteral("wrong"));
    QCOMPARE(db.OpenServer(pg_.Settings()), HistoryDb::Open::Failed);
    QVERIFY2(db.Error().contains(QStringLiteral("password"), Qt::CaseInsensitive),
             qPrintable(db.Error()));
    HistoryDb::Server nobody = pg_.Settings();
    nobody.user = QStringLiteral("nobody_here");
    QCOMPARE(db.OpenServer(nobody), HistoryDb::Open::Failed);
    pg_.WritePassFile(QString::fromLatin1(test::PgServer::Password));
    QCOMPARE(db.OpenServer(pg_.Settings()), HistoryDb::Open::Ok);
    QVERIFY(!db.Encrypted()); // this server offers no TLS
    QCOMPARE(test::Scalar(db.Database(), QStringLiteral("SELECT version FROM vyz_schema")),
             SchemaVersion());
}

void TestHistoryServer::tlsWhenOffered() {
    QVERIFY(pg_.Stop(false));
    QVERIFY2(pg_.Start(true), qPrintable(pg_.Error()));
    {
        HistoryDb db(QStringLiteral("tls"));
        QCOMPARE(db.OpenServer(pg_.Settings()), HistoryDb::Open::Ok);
        QVERIFY(db.Encrypted());
    }
    // The sender says so too.
    ServerLink link(dir_.filePath(QStringLiteral("tls.sqlite")));
    {
        HistoryDb local(QStringLiteral("tls-local"));
        QCOMPARE(local.OpenLocal(dir_.filePath(QStringLiteral("tls.sqlite"))), HistoryDb::Open::Ok);
    }
    QSignalSpy spy(&link, &ServerLink::StateChanged);
    link.Configure({true, pg_.Settings()});
    QVERIFY(!spy.isEmpty());
    const ServerState last = spy.last().at(0).value<ServerState>();
    QCOMPARE(last.status, ServerState::Connected);
    QVERIFY(last.encrypted);
    link.Stop();
    QVERIFY(pg_.Stop(false));
    QVERIFY2(pg_.Start(false), qPrintable(pg_.Error()));
}

void TestHistoryServer::stoppedMidTransferLosesAndDoublesNothing() {
    const QString path = dir_.filePath(QStringLiteral("queue.sqlite"));
    // Three read-outs: the second holds the first's records and 300 more, the third its own.
    std::vector<Readout> readouts = {test::MakeReadout(ArchiveCapacity - 300, QStringLiteral("Q")),
                                     test::MakeReadout(ArchiveCapacity, QStringLiteral("Q")),
                                     test::MakeReadout(ArchiveCapacity, QStringLiteral("R"))};
    {
        HistoryDb local(QStringLiteral("queue-local"));
        QCOMPARE(local.OpenLocal(path), HistoryDb::Open::Ok);
        for (const Readout& r : readouts)
            QVERIFY(local.Store(r, true) > 0);
    }

    QThread thread;
    auto* link = new ServerLink(path);
    // In the second read-out's transaction, 1000 records in, the server goes away at once.
    std::atomic<bool> firstSent{false}, stopped{false};
    link->afterRecordHook = [&](int written) {
        if (written == int(readouts[0].records.size())) {
            firstSent = true;
        } else if (firstSent && written >= 1000 && !stopped) {
            stopped = true;
            pg_.Stop(true);
        }
    };
    link->moveToThread(&thread);
    thread.start();
    std::vector<ServerState> states;
    connect(link, &ServerLink::StateChanged, this,
            [&](const ServerState& s) { states.push_back(s); });
    QMetaObject::invokeMethod(link, [&] { link->Configure({true, pg_.Settings()}); });
    waitFor([&] {
        return stopped && !states.empty() && states.back().status == ServerState::Unreachable;
    });
    QVERIFY(stopped);
    QCOMPARE(states.back().status, ServerState::Unreachable);
    QCOMPARE(states.back().queued, 2); // the first read-out went; the second is still queued
    QVERIFY(!states.back().error.isEmpty());

    QVERIFY2(pg_.Start(), qPrintable(pg_.Error()));
    QSqlDatabase admin = pg_.Admin(QStringLiteral("admin-queue"));
    QVERIFY(admin.isOpen());
    QCOMPARE(test::Scalar(admin, QStringLiteral("SELECT COUNT(*) FROM readouts")), 1);
    QCOMPARE(test::Scalar(admin, QStringLiteral("SELECT COUNT(*) FROM records")),
             qint64(readouts[0].records.size()));

    // The first read-out again, as if its dequeue had been lost after the server's commit.
    {
        HistoryDb local(QStringLiteral("queue-local2"));
        QCOMPARE(local.OpenLocal(path), HistoryDb::Open::Ok);
        QSqlQuery q(local.Database());
        QVERIFY(
            q.exec(QStringLiteral("INSERT INTO outbox (readout_id) SELECT MIN(id) FROM readouts")));
    }
    states.clear();
    QMetaObject::invokeMethod(link, &ServerLink::Kick);
    waitFor([&] {
        return !states.empty() && states.back().status == ServerState::Connected &&
               states.back().queued == 0;
    });
    QVERIFY(!states.empty());
    QCOMPARE(states.back().queued, 0);

    // Every read-out once, every record once, each read-out with all its records in order.
    QCOMPARE(test::Scalar(admin, QStringLiteral("SELECT COUNT(*) FROM readouts")), 3);
    QCOMPARE(test::Scalar(admin, QStringLiteral("SELECT COUNT(*) FROM records")),
             qint64(2 * ArchiveCapacity));
    QCOMPARE(test::Scalar(admin, QStringLiteral("SELECT COUNT(*) FROM readout_records")),
             qint64(3 * ArchiveCapacity - 300));
    {
        HistoryDb server(QStringLiteral("check"));
        QCOMPARE(server.OpenServer(pg_.Settings()), HistoryDb::Open::Ok);
        for (const Readout& r : readouts) {
            QSqlQuery q(server.Database());
            q.prepare(QStringLiteral("SELECT id FROM readouts WHERE uid = ?"));
            q.addBindValue(r.uid);
            QVERIFY(q.exec() && q.next());
            const std::vector<FoundRecord> back = server.RecordsOf(q.value(0).toLongLong());
            QCOMPARE(back.size(), r.records.size());
            for (size_t i = 0; i < back.size(); ++i)
                QVERIFY(test::SameBytes(back[i].record, r.records[i]));
        }
    }
    QMetaObject::invokeMethod(link, &ServerLink::Stop, Qt::BlockingQueuedConnection);
    delete link;
    thread.quit();
    thread.wait();
    admin.close();
}

void TestHistoryServer::searchOnServer() {
    const QString path = dir_.filePath(QStringLiteral("search.sqlite"));
    {
        HistoryDb server(QStringLiteral("search-server"));
        QCOMPARE(server.OpenServer(pg_.Settings()), HistoryDb::Open::Ok);
        Readout r = test::MakeReadout(200, QStringLiteral("Прибор 'поиска'"), true, 5000, 22);
        QVERIFY2(server.Store(r, false) > 0, qPrintable(server.Error()));
        HistoryDb local(QStringLiteral("search-local"));
        QCOMPARE(local.OpenLocal(path), HistoryDb::Open::Ok);
    }
    ServerLink link(path);
    link.Configure({true, pg_.Settings()});
    QSignalSpy spy(&link, &ServerLink::SearchDone);
    struct Case {
        RecordFilter filter;
        int expected;
    };
    RecordFilter byInstrument;
    byInstrument.instrument = QStringLiteral("Прибор 'поиска'");
    RecordFilter byText;
    byText.text = QStringLiteral("'ПОИСКА'"); // any case, Cyrillic too
    RecordFilter hostile;
    hostile.text = QStringLiteral("'); DELETE FROM records; --");
    RecordFilter wildcard;
    wildcard.instrument = QStringLiteral("%");
    RecordFilter day;
    day.from = QDate(2022, 1, 1);
    day.to = QDate(2022, 1, 31);
    day.instrument = byInstrument.instrument;
    const Case cases[] = {
        {byInstrument, 200}, {byText, 200}, {hostile, 0}, {wildcard, 0}, {day, 0}};
    int request = 0;
    for (const Case& c : cases) {
        link.Search(c.filter, ++request);
        QCOMPARE(spy.size(), request);
        const auto found = spy.last().at(1).value<std::vector<FoundRecord>>();
        QVERIFY2(spy.last().at(3).toString().isEmpty(), qPrintable(spy.last().at(3).toString()));
        if (&c == &cases[4]) {
            // The fixture's January 2022 records, worked out here.
            int expected = 0;
            for (int i = 0; i < 200; ++i)
                expected += test::HistoryRecord(5000 + i, 22).Month == 1;
            QCOMPARE(int(found.size()), expected);
            QVERIFY(expected > 0);
        } else {
            QCOMPARE(int(found.size()), c.expected);
        }
    }
    QSqlDatabase admin = pg_.Admin(QStringLiteral("admin-search"));
    QVERIFY(test::Scalar(admin, QStringLiteral("SELECT COUNT(*) FROM records")) >= 200);
    link.Stop();
}

void TestHistoryServer::newerServerSchemaRefused() {
    QSqlDatabase admin = pg_.Admin(QStringLiteral("admin-newer"));
    QVERIFY(QSqlQuery(admin).exec(
        QStringLiteral("UPDATE vyz_schema SET version = %1").arg(SchemaVersion() + 1)));
    const qint64 records = test::Scalar(admin, QStringLiteral("SELECT COUNT(*) FROM records"));
    HistoryDb db(QStringLiteral("newer"));
    QCOMPARE(db.OpenServer(pg_.Settings()), HistoryDb::Open::Newer);
    QVERIFY(!db.IsOpen());
    QCOMPARE(test::Scalar(admin, QStringLiteral("SELECT COUNT(*) FROM records")), records);
    QCOMPARE(test::Scalar(admin, QStringLiteral("SELECT version FROM vyz_schema")),
             SchemaVersion() + 1);
    QVERIFY(QSqlQuery(admin).exec(
        QStringLiteral("UPDATE vyz_schema SET version = %1").arg(SchemaVersion())));
    admin.close();
}

void TestHistoryServer::programRoleKeepsRawRecords() {
    pg_.WritePassFile(QString::fromLatin1(test::PgServer::Password), QStringLiteral("*"));
    QVERIFY(pg_.AddOffice(QStringLiteral("office_raw")));
    HistoryDb db(QStringLiteral("raw"));
    QCOMPARE(db.OpenServer(pg_.Office(QStringLiteral("office_raw"))), HistoryDb::Open::Ok);
    // What the program does works: read-outs, records, projects and lots go in.
    const qint64 id = db.Store(test::MakeReadout(20, QStringLiteral("raw")), false);
    QVERIFY2(id > 0, qPrintable(db.Error()));
    LotStore lots(db);
    Project p{{}, QStringLiteral("Raw"), {}, {}, {}};
    QVERIFY2(lots.SaveProject(p), qPrintable(lots.Error()));
    QSqlQuery q(db.Database());
    QVERIFY2(
        q.exec(QStringLiteral("UPDATE projects SET customer = 'x' WHERE uid = '%1'").arg(p.uid)),
        qPrintable(q.lastError().text()));
    QSqlDatabase admin = pg_.Admin(QStringLiteral("admin-raw"));
    const QString counts = QStringLiteral(
        "SELECT (SELECT COUNT(*) FROM records) * 1000000 + (SELECT COUNT(*) FROM readouts) * 1000 "
        "+ (SELECT COUNT(*) FROM readout_records) + (SELECT COALESCE(SUM(density), 0) FROM "
        "records)");
    const qint64 before = test::Scalar(admin, counts);
    // Nothing raw can be changed or removed by the program's role...
    for (const char* sql :
         {"UPDATE records SET density = 0", "DELETE FROM records", "TRUNCATE records",
          "UPDATE readouts SET source = 'x'", "DELETE FROM readouts", "DELETE FROM readout_records",
          "UPDATE readout_records SET position = position + 1", "UPDATE plans SET content = ''",
          "DELETE FROM plans", "DELETE FROM lots", "DELETE FROM projects",
          "DELETE FROM assignments", "DROP TABLE records", "ALTER TABLE records DROP COLUMN raw"}) {
        QVERIFY2(!q.exec(QLatin1String(sql)), sql);
        QVERIFY2(q.lastError().text().contains(QStringLiteral("permission denied")) ||
                     q.lastError().text().contains(QStringLiteral("must be owner")),
                 qPrintable(q.lastError().text()));
    }
    // ...nor, short of dropping the guards, by the owner.
    QSqlQuery owner(admin);
    for (const char* sql :
         {"UPDATE records SET density = 0", "DELETE FROM records", "TRUNCATE records CASCADE",
          "UPDATE readouts SET sha256 = NULL", "DELETE FROM readout_records"}) {
        QVERIFY2(!owner.exec(QLatin1String(sql)), sql);
        QVERIFY2(owner.lastError().text().contains(QStringLiteral("as received")),
                 qPrintable(owner.lastError().text()));
    }
    QCOMPARE(test::Scalar(admin, counts), before);
    admin.close();
}

void TestHistoryServer::lotsSyncBothWays() {
    pg_.WritePassFile(QString::fromLatin1(test::PgServer::Password), QStringLiteral("*"));
    Office a(*this, QStringLiteral("office_a")), b(*this, QStringLiteral("office_b"));
    QCOMPARE(a.state.status, ServerState::Connected);
    QCOMPARE(b.state.status, ServerState::Connected);

    // Office A reads an instrument, makes a project and a lot with a centreline and a plan, and
    // puts the read-out's records in the lot.
    Readout readout = test::MakeReadout(500, QStringLiteral("sync"), true, 3000);
    const qint64 readoutId = a.db.Store(readout, true);
    Project p{{},
              QStringLiteral("Дорога 7"),
              QStringLiteral("Заказчик"),
              QStringLiteral("R-7"),
              QStringLiteral("EPSG:32637")};
    QVERIFY(a.lots.SaveProject(p));
    Lot lot;
    lot.projectUid = p.uid;
    lot.name = QStringLiteral("Lot 1");
    lot.layer = QStringLiteral("top");
    lot.from = QDate(2024, 5, 6);
    lot.centreline = {{412000.125, 6170000.5}, {412500.0, 6170400.25}};
    lot.startStation = 1200;
    lot.laneWidth = 3.75;
    lot.sublotInterval = 100;
    QVERIFY(a.lots.SaveLot(lot));
    road::SamplingPlan plan;
    road::RoadError error;
    road::PlanRequest request;
    request.sublots = 5;
    request.seed = 77;
    request.stripFrom = -1.8;
    request.stripTo = 1.8;
    QVERIFY(road::DrawPlan(request, 1200, 1840, plan, error));
    const QString planUid = a.lots.StorePlan(lot.uid, plan);
    {
        LotEditor editor(a.db, lot.uid);
        QCOMPARE(editor.AddReadout(readoutId).moved, 500);
    }
    QCOMPARE(a.lots.PendingChanges(), 503);
    a.link.Kick();
    QCOMPARE(a.state.status, ServerState::Connected);
    QCOMPARE(a.state.queued, 0);
    QCOMPARE(a.state.changes, 0);
    QCOMPARE(a.lots.PendingChanges(), 0);

    // Office B gets the project, the lot and its plans; the lot's records once it follows the lot,
    // with the read-out of them, checked against its digest.
    b.link.Kick();
    QCOMPARE(b.lots.LotOf(lot.uid)->name, lot.name);
    QVERIFY(!b.lots.LoadLot(lot.uid).fetched);
    QVERIFY(b.lots.LoadLot(lot.uid).records.empty());
    QVERIFY(b.db.Readouts().empty());
    QVERIFY(b.lots.Follow(lot.uid));
    b.link.Kick();
    QCOMPARE(b.state.status, ServerState::Connected);
    QVERIFY(b.received > 0);
    QCOMPARE(b.lots.ProjectOf(p.uid).value(), p);
    QCOMPARE(b.lots.LotOf(lot.uid).value(), lot);
    const std::vector<StoredPlan> plans = b.lots.Plans(lot.uid);
    QCOMPARE(plans.size(), size_t(1));
    QCOMPARE(plans[0].uid, planUid);
    QCOMPARE(PlanToJson(plans[0].plan), PlanToJson(plan));
    LotLoad load = b.lots.LoadLot(lot.uid);
    QVERIFY(load.ok && load.altered.empty() && load.fetched);
    QCOMPARE(load.missing, 0);
    QCOMPARE(load.records.size(), size_t(500));
    std::vector<ArchiveRecord> measured = readout.records; // in measurement order
    std::sort(measured.begin(), measured.end(), [](const ArchiveRecord& x, const ArchiveRecord& y) {
        return std::pair(MeasuredAt(x), x.RecordNo) < std::pair(MeasuredAt(y), y.RecordNo);
    });
    for (size_t i = 0; i < 500; ++i)
        QVERIFY(test::SameBytes(load.records[i].record, measured[i]));
    const std::vector<ReadoutInfo> fetched = b.db.Readouts();
    QCOMPARE(fetched.size(), size_t(1));
    QCOMPARE(fetched[0].uid, readout.uid);
    QCOMPARE(fetched[0].sha256, ReadoutDigest(readout.records, true));
    QVERIFY(!fetched[0].queued);
    QCOMPARE(b.lots.PendingChanges(), 0);

    // Office B renames the lot, draws a second plan and takes 100 records out; A gets it.
    Lot renamed = b.lots.LotOf(lot.uid).value();
    renamed.name = QStringLiteral("Lot 1 (north lane)");
    QVERIFY(b.lots.SaveLot(renamed));
    plan.request.seed = 78;
    const QString second = b.lots.StorePlan(lot.uid, plan);
    {
        LotEditor editor(b.db, lot.uid);
        QCOMPARE(editor.RemoveRecords({load.records.begin(), load.records.begin() + 100}).moved,
                 100);
    }
    b.link.Kick();
    QCOMPARE(b.state.changes, 0);
    a.received = 0;
    a.link.Kick();
    QCOMPARE(a.received, 1 + 1 + 100);
    QCOMPARE(a.lots.LotOf(lot.uid)->name, renamed.name);
    QCOMPARE(a.lots.Plans(lot.uid).at(0).uid, second);
    QCOMPARE(a.lots.RecordCounts().at(lot.uid), 400);
    QCOMPARE(a.lots.LoadLot(lot.uid).records.size(), size_t(400));
    // A round with nothing new changes nothing.
    a.received = b.received = 0;
    a.link.Kick();
    b.link.Kick();
    QCOMPARE(a.received + b.received, 0);
    QSqlDatabase admin = pg_.Admin(QStringLiteral("admin-sync"));
    QCOMPARE(
        test::Scalar(
            admin, QStringLiteral("SELECT COUNT(*) FROM plans WHERE lot_uid = '%1'").arg(lot.uid)),
        2);
    QCOMPARE(
        test::Scalar(
            admin,
            QStringLiteral("SELECT COUNT(*) FROM assignments WHERE lot_uid = '%1'").arg(lot.uid)),
        400);
    admin.close();
}

void TestHistoryServer::conflictRule() {
    pg_.WritePassFile(QString::fromLatin1(test::PgServer::Password), QStringLiteral("*"));
    Office a(*this, QStringLiteral("office_c")), b(*this, QStringLiteral("office_d"));
    Stamp clockA = 1000, clockB = 1000;
    a.lots.now = [&] { return clockA; };
    b.lots.now = [&] { return clockB; };
    Project p{{}, QStringLiteral("Conflicts"), {}, {}, {}};
    QVERIFY(a.lots.SaveProject(p));
    Lot lot;
    lot.projectUid = p.uid;
    lot.name = QStringLiteral("Lot");
    lot.layer = QStringLiteral("base");
    QVERIFY(a.lots.SaveLot(lot));
    // Both offices hold the same read-out (each read the instrument).
    Readout readout = test::MakeReadout(2, QStringLiteral("conflict"));
    QVERIFY(a.db.Store(readout, false) > 0);
    readout.uid = QUuid::createUuid().toString();
    QVERIFY(b.db.Store(readout, false) > 0);
    a.link.Kick();
    b.link.Kick();
    Lot other{};
    other.projectUid = p.uid;
    other.name = QStringLiteral("Other lot");
    QVERIFY(b.lots.SaveLot(other));

    // Offline, both edit the lot: A renames it and changes its layer at 2000; B renames it at
    // 3000 and sets its material with a clock behind, at 1500; both set the lane width in the
    // same millisecond.
    Lot atA = a.lots.LotOf(lot.uid).value(), atB = b.lots.LotOf(lot.uid).value();
    clockA = 2000;
    atA.name = QStringLiteral("named by A");
    atA.layer = QStringLiteral("binder");
    QVERIFY(a.lots.SaveLot(atA));
    clockB = 3000;
    atB.name = QStringLiteral("named by B");
    QVERIFY(b.lots.SaveLot(atB));
    clockB = 1500;
    atB.material = QStringLiteral("SMA 16");
    QVERIFY(b.lots.SaveLot(atB));
    clockA = clockB = 5000;
    atA.laneWidth = 3.5;
    atB.laneWidth = 3.75;
    QVERIFY(a.lots.SaveLot(atA));
    QVERIFY(b.lots.SaveLot(atB));
    // The first record: A puts it in the lot at 6000, B in the other at 7000; the second: A at
    // 9000, B at 8000.
    const std::vector<FoundRecord> records = a.db.RecordsOf(a.db.Readouts().at(0).id);
    std::vector<bool> moved;
    clockA = 6000;
    QVERIFY(a.lots.MoveRecords({records[0].Key()}, {}, lot.uid, moved));
    clockB = 7000;
    QVERIFY(b.lots.MoveRecords({records[0].Key()}, {}, other.uid, moved));
    clockB = 8000;
    QVERIFY(b.lots.MoveRecords({records[1].Key()}, {}, other.uid, moved));
    clockA = 9000;
    QVERIFY(a.lots.MoveRecords({records[1].Key()}, {}, lot.uid, moved));

    a.link.Kick();
    b.link.Kick();
    a.link.Kick();
    Lot expected = lot;
    expected.name = QStringLiteral("named by B"); // 3000 after 2000
    expected.layer = QStringLiteral("binder");    // A's alone
    expected.material = QStringLiteral("SMA 16"); // B's alone, whatever its clock
    expected.laneWidth = 3.75;                    // the same millisecond: "3.75" after "3.5"
    QCOMPARE(a.lots.LotOf(lot.uid).value(), expected);
    QCOMPARE(b.lots.LotOf(lot.uid).value(), expected);
    for (Office* o : {&a, &b}) {
        const std::vector<QString> lots = o->lots.LotsOf({records[0].Key(), records[1].Key()});
        QCOMPARE(lots, (std::vector<QString>{other.uid, lot.uid}));
        QCOMPARE(o->lots.PendingChanges(), 0);
    }
}

void TestHistoryServer::alteredReadoutWithheld() {
    pg_.WritePassFile(QString::fromLatin1(test::PgServer::Password), QStringLiteral("*"));
    const QString path = dir_.filePath(QStringLiteral("altered.sqlite"));
    const Readout changed = test::MakeReadout(40, QStringLiteral("altered A"));
    const Readout kept = test::MakeReadout(40, QStringLiteral("altered B"));
    {
        HistoryDb local(QStringLiteral("altered-local"));
        QCOMPARE(local.OpenLocal(path), HistoryDb::Open::Ok);
        QVERIFY(local.Store(changed, true) > 0);
        QVERIFY(local.Store(kept, true) > 0);
        // One record's density changed in the file afterwards.
        ArchiveRecord record = changed.records[2];
        record.Density = 1000.0f;
        QSqlQuery q(local.Database());
        q.prepare(QStringLiteral("UPDATE records SET raw = ? WHERE instrument = 'altered A' AND "
                                 "record_no = 3"));
        q.addBindValue(QByteArray(reinterpret_cast<const char*>(&record), sizeof record));
        QVERIFY(q.exec());
        QCOMPARE(q.numRowsAffected(), 1);
    }
    QVERIFY(pg_.AddOffice(QStringLiteral("office_e")));
    ServerLink link(path);
    ServerState state;
    connect(&link, &ServerLink::StateChanged, this, [&](const ServerState& s) { state = s; });
    link.Configure({true, pg_.Office(QStringLiteral("office_e"))});
    QCOMPARE(state.status, ServerState::Connected);
    QCOMPARE(state.withheld, 1);
    QCOMPARE(state.queued, 1);
    QSqlDatabase admin = pg_.Admin(QStringLiteral("admin-altered"));
    QCOMPARE(test::Scalar(admin, QStringLiteral("SELECT COUNT(*) FROM readouts WHERE instrument = "
                                                "'altered A'")),
             0);
    // The other went, with its digest.
    QSqlQuery q(admin);
    QVERIFY(q.exec(QStringLiteral("SELECT sha256 FROM readouts WHERE uid = '%1'").arg(kept.uid)));
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toString(), QString::fromLatin1(ReadoutDigest(kept.records, true).toHex()));
    q.finish();
    // The server takes no records that differ from the digest they come with.
    HistoryDb direct(QStringLiteral("altered-direct"));
    QCOMPARE(direct.OpenServer(pg_.Office(QStringLiteral("office_e"))), HistoryDb::Open::Ok);
    Readout forged = test::MakeReadout(10, QStringLiteral("forged"));
    forged.sha256 = ReadoutDigest(changed.records, true);
    QCOMPARE(direct.Store(forged, false), 0);
    QCOMPARE(test::Scalar(admin, QStringLiteral("SELECT COUNT(*) FROM readouts WHERE instrument = "
                                                "'forged'")),
             0);
    link.Stop();
    admin.close();
}

void TestHistoryServer::serverUpgradedByItsOwner() {
    pg_.WritePassFile(QString::fromLatin1(test::PgServer::Password), QStringLiteral("*"));
    QSqlDatabase admin = pg_.Admin(QStringLiteral("admin-upgrade"));
    QVERIFY(QSqlQuery(admin).exec(QStringLiteral("CREATE DATABASE vyz_old")));
    HistoryDb::Server owner = pg_.Settings();
    owner.database = QStringLiteral("vyz_old");
    const Readout old = test::MakeReadout(25, QStringLiteral("old"));
    {
        // A server the previous version of the program set up and filled.
        HistoryDb v2(QStringLiteral("v2"));
        QCOMPARE(v2.OpenServer(owner, 2), HistoryDb::Open::Ok);
        QVERIFY(v2.Store(old, false) > 0);
    }
    // An office cannot upgrade it (it owns nothing there) and says why.
    QVERIFY(pg_.AddOffice(QStringLiteral("office_f")));
    const HistoryDb::Server office = pg_.Office(QStringLiteral("office_f"), owner.database);
    {
        HistoryDb early(QStringLiteral("early"));
        QCOMPARE(early.OpenServer(office), HistoryDb::Open::NotOwner);
        QVERIFY2(early.Error().contains(QStringLiteral("permission denied")),
                 qPrintable(early.Error()));
        ServerLink link(dir_.filePath(QStringLiteral("early.sqlite")));
        ServerState state;
        connect(&link, &ServerLink::StateChanged, this, [&](const ServerState& s) { state = s; });
        link.Configure({true, office});
        QCOMPARE(state.status, ServerState::NotOwner);
        link.Stop();
    }
    // Its owner can; the role already exists in the cluster, and is granted here too.
    HistoryDb db(QStringLiteral("upgrade"));
    QCOMPARE(db.OpenServer(owner), HistoryDb::Open::Ok);
    QCOMPARE(test::Scalar(db.Database(), QStringLiteral("SELECT version FROM vyz_schema")),
             SchemaVersion());
    const std::vector<ReadoutInfo> list = db.Readouts();
    QCOMPARE(list.size(), size_t(1));
    QVERIFY(list[0].sha256.isEmpty());
    std::vector<FoundRecord> records;
    QCOMPARE(db.VerifiedRecordsOf(list[0].id, records), DigestCheck::NoDigest);
    QCOMPARE(records.size(), size_t(25));
    db.Close();
    HistoryDb later(QStringLiteral("later"));
    QCOMPARE(later.OpenServer(office), HistoryDb::Open::Ok);
    QVERIFY(later.Store(test::MakeReadout(5, QStringLiteral("new")), false) > 0);
    QVERIFY(!QSqlQuery(later.Database()).exec(QStringLiteral("DELETE FROM records")));
    later.Close();
    admin.close();
}

// Calibrations and rule sets on the server: stored and read back there, sent by one office and
// fetched by the other in both directions, old versions kept; the program's role may add them but
// never change or remove one, and the owner's own change is refused too.
void TestHistoryServer::calibrationsAndRuleSetsBothWays() {
    pg_.WritePassFile(QString::fromLatin1(test::PgServer::Password), QStringLiteral("*"));
    Office a(*this, QStringLiteral("office_g")), b(*this, QStringLiteral("office_h"));
    QCOMPARE(a.state.status, ServerState::Connected);

    // Stored on the server directly, as on the local file.
    HistoryDb direct(QStringLiteral("direct"));
    QCOMPARE(direct.OpenServer(pg_.Office(QStringLiteral("office_g"))), HistoryDb::Open::Ok);
    CalibrationStore there(direct);
    const analysis::CalibrationRecord d1 = test::MakeCalibration();
    QCOMPARE(there.StoreCalibration(d1), VersionStore::Stored);
    QCOMPARE(there.StoreCalibration(test::MakeCalibration(d1.id, 2, 3)), VersionStore::Stored);
    QCOMPARE(there.Calibration(d1.id)->record.version, 2);
    QCOMPARE(analysis::CalibrationToJson(there.Calibration(d1.id, 1)->record),
             analysis::CalibrationToJson(d1));
    int version = 0;
    QCOMPARE(there.StoreRuleSet(test::RuleSetText(QStringLiteral("Server set"), 97), &version),
             VersionStore::Stored);
    QCOMPARE(there.RuleSetNamed(QStringLiteral("Server set"))->version, 1);

    // Office A keeps a calibration in two versions and a rule set; B gets them, and the ones
    // stored on the server.
    CalibrationStore storeA(a.db), storeB(b.db);
    const analysis::CalibrationRecord v1 = test::MakeCalibration();
    const analysis::CalibrationRecord v2 = test::MakeCalibration(v1.id, 2, 6);
    QCOMPARE(storeA.StoreCalibration(v1), VersionStore::Stored);
    QCOMPARE(storeA.StoreCalibration(v2), VersionStore::Stored);
    const QByteArray rules1 = test::RuleSetText(QStringLiteral("Контракт 9"), 98);
    QCOMPARE(storeA.StoreRuleSet(rules1), VersionStore::Stored);
    QCOMPARE(a.lots.PendingChanges(), 3);
    a.link.Kick();
    QCOMPARE(a.state.status, ServerState::Connected);
    QCOMPARE(a.state.changes, 0);
    b.link.Kick();
    QCOMPARE(b.state.status, ServerState::Connected);
    QCOMPARE(analysis::CalibrationToJson(storeB.Calibration(v1.id)->record),
             analysis::CalibrationToJson(v2));
    QCOMPARE(storeB.Versions(v1.id).size(), size_t(2));
    QCOMPARE(storeB.Calibration(d1.id)->record.version, 2);
    QCOMPARE(storeB.RuleSetNamed(QStringLiteral("Контракт 9"))->source, rules1);
    QVERIFY(!storeB.Calibration(v1.id)->queued);
    QCOMPARE(b.lots.PendingChanges(), 0);

    // B makes the rule set's next version; A gets it, the first version kept beside it.
    const QByteArray rules2 = test::RuleSetText(QStringLiteral("Контракт 9"), 97.5);
    QCOMPARE(storeB.StoreRuleSet(rules2, &version), VersionStore::Stored);
    QCOMPARE(version, 2);
    b.link.Kick();
    a.received = 0;
    a.link.Kick();
    QCOMPARE(a.received, 1);
    QCOMPARE(storeA.RuleSetNamed(QStringLiteral("Контракт 9"))->source, rules2);
    QCOMPARE(storeA.RuleSetNamed(QStringLiteral("Контракт 9"), 1)->source, rules1);
    // A round with nothing new changes nothing.
    a.received = b.received = 0;
    a.link.Kick();
    b.link.Kick();
    QCOMPARE(a.received + b.received, 0);

    QSqlDatabase admin = pg_.Admin(QStringLiteral("admin-calibrations"));
    const QString counts = QStringLiteral(
        "SELECT (SELECT COUNT(*) FROM calibrations) * 1000 + (SELECT COUNT(*) FROM rule_sets)");
    QCOMPARE(test::Scalar(admin, counts), 4 * 1000 + 3);
    QSqlQuery q(direct.Database());
    for (const char* sql :
         {"UPDATE calibrations SET content = ''", "UPDATE calibrations SET version = 9",
          "DELETE FROM calibrations", "TRUNCATE calibrations", "UPDATE rule_sets SET content = ''",
          "DELETE FROM rule_sets"}) {
        QVERIFY2(!q.exec(QLatin1String(sql)), sql);
        QVERIFY2(q.lastError().text().contains(QStringLiteral("permission denied")),
                 qPrintable(q.lastError().text()));
    }
    QSqlQuery owner(admin);
    for (const char* sql : {"UPDATE calibrations SET content = ''", "DELETE FROM rule_sets"}) {
        QVERIFY2(!owner.exec(QLatin1String(sql)), sql);
        QVERIFY2(owner.lastError().text().contains(QStringLiteral("as received")),
                 qPrintable(owner.lastError().text()));
    }
    QCOMPARE(test::Scalar(admin, counts), 4 * 1000 + 3);
    admin.close();
}

QTEST_GUILESS_MAIN(TestHistoryServer)
#include "test_history_server.moc"
