// The local history database on real SQLite files in a temporary folder: storing, one record per
// instrument however often it is read, the search with hostile input, migrations (a file the
// previous version of the program wrote among them), a newer schema, damaged and foreign files, a
// full database, two programs writing at once, the SHA-256 of read-outs against sha256sum and
// Python's hashlib, records changed after they were stored, and records of files against the
// read-outs of instruments.
#include "core/history/history_calibrations.h"
#include "core/history/history_lots.h"
#include "core/history/history_store.h"
#include "core/session/measurement_file.h"
#include "support/history_fixture.h"
#include "support/test_files.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <set>

using namespace vyz;
using namespace testsupport;
using namespace vyz::history;

namespace {

// The child process of twoWritersAtOnce: stores `count` read-outs of 500 records each, half of
// them the same for both writers, half its own.
int runWriter(const QString& path, int writer, int count) {
    // Each child process opens its own HistoryDb on the shared path. Exit code 2 means the open
    // failed and 3 means a store failed. The parent accepts only 0, so either failure fails
    // twoWritersAtOnce, and the reason goes to stderr.
    HistoryDb db(QStringLiteral("writer"));
    if (const HistoryDb::Open result = db.OpenLocal(path); result != HistoryDb::Open::Ok) {
        fprintf(stderr, "open %d: %s\n", int(result), qPrintable(db.Error()));
        return 2;
    }
    for (int i = 0; i < count; ++i) {
        // The shared half does not depend on `writer`, so both children build the same 250 records
        // for the same i: records 0..249 when i = 0, 250..499 when i = 1, and so on. Both writers
        // therefore race to insert identical rows.
        Readout shared = test::MakeReadout(250, QStringLiteral("shared"), true, i * 250);
        // This half has no instrument and starts at writer * 5000 + i * 250. With count 12, writer
        // 1 covers 5000..7999 and writer 2 starts at 10000, so the two writers' own records never
        // overlap.
        const Readout own = test::MakeReadout(250, QString(), true, writer * 5000 + i * 250);
        // The own records are appended after the shared ones, so every read-out holds 500 records:
        // shared ones first, then the writer's own.
        shared.records.insert(shared.records.end(), own.records.begin(), own.records.end());
        // Store answers 0 on failure and the new id otherwise. The true argument queues the
        // read-out, and twoWritersAtOnce checks the queue afterwards.
        if (db.Store(shared, true) == 0) {
            fprintf(stderr, "%s\n", qPrintable(db.Error()));
            return 3;
        }
    }
    return 0;
}

} // namespace

// QtTest runs each private slot as one test. The slots that use the history work on path_ inside a
// directory that init() makes fresh before each of them.
class TestHistoryStore : public QObject {
    Q_OBJECT
private slots:
    // QtTest calls init() before every test function, so no test sees another's database file.
    void init();
    void storeAndReadBack();
    void readoutOfACommit();
    void heldRecords();
    void plainLayoutStoresItsOwnBytes();
    void sameRecordsStoredOnce();
    void search_data();
    void search();
    void searchLimitNewestFirst();
    void deleteKeepsSharedRecords();
    void migrationKeepsData();
    void newerSchemaRefused();
    void damagedFileMovedAside_data();
    void damagedFileMovedAside();
    void fullDatabaseStoresNothing();
    void twoWritersAtOnce();
    void upgradesHistoryOfPreviousVersion();
    void digestOfRecordsAsTheirLayoutCarriesThem();
    void alteredRecordsDetected_data();
    void alteredRecordsDetected();
    void recordsNotMatchingTheirDigestRefused();
    void differingFromStored();
    void deleteKeepsRecordsOfLots();
    void calibrationVersions();
    void ruleSetVersions();
    void storedTextChangedRefused_data();
    void storedTextChangedRefused();
    void openExistingLeavesOthersAlone();

private:
    // This is held by pointer so that init() can replace it. Destroying the previous QTemporaryDir
    // removes its folder and every file a test left there.
    std::unique_ptr<QTemporaryDir> dir_;
    // init() only names this file and does not create it; OpenLocal creates it on first use.
    QString path_;
};

void TestHistoryStore::init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    // Every test stores its history under this one name, and the moved-aside copies and
    // measurement files land beside it.
    path_ = dir_->filePath(QStringLiteral("History.sqlite"));
}

// A commit becomes a read-out by its source: the instrument's identity without its trailing
// blanks, a file without one, nothing for records that came from neither.
void TestHistoryStore::readoutOfACommit() {
    // Two records are enough to check that their bytes pass through unchanged and in order.
    const std::vector<ArchiveRecord> records{test::HistoryRecord(0), test::HistoryRecord(1)};
    // The identity ends in two blanks, so the trim can be checked. The final true becomes the
    // read-out's coordinates flag.
    const std::optional<Readout> usb =
        ReadoutOf({ArchiveSource::Usb, QStringLiteral("USB"), QString::fromUtf8("ВИЗ-1 №5  ")},
                  records, true);
    QVERIFY(usb);
    QCOMPARE(usb->kind, SourceKind::Usb);
    QCOMPARE(usb->instrument, QString::fromUtf8("ВИЗ-1 №5"));
    QVERIFY(usb->coordinates);
    QCOMPARE(usb->records.size(), records.size());
    // A raw memcmp over both records shows the records are carried over byte for byte, not rebuilt
    // field by field.
    QCOMPARE(std::memcmp(usb->records.data(), records.data(), sizeof(ArchiveRecord) * 2), 0);
    QVERIFY(!usb->uid.isEmpty());
    const std::optional<Readout> file =
        ReadoutOf({ArchiveSource::File, QStringLiteral("/tmp/a.vyz"), QStringLiteral("ignored")},
                  records, false);
    QVERIFY(file);
    QCOMPARE(file->kind, SourceKind::File);
    QCOMPARE(file->source, QStringLiteral("/tmp/a.vyz"));
    QVERIFY(file->instrument.isEmpty());
    // Two read-outs made from the same records still get different uids, so a uid names one
    // read-out, not its content.
    QVERIFY(file->uid != usb->uid);
    // This source names two instruments and nothing else. It yields no read-out even though
    // records are given.
    ArchiveSource loaded;
    loaded.instruments = {QStringLiteral("A"), QStringLiteral("B")};
    QVERIFY(!ReadoutOf(loaded, records, true));
    // A serial source with no identity and no records yields no read-out either.
    QVERIFY(!ReadoutOf({ArchiveSource::Serial, QStringLiteral("ttyUSB0")}, {}, false));
}

// Only records the history holds, under their instrument and bytes; records that came without
// the instrument they are held under take it where asked to.
void TestHistoryStore::heldRecords() {
    HistoryDb db(QStringLiteral("t"));
    QCOMPARE(db.OpenLocal(path_), HistoryDb::Open::Ok);
    // Instrument A holds records 0..2 in the coordinates layout, and B holds records 10..11 in the
    // plain one. Both are queued.
    QVERIFY(db.Store(test::MakeReadout(3, QStringLiteral("A"), true), true) > 0);
    QVERIFY(db.Store(test::MakeReadout(2, QStringLiteral("B"), false, 10), true) > 0);
    // The lambda builds a FoundRecord from the fixture's i-th record under the given instrument.
    auto found = [](int i, const char* instrument, bool coordinates) {
        return FoundRecord{test::HistoryRecord(i), QString::fromLatin1(instrument), coordinates};
    };
    // Record 1 with a different density is a record the history has never seen.
    ArchiveRecord changed = test::HistoryRecord(1);
    changed.Density += 1;
    const std::vector<FoundRecord> asked{found(0, "A", true),                  // held
                                         found(1, "B", true),                  // held under A only
                                         found(10, "B", false),                // held, plain layout
                                         {changed, QStringLiteral("A"), true}, // other bytes
                                         found(2, "", true)}; // no instrument: A's when adopted
    int notHeld = -1;
    // Without adoption, only asked[0] (A, record 0) and asked[2] (B, record 10) match both
    // instrument and bytes. Record 1 under B, the changed one and the unnamed record 2 are not
    // held, which gives 5 − 2 = 3.
    std::vector<FoundRecord> held = HeldRecords(db, asked, false, &notHeld);
    QCOMPARE(held.size(), size_t(2));
    QCOMPARE(notHeld, 3);
    // The held records come back in the order they were asked, and each keeps its own instrument.
    QCOMPARE(held[0].record.RecordNo, asked[0].record.RecordNo);
    QCOMPARE(held[1].instrument, QStringLiteral("B"));
    // With adoption, records held under another instrument or under none take the instrument the
    // history holds them under. asked[1] becomes A and asked[4] becomes A, so four are held and
    // only the changed bytes remain not held.
    held = HeldRecords(db, asked, true, &notHeld);
    QCOMPARE(held.size(), size_t(4));
    QCOMPARE(notHeld, 1);
    QCOMPARE(held[1].instrument, QStringLiteral("A"));
    QCOMPARE(held[3].instrument, QStringLiteral("A"));
    QCOMPARE(held[3].record.RecordNo, asked[4].record.RecordNo);
}

