// The Open and Save commands on the real main window: the real file dialogs and message boxes,
// answered by the test as an operator would, against real files (and a real full or read-only
// tmpfs for the failures, which stop root too).
#include "core/platform/ini_file.h"
#include "core/platform/paths.h"
#include "core/record/archive_record.h"
#include "core/record/text_pair.h"
#include "core/session/measurement_file.h"
#include "shell/file_commands.h"
#include "shell/main_window.h"
#include "shell/status_window.h"
#include "support/modal_script.h"
#include "support/records.h"
#include "support/test_files.h"
#include "support/tmpfs_mount.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

using namespace vyz;
using namespace testsupport;

namespace {

// Records that make a plain file (no marker at the start) with months the table shows as stored.
QByteArray recordBytes(int count, quint32 seed) {
    // Each record is 32 bytes of seeded random data with three bytes set: byte 0 to the record's
    // index (truncated to a char), byte 1 to zero, and byte 6, the month, to 1 + i % 12. So the
    // first record always begins with a zero byte, and record 13 gets month 2.
    QByteArray out = RandomBytes(count * 32, seed);
    for (int i = 0; i < count; ++i) {
        out[i * 32] = char(i);
        out[i * 32 + 1] = 0;
        out[i * 32 + 6] = char(1 + i % 12);
    }
    return out;
}

QByteArray archiveBytes(int count) {
    // Copies the first count 32-byte records out of the global archive, so a comparison sees the
    // archive as the last command left it.
    return QByteArray(reinterpret_cast<const char*>(MeasurementArchive), count * 32);
}

void setArchive(const QByteArray& records, bool coordinates) {
    // Puts the archive in a known state before a command: the coordinates mode, the raw bytes
    // copied over the front of MeasurementArchive, and RecordCount as the number of whole 32-byte
    // records, e.g. 160 bytes give 5. The bytes must fit within the archive's capacity.
    Form1->SetGPSMode(coordinates);
    std::memcpy(MeasurementArchive, records.constData(), size_t(records.size()));
    RecordCount = int(records.size() / 32);
}

// Showing a record repairs a month above 12 to 1 in the archive; compare with that applied.
QByteArray monthsAsShown(QByteArray records) {
    // Offset 6 of each 32-byte record is the month byte. A value of 13 or more becomes 1, while 0
    // to 12 are left as they are, so 0x0D turns into 1 and 0x00 stays 0.
    for (int i = 6; i < records.size(); i += 32)
        if (uchar(records[i]) > 12) records[i] = 1;
    return records;
}

// The archive records a file holds, as the file format defines them (independent of the reader).
QByteArray expectedRecords(const QByteArray& file, bool coordinates, int count) {
    // Two layouts. A coordinates file is a 16-byte marker followed by whole 32-byte records, so
    // record 2 is file bytes 80 to 111. A plain file holds 24-byte records, so record 2 is bytes
    // 48 to 71, widened to 32 bytes with six zero bytes and two 0x77 bytes, the value init() fills
    // StagingRecord with.
    QByteArray out;
    for (int i = 0; i < count; ++i) {
        if (coordinates)
            out += file.mid(16 + i * 32, 32);
        else
            out += file.mid(i * 24, 24) + QByteArray(6, 0) + QByteArray(2, '\x77');
    }
    return out;
}

QString fileEntries(const QString& folder) {
    // Lists the names of all files, hidden ones included, sorted and joined with commas. Comparing
    // it with one name proves a command left no second file, such as a partial or temporary copy,
    // beside the one expected.
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name).join(',');
}

} // namespace

// The test functions share one main window, built in initTestCase, and the program's global
// archive, RecordCount and GPS mode. Each function sets its starting archive with setArchive, and
// init() resets the language, the stored file folder and StagingRecord before every data row.
class TestFileCommands : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void open_data();
    void open();
    void openCancelKeepsArchive();
    void openFailure_data();
    void openFailure();
    void openFailureRetryShowsDialogAgain();
    void commandLineFileRetry();
    void saveEmptyArchiveDoesNothing();
    void save_data();
    void save();
    void saveAndOpenAgain_data();
    void saveAndOpenAgain();
    void overwrite_data();
    void overwrite();
    void createFailure_data();
    void createFailure();
    void writeFailure_data();
    void writeFailure();
    void dialogsStartInFolderLastUsed();

private:
    // Returns the program folder set in initTestCase. init() stores it as the file folder, so the
    // Open and Save dialogs are expected to start here.
    QString dir() const { return QString::fromStdString(ProgramDir()); }
    // Holds the program folder for the whole run; it is removed when the test object is destroyed.
    QTemporaryDir programDir_;
    // Built once and used by every test function; nothing here deletes it.
    TForm1* form_ = nullptr;
};

