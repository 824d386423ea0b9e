// The port list from a device folder of links to pseudo-terminals, the port menu, the port
// questions answered as an operator would, the port choice and the start-up selection.
#include "core/device/serial/serial_ports.h"
#include "core/platform/ini_file.h"
#include "core/platform/paths.h"
#include "core/record/text_pair.h"
#include "shell/main_window.h"
#include "shell/readout_commands.h"
#include "shell/status_window.h"
#include "support/serial_test_support.h"

#include <QPlainTextEdit>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QStandardPaths>

#include <cerrno>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using namespace vyz;

namespace {

// Returns the text of the push button the form names sbStatus, which serves as the status line.
// The tests compare it with the question text, which shows there as one line without the closing
// question.
QString StatusText(TForm1& form) {
    return form.findChild<QPushButton*>("sbStatus")->text();
}

// Returns the stored port choice. A missing key reads as "<missing>", so an absent key can be told
// apart from a stored value; startupSelection_data uses the same marker.
QString IniValue() {
    return QString::fromStdString(IniRead("Config", "COMPortNumber", std::string("<missing>")));
}

// EnumerateSerialPorts fills a buffer of MaxListedPorts entries and returns how many it wrote.
// Only those first n entries become the list.
QList<int> Ports() {
    int32_t list[MaxListedPorts];
    const int n = EnumerateSerialPorts(list);
    return QList<int>(list, list + n);
}

} // namespace

// Qt calls init before each test function and cleanup after it. Every test therefore gets a fresh
// settings folder, device folder, pseudo-terminal and main window.
class TestSerialPorts : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void portNames_data();
    void portNames();
    void listFollowsTheDeviceFolder();
    void atMostTwentyPortsLowestFirst();
    void menuNamesDeviceAndAdapter();
    void missingPortRetryAfterPluggingIn();
    void missingPortIgnoreLeavesPortClosed();
    void busyPortIgnoreThenRetry();
    void notConnectedRetryThenIgnoreKeepsPortOpen();
    void abortEndsTheProgramWithExitCode1();
    void abortChild();
    void portWithoutRightsNamesTheDialoutGroup();
    void noAccessChild();
    void selectSerialThenUsb();
    void startupSelection_data();
    void startupSelection();
    void startupOpenErrorLeavesPortClosed();
    void selectPortErrorIsShownAndTheChoiceKept();

private:
    // The temporary folder handed to InitProgramPaths. Settings written by one test, such as
    // COMPortNumber, stay in that test's own folder.
    std::unique_ptr<QTemporaryDir> programDir_;
    std::unique_ptr<DeviceFolder> dev_;
    std::unique_ptr<TForm1> form_;
    // The pseudo-terminal whose slave side the device-folder links point at. It stands in for an
    // instrument port that opens but has no modem lines.
    std::unique_ptr<PtyPair> pty_;
};

void TestSerialPorts::init() {
    programDir_ = std::make_unique<QTemporaryDir>();
    // The program paths and the device root are set before the form is built, so everything the
    // form does reads this test's folders.
    InitProgramPaths(programDir_->path().toStdString());
    dev_ = std::make_unique<DeviceFolder>();
    SetSerialDeviceRoot(dev_->path().toStdString());
    pty_ = std::make_unique<PtyPair>();
    QVERIFY(pty_->ok());
    // Index 0 gives the Russian texts that most tests compare; missingPortIgnoreLeavesPortClosed
    // switches to 1 for English.
    LangIndex = 0;
    form_ = std::make_unique<TForm1>();
}

void TestSerialPorts::cleanup() {
    // The form goes first, so the port it may hold is closed while the pseudo-terminal still
    // exists.
    form_.reset();
    pty_.reset();
}