void TestHistoryStore::storeAndReadBack() {
    HistoryDb db(QStringLiteral("t"));
    QCOMPARE(db.OpenLocal(path_), HistoryDb::Open::Ok);
    // A full archive is stored so that every slot's bytes make the round trip.
    Readout readout = test::MakeReadout(ArchiveCapacity);
    // A Cyrillic path with a space checks that the source text round-trips unaltered.
    readout.source = QStringLiteral("/home/op/Дорога 7.vyz");
    readout.kind = SourceKind::File;
    const qint64 id = db.Store(readout, true);
    QVERIFY2(id > 0, qPrintable(db.Error()));

    const std::vector<ReadoutInfo> list = db.Readouts();
    QCOMPARE(list.size(), size_t(1));
    QCOMPARE(list[0].id, id);
    QCOMPARE(list[0].count, ArchiveCapacity);
    QCOMPARE(list[0].source, readout.source);
    // Readouts() reports the kind as lowercase text, not as the enum.
    QCOMPARE(list[0].kind, QStringLiteral("file"));
    QCOMPARE(list[0].instrument, readout.instrument);
    QVERIFY(list[0].coordinates);
    QVERIFY(list[0].queued);
    // Only whole seconds are compared, since that is the precision the stored time is checked at.
    QCOMPARE(list[0].takenAt.toSecsSinceEpoch(), readout.takenAt.toSecsSinceEpoch());

    const std::vector<FoundRecord> back = db.RecordsOf(id);
    QCOMPARE(back.size(), size_t(ArchiveCapacity));
    // Each record is compared byte for byte, and the failing index is put in the message.
    for (int i = 0; i < ArchiveCapacity; ++i)
        QVERIFY2(test::SameBytes(back[size_t(i)].record, readout.records[size_t(i)]),
                 qPrintable(QString::number(i)));
    // The decoded fields beside the bytes, for other programs that read the database.
    QSqlQuery q(db.Database());
    QVERIFY(q.exec(QStringLiteral("SELECT measured_at, material, thickness, density, porosity, "
                                  "latitude, deleted FROM records WHERE record_no = 3")));
    QVERIFY(q.next());
    // The measured time is stored as text in "yyyy-MM-dd HH:mm:ss" form, with no zone.
    QCOMPARE(q.value(0).toString(), QStringLiteral("2024-01-03 08:00:02"));
    QCOMPARE(q.value(1).toInt(), 3);
    QCOMPARE(q.value(2).toInt(), 32);
    QCOMPARE(q.value(3).toDouble(), 2302.0);
    // Porosity is derived from density: (1 − 2302/2450) · 100 ≈ 6.04. It is compared as a float
    // because the column is read back as a double.
    QCOMPARE(float(q.value(4).toDouble()), (1.0f - 2302.0f / 2450.0f) * 100.0f);
    QCOMPARE(q.value(5).toInt(), 363410555 + 2);
    QCOMPARE(q.value(6).toInt(), 0);
    // The true passed to Store put exactly this read-out in the queue.
    QCOMPARE(db.Queued(), std::vector<qint64>{id});
}

void TestHistoryStore::plainLayoutStoresItsOwnBytes() {
    HistoryDb db(QStringLiteral("t"));
    QCOMPARE(db.OpenLocal(path_), HistoryDb::Open::Ok);
    // The plain layout carries no coordinates (whatever the archive slot held) and no tail word.
    const Readout plain = test::MakeReadout(10, QStringLiteral("A"), false);
    const qint64 id = db.Store(plain, false);
    QVERIFY(id > 0);
    const std::vector<FoundRecord> back = db.RecordsOf(id);
    QCOMPARE(back.size(), size_t(10));
    for (size_t i = 0; i < back.size(); ++i) {
        ArchiveRecord expected = plain.records[i];
        // Latitude, longitude and the tail word are zeroed because the plain layout does not carry
        // them, so only these bytes are kept.
        expected.Latitude = expected.Longitude = 0;
        expected.TailWord = 0;
        QVERIFY(test::SameBytes(back[i].record, expected));
        QVERIFY(!back[i].coordinates);
    }
    // So reading the same plain archive again, over slots that held other bytes, adds nothing.
    Readout again = plain;
    // A fresh uid makes this another read-out. Offering the same uid again would return the
    // existing id instead (see sameRecordsStoredOnce).
    again.uid = QUuid::createUuid().toString();
    for (ArchiveRecord& r : again.records)
        r.Latitude = 12345;
    QVERIFY(db.Store(again, false) > 0);
    // The total stays at 10 because each record is identified by its bytes as stored, after the
    // plain layout has zeroed its position.
    QCOMPARE(db.RecordTotal(), 10);
    QVERIFY(db.Queued().empty());
}

void TestHistoryStore::sameRecordsStoredOnce() {
    HistoryDb db(QStringLiteral("t"));
    QCOMPARE(db.OpenLocal(path_), HistoryDb::Open::Ok);
    // The default MakeReadout gives the default instrument records 0 .. ArchiveCapacity−1 with
    // coordinates.
    const Readout first = test::MakeReadout(ArchiveCapacity);
    QVERIFY(db.Store(first, true) > 0);
    // The same archive read again: a new read-out, no new record.
    Readout second = test::MakeReadout(ArchiveCapacity);
    const qint64 secondId = db.Store(second, true);
    QVERIFY(secondId > 0);
    QCOMPARE(db.RecordTotal(), ArchiveCapacity);
    QCOMPARE(db.Readouts().size(), size_t(2));
    QCOMPARE(db.RecordsOf(secondId).size(), size_t(ArchiveCapacity));
    // The instrument later holds 100 more: only those are new.
    Readout grown = test::MakeReadout(100, first.instrument, true, ArchiveCapacity);
    QVERIFY(db.Store(grown, true) > 0);
    QCOMPARE(db.RecordTotal(), ArchiveCapacity + 100);
    // A record that differs in one byte is another record; another instrument's are its own.
    Readout changed = test::MakeReadout(1);
    changed.records[0].Density += 1.0f;
    QVERIFY(db.Store(changed, true) > 0);
    QCOMPARE(db.RecordTotal(), ArchiveCapacity + 101);
    // These five have the same bytes as records 0..4 but are under instrument "other", so all five
    // are new. A record is identified by instrument and bytes together.
    QVERIFY(db.Store(test::MakeReadout(5, QStringLiteral("other")), true) > 0);
    QCOMPARE(db.RecordTotal(), ArchiveCapacity + 106);
    // A record the instrument sent twice in one read-out: stored once, listed at both places.
    Readout twice = test::MakeReadout(2, QStringLiteral("twice"));
    // Both positions hold the same bytes, so one record is added (+107) while the read-out still
    // lists two positions.
    twice.records[1] = twice.records[0];
    const qint64 twiceId = db.Store(twice, true);
    QVERIFY2(twiceId > 0, qPrintable(db.Error()));
    QCOMPARE(db.RecordTotal(), ArchiveCapacity + 107);
    QCOMPARE(db.RecordsOf(twiceId).size(), size_t(2));
    // The same read-out (its uid) offered again is not stored twice.
    QCOMPARE(db.Store(second, true), secondId);
    // There are six read-outs: first, second, grown, changed, other and twice. The repeated second
    // adds none.
    QCOMPARE(db.Readouts().size(), size_t(6));
}