void TestFileCommands::initTestCase() {
    QVERIFY(programDir_.isValid());
    // ProgramDir() is pointed at the temporary folder before the window exists, so dir() and every
    // file the tests make there stay inside it.
    InitProgramPaths(programDir_.path().toStdString());
    form_ = new TForm1;
    form_->show();
    // open() reads the history lines from this status window's Memo1, so the status window must be
    // attached before any Open runs.
    form_->SetFrmStatus(new TfrmStatus(form_));
}

void TestFileCommands::init() {
    // Runs before every data row. The language is English unless a row sets LangIndex to 0 for
    // Russian.
    LangIndex = 1;
    IniWrite("Config", "FileFolder", dir().toStdString()); // the dialogs start in dir()
    // expectedRecords expects 0x77 in the last two bytes of every record read from a plain file,
    // which is the same value filled in here.
    std::memset(&StagingRecord, 0x77, sizeof StagingRecord);
}

// What the history shows after the count of a file's records: what it held besides whole records
// the instrument could have written.
QStringList findings(int stray, int beyond, int implausible, int of) {
    // A count of zero leaves its line out. So findings(1, 0, 3, 3) gives the stray-byte line and
    // then the implausible line, and findings(0, 0, 0, 0) gives an empty list, as for a clean
    // file.
    QStringList lines;
    if (stray) lines << QString("bytes after the last whole record, not read: %1").arg(stray);
    if (beyond)
        lines << QString("records beyond the archive's capacity (2677), not read: %1").arg(beyond);
    if (implausible)
        lines << QString("records the instrument could not have written (time, material or "
                         "values out of range): %1 of %2")
                     .arg(implausible)
                     .arg(of);
    return lines;
}

void TestFileCommands::open_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("coordinates");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("lang");
    QTest::addColumn<QStringList>("found");

    // These are the 16 bytes that open a coordinates file. Rows put them in front of the records
    // to make coordinates content.
    const QByteArray m(reinterpret_cast<const char*>(CoordinatesMarker), 16);
    // Makes 3000 random 32-byte records. plain takes the first 24 bytes of each, the size of a
    // plain-file record, for 72000 bytes in all.
    const QByteArray records = recordBytes(3000, 1); // random bytes: no record is plausible
    QByteArray plain;
    for (int i = 0; i < 3000; ++i)
        plain += records.mid(i * 32, 24);
    QByteArray real; // records the instrument writes, one of them deleted
    for (int i = 0; i < 3; ++i) {
        // Each record is plausible: 23:03:59 on 31 December, material 16 and a density of 2310.5.
        // The middle one carries DeletedMark as its second, and the row still expects no finding,
        // so a deleted record is not counted as implausible.
        const ArchiveRecord r = MakeRecord({.number = 7 + i,
                                            .second = i == 1 ? int(DeletedMark) : 59,
                                            .minute = 3,
                                            .hour = 23,
                                            .day = 31,
                                            .month = 12,
                                            .year = 24,
                                            .material = 16,
                                            .density = 2310.5f});
        // Only the first 24 bytes of each record go into the file, the plain layout, giving 72
        // bytes and 3 records.
        real += QByteArray(reinterpret_cast<const char*>(&r), 24);
    }
    QTest::newRow("plain, 3 records of the instrument") << real << false << 3 << 1 << QStringList();
    // 16 + 96 = 112 bytes is three 32-byte records after the marker, and random bytes make all
    // three implausible.
    QTest::newRow("coordinates, 3 records, 112 bytes")
        << m + records.left(96) << true << 3 << 1 << findings(0, 0, 3, 3);
    // With LangIndex 0, the same file gives only the implausible line, in Russian, since no bytes
    // are stray and none lie beyond the capacity.
    QTest::newRow("Russian") << m + records.left(96) << true << 3 << 0
                             << QStringList{"записей, которых прибор не мог записать (время, "
                                            "материал или значения вне пределов): 3 из 3"};
    // 73 bytes are three 24-byte records (72 bytes) plus one stray byte.
    QTest::newRow("plain, 73 bytes") << plain.left(73) << false << 3 << 1 << findings(1, 0, 3, 3);
    QTest::newRow("empty") << QByteArray() << false << 0 << 1 << QStringList();
    // A single byte makes no record. It is reported as stray, and since nothing was read, no
    // implausible line follows.
    QTest::newRow("1 byte") << QByteArray("\x01") << false << 0 << 1 << findings(1, 0, 0, 0);
    // The marker alone still switches the mode to coordinates, with no records and nothing to
    // report.
    QTest::newRow("marker only") << m << true << 0 << 1 << QStringList();
    // 16 + 31 = 47 bytes: the 31 bytes after the marker fall short of one 32-byte record, so all
    // of them are stray.
    QTest::newRow("47 bytes with marker")
        << m + records.left(31) << true << 0 << 1 << findings(31, 0, 0, 0);
    // Only the first 2677 records fit, so 3000 - 2677 = 323 are reported as beyond the capacity.
    // All 2677 that are read are random and therefore implausible.
    QTest::newRow("3000 plain records")
        << plain << false << ArchiveCapacity << 1 << findings(0, 323, 2677, 2677);
    QTest::newRow("3000 coordinates records")
        << m + records << true << ArchiveCapacity << 1 << findings(0, 323, 2677, 2677);
    // "x" plus 9999 random bytes makes 10000 bytes, read as a plain file. 10000 / 24 = 416 records
    // use 9984 bytes, leaving 16 stray, and all 416 records are implausible.
    QTest::newRow("random bytes") << "x" + RandomBytes(9999, 2) << false << 10000 / 24 << 1
                                  << findings(16, 0, 416, 416);
}

