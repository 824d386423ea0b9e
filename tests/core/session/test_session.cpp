// The measurement session: one commit replaces the archive and is announced once, before and
// after; the one file loader tells what a file held besides the records it read.
#include "core/record/instrument_bytes.h"
#include "core/session/measurement_file.h"
#include "core/session/measurement_session.h"
#include "support/records.h"
#include "support/test_files.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace vyz;
using namespace testsupport;

namespace {

// The first PlainRecordSize bytes of a record as they lie in memory; written as file content, each
// copy loads as one record.
QByteArray plainBytes(const ArchiveRecord& r) {
    return QByteArray(reinterpret_cast<const char*>(&r), PlainRecordSize);
}

// Every field but the number is fixed, so the tests tell records apart by RecordNo alone.
ArchiveRecord instrumentRecord(int number) {
    return MakeRecord({.number = number,
                       .second = 5,
                       .minute = 6,
                       .hour = 7,
                       .day = 8,
                       .month = 9,
                       .year = 24,
                       .material = 3,
                       .density = 2301.5f});
}

} // namespace

// The temporary directory lives as long as the test object, so the loader tests write their files
// into it and leave cleanup to it.
class TestSession : public QObject {
    Q_OBJECT
    QTemporaryDir dir;

private slots:
    // Replacing (with the layout coming) is announced before the archive changes, Committed
    // after, once each; what runs between them sees the new records.
    void commitIsAnnouncedOnceBeforeAndAfter() {
        // The session is a single shared instance, so its archive carries over between test
        // functions; each test commits what it needs before checking.
        MeasurementSession& session = MeasurementSession::Instance();
        const ArchiveRecord old = instrumentRecord(1);
        // One record numbered 1 without coordinates, so the Replacing handler below can show the
        // archive still holds the old state: count 1, first record 1.
        session.Commit(&old, 1, false);
        QStringList order;
        // The layout argument is empty when the layout is kept, otherwise true for coordinates and
        // false for plain; the handler reads the archive globals at the moment of the signal.
        connect(&session, &MeasurementSession::Replacing, this, [&](std::optional<bool> layout) {
            order << QString("replacing %1 %2 %3")
                         .arg(layout ? (*layout ? "coordinates" : "plain") : "kept")
                         .arg(RecordCount.load())
                         .arg(MeasurementArchive[0].RecordNo);
        });
        // MeasurementArchive[1] only holds record 11 once the two-record commit has replaced the
        // archive, so reading it here proves Committed comes after the change.
        connect(&session, &MeasurementSession::Committed, this,
                [&](const ArchiveSource& source, uint64_t generation) {
                    order << QString("committed %1 %2 %3 %4")
                                 .arg(source.where)
                                 .arg(generation)
                                 .arg(RecordCount.load())
                                 .arg(MeasurementArchive[1].RecordNo);
                });
        // Each commit raises the generation by one, so Committed must report before + 1.
        const uint64_t before = session.Generation();
        const ArchiveRecord two[] = {instrumentRecord(10), instrumentRecord(11)};
        // The callback runs between the two signals and must already see both new records.
        session.Commit(two, 2, true, {ArchiveSource::File, "lot.vyz"},
                       [&] { order << QString("between %1").arg(RecordCount.load()); });
        // Expected trace: Replacing sees the old archive (1 record, number 1), the callback sees
        // 2, and Committed sees generation before + 1, 2 records, second record 11.
        QCOMPARE(order, (QStringList{"replacing coordinates 1 1", "between 2",
                                     QString("committed lot.vyz %1 2 11").arg(before + 1)}));
        QCOMPARE(session.Source().kind, ArchiveSource::File);
        QCOMPARE(int(session.Records().size()), 2);
        QCOMPARE(session.Records()[0].RecordNo, 10);
        // The lambdas capture the local list by reference, and the session outlives this function,
        // so they must be disconnected before it returns.
        disconnect(&session, nullptr, this, nullptr);
    }

    // More records than the archive holds: the first ArchiveCapacity are committed.
    void commitKeepsToCapacity() {
        // ArchiveCapacity + 5 copies: the commit keeps only the first ArchiveCapacity.
        std::vector<ArchiveRecord> many(ArchiveCapacity + 5, instrumentRecord(3));
        MeasurementSession::Instance().Commit(many.data(), int(many.size()), std::nullopt);
        QCOMPARE(RecordCount.load(), ArchiveCapacity);
        // A null pointer with a negative count empties the archive to 0 records.
        MeasurementSession::Instance().Commit(nullptr, -4, std::nullopt);
        QCOMPARE(RecordCount.load(), 0);
    }

