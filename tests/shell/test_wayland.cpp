// The program under a headless Wayland compositor (weston), on each path its choice of window
// system takes: natively on Wayland when the session has no XWayland, on X11 through XWayland
// when it has, and whatever the user chose. Each path runs the real main window in a process of
// its own (this program with --window): its start-up watch reads the simulated instrument, the
// message history and the display viewer come up on the screen, and the exit sequence ends the
// process with code 0. The real program binary is started on each path too, and the platform
// plugin it loaded is read from its memory map.
#include "core/device/usb/usb_shared.h"
#include "core/platform/paths.h"
#include "core/record/archive_record.h"
#include "core/record/screen_image.h"
#include "shell/clipboard_commands.h"
#include "shell/docking.h"
#include "shell/main_window.h"
#include "shell/status_window.h"
#include "shell/usb_readout.h"
#include "shell/viewer_commands.h"
#include "shell/window_system.h"
#include "support/test_files.h"
#include "support/usb_test_support.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>
#include <cstring>
#include <sys/stat.h>

using namespace vyz;

namespace {

const QByteArray Settings = "[Config]\nLangId=Eng\nUses=1\nCOMPortNumber=USB\n";

QString mapsOf(qint64 pid) {
    QFile f(QString("/proc/%1/maps").arg(pid));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// The platform plugin a running process has loaded: "xcb", "wayland" or "".
QString loadedPlatform(qint64 pid) {
    const QString maps = mapsOf(pid);
    if (maps.contains("/platforms/libqxcb.so")) return "xcb";
    if (maps.contains("/platforms/libqwayland")) return "wayland";
    return {};
}

// A headless weston with its own runtime folder, with or without XWayland.
class Weston {
public:
    explicit Weston(bool xwayland) {
        ::chmod(QFile::encodeName(runtime_.path()).constData(), 0700);
        // XWayland puts its socket there; the folder is missing on a machine without X.
        QDir().mkpath("/tmp/.X11-unix");
        ::chmod("/tmp/.X11-unix", 01777);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_RUNTIME_DIR", runtime_.path());
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
        process_.setProcessEnvironment(env);
        process_.setProcessChannelMode(QProcess::MergedChannels);
        QStringList args{"--backend=headless-backend.so", "--socket=vyz-test", "--width=1280",
                         "--height=1024", "--idle-time=0"};
        if (xwayland) args << "--xwayland";
        process_.start("weston", args);
        process_.waitForStarted();
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 20000 && process_.state() == QProcess::Running) {
            process_.waitForReadyRead(100);
            log_ += QString::fromUtf8(process_.readAll());
            const bool socket = QFile::exists(runtime_.filePath("vyz-test"));
            const QRegularExpressionMatch m =
                QRegularExpression("xserver listening on display (:\\d+)").match(log_);
            if (m.hasMatch()) display_ = m.captured(1);
            if (socket && (!xwayland || !display_.isEmpty())) {
                ready_ = true;
                return;
            }
        }
    }
    ~Weston() {
        process_.terminate();
        if (!process_.waitForFinished(5000)) process_.kill();
        process_.waitForFinished();
    }
    bool ready() const { return ready_; }
    QString log() const { return log_; }
    // The environment of a client of this session: the user's platform choice removed.
    QProcessEnvironment clientEnvironment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("QT_QPA_PLATFORM");
        env.remove("DISPLAY");
        env.insert("XDG_RUNTIME_DIR", runtime_.path());
        env.insert("WAYLAND_DISPLAY", "vyz-test");
        if (!display_.isEmpty()) env.insert("DISPLAY", display_);
        env.insert("LD_PRELOAD", VYZ_BINARY_DIR "/sim/usbfs/libvyz_usbfs.so");
        return env;
    }

private:
    QTemporaryDir runtime_;
    QProcess process_;
    QString log_;
    QString display_;
    bool ready_ = false;
};

QWidget* viewerWindow() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (std::strcmp(w->metaObject()->className(), "vyz::TfrmScreenshot") == 0 && w->isVisible())
            return w;
    return nullptr;
}

bool exposed(QWidget* w) {
    return w && w->isVisible() && w->windowHandle() && w->windowHandle()->isExposed();
}

} // namespace

