// The real program binary, copied into a temporary folder (where it keeps its settings file),
// started under a real X server: the first start with the language chooser, a start from stored
// settings with their repairs, and the exit sequence by the window's close request and by
// SIGTERM, each ending with exit code 0 and the settings written.
#include "core/platform/ini_file.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <X11/Xlib.h>

namespace {

QString iniValue(const QString& file, const char* section, const char* key) {
    return QString::fromStdString(vyz::GetPrivateProfileString(
        section, key, std::string("<missing>"), 64, file.toStdString()));
}

// Runs xdotool and returns its output; gives up after `ms`.
QString xdotool(const QStringList& args, int ms = 5000) {
    QProcess p;
    p.start("xdotool", args);
    if (!p.waitForFinished(ms)) {
        p.kill();
        p.waitForFinished();
        return {};
    }
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// The id of the visible window whose title matches `pattern`, or 0 after `ms`.
unsigned long waitForWindow(const QString& pattern, int ms = 20000) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        const QString out = xdotool({"search", "--onlyvisible", "--name", pattern});
        if (!out.isEmpty()) return out.split('\n').first().toULong();
        QTest::qWait(100);
    }
    return 0;
}

int windowHeight(unsigned long window) {
    const QString geometry = xdotool({"getwindowgeometry", QString::number(window)});
    const QRegularExpressionMatch m = QRegularExpression("Geometry: \\d+x(\\d+)").match(geometry);
    return m.hasMatch() ? m.captured(1).toInt() : 0;
}

// Waits for the English main window (at least its minimum height of 307); a smaller window of the
// same title is the port question, answered with Ignore.
unsigned long waitForMainWindowAnsweringPortQuestions(int ms = 30000) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        const QString out =
            xdotool({"search", "--onlyvisible", "--name", "^VYZ\\. Pavement quality tester$"});
        for (const QString& id : out.split('\n', Qt::SkipEmptyParts)) {
            const unsigned long window = id.toULong();
            const int height = windowHeight(window);
            if (height >= 300) return window;
            if (height > 0) {
                xdotool({"windowfocus", "--sync", id});
                xdotool({"key", "--clearmodifiers", "Tab", "space"});
            }
        }
        QTest::qWait(200);
    }
    return 0;
}

// What a window manager sends when the operator clicks the close box.
void requestClose(unsigned long window) {
    Display* display = XOpenDisplay(nullptr);
    QVERIFY(display);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
    XCloseDisplay(display);
}

class Installation {
public:
    Installation() {
        program_ = dir_.filePath("vyz");
        QVERIFY(QFile::copy(VYZ_BINARY_DIR "/bin/vyz", program_));
        QFile::setPermissions(program_, QFile::permissions(program_) | QFile::ExeOwner);
    }
    QString ini() const { return dir_.filePath("Vyz.ini"); }
    QString filePath(const QString& name) const { return dir_.filePath(name); }
    void writeIni(const QByteArray& content) {
        QFile f(ini());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    void start(QProcess& process, const QString& platform = {}, const QStringList& args = {}) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (!platform.isEmpty()) env.insert("QT_QPA_PLATFORM", platform);
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        process.start(program_, args);
        QVERIFY(process.waitForStarted());
    }
    QString value(const char* section, const char* key) const {
        return iniValue(ini(), section, key);
    }

private:
    QTemporaryDir dir_;
    QString program_;
};

void expectCleanExit(QProcess& process) {
    QVERIFY2(process.waitForFinished(15000), "the program did not end");
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
}

} // namespace

class TestProgram : public QObject {
    Q_OBJECT
private slots:
    void firstStartAsksForTheLanguage();
    void storedSettingsAreRepairedAndWrittenOnSigterm();
    void exitWhileMaximisedWritesNormalBounds();
    void clipboardSurvivesExit_data();
    void clipboardSurvivesExit();
};

