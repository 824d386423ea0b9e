// The main window's side of the USB link with the real window (offscreen), the real worker and
// the simulated instrument: the read command's hand-off, the read that waits for an instrument
// (shown, stopped, bounded, withdrawn), USB from the port menu, the archive commit against open
// Save and Open dialogs, the exit steps.
#include "core/device/serial/serial_ports.h"
#include "core/device/usb/libusb_transport.h"
#include "core/device/usb/usb_shared.h"
#include "core/platform/ini_file.h"
#include "core/platform/paths.h"
#include "core/record/text_pair.h"
#include "core/session/measurement_file.h"
#include "shell/file_commands.h"
#include "shell/main_window.h"
#include "shell/readout_commands.h"
#include "shell/status_line.h"
#include "shell/status_window.h"
#include "shell/usb_readout.h"
#include "support/modal_script.h"
#include "support/usb_test_support.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <cstdio>
#include <cstring>

using namespace vyz;
using namespace testsupport;

namespace {

const QString Waiting30 = "Connect the instrument to a USB port of the computer and switch it on "
                          "(waiting up to 30 s, Esc stops)";

// The bytes a plain file of the first `count` sample records, read over USB in the plain layout,
// holds: bytes 0..23 of each archive record, whose coordinates that layout leaves zero.
QByteArray PlainFile(int count) {
    QByteArray out;
    for (int i = 0; i < count; ++i) {
        ArchiveRecord r = usbtest::SampleRecord(i);
        r.Latitude = r.Longitude = 0;
        out += QByteArray(reinterpret_cast<const char*>(&r), 24);
    }
    return out;
}

QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

} // namespace

class TestUsbWindow : public QObject {
    Q_OBJECT
    usbtest::SimScenario sim;
    QTemporaryDir programDir;
    QTemporaryDir noPorts; // a device folder without serial ports
    QString plain3;
    TForm1* form = nullptr;

    QString statusText() { return form->findChild<QPushButton*>("sbStatus")->text(); }
    bool stopOffered() { return form->findChild<QToolButton*>("btnStopRead")->isVisible(); }
    int writes() { return int(sim.Trace().filter(QRegularExpression("^write")).size()); }
    // Two records of the sample as the table's content before a test reads.
    void showTwoRecords() {
        std::vector<ArchiveRecord> two = {usbtest::SampleRecord(50), usbtest::SampleRecord(51)};
        form->CommitArchive(two.data(), 2, false);
    }
    // The table shows exactly the archive: its count and its newest record first.
    void tableShowsArchive() {
        GridModel* model = form->StringGrid1()->Model();
        const int count = RecordCount.load();
        QCOMPARE(model->RowCount(), count + 2);
        QCOMPARE(model->Cell(0, 1), QString("(%1)").arg(count));
        if (count > 0)
            QCOMPARE(model->Cell(0, 2), QString::number(MeasurementArchive[count - 1].RecordNo));
    }

private slots:
    void initTestCase() {
        LangIndex = 1;
        InitProgramPaths(programDir.path().toStdString());
        SetSerialDeviceRoot(noPorts.path().toStdString());
        plain3 = sim.ArchivePath("plain3.vyz");
        usbtest::WriteArchiveFile(plain3, 3, false);
        sim.Set({"archive=" + plain3});
        form = new TForm1;
        form->show();
        form->SetFrmStatus(new TfrmStatus(form));
        form->Status().SetLinkColour(Qt::white);
    }
    void cleanup() { QVERIFY(!form->Usb().Running()); }

    // Choosing USB from the port menu starts the worker but reads nothing, although the request
    // event was created signalled (as at every start) and an instrument is attached.
    void selectUsbBindsStartsTheWorkerAndReadsNothing() {
        QVERIFY(!UsbWorkerRunning);
        showTwoRecords();
        form->Usb().Events().hDataRdEvent = std::make_shared<AutoResetEvent>(true);
        form->Usb().Events().hDataReadedEvent = std::make_shared<AutoResetEvent>(false);
        form->Usb().Events().hScreenRdEvent = std::make_shared<AutoResetEvent>(false);
        form->Usb().Events().hScrReadedEvent = std::make_shared<AutoResetEvent>(false);
        form->Usb().Select();
        QCOMPARE(statusText(), QString("USB-port is open"));
        QVERIFY(LibUSB.isLibraryLoaded());
        QVERIFY(UsbWorkerRunning);
        QTRY_COMPARE_WITH_TIMEOUT(UsbState.load(), uint8_t(usIdle), 5000);
        QTest::qWait(1500); // several idle passes
        QCOMPARE(writes(), 0);
        QCOMPARE(RecordCount.load(), 2);
        QVERIFY(!form->Usb().Running());
        QVERIFY(form->ARead->isEnabled());
        tableShowsArchive();
    }