void TestFileCommands::open() {
    QFETCH(QByteArray, content);
    QFETCH(bool, coordinates);
    QFETCH(int, count);
    QFETCH(int, lang);
    QFETCH(QStringList, found);
    LangIndex = int8_t(lang);
    // The archive starts with 5 records in the opposite mode, so the comparisons below show that
    // Open replaced both the records and the mode.
    setArchive(recordBytes(5, 3), !coordinates);
    const QString path = dir() + "/measured.vyz";
    QVERIFY(WriteFile(path, content));
    // Cleared so the history holds only the lines of this Open.
    form_->frmStatus()->Memo1()->clear();

    // The one step answers the open dialog with path. seen records each modal window met, and
    // unexpected must stay 0, so a second dialog or a message box fails the row.
    ModalScript script({choose(path)});
    form_->Commands<vyz::FileCommands>().Open();
    QCOMPARE(script.unexpected, 0);
    QCOMPARE(script.seen.size(), 1);
    const Seen& dialog = script.seen[0];
    QCOMPARE(dialog.kind, "dialog");
    QCOMPARE(dialog.save, false);
    // The dialog must start in the folder that init() stored.
    QCOMPARE(dialog.directory, dir());
    if (lang == 0) {
        QCOMPARE(dialog.title, "Открыть файл...");
        QCOMPARE(dialog.filters, QStringList({"Файлы VYZ-1 (*.vyz)", "Все файлы (*)"}));
    } else {
        QCOMPARE(dialog.title, "File Open...");
        QCOMPARE(dialog.filters, QStringList({"VYZ-1 files (*.vyz)", "All files (*)"}));
    }

    // count is what the file held, capped at ArchiveCapacity for the 3000-record rows.
    QCOMPARE(RecordCount.load(), count);
    QCOMPARE(GPSModeFlag.load(), coordinates);
    // Both sides go through monthsAsShown, since random month bytes above 12 are changed in the
    // archive when a record is shown.
    QCOMPARE(monthsAsShown(archiveBytes(count)),
             monthsAsShown(expectedRecords(content, coordinates, count)));
    // The history: where the records came from, their count, then what else the file held.
    QStringList history = form_->frmStatus()->Memo1()->toPlainText().split('\n');
    // Each history line keeps only what follows its first ": ". The rest may itself contain ": ",
    // as in "Readed records from disk: 3", and section keeps it whole.
    for (QString& line : history)
        line = line.section(": ", 1, -1);
    const QStringList expected =
        QStringList{
            QString(lang == 0 ? "Чтение из файла \"%1\"" : "Read from file \"%1\"").arg(path),
            QString(lang == 0 ? "Считано с диска записей: %1" : "Readed records from disk: %1")
                .arg(count)} +
        found;
    QCOMPARE(history, expected);
    // The status bar shows the last history line: the count line for a clean file, otherwise the
    // last finding.
    QCOMPARE(statusText(), expected.last());
}

void TestFileCommands::openCancelKeepsArchive() {
    const QByteArray before = recordBytes(4, 4);
    setArchive(before, true);
    form_->SetStatusBarGeneral("unchanged");
    // Cancelling the dialog must leave the records, the coordinates mode and the status bar text
    // exactly as they were.
    ModalScript script({cancelDialog()});
    form_->Commands<vyz::FileCommands>().Open();
    QCOMPARE(script.seen.size(), 1);
    QCOMPARE(script.unexpected, 0);
    QCOMPARE(RecordCount.load(), 4);
    QCOMPARE(GPSModeFlag.load(), true);
    QCOMPARE(archiveBytes(4), before);
    QCOMPARE(statusText(), "unchanged");
}