// Port numbers map to names in blocks of 32. 1 to 32 are ttyS0 to ttyS31, 33 to 64 are ttyUSB, 65
// to 96 are ttyACM, and 97 to 99 are rfcomm0 to rfcomm2. For example, 65 gives ttyACM(65 - 65) =
// ttyACM0. 0 (the USB choice) and 100 have no device name.
void TestSerialPorts::portNames_data() {
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("name");
    QTest::newRow("1") << 1 << "ttyS0";
    QTest::newRow("32") << 32 << "ttyS31";
    QTest::newRow("33") << 33 << "ttyUSB0";
    QTest::newRow("64") << 64 << "ttyUSB31";
    QTest::newRow("65") << 65 << "ttyACM0";
    QTest::newRow("96") << 96 << "ttyACM31";
    QTest::newRow("97") << 97 << "rfcomm0";
    QTest::newRow("99") << 99 << "rfcomm2";
    QTest::newRow("0 is USB") << 0 << "";
    QTest::newRow("100") << 100 << "";
}

void TestSerialPorts::portNames() {
    QFETCH(int, number);
    QFETCH(QString, name);
    QCOMPARE(QString::fromStdString(PortDeviceName(number)), name);
}

void TestSerialPorts::listFollowsTheDeviceFolder() {
    PtyPair second;
    QVERIFY(dev_->link("ttyUSB0", pty_->slavePath()));
    QVERIFY(dev_->link("ttyACM2", second.slavePath()));
    QVERIFY(dev_->link("ttyS3", pty_->slavePath()));
    QVERIFY(dev_->link("rfcomm1", pty_->slavePath()));
    QFile plain(dev_->path() + "/ttyUSB1"); // a regular file
    QVERIFY(plain.open(QIODevice::WriteOnly));
    QVERIFY(dev_->link("ttyUSB2", dev_->path() + "/gone")); // a dangling link
    QVERIFY(dev_->link("ttyS5", "/dev/null"));              // a character device, not a terminal
    // Only links that resolve to a terminal are counted: ttyS3 is 4, ttyUSB0 is 33, ttyACM2 is 65
    // + 2 = 67 and rfcomm1 is 98. The regular file, the dangling link and /dev/null are left out.
    // The numbers come back ascending even though the links were made in another order.
    QCOMPARE(Ports(), (QList<int>{4, 33, 67, 98}));
    // A port this program holds is still listed.
    form_->Comm1.SetDeviceName(PortDevicePath(33));
    // The port is opened in this same process before enumerating again. This shows that a port in
    // use is not dropped from the list.
    form_->Comm1.Open();
    QVERIFY(form_->Comm1.Enabled());
    QCOMPARE(Ports(), (QList<int>{4, 33, 67, 98}));
}

void TestSerialPorts::atMostTwentyPortsLowestFirst() {
    // The links are created from ttyUSB24 down to ttyUSB0 so that creation order cannot pass for
    // sorting. The list must hold the twenty lowest ports, 33 to 52, and ttyUSB20 to ttyUSB24 must
    // be cut off.
    for (int i = 24; i >= 0; --i)
        QVERIFY(dev_->link(QString("ttyUSB%1").arg(i), pty_->slavePath()));
    QList<int> expected;
    for (int n = 33; n < 53; ++n)
        expected << n;
    QCOMPARE(Ports(), expected);
}

void TestSerialPorts::menuNamesDeviceAndAdapter() {
    PtyPair second;
    QVERIFY(dev_->link("ttyUSB0", pty_->slavePath()));
    QVERIFY(dev_->link("ttyACM0", second.slavePath()));
    // The by-id link is relative to serial/by-id, so ../../ttyUSB0 resolves to ttyUSB0 in the
    // device folder. The menu then shows that name with its usb- prefix, its -if00-port0 suffix
    // and its underscores stripped, as the expected text shows.
    QVERIFY(
        dev_->link("serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0", "../../ttyUSB0"));
    // FillPortMenu works from the global PortCount and PortNumbers, so they must be filled first.
    // Menu entries past PortCount are hidden, and all 20 are checked.
    PortCount = EnumerateSerialPorts(PortNumbers);
    form_->Readouts().FillPortMenu();
    QCOMPARE(form_->ACOM[0]->text(), QString("ttyUSB0 (FTDI FT232R USB UART A50285BI)"));
    QCOMPARE(form_->ACOM[0]->data().toInt(), 33);
    QCOMPARE(form_->ACOM[1]->text(), QString("ttyACM0"));
    QCOMPARE(form_->ACOM[1]->data().toInt(), 65);
    QVERIFY(form_->ACOM[0]->isVisible() && form_->ACOM[1]->isVisible());
    for (int k = 2; k < 20; ++k)
        QVERIFY(!form_->ACOM[k]->isVisible());
}