    void loaderTellsWhatItFound_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<int>("records");
        QTest::addColumn<bool>("coordinates");
        QTest::addColumn<int>("stray");
        QTest::addColumn<int>("beyond");
        QTest::addColumn<int>("implausible");
        const QByteArray good = plainBytes(instrumentRecord(4));
        const QByteArray marker(reinterpret_cast<const char*>(CoordinatesMarker), MarkerSize);
        const ArchiveRecord withPosition = instrumentRecord(5);
        const QByteArray whole(reinterpret_cast<const char*>(&withPosition), 32);
        QTest::newRow("empty") << QByteArray() << int(LoadOutcome::Empty) << 0 << false << 0 << 0
                               << 0;
        // Twelve bytes are fewer than one whole record, so all 12 are stray and no record is read.
        QTest::newRow("a line of text")
            << QByteArray("Hello, world") << int(LoadOutcome::NoWholeRecord) << 0 << false << 12
            << 0 << 0;
        // 96 zero bytes split into four 24-byte records; all four are implausible, so the outcome
        // is NoPlausibleRecord even though 4 records are returned.
        QTest::newRow("zeros") << QByteArray(96, '\0') << int(LoadOutcome::NoPlausibleRecord) << 4
                               << false << 0 << 0 << 4;
        QTest::newRow("three records")
            << good.repeated(3) << int(LoadOutcome::Loaded) << 3 << false << 0 << 0 << 0;
        // Five bytes after three whole records are counted as stray, and the file still loads.
        QTest::newRow("stray bytes")
            << good.repeated(3) + "abcde" << int(LoadOutcome::Loaded) << 3 << false << 5 << 0 << 0;
        // Twenty-four 0xff bytes form a second record that is kept but counted as implausible.
        QTest::newRow("one of two implausible")
            << good + QByteArray(24, '\xff') << int(LoadOutcome::Loaded) << 2 << false << 0 << 0
            << 1;
        // After the marker come ArchiveCapacity + 2 records of 32 bytes each: ArchiveCapacity are
        // kept, 2 are counted beyond capacity, and the trailing "x" is 1 stray byte.
        QTest::newRow("coordinates beyond capacity")
            << marker + whole.repeated(ArchiveCapacity + 2) + "x" << int(LoadOutcome::Loaded)
            << ArchiveCapacity << true << 1 << 2 << 0;
    }
    void loaderTellsWhatItFound() {
        QFETCH(QByteArray, content);
        QFETCH(int, outcome);
        QFETCH(int, records);
        QFETCH(bool, coordinates);
        QFETCH(int, stray);
        QFETCH(int, beyond);
        QFETCH(int, implausible);
        const QString path = dir.filePath("file.vyz");
        QVERIFY(WriteFile(path, content));
        ArchiveRecord staging{};
        // The progress callback's last n must equal the number of records returned.
        int counted = 0;
        const LoadedFile file =
            LoadMeasurementFile(path.toStdString(), staging, [&](int n) { counted = n; });
        QCOMPARE(int(file.outcome), outcome);
        QCOMPARE(int(file.records.size()), records);
        QCOMPARE(counted, records);
        QCOMPARE(file.layout.coordinates, coordinates);
        QCOMPARE(int(file.found.strayBytes), stray);
        QCOMPARE(int(file.found.beyondCapacity), beyond);
        QCOMPARE(file.found.implausible, implausible);
        // The converter's refusal names what is no measurement file, never a damaged one.
        const std::string refusal = RefusalText(file, 1);
        // A refusal text is produced exactly when the file did not load.
        QCOMPARE(refusal.empty(), outcome == int(LoadOutcome::Loaded));
        if (outcome == int(LoadOutcome::NoWholeRecord) ||
            outcome == int(LoadOutcome::NoPlausibleRecord))
            QVERIFY(refusal.starts_with("not a measurement file of the instrument"));
        // There is one finding text for each kind present; in the coordinates row, stray 1 and
        // beyond 2 give 2 texts.
        QCOMPARE(int(FindingTexts(file, 1).size()), (stray > 0) + (beyond > 0) + (implausible > 0));
    }

    void loaderSaysWhyItCannotRead() {
        // A missing file yields CannotRead with errno ENOENT, and the refusal carries the system's
        // text for that error.
        const LoadedFile file = LoadMeasurementFile(dir.filePath("missing.vyz").toStdString());
        QCOMPARE(int(file.outcome), int(LoadOutcome::CannotRead));
        QCOMPARE(file.error, ENOENT);
        QCOMPARE(RefusalText(file, 1), std::string("cannot read: No such file or directory"));
    }
};

// The tests use no widgets, so a core application suffices.
QTEST_GUILESS_MAIN(TestSession)
#include "test_session.moc"