void TestFileCommands::openFailure_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("lang");
    QTest::newRow("vanished after the dialog") << "vanished" << 1;
    QTest::newRow("vanished, Russian") << "vanished" << 0;
    QTest::newRow("folder") << "folder" << 1;
    QTest::newRow("pipe") << "fifo" << 1;
    QTest::newRow("no read permission") << "unreadable" << 1;
}

void TestFileCommands::openFailure() {
    QFETCH(QString, kind);
    QFETCH(int, lang);
    LangIndex = int8_t(lang);
    const QByteArray before = recordBytes(4, 5);
    setArchive(before, true);
    // A temporary folder outside dir(), removed together with its contents at the end of the row.
    QTemporaryDir temp;
    const QString path = temp.filePath("x.vyz");

    QList<ModalScript::Step> steps;
    if (kind == "vanished") {
        QVERIFY(WriteFile(path, recordBytes(3, 6)));
        // The callback runs once the dialog has been answered, so the file is gone by the time
        // Open reads it.
        steps << choose(path, [path] { QFile::remove(path); });
    }
    if (kind == "folder") QVERIFY(QDir().mkdir(path));
    // A FIFO with no writer. The row expects the error box, not a read that waits for data.
    if (kind == "fifo") QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    if (kind == "unreadable") {
        // Permission bits do not stop root, so this row is skipped when running as root.
        if (::geteuid() == 0) QSKIP("root reads every file");
        QVERIFY(WriteFile(path, recordBytes(3, 6)));
        // Only the owner's write bit remains, so the owner cannot read the file.
        QVERIFY(QFile::setPermissions(path, QFile::WriteOwner));
    }
    // Every kind ends at the error box, answered with Cancel rather than its default Retry, so the
    // command stops there.
    steps << press(QMessageBox::Cancel);
    ModalScript script(steps);
    // Only the vanished file goes through the dialog. The others are opened by name, so the box is
    // their only modal.
    if (kind == "vanished")
        form_->Commands<vyz::FileCommands>().Open();
    else
        form_->Commands<vyz::FileCommands>().OpenFile(path);
    QCOMPARE(script.unexpected, 0);
    // left() of 0 means every scripted step was used.
    QCOMPARE(script.left(), 0);
    QVERIFY(!script.seen.isEmpty());
    const Seen& box = script.seen.last();
    QCOMPARE(box.kind, "box");
    const QString quoted = '"' + path + '"';
    QCOMPARE(box.title, lang == 0 ? "Ошибка чтения файла" : "Error reading file");
    QCOMPARE(box.text, (lang == 0 ? "Не могу открыть файл " : "Can not open file ") + quoted);
    QCOMPARE(box.status, (lang == 0 ? "Ошибка открытия файла " : "Error opening file ") + quoted);
    QCOMPARE(box.icon, QMessageBox::Warning);
    QCOMPARE(box.buttons, QMessageBox::Retry | QMessageBox::Cancel);
    QCOMPARE(box.defaultButton, QMessageBox::Retry);
    // A failed open leaves the archive, its count and its mode as setArchive left them.
    QCOMPARE(RecordCount.load(), 4);
    QCOMPARE(GPSModeFlag.load(), true);
    QCOMPARE(archiveBytes(4), before);
}

void TestFileCommands::openFailureRetryShowsDialogAgain() {
    const QString path = dir() + "/later.vyz";
    // Two 24-byte records, 48 bytes in a plain file, so the mode ends up false.
    const QByteArray content = recordBytes(2, 7).left(48);
    QVERIFY(WriteFile(path, content));
    // The file is gone when it is read and back before Retry is pressed.
    ModalScript script({choose(path, [path] { QFile::remove(path); }),
                        press(QMessageBox::Retry, [&] { WriteFile(path, content); }),
                        choose(path)});
    form_->Commands<vyz::FileCommands>().Open();
    QStringList kinds;
    for (const Seen& s : script.seen)
        kinds << s.kind;
    // Retry on the box after a dialog shows the dialog again rather than rereading the same name,
    // so the three modals appear in this order.
    QCOMPARE(kinds, QStringList({"dialog", "box", "dialog"}));
    QCOMPARE(script.unexpected, 0);
    // The rewritten file is read on the second choice: 2 records, plain.
    QCOMPARE(RecordCount.load(), 2);
    QCOMPARE(GPSModeFlag.load(), false);
}

