// The USB transport with the real libusb-0.1.so.4 over the emulated usbfs of the simulated
// instrument.
#include "core/device/usb/libusb_transport.h"
#include "core/platform/paths.h"
#include "core/platform/usb_log.h"
#include "core/record/text_pair.h"
#include "support/usb_test_support.h"

#include <QProcess>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>

using namespace vyz;

// Drives the single global LibUSB transport against the simulated usbfs. Because init() closes the
// library before every slot, each test starts unloaded and must call InitLibUsb itself. Most slots
// first pick a scenario with sim.Set.
class TestUsbTransport : public QObject {
    Q_OBJECT
    usbtest::SimScenario sim;
    // The temporary directory acts as the program directory, once InitProgramPaths points at it.
    // Vyz.ini and LogUSB.log therefore both live here and vanish with the test object.
    QTemporaryDir programDir;
    // Holds every text passed to the plain message sink. It is touched both by the sink lambda and
    // by takeMessages, so each access goes through messagesMutex.
    QStringList messages;
    std::mutex messagesMutex;

    // Rereads the whole log on each call and splits it on CRLF. Only lines shaped "hh:mm:ss "
    // (colons at index 2 and 5, longer than 9 characters) are kept, with those 9 characters cut
    // off so comparisons ignore the time. A log that cannot be opened yields an empty list.
    QStringList logLines() {
        QFile f(programDir.filePath("LogUSB.log"));
        if (!f.open(QIODevice::ReadOnly)) return {};
        QStringList lines;
        for (const QString& l : QString::fromUtf8(f.readAll()).split("\r\n", Qt::SkipEmptyParts))
            if (l.size() > 9 && l[2] == ':' && l[5] == ':') lines << l.mid(9); // "hh:mm:ss "
        return lines;
    }
    // Callers record logLines().size() before an action and pass it here to get only the lines
    // that action appended. This relies on the log only growing.
    QStringList newLogLines(int from) { return logLines().mid(from); }
    // Copies and clears under the lock, so each check sees only the messages since the previous
    // take. init() calls it to throw away leftovers from the last test.
    QStringList takeMessages() {
        std::lock_guard lock(messagesMutex);
        QStringList m = messages;
        messages.clear();
        return m;
    }

private slots:
    // Vyz.ini with LogUSB=Y must exist before InitProgramPaths and StartLogUSB so that logging is
    // switched on from the temporary directory. ResetLogUSBForTest comes before StartLogUSB so
    // logging starts afresh. LangIndex 1 selects the English texts the comparisons expect. The
    // message sink is installed once for the whole run.
    void initTestCase() {
        QFile ini(programDir.filePath("Vyz.ini"));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("[Debug]\r\nLogUSB=Y\r\n");
        ini.close();
        InitProgramPaths(programDir.path().toStdString());
        ResetLogUSBForTest();
        StartLogUSB();
        LangIndex = 1;
        sim.Set({});
        LibUSB.SetPlainMessageSink([this](const std::string& m) {
            std::lock_guard lock(messagesMutex);
            messages << QString::fromStdString(m);
        });
    }

    // Runs before every test. Closing the library gives each slot an unloaded transport. Zeroing
    // LastSearchTick keeps a recent search from suppressing the next "not connected" message.
    void init() {
        LibUSB.CloseLibUsb();
        LastSearchTick = 0;
        takeMessages();
    }