// The real main window in this process, on the platform the program's choice gave it.
class TestWaylandWindow : public QObject {
    Q_OBJECT
    usbtest::SimScenario sim;
    QTemporaryDir programDir;
    TForm1* form = nullptr;

private slots:
    void initTestCase() {
        QVERIFY(testsupport::WriteFile(programDir.filePath("Vyz.ini"), Settings));
        InitProgramPaths(programDir.path().toStdString());
        const QString archive = sim.ArchivePath("three.vyz");
        usbtest::WriteArchiveFile(archive, 3, false);
        sim.Set({"archive=" + archive});
        form = new TForm1;
        form->FormCreate();
    }

    // The start-up watch reads the instrument on USB through the real library.
    void startAndReadOut() {
        QCOMPARE(QGuiApplication::platformName(), qEnvironmentVariable("VYZ_EXPECT_PLATFORM"));
        QTRY_VERIFY_WITH_TIMEOUT(exposed(form), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(RecordCount.load(), 3, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(!form->Usb().Running(), 10000);
        QCOMPARE(form->StringGrid1()->Model()->Cell(0, 1), QString("(3)"));
    }

    // The message history and the display viewer come up above the main window, their parent;
    // where the program learns where they are, they are within the screen; under a Wayland
    // compositor nothing is docked.
    void toolWindowsComeUpOnTheScreen() {
        form->sbStatusClick();
        TfrmStatus* history = form->frmStatus();
        QTRY_VERIFY_WITH_TIMEOUT(exposed(history), 10000);
        // The viewer puts the display image on the clipboard, and weston 10 drops its XWayland
        // connection when an X client takes the clipboard: there the viewer comes up with no
        // instrument on the bus, so it has no image to publish.
        const bool xwayland = QGuiApplication::platformName() == "xcb";
        if (xwayland) sim.Set({"devices="});
        // The viewer asks for the image at once and waits for it with the window up: it is
        // looked at meanwhile, and without an instrument closed again.
        QPointer<QWidget> viewer;
        QWindow* viewerParent = nullptr;
        QRect viewerFrame;
        QTimer look;
        connect(&look, &QTimer::timeout, this, [&] {
            if (viewer || !exposed(viewerWindow())) return;
            viewer = viewerWindow();
            viewerParent = viewer->windowHandle()->transientParent();
            viewerFrame = viewer->frameGeometry();
            if (xwayland) QTimer::singleShot(200, viewer, &QWidget::close);
        });
        look.start(20);
        form->Commands<vyz::ViewerCommands>().Screenshot();
        QTRY_VERIFY_WITH_TIMEOUT(viewerParent, 10000);
        look.stop();
        QCOMPARE(viewerParent, form->windowHandle());
        QCOMPARE(history->windowHandle()->transientParent(), form->windowHandle());
        if (WindowsPlaceable()) {
            const QRect screen = form->screen()->geometry();
            for (const QRect& frame :
                 {form->frameGeometry(), history->frameGeometry(), viewerFrame})
                QVERIFY2(screen.contains(frame), "a window is off the screen");
            // Docked tool windows are watched; where they end up is weston's X window manager's
            // call, which places X11 windows itself (the docking is tested under Xvfb).
            QVERIFY(!ToolWindowDock::All().empty());
        } else {
            QVERIFY(ToolWindowDock::All().empty());
        }
        // Natively the viewer reads the display over USB and ends its exchange. (A headless
        // weston has no seat, so no Wayland client can set the clipboard there: the picture the
        // viewer publishes cannot be read back.)
        if (!xwayland) {
            QTRY_COMPARE_WITH_TIMEOUT(ScreenReadResult.load(), int(usbResultDone), 15000);
            viewer->close();
        }
        QTRY_VERIFY_WITH_TIMEOUT(!viewerWindow(), 5000);
    }

    // The clipboard, as far as the compositor lets a client set it. A Wayland client may set the
    // selection only in answer to input, which a headless compositor never sends; weston 10 drops
    // its XWayland connection when an X client takes the clipboard.
    void copyDoesNotHang() {
        if (QGuiApplication::platformName() == "xcb")
            QSKIP("weston 10 drops its XWayland connection when an X client takes the clipboard");
        QElapsedTimer t;
        t.start();
        form->Commands<vyz::ClipboardCommands>().CopyAll();
        QVERIFY(t.elapsed() < 5000);
        QVERIFY(form->isVisible());
    }

    // Closing the main window runs the exit sequence, which ends the process with code 0.
    void exitEndsTheProcess() {
        QTimer::singleShot(0, form, [this] { form->close(); });
        QTest::qWait(20000);
        QFAIL("the exit sequence did not end the process");
    }
};

class TestWayland : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        if (QStandardPaths::findExecutable("weston").isEmpty()) QSKIP("weston is not installed");
    }

