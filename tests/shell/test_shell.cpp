// The main window in process (offscreen): settings read at start-up, language switching and the
// chooser, help, shortcuts, the status line and its history window, the table fill and layout.
#include "core/history/history_service.h"
#include "core/output/report_binding.h"
#include "core/platform/ini_file.h"
#include "core/platform/paths.h"
#include "core/record/archive_record.h"
#include "core/record/table_layout.h"
#include "core/record/text_pair.h"
#include "core/session/measurement_file.h"
#include "gui/common/image_list.h"
#include "shell/clipboard_commands.h"
#include "shell/column_needs.h"
#include "shell/language_chooser.h"
#include "shell/main_window.h"
#include "shell/report_commands.h"
#include "shell/startup_settings.h"
#include "shell/status_window.h"
#include "shell/usb_readout.h"
#include "support/records.h"
#include "support/test_files.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <cmath>
#include <cstring>
#include <memory>

using namespace vyz;
using namespace testsupport;

namespace {

// Reads one key from the program's settings file and returns "<missing>" when the key is absent.
// That lets a test tell an absent key from one stored empty, as chooserWithoutChoice does while no
// choice has been made.
QString ini(const char* section, const char* key) {
    return QString::fromStdString(
        GetPrivateProfileString(section, key, std::string("<missing>"), 64, IniFileName()));
}

// Receives the URLs the program hands to the desktop.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    // Holds every URL the program asks the desktop to open, in the order asked.
    // helpOpensManualOfLanguage compares the whole list, its size and its last entry after each
    // F1.
    QList<QUrl> opened;
public slots:
    // QDesktopServices::setUrlHandler calls this slot by the name given as a string, here "open".
    // Renaming it would quietly bring back the real desktop handler.
    void open(const QUrl& url) { opened << url; }
};

// Builds a record that differs only in number and month. fillTable passes month 13 to reach the
// month repair. The fixed density, temperature, depth and coordinates give the cell texts that
// fillTable and fullArchiveFitsAndKeepsOrder expect.
ArchiveRecord sample(int number, uint8_t month) {
    return MakeRecord({.number = number,
                       .second = 7,
                       .minute = 5,
                       .hour = 9,
                       .day = 3,
                       .month = month,
                       .year = 20,
                       .material = 1,
                       .depth = 40,
                       .density = 2300.0f,
                       .refDensity = 2400.0f,
                       .temperature = 21.25f,
                       .latitude = 363410555,
                       .longitude = -244882496});
}

} // namespace

// Each private slot is one Qt Test case. A slot ending in _data supplies the rows for the slot of
// the same name, which reads them with QFETCH. init and cleanup run around every case and every
// row.
class TestShell : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void moreCommandsArrowIsTheProgramsOwn();

    void storedLanguage_data();
    void storedLanguage();
    void countStart_data();
    void countStart();
    void startDrawsTheWindowFirst();
    void startTakesStoredColumnWidths();
    void storedGeometry_data();
    void storedGeometry();
    void sizeNeverStored_data();
    void sizeNeverStored();
    void storedFlags_data();
    void storedFlags();
    void statusWindowHeight_data();
    void statusWindowHeight();
    void historyLine_data();
    void historyLine();

    void languageSwitch();
    void historyCaptionKeepsStartLanguage();
    void chooserChoice_data();
    void chooserChoice();
    void chooserWithoutChoice();
    void chooserStaysOnScreen();
    void helpOpensManualOfLanguage();
    void windowShortcuts_data();
    void windowShortcuts();

    void statusLine();
    void historyPlacement_data();
    void historyPlacement();
    void statusClickTogglesHistory();
    void statusTextIsLiteral();

    void fillTable();
    void derivedColumnsFollowTheRecords();
    void fullArchiveFitsAndKeepsOrder();
    void emptyArchive();
    void gpsModeWritesKeyAndColumns();
    void toolBarAndStatusBarLayout_data();
    void toolBarAndStatusBarLayout();
    void archiveBusyNests();
    void columnsFitTheirTexts_data();
    void columnsFitTheirTexts();

private:
    std::unique_ptr<QTemporaryDir> dir_;
};

// The program keeps its paths, language and record count in globals that outlive a single case.
// Each case therefore gets a new program folder, Russian as language index 0, and an empty archive
// count.
void TestShell::init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    // Later calls go through this path, IniFileName among them. So it must be set before any test
    // writes or reads settings.
    InitProgramPaths(dir_->path().toStdString());
    LangIndex = 0;
    RecordCount = 0;
}

void TestShell::cleanup() {
    // Deleting the temporary folder removes the settings file and any help files written. The next
    // case then starts with no settings at all, which the "no file" and "missing" rows rely on.
    dir_.reset();
}

void TestShell::storedLanguage_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("expected");
    // An empty QByteArray makes storedLanguage skip writing the file, so this row reads with no
    // settings file at all.
    QTest::newRow("no file") << QByteArray() << int(SettingsLanguage::Missing);
    QTest::newRow("empty value counts as missing")
        << QByteArray("[Config]\nLangId=\n") << int(SettingsLanguage::Missing);
    QTest::newRow("Rus") << QByteArray("[Config]\nLangId=Rus\n") << int(SettingsLanguage::Russian);
    // The match is case-sensitive. Only "Rus" exactly gives Russian, any other non-empty value
    // gives English, and only an absent or empty value counts as missing.
    QTest::newRow("rus (case counts)")
        << QByteArray("[Config]\nLangId=rus\n") << int(SettingsLanguage::English);
    QTest::newRow("Eng") << QByteArray("[Config]\nLangId=Eng\n") << int(SettingsLanguage::English);
    QTest::newRow("anything else")
        << QByteArray("[Config]\nLangId=Deu\n") << int(SettingsLanguage::English);
}

void TestShell::storedLanguage() {
    QFETCH(QByteArray, content);
    QFETCH(int, expected);
    // The file is written only for rows with content. Otherwise the previous case's file is
    // already gone with its temporary folder.
    if (!content.isEmpty()) WriteFile(QString::fromStdString(IniFileName()), content);
    QCOMPARE(int(ReadSettingsLanguage()), expected);
}

void TestShell::countStart_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("written");
    // The start counter is read, incremented and written back. A missing, non-numeric or empty
    // value restarts it at 1.
    QTest::newRow("first start") << QByteArray() << "1";
    QTest::newRow("counts on") << QByteArray("[Config]\nUses=41\n") << "42";
    QTest::newRow("not a number") << QByteArray("[Config]\nUses=abc\n") << "1";
    QTest::newRow("empty") << QByteArray("[Config]\nUses=\n") << "1";
    // Nine nines become ten digits, so the increment is not held to the width of the value it
    // read.
    QTest::newRow("nine digits") << QByteArray("[Config]\nUses=999999999\n") << "1000000000";
}

void TestShell::countStart() {
    QFETCH(QByteArray, content);
    QFETCH(QString, written);
    if (!content.isEmpty()) WriteFile(QString::fromStdString(IniFileName()), content);
    // CountStart writes the new value itself. Reading it back through ini checks what a later
    // start would see.
    CountStart();
    QCOMPARE(ini("Config", "Uses"), written);
}