    void readHandOffEndsAtEveryEnd_data() {
        QTest::addColumn<QStringList>("scenario");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QColor>("colour");
        QTest::newRow("records") << QStringList{} << int(usbResultDone)
                                 << "VYZ-1 N001; Records loaded: 3" << QColor(128, 128, 128);
        QTest::newRow("empty") << QStringList{"archive_state=0"} << int(usbResultEmpty)
                               << "VYZ-1 N001; Archive empty" << QColor(128, 128, 128);
        QTest::newRow("failure") << QStringList{"state_len=3"} << int(usbResultFailed)
                                 << "LibUsb: Error 4" << QColor(255, 0, 0);
    }
    void readHandOffEndsAtEveryEnd() {
        QFETCH(QStringList, scenario);
        QFETCH(int, result);
        QFETCH(QString, status);
        QFETCH(QColor, colour);
        sim.Set(scenario << "archive=" + plain3);
        QElapsedTimer t;
        t.start();
        form->Usb().HandOff();
        QVERIFY(t.elapsed() < 5000);
        QCOMPARE(DataReadResult.load(), result);
        QCOMPARE(statusText(), status);
        QTRY_COMPARE(form->Status().LinkColour(), colour); // set right after the answer
        QVERIFY(!form->ProgressBar1()->isVisible());
        QVERIFY(!form->ArchiveBusy()); // the archive commands are available again
        QVERIFY(form->ASave->isEnabled());
        if (result == usbResultDone) QCOMPARE(RecordCount.load(), 3);
        if (result == usbResultEmpty) QCOMPARE(RecordCount.load(), 0); // the table shows none
        QVERIFY(!stopOffered());
        QVERIFY(form->ARead->isEnabled());
        tableShowsArchive();
    }

    // A read without an instrument says what it waits for, holds the archive commands back, and
    // ends by Stop (button, Esc) or by itself after the bound; the table stays as it was and an
    // instrument plugged in afterwards is not read.
    void readWaitingForTheInstrumentEnds_data() {
        QTest::addColumn<QString>("end");
        QTest::addColumn<QString>("status");
        QTest::newRow("stop button") << "button"
                                     << "Data read stopped, the table is unchanged";
        QTest::newRow("Esc") << "esc"
                             << "Data read stopped, the table is unchanged";
        QTest::newRow("bound") << "bound"
                               << "No instrument on the USB port: the read stopped after 2 s, the "
                                  "table is unchanged";
    }
    void readWaitingForTheInstrumentEnds() {
        QFETCH(QString, end);
        QFETCH(QString, status);
        IniWrite("Config", "UsbWaitSeconds", end == "bound" ? "2" : "");
        showTwoRecords();
        sim.Set({"devices="});
        ModalScript script({press(QMessageBox::Ok)}); // the bound's message box
        QElapsedTimer t;
        t.start();
        form->Usb().BeginRead();
        const QString waiting =
            end == "bound" ? QString(Waiting30).replace("30 s", "2 s") : Waiting30;
        QTRY_COMPARE_WITH_TIMEOUT(statusText(), waiting, 5000);
        QVERIFY(form->Usb().Running());
        QVERIFY(stopOffered());
        for (QAction* a : {form->ARead, form->ASave, form->AOpen, form->APrint, form->ACopyAll})
            QVERIFY(!a->isEnabled());
        QVERIFY(form->AUSB->isEnabled()); // another port may be chosen
        if (end == "button") form->findChild<QToolButton*>("btnStopRead")->click();
        if (end == "esc") QTest::keyClick(form->StringGrid1(), Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!form->Usb().Running(), 5000);
        QCOMPARE(statusText(), status);
        if (end == "bound") {
            QVERIFY(t.elapsed() >= 2000);
            QCOMPARE(script.seen.size(), 1);
            QCOMPARE(script.seen[0].text, status);
        } else {
            QVERIFY(t.elapsed() < 2000);
            QVERIFY(script.seen.isEmpty());
        }
        QVERIFY(!stopOffered());
        QVERIFY(form->ARead->isEnabled() && form->ASave->isEnabled());
        sim.Set({"archive=" + plain3});
        QTest::qWait(1000);
        QCOMPARE(writes(), 0);
        QCOMPARE(RecordCount.load(), 2);
        tableShowsArchive();
        IniWrite("Config", "UsbWaitSeconds", "");
    }