void TestSerialPorts::missingPortRetryAfterPluggingIn() {
    // The answers are used in order: Retry for the first question and Ignore for the second.
    BoxAnswerer answerer({QMessageBox::Retry, QMessageBox::Ignore});
    // The hook sees each question's text. It plugs the port in while the does-not-exist question
    // is open, so the Retry that answers that question finds ttyUSB0 and opens it.
    answerer.setHook([this](const QString& text) {
        if (text.contains(QString::fromUtf8("не существует")))
            dev_->link("ttyUSB0", pty_->slavePath());
    });
    form_->Readouts().ConnectPort(33);
    QCOMPARE(answerer.texts().size(), 2);
    QCOMPARE(answerer.texts()[0],
             QString::fromUtf8("Выбранный COM-порт (ttyUSB0) не существует.\nСвязь с прибором "
                               "невозможна.\nПродолжить выполнение?"));
    // A pseudo-terminal has no modem lines: no instrument answers the line check.
    QCOMPARE(answerer.texts()[1],
             QString::fromUtf8("Прибор не подключен к выбранному COM-порту (ttyUSB0).\nСвязь с "
                               "прибором невозможна.\nПродолжить выполнение?"));
    QCOMPARE(answerer.icons()[0], QMessageBox::Question);
    // Ignore on the line-check question keeps the opened port, set to 115200 baud. Ignore on a
    // missing port, by contrast, leaves it closed.
    QVERIFY(form_->Comm1.Enabled());
    QCOMPARE(QString::fromStdString(form_->Comm1.DeviceName()), dev_->path() + "/ttyUSB0");
    QCOMPARE(form_->Comm1.BaudRate(), br115200);
    QVERIFY(form_->ACOM[0]->isChecked());
    QVERIFY(!form_->AUSB->isChecked());
}

void TestSerialPorts::missingPortIgnoreLeavesPortClosed() {
    LangIndex = 1;
    BoxAnswerer answerer({QMessageBox::Ignore});
    // Port 34 is ttyUSB1, which has no link here, so the open fails at once. The status line
    // repeats the question with its line breaks turned into spaces and without "Continue
    // running?".
    form_->Readouts().ConnectPort(34);
    QCOMPARE(answerer.texts(),
             QStringList{"The selected COM-port (ttyUSB1) does not exist.\nCommunication with the "
                         "instrument is not possible.\nContinue running?"});
    QCOMPARE(StatusText(*form_), QString("The selected COM-port (ttyUSB1) does not exist. "
                                         "Communication with the instrument is not possible"));
    QVERIFY(!form_->Comm1.Enabled());
}

void TestSerialPorts::busyPortIgnoreThenRetry() {
    QVERIFY(dev_->link("ttyUSB0", pty_->slavePath()));
    // A second TComm opens the slave side first, playing another program that holds the port.
    auto other = std::make_unique<TComm>(); // another program holding the port
    other->SetDeviceName(pty_->slavePath().toStdString());
    other->Open();
    QVERIFY(other->Enabled());
    {
        BoxAnswerer answerer({QMessageBox::Ignore});
        form_->Readouts().ConnectPort(33);
        QCOMPARE(answerer.texts(),
                 QStringList{QString::fromUtf8("Выбранный COM-порт (ttyUSB0) открыт другой "
                                               "программой. \nСвязь с прибором невозможна.\n"
                                               "Продолжить выполнение?")});
        QVERIFY(!form_->Comm1.Enabled());
    }
    BoxAnswerer answerer({QMessageBox::Retry, QMessageBox::Ignore});
    // The hook runs for every question. The first question closes the other holder, so the Retry
    // can open the port, and the line-check question after it is answered with Ignore.
    answerer.setHook([&](const QString&) { other.reset(); }); // the other program ends
    form_->Readouts().ConnectPort(33);
    QCOMPARE(answerer.texts().size(), 2);
    QVERIFY(answerer.texts()[1].startsWith(QString::fromUtf8("Прибор не подключен")));
    QVERIFY(form_->Comm1.Enabled());
}