// The start on USB with a file given: the window's first frame comes before the start counter,
// the message history, the history and the start-up read; then the read starts and the file,
// opened after it, wins.
void TestShell::startDrawsTheWindowFirst() {
    QTemporaryDir noBus; // the USB library finds no bus here
    // Set before FormCreate so the USB start-up read finds no device. It is unset at the end so
    // later cases see the variable as it was not set.
    qputenv("USB_DEVFS_PATH", noBus.path().toLocal8Bit());
    // Uses=4 is chosen so the increment to 5 can be told apart from the first-start value of 1,
    // and LangId is set so the chooser is not shown.
    QVERIFY(WriteFile(QString::fromStdString(IniFileName()),
                      "[Config]\nLangId=Eng\nCOMPortNumber=USB\nUses=4\n"));
    const ArchiveRecord record =
        MakeRecord({.number = 42, .hour = 9, .day = 3, .month = 5, .year = 20});
    // One record is written as an archive file. Opening it sets RecordCount to 1, which the wait
    // below uses as the sign that the deferred start has finished.
    const std::vector<uint8_t> bytes = SerializeArchive(&record, 1, false);
    const QString file = dir_->filePath("a.vyz");
    QVERIFY(WriteFile(
        file, QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()))));

    // The filter records, at the main window's first paint event only, whether the history service
    // already exists and what the start counter holds. It returns false so the paint itself goes
    // ahead.
    struct FirstPaint : QObject {
        bool seen = false, history = false;
        QString uses;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Paint && !seen) {
                seen = true;
                history = history::Service() != nullptr;
                uses = ini("Config", "Uses");
            }
            return false;
        }
    } firstPaint;
    {
        TForm1 window;
        window.installEventFilter(&firstPaint);
        // The read command's enabled state changes when the start-up read begins and again when it
        // ends. Two changes show the read ran and was ended.
        QSignalSpy started(window.findChild<QAction*>("ARead"), &QAction::changed);
        window.FormCreate();
        window.OpenAfterStartup(file);
        // Right after FormCreate and OpenAfterStartup return, the history service, the history
        // window, the counter update and the USB read have not happened yet. They wait for the
        // event loop.
        QVERIFY(!history::Service());
        QVERIFY(!window.frmStatus());
        QCOMPARE(ini("Config", "Uses"), QString("4"));
        QVERIFY(!window.Usb().Running());

        // QTRY keeps processing events until the deferred start has created the history service
        // and the file has filled the archive, failing after 5 s.
        QTRY_VERIFY_WITH_TIMEOUT(history::Service() && RecordCount == 1, 5000);
        QVERIFY(firstPaint.seen);
        // At the first paint there was no history service yet and the counter still read 4.
        // Together these show the window was drawn before either step ran.
        QVERIFY(!firstPaint.history);
        QCOMPARE(firstPaint.uses, QString("4"));
        QCOMPARE(ini("Config", "Uses"), QString("5"));
        QVERIFY(!window.windowIcon().isNull());
        QVERIFY(window.frmStatus()); // the message history
        // The start-up read ran (it disabled the read command) and the file ended it.
        QVERIFY(started.count() >= 2);
        QVERIFY(!window.Usb().Running());
        // Row 2 is the first data row and column 0 the record number. The 42 comes from the file,
        // which was opened after the read and so wins.
        QCOMPARE(window.StringGrid1()->Model()->Cell(0, 2), QString("42"));
    }
    // The service is gone once the window is destroyed at the end of the block, so the next case
    // starts without one.
    QVERIFY(!history::Service());
    qunsetenv("USB_DEVFS_PATH");
}

// The fixed columns' widths: a start takes those the last start stored for the same fonts, then
// measures them again once the window is up, lays out and stores what it measured; widths stored
// for other fonts are not taken.
void TestShell::startTakesStoredColumnWidths() {
    QTemporaryDir noBus;
    qputenv("USB_DEVFS_PATH", noBus.path().toLocal8Bit());
    const QString settings = QString::fromStdString(IniFileName());
    const QString file = dir_->filePath("a.vyz");
    // Twenty-four zero bytes open as a single record. That is what lets started() wait on
    // RecordCount == 1 for every window here.
    QVERIFY(WriteFile(file, QByteArray(24, 0)));
    // Starts as the program does, with a file given (it ends the start-up read on USB).
    auto start = [&](TForm1& window) {
        window.FormCreate();
        window.OpenAfterStartup(file);
    };
    // Both deferred steps of a start have run: the history service exists and the given file has
    // been read into the archive.
    auto started = [&] { return history::Service() && RecordCount == 1; };

    QVERIFY(WriteFile(settings, "[Config]\nLangId=Eng\nCOMPortNumber=USB\n"));
    QString stored;
    int number = 0, date = 0;
    {
        TForm1 window;
        start(window);
        QTRY_VERIFY_WITH_TIMEOUT(started(), 5000);
        number = window.Widths().NumberColumnWidth();
        date = window.Widths().DateColumnWidth();
        // The stored value has three space-separated fields, the font fingerprint and then the
        // number and date widths, as the split below checks.
        stored = ini("FormMain", "FixedColumns");
        const QStringList parts = stored.split(' ');
        QCOMPARE(parts.size(), 3);
        QCOMPARE(parts[1].toInt(), number);
        QCOMPARE(parts[2].toInt(), date);
    }
    const QString fingerprint = stored.section(' ', 0, 0);
    struct Row {
        QString value;
        int firstNumber, firstDate; // the widths of the first layout
    };
    // Only the first row holds a matching fingerprint with two valid widths, so its first layout
    // takes 31 and 97. A different fingerprint, a missing width or a negative width makes the
    // first layout use the widths measured now.
    for (const Row& row :
         {Row{fingerprint + " 31 97", 31, 97}, Row{"0 31 97", number, date},
          Row{fingerprint + " 31", number, date}, Row{fingerprint + " -4 97", number, date}}) {
        // Resetting the count keeps started() from passing at once on the previous window's file.
        RecordCount = 0;
        QVERIFY(WriteFile(settings, ("[Config]\nLangId=Eng\nCOMPortNumber=USB\n[FormMain]\n"
                                     "FixedColumns=" +
                                     row.value + "\n")
                                        .toUtf8()));
        TForm1 window;
        start(window);
        // Checked before any event is processed, so this is the layout FormCreate made from the
        // stored value.
        QCOMPARE(window.StringGrid1()->ColWidth(0), row.firstNumber);
        QCOMPARE(window.StringGrid1()->ColWidth(1), row.firstDate);
        QTRY_VERIFY_WITH_TIMEOUT(started(), 5000);
        QCOMPARE(window.StringGrid1()->ColWidth(0), number);
        QCOMPARE(window.StringGrid1()->ColWidth(1), date);
        // After the window is up the widths are measured again and stored, so every row ends with
        // the first run's exact value, bad rows included.
        QCOMPARE(ini("FormMain", "FixedColumns"), stored);
    }
    qunsetenv("USB_DEVFS_PATH");
}

void TestShell::storedGeometry_data() {
    QTest::addColumn<QByteArray>("formMain");
    QTest::addColumn<QRect>("expected");
    // On a 1280 x 1024 screen with the minimum size 454 x 307.
    QTest::newRow("defaults: minimum size at the corner") << QByteArray() << QRect(0, 0, 454, 307);
    QTest::newRow("stored and fitting")
        << QByteArray("Width=600\nLeft=100\nHeight=400\nTop=50\n") << QRect(100, 50, 600, 400);
    // A width beyond the screen is clamped to the screen's 1280. Height, absent here, falls back
    // to the minimum 307.
    QTest::newRow("Width=10000 at left 0")
        << QByteArray("Width=10000\nLeft=0\n") << QRect(0, 0, 1280, 307);
    QTest::newRow("Left=-5") << QByteArray("Width=600\nLeft=-5\n") << QRect(0, 0, 600, 307);
    // A width that is not a number becomes half the screen, 1280 / 2 = 640.
    QTest::newRow("Width=abc: half the screen")
        << QByteArray("Width=abc\n") << QRect(0, 0, 640, 307);
    QTest::newRow("Width empty: half the screen")
        << QByteArray("Width=\n") << QRect(0, 0, 640, 307);
    // A left that is not a number becomes half the screen width as well, so the window starts at x
    // 640.
    QTest::newRow("Left=abc: half the screen")
        << QByteArray("Width=600\nLeft=abc\n") << QRect(640, 0, 600, 307);
    // A left that puts the right edge past the screen moves the window back to the edge: 1280 -
    // 600 = 680.
    QTest::newRow("Left beyond the right edge")
        << QByteArray("Width=600\nLeft=1000\n") << QRect(680, 0, 600, 307);
    // Both halves of the 1024 screen: height 512, and a non-numeric top also 512, so the window
    // fills the lower half.
    QTest::newRow("Height and Top not numbers")
        << QByteArray("Height=x\nTop=y\n") << QRect(0, 512, 454, 512);
    // The top is pulled up so the bottom edge sits on the screen's: 1024 - 500 = 524.
    QTest::newRow("Top beyond the bottom")
        << QByteArray("Height=500\nTop=2000\n") << QRect(0, 524, 454, 500);
    QTest::newRow("Height taller than the screen")
        << QByteArray("Height=5000\nTop=10\n") << QRect(0, 0, 454, 1024);
    // Only the first nine characters are read, giving 100000000, which is still wider than the
    // screen and so becomes 1280.
    QTest::newRow("value cut to 9 characters")
        << QByteArray("Width=1000000000000\n") << QRect(0, 0, 1280, 307);
}