    // The instrument is attached, but the system refuses it (a node the user may only read) or
    // does not even list it (a node the user may not read): the status line tells what grants
    // access, during the wait and at its end, never to connect the instrument; the bound's box
    // names the refused access.
    void readWithoutAccessSaysSo_data() {
        QTest::addColumn<QString>("access");
        QTest::addColumn<QString>("waiting");
        QTest::addColumn<QString>("end");
        QTest::newRow("read-only node")
            << "ro"
            << "No access to the device on the USB bus. The udev rule 60-vyz1.rules"
            << "No access to the instrument on the USB port: the read stopped after 2 s, the "
               "table is unchanged";
        QTest::newRow("unreadable node")
            << "none"
            << "No instrument is listed on the USB bus, but this user may not read the device "
               "file " +
                   sim.dir.filePath("usbfs/001/002") + ": if it is the instrument"
            << "No instrument on the USB port, and a device file there may not be read: the "
               "read stopped after 2 s, the table is unchanged";
    }
    void readWithoutAccessSaysSo() {
        QFETCH(QString, access);
        QFETCH(QString, waiting);
        QFETCH(QString, end);
        IniWrite("Config", "UsbWaitSeconds", "2");
        showTwoRecords();
        sim.Set({"node_access=" + access, "archive=" + plain3});
        ModalScript script({press(QMessageBox::Ok)});
        form->frmStatus()->Memo1()->clear();
        form->Usb().BeginRead();
        QTRY_VERIFY_WITH_TIMEOUT(statusText().startsWith(waiting), 5000);
        QVERIFY(statusText().contains("plug it in again"));
        QTRY_VERIFY_WITH_TIMEOUT(!form->Usb().Running(), 5000);
        QCOMPARE(statusText(), end);
        QCOMPARE(script.seen.size(), 1);
        QVERIFY(script.seen[0].text.startsWith(end + "\n\n" + waiting));
        const QString history = form->frmStatus()->Memo1()->toPlainText();
        QVERIFY(history.contains(waiting));
        QVERIFY(!history.contains("Connect the instrument"));
        QVERIFY(!history.contains("not connected"));
        QCOMPARE(writes(), 0);
        QCOMPARE(RecordCount.load(), 2);
        IniWrite("Config", "UsbWaitSeconds", "");
        sim.Set({"archive=" + plain3});
    }

    // The start-up's watch without an instrument holds no command back and ends at its bound
    // with a status line text only.
    void watchWithoutInstrumentIsQuiet() {
        IniWrite("Config", "UsbWaitSeconds", "2");
        showTwoRecords();
        sim.Set({"devices="});
        ModalScript script; // any window would be counted
        form->Usb().BeginWatch();
        QVERIFY(form->Usb().Running());
        QTRY_COMPARE_WITH_TIMEOUT(UsbArchiveSearch.load(), int(UsbAbsent), 5000);
        QTest::qWait(100);
        QCOMPARE(statusText(), QString("Waiting up to 2 s for an instrument on the USB port: it "
                                       "is read when it is attached"));
        for (QAction* a : {form->ARead, form->ASave, form->AOpen, form->APrint, form->ACopyAll})
            QVERIFY(a->isEnabled());
        QVERIFY(!stopOffered());
        QTRY_VERIFY_WITH_TIMEOUT(!form->Usb().Running(), 5000);
        QCOMPARE(statusText(), QString("The wait for an instrument on the USB port after the start "
                                       "ended after 2 s: none was attached, the table is "
                                       "unchanged"));
        QTest::qWait(500);
        QCOMPARE(script.seen.size(), 0);
        QCOMPARE(script.unexpected, 0);
        QCOMPARE(RecordCount.load(), 2);
        IniWrite("Config", "UsbWaitSeconds", "");
    }