    // Each row holds a code, usually a negated errno, a language index (0 Russian, 1 English, as
    // the row names show) and the expected text. Zero gives an empty string. Positive or unlisted
    // codes fall back to "Error N". Some errno texts are the same in both languages.
    void errorTexts_data() {
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("lang");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << 0 << 1 << "";
        QTest::newRow("time-out en") << -ETIMEDOUT << 1 << "LibUsb: Time-out";
        QTest::newRow("time-out ru") << -ETIMEDOUT << 0 << "LibUsb: Тайм-аут";
        QTest::newRow("Windows time-out number") << -116 << 1 << "LibUsb: Error -116";
        QTest::newRow("unknown") << -15 << 1 << "LibUsb: Error -15";
        QTest::newRow("positive") << 5 << 0 << "LibUsb: Error 5";
        QTest::newRow("is a directory ru") << -EISDIR << 0 << "LibUsb: Is a directory";
        QTest::newRow("is a directory en") << -EISDIR << 1 << "LibUsb: Is a directory";
        QTest::newRow("busy") << -EBUSY << 1 << "LibUsb: strerror reports \"Resource device\"";
        QTest::newRow("name too long") << -ENAMETOOLONG << 1 << "LibUsb: Filename too long";
        QTest::newRow("not empty ru") << -ENOTEMPTY << 0 << "LibUsb: Папка не пуста";
        QTest::newRow("no entry") << -ENOENT << 1
                                  << "LibUsb: No entry, ENOFILE, no such file or directory";
        QTest::newRow("broken pipe") << -EPIPE << 0 << "LibUsb: Обрыв в канале";
        QTest::newRow("no device") << -ENODEV << 1 << "LibUsb: No such device";
    }
    void errorTexts() {
        QFETCH(int, code);
        QFETCH(int, lang);
        QFETCH(QString, text);
        // ErrorText is called as a static function, so no library or device is needed here.
        QCOMPARE(QString::fromStdString(TLibUsb::ErrorText(code, lang)), text);
    }

    // The first InitLibUsb logs the banner plus the load and initialise lines. A second call logs
    // only the 3-line banner, which shows the loaded library is reused rather than loaded again.
    void bindLogsAndBindsOnce() {
        const int before = logLines().size();
        QCOMPARE(LibUSB.InitLibUsb(), 0);
        QVERIFY(LibUSB.isLibraryLoaded());
        QCOMPARE(newLogLines(before),
                 QStringList({"=============================", "=    Initialize LibUsb      =",
                              "=============================", "LoadLibrary(\"libusb-0.1.so.4\");",
                              "LibUsb loaded!", "Library initialize...", "Library initialized!"}));
        const int again = logLines().size();
        QCOMPARE(LibUSB.InitLibUsb(), 0);
        QCOMPARE(newLogLines(again).size(), 3); // the header only, no second load
        LibUSB.CloseLibUsb();
        QVERIFY(!LibUSB.isLibraryLoaded());
        // After CloseLibUsb, the last three log lines must be the close messages and the closing
        // rule.
        QCOMPARE(
            logLines().mid(logLines().size() - 3),
            QStringList({"LibUsb close...", "LibUsb closed!", "============================="}));
    }

    // devices is a comma list of vendor:product in bus order; opened is the expected device file
    // name. Per the rows, only product 0130 with vendor 03eb or 0483 is taken. In "first of two"
    // the second listed device is opened as file 003 and the third, also matching, is not: the
    // search stops at the first match.
    void findsTheFirstInstrument_data() {
        QTest::addColumn<QString>("devices");
        QTest::addColumn<QString>("opened"); // device file name, empty: none
        QTest::newRow("Atmel id") << "03eb:0130"
                                  << "002";
        QTest::newRow("ST id") << "0483:0130"
                               << "002";
        QTest::newRow("wrong product") << "03eb:0131"
                                       << "";
        QTest::newRow("other vendor") << "1234:0130"
                                      << "";
        QTest::newRow("first of two") << "03eb:0131,0483:0130,03eb:0130"
                                      << "003";
        QTest::newRow("none") << ""
                              << "";
    }
    // FindDevice returns 0 when it opens a device and 1 when none matches. Exactly one open must
    // reach the simulator, followed by configuration 1 and claim 0.
    void findsTheFirstInstrument() {
        QFETCH(QString, devices);
        QFETCH(QString, opened);
        sim.Set({"devices=" + devices});
        QCOMPARE(LibUSB.InitLibUsb(), 0);
        QCOMPARE(LibUSB.FindDevice(), opened.isEmpty() ? 1 : 0);
        QCOMPARE(LibUSB.isDeviceOpened(), !opened.isEmpty());
        const QStringList opens = sim.Trace().filter(QRegularExpression("^open"));
        QCOMPARE(opens, opened.isEmpty() ? QStringList() : QStringList{"open " + opened});
        if (!opened.isEmpty()) {
            QVERIFY(sim.Trace().contains("configuration 1"));
            QVERIFY(sim.Trace().contains("claim 0"));
        }
    }