void TestFileCommands::commandLineFileRetry() {
    // Without a dialog, Retry opens the same name again.
    QTemporaryDir temp;
    // The file does not exist yet when OpenFile runs.
    const QString path = temp.filePath("x.vyz");
    const QByteArray content = recordBytes(1, 8).left(24);
    // The first Retry meets the still-missing file and brings the box back. The second step writes
    // the 24-byte file before its Retry is pressed, so the third attempt reads one record.
    ModalScript script(
        {press(QMessageBox::Retry), press(QMessageBox::Retry, [&] { WriteFile(path, content); })});
    form_->Commands<vyz::FileCommands>().OpenFile(path);
    // Two boxes and no dialog.
    QCOMPARE(script.seen.size(), 2);
    QCOMPARE(script.unexpected, 0);
    QCOMPARE(RecordCount.load(), 1);
    QCOMPARE(archiveBytes(1).left(24), content);
}

void TestFileCommands::saveEmptyArchiveDoesNothing() {
    // With RecordCount 0, Save must show no modal at all, leave the status bar unchanged and
    // create no file in dir().
    RecordCount = 0;
    form_->SetStatusBarGeneral("unchanged");
    const QString before = fileEntries(dir());
    ModalScript script;
    form_->Commands<vyz::FileCommands>().Save();
    QCOMPARE(script.seen.size(), 0);
    QCOMPARE(statusText(), "unchanged");
    QCOMPARE(fileEntries(dir()), before);
}

// A name without the .vyz extension gets ".Vyz" added, so "result" becomes "result.Vyz" and
// "data.txt" becomes "data.txt.Vyz". "r.VYZ" is kept as typed, so an upper-case .VYZ counts as the
// extension.
void TestFileCommands::save_data() {
    QTest::addColumn<bool>("coordinates");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("saved");
    QTest::addColumn<int>("lang");
    QTest::newRow("coordinates, no extension") << true << 3 << "result"
                                               << "result.Vyz" << 1;
    QTest::newRow("plain, no extension") << false << 3 << "result"
                                         << "result.Vyz" << 1;
    QTest::newRow("upper-case extension kept") << true << 1 << "r.VYZ"
                                               << "r.VYZ" << 1;
    QTest::newRow("other extension") << false << 2 << "data.txt"
                                     << "data.txt.Vyz" << 1;
    // ArchiveCapacity records, the largest archive a save can write.
    QTest::newRow("full archive, coordinates") << true << ArchiveCapacity << "f"
                                               << "f.Vyz" << 1;
    QTest::newRow("full archive, plain") << false << ArchiveCapacity << "f"
                                         << "f.Vyz" << 1;
    QTest::newRow("Russian") << false << 2 << "замер"
                             << "замер.Vyz" << 0;
}

void TestFileCommands::save() {
    QFETCH(bool, coordinates);
    QFETCH(int, count);
    QFETCH(QString, typed);
    QFETCH(QString, saved);
    QFETCH(int, lang);
    LangIndex = int8_t(lang);
    // The file is chosen in a separate folder, so the dialog starting in dir() and the file
    // landing in target are checked separately.
    QTemporaryDir target;
    const QByteArray records = recordBytes(count, 9);
    setArchive(records, coordinates);

    ModalScript script({choose(target.filePath(typed))});
    form_->Commands<vyz::FileCommands>().Save();
    QCOMPARE(script.unexpected, 0);
    QCOMPARE(script.seen.size(), 1);
    const Seen& dialog = script.seen[0];
    QCOMPARE(dialog.title, lang == 0 ? "Сохранить файл..." : "File Save...");
    QCOMPARE(dialog.filters.size(), 2);
    QVERIFY(dialog.save);
    QVERIFY(dialog.confirmsOverwrite);
    QCOMPARE(dialog.directory, dir());
    // The save dialog offers Default.Vyz in its starting folder.
    QCOMPARE(dialog.text, dir() + "/Default.Vyz");

    // The expected file holds, for coordinates, the 16-byte marker and every 32-byte record whole:
    // 16 + 96 = 112 bytes for 3 records. For plain, it holds only the first 24 bytes of each
    // record: 72 bytes for 3.
    QByteArray expected;
    if (coordinates)
        expected = QByteArray("GLONASS/GPS\0\0\0\0\0", 16) + records;
    else
        for (int i = 0; i < count; ++i)
            expected += records.mid(i * 32, 24);
    QCOMPARE(ReadAll(target.filePath(saved)), expected);
    // Only the saved name is in target, so nothing partial or temporary is left beside it.
    QCOMPARE(fileEntries(target.path()), saved);
    QCOMPARE(statusText(),
             QString(lang == 0 ? "Сохранено на диск записей: %1" : "Saved to disk records: %1")
                 .arg(count));
    QCOMPARE(archiveBytes(count), records); // saving never changes the archive
    // The record count is unchanged too.
    QCOMPARE(RecordCount.load(), count);
}