    void windowOnEachPath_data() {
        QTest::addColumn<bool>("xwayland");
        QTest::addColumn<QString>("platform");
        QTest::newRow("no XWayland: natively on Wayland") << false << "wayland";
        QTest::newRow("XWayland: on X11") << true << "xcb";
    }
    void windowOnEachPath() {
        QFETCH(bool, xwayland);
        QFETCH(QString, platform);
        Weston weston(xwayland);
        QVERIFY2(weston.ready(), qPrintable(weston.log()));
        QProcessEnvironment env = weston.clientEnvironment();
        env.insert("VYZ_EXPECT_PLATFORM", platform);
        QProcess child;
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(), {"--window"});
        QVERIFY(child.waitForFinished(180000));
        const QString out = QString::fromUtf8(child.readAll());
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
                 qPrintable(out));
        for (const char* test : {"startAndReadOut", "toolWindowsComeUpOnTheScreen"})
            QVERIFY2(out.contains(QString("PASS   : TestWaylandWindow::%1()").arg(test)),
                     qPrintable(out));
        QVERIFY2(!out.contains("FAIL!"), qPrintable(out));
    }

    // The real program binary: the platform its choice loads (a platform the user set wins), the
    // start-up watch's read-out over the simulated instrument, and the exit on SIGTERM.
    void programOnEachPath_data() {
        QTest::addColumn<bool>("xwayland");
        QTest::addColumn<QString>("userChoice");
        QTest::addColumn<QString>("platform");
        QTest::newRow("no XWayland") << false << ""
                                     << "wayland";
        QTest::newRow("XWayland") << true << ""
                                  << "xcb";
        QTest::newRow("XWayland, the user chose Wayland") << true << "wayland"
                                                          << "wayland";
    }
    void programOnEachPath() {
        QFETCH(bool, xwayland);
        QFETCH(QString, userChoice);
        QFETCH(QString, platform);
        Weston weston(xwayland);
        QVERIFY2(weston.ready(), qPrintable(weston.log()));
        QTemporaryDir dir;
        const QString program = dir.filePath("vyz");
        QVERIFY(QFile::copy(VYZ_BINARY_DIR "/bin/vyz", program));
        QFile::setPermissions(program, QFile::permissions(program) | QFile::ExeOwner);
        QVERIFY(testsupport::WriteFile(dir.filePath("Vyz.ini"), Settings));
        const QString archive = dir.filePath("three.vyz");
        usbtest::WriteArchiveFile(archive, 3, false);
        QVERIFY(testsupport::WriteFile(
            dir.filePath("usbsim.conf"),
            ("archive=" + archive + "\ntrace=" + dir.filePath("trace.txt") + "\n").toUtf8()));
        QProcessEnvironment env = weston.clientEnvironment();
        env.insert("VYZ_USBSIM_CONFIG", dir.filePath("usbsim.conf"));
        env.insert("USB_DEVFS_PATH", dir.filePath("usbfs"));
        if (!userChoice.isEmpty()) env.insert("QT_QPA_PLATFORM", userChoice);
        QProcess process;
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        process.start(program);
        QVERIFY(process.waitForStarted());
        QTRY_COMPARE_WITH_TIMEOUT(loadedPlatform(process.processId()), platform, 20000);
        // The watch has read the three records and closed the device.
        QTRY_VERIFY_WITH_TIMEOUT(
            QString::fromUtf8(testsupport::ReadAll(dir.filePath("trace.txt"))).endsWith("close\n"),
            30000);
        const QString trace = QString::fromUtf8(testsupport::ReadAll(dir.filePath("trace.txt")));
        QCOMPARE(
            trace.count(QRegularExpression("^read 24 -> 24", QRegularExpression::MultilineOption)),
            3);
        process.terminate();
        QVERIFY(process.waitForFinished(15000));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 0);
        QVERIFY(testsupport::ReadAll(dir.filePath("Vyz.ini")).contains("Uses=2"));
    }
};

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "--window") == 0) {
        ChooseWindowSystem();
        QApplication app(argc, argv);
        QApplication::setQuitOnLastWindowClosed(false);
        TestWaylandWindow test;
        char* args[] = {argv[0], nullptr};
        return QTest::qExec(&test, 1, args);
    }
    QCoreApplication app(argc, argv);
    TestWayland test;
    return QTest::qExec(&test, argc, argv);
}
#include "test_wayland.moc"