    // While a handle is open, FindDevice returns 0 without a new open. After CloseDevice the next
    // search opens the device again, so the open count goes from 1 to 2.
    void openInstrumentIsNotOpenedAgain() {
        sim.Set({});
        QCOMPARE(LibUSB.InitLibUsb(), 0);
        QCOMPARE(LibUSB.FindDevice(), 0);
        QCOMPARE(LibUSB.FindDevice(), 0);
        QCOMPARE(sim.Trace().filter(QRegularExpression("^open")).size(), 1);
        LibUSB.CloseDevice();
        QVERIFY(!LibUSB.isDeviceOpened());
        QCOMPARE(LibUSB.FindDevice(), 0); // closed: opened again
        QCOMPARE(sim.Trace().filter(QRegularExpression("^open")).size(), 2);
    }

    // Fifty searches 50 ms apart on an empty bus produce exactly one message. After a pause of 2.1
    // s without searches, one more search shows the message again. The log still records every
    // failed search.
    void notConnectedShownOncePerBurst() {
        sim.Set({"devices="});
        QCOMPARE(LibUSB.InitLibUsb(), 0);
        for (int i = 0; i < 50; ++i) { // 2.5 s of searches every 50 ms
            QCOMPARE(LibUSB.FindDevice(), int(UsbAbsent));
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        QCOMPARE(takeMessages(),
                 QStringList{"The device is not connected to the USB bus or off. Turn on the "
                             "device, connect it to the USB bus, and restart the program"});
        std::this_thread::sleep_for(std::chrono::milliseconds(2100));
        QCOMPARE(LibUSB.FindDevice(), int(UsbAbsent));
        QCOMPARE(takeMessages().size(), 1); // after a quiet time it is shown again
        QVERIFY(logLines().contains("Device NOT found!"));
    }

    // usb_open refused (no rights on the device node): no handle, a message that says how to
    // grant access, and transfers fail cleanly instead of using a null handle.
    void refusedOpenTellsHowToGrantAccess() {
        // open_fails=1 makes the simulated kernel refuse the device node.
        sim.Set({"open_fails=1"});
        QCOMPARE(LibUSB.InitLibUsb(), 0);
        QCOMPARE(LibUSB.FindDevice(), int(UsbRefused));
        QVERIFY(!LibUSB.isDeviceOpened());
        const QStringList m = takeMessages();
        QCOMPARE(m.size(), 1);
        QVERIFY(m[0].contains("60-vyz1.rules"));
        QVERIFY(m[0].contains("udevadm"));
        const uint8_t command[2] = {0x01, 0xFE};
        // With no handle, WriteData returns -ENODEV and no write reaches the simulator.
        QCOMPARE(LibUSB.WriteData(command, 2), -ENODEV);
        QCOMPARE(sim.Trace().filter(QRegularExpression("^write")).size(), 0);
        // The test switches to Russian and zeroes LastSearchTick so the repeated refusal is shown
        // again, now in Russian. English is restored afterwards for the following tests.
        LangIndex = 0;
        LastSearchTick = 0;
        QCOMPARE(LibUSB.FindDevice(), int(UsbRefused));
        QVERIFY(takeMessages().value(0).contains("Нет доступа к прибору"));
        LangIndex = 1;
    }

    // The real library opens a node it may not write read-only, and one it may not open at all as
    // a handle without a file; usbfs then refuses the configuration with EPERM, the C library with
    // EBADF. Either way the search fails with the access message and keeps no handle.
    void accessRefusalsOfTheRealLibrary_data() {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<QStringList>("deviceSide"); // what the emulated kernel saw, in order
        // The read-write open is refused, so the library reopens read-only. Configuration and
        // claim are still attempted, each fails with -1, and the transport then closes the handle.
        QTest::newRow("read-only node: EPERM") << "node_access=ro"
                                               << QStringList{"open 002 refused",
                                                              "open 002 read-only",
                                                              "configuration 1",
                                                              "configuration 1 -> -1",
                                                              "claim 0",
                                                              "claim 0 -> -1",
                                                              "close"};
        // When both opens are refused, no configuration or claim is attempted at all.
        QTest::newRow("node not openable: EBADF")
            << "open_fails=1" << QStringList{"open 002 refused", "open 002 refused"};
    }
    void accessRefusalsOfTheRealLibrary() {
        QFETCH(QString, scenario);
        QFETCH(QStringList, deviceSide);
        sim.Set({scenario});
        QCOMPARE(LibUSB.InitLibUsb(), 0);
        // The line count is taken after InitLibUsb so only the search's own log lines are
        // inspected.
        const int before = logLines().size();
        QCOMPARE(LibUSB.FindDevice(), int(UsbRefused));
        QVERIFY(!LibUSB.isDeviceOpened());
        QCOMPARE(sim.Trace().mid(1), deviceSide); // after the search's "find" line
        // Of the "Device found/NOT" lines, the search must log only "Device NOT opened!".
        QCOMPARE(newLogLines(before).filter(QRegularExpression("^Device (found|NOT)")),
                 QStringList{"Device NOT opened!"});
        const QStringList m = takeMessages();
        QCOMPARE(m.size(), 1);
        QVERIFY(m[0].startsWith("No access to the device on the USB bus."));
        QVERIFY(m[0].contains("60-vyz1.rules"));
        uint8_t buffer[4];
        QCOMPARE(LibUSB.ReadData(buffer, 4), -ENODEV); // no handle is used after the refusal
        QCOMPARE(sim.Trace().filter(QRegularExpression("^read")).size(), 0);
        // The same loaded library is reused. With default access restored, FindDevice opens file
        // 002 and sends no message.
        sim.Set({}); // the udev rule applied: the next search opens the instrument
        QCOMPARE(LibUSB.FindDevice(), 0);
        QVERIFY(sim.Trace().contains("open 002"));
        QVERIFY(takeMessages().isEmpty());
    }

    // A node the user may not even read is not listed by the library's search at all; the
    // transport then looks for such device files itself, so the operator learns of the access
    // instead of being told to connect an instrument that is there. On an empty bus it is the
    // "not connected" message as before.
    void unreadableNodeIsNamed() {
        // node_access=none makes the node unreadable, so the library's search lists no device.
        sim.Set({"node_access=none"});
        QCOMPARE(LibUSB.InitLibUsb(), 0);
        LastSearchTick = 0;
        QCOMPARE(LibUSB.FindDevice(), int(UsbUnreadable));
        QCOMPARE(sim.Trace(), QStringList{"find 03eb:0130"}); // no open of the program's
        // The expected text embeds the real device file path under sim.dir, so the message names
        // the unreadable file.
        const QString expected = "No instrument is listed on the USB bus, but this user may not "
                                 "read the device file " +
                                 sim.dir.filePath("usbfs/001/002") +
                                 ": if it is the instrument, there is no access to it. The udev "
                                 "rule 60-vyz1.rules grants it";
        QVERIFY(takeMessages().value(0).startsWith(expected));
        // SearchText keeps the same text that went to the message sink.
        QVERIFY(QString::fromStdString(LibUSB.SearchText()).startsWith(expected));
        // On a truly empty bus the result is UsbAbsent again, and SearchText is replaced so the
        // access text does not linger.
        sim.Set({"devices="});
        LastSearchTick = 0;
        QCOMPARE(LibUSB.FindDevice(), int(UsbAbsent));
        QVERIFY(takeMessages().value(0).startsWith("The device is not connected"));
        QVERIFY(QString::fromStdString(LibUSB.SearchText()).startsWith("The device is not"));
    }

    // A set-configuration error does not fail the search: FindDevice still returns 0. The error is
    // sent once as a message, the same text ErrorText gives for -EBUSY in errorTexts.
    void refusedConfigurationStillOpens() {
        sim.Set({"config_error=-16"});
        QCOMPARE(LibUSB.InitLibUsb(), 0);
        QCOMPARE(LibUSB.FindDevice(), 0);
        QCOMPARE(takeMessages(), QStringList{"LibUsb: strerror reports \"Resource device\""});
    }

    // Each transfer logs the requested size with OK and the bytes in hex, or with ERROR and a
    // text.
    void transferLogLines() {
        sim.Set({"identity=VYZ-1 N000013"}); // 13 characters: the length word 0D 00 00 00
        QCOMPARE(LibUSB.InitLibUsb(), 0);
        QCOMPARE(LibUSB.FindDevice(), 0);
        const int before = logLines().size();
        const uint8_t command[2] = {0x01, 0xFE};
        QCOMPARE(LibUSB.WriteData(command, 2), 2);
        uint8_t buffer[100] = {};
        QCOMPARE(LibUSB.ReadData(buffer, 4), 4);
        // The short read is logged as ERROR with the received count, 13, as its code.
        QCOMPARE(LibUSB.ReadData(buffer, 100), 13); // short read: returned as it is
        QCOMPARE(QByteArray(reinterpret_cast<char*>(buffer), 13), QByteArray("VYZ-1 N000013"));
        QCOMPARE(LibUSB.ReadData(buffer, 4), -ETIMEDOUT); // nothing more to read
        const uint8_t one = 0x07;
        QCOMPARE(LibUSB.WriteData(&one, 1), 1);
        // ResetEndPoints returns 0 and resets both endpoints, 82 and 01, as the trace checks
        // below.
        QCOMPARE(LibUSB.ResetEndPoints(), 0);
        LibUSB.CloseDevice();
        QCOMPARE(newLogLines(before),
                 QStringList({"LibUsb WriteData(), 2 byte(s), OK (01 FE)",
                              "LibUsb ReadData(), 4 byte(s), OK (0D 00 00 00)",
                              "LibUsb ReadData(), 100 byte(s), ERROR LibUsb: Error 13",
                              "LibUsb ReadData(), 4 byte(s), ERROR LibUsb: Time-out",
                              "LibUsb WriteData(), 1 byte(s), OK (07)", "LibUsb EndPoint Reset",
                              "Device closed! (DeviceHandle=NULL)", "--------------"}));
        QVERIFY(sim.Trace().contains("resetep 82"));
        QVERIFY(sim.Trace().contains("resetep 01"));
    }

    // Runs this same executable as a child with LD_LIBRARY_PATH pointing at an incomplete library,
    // so only the --bind-only branch of main executes. The output "2 0" means InitLibUsb returned
    // 2 and the library did not stay loaded.
    void incompleteLibraryIsNotBound() {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("LD_LIBRARY_PATH", VYZ_BINARY_DIR "/sim/usb/incomplete");
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {"--bind-only"});
        QVERIFY(child.waitForFinished(20000));
        QCOMPARE(child.readAllStandardOutput().trimmed(), QByteArray("2 0"));
    }