void TestFileCommands::saveAndOpenAgain_data() {
    QTest::addColumn<bool>("coordinates");
    QTest::newRow("plain") << false;
    QTest::newRow("coordinates") << true;
}

void TestFileCommands::saveAndOpenAgain() {
    QFETCH(bool, coordinates);
    QTemporaryDir target;
    const QString path = target.filePath("trip.Vyz");
    const QByteArray records = recordBytes(50, 10);
    setArchive(records, coordinates);
    {
        ModalScript script({choose(path)});
        form_->Commands<vyz::FileCommands>().Save();
    }
    // Between the save and the open, the archive is replaced with 7 records in the other mode, so
    // the open has to bring back all 50 records and the saved mode.
    setArchive(recordBytes(7, 11), !coordinates);
    ModalScript script({choose(path)});
    form_->Commands<vyz::FileCommands>().Open();
    QCOMPARE(RecordCount.load(), 50);
    QCOMPARE(GPSModeFlag.load(), coordinates);
    for (int i = 0; i < 50; ++i) {
        const QByteArray got = archiveBytes(50).mid(i * 32, 32);
        // A plain file stores only 24 bytes of each record, so only those are compared in plain
        // mode.
        QCOMPARE(got.left(coordinates ? 32 : 24), records.mid(i * 32, coordinates ? 32 : 24));
    }
}

// A typed "result" is extended to "result.Vyz" by the program, which then asks its own question. A
// typed "result.Vyz" already names the existing file, so the dialog's own overwrite question comes
// first.
void TestFileCommands::overwrite_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("replaced");
    QTest::newRow("Yes") << "result" << int(QMessageBox::Yes) << true;
    QTest::newRow("No shows the dialog again") << "result" << int(QMessageBox::No) << false;
    QTest::newRow("Cancel") << "result" << int(QMessageBox::Cancel) << false;
    QTest::newRow("exact name: the dialog asks first")
        << "result.Vyz" << int(QMessageBox::Yes) << true;
}