void TestShell::storedGeometry() {
    QFETCH(QByteArray, formMain);
    QFETCH(QRect, expected);
    // The section header is always written, so an empty row gives a [FormMain] section with no
    // keys rather than no file.
    QVERIFY(WriteFile(QString::fromStdString(IniFileName()), "[FormMain]\n" + formMain));
    QCOMPARE(ReadSettingsGeometry(QSize(1280, 1024), QSize(454, 307)), expected);
}

void TestShell::sizeNeverStored_data() {
    QTest::addColumn<QByteArray>("formMain");
    QTest::addColumn<QSize>("asked"); // what a first start asks for
    QTest::addColumn<QRect>("expected");
    // With no stored size the window takes the size asked for, clamped to the screen and the
    // minimum as the next rows show.
    QTest::newRow("first start: the size asked for")
        << QByteArray() << QSize(900, 600) << QRect(0, 0, 900, 600);
    QTest::newRow("asked beyond the screen: the screen")
        << QByteArray() << QSize(2000, 2000) << QRect(0, 0, 1280, 1024);
    QTest::newRow("asked below the minimum: the minimum")
        << QByteArray() << QSize(100, 100) << QRect(0, 0, 454, 307);
    QTest::newRow("stored values keep their rules")
        << QByteArray("Width=600\nHeight=307\n") << QSize(900, 600) << QRect(0, 0, 600, 307);
    // An empty stored value counts as stored and not a number, so it gives half the screen (640 x
    // 512), not the size asked for.
    QTest::newRow("stored empty: not a number, half the screen")
        << QByteArray("Width=\nHeight=\n") << QSize(900, 600) << QRect(0, 0, 640, 512);
    // Each dimension is decided on its own: the width comes from the key and the missing height
    // from the size asked for.
    QTest::newRow("only the height never stored")
        << QByteArray("Width=700\n") << QSize(900, 600) << QRect(0, 0, 700, 600);
}

void TestShell::sizeNeverStored() {
    QFETCH(QByteArray, formMain);
    QFETCH(QSize, asked);
    QFETCH(QRect, expected);
    QVERIFY(WriteFile(QString::fromStdString(IniFileName()), "[FormMain]\n" + formMain));
    // The two callbacks give the size a first start asks for. The rows show it applies only to a
    // dimension whose key is absent.
    QCOMPARE(ReadSettingsGeometry(
                 QSize(1280, 1024), QSize(454, 307), [&] { return asked.width(); },
                 [&] { return asked.height(); }),
             expected);
}

void TestShell::storedFlags_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("gps");
    QTest::addColumn<bool>("maximized");
    // With no settings, GPS mode is on and the window is not maximized.
    QTest::newRow("missing") << QByteArray() << true << false;
    QTest::newRow("Y / 1") << QByteArray("[Config]\nGPSMode=Y\n[FormMain]\nMaximized=1\n") << true
                           << true;
    QTest::newRow("y (case counts)") << QByteArray("[Config]\nGPSMode=y\n") << false << false;
    // Only the first character is compared, case-sensitively: "Yes" counts as Y and "10" as 1.
    QTest::newRow("first character counts")
        << QByteArray("[Config]\nGPSMode=Yes\n[FormMain]\nMaximized=10\n") << true << true;
    QTest::newRow("empty values") << QByteArray("[Config]\nGPSMode=\n[FormMain]\nMaximized=\n")
                                  << false << false;
    QTest::newRow("N / 0") << QByteArray("[Config]\nGPSMode=N\n[FormMain]\nMaximized=0\n") << false
                           << false;
}

void TestShell::storedFlags() {
    QFETCH(QByteArray, content);
    QFETCH(bool, gps);
    QFETCH(bool, maximized);
    if (!content.isEmpty()) WriteFile(QString::fromStdString(IniFileName()), content);
    QCOMPARE(ReadSettingsGPSMode(), gps);
    QCOMPARE(ReadSettingsMaximized(), maximized);
}

void TestShell::statusWindowHeight_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("expected");
    // With no stored height the history window is 400 tall.
    QTest::newRow("missing") << QByteArray() << 400;
    QTest::newRow("stored") << QByteArray("[frmStatus]\nHeight=250\n") << 250;
    // A height that is not a number becomes half of the 1024 passed, 512. A height over 1024 is
    // clamped to it, and a negative one is raised to the 60 passed as the smallest usable height.
    QTest::newRow("not a number: half the screen")
        << QByteArray("[frmStatus]\nHeight=abc\n") << 512;
    QTest::newRow("taller than the screen") << QByteArray("[frmStatus]\nHeight=5000\n") << 1024;
    QTest::newRow("negative: still usable") << QByteArray("[frmStatus]\nHeight=-20\n") << 60;
}

void TestShell::statusWindowHeight() {
    QFETCH(QByteArray, content);
    QFETCH(int, expected);
    if (!content.isEmpty()) WriteFile(QString::fromStdString(IniFileName()), content);
    QCOMPARE(ReadStatusWindowHeight(1024, 60), expected);
}

void TestShell::historyLine_data() {
    QTest::addColumn<QTime>("time");
    QTest::addColumn<QString>("expected");
    // 482 ms gives ",4": the time is written as hh:mm:ss with one digit of tenths after a comma,
    // then ": " and the message.
    QTest::newRow("worked example") << QTime(14, 3, 7, 482) << "14:03:07,4: Архив пуст";
    // 999 ms gives ",9", not a carry into the next second, because the tenths are truncated.
    QTest::newRow("tenths are cut, not rounded") << QTime(9, 0, 0, 999) << "09:00:00,9: Архив пуст";
    QTest::newRow("midnight") << QTime(0, 0, 0, 0) << "00:00:00,0: Архив пуст";
    QTest::newRow("same tenth, same text") << QTime(14, 3, 7, 400) << "14:03:07,4: Архив пуст";
}

void TestShell::historyLine() {
    QFETCH(QTime, time);
    QFETCH(QString, expected);
    QCOMPARE(HistoryLine(time, QString::fromUtf8("Архив пуст")), expected);
}

void TestShell::languageSwitch() {
    TForm1 window;
    // Switching to English stores LangId=Eng and re-titles the menus, the actions, the tool
    // buttons, the table's title rows and the help file name.
    window.ALangEngExecute();
    QCOMPARE(int(LangIndex), 1);
    QVERIFY(window.ALangEng->isChecked());
    QVERIFY(!window.ALangRus->isChecked());
    QCOMPARE(ini("Config", "LangId"), QString("Eng"));
    QCOMPARE(window.windowTitle(), QString("VYZ. Pavement quality tester"));
    QCOMPARE(window.findChild<QMenu*>("itmFile")->title(), QString("File"));
    QCOMPARE(window.findChild<QMenu*>("itmParam")->title(), QString("Parameters"));
    QCOMPARE(window.findChild<QMenu*>("itmCOMUSB1")->title(), QString("COM-port №, USB-port"));
    QCOMPARE(window.ARead->text(), QString("Data read"));
    QCOMPARE(window.AHelp->text(), QString("Help"));
    QCOMPARE(window.StringGrid1()->Model()->Cell(2, 0), QString("Density"));
    QCOMPARE(window.StringGrid1()->Model()->Cell(2, 1), QString("kg/m^3"));
    QVERIFY(window.HelpFileName().endsWith("/Help/Vyz1EngHelp.html"));
    // The tool buttons announce their command in the current language.
    auto* readButton = window.findChild<QToolButton*>("SpeedButtonRead");
    QCOMPARE(readButton->text(), QString("Data read"));

    window.ALangRusExecute();
    const QString titleOnce = window.windowTitle();
    const QString gridOnce = window.StringGrid1()->Model()->Cell(6, 0);
    // The second identical switch must leave the title and the table titles as the first left
    // them, so switching to the current language changes nothing.
    window.ALangRusExecute();
    QCOMPARE(int(LangIndex), 0);
    QVERIFY(window.ALangRus->isChecked());
    QVERIFY(!window.ALangEng->isChecked());
    QCOMPARE(ini("Config", "LangId"), QString("Rus"));
    QCOMPARE(window.windowTitle(), titleOnce);
    QCOMPARE(titleOnce, QString::fromUtf8("VYZ. Плотномер асфальта"));
    QCOMPARE(gridOnce, QString::fromUtf8("Толщина слоя"));
    QCOMPARE(window.StringGrid1()->Model()->Cell(6, 0), gridOnce);
    QCOMPARE(window.findChild<QMenu*>("itmFile")->title(), QString::fromUtf8("Файл"));
    QVERIFY(window.HelpFileName().endsWith("/Help/Vyz1RusHelp.html"));
}

