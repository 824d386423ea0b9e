// The USB worker thread against the simulated instrument: every exchange, its texts, indicator
// colours and stored records, the faults, and the ends that release the waiting sides.
#include "core/device/usb/libusb_transport.h"
#include "core/device/usb/usb_shared.h"
#include "core/record/text_pair.h"
#include "support/usb_test_support.h"

#include <QElapsedTimer>
#include <memory>
#include <thread>

using namespace vyz;
using usbtest::RecordingHost;

namespace {

// These are the indicator states as RecordingHost records them. Grey appears at each idle pass and
// Red after a failed exchange.
const QString Grey = "link:idle";
const QString Red = "link:error";
const QString Green = "link:busy";

// A worker with its own events and recording host; stopped and joined at the end of the test.
struct Rig {
    RecordingHost host;
    // The constructor sets the first event when archiveRequested and the third when
    // screenRequested. The tests wait on dataReaded and scrReaded for the worker's answers.
    UsbEvents events;
    std::unique_ptr<USBThread> worker;

    // The events are shared with the host, and both result globals are set to pending, before the
    // worker starts. A test can then tell the fresh answer from a previous test's.
    explicit Rig(bool archiveRequested, bool screenRequested = false) {
        events = {std::make_shared<AutoResetEvent>(archiveRequested),
                  std::make_shared<AutoResetEvent>(false),
                  std::make_shared<AutoResetEvent>(screenRequested),
                  std::make_shared<AutoResetEvent>(false)};
        host.events = events;
        DataReadResult = usbResultPending;
        ScreenReadResult = usbResultPending;
        worker = std::make_unique<USBThread>(host, LibUSB, usbtest::FastPauses());
        worker->Start();
    }
    // Terminate followed by a wait of up to 10 s. cleanup() then checks that the stopped worker
    // unloaded the library.
    ~Rig() {
        worker->Terminate();
        worker->WaitFor(10000);
    }
    // Returns the host's status calls in order, with the 7-character "status:" prefix removed.
    QStringList statuses() {
        QStringList s;
        for (const QString& c : host.CallsStarting("status:"))
            s << c.mid(7);
        return s;
    }
};

// Polls the condition every 5 ms. Returns true as soon as it holds, including at once, and false
// after more than ms milliseconds.
bool waitUntil(const std::function<bool()>& condition, int ms) {
    QElapsedTimer t;
    t.start();
    while (!condition()) {
        if (t.elapsed() > ms) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

} // namespace

// Each test builds a Rig, which starts a fresh worker against the current scenario. The worker
// writes globals such as RecordCount, MeasurementArchive, DataReadResult and the bytes behind
// ScreenBuffer. Tests therefore seed those values before a Rig and reset ScreenBuffer afterwards.
class TestUsbWorker : public QObject {
    Q_OBJECT
    usbtest::SimScenario sim;
    // Archive files are written once for the run: plain3 with 3 records without coordinates, and
    // coords2 with 2 records with coordinates.
    QString plain3, coords2;
    // Sized for a colour image, the largest image in displayImage, so the worker can fill it
    // through ScreenBuffer.
    std::vector<uint8_t> screen_ = std::vector<uint8_t>(ColourImageBytes);

private slots:
    void initTestCase() {
        LangIndex = 1;
        plain3 = sim.ArchivePath("plain3.vyz");
        coords2 = sim.ArchivePath("coords2.vyz");
        usbtest::WriteArchiveFile(plain3, 3, false);
        usbtest::WriteArchiveFile(coords2, 2, true);
    }
    // Each test expects the previous worker to have unloaded the library. Most tests want the
    // archive read, so ArchiveReadWanted is reset to true and only the tests that withdraw a
    // request clear it.
    void init() {
        QVERIFY(!LibUSB.isLibraryLoaded());
        ArchiveReadWanted = true;
    }
    void cleanup() { QVERIFY(!LibUSB.isLibraryLoaded()); } // the stopped worker unloaded it

    // The automatic read at start (DataRdEvent starts signalled) through every archive outcome.
    void archiveRead_data() {
        QTest::addColumn<QString>("archive");
        QTest::addColumn<QStringList>("scenario");
        QTest::addColumn<int>("result");
        QTest::addColumn<int>("records"); // RecordCount afterwards; -1: untouched
        QTest::addColumn<QStringList>("lastStatuses");
        const QString id = "VYZ-1 N001";
        // Per the row names, plain records are 24 bytes (S=24) and records with coordinates are 32
        // bytes.
        QTest::newRow("plain N=3 S=24")
            << "plain3" << QStringList{} << int(usbResultDone) << 3
            << QStringList{"Results Read...", id + "; Records loaded: 3"};
        QTest::newRow("coordinates S=32")
            << "coords2" << QStringList{} << int(usbResultDone) << 2
            << QStringList{"Results Read...", id + "; Records loaded: 2"};
        QTest::newRow("records of 22 bytes")
            << "plain3" << QStringList{"records_s=22"} << int(usbResultDone) << 3
            << QStringList{id + "; Records loaded: 3"};
        QTest::newRow("empty archive")
            << "plain3" << QStringList{"archive_state=0"} << int(usbResultEmpty) << 0
            << QStringList{"Results Read...", id + "; Archive empty"};
        // An N of 0 with a nonzero archive state ends Done with 0 records. This differs from
        // archive_state=0, which ends Empty with a "keep" commit.
        QTest::newRow("N=0") << "plain3" << QStringList{"archive_state=5", "records_n=0"}
                             << int(usbResultDone) << 0 << QStringList{id + "; Records loaded: 0"};
        QTest::newRow("archive-state length 3")
            << "plain3" << QStringList{"state_len=3"} << int(usbResultFailed) << -1
            << QStringList{"Parameters Read...",
                           "Invalid data format possible version of the instrument does not meet "
                           "the program",
                           "LibUsb: Error 4"};
        // Transfers: 1 write 01 FE, 2-3 identity, 4 write 02 FD, 5-6 state, 7 write 03 FC, 8 N/S.
        QTest::newRow("time-out at the record count")
            << "plain3" << QStringList{"fail_transfer=8"} << int(usbResultFailed) << -1
            << QStringList{"Results Read...", "LibUsb: Time-out"};
        // Per these rows, an N above the capacity or below zero is refused, and so is an S outside
        // 22..512. The status text shows both the N and the S that were read.
        QTest::newRow("N above the capacity")
            << "plain3" << QStringList{"records_n=2678"} << int(usbResultFailed) << -1
            << QStringList{"The instrument reported an impossible archive size (records, bytes): "
                           "2678, 24",
                           "LibUsb: Error 8"};
        QTest::newRow("negative N")
            << "plain3" << QStringList{"records_n=-1"} << int(usbResultFailed) << -1
            << QStringList{"The instrument reported an impossible archive "
                           "size (records, bytes): -1, 24",
                           "LibUsb: Error 8"};
        QTest::newRow("S above 512")
            << "plain3" << QStringList{"records_s=513"} << int(usbResultFailed) << -1
            << QStringList{"The instrument reported an impossible archive "
                           "size (records, bytes): 3, 513",
                           "LibUsb: Error 8"};
        QTest::newRow("S below 22")
            << "plain3" << QStringList{"records_s=21"} << int(usbResultFailed) << -1
            << QStringList{"The instrument reported an impossible archive "
                           "size (records, bytes): 3, 21",
                           "LibUsb: Error 8"};
        QTest::newRow("negative identity length")
            << "plain3" << QStringList{"identity_len=-1"} << int(usbResultFailed) << -1
            << QStringList{"The instrument reported an impossible name length: -1",
                           "LibUsb: Error 4"};
        // Transfers 9 and 10 carry records 0 and 1; then the device leaves the bus. The records
        // that came before the failure never reach the archive.
        QTest::newRow("record 1 comes short")
            << "plain3" << QStringList{"short_transfer=10"} << int(usbResultFailed) << -1
            << QStringList{"Results Read...", "LibUsb: Error 12"};
        QTest::newRow("device gone after two records")
            << "plain3" << QStringList{"gone_after=10"} << int(usbResultFailed) << -1
            << QStringList{"Results Read...", "LibUsb: No such device"};
    }
    // Before the Rig, RecordCount is set to 77 and the archive filled with 0x5A, so an untouched
    // result stays recognisable. Rig(true) signals the request, so the read starts at once.
    void archiveRead() {
        QFETCH(QString, archive);
        QFETCH(QStringList, scenario);
        QFETCH(int, result);
        QFETCH(int, records);
        QFETCH(QStringList, lastStatuses);
        const bool coordinates = archive == "coords2";
        // The archive entry is appended to the fetched copy of the scenario.
        sim.Set(scenario << "archive=" + (coordinates ? coords2 : plain3));
        RecordCount = 77;
        std::memset(MeasurementArchive, 0x5A, sizeof MeasurementArchive);
        Rig rig(true);
        QVERIFY(rig.events.dataReaded->wait(10000));
        QCOMPARE(DataReadResult.load(), result);
        QCOMPARE(RecordCount.load(), records < 0 ? 77 : records);
        QCOMPARE(rig.statuses().mid(rig.statuses().size() - lastStatuses.size()), lastStatuses);
        // One commit at the end of a read, none after a failure.
        const QStringList calls = rig.host.Calls();
        const QStringList commits = rig.host.CallsStarting("commit:");
        // A failure commits nothing. An empty archive commits "0:keep". A completed read commits
        // once, with the record count and the record kind.
        if (result == usbResultFailed)
            QVERIFY(commits.isEmpty());
        else if (result == usbResultEmpty)
            QCOMPARE(commits, QStringList{"commit:0:keep"});
        else
            QCOMPARE(
                commits,
                QStringList{
                    QString("commit:%1:%2").arg(records).arg(coordinates ? "coords" : "plain")});
        const QStringList trace = sim.Trace();
        QCOMPARE(trace.last(), QString("close")); // the device is closed at every end
        // After a failure the indicator goes Red, both endpoints are reset and progress is hidden.
        // The next idle pass must then show Grey within 2 s.
        if (result == usbResultFailed) {
            QVERIFY(calls.contains(Red));
            QVERIFY(trace.contains("resetep 82") && trace.contains("resetep 01"));
            QVERIFY(calls.contains("progress-hide"));
            // Grey again at the next idle pass.
            QVERIFY(waitUntil([&] { return rig.host.Calls().last() == Grey; }, 2000));
        } else {
            QVERIFY(!calls.contains(Red));
            QVERIFY(!trace.contains("resetep 82"));
        }
        // Record placement: bytes 0..21 always, then the coordinates or the tail word alone.
        const bool shortRecords = scenario.contains("records_s=22");
        // Failed rows have records -1, so no record is checked. Each stored record is compared
        // over 32 bytes with SampleRecord(i), with the coordinates zeroed for plain files and the
        // tail word zeroed for 22-byte records.
        for (int i = 0; i < (records < 0 ? 0 : records); ++i) {
            ArchiveRecord expected = usbtest::SampleRecord(i);
            if (!coordinates) expected.Latitude = expected.Longitude = 0;
            if (shortRecords) expected.TailWord = 0;
            QCOMPARE(QByteArray(reinterpret_cast<const char*>(&MeasurementArchive[i]), 32),
                     QByteArray(reinterpret_cast<const char*>(&expected), 32));
        }
        // Progress is reported before each record in thousandths: i*1000/3 gives 0, 333 and 666
        // for 3 records. The same case needs exactly three 24-byte reads.
        if (records == 3 && !shortRecords) {
            QCOMPARE(rig.host.CallsStarting("progress:"),
                     QStringList({"progress:0", "progress:333", "progress:666"}));
            QCOMPARE(trace.filter(QRegularExpression("^read 24 ")).size(), 3);
        }
    }

    // secondRead is the second read in the trace, the identity body that follows the 4-byte length
    // word.
    void identityText_data() {
        QTest::addColumn<QStringList>("scenario");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("secondRead");
        // The scenario's \0 puts a zero byte into the identity, and it is shown as a space. The
        // body read is 4 bytes for A, B, the zero and C.
        QTest::newRow("zero byte becomes a space") << QStringList{"identity=AB\\0C"} << "AB C"
                                                   << "read 4 -> 4";
        const QString longText(100, 'x');
        // A length of 100 is capped: only 63 bytes are requested and shown.
        QTest::newRow("length 100 reads 63")
            << QStringList{"identity=" + longText} << QString(63, 'x') << "read 63 -> 63";
        // The length word asks for 10 bytes but only 3 arrive. The shown text is what came, with
        // no failure.
        QTest::newRow("length word larger than the text")
            << QStringList{"identity=VYZ", "identity_len=10"} << "VYZ"
            << "read 10 -> 3";
        // Five raw bytes from identity_hex become the five characters of the shown name.
        QTest::newRow("Cyrillic name") << QStringList{"identity_hex=C2DBC72D31"} << "ВЫЗ-1"
                                       << "read 5 -> 5";
    }
    // The first status is the identity alone and the last adds the record count. The host stores
    // that identity once with the committed records.
    void identityText() {
        QFETCH(QStringList, scenario);
        QFETCH(QString, shown);
        QFETCH(QString, secondRead);
        sim.Set(scenario << "archive=" + plain3);
        Rig rig(true);
        QVERIFY(rig.events.dataReaded->wait(10000));
        QCOMPARE(rig.statuses().value(0), shown);
        QCOMPARE(rig.statuses().last(), shown + "; Records loaded: 3");
        QCOMPARE(sim.Trace().filter(QRegularExpression("^read")).value(1), secondRead);
        // The identity travels with the records it came with.
        QCOMPARE(rig.host.Instruments(), std::vector<std::string>{shown.toStdString()});
    }

    // size is the expected ScreenDataSize. reads is a pattern for the reads after the size word,
    // and readCount is how many trace lines match it.
    void displayImage_data() {
        QTest::addColumn<QStringList>("scenario");
        QTest::addColumn<int>("result");
        QTest::addColumn<int>("size");
        QTest::addColumn<QString>("reads"); // the reads after the size word
        QTest::addColumn<int>("readCount");
        // A colour image comes in 240 rows of 640 bytes (240 × 640 = 153600). A monochrome image
        // comes in one read of 9600 bytes.
        QTest::newRow("colour 153600")
            << QStringList{} << int(usbResultDone) << 153600 << "read 640 -> 640" << 240;
        QTest::newRow("monochrome 9600")
            << QStringList{"screen=mono"} << int(usbResultDone) << 9600 << "read 9600 -> 9600" << 1;
        // A size of 1000 is refused after the size word, so no image read follows.
        QTest::newRow("size 1000")
            << QStringList{"screen_size=1000"} << int(usbResultFailed) << 1000 << "" << 0;
        // Transfer 1 is the 04FB write, 2 the size word, and rows start at 3. Transfer 13 is
        // therefore row 10, leaving 10 complete row reads (rows 0..9).
        QTest::newRow("time-out in row 10")
            << QStringList{"fail_transfer=13"} << int(usbResultFailed) << 153600
            << "read 640 -> 640" << 10;
        QTest::newRow("row 10 comes short")
            << QStringList{"short_transfer=13"} << int(usbResultFailed) << 153600
            << "read 640 -> 640" << 10;
        // The single monochrome read returns 4800 of the 9600 bytes, which fails the image.
        QTest::newRow("monochrome image comes short")
            << QStringList{"screen=mono", "short_transfer=3"} << int(usbResultFailed) << 9600
            << "read 9600 -> 4800" << 1;
    }
    // screen_ is zeroed and handed over as ScreenBuffer. Rig(false, true) signals only the image
    // request.
    void displayImage() {
        QFETCH(QStringList, scenario);
        QFETCH(int, result);
        QFETCH(int, size);
        QFETCH(QString, reads);
        QFETCH(int, readCount);
        sim.Set(scenario);
        std::fill(screen_.begin(), screen_.end(), 0);
        ScreenBuffer = screen_.data();
        Rig rig(false, true);
        QVERIFY(rig.events.scrReaded->wait(10000));
        QCOMPARE(ScreenReadResult.load(), result);
        QCOMPARE(ScreenDataSize.load(), size);
        const QStringList trace = sim.Trace();
        // An image exchange makes exactly one write, 04FB, and its first read is the 4-byte size
        // word.
        QCOMPARE(trace.filter(QRegularExpression("^write")), QStringList{"write 2 04FB -> 2"});
        QCOMPARE(trace.filter(QRegularExpression("^read")).value(0), QString("read 4 -> 4"));
        if (!reads.isEmpty()) QCOMPARE(trace.filter(reads).size(), readCount);
        QCOMPARE(rig.statuses().value(0), QString("Screenshot reading..."));
        if (result == usbResultDone) {
            QCOMPARE(rig.statuses().last(), QString("Screenshot readed"));
            // Every 997th byte is checked against (i*7+3) & 0xFF. For example, byte 997 must be
            // (6979+3) & 0xFF = 70.
            for (int i = 0; i < size; i += 997)
                QCOMPARE(int(screen_[i]), (i * 7 + 3) & 0xFF);
            // For the monochrome image, the byte just past its end must still be the zero set
            // above, so nothing was written beyond it.
            if (size < ColourImageBytes) QCOMPARE(int(screen_[size]), 0); // nothing beyond
        } else {
            QVERIFY(rig.host.Calls().contains(Red));
            QVERIFY(trace.contains("resetep 82"));
            if (size == 1000)
                QCOMPARE(rig.statuses().mid(1),
                         QStringList(
                             {"Communication error when reading a screenshot", "LibUsb: Error 4"}));
        }
        // An image request alone must not produce an archive answer.
        QVERIFY(!rig.events.dataReaded->wait(0)); // no archive answer for an image request
        // ScreenBuffer is cleared so a later worker never writes into screen_ through a stale
        // pointer.
        ScreenBuffer = nullptr;
    }

    // Both requests in the same idle pass: the image first, then the archive, both answered.
    void bothRequestsPending() {
        // The write order shows the image exchange (04FB) complete before the archive's three
        // commands.
        sim.Set({"archive=" + plain3});
        std::vector<uint8_t> buffer(ColourImageBytes);
        ScreenBuffer = buffer.data();
        Rig rig(true, true);
        QVERIFY(rig.events.scrReaded->wait(10000));
        QVERIFY(rig.events.dataReaded->wait(10000));
        QCOMPARE(ScreenReadResult.load(), int(usbResultDone));
        QCOMPARE(DataReadResult.load(), int(usbResultDone));
        QCOMPARE(sim.Trace().filter(QRegularExpression("^write")),
                 QStringList({"write 2 04FB -> 2", "write 2 01FE -> 2", "write 2 02FD -> 2",
                              "write 2 03FC -> 2"}));
        ScreenBuffer = nullptr;
    }

    // Start-up with the instrument absent: searching, one "not connected" message, then the
    // read once it is attached.
    void instrumentAttachedLater() {
        // LastSearchTick is zeroed so the first failed search shows its message. The device
        // appears after 8 searches, yet only one "not connected" message is sent, and at least 7
        // empty searches must be traced.
        LastSearchTick = 0;
        sim.Set({"archive=" + plain3, "attach_after_searches=8"});
        Rig rig(true);
        QVERIFY(rig.events.dataReaded->wait(10000));
        QCOMPARE(DataReadResult.load(), int(usbResultDone));
        QCOMPARE(rig.host.CallsStarting("plain:").size(), 1);
        QVERIFY(rig.host.CallsStarting("plain:")[0].contains("not connected"));
        QVERIFY(sim.Trace().filter("find none").size() >= 7);
    }

    // usb_open refused: a failed search with the access message (once), until access is granted.
    void refusedOpenIsAFailedSearch() {
        // The worker keeps searching: at least 5 refused opens while the result stays pending, no
        // status, and one plain message mentioning udev. Once access is restored in the scenario,
        // the same worker completes the read.
        LastSearchTick = 0;
        sim.Set({"archive=" + plain3, "open_fails=1"});
        Rig rig(true);
        QVERIFY(waitUntil([&] { return sim.Trace().filter("refused").size() >= 5; }, 5000));
        QCOMPARE(DataReadResult.load(), int(usbResultPending));
        QCOMPARE(rig.host.CallsStarting("plain:").size(), 1);
        QVERIFY(rig.host.CallsStarting("plain:")[0].contains("udev"));
        QVERIFY(rig.statuses().isEmpty());
        sim.Set({"archive=" + plain3});
        QVERIFY(rig.events.dataReaded->wait(10000));
        QCOMPARE(DataReadResult.load(), int(usbResultDone));
    }

    // The viewer closes while its request waits for an instrument: the request ends cancelled.
    void viewerCancelsPendingImage() {
        // The test stands in for the viewer. On an empty bus the worker stays in usReadScreen; the
        // compare-exchange to usIdle succeeds only while that state holds. The worker then answers
        // scrReaded with Cancelled.
        sim.Set({"devices="});
        std::vector<uint8_t> buffer(ColourImageBytes);
        ScreenBuffer = buffer.data();
        Rig rig(false, true);
        QVERIFY(waitUntil([] { return UsbState.load() == usReadScreen; }, 5000));
        uint8_t expected = usReadScreen;
        QVERIFY(UsbState.compare_exchange_strong(expected, usIdle));
        QVERIFY(rig.events.scrReaded->wait(5000));
        QCOMPARE(ScreenReadResult.load(), int(usbResultCancelled));
        ScreenBuffer = nullptr;
    }

    // The exit sequence while a transfer hangs: the program waits 500 ms, cannot take the
    // transport from the worker inside its transfer (so never closes it under it), and the
    // worker ends within the 1000 ms wait once the transfer returns.
    void exitDuringHungTransfer() {
        // Transfer 9 carries record 0 and hangs for 1200 ms. The test waits for progress:0, plus
        // 50 ms, so the stop starts during that transfer. ReleaseUsbTransport must give up after
        // at least 500 ms, the worker must end within its 1000 ms wait and under 1700 ms in all,
        // and the worker unloads the library itself.
        sim.Set({"archive=" + plain3, "hang_transfer=9", "hang_ms=1200"});
        Rig rig(true);
        QVERIFY(waitUntil([&] { return rig.host.Calls().contains("progress:0"); }, 5000));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        QElapsedTimer t;
        t.start();
        rig.worker->Terminate();
        QVERIFY(!ReleaseUsbTransport(LibUSB, 500, 100));
        QVERIFY(t.elapsed() >= 500);
        QVERIFY(rig.worker->WaitFor(1000));
        QVERIFY(t.elapsed() < 1700);
        QVERIFY(!LibUSB.isLibraryLoaded());
        QVERIFY(rig.events.dataReaded->wait(0));
        QCOMPARE(DataReadResult.load(), int(usbResultCancelled));
        QVERIFY(!rig.statuses().contains("LibUsb: Time-out")); // nothing shown while closing
    }

    // The exit sequence in the middle of a long read: the worker leaves the exchange at its next
    // transfer and unloads the library within the 500 ms wait.
    void exitDuringLongRead() {
        // The archive holds ArchiveCapacity records with coordinates, far more than can be read
        // before the stop. ReleaseUsbTransport therefore succeeds only because the worker leaves
        // at its next transfer.
        const QString big = sim.ArchivePath("big.vyz");
        usbtest::WriteArchiveFile(big, ArchiveCapacity, true);
        sim.Set({"archive=" + big});
        Rig rig(true);
        QVERIFY(waitUntil([&] { return rig.host.Calls().contains("progress:0"); }, 5000));
        QElapsedTimer t;
        t.start();
        rig.worker->Terminate();
        QVERIFY(ReleaseUsbTransport(LibUSB, 500, 100));
        QVERIFY(rig.worker->WaitFor(1000));
        QVERIFY(t.elapsed() < 1000);
        QVERIFY(rig.events.dataReaded->wait(0));
        QCOMPARE(DataReadResult.load(), int(usbResultCancelled));
    }

    // A signalled request that nobody wants (a program that did not start on USB) reads nothing.
    void unwantedRequestReadsNothing() {
        // The request is signalled but ArchiveReadWanted is false. After three Grey idle passes,
        // there must be no answer, no search or write in the trace, and no commit.
        sim.Set({"archive=" + plain3});
        ArchiveReadWanted = false;
        Rig rig(true);
        QVERIFY(waitUntil([&] { return rig.host.Calls().count(Grey) >= 3; }, 5000)); // idle passes
        QVERIFY(!rig.events.dataReaded->wait(0));
        QCOMPARE(sim.Trace().filter(QRegularExpression("^(find|write)")), QStringList{});
        QVERIFY(rig.host.CallsStarting("commit:").isEmpty());
    }

    // The requesting side gives up: while the worker searches, in the middle of the records, or
    // when the window refuses the records at the end. Each ends cancelled and quietly, the
    // archive untouched, and an instrument attached later is not read.
    void withdrawnRequestEndsCancelled_data() {
        QTest::addColumn<QString>("when");
        QTest::newRow("searching") << "searching";
        QTest::newRow("mid-records") << "mid-records";
        QTest::newRow("commit refused") << "commit refused";
    }
    // Rig(false) starts without a request, so acceptCommits is in place before dataRd is set by
    // hand. In the searching case the worker waits on an empty bus until UsbArchiveSearch shows
    // the search. In the commit-refused case the host refuses the records at the end.
    void withdrawnRequestEndsCancelled() {
        QFETCH(QString, when);
        const QString big = sim.ArchivePath("big.vyz");
        usbtest::WriteArchiveFile(big, ArchiveCapacity, true);
        sim.Set(when == "searching" ? QStringList{"devices="} : QStringList{"archive=" + big});
        RecordCount = 77;
        Rig rig(false);
        rig.host.acceptCommits = when != "commit refused";
        rig.events.dataRd->set();
        if (when == "searching") {
            QVERIFY(waitUntil([] { return UsbArchiveSearch.load() != 0; }, 5000));
            ArchiveReadWanted = false;
        } else if (when == "mid-records") {
            QVERIFY(waitUntil([&] { return rig.host.Calls().contains("progress:0"); }, 5000));
            ArchiveReadWanted = false;
        }
        QVERIFY(rig.events.dataReaded->wait(10000));
        QCOMPARE(DataReadResult.load(), int(usbResultCancelled));
        // A cancelled search must clear UsbArchiveSearch again.
        QCOMPARE(UsbArchiveSearch.load(), 0);
        QCOMPARE(RecordCount.load(), 77);
        QVERIFY(!rig.host.Calls().contains(Red));
        QVERIFY(!rig.statuses().contains("LibUsb: Error 0"));
        if (when != "searching") QCOMPARE(sim.Trace().last(), QString("close"));
        // A withdrawal in the middle must stop before all ArchiveCapacity 32-byte record reads are
        // done.
        if (when == "mid-records") // abandoned at the next transfer, long before the last record
            QVERIFY(sim.Trace().filter(QRegularExpression("^read 32 ")).size() < ArchiveCapacity);
        // Nothing is read afterwards, not even with an instrument on the bus.
        ArchiveReadWanted = false;
        // With the request withdrawn and an instrument now on the bus, 300 ms of idle passes must
        // bring no answer and leave RecordCount at 77.
        sim.Set({"archive=" + plain3});
        QTest::qWait(300);
        QVERIFY(!rig.events.dataReaded->wait(0));
        QCOMPARE(RecordCount.load(), 77);
    }
};

// Runs the slots under a QCoreApplication, without a GUI.
QTEST_GUILESS_MAIN(TestUsbWorker)
#include "test_usb_worker.moc"