void TestHistoryStore::search_data() {
    // An invalid QDate means the date is not bounded, material −1 means any material, and empty
    // strings mean no instrument or text condition.
    QTest::addColumn<QDate>("from");
    QTest::addColumn<QDate>("to");
    QTest::addColumn<int>("material");
    QTest::addColumn<QString>("instrument");
    QTest::addColumn<QString>("text");
    const QDate none;
    // Each row is checked against the same filter worked out in search(), so no row states its
    // expected count.
    QTest::newRow("everything") << none << none << -1 << QString() << QString();
    QTest::newRow("one day") << QDate(2024, 1, 5) << QDate(2024, 1, 5) << -1 << QString()
                             << QString();
    QTest::newRow("a month") << QDate(2024, 2, 1) << QDate(2024, 2, 29) << -1 << QString()
                             << QString();
    QTest::newRow("from only") << QDate(2024, 11, 20) << none << -1 << QString() << QString();
    QTest::newRow("to only") << none << QDate(2023, 12, 31) << -1 << QString() << QString();
    QTest::newRow("material") << none << none << 7 << QString() << QString();
    QTest::newRow("instrument") << none << none << -1 << QStringLiteral("Прибор №2") << QString();
    QTest::newRow("instrument and day")
        << QDate(2024, 3, 3) << QDate(2024, 3, 3) << 4 << QStringLiteral("VYZ-1 #17") << QString();
    QTest::newRow("text: part of the identity, any case")
        << none << none << -1 << QString() << QStringLiteral("vyz-1");
    QTest::newRow("text: the file's path, Cyrillic in another case")
        << none << none << -1 << QString() << QStringLiteral("дОРОГА");
    // "42" matches a record whose number is exactly 42. It also matches any instrument or path
    // containing it.
    QTest::newRow("text: a record number")
        << none << none << -1 << QString() << QStringLiteral("42");
    QTest::newRow("hostile: quote and statement")
        << none << none << -1 << QString() << QStringLiteral("'; DROP TABLE records; --");
    // As a literal, "%" occurs only in the file's path "…100%_ok.vyz", so only the file's 50
    // records may match, not all 750.
    QTest::newRow("hostile: wildcard %") << none << none << -1 << QString() << QStringLiteral("%");
    QTest::newRow("hostile: wildcard _") << none << none << -1 << QString() << QStringLiteral("_");
    // "!%" occurs in no instrument, path or record number, so nothing may match even if "!" is
    // treated specially.
    QTest::newRow("hostile: escape character")
        << none << none << -1 << QString() << QStringLiteral("!%");
    // The instrument is compared for equality, so this text matches no read-out.
    QTest::newRow("hostile instrument")
        << none << none << -1 << QStringLiteral("x' OR '1'='1") << QString();
    // This matches only the file read-out's source, where "%" and "_" stand as plain characters.
    QTest::newRow("literal 100% in a path")
        << none << none << -1 << QString() << QStringLiteral("100%_ok");
}

void TestHistoryStore::search() {
    QFETCH(QDate, from);
    QFETCH(QDate, to);
    QFETCH(int, material);
    QFETCH(QString, instrument);
    QFETCH(QString, text);
    HistoryDb db(QStringLiteral("t"));
    QCOMPARE(db.OpenLocal(path_), HistoryDb::Open::Ok);
    // Three read-outs: two instruments, two years; the file's path has a literal "100%_ok".
    std::vector<Readout> readouts = {
        test::MakeReadout(400, QStringLiteral("VYZ-1 #17"), true, 0, 24),
        test::MakeReadout(300, QStringLiteral("Прибор №2"), false, 0, 23),
        test::MakeReadout(50, QStringLiteral("Прибор №2"), false, 1000, 24)};
    // Only the third read-out is a file, so only its source is the path with the literal
    // "100%_ok".
    readouts[2].kind = SourceKind::File;
    readouts[2].source = QStringLiteral("/data/Дорога 100%_ok.vyz");
    // Store with false keeps these out of the queue; only searching matters here.
    for (const Readout& r : readouts)
        QVERIFY(db.Store(r, false) > 0);

    RecordFilter filter;
    // Unset bounds stay empty optionals in the filter instead of being given invalid dates.
    if (from.isValid()) filter.from = from;
    if (to.isValid()) filter.to = to;
    filter.material = material;
    filter.instrument = instrument;
    filter.text = text;
    // `more` starts as true so that Search must clear it. All 750 records fit in one answer, as
    // this test expects.
    bool more = true;
    const std::vector<FoundRecord> found = db.Search(filter, &more);
    // An empty error shows that hostile text reached SQLite as a value and not as statement text.
    QVERIFY2(db.Error().isEmpty(), qPrintable(db.Error()));
    QVERIFY(!more);

    // The same filter worked out here, record by record.
    std::multiset<QString> expected;
    for (const Readout& r : readouts)
        for (const ArchiveRecord& a : r.records) {
            // This rebuilds the record's calendar date from its two-digit year, month and day.
            const QDate date(2000 + a.Year, a.Month, a.Day);
            if (from.isValid() && date < from) continue;
            if (to.isValid() && date > to) continue;
            if (material >= 0 && a.MaterialIndex != material) continue;
            if (!instrument.isEmpty() && r.instrument != instrument) continue;
            // The text condition is a case-insensitive substring of the instrument or the source,
            // or an exact record number. QString folds Cyrillic case too, which the "дОРОГА" row
            // relies on.
            if (!text.isEmpty() && !r.instrument.contains(text, Qt::CaseInsensitive) &&
                !r.source.contains(text, Qt::CaseInsensitive) &&
                QString::number(a.RecordNo) != text)
                continue;
            // A multiset keyed on instrument, record number and time would also count any record
            // that Search returned twice.
            expected.insert(r.instrument + QString::number(a.RecordNo) + MeasuredAt(a));
        }
    std::multiset<QString> got;
    for (const FoundRecord& f : found)
        got.insert(f.instrument + QString::number(f.record.RecordNo) + MeasuredAt(f.record));
    QCOMPARE(got.size(), expected.size());
    QVERIFY(got == expected);
    // Newest first.
    for (size_t i = 1; i < found.size(); ++i)
        QVERIFY(MeasuredAt(found[i - 1].record) >= MeasuredAt(found[i].record));
    // Whatever was typed, the tables are all still there.
    QCOMPARE(db.RecordTotal(), 750);
}

void TestHistoryStore::searchLimitNewestFirst() {
    HistoryDb db(QStringLiteral("t"));
    QCOMPARE(db.OpenLocal(path_), HistoryDb::Open::Ok);
    // Instrument A's full archive is dated year 20 and B's year 21, which makes 2 ×
    // ArchiveCapacity records. The false keeps them unqueued.
    QVERIFY(db.Store(test::MakeReadout(ArchiveCapacity, QStringLiteral("A"), true, 0, 20), false) >
            0);
    QVERIFY(db.Store(test::MakeReadout(ArchiveCapacity, QStringLiteral("B"), true, 0, 21), false) >
            0);
    bool more = false;
    // An empty filter matches everything. The answer is cut to ArchiveCapacity with `more` set,
    // and because the newest come first, the page holds only B's year-21 records.
    const std::vector<FoundRecord> found = db.Search({}, &more);
    QVERIFY(more);
    QCOMPARE(found.size(), size_t(ArchiveCapacity));
    for (const FoundRecord& f : found)
        QCOMPARE(f.instrument, QStringLiteral("B"));
}

void TestHistoryStore::deleteKeepsSharedRecords() {
    HistoryDb db(QStringLiteral("t"));
    QCOMPARE(db.OpenLocal(path_), HistoryDb::Open::Ok);
    // Read-out a holds records 0..99 of the default instrument. b holds 0..149, so b adds only
    // 100..149.
    const qint64 a = db.Store(test::MakeReadout(100), true);
    const qint64 b = db.Store(test::MakeReadout(150), true); // holds a's 100 and 50 more
    QCOMPARE(db.RecordTotal(), 150);
    // Deleting b removes just the 50 records that no other read-out lists; a's 100 stay.
    QVERIFY(db.DeleteReadout(b));
    QCOMPARE(db.RecordTotal(), 100);
    QCOMPARE(db.RecordsOf(a).size(), size_t(100));
    // The deleted read-out also leaves the queue.
    QCOMPARE(db.Queued(), std::vector<qint64>{a});
    QVERIFY(db.DeleteReadout(a));
    // Deleting a removes the last read-out that lists the records, so none is left.
    QCOMPARE(db.RecordTotal(), 0);
    QVERIFY(db.Readouts().empty());
    QVERIFY(db.Queued().empty());
}