void TestShell::historyCaptionKeepsStartLanguage() {
    TForm1 window;
    window.ALangRusExecute();
    // The history window is created while the program is Russian. The later switch to English must
    // not re-title it.
    auto* history = new TfrmStatus(&window);
    window.SetFrmStatus(history);
    window.ALangEngExecute();
    QCOMPARE(history->windowTitle(), QString::fromUtf8("История сообщений в статус-строке"));
}

void TestShell::chooserChoice_data() {
    QTest::addColumn<int>("button");
    QTest::addColumn<QString>("means");
    QTest::addColumn<int>("lang");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("title");
    const QString ru = QString::fromUtf8("VYZ. Плотномер асфальта");
    const QString en = "VYZ. Pavement quality tester";
    for (const char* means : {"mouse", "keys", "assistive technology"}) {
        // Button 1 is the Russian radio button and gives language index 0; button 2 gives English
        // and index 1. Each is tried by all three means.
        QTest::addRow("Русский, %s", means) << 1 << means << 0 << "Rus" << ru;
        QTest::addRow("English, %s", means) << 2 << means << 1 << "Eng" << en;
    }
}

// Either choice by mouse, by keys (the arrows only move the focus, Space chooses) and by the
// action assistive technology offers on a radio button.
void TestShell::chooserChoice() {
    QFETCH(int, button);
    QFETCH(QString, means);
    QFETCH(int, lang);
    QFETCH(QString, stored);
    QFETCH(QString, title);
    TForm1 window;
    // The other language is set first, so the choice visibly changes LangIndex and the window
    // title.
    LangIndex = int8_t(1 - lang);
    TfrmLanguage chooser;
    // The chooser opens with neither language checked, so nothing counts as chosen until the
    // operator acts.
    QVERIFY(!chooser.RadioButton1()->isChecked() && !chooser.RadioButton2()->isChecked());
    QRadioButton* radio = button == 1 ? chooser.RadioButton1() : chooser.RadioButton2();
    bool stillOpen = false;
    // A zero-delay timer tied to the chooser fires once exec's modal loop is running, so the
    // clicks and keys reach a shown dialog.
    QTimer::singleShot(0, &chooser, [&] {
        if (means == "mouse") {
            QTest::mouseClick(radio, Qt::LeftButton);
        } else if (means == "keys") {
            chooser.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&chooser));
            chooser.RadioButton1()->setFocus();
            // Down moves the focus from Russian to English. For Russian, Up moves it back.
            // stillOpen then proves the arrows only moved the focus and the dialog is still
            // waiting.
            QTest::keyClick(chooser.RadioButton1(), Qt::Key_Down);
            if (button == 1) QTest::keyClick(chooser.RadioButton2(), Qt::Key_Up);
            stillOpen = chooser.isVisible() && QApplication::focusWidget() == radio;
            QTest::keyClick(radio, Qt::Key_Space);
        } else {
            // The assistive path goes through the radio button's accessible interface. It checks
            // the button is announced as an unchecked, checkable radio button with its own text,
            // then performs the standard toggle action.
            QAccessibleInterface* a = QAccessible::queryAccessibleInterface(radio);
            QVERIFY(a && a->actionInterface());
            QCOMPARE(a->role(), QAccessible::RadioButton);
            QCOMPARE(a->text(QAccessible::Name), radio->text());
            QVERIFY(a->state().checkable && !a->state().checked);
            const QString toggle = QAccessibleActionInterface::toggleAction();
            QVERIFY(a->actionInterface()->actionNames().contains(toggle));
            a->actionInterface()->doAction(toggle);
        }
    });
    // Only a choice accepts the dialog. exec returns once the lambda has chosen.
    QCOMPARE(chooser.exec(), int(QDialog::Accepted));
    if (means == "keys") QVERIFY(stillOpen);
    QCOMPARE(int(LangIndex), lang);
    QCOMPARE(ini("Config", "LangId"), stored);
    // The main window, created before the chooser, is re-titled in the chosen language, so the
    // choice reaches windows already open.
    QCOMPARE(window.windowTitle(), title);
}

// Esc and the close command leave the chooser open without a choice; a choice then ends it.
void TestShell::chooserWithoutChoice() {
    TForm1 window;
    TfrmLanguage chooser;
    bool stillOpen = false;
    QTimer::singleShot(0, &chooser, [&] {
        QTest::keyClick(&chooser, Qt::Key_Escape);
        chooser.close();
        stillOpen = chooser.isVisible();
        // Neither Esc nor close has written a language, so the key is still absent.
        QCOMPARE(ini("Config", "LangId"), QString("<missing>"));
        QTest::mouseClick(chooser.RadioButton2(), Qt::LeftButton);
    });
    QCOMPARE(chooser.exec(), int(QDialog::Accepted));
    QVERIFY(stillOpen);
    QCOMPARE(int(LangIndex), 1);
}

void TestShell::chooserStaysOnScreen() {
    TfrmLanguage chooser;
    chooser.show();
    QVERIFY(QTest::qWaitForWindowExposed(&chooser));
    const QSize screen = chooser.screen()->geometry().size();
    // The chooser is placed partly off the left and bottom edges. FormActivate is called directly,
    // as activation would call it.
    chooser.move(-30, screen.height() - 10);
    chooser.FormActivate();
    // Off the left edge the chooser moves to x 0. Below the bottom it moves to half the screen
    // height.
    QCOMPARE(chooser.pos(), QPoint(0, screen.height() / 2));
    chooser.move(screen.width() - 20, -7);
    chooser.FormActivate();
    // Off the right edge it moves to half the screen width. Above the top it moves to y 0.
    QCOMPARE(chooser.pos(), QPoint(screen.width() / 2, 0));
}

void TestShell::helpOpensManualOfLanguage() {
    UrlCatcher catcher;
    // File URLs now go to the catcher's "open" slot instead of the desktop, so no browser starts
    // and each request can be counted.
    QDesktopServices::setUrlHandler("file", &catcher, "open");
    const QString eng = dir_->filePath("Help/Vyz1EngHelp.html");
    const QString rus = dir_->filePath("Help/Vyz1RusHelp.html");
    QVERIFY(WriteFile(eng, "<html>en</html>"));
    QVERIFY(WriteFile(rus, "<html>ru</html>"));
    {
        TForm1 window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.ALangEngExecute();
        // F1 in the table goes through the table's key handler.
        QTest::keyClick(window.StringGrid1(), Qt::Key_F1);
        QCOMPARE(catcher.opened, QList<QUrl>{QUrl::fromLocalFile(eng)});
        window.ALangRusExecute();
        // F1 elsewhere in the main window.
        QTest::keyClick(&window, Qt::Key_F1);
        QCOMPARE(catcher.opened.size(), 2);
        QCOMPARE(catcher.opened.last(), QUrl::fromLocalFile(rus));
        // F1 in the history window, also from its text field.
        TfrmStatus history(&window);
        QTest::keyClick(history.Memo1(), Qt::Key_F1);
        QCOMPARE(catcher.opened.size(), 3);
        QCOMPARE(catcher.opened.last(), QUrl::fromLocalFile(rus));
        // F1 in the chooser.
        TfrmLanguage chooser;
        QTest::keyClick(chooser.RadioButton1(), Qt::Key_F1);
        // The chooser opens the manual of the language then current, Russian here, by the same
        // route.
        QCOMPARE(catcher.opened.size(), 4);
        // No manual for the language: nothing is opened and nothing is said.
        QFile::remove(rus);
        // AHelpExecute is called directly with the Russian manual removed. The count staying at 4
        // shows nothing was opened, and the test leaves no message box to answer.
        window.AHelpExecute();
        QCOMPARE(catcher.opened.size(), 4);
    }
    // Removes the handler before the catcher is destroyed, so later cases do not call into a
    // deleted object.
    QDesktopServices::unsetUrlHandler("file");
}