void TestSerialPorts::notConnectedRetryThenIgnoreKeepsPortOpen() {
    QVERIFY(dev_->link("ttyUSB0", pty_->slavePath()));
    BoxAnswerer answerer({QMessageBox::Retry, QMessageBox::Ignore});
    form_->Readouts().ConnectPort(33);
    QCOMPARE(answerer.texts().size(), 2);
    // Retry on the not-connected question repeats the same line check and gets the same text.
    // Ignore then keeps the port open.
    QCOMPARE(answerer.texts()[0], answerer.texts()[1]);
    QCOMPARE(StatusText(*form_),
             QString::fromUtf8("Прибор не подключен к выбранному COM-порту (ttyUSB0). Связь с "
                               "прибором невозможна"));
    QVERIFY(form_->Comm1.Enabled());
}

// The test binary is run again with only abortChild selected, because Abort ends the whole
// process. Exit code 1 proves the program ended. Finding "still running" in the output would mean
// ConnectPort returned after Abort.
void TestSerialPorts::abortEndsTheProgramWithExitCode1() {
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VYZ_TEST_ABORT_CHILD", "1");
    env.insert("QT_QPA_PLATFORM", "offscreen");
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {"abortChild"});
    QVERIFY(child.waitForFinished(20000));
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 1);
    QVERIFY(!child.readAllStandardOutput().contains("still running"));
}

// Run by the test above in a process of its own.
void TestSerialPorts::abortChild() {
    // Without the variable, as in a normal run of the whole suite, this function skips instead of
    // ending the run.
    if (qgetenv("VYZ_TEST_ABORT_CHILD") != "1") QSKIP("runs as a child process");
    BoxAnswerer answerer({QMessageBox::Abort});
    form_->Readouts().ConnectPort(33);
    QFAIL("still running");
}

// A port the user may not open is listed, and the question says how to get the right.
void TestSerialPorts::portWithoutRightsNamesTheDialoutGroup() {
    // Only root can start the child as uid and gid 65534. With --clear-groups the child is also in
    // no group, dialout included.
    if (::geteuid() != 0) QSKIP("needs root to start the program as an unprivileged user");
    const QString setpriv = QStandardPaths::findExecutable("setpriv");
    if (setpriv.isEmpty()) QSKIP("setpriv (util-linux) is not installed");
    // The terminal belongs to root with mode 0600: the unprivileged user may not open it.
    QVERIFY(dev_->link("ttyUSB0", pty_->slavePath()));
    QCOMPARE(::chmod(pty_->slavePath().toLocal8Bit().constData(), 0600), 0);
    // The device folder is made 0755 so the unprivileged child can look up the link. The home
    // folder is made writable by everyone because the child has to write there.
    QFile::setPermissions(dev_->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                            QFile::ReadOther | QFile::ExeOther);
    QTemporaryDir home;
    QFile::setPermissions(home.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                           QFile::ReadOther | QFile::WriteOther | QFile::ExeOther);
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VYZ_TEST_NOACCESS_DEVROOT", dev_->path());
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("HOME", home.path());
    // Left unset, the child would be pointed at the runtime folder of the user that started the
    // test.
    env.remove("XDG_RUNTIME_DIR");
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(setpriv, {"--reuid=65534", "--regid=65534", "--clear-groups",
                          QCoreApplication::applicationFilePath(), "noAccessChild"});
    QVERIFY(child.waitForFinished(30000));
    const QString output = QString::fromLocal8Bit(child.readAll());
    // A skip also exits with 0, so the PASS line for noAccessChild is what proves that the body
    // ran.
    QVERIFY2(child.exitCode() == 0, qPrintable(output));
    QVERIFY2(output.contains("PASS   : TestSerialPorts::noAccessChild()"), qPrintable(output));
}