void TestHistoryStore::migrationKeepsData() {
    qint64 id = 0;
    {
        // A database of the first schema version, as an older program left it.
        HistoryDb v1(QStringLiteral("v1"));
        // The third argument builds the file at schema version 1; nullptr means the caller does
        // not want a moved-aside path.
        QCOMPARE(v1.OpenLocal(path_, nullptr, 1), HistoryDb::Open::Ok);
        // At version 1 the file has no records_measured index, which the migration must add.
        QCOMPARE(test::Scalar(v1.Database(), QStringLiteral("SELECT version FROM vyz_schema")), 1);
        QCOMPARE(test::Scalar(v1.Database(),
                              QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type = "
                                             "'index' AND name = 'records_measured'")),
                 0);
        // Storing must work on a version-1 file, so the migration has real data to carry.
        id = v1.Store(test::MakeReadout(20), true);
        QVERIFY2(id > 0, qPrintable(v1.Error()));
    }
    // The v1 object went out of scope just before this, so its connection is closed before the
    // file is opened again.
    HistoryDb db(QStringLiteral("t"));
    // Opening without a version migrates to SchemaVersion() and creates all three indexes.
    QCOMPARE(db.OpenLocal(path_), HistoryDb::Open::Ok);
    QCOMPARE(test::Scalar(db.Database(), QStringLiteral("SELECT version FROM vyz_schema")),
             SchemaVersion());
    QCOMPARE(
        test::Scalar(db.Database(),
                     QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND "
                                    "name IN ('records_measured', 'readouts_taken', "
                                    "'readout_records_record')")),
        3);
    // The migrated file keeps the read-out's records and its queued state.
    QCOMPARE(db.RecordsOf(id).size(), size_t(20));
    QCOMPARE(db.Queued(), std::vector<qint64>{id});
}

void TestHistoryStore::newerSchemaRefused() {
    {
        HistoryDb db(QStringLiteral("t"));
        QCOMPARE(db.OpenLocal(path_), HistoryDb::Open::Ok);
        QVERIFY(db.Store(test::MakeReadout(5), true) > 0);
        QSqlQuery q(db.Database());
        QVERIFY(
            q.exec(QStringLiteral("UPDATE vyz_schema SET version = %1").arg(SchemaVersion() + 1)));
        QVERIFY(q.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")));
    }
    const QByteArray before = ReadAll(path_);
    HistoryDb db(QStringLiteral("t2"));
    // A newer file is refused and not opened, so Store returns 0.
    QCOMPARE(db.OpenLocal(path_), HistoryDb::Open::Newer);
    QVERIFY(!db.IsOpen());
    QCOMPARE(db.Store(test::MakeReadout(5), true), 0);
    // The refused file is left byte for byte as it was and is not moved aside.
    QCOMPARE(ReadAll(path_), before);
    QCOMPARE(QDir(dir_->path()).entryList({QStringLiteral("*.damaged-*")}, QDir::Files).size(), 0);
}

void TestHistoryStore::damagedFileMovedAside_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("foreignDatabase");
    // The cases are a text file, a file whose first bytes resemble SQLite's header, and a real
    // SQLite file without this program's tables.
    QTest::newRow("text file") << QByteArray("this is not a database\n") << false;
    // The length 23 is given explicitly because the literal holds a NUL, at which the const char*
    // constructor alone would stop.
    QTest::newRow("damaged header") << QByteArray("SQLite format 2\0garbage", 23) << false;
    // The content is left empty here and read from the file once the test has created it.
    QTest::newRow("another program's database") << QByteArray() << true;
}

void TestHistoryStore::damagedFileMovedAside() {
    QFETCH(QByteArray, content);
    QFETCH(bool, foreignDatabase);
    if (foreignDatabase) {
        // A named connection keeps this apart from the default connection and from HistoryDb's
        // own.
        QSqlDatabase other =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("other"));
        other.setDatabaseName(path_);
        QVERIFY(other.open());
        QVERIFY(QSqlQuery(other).exec(QStringLiteral("CREATE TABLE contacts (name TEXT)")));
        other.close();
        // Dropping the last handle before removeDatabase avoids Qt's warning about a connection
        // still in use.
        other = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("other"));
        // The file is read only after closing it, so content holds the foreign database as
        // written.
        content = ReadAll(path_);
    } else {
        QVERIFY(WriteFile(path_, content));
    }
    HistoryDb db(QStringLiteral("t"));
    QString movedTo;
    // The damaged file is moved aside, a new history is made in its place, and movedTo receives
    // the new name of the old file.
    QCOMPARE(db.OpenLocal(path_, &movedTo), HistoryDb::Open::MovedAside);
    QVERIFY(movedTo.startsWith(path_ + QStringLiteral(".damaged-")));
    QCOMPARE(ReadAll(movedTo), content); // nothing of it is lost
    // The fresh history at path_ accepts a read-out straight away.
    QVERIFY(db.Store(test::MakeReadout(3), true) > 0);
    QCOMPARE(db.RecordTotal(), 3);
    // The new file is ours from now on.
    db.Close();
    QCOMPARE(db.OpenLocal(path_), HistoryDb::Open::Ok);
    QCOMPARE(db.RecordTotal(), 3);
}

void TestHistoryStore::fullDatabaseStoresNothing() {
    HistoryDb db(QStringLiteral("t"));
    QCOMPARE(db.OpenLocal(path_), HistoryDb::Open::Ok);
    QVERIFY(db.Store(test::MakeReadout(10), true) > 0);
    // SQLite answers a page limit as it answers a full disk: SQLITE_FULL.
    const qint64 pages = test::Scalar(db.Database(), QStringLiteral("PRAGMA page_count"));
    QVERIFY(
        QSqlQuery(db.Database()).exec(QStringLiteral("PRAGMA max_page_count = %1").arg(pages + 2)));
    // A full archive under "big" needs more than two pages. SQLite answers with SQLITE_FULL, Store
    // returns 0, and the error mentions "full".
    QCOMPARE(db.Store(test::MakeReadout(ArchiveCapacity, QStringLiteral("big")), true), 0);
    QVERIFY2(db.Error().contains(QStringLiteral("full"), Qt::CaseInsensitive),
             qPrintable(db.Error()));
    // Nothing half-written.
    QCOMPARE(db.RecordTotal(), 10);
    QCOMPARE(db.Readouts().size(), size_t(1));
    QCOMPARE(db.Queued().size(), size_t(1));
    // Room again: the next read-out is stored whole.
    QVERIFY(QSqlQuery(db.Database()).exec(QStringLiteral("PRAGMA max_page_count = 1000000")));
    QVERIFY(db.Store(test::MakeReadout(ArchiveCapacity, QStringLiteral("big")), true) > 0);
    QCOMPARE(db.RecordTotal(), 10 + ArchiveCapacity);
}

void TestHistoryStore::twoWritersAtOnce() {
    // Each child stores 12 read-outs of 500 records.
    constexpr int perWriter = 12;
    QList<QProcess*> writers;
    for (int w = 1; w <= 2; ++w) {
        // Each child is this test binary started again with --writer, which main() hands to
        // runWriter. The test object owns the QProcess objects.
        auto* p = new QProcess(this);
        // With ForwardedErrorChannel, the children's stderr messages appear in the test log.
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->start(
            QCoreApplication::applicationFilePath(),
            {QStringLiteral("--writer"), path_, QString::number(w), QString::number(perWriter)});
        writers << p;
    }
    for (QProcess* p : writers) {
        // Two minutes is the bound on how long each writer may wait for the database.
        QVERIFY(p->waitForFinished(120000));
        QCOMPARE(p->exitStatus(), QProcess::NormalExit);
        QCOMPARE(p->exitCode(), 0);
    }
    HistoryDb db(QStringLiteral("t"));
    QCOMPARE(db.OpenLocal(path_), HistoryDb::Open::Ok);
    QCOMPARE(db.Readouts().size(), size_t(2 * perWriter));
    // The shared half stored once, each writer's own half once each.
    QCOMPARE(db.RecordTotal(), qint64(perWriter) * 250 * 3);
    // Every position of every read-out is listed: 24 read-outs × 500 = 12000 rows.
    QCOMPARE(test::Scalar(db.Database(), QStringLiteral("SELECT COUNT(*) FROM readout_records")),
             qint64(2 * perWriter) * 500);
    // Both children queued all their read-outs, so 24 are queued.
    QCOMPARE(db.Queued().size(), size_t(2 * perWriter));
}