void TestShell::windowShortcuts_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("action");
    QTest::newRow("Ctrl+O") << int(Qt::Key_O) << "AOpen";
    QTest::newRow("Ctrl+S") << int(Qt::Key_S) << "ASave";
    QTest::newRow("Ctrl+P") << int(Qt::Key_P) << "APrint";
}

void TestShell::windowShortcuts() {
    QFETCH(int, key);
    QFETCH(QString, action);
    TForm1 window;
    auto* a = window.findChild<QAction*>(action);
    QVERIFY(a);
    // Only the key routing is under test here, not the command behind it.
    QObject::disconnect(a, &QAction::triggered, nullptr, nullptr);
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    window.StringGrid1()->setFocus();
    QSignalSpy spy(a, &QAction::triggered);
    QTest::keyClick(window.StringGrid1(), Qt::Key(key), Qt::ControlModifier);
    QCOMPARE(spy.count(), 1);
    // A disabled command does not run.
    window.SetArchiveBusy(true);
    QTest::keyClick(window.StringGrid1(), Qt::Key(key), Qt::ControlModifier);
    QCOMPARE(spy.count(), 1);
    // Busy marks are counted, as archiveBusyNests shows, so this one mark is released before the
    // window is destroyed.
    window.SetArchiveBusy(false);
}

void TestShell::statusLine() {
    TForm1 window;
    auto* history = new TfrmStatus(&window);
    window.SetFrmStatus(history);
    auto* sb = window.findChild<QPushButton*>("sbStatus");
    const QTime before = QTime::currentTime();
    // The general setter both shows the text and appends a time-stamped line to the history
    // window, which this test has attached.
    window.SetStatusBarGeneral(QString::fromUtf8("Архив пуст"));
    const QTime after = QTime::currentTime();
    QCOMPARE(sb->text(), QString::fromUtf8("Архив пуст"));
    // The history is written while hidden too.
    QVERIFY(!history->isVisible());
    const QStringList lines = history->Memo1()->toPlainText().split('\n');
    QCOMPARE(lines.size(), 1);
    const QRegularExpression shape(QString::fromUtf8("^(\\d\\d:\\d\\d:\\d\\d,\\d): Архив пуст$"));
    const auto match = shape.match(lines[0]);
    QVERIFY2(match.hasMatch(), qPrintable(lines[0]));
    // Two zeros are appended so the tenths digit parses as milliseconds: ",4" becomes ",400".
    const QTime stamp = QTime::fromString(match.captured(1) + "00", "hh:mm:ss,zzz");
    QVERIFY(stamp.isValid());
    // The start time is rounded down to its tenth, because the stamp truncates. A message written
    // at 14:03:07.482 shows 14:03:07,4, which must not count as earlier than a start at
    // 14:03:07.451.
    QVERIFY(stamp.msecsSinceStartOfDay() >= before.msecsSinceStartOfDay() / 100 * 100);
    QVERIFY(stamp <= after);

    window.ProgressBar1()->show();
    // The plain setter shows the text without adding a history line, and it hides the progress bar
    // shown just before.
    window.SetStatusBarPlain("usb_open: Permission denied");
    QCOMPARE(sb->text(), QString("usb_open: Permission denied"));
    QVERIFY(window.ProgressBar1()->isHidden());
    QCOMPARE(history->Memo1()->toPlainText().split('\n').size(), 1);
}

void TestShell::historyPlacement_data() {
    // Main window frame, history frame height, expected history frame (empty: stays where it
    // was). A negative top counts from the bottom of the screen.
    QTest::addColumn<QRect>("main");
    QTest::addColumn<int>("height");
    QTest::addColumn<QRect>("expected");
    // Below: the history takes the main frame's left and width, and its top is the main frame's
    // bottom, 50 + 320 = 370. It keeps its own height of 200.
    QTest::newRow("fits below") << QRect(100, 50, 500, 320) << 200 << QRect(100, 370, 500, 200);
    // Above: the main frame's top is 330 above the screen's bottom, and the history's top is 200
    // above that. An empty expected rectangle means the history stays where it was.
    QTest::newRow("fits above") << QRect(60, -330, 480, 320) << 200 << QRect(60, -530, 480, 200);
    // With a height of 400 the history fits neither below the main frame's bottom at 470 nor above
    // its top at 150 on the test screen, so it stays put.
    QTest::newRow("no room") << QRect(60, 150, 480, 320) << 400 << QRect();
}

namespace {

// Places a window so that its outer frame (decorations included) is `frame`.
void setFrame(QWidget* w, const QRect& frame) {
    // The margins are the window decorations: the gap between the client area and the outer frame
    // on each side. They are known only after the window is shown.
    const QMargins m(w->geometry().left() - w->frameGeometry().left(),
                     w->geometry().top() - w->frameGeometry().top(),
                     w->frameGeometry().right() - w->geometry().right(),
                     w->frameGeometry().bottom() - w->geometry().bottom());
    // Removing the margins from the wanted frame gives the client geometry, which is what
    // setGeometry takes.
    w->setGeometry(frame.marginsRemoved(m));
}

} // namespace

void TestShell::historyPlacement() {
    QFETCH(QRect, main);
    QFETCH(int, height);
    QFETCH(QRect, expected);
    TForm1 window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const int screenHeight = window.screen()->geometry().height();
    // Negative tops become distances from the screen's bottom, so the "fits above" row works on
    // any screen height.
    if (main.top() < 0) main.moveTop(screenHeight + main.top());
    if (expected.top() < 0) expected.moveTop(screenHeight + expected.top());
    setFrame(&window, main);
    QCOMPARE(window.frameGeometry(), main);
    auto* history = new TfrmStatus(&window);
    window.SetFrmStatus(history);
    history->show();
    QVERIFY(QTest::qWaitForWindowExposed(history));
    const QRect before(5, 7, 300, height);
    setFrame(history, before);
    QCOMPARE(history->frameGeometry(), before);
    // SetSizeFrmStatus places an already visible history window against the main window's current
    // frame.
    window.SetSizeFrmStatus();
    QCOMPARE(history->frameGeometry(), expected.isNull() ? before : expected);
}

void TestShell::statusClickTogglesHistory() {
    TForm1 window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    setFrame(&window, QRect(100, 50, 500, 320));
    auto* history = new TfrmStatus(&window);
    window.SetFrmStatus(history);
    auto* sb = window.findChild<QPushButton*>("sbStatus");
    // The first click shows the history below the main frame, at its bottom of 370. The second
    // click hides it again.
    QTest::mouseClick(sb, Qt::LeftButton);
    QVERIFY(history->isVisible());
    const int h = history->frameGeometry().height();
    QCOMPARE(history->frameGeometry(), QRect(100, 370, 500, h));
    QTest::mouseClick(sb, Qt::LeftButton);
    QVERIFY(!history->isVisible());
}

namespace {
// The rightmost column of the status button that holds ink (a pixel unlike the top left one).
int inkRight(QWidget* button) {
    // The button is rendered to an image, and its top left pixel is taken as background. Columns
    // are scanned from the right, and the first column with any other pixel is returned, or -1 if
    // none has one.
    const QImage image = button->grab().toImage();
    const QRgb background = image.pixel(0, 0);
    for (int x = image.width() - 1; x >= 0; --x)
        for (int y = 0; y < image.height(); ++y)
            if (image.pixel(x, y) != background) return x;
    return -1;
}
} // namespace

