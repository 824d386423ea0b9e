// Twenty offices at once against one real PostgreSQL server, each on a thread of its own with its
// own history file, logged in as the program's role: each reads ten full archives (2677 records)
// of its instrument and puts them in two lots of its project, while the server is stopped at once
// (as a crash would) and started again, twice. Afterwards every read-out, record, record's lot,
// lot and project is on the server exactly once, every read-out matches its SHA-256, and every
// office's history and queue agree with the server. The throughput is printed (a figure, never a
// condition of the test).
#include "core/history/history_lot_editor.h"
#include "core/history/history_service.h"
#include "support/history_fixture.h"
#include "support/pg_server.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <atomic>

using namespace vyz;
using namespace vyz::history;

namespace {

constexpr int Offices = 20;
constexpr int ReadoutsEach = 10;
constexpr qint64 RecordsEach = qint64(ReadoutsEach) * ArchiveCapacity;
// However slow the machine, an office that has not emptied its queue by then has failed.
constexpr int OfficeBoundMs = 15 * 60 * 1000;

struct OfficeRun {
    QString path, role, error;
    QString project, lots[2];
    std::atomic<bool> done{false};
};

// One office: reads, files into lots, sends; and sends again until its queue is empty.
void runOffice(OfficeRun& run, const HistoryDb::Server& server, int index) {
    HistoryDb local(run.role + QStringLiteral("-ui"));
    if (local.OpenLocal(run.path) != HistoryDb::Open::Ok) {
        run.error = local.Error();
        return;
    }
    LotStore store(local);
    Project p{{}, QStringLiteral("Road %1").arg(index), QStringLiteral("Customer"), {}, {}};
    if (!store.SaveProject(p)) {
        run.error = store.Error();
        return;
    }
    run.project = p.uid;
    for (int l = 0; l < 2; ++l) {
        Lot lot;
        lot.projectUid = p.uid;
        lot.name = QStringLiteral("Lot %1").arg(l + 1);
        if (!store.SaveLot(lot)) {
            run.error = store.Error();
            return;
        }
        run.lots[l] = lot.uid;
    }
    ServerLink link(run.path);
    ServerState state;
    QObject::connect(&link, &ServerLink::StateChanged, [&](const ServerState& s) { state = s; });
    link.Configure({true, server});
    for (int r = 0; r < ReadoutsEach; ++r) {
        const Readout readout = test::MakeReadout(
            ArchiveCapacity, QStringLiteral("VYZ-1 #%1").arg(index), true, r * ArchiveCapacity);
        const qint64 id = local.Store(readout, true);
        LotEditor editor(local, run.lots[r % 2]);
        if (id == 0 || editor.AddReadout(id).moved != ArchiveCapacity) {
            run.error = local.Error();
            return;
        }
        link.Kick();
    }
    QElapsedTimer bound;
    bound.start();
    while (state.status != ServerState::Connected || state.queued > 0 || state.changes > 0) {
        if (bound.elapsed() > OfficeBoundMs) {
            run.error = QStringLiteral("queue not emptied: %1 read-outs, %2 changes, %3")
                            .arg(state.queued)
                            .arg(state.changes)
                            .arg(state.error);
            break;
        }
        QThread::msleep(250);
        link.Kick();
    }
    link.Stop();
}

} // namespace

class TestHistoryLoad : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void twentyOfficesThroughTwoRestarts();

private:
    qint64 onServer(const QString& sql);
    test::PgServer pg_;
    QTemporaryDir dir_;
    int polls_ = 0;
};

void TestHistoryLoad::initTestCase() {
    QVERIFY(dir_.isValid());
    QVERIFY2(pg_.Start(), qPrintable(pg_.Error()));
    qputenv("PGPASSFILE",
            pg_.WritePassFile(QString::fromLatin1(test::PgServer::Password), QStringLiteral("*"))
                .toLocal8Bit());
    qunsetenv("PGPASSWORD");
    // The schema's owner sets the server up once; the offices only use it.
    HistoryDb owner(QStringLiteral("owner"));
    QCOMPARE(owner.OpenServer(pg_.Settings()), HistoryDb::Open::Ok);
}

void TestHistoryLoad::cleanupTestCase() {
    pg_.Stop(false);
}