void TestHistoryStore::upgradesHistoryOfPreviousVersion() {
    // A history the program wrote before projects and lots (schema version 2, made by the program
    // as it stood at commit 2ab5e13): a USB read-out with coordinates and a file, both still
    // queued, and a serial read-out already sent.
    QVERIFY(QFile::copy(QStringLiteral(VYZ_SOURCE_DIR "/tests/core/history/data/history-v2.sqlite"),
                        path_));
    // The copy may carry the source file's permissions; the owner must be able to write for the
    // upgrade to happen.
    QFile::setPermissions(path_, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    {
        // The version is checked with plain QtSql before HistoryDb touches the file, so the test
        // proves it starts at 2.
        QSqlDatabase old =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("v2"));
        old.setDatabaseName(path_);
        QVERIFY(old.open());
        QSqlQuery q(old);
        QVERIFY(q.exec(QStringLiteral("SELECT version FROM vyz_schema")) && q.next());
        QCOMPARE(q.value(0).toInt(), 2);
        // Finishing the query releases it before the connection closes.
        q.finish();
        old.close();
    }
    // removeDatabase runs after the scope ends, when the last handle `old` is gone.
    QSqlDatabase::removeDatabase(QStringLiteral("v2"));
    // These bytes are kept to prove at the end that the upgrade really wrote to the file.
    const QByteArray before = ReadAll(path_);
    // Round 1 reopens the upgraded file, which must open Ok without migrating again and must keep
    // what round 0 stored.
    for (int round = 0; round < 2; ++round) {
        HistoryDb db(QStringLiteral("t"));
        QCOMPARE(db.OpenLocal(path_), HistoryDb::Open::Ok);
        QCOMPARE(test::Scalar(db.Database(), QStringLiteral("SELECT version FROM vyz_schema")),
                 SchemaVersion());
        const std::vector<ReadoutInfo> list = db.Readouts();
        QCOMPARE(list.size(), size_t(round == 0 ? 3 : 4));
        // In round 1 the read-out stored in round 0 comes first in the list, shifting file, serial
        // and USB down by one.
        const ReadoutInfo& file = list[size_t(round)];
        const ReadoutInfo& serial = list[size_t(round) + 1];
        const ReadoutInfo& usb = list[size_t(round) + 2];
        QCOMPARE(file.source, QStringLiteral("/home/op/Дорога 7.vyz"));
        QCOMPARE(serial.kind, QStringLiteral("serial"));
        QCOMPARE(usb.takenAt, QDateTime(QDate(2023, 6, 1), QTime(9, 30), Qt::UTC));
        QVERIFY(file.queued && usb.queued && !serial.queued);
        struct Expected {
            const ReadoutInfo& info;
            int first, count;
            bool coordinates;
        };
        // The USB read-out holds the fixture's records 0..29 with coordinates, the serial one
        // 30..49 plain, and the file 100..109 with coordinates.
        for (const Expected& e : {Expected{usb, 0, 30, true}, Expected{serial, 30, 20, false},
                                  Expected{file, 100, 10, true}}) {
            QCOMPARE(e.info.count, e.count);
            // Kept before digests were: read as it was, and said to have none.
            QVERIFY(e.info.sha256.isEmpty());
            std::vector<FoundRecord> records;
            // Read-outs from before digests still yield all their records, reported as NoDigest
            // and not as a mismatch.
            QCOMPARE(db.VerifiedRecordsOf(e.info.id, records), DigestCheck::NoDigest);
            QCOMPARE(records.size(), size_t(e.count));
            for (int i = 0; i < e.count; ++i)
                QVERIFY(test::SameBytes(
                    records[size_t(i)].record,
                    StoredBytes(test::HistoryRecord(e.first + i, 23), e.coordinates)));
        }
        std::vector<qint64> queued{usb.id, file.id};
        // The queue lists the two old queued read-outs and then the one stored in round 0; the
        // serial one was already sent.
        if (round == 1) queued.push_back(list[0].id); // stored after the upgrade
        QCOMPARE(db.Queued(), queued);
        if (round == 0) {
            // What is new works in the upgraded file.
            const qint64 id = db.Store(test::MakeReadout(5), true);
            QVERIFY2(id > 0, qPrintable(db.Error()));
            std::vector<FoundRecord> records;
            QCOMPARE(db.VerifiedRecordsOf(id, records), DigestCheck::Matches);
            // Saving a project needs the tables that the upgrade added.
            LotStore lots(db);
            Project p{{}, QStringLiteral("Road"), {}, {}, {}};
            QVERIFY2(lots.SaveProject(p), qPrintable(lots.Error()));
        }
    }
    // The upgrade and the round-0 store changed the file on disk.
    QVERIFY(ReadAll(path_) != before);
}

void TestHistoryStore::digestOfRecordsAsTheirLayoutCarriesThem() {
    HistoryDb db(QStringLiteral("t"));
    QCOMPARE(db.OpenLocal(path_), HistoryDb::Open::Ok);
    // Both layouts are covered, each digest checked against an outside tool.
    for (const bool coordinates : {true, false}) {
        // A measurement file as the instrument's program writes it, opened as the window opens it.
        std::vector<ArchiveRecord> written;
        for (int i = 0; i < ArchiveCapacity; ++i)
            written.push_back(test::HistoryRecord(i, coordinates ? 24 : 25));
        const std::vector<uint8_t> bytes =
            SerializeArchive(written.data(), int(written.size()), coordinates);
        const QString file =
            dir_->filePath(coordinates ? QStringLiteral("gps.vyz") : QStringLiteral("plain.vyz"));
        QVERIFY(WriteFile(file, QByteArray(reinterpret_cast<const char*>(bytes.data()),
                                           qsizetype(bytes.size()))));
        // The file is loaded as the program loads it, so the records and layout are those a user's
        // file would give.
        const LoadedFile loaded = LoadMeasurementFile(file.toStdString());
        QCOMPARE(loaded.outcome, LoadOutcome::Loaded);
        QCOMPARE(loaded.layout.coordinates, coordinates);
        // This starts from an empty read-out without an instrument, then takes the loaded file's
        // records and layout.
        Readout readout = test::MakeReadout(0, QString());
        readout.kind = SourceKind::File;
        readout.source = file;
        readout.coordinates = coordinates;
        readout.records = loaded.records;
        const qint64 id = db.Store(readout, false);
        QVERIFY2(id > 0, qPrintable(db.Error()));
        // The stored digest is raw bytes; as hex it must be 64 characters.
        const QString stored = QString::fromLatin1(db.ReadoutsById({id}).at(0).sha256.toHex());

        // The same digest, worked out by other programs from the file itself: the content after
        // the marker of a coordinates file (coreutils), bytes 0..21 of each 24-byte record of a
        // plain one (Python).
        const ProcessRun run =
            coordinates
                ? RunProcess(QStringLiteral("sh"),
                             {QStringLiteral("-c"),
                              QStringLiteral("tail -c +17 \"$0\" | sha256sum"), file})
                : RunProcess(QStringLiteral("python3"),
                             {QStringLiteral("-c"),
                              QStringLiteral("import hashlib, sys\n"
                                             "d = open(sys.argv[1], 'rb').read()\n"
                                             "print(hashlib.sha256(b''.join(d[i:i + 22] for i in "
                                             "range(0, len(d) - 23, 24))).hexdigest())"),
                              file});
        QCOMPARE(run.code, 0);
        // sha256sum prints the hex followed by spaces and a name, so only the first field is
        // compared, with the newline trimmed.
        QCOMPARE(stored, run.out.section(u' ', 0, 0).trimmed());
        QCOMPARE(stored.size(), 64);
    }
}

void TestHistoryStore::alteredRecordsDetected_data() {
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("coordinatesAltered");
    QTest::addColumn<bool>("plainAltered");
    // The flags say whether the coordinates read-out and the plain read-out must fail their digest
    // after the change.
    QTest::newRow("a record's density") << QStringLiteral("density") << true << false;
    QTest::newRow("two records swapped") << QStringLiteral("order") << true << false;
    QTest::newRow("a record dropped") << QStringLiteral("dropped") << true << false;
    QTest::newRow("the layout") << QStringLiteral("layout") << true << false;
    QTest::newRow("the digest") << QStringLiteral("digest") << true << false;
    QTest::newRow("a plain record's temperature") << QStringLiteral("temperature") << false << true;
    // The plain layout carries no position: a byte of it changed is no change of the read-out.
    QTest::newRow("a plain record's latitude") << QStringLiteral("latitude") << false << false;
}