// An "&" in a message (a file name) is shown as it stands and makes no keyboard shortcut.
void TestShell::statusTextIsLiteral() {
    TForm1 window;
    auto* history = new TfrmStatus(&window);
    window.SetFrmStatus(history);
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    auto* sb = window.findChild<QPushButton*>("sbStatus");
    window.SetStatusBarGeneral("RD.vyz");
    // The width without the "&" is the baseline. If "&" were taken as a mnemonic marker, the text
    // would be drawn the same width and the difference would be near zero.
    const int without = inkRight(sb);
    window.SetStatusBarGeneral("R&D.vyz");
    QCOMPARE(sb->text(), QString("R&D.vyz"));
    QCOMPARE(sb->accessibleName(), QString("R&D.vyz"));
    QVERIFY(history->Memo1()->toPlainText().endsWith(": R&D.vyz"));
    // The "&" is drawn: the text reaches further right by about the width of that character.
    const int amp = sb->fontMetrics().horizontalAdvance('&');
    // Two pixels of tolerance allow for kerning and anti-aliasing at the glyph edges.
    QVERIFY2(qAbs(inkRight(sb) - without - amp) <= 2,
             qPrintable(QString("%1 %2 %3").arg(inkRight(sb)).arg(without).arg(amp)));
    // Alt+D is no shortcut of the status line: the history stays closed.
    QTest::keyClick(&window, Qt::Key_D, Qt::AltModifier);
    // A short wait lets any shortcut the Alt+D press might have triggered be processed before the
    // history is checked.
    QTest::qWait(50);
    QVERIFY(!history->isVisible());
    // The plain setter also shows text as it stands: "&&" stays two characters and is not folded
    // into one.
    window.SetStatusBarPlain("A&&B");
    QCOMPARE(sb->text(), QString("A&&B"));
}

void TestShell::fillTable() {
    TForm1 window;
    window.ALangRusExecute();
    // GPS mode adds the latitude and longitude columns, 7 and 8, which the coordinates checks
    // below read.
    window.SetGPSMode(true);
    window.ClearTable();
    for (int i = 0; i < 3; ++i)
        MeasurementArchive[i] = sample(100 + i, i == 1 ? 13 : 3);
    // The DeletedMark in the seconds field marks record 102 as deleted, and the date text gains
    // the deletion suffix.
    MeasurementArchive[2].Second = DeletedMark;
    RecordCount = 3;
    window.FillDataTable(1);
    GridModel* m = window.StringGrid1()->Model();
    // Two title rows plus three records. Row 1 of column 0 shows the record count in parentheses.
    QCOMPARE(m->RowCount(), 5);
    QCOMPARE(m->Cell(0, 1), QString("(3)"));
    // Newest first.
    QCOMPARE(m->Cell(0, 2), QString("102"));
    QCOMPARE(m->Cell(0, 4), QString("100"));
    // Order 1 lists the newest first, so row 2 is the deleted record 102 and row 3 is record 101
    // with its repaired month.
    QCOMPARE(m->Cell(1, 2), QString::fromUtf8(" 9:05:170 ( 3 мар 2020) - удалена"));
    QCOMPARE(m->Cell(1, 3), QString::fromUtf8(" 9:05:07 ( 3 янв 2020)"));
    // Russian cells use a decimal comma. Density has two decimals, and the temperature 21.25 has
    // one, shown as 21,3.
    QCOMPARE(m->Cell(2, 3), QString("2300,00"));
    QCOMPARE(m->Cell(3, 3), QString("4,2"));
    QCOMPARE(m->Cell(4, 3), QString::fromUtf8("Асфальт базовый"));
    QCOMPARE(m->Cell(5, 3), QString("21,3"));
    QCOMPARE(m->Cell(6, 3), QString("40"));
    QCOMPARE(m->Cell(7, 3), QString::fromUtf8("55°45'12,3\" СШ"));
    QCOMPARE(m->Cell(8, 3), QString::fromUtf8("37°36'36,6\" ЗД"));
    // The month is repaired in the archive itself, so a later save stores January.
    QCOMPARE(int(MeasurementArchive[1].Month), 1);

    // A language switch re-titles only; the data keep the language they were built in.
    window.ALangEngExecute();
    // Only the title rows follow the switch to English. The data rows keep the Russian month names
    // they were built with.
    QCOMPARE(m->Cell(1, 0), QString("Date, time"));
    QCOMPARE(m->Cell(1, 3), QString::fromUtf8(" 9:05:07 ( 3 янв 2020)"));
    // Re-titling (here by a resize) empties the count cell; the rows stay.
    window.resize(window.width() + 10, window.height());
    // FormResize re-titles the table, which clears the count cell, while the data rows stay.
    window.FormResize();
    QCOMPARE(m->Cell(0, 1), QString());
    QCOMPARE(m->RowCount(), 5);

    // The order 0 lists the archive as stored.
    window.FillDataTable(0);
    // With order 0, row 2 holds record 100, the first stored. The refill builds dates in the
    // current English format.
    QCOMPARE(m->Cell(0, 2), QString("100"));
    QCOMPARE(m->Cell(1, 3), QString(" 9:05:07 (Jan  3, 2020)"));
}

// A value derived from the records is one entry in the session: it follows the table's own
// columns in the table, on the clipboard and in the CSV export, record by record, and once its
// source is gone every output is as the records alone give it.
void TestShell::derivedColumnsFollowTheRecords() {
    TForm1 window;
    window.ALangEngExecute();
    QTemporaryDir dir;
    const std::vector<ArchiveRecord> three = {sample(100, 3), sample(101, 4), sample(102, 5)};
    // Three records are committed before any derived column exists. Their CSV becomes the
    // reference that the final export must match.
    window.CommitArchive(three.data(), 3, false);
    QVERIFY(window.Commands<vyz::ReportCommands>().ExportCsvTo(dir.filePath("before.csv")));
    // Snapshot of the first three 32-byte archive slots, to prove that adding a derived column
    // leaves the stored records untouched.
    const QByteArray rawBefore(reinterpret_cast<const char*>(MeasurementArchive), 3 * 32);

    MeasurementSession& session = MeasurementSession::Instance();
    // One derived column: a Russian and English title, a Russian and English unit, and a function
    // of the record's index and the language index. Here index 2 in English gives "km 20".
    session.SetDerivedColumns({{{"Пикет", "Station"}, {"м", "m"}, [](int index, int lang) {
                                    return std::string(lang == 0 ? "ПК " : "km ") +
                                           std::to_string(index * 10);
                                }}});
    GridModel* m = window.StringGrid1()->Model();
    QCOMPARE(m->ColCount(), 8);
    QCOMPARE(m->Cell(7, 0), QString("Station"));
    QCOMPARE(m->Cell(7, 1), QString("m"));
    // Newest first, each beside its own record.
    for (int row = 2; row < 5; ++row)
        QCOMPARE(m->Cell(7, row) + " " + m->Cell(0, row),
                 QString("km %1 %2").arg((4 - row) * 10).arg(100 + 4 - row));
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(MeasurementArchive), 3 * 32), rawBefore);

    window.Commands<vyz::ClipboardCommands>().CopyAll();
    const QStringList copied = QGuiApplication::clipboard()->text().split('\n');
    QVERIFY2(copied.value(0).endsWith("\tStation"), qPrintable(copied.value(0)));
    QVERIFY2(copied.value(2).startsWith("102\t") && copied.value(2).endsWith("\tkm 20"),
             qPrintable(copied.value(2)));

    QVERIFY(window.Commands<vyz::ReportCommands>().ExportCsvTo(dir.filePath("derived.csv")));
    const QList<QStringList> rows =
        ParseCsv(QString::fromUtf8(ReadAll(dir.filePath("derived.csv"))));
    // In the CSV the derived column follows the table's seven columns as "title, unit", ahead of
    // the Deleted column. Row 1 is the newest record.
    QCOMPARE(rows.value(0).mid(7), (QStringList{"Station, m", "Deleted"}));
    QCOMPARE(rows.value(1).value(0), QString("102"));
    QCOMPARE(rows.value(1).value(7), QString("km 20"));
    QCOMPARE(rows.value(3).value(7), QString("km 0"));

    // The report over the window's table given the session's derived columns (what the Print
    // command passes): each row ends with its record's derived cell, headed by title and units,
    // on a landscape page whose printable width the columns fill.
    ReportBinding binding(*window.StringGrid1(), session.DerivedColumns());
    report::Report& report = binding.CurrentReport();
    report.PrepareReport();
    const report::PreparedPage& page = report.Prepared().pages.value(0);
    QCOMPARE(page.page.orientation, QPageLayout::Landscape);
    QStringList ends;
    for (const report::PreparedBand& band : page.bands) {
        if (band.kind == report::BandKind::ReportTitle || band.objects.isEmpty()) continue;
        const report::PreparedObject& last = band.objects.last();
        // Every band's last object ends at the landscape page's printable right edge, 297 mm less
        // 5, so the columns fill the width.
        QVERIFY(std::fabs(last.rectMm.right() - (297 - 5)) < 0.01);
        if (band.kind != report::BandKind::PageFooter)
            ends << band.objects.first().text + " " + last.text;
    }
    // The first entry is the column-title band, with "№" and the derived title and unit. Then one
    // band per record, newest first, each ending in its own derived value.
    QCOMPARE(ends, (QStringList{"№ Station, m", "102 km 20", "101 km 10", "100 km 0"}));

    // A new commit is shown with its own derived values; then the source goes.
    window.CommitArchive(three.data(), 2, std::nullopt);
    QCOMPARE(m->Cell(7, 2), QString("km 10"));
    session.SetDerivedColumns({});
    QCOMPARE(m->ColCount(), 7);
    window.CommitArchive(three.data(), 3, std::nullopt);
    QVERIFY(window.Commands<vyz::ReportCommands>().ExportCsvTo(dir.filePath("after.csv")));
    // Once the derived column is removed and the three records are committed again, the export is
    // byte for byte the one made before any derived column existed.
    QCOMPARE(ReadAll(dir.filePath("after.csv")), ReadAll(dir.filePath("before.csv")));
}