void TestFileCommands::overwrite() {
    QFETCH(QString, typed);
    QFETCH(int, answer);
    QFETCH(bool, replaced);
    QTemporaryDir target;
    const QString path = target.filePath("result.Vyz");
    // This is the existing file the save will meet.
    QVERIFY(WriteFile(path, "old content"));
    const QByteArray records = recordBytes(2, 12);
    setArchive(records, true);
    // The question box is expected to take the window title as its title.
    form_->setWindowTitle("VYZ. Pavement quality tester");

    QList<ModalScript::Step> steps{choose(target.filePath(typed))};
    if (typed.endsWith(".Vyz")) steps << press(QMessageBox::Yes); // the dialog's own question
    steps << press(QMessageBox::StandardButton(answer));
    // No brings the dialog back, and this step cancels it.
    if (answer == QMessageBox::No) steps << cancelDialog();
    ModalScript script(steps);
    form_->Commands<vyz::FileCommands>().Save();
    QCOMPARE(script.unexpected, 0);
    QCOMPARE(script.left(), 0);

    // The index of the program's box in seen: 1 after the dialog, or 2 when the dialog's own
    // question came before it.
    const int ours = typed.endsWith(".Vyz") ? 2 : 1;
    const Seen& box = script.seen[ours];
    QCOMPARE(box.kind, "box");
    QCOMPARE(box.text, "File exists. Overwrite?");
    QCOMPARE(box.status, "File exists. Overwrite?");
    QCOMPARE(box.title, "VYZ. Pavement quality tester");
    QCOMPARE(box.icon, QMessageBox::Question);
    QCOMPARE(box.buttons, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    if (answer == QMessageBox::No) {
        // The dialog shows again with the name that was used.
        QCOMPARE(script.seen.last().kind, "dialog");
        // The dialog shows the full name with its added extension, not the typed "result".
        QCOMPARE(script.seen.last().text, path);
    }
    // Yes writes the coordinates layout over the old file. No and Cancel leave "old content" byte
    // for byte.
    QCOMPARE(ReadAll(path),
             replaced ? QByteArray("GLONASS/GPS\0\0\0\0\0", 16) + records : "old content");
    // Still one file, so no temporary or second copy is left in the folder.
    QCOMPARE(fileEntries(target.path()), "result.Vyz");
}

void TestFileCommands::createFailure_data() {
    QTest::addColumn<int>("answer");
    QTest::newRow("Abort") << int(QMessageBox::Abort);
    QTest::newRow("Retry shows the dialog again") << int(QMessageBox::Retry);
    QTest::newRow("Ignore goes on to the writes") << int(QMessageBox::Ignore);
}

void TestFileCommands::createFailure() {
    QFETCH(int, answer);
    // A 64 KiB tmpfs, mounted for this row only.
    TmpfsMount disk(64 * 1024);
    // Without root there is no mount, so the row is skipped.
    if (!disk.Mounted()) QSKIP("mounting a tmpfs needs root");
    const QString path = disk.Path() + "/a.Vyz";
    QVERIFY(WriteFile(path, "old content"));
    // The existing a.Vyz stays, but the read-only mount refuses to let it be rewritten, even by
    // root.
    QVERIFY(disk.MakeReadOnly());
    setArchive(recordBytes(3, 13), false);

    // The dialog gets "a", and the program adds .Vyz and meets the existing a.Vyz. Yes answers its
    // overwrite question, and the third step answers the create error box.
    QList<ModalScript::Step> steps{choose(disk.Path() + "/a"), press(QMessageBox::Yes),
                                   press(QMessageBox::StandardButton(answer))};
    // Retry brings the dialog back, and this step cancels it.
    if (answer == QMessageBox::Retry) steps << cancelDialog();
    // Ignore goes on to the writes, which fail on the read-only disk and bring a second box,
    // answered with Abort.
    if (answer == QMessageBox::Ignore) steps << press(QMessageBox::Abort);
    ModalScript script(steps);
    form_->Commands<vyz::FileCommands>().Save();
    QCOMPARE(script.unexpected, 0);
    QCOMPARE(script.left(), 0);

    // seen[2] is the box that comes after the dialog and the overwrite question.
    const Seen& box = script.seen[2];
    const QString text = "Can not create file. Perhaps there is no room on the disk";
    QCOMPARE(box.text, text);
    QCOMPARE(box.status, text);
    QCOMPARE(box.title, "Error writing to disk");
    QCOMPARE(box.icon, QMessageBox::Warning);
    QCOMPARE(box.buttons, QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore);
    QCOMPARE(box.defaultButton, QMessageBox::Retry);
    if (answer == QMessageBox::Retry) QCOMPARE(script.seen[3].kind, "dialog");
    if (answer == QMessageBox::Ignore)
        QCOMPARE(script.seen[3].text, "Unable to write file. Perhaps there is no room on the disk");
    // No answer lets the old content be lost.
    QCOMPARE(ReadAll(path), QByteArray("old content"));
    // No success is reported, whatever the answer.
    QVERIFY(!statusText().startsWith("Saved"));
}

void TestFileCommands::writeFailure_data() {
    QTest::addColumn<bool>("coordinates");
    QTest::addColumn<int>("answer");
    for (bool c : {false, true}) {
        const char* layout = c ? "coordinates" : "plain";
        QTest::addRow("%s, Abort", layout) << c << int(QMessageBox::Abort);
        QTest::addRow("%s, Ignore", layout) << c << int(QMessageBox::Ignore);
        QTest::addRow("%s, Retry after making room", layout) << c << int(QMessageBox::Retry);
    }
}

void TestFileCommands::writeFailure() {
    QFETCH(bool, coordinates);
    QFETCH(int, answer);
    // A 128 KiB tmpfs. With the 112 KiB filler, about 16 KiB are left, while a full archive needs
    // 2677 × 24 = 64248 bytes plain or 16 + 2677 × 32 = 85680 bytes with coordinates. So the write
    // fails for both layouts.
    TmpfsMount disk(128 * 1024);
    if (!disk.Mounted()) QSKIP("mounting a tmpfs needs root");
    const QString path = disk.Path() + "/a.Vyz";
    const QString filler = disk.Path() + "/filler";
    QVERIFY(WriteFile(path, "old content"));
    QVERIFY(WriteFile(filler, QByteArray(112 * 1024, 'f')));
    const QByteArray records = recordBytes(ArchiveCapacity, 14);
    setArchive(records, coordinates);

    // Yes answers the overwrite question, and the third step answers the write error box. Removing
    // the filler as that box is answered frees 112 KiB, enough for either layout on Retry.
    ModalScript script({choose(disk.Path() + "/a"), press(QMessageBox::Yes),
                        press(QMessageBox::StandardButton(answer), [filler] {
                            QFile::remove(
                                filler); // the room is there for every answer; only Retry uses it
                        })});
    form_->Commands<vyz::FileCommands>().Save();
    QCOMPARE(script.unexpected, 0);
    QCOMPARE(script.left(), 0);
    // seen[2] is the box that comes after the dialog and the overwrite question.
    const Seen& box = script.seen[2];
    const QString text = "Unable to write file. Perhaps there is no room on the disk";
    QCOMPARE(box.text, text);
    QCOMPARE(box.status, text);
    QCOMPARE(box.title, "Error writing to disk");
    QCOMPARE(box.icon, QMessageBox::Warning);
    QCOMPARE(box.buttons, QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore);
    QCOMPARE(box.defaultButton, QMessageBox::Retry);

    if (answer == QMessageBox::Retry) {
        QByteArray expected;
        if (coordinates)
            expected = QByteArray("GLONASS/GPS\0\0\0\0\0", 16) + records;
        else
            for (int i = 0; i < ArchiveCapacity; ++i)
                expected += records.mid(i * 32, 24);
        // Retry after the room is freed writes the whole file in place of the old content.
        QCOMPARE(ReadAll(path), expected);
        QCOMPARE(statusText(), QString("Saved to disk records: %1").arg(ArchiveCapacity));
    } else {
        // The file that was there is kept whole, and no success is reported.
        QCOMPARE(ReadAll(path), QByteArray("old content"));
        // The status bar keeps the error text.
        QCOMPARE(statusText(), text);
    }
    // Only a.Vyz remains: the filler is gone and no partial or temporary file is left.
    QCOMPARE(fileEntries(disk.Path()), "a.Vyz");
}

// The dialogs start in the folder last chosen in either of them, kept in the settings file; with
// none (or one that is gone) in the documents folder, and without that in the home folder.
void TestFileCommands::dialogsStartInFolderLastUsed() {
    // Three temporary folders: a home with a Documents folder inside it, the folder a file is
    // opened from, and the folder a file is saved to.
    QTemporaryDir home, opened, saved;
    const QString documents = home.filePath("Documents");
    QVERIFY(QDir().mkdir(documents));
    // HOME and XDG_CONFIG_HOME are saved here so they can be restored at the end. Both point into
    // the temporary home, so the documents folder is looked up there and expected as
    // home/Documents.
    const QByteArray oldHome = qgetenv("HOME"), oldConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(".config")));
    // An empty folder setting counts as nothing stored.
    IniWrite("Config", "FileFolder", "");
    const QString file = opened.filePath("measured.vyz");
    QVERIFY(WriteFile(file, recordBytes(2, 20).left(48)));

    QStringList started; // the folder each dialog started in
    // Runs one command with one scripted step and records the folder its dialog started in. For
    // Save, it also checks that the offered name is Default.Vyz in that folder.
    auto run = [&](bool save, ModalScript::Step step) {
        ModalScript script({step});
        save ? form_->Commands<vyz::FileCommands>().Save()
             : form_->Commands<vyz::FileCommands>().Open();
        QCOMPARE(script.seen.size(), 1);
        started << script.seen[0].directory;
        if (save) QCOMPARE(script.seen[0].text, script.seen[0].directory + "/Default.Vyz");
    };
    run(false, choose(file));                    // nothing stored: the documents folder
    run(true, choose(saved.filePath("result"))); // where the file was opened
    run(false, cancelDialog());                  // where it was saved
    run(false, cancelDialog());                  // a cancelled dialog changes nothing
    // Removing the stored folder makes the next dialog fall back.
    QVERIFY(QDir(saved.path()).removeRecursively());
    run(false, cancelDialog()); // the stored folder is gone: documents again
    QVERIFY(QDir(documents).removeRecursively());
    run(false, cancelDialog()); // no documents folder: home
    qputenv("HOME", oldHome);
    // XDG_CONFIG_HOME is unset again when it was not set before, rather than left set to an empty
    // value.
    oldConfig.isNull() ? qunsetenv("XDG_CONFIG_HOME") : qputenv("XDG_CONFIG_HOME", oldConfig);

    QCOMPARE(started, QStringList({documents, opened.path(), saved.path(), saved.path(), documents,
                                   home.path()}));
    // The setting still names the removed save folder, so neither cancelling nor falling back
    // changes it.
    QCOMPARE(QString::fromStdString(IniRead("Config", "FileFolder", std::nullopt, 4097)),
             saved.path());
}

// QTEST_MAIN builds the QApplication the window needs and runs the test functions in declaration
// order.
QTEST_MAIN(TestFileCommands)
#include "test_file_commands.moc"