void TestHistoryStore::alteredRecordsDetected() {
    QFETCH(QString, change);
    QFETCH(bool, coordinatesAltered);
    QFETCH(bool, plainAltered);
    HistoryDb db(QStringLiteral("t"));
    QCOMPARE(db.OpenLocal(path_), HistoryDb::Open::Ok);
    // A holds 50 records with coordinates and B holds 20 plain ones, each with its digest.
    const qint64 gps = db.Store(test::MakeReadout(50, QStringLiteral("A"), true), true);
    const qint64 plain = db.Store(test::MakeReadout(20, QStringLiteral("B"), false), true);
    // The lambda fetches one record's raw bytes by instrument and number, edits them as an
    // ArchiveRecord and writes them back. Exactly one row must change, so the edit hits the record
    // meant.
    auto rewrite = [&](const QString& instrument, int number, auto edit) {
        QSqlQuery q(db.Database());
        QVERIFY(q.exec(QStringLiteral("SELECT raw FROM records WHERE instrument = '%1' AND "
                                      "record_no = %2")
                           .arg(instrument)
                           .arg(number)) &&
                q.next());
        QByteArray raw = q.value(0).toByteArray();
        ArchiveRecord r{};
        // The blob is copied into the struct and back at sizeof(ArchiveRecord).
        std::memcpy(&r, raw.constData(), sizeof r);
        edit(r);
        q.prepare(
            QStringLiteral("UPDATE records SET raw = ? WHERE instrument = ? AND record_no = ?"));
        q.addBindValue(QByteArray(reinterpret_cast<const char*>(&r), sizeof r));
        q.addBindValue(instrument);
        q.addBindValue(number);
        QVERIFY(q.exec());
        QCOMPARE(q.numRowsAffected(), 1);
    };
    QSqlQuery q(db.Database());
    const QString a = QString::number(gps);
    if (change == QStringLiteral("density")) {
        rewrite(QStringLiteral("A"), 3, [](ArchiveRecord& r) { r.Density += 1.0f; });
    } else if (change == QStringLiteral("order")) {
        // Positions 0 and 1 are swapped in three steps through −1, so at no moment do two rows of
        // the read-out share a position.
        for (const char* sql : {"UPDATE readout_records SET position = -1 WHERE readout_id = %1 "
                                "AND position = 0",
                                "UPDATE readout_records SET position = 0 WHERE readout_id = %1 "
                                "AND position = 1",
                                "UPDATE readout_records SET position = 1 WHERE readout_id = %1 "
                                "AND position = -1"})
            QVERIFY(q.exec(QString::fromLatin1(sql).arg(a)));
    } else if (change == QStringLiteral("dropped")) {
        // This drops the last of A's 50 positions, so the read-out lists 49 records.
        QVERIFY(q.exec(QStringLiteral("DELETE FROM readout_records WHERE readout_id = %1 AND "
                                      "position = 49")
                           .arg(a)));
    } else if (change == QStringLiteral("layout")) {
        // Claiming the plain layout changes which bytes are hashed, so A's digest no longer
        // matches.
        QVERIFY(q.exec(QStringLiteral("UPDATE readouts SET coordinates = 0 WHERE id = %1").arg(a)));
    } else if (change == QStringLiteral("digest")) {
        // The stored digest is replaced by 64 zero characters.
        QVERIFY(q.exec(QStringLiteral("UPDATE readouts SET sha256 = '%1' WHERE id = %2")
                           .arg(QString(64, u'0'), a)));
    } else if (change == QStringLiteral("temperature")) {
        rewrite(QStringLiteral("B"), 7, [](ArchiveRecord& r) { r.Temperature = 99.5f; });
    } else {
        // The plain layout has no latitude, so B's digest still matches after this edit.
        rewrite(QStringLiteral("B"), 7, [](ArchiveRecord& r) { r.Latitude = 12345; });
    }
    // Each read-out is checked through both VerifiedRecordsOf and ReadReadout, which must agree.
    for (const auto& [id, altered] : {std::pair{gps, coordinatesAltered}, {plain, plainAltered}}) {
        std::vector<FoundRecord> records;
        QCOMPARE(db.VerifiedRecordsOf(id, records),
                 altered ? DigestCheck::Differs : DigestCheck::Matches);
        Readout readout;
        // The check starts as Failed so the test sees ReadReadout overwrite it.
        DigestCheck check = DigestCheck::Failed;
        // ReadReadout answers false exactly when the digest differs, and its error then names
        // SHA-256.
        QCOMPARE(db.ReadReadout(id, readout, &check), !altered);
        QCOMPARE(check, altered ? DigestCheck::Differs : DigestCheck::Matches);
        if (altered)
            QVERIFY2(db.Error().contains(QStringLiteral("SHA-256")), qPrintable(db.Error()));
    }
    std::vector<FoundRecord> records;
    // An id with no read-out gives Failed, not NoDigest.
    QCOMPARE(db.VerifiedRecordsOf(gps + 100, records), DigestCheck::Failed);
}

void TestHistoryStore::recordsNotMatchingTheirDigestRefused() {
    HistoryDb db(QStringLiteral("t"));
    QCOMPARE(db.OpenLocal(path_), HistoryDb::Open::Ok);
    Readout readout = test::MakeReadout(30);
    // The digest is taken over the original 30 records in the coordinates layout.
    readout.sha256 = ReadoutDigest(readout.records, true);
    Readout changed = readout;
    // One record changed after the digest was taken makes Store refuse the read-out and write
    // nothing.
    changed.records[29].Temperature += 1.0f;
    QCOMPARE(db.Store(changed, true), 0);
    QVERIFY2(db.Error().contains(QStringLiteral("SHA-256")), qPrintable(db.Error()));
    QCOMPARE(db.RecordTotal(), 0);
    QVERIFY(db.Readouts().empty());
    // The same digest in the other layout is another digest.
    Readout plain = readout;
    // The same records and digest under the plain layout hash other bytes, so this is refused too.
    plain.coordinates = false;
    QCOMPARE(db.Store(plain, true), 0);
    // The unchanged read-out is accepted and keeps the digest it came with.
    const qint64 id = db.Store(readout, true);
    QVERIFY(id > 0);
    QCOMPARE(db.ReadoutsById({id}).at(0).sha256, readout.sha256);
}