// Run by the test above as an unprivileged user.
void TestSerialPorts::noAccessChild() {
    // The child's own init made a fresh, empty device folder. This test therefore points the root
    // back at the parent's folder, which holds the link to the 0600 terminal.
    const QByteArray root = qgetenv("VYZ_TEST_NOACCESS_DEVROOT");
    if (root.isEmpty()) QSKIP("runs as a child process");
    // The root is changed after the form was built. ConnectPort then looks for ttyUSB0 in the
    // parent's folder.
    SetSerialDeviceRoot(root.toStdString());
    BoxAnswerer answerer({QMessageBox::Ignore});
    form_->Readouts().ConnectPort(33);
    QVERIFY(!form_->Comm1.Enabled());
    QCOMPARE(answerer.texts().size(), 1);
    QVERIFY2(answerer.texts()[0].contains("ttyUSB0") && answerer.texts()[0].contains("dialout") &&
                 answerer.texts()[0].contains("sudo adduser $USER dialout"),
             qPrintable(answerer.texts()[0]));
}

void TestSerialPorts::selectSerialThenUsb() {
    QVERIFY(dev_->link("ttyUSB0", pty_->slavePath()));
    QVERIFY(dev_->link("ttyUSB3", pty_->slavePath()));
    BoxAnswerer answerer({QMessageBox::Ignore});
    form_->AUSB->trigger();
    QCOMPARE(IniValue(), QString("USB"));
    PortCount = EnumerateSerialPorts(PortNumbers);
    form_->Readouts().FillPortMenu();
    // After enumeration, ttyUSB0 is 33 and ttyUSB3 is 36, so the second menu entry stores "36".
    // Its line-check question takes the single Ignore, and the port stays open.
    form_->ACOM[1]->trigger(); // ttyUSB3
    QCOMPARE(IniValue(), QString("36"));
    QVERIFY(form_->Comm1.Enabled());
    QVERIFY(!form_->AUSB->isChecked());
    QVERIFY(!form_->ACOM[0]->isChecked());
    QVERIFY(form_->ACOM[1]->isChecked());

    // A status window is attached so the history memo receives the USB message. The status line
    // may then read either text, depending on whether the USB library could be opened.
    form_->SetFrmStatus(new TfrmStatus(form_.get()));
    form_->Readouts().SelectPort(0);
    QCOMPARE(IniValue(), QString("USB"));
    // "USB-port is set", then the transport's own word on the library.
    const QString history = form_->frmStatus()->Memo1()->toPlainText();
    QVERIFY2(history.contains(QString::fromUtf8(": Выбран USB-порт\n")), qPrintable(history));
    QVERIFY2(StatusText(*form_) == QString::fromUtf8("USB-порт открыт") ||
                 StatusText(*form_) == QString::fromUtf8("USB-ошибка драйвера"),
             qPrintable(StatusText(*form_)));
    QVERIFY(!form_->Comm1.Enabled());
    QCOMPARE(form_->Comm1.DeviceName(), std::string("USB"));
    QVERIFY(form_->AUSB->isChecked());
    for (QAction* a : form_->ACOM)
        QVERIFY(!a->isChecked());

    // A refused port is still the stored choice.
    answerer.setAnswers({QMessageBox::Ignore});
    // Port 40 is ttyUSB7, which has no link. Ignore leaves the port closed, but 40 stays stored.
    form_->Readouts().SelectPort(40);
    QCOMPARE(IniValue(), QString("40"));
    QVERIFY(!form_->Comm1.Enabled());
}