    // Relies on init() having closed the library. Every call must answer without a library:
    // FindDevice gives UsbAbsent, a read gives -ENODEV, ResetEndPoints gives 0, and TryCloseAll
    // succeeds within 10 ms.
    void closedTransportRefusesEverything() {
        uint8_t buffer[4];
        QVERIFY(!LibUSB.isLibraryLoaded());
        QCOMPARE(LibUSB.FindDevice(), int(UsbAbsent));
        QCOMPARE(LibUSB.ReadData(buffer, 4), -ENODEV);
        QCOMPARE(LibUSB.ResetEndPoints(), 0);
        LibUSB.CloseDevice();
        QVERIFY(LibUSB.TryCloseAll(std::chrono::milliseconds(10)));
    }
};

// With --bind-only the program binds the library found on its loader path and prints the result
// and whether the library stayed loaded (the test runs itself so with another loader path).
int main(int argc, char** argv) {
    // This is checked before QCoreApplication and QTest exist, so the child only binds and prints.
    // Exactly one argument is required.
    if (argc == 2 && std::strcmp(argv[1], "--bind-only") == 0) {
        const int result = LibUSB.InitLibUsb();
        std::printf("%d %d\n", result, LibUSB.isLibraryLoaded() ? 1 : 0);
        return 0;
    }
    // In every other case the program runs the test slots as a normal QTest run.
    QCoreApplication app(argc, argv);
    TestUsbTransport test;
    return QTest::qExec(&test, argc, argv);
}
#include "test_usb_transport.moc"