void TestHistoryStore::differingFromStored() {
    HistoryDb db(QStringLiteral("t"));
    QCOMPARE(db.OpenLocal(path_), HistoryDb::Open::Ok);
    // Instrument A read over USB with coordinates, instrument B over the serial line (plain),
    // and a file of other records (a file is no read-out of an instrument).
    Readout a = test::MakeReadout(10, QStringLiteral("A"), true, 0);
    a.takenAt = QDateTime(QDate(2024, 3, 1), QTime(8, 0), Qt::UTC);
    Readout b = test::MakeReadout(10, QStringLiteral("B"), false, 100);
    b.kind = SourceKind::Serial;
    Readout file = test::MakeReadout(10, QString(), true, 200);
    file.kind = SourceKind::File;
    // A read later: record 4 as the instrument holds it since, and A's record 5 read again.
    Readout later = test::MakeReadout(0, QStringLiteral("A"), true);
    later.takenAt = QDateTime(QDate(2024, 4, 1), QTime(8, 0), Qt::UTC);
    ArchiveRecord fourSince = test::HistoryRecord(3);
    fourSince.Density = 2222.0f;
    later.records = {fourSince, test::HistoryRecord(5)};
    // None of these read-outs is queued; only their matching matters.
    const qint64 aId = db.Store(a, false), bId = db.Store(b, false);
    QVERIFY(db.Store(file, false) > 0);
    const qint64 laterId = db.Store(later, false);

    // The record is taken by value, so the lambda returns an edited copy and leaves the fixture's
    // record alone.
    auto altered = [](ArchiveRecord r, auto edit) {
        edit(r);
        return r;
    };
    // Each case gives the record, its layout, an optional instrument limit, the expected match and
    // the read-out it should be matched against (0 for none).
    struct Case {
        const char* what;
        ArchiveRecord record;
        bool coordinates;
        QString instrument;
        StoredMatch match;
        qint64 readout;
    };
    const Case cases[] = {
        {"A's record as read", test::HistoryRecord(0), true, {}, StoredMatch::Same, aId},
        {"A's record, its density changed",
         altered(test::HistoryRecord(1), [](ArchiveRecord& r) { r.Density -= 10.0f; }),
         true,
         {},
         StoredMatch::Differs,
         aId},
        {"A's record, its position changed",
         altered(test::HistoryRecord(1), [](ArchiveRecord& r) { r.Longitude += 1; }),
         true,
         {},
         StoredMatch::Differs,
         aId},
        {"A's record, its position changed, from a plain file",
         altered(test::HistoryRecord(1), [](ArchiveRecord& r) { r.Longitude += 1; }),
         false,
         {},
         StoredMatch::Same,
         aId},
        {"A's record read twice, the later read-out",
         test::HistoryRecord(5),
         true,
         {},
         StoredMatch::Same,
         laterId},
        {"A's record the instrument holds otherwise since: as first read",
         test::HistoryRecord(3),
         true,
         {},
         StoredMatch::Same,
         aId},
        {"A's record the instrument holds otherwise since: neither",
         altered(test::HistoryRecord(3), [](ArchiveRecord& r) { r.Density = 1.0f; }),
         true,
         {},
         StoredMatch::Differs,
         laterId},
        {"B's record, other bytes where its plain layout has none",
         altered(test::HistoryRecord(102), [](ArchiveRecord& r) { r.Latitude = 77; }),
         true,
         {},
         StoredMatch::Same,
         bId},
        {"B's record, its temperature changed",
         altered(test::HistoryRecord(102), [](ArchiveRecord& r) { r.Temperature = 5.0f; }),
         true,
         {},
         StoredMatch::Differs,
         bId},
        {"a record only a file held, changed",
         altered(test::HistoryRecord(203), [](ArchiveRecord& r) { r.Density = 1.0f; }),
         true,
         {},
         StoredMatch::NotStored,
         0},
        {"a record never stored", test::HistoryRecord(900), true, {}, StoredMatch::NotStored, 0},
        {"A's record against instrument B only",
         altered(test::HistoryRecord(1), [](ArchiveRecord& r) { r.Density -= 10.0f; }), true,
         QStringLiteral("B"), StoredMatch::NotStored, 0},
        {"A's record against instrument A",
         altered(test::HistoryRecord(1), [](ArchiveRecord& r) { r.Density -= 10.0f; }), true,
         QStringLiteral("A"), StoredMatch::Differs, aId},
    };
    for (const Case& c : cases) {
        const std::vector<StoredComparison> result =
            db.DifferingFromStored({&c.record, 1}, c.coordinates, c.instrument);
        QVERIFY2(result.size() == 1, qPrintable(db.Error()));
        QVERIFY2(result[0].match == c.match, c.what);
        QVERIFY2(result[0].readoutId == c.readout, c.what);
        // A match against A's first read-out also reports A's instrument and the time A was taken.
        if (c.readout == aId) {
            QCOMPARE(result[0].instrument, QStringLiteral("A"));
            QCOMPARE(result[0].takenAt, a.takenAt);
        }
    }
    // A whole archive at once: each record for itself, in its order.
    std::vector<ArchiveRecord> archive;
    for (int i = 0; i < ArchiveCapacity; ++i)
        archive.push_back(test::HistoryRecord(i));
    archive[7].Temperature = -1.0f;
    const std::vector<StoredComparison> all = db.DifferingFromStored(archive, true);
    QCOMPARE(all.size(), archive.size());
    for (int i = 0; i < ArchiveCapacity; ++i) {
        const StoredMatch expected = i == 7                            ? StoredMatch::Differs
                                     : i < 10 || (i >= 100 && i < 110) ? StoredMatch::Same
                                                                       : StoredMatch::NotStored;
        QVERIFY2(all[size_t(i)].match == expected, qPrintable(QString::number(i)));
    }
}

void TestHistoryStore::deleteKeepsRecordsOfLots() {
    HistoryDb db(QStringLiteral("t"));
    QCOMPARE(db.OpenLocal(path_), HistoryDb::Open::Ok);
    LotStore lots(db);
    // A project and a lot are made to hold records independently of any read-out.
    Project p{{}, QStringLiteral("Road"), {}, {}, {}};
    QVERIFY(lots.SaveProject(p));
    Lot lot;
    lot.projectUid = p.uid;
    lot.name = QStringLiteral("Lot");
    QVERIFY(lots.SaveLot(lot));
    const qint64 id = db.Store(test::MakeReadout(30), true);
    const std::vector<FoundRecord> records = db.RecordsOf(id);
    std::vector<RecordKey> keys;
    // The first 10 of the read-out's 30 records are moved into the lot by key.
    for (size_t i = 0; i < 10; ++i)
        keys.push_back(records[i].Key());
    std::vector<bool> moved;
    QVERIFY(lots.MoveRecords(keys, {}, lot.uid, moved));
    // Deleting the read-out keeps the 10 records the lot holds and removes the other 20.
    QVERIFY(db.DeleteReadout(id));
    QCOMPARE(db.RecordTotal(), 10);
    const LotLoad load = lots.LoadLot(lot.uid);
    QCOMPARE(load.records.size(), size_t(10));
    // The lot finds all of its records, none missing, with their original bytes.
    QCOMPARE(load.missing, 0);
    for (size_t i = 0; i < 10; ++i)
        QVERIFY(test::SameBytes(load.records[i].record, records[i].record));
}

// Versions of a calibration are kept, never changed: a new version becomes the current one, the
// old ones stay readable, the same version stored again changes nothing, and another content under
// a version already kept is refused.
void TestHistoryStore::calibrationVersions() {
    // The error texts checked below are in the wording that LangIndex 1 selects.
    LangIndex = 1;
    HistoryDb db(QStringLiteral("t"));
    QCOMPARE(db.OpenLocal(path_), HistoryDb::Open::Ok);
    CalibrationStore store(db);
    const analysis::CalibrationRecord v1 = test::MakeCalibration();
    QCOMPARE(store.StoreCalibration(v1), VersionStore::Stored);
    // Storing the same version again reports Already and changes nothing.
    QCOMPARE(store.StoreCalibration(v1), VersionStore::Already);
    // This is version 2 of the same calibration, differing in the value 4.5.
    const analysis::CalibrationRecord v2 = test::MakeCalibration(v1.id, 2, 4.5);
    QCOMPARE(store.StoreCalibration(v2), VersionStore::Stored);
    // Another content under version 2 of the same id is Taken, and the error names the version.
    const analysis::CalibrationRecord other = test::MakeCalibration(v1.id, 2, 9);
    QCOMPARE(store.StoreCalibration(other), VersionStore::Taken);
    QVERIFY2(store.Error().contains(QStringLiteral("Version 2 of calibration ")),
             qPrintable(store.Error()));
    // A record whose fit is not usable is no calibration to keep.
    QCOMPARE(store.StoreCalibration(analysis::NewCalibration()), VersionStore::Refused);
    // A second MakeCalibration gets its own id, so it is another calibration at version 1.
    const analysis::CalibrationRecord second = test::MakeCalibration();
    QCOMPARE(store.StoreCalibration(second), VersionStore::Stored);

    // Without a version, the current version (2) is returned, and it is waiting in the queue.
    const std::optional<StoredCalibration> current = store.Calibration(v1.id);
    QVERIFY(current);
    QCOMPARE(analysis::CalibrationToJson(current->record), analysis::CalibrationToJson(v2));
    QVERIFY(current->queued);
    QCOMPARE(analysis::CalibrationToJson(store.Calibration(v1.id, 1)->record),
             analysis::CalibrationToJson(v1));
    // A version that does not exist is simply absent, with no error and no failure.
    QVERIFY(!store.Calibration(v1.id, 3) && store.Error().isEmpty() && !store.Failed());
    QVERIFY(!store.Calibration(QStringLiteral("no such id")) && store.Error().isEmpty());
    // Versions come back in ascending version order.
    const std::vector<StoredCalibration> versions = store.Versions(v1.id);
    QCOMPARE(versions.size(), size_t(2));
    QCOMPARE(versions[0].record.version, 1);
    QCOMPARE(versions[1].record.version, 2);
    // The chooser's list: each calibration's current version once.
    std::set<std::pair<QString, int>> listed;
    for (const StoredCalibration& c : store.Calibrations())
        listed.insert({c.record.id, c.record.version});
    QCOMPARE(listed, (std::set<std::pair<QString, int>>{{v1.id, 2}, {second.id, 1}}));
    // The chooser text joins its parts with " · " and ends with the calibration's id.
    QCOMPARE(CalibrationChoiceText(v2, 1),
             QStringLiteral("ЩМА-20 · VYZ-1 #17 · 2024-05-06 · version 2 · ") + v1.id);
    // Each new version waits for the server.
    QCOMPARE(LotStore(db).PendingChanges(), 3);
}