    // An instrument attached while the watch waits is read; the archive commands are held back
    // only from the transfer's start to its end.
    void watchReadsAnInstrumentAttachedLater() {
        showTwoRecords();
        sim.Set({"devices="});
        form->Usb().BeginWatch();
        QTRY_COMPARE_WITH_TIMEOUT(UsbArchiveSearch.load(), int(UsbAbsent), 5000);
        QTest::qWait(2000);
        QVERIFY(form->AOpen->isEnabled());
        bool heldDuringTransfer = false;
        QMetaObject::Connection watchBusy = connect(form->AOpen, &QAction::changed, this, [&] {
            if (!form->AOpen->isEnabled() && UsbState.load() <= usReadRecords)
                heldDuringTransfer = true;
        });
        sim.Set({"archive=" + plain3});
        QTRY_VERIFY_WITH_TIMEOUT(!form->Usb().Running(), 10000);
        disconnect(watchBusy);
        QVERIFY(heldDuringTransfer);
        QCOMPARE(DataReadResult.load(), int(usbResultDone));
        QCOMPARE(RecordCount.load(), 3);
        QCOMPARE(statusText(), QString("VYZ-1 N001; Records loaded: 3"));
        QVERIFY(form->AOpen->isEnabled() && form->ARead->isEnabled());
        tableShowsArchive();
    }

    // Open while the watch waits: the file dialog comes at once, the watch is withdrawn, and an
    // instrument attached afterwards replaces nothing. The read command takes a waiting watch
    // over as its own read, which keeps its box at the bound.
    void archiveCommandsWithdrawTheWatch() {
        sim.Set({"devices="});
        const QString file = programDir.filePath("opened-during-watch.vyz");
        usbtest::WriteArchiveFile(file, 5, false);
        form->Usb().BeginWatch();
        QTRY_COMPARE_WITH_TIMEOUT(UsbArchiveSearch.load(), int(UsbAbsent), 5000);
        {
            QElapsedTimer t;
            t.start();
            ModalScript script({[&](QWidget* w) {
                QVERIFY(t.elapsed() < 2000);
                QVERIFY(!form->Usb().Running());
                choose(file)(w);
            }});
            form->Commands<vyz::FileCommands>().Open();
            QCOMPARE(script.left(), 0);
        }
        QCOMPARE(RecordCount.load(), 5);
        QVERIFY(form->frmStatus()->Memo1()->toPlainText().contains(
            "The wait for an instrument on the USB port after the start was withdrawn"));
        sim.Set({"archive=" + plain3});
        QTest::qWait(1000);
        QCOMPARE(writes(), 0);
        QCOMPARE(RecordCount.load(), 5);

        IniWrite("Config", "UsbWaitSeconds", "2");
        sim.Set({"devices="});
        form->Usb().BeginWatch();
        QTRY_COMPARE_WITH_TIMEOUT(UsbArchiveSearch.load(), int(UsbAbsent), 5000);
        ModalScript script({press(QMessageBox::Ok)});
        form->Usb().BeginRead(); // the read command while the watch waits
        QVERIFY(!form->AOpen->isEnabled());
        QVERIFY(stopOffered());
        QTRY_VERIFY_WITH_TIMEOUT(!form->Usb().Running(), 5000);
        QCOMPARE(script.seen.size(), 1);
        QVERIFY(script.seen[0].text.startsWith("No instrument on the USB port"));
        QCOMPARE(RecordCount.load(), 5);
        IniWrite("Config", "UsbWaitSeconds", "");
        sim.Set({"archive=" + plain3});
    }

    // Choosing a serial port while a read waits for the instrument withdraws the request.
    void choosingASerialPortWithdrawsTheRead() {
        showTwoRecords();
        sim.Set({"devices="});
        form->Usb().BeginRead();
        QTRY_COMPARE_WITH_TIMEOUT(statusText(), Waiting30, 5000);
        {
            ModalScript script({press(QMessageBox::Ignore)}); // the port does not exist here
            form->Readouts().SelectPort(33);
            QCOMPARE(script.seen.size(), 1);
        }
        QVERIFY(!form->Usb().Running());
        QVERIFY(form->frmStatus()->Memo1()->toPlainText().contains(
            "The USB read was cancelled: another port was chosen"));
        sim.Set({"archive=" + plain3});
        QTest::qWait(1000);
        QCOMPARE(writes(), 0);
        QCOMPARE(RecordCount.load(), 2);
        form->Readouts().SelectPort(0); // back on USB for the tests that follow: still nothing read
        QTest::qWait(500);
        QCOMPARE(writes(), 0);
    }