void TestProgram::firstStartAsksForTheLanguage() {
    Installation inst;
    QProcess process;
    inst.start(process);
    const unsigned long chooser = waitForWindow("^Язык \\(Language\\)$");
    QVERIFY2(chooser, "the language chooser did not appear");
    // The chooser comes before the main window.
    QCOMPARE(xdotool({"search", "--onlyvisible", "--name", "^VYZ\\. "}), QString());
    xdotool({"windowfocus", "--sync", QString::number(chooser)});
    xdotool({"key", "--clearmodifiers", "Down", "space"}); // "English", as in any radio group
    // A first start selects COM1. Where that port has no instrument (or does not exist), the port
    // question comes before the main window; the operator answers Ignore (Retry, Ignore, Abort).
    const unsigned long main = waitForMainWindowAnsweringPortQuestions();
    QVERIFY2(main, "the English main window did not appear");
    QCOMPARE(inst.value("Config", "LangId"), QString("Eng"));
    requestClose(main);
    expectCleanExit(process);
    QCOMPARE(inst.value("Config", "LangId"), QString("Eng"));
    QCOMPARE(inst.value("Config", "Uses"), QString("1"));
    QCOMPARE(inst.value("Config", "GPSMode"), QString("Y"));
    QCOMPARE(inst.value("FormMain", "Maximized"), QString("0"));
    QCOMPARE(inst.value("FormMain", "Left"), QString("0"));
    QCOMPARE(inst.value("FormMain", "Top"), QString("0"));
    // Without a stored size the window opens wide enough for the whole table and tall enough for
    // 20 of its rows (17 pixels each), within the screen.
    const int width = inst.value("FormMain", "Width").toInt();
    QVERIFY2(width > 700 && width <= 1280, qPrintable(QString::number(width)));
    const int height = inst.value("FormMain", "Height").toInt();
    QVERIFY2(height > 20 * 17 && height <= 1024, qPrintable(QString::number(height)));
    QCOMPARE(inst.value("frmStatus", "Height"), QString("400"));
}

void TestProgram::storedSettingsAreRepairedAndWrittenOnSigterm() {
    // The X server's screen is 1280 x 1024.
    Installation inst;
    inst.writeIni("[Config]\nLangId=Rus\nUses=abc\nGPSMode=y\nCOMPortNumber=USB\n"
                  "[FormMain]\nWidth=10000\nLeft=-5\nHeight=500\nTop=100\nMaximized=0\n"
                  "[frmStatus]\nHeight=5000\n");
    QProcess process;
    inst.start(process);
    QVERIFY2(waitForWindow("^VYZ\\. Плотномер асфальта$"),
             "the Russian main window did not appear");
    QCOMPARE(xdotool({"search", "--onlyvisible", "--name", "Language"}), QString());
    process.terminate(); // SIGTERM, as at the end of a session
    expectCleanExit(process);
    QCOMPARE(inst.value("Config", "LangId"), QString("Rus"));
    QCOMPARE(inst.value("Config", "Uses"), QString("1"));
    QCOMPARE(inst.value("Config", "GPSMode"), QString("N"));
    QCOMPARE(inst.value("Config", "COMPortNumber"), QString("USB"));
    QCOMPARE(inst.value("FormMain", "Width"), QString("1280"));
    QCOMPARE(inst.value("FormMain", "Left"), QString("0"));
    QCOMPARE(inst.value("FormMain", "Height"), QString("500"));
    QCOMPARE(inst.value("FormMain", "Top"), QString("100"));
    QCOMPARE(inst.value("FormMain", "Maximized"), QString("0"));
    QCOMPARE(inst.value("frmStatus", "Height"), QString("1024"));
}

// Qt's offscreen platform maximises to the whole screen, so the bounds written show whether the
// normal ones were kept.
void TestProgram::exitWhileMaximisedWritesNormalBounds() {
    Installation inst;
    inst.writeIni("[Config]\nLangId=Eng\nUses=7\nCOMPortNumber=USB\n"
                  "[FormMain]\nWidth=600\nLeft=10\nHeight=400\nTop=20\nMaximized=1\n");
    QProcess process;
    inst.start(process, "offscreen");
    // The start counter is written early in the start-up; give the rest of it time to finish.
    QElapsedTimer timer;
    timer.start();
    while (inst.value("Config", "Uses") != "8" && timer.elapsed() < 20000)
        QTest::qWait(50);
    QCOMPARE(inst.value("Config", "Uses"), QString("8"));
    QTest::qWait(1500);
    process.terminate();
    expectCleanExit(process);
    QCOMPARE(inst.value("FormMain", "Maximized"), QString("1"));
    QCOMPARE(inst.value("FormMain", "Left"), QString("10"));
    QCOMPARE(inst.value("FormMain", "Top"), QString("20"));
    QCOMPARE(inst.value("FormMain", "Width"), QString("600"));
    QCOMPARE(inst.value("FormMain", "Height"), QString("400"));
}