void TestHistoryStore::ruleSetVersions() {
    LangIndex = 1;
    HistoryDb db(QStringLiteral("t"));
    QCOMPARE(db.OpenLocal(path_), HistoryDb::Open::Ok);
    CalibrationStore store(db);
    int version = 0;
    const QByteArray first = test::RuleSetText(QStringLiteral("Контракт 7"), 98);
    QCOMPARE(store.StoreRuleSet(first, &version), VersionStore::Stored);
    QCOMPARE(version, 1);
    // The same rules written otherwise (spacing) are the same version.
    QByteArray respaced = first;
    // Dropping the space after each colon changes only spacing, so the content is the same
    // version.
    respaced.replace(": ", ":");
    QCOMPARE(store.StoreRuleSet(respaced, &version), VersionStore::Already);
    QCOMPARE(version, 1);
    // A changed value under the same name becomes version 2.
    QCOMPARE(store.StoreRuleSet(test::RuleSetText(QStringLiteral("Контракт 7"), 97.5), &version),
             VersionStore::Stored);
    QCOMPARE(version, 2);
    // Versions are counted per name, so "Other" starts at 1.
    QCOMPARE(store.StoreRuleSet(test::RuleSetText(QStringLiteral("Other"), 95), &version),
             VersionStore::Stored);
    QCOMPARE(version, 1);
    // A rule set without a name, or no rule set at all, is refused with the reason.
    QCOMPARE(store.StoreRuleSet(test::RuleSetText(QString(), 95)), VersionStore::Refused);
    QVERIFY2(store.Error().contains(QStringLiteral("no name")), qPrintable(store.Error()));
    // JSON of another format is Refused with a non-empty error.
    QCOMPARE(store.StoreRuleSet("{\"format\": \"something else\"}"), VersionStore::Refused);
    QVERIFY(!store.Error().isEmpty());

    const std::optional<StoredRuleSet> current = store.RuleSetNamed(QStringLiteral("Контракт 7"));
    QVERIFY(current);
    QCOMPARE(current->version, 2);
    // The current version's first rule has the changed lower bound, 97.5.
    QCOMPARE(*current->rules.rules[0].lower, 97.5);
    QCOMPARE(current->source, test::RuleSetText(QStringLiteral("Контракт 7"), 97.5));
    const std::optional<StoredRuleSet> old = store.RuleSetNamed(QStringLiteral("Контракт 7"), 1);
    QVERIFY(old);
    // The source text is kept exactly as given, so version 1 keeps its original spacing.
    QCOMPARE(old->source, first); // the text as it was given, not rewritten
    const std::vector<StoredRuleSet> sets = store.RuleSets();
    // The list holds each name once at its current version: "Other" first, then "Контракт 7" at
    // version 2.
    QCOMPARE(sets.size(), size_t(2));
    QCOMPARE(sets[0].rules.name, QStringLiteral("Other"));
    QCOMPARE(sets[1].version, 2);
}

// A stored text changed behind the program's back (as anyone with the file and sqlite3 can) no
// longer matches its SHA-256: it is refused and named, never used.
void TestHistoryStore::storedTextChangedRefused_data() {
    QTest::addColumn<QString>("table");
    // The same tampering is applied to the calibrations table in one row and the rule_sets table
    // in the other.
    QTest::newRow("calibration") << "calibrations";
    QTest::newRow("rule set") << "rule_sets";
}

void TestHistoryStore::storedTextChangedRefused() {
    LangIndex = 1;
    QFETCH(QString, table);
    HistoryDb db(QStringLiteral("t"));
    QCOMPARE(db.OpenLocal(path_), HistoryDb::Open::Ok);
    CalibrationStore store(db);
    const analysis::CalibrationRecord c = test::MakeCalibration();
    QCOMPARE(store.StoreCalibration(c), VersionStore::Stored);
    QCOMPARE(store.StoreRuleSet(test::RuleSetText(QStringLiteral("R"), 98)), VersionStore::Stored);
    QSqlQuery q(db.Database());
    // Putting a space before every colon changes the stored text. The table holds one row, so
    // exactly one row is affected.
    QVERIFY(
        q.exec(QStringLiteral("UPDATE %1 SET content = REPLACE(content, ':', ' :')").arg(table)));
    QCOMPARE(q.numRowsAffected(), 1);
    const bool calibration = table == QStringLiteral("calibrations");
    const QString key = calibration ? c.id : QStringLiteral("R");
    // The lookup refuses the altered text. This is not a database failure, and the error names the
    // key and version 1.
    QVERIFY(calibration ? !store.Calibration(key) : !store.RuleSetNamed(key));
    QVERIFY(!store.Failed());
    QVERIFY2(store.Error().contains(key + QStringLiteral(", version 1: its text in the history was "
                                                         "changed after it was stored")),
             qPrintable(store.Error()));
    // The listings leave the altered entry out and report it as one problem.
    QStringList problems;
    if (calibration)
        QVERIFY(store.Calibrations(&problems).empty());
    else
        QVERIFY(store.RuleSets(&problems).empty());
    QCOMPARE(problems.size(), 1);
}

// A file named to the converter is opened only when it is a history: nothing is created, moved
// aside or changed otherwise.
void TestHistoryStore::openExistingLeavesOthersAlone() {
    LangIndex = 1;
    HistoryDb db(QStringLiteral("t"));
    const QString absent = dir_->filePath(QStringLiteral("absent.sqlite"));
    // Unlike OpenLocal, OpenExisting does not create a missing file.
    QCOMPARE(db.OpenExisting(absent), HistoryDb::Open::Failed);
    QVERIFY(!QFile::exists(absent));
    const QString text = dir_->filePath(QStringLiteral("notes.txt"));
    QVERIFY(WriteFile(text, "not a database\n"));
    // A text file is refused with a reason and left exactly as it was.
    QCOMPARE(db.OpenExisting(text), HistoryDb::Open::Failed);
    QVERIFY2(db.Error().contains(QStringLiteral("not a measurement history")),
             qPrintable(db.Error()));
    QCOMPARE(ReadAll(text), QByteArray("not a database\n"));
    const QString foreign = dir_->filePath(QStringLiteral("foreign.sqlite"));
    {
        // A valid SQLite file holding only a foreign table, "mine", is created here.
        QSqlDatabase f = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("f"));
        f.setDatabaseName(foreign);
        QVERIFY(f.open());
        QVERIFY(QSqlQuery(f).exec(QStringLiteral("CREATE TABLE mine (x INTEGER)")));
        f.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("f"));
    const QByteArray before = ReadAll(foreign);
    // The foreign database is refused and its bytes stay the same.
    QCOMPARE(db.OpenExisting(foreign), HistoryDb::Open::Failed);
    QCOMPARE(ReadAll(foreign), before);
    // Only notes.txt and foreign.sqlite are in the folder: nothing was created or moved aside.
    QCOMPARE(QDir(dir_->path()).entryList(QDir::Files).size(), 2);
    {
        // OpenLocal makes a real history, which is closed when `made` leaves scope.
        HistoryDb made(QStringLiteral("made"));
        QCOMPARE(made.OpenLocal(path_), HistoryDb::Open::Ok);
    }
    // A file that OpenLocal made opens Ok with OpenExisting.
    QCOMPARE(db.OpenExisting(path_), HistoryDb::Open::Ok);
}

int main(int argc, char** argv) {
    // QCoreApplication is needed for the processes and SQL drivers in both modes.
    QCoreApplication app(argc, argv);
    // Writer mode takes exactly four arguments after the program's name: the flag, the path, the
    // writer number and the count.
    if (argc == 5 && QByteArray(argv[1]) == "--writer")
        return runWriter(QString::fromLocal8Bit(argv[2]), atoi(argv[3]), atoi(argv[4]));
    // Without --writer the binary runs the tests, and qExec reads QtTest's own options from argv.
    TestHistoryStore test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_history_store.moc"