void TestShell::fullArchiveFitsAndKeepsOrder() {
    // Run twice, once with the coordinate columns and once without.
    for (int plain = 0; plain < 2; ++plain) {
        TForm1 window;
        window.resize(700, 450);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.SetGPSMode(plain == 0);
        window.ClearTable();
        for (int i = 0; i < ArchiveCapacity; ++i)
            MeasurementArchive[i] = sample(i + 1, 5);
        RecordCount = ArchiveCapacity;
        window.FillDataTable(1);
        StringGrid* grid = window.StringGrid1();
        // A full archive gives one row per record plus the two title rows. The newest, numbered
        // ArchiveCapacity, comes first and record 1 comes last.
        QCOMPARE(grid->RowCount(), ArchiveCapacity + 2);
        QCOMPARE(grid->Model()->Cell(0, 2), QString::number(ArchiveCapacity));
        QCOMPARE(grid->Model()->Cell(0, ArchiveCapacity + 1), QString("1"));
        // After the fill the open command is enabled again, so the archive is no longer marked
        // busy.
        QVERIFY(window.AOpen->isEnabled());
        QCoreApplication::processEvents();
        // With the vertical scroll bar shown, the columns still fit side by side.
        QVERIFY(grid->verticalScrollBar()->isVisible());
        // A horizontal scroll range of 0 means the columns fit the viewport beside the vertical
        // scroll bar.
        QCOMPARE(grid->horizontalScrollBar()->maximum(), 0);
        QCOMPARE(grid->ColWidth(0), window.Widths().NumberColumnWidth());
        // Too narrow for every text: the date column gives up only what its dates leave unused.
        QVERIFY(grid->ColWidth(1) <= window.Widths().DateColumnWidth());
        // In the view, the date texts are column 0. The record numbers sit in the vertical header,
        // so the table's column 1 is the view's column 0.
        QVERIFY(grid->ColWidth(1) >= static_cast<QAbstractItemView*>(grid)->sizeHintForColumn(0));
        // Dragged columns are read where the operator put them, and stay there through a refill.
        grid->horizontalHeader()->moveSection(1, 0); // "Density" before "Date, time"
        QCOMPARE(grid->CellAt(1, 2), QString("2300,00"));
        window.ClearTable();
        window.FillDataTable(1);
        QCOMPARE(grid->CellAt(1, 2), QString("2300,00"));
        // ClearTable and a refill keep the operator's order, so the date is now read in the second
        // visual position.
        QCOMPARE(grid->CellAt(2, 2), QString::fromUtf8(" 9:05:07 ( 3 мая 2020)"));
    }
}

void TestShell::emptyArchive() {
    TForm1 window;
    window.ClearTable();
    // A cleared table has the two title rows plus one empty row. Filling from an empty archive
    // leaves only the titles and shows the count "(0)".
    QCOMPARE(window.StringGrid1()->RowCount(), 3);
    RecordCount = 0;
    window.FillDataTable(1);
    QCOMPARE(window.StringGrid1()->RowCount(), 2);
    QCOMPARE(window.StringGrid1()->Model()->Cell(0, 1), QString("(0)"));
}

void TestShell::gpsModeWritesKeyAndColumns() {
    TForm1 window;
    window.ALangEngExecute();
    window.SetGPSMode(true);
    // Each switch is written at once as "Y" or "N". Turning GPS mode off also clears the global
    // flag that the read-out and the table use.
    QCOMPARE(ini("Config", "GPSMode"), QString("Y"));
    QCOMPARE(window.StringGrid1()->ColCount(), 9);
    QCOMPARE(window.StringGrid1()->Model()->Cell(8, 0), QString("Longitude"));
    QCOMPARE(window.StringGrid1()->Model()->Cell(7, 1), QString("(GLONASS/GPS)"));
    window.SetGPSMode(false);
    QCOMPARE(ini("Config", "GPSMode"), QString("N"));
    QCOMPARE(window.StringGrid1()->ColCount(), 7);
    QVERIFY(!GPSModeFlag);
}

void TestShell::toolBarAndStatusBarLayout_data() {
    QTest::addColumn<int>("width");
    QTest::newRow("minimum") << 454;
    QTest::newRow("designed") << 482;
    QTest::newRow("wide") << 780;
}

void TestShell::toolBarAndStatusBarLayout() {
    QFETCH(int, width);
    TForm1 window;
    window.resize(width, 400);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(window.width(), width);
    auto* panel1 = window.findChild<QWidget*>("Panel1");
    auto* panel6 = window.findChild<QWidget*>("Panel6");
    auto* panel7 = window.findChild<QWidget*>("Panel7");
    // The tool bar panel starts 8 in from the left and 4 from the top, is 33 tall and is 14
    // narrower than the window.
    QCOMPARE(panel1->geometry(), QRect(8, 4, width - 14, 33));
    // Panel 7 is right-aligned in the tool bar, and panel 6 ends 20 pixels before it.
    QCOMPARE(panel7->x() + panel7->width(), panel1->width());
    QCOMPARE(panel6->x() + panel6->width() + 20, panel7->x());

    QStatusBar* bar = window.statusBar();
    // The status text panel gets what is left of the bar after the 140-wide progress panel and two
    // 20-wide panels.
    const int panel0 = bar->width() - 140 - 20 - 20;
    auto* sb = window.findChild<QPushButton*>("sbStatus");
    // The status button is inset 1 pixel left and 3 from the top inside its panel, and it is 2
    // narrower and 4 shorter than the panel.
    QCOMPARE(sb->geometry(), QRect(1, 3, panel0 - 2, bar->height() - 4));
    // The progress bar sits 3 pixels into its 140-wide panel and is 136 wide and 11 tall.
    QCOMPARE(window.ProgressBar1()->geometry(), QRect(panel0 + 3, 5, 136, 11));
    auto* link = window.findChild<QWidget*>("PanelShapeLink");
    // The link indicator follows the progress panel at an offset of 6, centred vertically for its
    // 13-pixel height.
    QCOMPARE(link->pos(), QPoint(panel0 + 140 + 6, (bar->height() - 13) / 2));

    // The table: 8 from the left, 14 narrower than the client area, 70 shorter.
    const int client = window.centralWidget()->height() + bar->height();
    QCOMPARE(window.StringGrid1()->geometry().left(), 8);
    QCOMPARE(window.StringGrid1()->width(), width - 14);
    QCOMPARE(window.StringGrid1()->height(), client - 70);
}