    // A read that ends while the Save dialog is open: the save does not write a file that mixes
    // or swaps archives behind the operator's back. It refuses and says why; the next save writes
    // the new archive whole.
    void readWhileTheSaveDialogIsOpen() {
        showTwoRecords();
        sim.Set({"archive=" + plain3});
        const QString target = programDir.filePath("during-read.vyz");
        auto readNow = [this] {
            form->Usb().BeginRead();
            QTRY_VERIFY_WITH_TIMEOUT(!form->Usb().Running(), 10000);
        };
        {
            ModalScript script({[&](QWidget* w) {
                                    readNow();
                                    choose(target)(w);
                                },
                                press(QMessageBox::Ok)});
            form->Commands<vyz::FileCommands>().Save();
            QCOMPARE(script.left(), 0);
            QCOMPARE(script.seen[1].text,
                     QString("The archive was read again from the instrument while the save dialog "
                             "was open. The file was not saved: save the new archive again"));
        }
        QVERIFY(!QFile::exists(target));
        QCOMPARE(RecordCount.load(), 3);
        tableShowsArchive();
        {
            ModalScript script({choose(target)});
            form->Commands<vyz::FileCommands>().Save();
        }
        QCOMPARE(ReadAll(target), PlainFile(3));
    }

    // A read that ends while the Open dialog is open: the file does not replace the new read-out
    // unseen; the table shows the read-out and agrees with the archive.
    void readWhileTheOpenDialogIsOpen() {
        showTwoRecords();
        sim.Set({"archive=" + plain3});
        const QString file = programDir.filePath("other.vyz");
        usbtest::WriteArchiveFile(file, 5, false);
        auto readNow = [this] {
            form->Usb().BeginRead();
            QTRY_VERIFY_WITH_TIMEOUT(!form->Usb().Running(), 10000);
        };
        ModalScript script({[&](QWidget* w) {
                                readNow();
                                choose(file)(w);
                            },
                            press(QMessageBox::Ok)});
        form->Commands<vyz::FileCommands>().Open();
        QCOMPARE(script.left(), 0);
        QVERIFY(script.seen[1].text.startsWith("The archive was read again from the instrument "
                                               "while the open dialog was open."));
        QCOMPARE(RecordCount.load(), 3);
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(MeasurementArchive), 32).left(22),
                 PlainFile(1).left(22));
        tableShowsArchive();
    }

    // No usable libusb: the read command ends with the driver error instead of waiting for ever.
    void readWithoutLibraryEnds() {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("LD_LIBRARY_PATH", VYZ_BINARY_DIR "/sim/usb/incomplete");
        child.setProcessEnvironment(env);
        QElapsedTimer t;
        t.start();
        child.start(QCoreApplication::applicationFilePath(), {"--read-without-library"});
        QVERIFY(child.waitForFinished(30000));
        QCOMPARE(child.readAllStandardOutput().trimmed(), QByteArray("Error USB-driver"));
        QVERIFY(t.elapsed() < 15000);
    }

    void exitStepsEndWithinTheirWaits() {
        QElapsedTimer t;
        t.start();
        form->Usb().RequestWorkerStop();
        form->Usb().ReleaseOnExit();
        form->Usb().WaitWorkerEnd();
        QVERIFY(t.elapsed() < 1500);
        QVERIFY(!LibUSB.isLibraryLoaded());
        QVERIFY(!UsbWorkerRunning);
    }
};

// With --read-without-library: the read command in a program whose libusb cannot be bound (the
// test runs itself so, with an incomplete library on the loader path); prints the status line.
static int ReadWithoutLibrary(int argc, char** argv) {
    QApplication app(argc, argv);
    LangIndex = 1;
    TForm1 window;
    window.Usb().Events().hDataRdEvent = std::make_shared<AutoResetEvent>(false);
    window.Usb().Events().hDataReadedEvent = std::make_shared<AutoResetEvent>(false);
    window.Usb().Events().hScreenRdEvent = std::make_shared<AutoResetEvent>(false);
    window.Usb().Events().hScrReadedEvent = std::make_shared<AutoResetEvent>(false);
    window.Usb().HandOff(); // starts the worker, which cannot bind the library
    std::printf("%s\n", qPrintable(window.findChild<QPushButton*>("sbStatus")->text()));
    window.Usb().RequestWorkerStop();
    window.Usb().ReleaseOnExit();
    window.Usb().WaitWorkerEnd();
    return 0;
}

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--read-without-library") == 0)
        return ReadWithoutLibrary(argc, argv);
    QApplication app(argc, argv);
    TestUsbWindow test;
    return QTest::qExec(&test, argc, argv);
}
#include "test_usb_window.moc"