// The columns are the stored value, whether USB ends up chosen, the device expected to be opened,
// and the stored value afterwards. Only the exact text "USB" selects USB. Lowercase "usb" opens
// port 1 (ttyS0) yet stays stored as it is. 0, 100, a missing key and an empty value all fall back
// to port 1 and are rewritten as "1". 99 opens rfcomm2.
void TestSerialPorts::startupSelection_data() {
    QTest::addColumn<QString>("stored"); // "<missing>": no key
    QTest::addColumn<bool>("usb");
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("after");
    QTest::newRow("USB") << "USB" << true << ""
                         << "USB";
    QTest::newRow("usb") << "usb" << false << "ttyS0"
                         << "usb";
    QTest::newRow("0") << "0" << false << "ttyS0"
                       << "1";
    QTest::newRow("100") << "100" << false << "ttyS0"
                         << "1";
    QTest::newRow("99") << "99" << false << "rfcomm2"
                        << "99";
    QTest::newRow("missing") << "<missing>" << false << "ttyS0"
                             << "1";
    QTest::newRow("empty") << "" << false << "ttyS0"
                           << "1";
}

void TestSerialPorts::startupSelection() {
    QFETCH(QString, stored);
    QFETCH(bool, usb);
    QFETCH(QString, device);
    QFETCH(QString, after);
    QVERIFY(dev_->link("ttyS0", pty_->slavePath()));
    QVERIFY(dev_->link("rfcomm2", pty_->slavePath()));
    // For the "<missing>" row no key is written, so StartupPortSelection finds the key absent.
    if (stored != "<missing>") IniWrite("Config", "COMPortNumber", stored.toStdString());
    BoxAnswerer answerer({QMessageBox::Ignore});
    form_->Readouts().StartupPortSelection();
    QCOMPARE(IniValue(), after);
    QCOMPARE(form_->AUSB->isChecked(), usb);
    QCOMPARE(form_->Comm1.Enabled(), !usb);
    if (!usb) {
        QCOMPARE(QString::fromStdString(form_->Comm1.DeviceName()), dev_->path() + "/" + device);
        QCOMPARE(answerer.texts().size(), 1); // the line check on a pseudo-terminal
    } else {
        QVERIFY(answerer.texts().isEmpty());
    }
}

void TestSerialPorts::startupOpenErrorLeavesPortClosed() {
    QVERIFY(dev_->link("ttyS0", pty_->slavePath()));
    IniWrite("Config", "COMPortNumber", "1");
    // Four data bits make the open fail with EINVAL, as the expected text shows.
    form_->Comm1.SetDataBits(da4); // refused by the platform when the port is opened
    BoxAnswerer answerer;
    form_->Readouts().StartupPortSelection(); // returns: start-up goes on
    QVERIFY(!form_->Comm1.Enabled());
    const QString text = QString("Error updating DataControlBlock (Error: %1)").arg(EINVAL);
    QCOMPARE(StatusText(*form_), text);
    // The status line is set at once, but the critical box appears only later. QTRY_COMPARE keeps
    // polling, with events processed, until it has been answered.
    QTRY_COMPARE(answerer.texts(), QStringList{text}); // shown once the window is up
    QCOMPARE(answerer.icons()[0], QMessageBox::Critical);
    form_->Comm1.SetDataBits(da8);
}

void TestSerialPorts::selectPortErrorIsShownAndTheChoiceKept() {
    QVERIFY(dev_->link("ttyUSB0", pty_->slavePath()));
    form_->Comm1.SetDataBits(da4);
    BoxAnswerer answerer;
    // Unlike StartupPortSelection, SelectPort shows the error box at once. The failed port still
    // stays stored and checked in the menu.
    form_->Readouts().SelectPort(33);
    QCOMPARE(answerer.texts(),
             QStringList{QString("Error updating DataControlBlock (Error: %1)").arg(EINVAL)});
    QCOMPARE(answerer.icons()[0], QMessageBox::Critical);
    QVERIFY(!form_->Comm1.Enabled());
    QCOMPARE(IniValue(), QString("33"));
    QVERIFY(form_->ACOM[0]->isChecked());
    form_->Comm1.SetDataBits(da8);
}

// A full QApplication is needed here because the tests build the main window and its widgets.
QTEST_MAIN(TestSerialPorts)
#include "test_serial_ports.moc"