// A figure from the server on a connection of its own (the server may have restarted since the
// last); -1 while it does not answer.
qint64 TestHistoryLoad::onServer(const QString& sql) {
    const QString name = QStringLiteral("poll-%1").arg(++polls_);
    qint64 value = -1;
    {
        QSqlDatabase db = pg_.Admin(name);
        QSqlQuery q(db);
        if (db.isOpen() && q.exec(sql) && q.next()) value = q.value(0).toLongLong();
        q.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return value;
}

void TestHistoryLoad::twentyOfficesThroughTwoRestarts() {
    std::vector<std::unique_ptr<OfficeRun>> runs;
    std::vector<std::unique_ptr<QThread>> threads;
    for (int i = 0; i < Offices; ++i) {
        auto run = std::make_unique<OfficeRun>();
        run->role = QStringLiteral("office_%1").arg(i);
        run->path = dir_.filePath(run->role + QStringLiteral(".sqlite"));
        QVERIFY(pg_.AddOffice(run->role));
        runs.push_back(std::move(run));
    }
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < Offices; ++i) {
        OfficeRun* run = runs[size_t(i)].get();
        const HistoryDb::Server server = pg_.Office(run->role);
        threads.emplace_back(QThread::create([run, server, i] {
            runOffice(*run, server, i);
            run->done = true;
        }));
        threads.back()->start();
    }
    // The server goes down at once twice while the offices send: after 50 read-outs and after
    // 130 of the 200 have arrived, for three seconds each time.
    const QString readouts = QStringLiteral("SELECT COUNT(*) FROM readouts");
    for (const int after : {50, 130}) {
        QElapsedTimer waited;
        waited.start();
        while (onServer(readouts) < after && waited.elapsed() < OfficeBoundMs)
            QThread::msleep(200);
        QVERIFY2(onServer(readouts) >= after, "the offices did not send");
        QVERIFY(pg_.Stop(true));
        QThread::msleep(3000);
        QVERIFY2(pg_.Start(), qPrintable(pg_.Error()));
    }
    for (const std::unique_ptr<QThread>& t : threads)
        QVERIFY(t->wait(OfficeBoundMs + 60000));
    const double seconds = double(clock.elapsed()) / 1000.0;
    for (const std::unique_ptr<OfficeRun>& run : runs)
        QVERIFY2(run->done && run->error.isEmpty(),
                 qPrintable(run->role + QStringLiteral(": ") + run->error));

    // Everything once on the server.
    const qint64 records = qint64(Offices) * RecordsEach;
    QCOMPARE(onServer(readouts), qint64(Offices) * ReadoutsEach);
    QCOMPARE(onServer(QStringLiteral("SELECT COUNT(DISTINCT uid) FROM readouts WHERE sha256 IS NOT "
                                     "NULL")),
             qint64(Offices) * ReadoutsEach);
    QCOMPARE(onServer(QStringLiteral("SELECT COUNT(*) FROM records")), records);
    QCOMPARE(onServer(QStringLiteral("SELECT COUNT(*) FROM (SELECT DISTINCT instrument, record_no, "
                                     "measured_at FROM records) r")),
             records);
    QCOMPARE(onServer(QStringLiteral("SELECT COUNT(*) FROM readout_records")), records);
    QCOMPARE(onServer(QStringLiteral("SELECT COUNT(*) FROM assignments WHERE lot_uid IS NOT NULL")),
             records);
    QCOMPARE(onServer(QStringLiteral("SELECT COUNT(*) FROM lots")), qint64(2 * Offices));
    QCOMPARE(onServer(QStringLiteral("SELECT COUNT(*) FROM projects")), qint64(Offices));
    // Each lot holds its office's five read-outs' records, on the server and at the office.
    for (const std::unique_ptr<OfficeRun>& run : runs) {
        HistoryDb local(run->role + QStringLiteral("-check"));
        QCOMPARE(local.OpenLocal(run->path), HistoryDb::Open::Ok);
        QVERIFY(local.Queued().empty());
        LotStore store(local);
        QCOMPARE(store.PendingChanges(), 0);
        for (const QString& lot : run->lots) {
            QCOMPARE(
                onServer(QStringLiteral("SELECT COUNT(*) FROM assignments WHERE lot_uid = '%1'")
                             .arg(lot)),
                RecordsEach / 2);
            const LotLoad load = store.LoadLot(lot);
            QVERIFY(load.ok && load.altered.empty());
            QCOMPARE(qint64(load.records.size()), RecordsEach / 2);
        }
    }
    // Every read-out on the server matches its digest.
    HistoryDb server(QStringLiteral("check"));
    QCOMPARE(server.OpenServer(pg_.Settings()), HistoryDb::Open::Ok);
    const std::vector<ReadoutInfo> all = server.Readouts();
    QCOMPARE(all.size(), size_t(Offices * ReadoutsEach));
    for (const ReadoutInfo& info : all) {
        std::vector<FoundRecord> found;
        QCOMPARE(server.VerifiedRecordsOf(info.id, found), DigestCheck::Matches);
        QCOMPARE(int(found.size()), ArchiveCapacity);
    }
    qInfo("%d offices, %d read-outs of %d records (%lld records) with their lots, the server "
          "stopped and started twice: %.1f s, %.0f records/s, %.2f read-outs/s",
          Offices, Offices * ReadoutsEach, ArchiveCapacity, records, seconds,
          double(records) / seconds, double(Offices * ReadoutsEach) / seconds);
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // QtTest's own bound for one test function (5 minutes) is less than the offices' bound.
    if (!qEnvironmentVariableIsSet("QTEST_FUNCTION_TIMEOUT"))
        qputenv("QTEST_FUNCTION_TIMEOUT", QByteArray::number(OfficeBoundMs + 120000));
    TestHistoryLoad test;
    return QTest::qExec(&test, argc, argv);
}
#include "test_history_load.moc"