void TestShell::archiveBusyNests() {
    TForm1 window;
    // Busy marks nest: after two marks and one release the archive commands stay disabled, while
    // help stays available.
    window.SetArchiveBusy(true);
    window.SetArchiveBusy(true);
    window.SetArchiveBusy(false);
    QVERIFY(!window.ARead->isEnabled());
    QVERIFY(!window.ASave->isEnabled());
    QVERIFY(!window.APrint->isEnabled());
    QVERIFY(window.AHelp->isEnabled());
    // Only the release matching the last mark enables read, open and copy again.
    window.SetArchiveBusy(false);
    QVERIFY(window.ARead->isEnabled());
    QVERIFY(window.AOpen->isEnabled());
    QVERIFY(window.ACopyCtrlC->isEnabled());
}

void TestShell::columnsFitTheirTexts_data() {
    // A point size of 0 leaves the window's font unchanged. 16 tests that the widths follow a
    // larger font.
    QTest::addColumn<int>("pointSize"); // 0: the desktop's default font
    QTest::addColumn<bool>("coordinates");
    QTest::addColumn<int>("lang");
    QTest::newRow("default font, Russian, coordinates") << 0 << true << 0;
    QTest::newRow("default font, English, plain") << 0 << false << 1;
    QTest::newRow("large font, Russian, plain") << 16 << false << 0;
    QTest::newRow("large font, English, coordinates") << 16 << true << 1;
}

// The fixed columns are as wide as their widest texts need in the window's font (as the view
// itself measures cells and titles), and at a first start's width every title and every text is
// shown whole.
void TestShell::columnsFitTheirTexts() {
    QFETCH(int, pointSize);
    QFETCH(bool, coordinates);
    QFETCH(int, lang);
    TForm1 window;
    if (pointSize > 0) {
        QFont font = window.font();
        font.setPointSize(pointSize);
        window.setFont(font);
    }
    // The conditional expression is used only for its side effect, running one of the two language
    // switches.
    lang == 0 ? window.ALangRusExecute() : window.ALangEngExecute();
    window.SetGPSMode(coordinates);
    const int columns = coordinates ? 9 : 7;
    // WholeTableWidth gives the width a first start asks for, wide enough for every column at its
    // need. The screen may cap it, which "capped" below detects.
    window.resize(window.Widths().WholeTableWidth(columns), 500);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.ClearTable();
    int n = 0;
    // Twenty-four records cover every month, each both as a plain record and as a deleted one. The
    // date column is then measured against every month name and the deletion suffix.
    for (uint8_t month = 1; month <= 12; ++month)
        for (uint8_t second : {uint8_t(58), DeletedMark}) {
            ArchiveRecord r = sample(65535, month);
            r.Hour = 18;
            r.Minute = 58;
            r.Second = second;
            r.Day = 28;
            r.Year = 88;
            MeasurementArchive[n++] = r;
        }
    RecordCount = n;
    window.FillDataTable(1);
    window.FormResize();

    StringGrid* grid = window.StringGrid1();
    QHeaderView* header = grid->horizontalHeader();
    // The date column's need is the larger of its widest cell and its title, as the view itself
    // measures them.
    const int dateNeed = std::max(static_cast<QAbstractItemView*>(grid)->sizeHintForColumn(0),
                                  header->sectionSizeHint(0));
    QVERIFY2(grid->columnWidth(0) >= dateNeed,
             qPrintable(QString("%1 < %2").arg(grid->columnWidth(0)).arg(dateNeed)));
    // The date column may exceed its need by at most 10 pixels, so it is fitted and not merely
    // large.
    QVERIFY2(grid->columnWidth(0) <= dateNeed + 10,
             qPrintable(QString::number(grid->columnWidth(0))));
    // The vertical header shows the record numbers and must be at least as wide as it asks to be.
    QVERIFY2(grid->verticalHeader()->width() >= grid->verticalHeader()->sizeHint().width(),
             qPrintable(QString("%1 < %2 (%3)")
                            .arg(grid->verticalHeader()->width())
                            .arg(grid->verticalHeader()->sizeHint().width())
                            .arg(grid->verticalHeader()->sectionSizeHint(0))));
    // Every title and text whole, unless the screen is too narrow for that width.
    const bool capped = window.width() < window.Widths().WholeTableWidth(columns);
    // With the default font and no coordinates the table is narrower than the 454 minimum only if
    // this fails. A row that is capped must have a larger font or the coordinate columns.
    QVERIFY(capped || pointSize > 0 || coordinates || window.width() > 454);
    // Checks every view column after the date column, skipped when the screen capped the window's
    // width.
    for (int c = 1; c < columns - 1 && !capped; ++c) {
        const int need = std::max(static_cast<QAbstractItemView*>(grid)->sizeHintForColumn(c),
                                  header->sectionSizeHint(c));
        QVERIFY2(grid->columnWidth(c) >= need,
                 qPrintable(
                     QString("column %1: %2 < %3").arg(c + 1).arg(grid->columnWidth(c)).arg(need)));
    }
    // The other columns share the rest, all of it (with what the date column gives up when the
    // screen is too narrow).
    const int clientWidth = grid->verticalHeader()->width() + grid->viewport()->width();
    // The rule returns one width per table column, index 0 being the number column, from the
    // client width, the number column's width and the date width.
    const std::vector<int> rule = DistributeColumnWidths(
        columns, clientWidth, grid->verticalHeader()->width(), window.Widths().DateColumnWidth());
    // The view's columns 0 to columns-2 are summed against the rule's entries 1 to columns-1.
    // Equal totals show that the viewport's width is all handed out.
    int shared = grid->columnWidth(0), ruled = rule[1];
    for (int c = 2; c < columns; ++c) {
        shared += grid->columnWidth(c - 1);
        ruled += rule[c];
    }
    QCOMPARE(shared, ruled);
}

// The arrow of a bar too narrow for its commands is drawn by the program (both directions, a
// visible image at both sizes); every other standard image is still the style's own.
void TestShell::moreCommandsArrowIsTheProgramsOwn() {
    ProgramStyle style;
    QImage arrows[2];
    for (int i = 0; i < 2; ++i) {
        // The horizontal and vertical extension arrows are drawn by ProgramStyle, at 16 and 32
        // pixels.
        const QIcon icon = style.standardIcon(i == 0 ? QStyle::SP_ToolBarHorizontalExtensionButton
                                                     : QStyle::SP_ToolBarVerticalExtensionButton,
                                              nullptr, nullptr);
        for (int size : {16, 32}) {
            const QImage image = icon.pixmap(size, size).toImage();
            QCOMPARE(image.size(), QSize(size, size));
            int inked = 0;
            for (int y = 0; y < size; ++y)
                for (int x = 0; x < size; ++x)
                    inked += qAlpha(image.pixel(x, y)) > 128;
            // More than size pixels above half opacity, for example over 16 of the 256 at 16
            // pixels, shows a visible arrow and not an empty icon.
            QVERIFY2(inked > size, qPrintable(QString::number(inked)));
        }
        arrows[i] = icon.pixmap(16, 16).toImage();
    }
    QVERIFY(arrows[0] != arrows[1]);
    // The vertical arrow is the horizontal one turned by 90 degrees, so the two directions are the
    // same shape.
    QCOMPARE(arrows[1], arrows[0].transformed(QTransform().rotate(90)));
    const QIcon close = style.standardIcon(QStyle::SP_DialogCloseButton, nullptr, nullptr);
    const QIcon base =
        style.baseStyle()->standardIcon(QStyle::SP_DialogCloseButton, nullptr, nullptr);
    // Any other standard icon comes from the base style unchanged, shown here by the dialog close
    // icon.
    QCOMPARE(close.pixmap(16, 16).toImage(), base.pixmap(16, 16).toImage());
}

// QTEST_MAIN creates the application object and runs every private slot of TestShell. The moc
// include supplies the meta-object code for the two Q_OBJECT classes defined in this file.
QTEST_MAIN(TestShell)
#include "test_shell.moc"