namespace {

// The clipboard's text as another program reads it, or "" when nobody serves it.
QString clipboardText() {
    QProcess xclip;
    xclip.start("xclip", {"-o", "-selection", "clipboard", "-t", "UTF8_STRING"});
    if (!xclip.waitForFinished(5000)) {
        xclip.kill();
        xclip.waitForFinished();
        return {};
    }
    return QString::fromUtf8(xclip.readAllStandardOutput());
}

bool managerRunning() {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return false;
    const bool owned =
        XGetSelectionOwner(display, XInternAtom(display, "CLIPBOARD_MANAGER", False));
    XCloseDisplay(display);
    return owned;
}

} // namespace

void TestProgram::clipboardSurvivesExit_data() {
    QTest::addColumn<QString>("manager");
    QTest::newRow("a manager that only takes the hand-over") << VYZ_CLIPBOARD_MANAGER_STUB;
    QTest::newRow("xfce4-clipman, which copies at once and never answers") << "xfce4-clipman";
}

// Copy, close, paste: the text is still there once the program has ended, taken by the manager,
// and the program does not wait Qt's five seconds on a manager that never answers.
void TestProgram::clipboardSurvivesExit() {
    QFETCH(QString, manager);
    if (QStandardPaths::findExecutable(manager).isEmpty()) QSKIP("the manager is not installed");
    // The manager is started again when it ended without taking the selection (seen now and then
    // right after a program test on the same display); what it said is part of the failure.
    QProcess managerProcess;
    managerProcess.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QString ended;
    for (int attempt = 0; attempt < 10 && !managerRunning(); ++attempt) {
        // Right after the other manager's row, xfce4-clipman now and then cannot open the display
        // for a second or two (GTK's "cannot open display", while other clients connect): the
        // next try comes a second later.
        if (attempt > 0) QTest::qWait(1000);
        managerProcess.start(manager, {});
        QVERIFY(managerProcess.waitForStarted());
        const bool settled = QTest::qWaitFor(
            [&] { return managerRunning() || managerProcess.state() == QProcess::NotRunning; },
            10000);
        if (!settled) ended += QStringLiteral(" still running, no selection;");
        if (managerProcess.state() == QProcess::NotRunning)
            ended += QStringLiteral(" exit %1;").arg(managerProcess.exitCode());
    }
    QVERIFY2(managerRunning(), qPrintable("the manager did not take CLIPBOARD_MANAGER:" + ended));

    Installation inst;
    inst.writeIni("[Config]\nLangId=Eng\nGPSMode=N\n");
    QByteArray record(24, 0);
    record[0] = 42; // record number
    record[4] = 9;  // hour
    record[5] = 3;  // day
    record[6] = 5;  // month
    record[7] = 20; // year
    QFile file(inst.filePath("a.vyz"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(record);
    file.close();
    QProcess process;
    inst.start(process, {}, {inst.filePath("a.vyz")});
    const unsigned long main = waitForMainWindowAnsweringPortQuestions();
    QVERIFY2(main, "the main window did not appear");
    QTest::qWait(500); // the file is read once the window is up
    xdotool({"windowfocus", "--sync", QString::number(main)});
    xdotool({"key", "--clearmodifiers", "ctrl+c"}); // the table's copy of the current row
    QString copied;
    QVERIFY(QTest::qWaitFor([&] { return !(copied = clipboardText()).isEmpty(); }, 5000));
    QVERIFY2(copied.contains(" 9:00:00 (May  3, 2020)"), qPrintable(copied));

    QElapsedTimer closing;
    closing.start();
    requestClose(main);
    expectCleanExit(process);
    const qint64 closedAfter = closing.elapsed();
    // The manager takes the clipboard once its owner is gone.
    QString pasted;
    const bool pastedInTime =
        QTest::qWaitFor([&] { return (pasted = clipboardText()) == copied; }, 3000);
    QVERIFY2(pastedInTime, qPrintable(pasted));
    // Bounded by the program's own wait for the manager, well below Qt's five seconds.
    QVERIFY2(closedAfter < 4000, qPrintable(QString::number(closedAfter)));
    managerProcess.kill();
    managerProcess.waitForFinished();
}

QTEST_GUILESS_MAIN(TestProgram)
#include "test_program.moc"
