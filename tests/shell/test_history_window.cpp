// The history in the real main window (offscreen): a damaged history file at start, opened files
// stored through the one commit, a search result and a read-out loaded into the table with the
// report exported from it and read back by pdftotext, a read-out deleted after the question, a
// full database that still lets the read-out reach the table, the server's state shown, the
// projects and lots listed and a lot loaded, and records changed after they were stored refused.
#include "core/device/usb/usb_shared.h"
#include "core/history/history_lot_editor.h"
#include "core/history/history_service.h"
#include "core/output/report_binding.h"
#include "core/platform/paths.h"
#include "core/record/archive_record.h"
#include "core/record/record_text.h"
#include "core/record/text_pair.h"
#include "core/report/report_export.h"
#include "core/session/measurement_file.h"
#include "gui/history/history_window.h"
#include "gui/table/string_grid.h"
#include "shell/file_commands.h"
#include "shell/history_commands.h"
#include "shell/main_window.h"
#include "support/history_fixture.h"
#include "support/modal_script.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QSqlQuery>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

using namespace vyz;
using namespace vyz::history;
using namespace testsupport;

namespace {

// Writes count records from test::HistoryRecord, numbered from first, in the layout
// SerializeArchive makes for the given mode. It returns the path so the call can be passed
// straight to OpenFile.
QString writeVyz(const QString& path, int count, int first, bool coordinates) {
    std::vector<ArchiveRecord> records;
    for (int i = 0; i < count; ++i)
        records.push_back(test::HistoryRecord(first + i));
    const std::vector<uint8_t> bytes = SerializeArchive(records.data(), count, coordinates);
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
    return path;
}

// The data rows of the main table, as texts.
QList<QStringList> tableRows() {
    // Reads from the global main form's table. Data starts at row 2, so the rows above it are
    // skipped and an empty table gives an empty list.
    QList<QStringList> rows;
    GridModel* m = Form1->StringGrid1()->Model();
    for (int r = 2; r < m->RowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < m->ColCount(); ++c)
            cells << m->Cell(c, r);
        rows << cells;
    }
    return rows;
}

// Returns the texts a table row is expected to hold for a record, made by RecordRowTexts in the
// current language, so comparisons follow LangIndex.
QStringList rowTexts(const ArchiveRecord& record, bool coordinates) {
    RowTexts texts;
    RecordRowTexts(record, LangIndex.load(), coordinates, texts);
    QStringList cells;
    for (int c = 0; c < texts.count; ++c)
        cells << QString::fromUtf8(texts.cell[size_t(c)]);
    return cells;
}

} // namespace

// The test functions run in declaration order on one main window and one history database. Each
// builds on what earlier ones stored: three read-outs after the first function, two after the
// delete, and so on.
class TestHistoryWindow : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void openedFilesStoredOnce();
    void searchResultLoadedAndReported();
    void readoutLoadedAsRead();
    void deleteAsksFirst();
    void fullDatabaseStillFillsTable();
    void serverStateShown();
    void readoutStoredWithIdentity();
    void lotsListedAndLoaded();
    void alteredRecordsNotLoaded();

private:
    // Opens the history window through its command and finds it by object name. It returns null if
    // no such child exists.
    HistoryWindow* window();
    QTemporaryDir programDir_;
    TForm1* form_ = nullptr;
    // The table as the first opening of "road 7.vyz" left it, compared later with the same
    // read-out loaded back.
    QList<QStringList> firstOpened_;
};

void TestHistoryWindow::initTestCase() {
    QVERIFY(programDir_.isValid());
    InitProgramPaths(programDir_.path().toStdString());
    LangIndex = 1;
    // A history file damaged before the start: moved aside, the operator told, a new one made.
    const QString path = DefaultDatabasePath();
    QFile damaged(path);
    QVERIFY(damaged.open(QIODevice::WriteOnly));
    damaged.write("not a database at all");
    damaged.close();
    form_ = new TForm1;
    form_->show();
    // Ok answers the one message telling the operator about the damaged file.
    ModalScript script({press(QMessageBox::Ok)});
    form_->Commands<HistoryCommands>().Start();
    QCOMPARE(script.seen.size(), 1);
    QVERIFY2(script.seen[0].text.contains(QStringLiteral("is not a history database")),
             qPrintable(script.seen[0].text));
    QCOMPARE(script.seen[0].status, script.seen[0].text);
    // A new, open database takes the damaged one's place.
    QVERIFY(Service() && Service()->IsOpen());
    // The damaged file is kept aside as exactly one copy with the "damaged-" name, its bytes
    // unchanged.
    const QStringList aside =
        QDir(programDir_.path()).entryList({QStringLiteral("History.sqlite.damaged-*")});
    QCOMPARE(aside.size(), 1);
    QFile kept(programDir_.filePath(aside[0]));
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), QByteArray("not a database at all"));
}

void TestHistoryWindow::cleanupTestCase() {
    // The form is deleted only here, at the end of the run.
    delete form_;
}

HistoryWindow* TestHistoryWindow::window() {
    form_->Commands<HistoryCommands>().Show();
    auto* w = form_->findChild<HistoryWindow*>(QStringLiteral("frmHistory"));
    return w;
}

void TestHistoryWindow::openedFilesStoredOnce() {
    // 300 coordinates records numbered from 0, written in the program folder.
    const QString path = writeVyz(programDir_.filePath(QStringLiteral("road 7.vyz")), 300, 0, true);
    form_->Commands<vyz::FileCommands>().OpenFile(path);
    // Kept for readoutLoadedAsRead to compare against.
    firstOpened_ = tableRows();
    QCOMPARE(firstOpened_.size(), 300);
    HistoryDb& db = Service()->Local();
    std::vector<ReadoutInfo> list = db.Readouts();
    QCOMPARE(list.size(), size_t(1));
    QCOMPARE(list[0].source, path);
    QCOMPARE(list[0].kind, QStringLiteral("file"));
    QCOMPARE(list[0].count, 300);
    QVERIFY(list[0].coordinates);
    // The same file again: listed again, no record added.
    form_->Commands<vyz::FileCommands>().OpenFile(path);
    QCOMPARE(db.Readouts().size(), size_t(2));
    QCOMPARE(db.RecordTotal(), 300);
    // A plain file of other records.
    form_->Commands<vyz::FileCommands>().OpenFile(
        writeVyz(programDir_.filePath(QStringLiteral("plain.vyz")), 100, 1000, false));
    QCOMPARE(db.Readouts().size(), size_t(3));
    QCOMPARE(db.RecordTotal(), 400);
}

void TestHistoryWindow::searchResultLoadedAndReported() {
    HistoryWindow* w = window();
    QVERIFY(w && w->isVisible());
    auto* readouts = w->findChild<QTableWidget*>(QStringLiteral("Readouts"));
    // The three read-outs left by openedFilesStoredOnce.
    QCOMPARE(readouts->rowCount(), 3);
    // Records of 5 to 20 February 2024 made of "Asphalt 4".
    w->findChild<QCheckBox*>(QStringLiteral("chkFrom"))->setChecked(true);
    w->findChild<QDateEdit*>(QStringLiteral("dateFrom"))->setDate(QDate(2024, 2, 5));
    w->findChild<QCheckBox*>(QStringLiteral("chkTo"))->setChecked(true);
    w->findChild<QDateEdit*>(QStringLiteral("dateTo"))->setDate(QDate(2024, 2, 20));
    auto* material = w->findChild<QComboBox*>(QStringLiteral("cmbMaterial"));
    // Selects the combo item whose data is 4, the material index the expected records are filtered
    // on.
    material->setCurrentIndex(material->findData(4));
    QTest::mouseClick(w->findChild<QPushButton*>(QStringLiteral("btnSearch")), Qt::LeftButton);

    // The expected list is built independently of the search: the 300 coordinates records as
    // written and the plain ones after StoredBytes with coordinates false. The second opening of
    // "road 7.vyz" added no records, so none appears twice.
    std::vector<ArchiveRecord> expected; // newest first, as the search lists them
    for (int i = 0; i < 300; ++i) {
        const ArchiveRecord r = test::HistoryRecord(i);
        if (r.Month == 2 && r.Day >= 5 && r.Day <= 20 && r.MaterialIndex == 4)
            expected.push_back(r);
    }
    for (int i = 1000; i < 1100; ++i) {
        ArchiveRecord r = StoredBytes(test::HistoryRecord(i), false);
        if (r.Month == 2 && r.Day >= 5 && r.Day <= 20 && r.MaterialIndex == 4)
            expected.push_back(r);
    }
    // Sorted newest MeasuredAt first; records measured at the same moment fall back to the higher
    // RecordNo first.
    std::sort(expected.begin(), expected.end(), [](const ArchiveRecord& a, const ArchiveRecord& b) {
        return MeasuredAt(a) != MeasuredAt(b) ? MeasuredAt(a) > MeasuredAt(b)
                                              : a.RecordNo > b.RecordNo;
    });
    // At least two are needed, so the two-row selection below has rows to pick.
    QVERIFY(expected.size() >= 2);
    auto* found = w->findChild<QTableWidget*>(QStringLiteral("Found"));
    QCOMPARE(found->rowCount(), int(expected.size()));
    QCOMPARE(w->findChild<QLabel*>(QStringLiteral("lblFound"))->text(),
             QStringLiteral("Records found: %1").arg(expected.size()));

    // No selection loads the whole result; the table lists it newest first.
    found->clearSelection();
    QTest::mouseClick(w->findChild<QPushButton*>(QStringLiteral("btnLoadRecords")), Qt::LeftButton);
    const QList<QStringList> rows = tableRows();
    QCOMPARE(rows.size(), int(expected.size()));
    // The table is in coordinates mode because some loaded records came from the coordinates file,
    // so every row is compared with coordinates texts.
    const bool coordinates = GPSModeFlag.load();
    QVERIFY(coordinates); // some came from a coordinates file
    for (int i = 0; i < rows.size(); ++i)
        QCOMPARE(rows[i], rowTexts(expected[size_t(i)], true));
    QCOMPARE(form_->findChild<QPushButton*>(QStringLiteral("sbStatus"))->text(),
             QStringLiteral("Records loaded from the history: %1").arg(expected.size()));
    // Loading from the history stores nothing new.
    QCOMPARE(Service()->Local().Readouts().size(), size_t(3));

    // The report of the loaded records, exported to PDF and read back.
    ReportBinding binding(*form_->StringGrid1());
    report::Report& rep = binding.CurrentReport();
    rep.PrepareReport();
    const QString pdf = programDir_.filePath(QStringLiteral("history.pdf"));
    QVERIFY(report::ExportReport(report::ExportFormat::Pdf, rep.Prepared(), pdf).ok());
    // pdftotext must be on the path. -layout keeps a row's cells on one text line, and "-" sends
    // the text to standard output.
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), QStringLiteral("-enc"),
                                          QStringLiteral("UTF-8"), pdf, QStringLiteral("-")});
    QVERIFY(p.waitForFinished(60000));
    QCOMPARE(p.exitCode(), 0);
    const QStringList lines = QString::fromUtf8(p.readAllStandardOutput()).split(u'\n');
    // next is the table row being looked for. A text line counts for it only when the four cells
    // appear in order, each after the end of the previous match, so other lines are passed over
    // and rows must appear in table order.
    int next = 0;
    for (const QString& line : lines) {
        if (next == rows.size()) break;
        const QString simple = line.simplified();
        const QStringList& row = rows[next];
        // Number, density, material and depth of the row, in this order on one line.
        int from = 0;
        bool all = true;
        for (const QString& cell : {row[0], row[2], row[4], row[6]}) {
            const int at = simple.indexOf(cell.simplified(), from);
            if (at < 0) {
                all = false;
                break;
            }
            from = at + int(cell.simplified().size());
        }
        if (all) ++next;
    }
    QCOMPARE(next, rows.size());

    // A selection of two rows loads just those two.
    found->clearSelection();
    // Row 1 is selected first in the current mode; MultiSelection then lets selectRow(0) add to
    // that selection rather than replace it.
    found->selectRow(1);
    found->setSelectionMode(QAbstractItemView::MultiSelection);
    found->selectRow(0);
    QTest::mouseClick(w->findChild<QPushButton*>(QStringLiteral("btnLoadRecords")), Qt::LeftButton);
    const QList<QStringList> two = tableRows();
    QCOMPARE(two.size(), 2);
    // The two rows come in result order, newest first, not in the order they were selected.
    QCOMPARE(two[0], rowTexts(expected[0], true));
    QCOMPARE(two[1], rowTexts(expected[1], true));
    // ExtendedSelection is set back for the tests that use this window later.
    found->setSelectionMode(QAbstractItemView::ExtendedSelection);
}

void TestHistoryWindow::readoutLoadedAsRead() {
    HistoryWindow* w = window();
    auto* readouts = w->findChild<QTableWidget*>(QStringLiteral("Readouts"));
    // Newest first: row 2 is the first opening of "road 7.vyz".
    QVERIFY(readouts->item(2, 1)->text().endsWith(QStringLiteral("road 7.vyz")));
    readouts->selectRow(2);
    QTest::mouseClick(w->findChild<QPushButton*>(QStringLiteral("btnLoadReadout")), Qt::LeftButton);
    // Loading that read-out restores exactly the rows the first opening showed.
    QCOMPARE(tableRows(), firstOpened_);
    QVERIFY(GPSModeFlag.load());
}

void TestHistoryWindow::deleteAsksFirst() {
    HistoryWindow* w = window();
    auto* readouts = w->findChild<QTableWidget*>(QStringLiteral("Readouts"));
    readouts->selectRow(0); // the plain file
    {
        // No leaves the read-out list unchanged. The question defaults to No and names the file.
        ModalScript script({press(QMessageBox::No)});
        QTest::mouseClick(w->findChild<QPushButton*>(QStringLiteral("btnDeleteReadout")),
                          Qt::LeftButton);
        QCOMPARE(script.seen.size(), 1);
        QCOMPARE(script.seen[0].defaultButton, QMessageBox::No);
        QVERIFY(script.seen[0].text.contains(QStringLiteral("plain.vyz")));
        QCOMPARE(Service()->Local().Readouts().size(), size_t(3));
    }
    ModalScript script({press(QMessageBox::Yes)});
    QTest::mouseClick(w->findChild<QPushButton*>(QStringLiteral("btnDeleteReadout")),
                      Qt::LeftButton);
    // Yes removes the read-out and, with it, the 100 plain records, bringing the total back to
    // 300.
    QCOMPARE(Service()->Local().Readouts().size(), size_t(2));
    QCOMPARE(readouts->rowCount(), 2);
    QCOMPARE(Service()->Local().RecordTotal(), 300);
}

void TestHistoryWindow::fullDatabaseStillFillsTable() {
    HistoryDb& db = Service()->Local();
    // Runs SQL directly on the history's own connection.
    QSqlQuery q(db.Database());
    QVERIFY(q.exec(QStringLiteral("PRAGMA page_count")) && q.next());
    const qint64 pages = q.value(0).toLongLong();
    // Allows one page more than the file has, so storing a full read-out runs out of room.
    QVERIFY(q.exec(QStringLiteral("PRAGMA max_page_count = %1").arg(pages + 1)));
    // 2677 new records numbered from 5000, more than one spare page can hold.
    form_->Commands<vyz::FileCommands>().OpenFile(
        writeVyz(programDir_.filePath(QStringLiteral("full.vyz")), ArchiveCapacity, 5000, true));
    // The table is filled even though the read-out could not be stored.
    QCOMPARE(tableRows().size(), ArchiveCapacity);
    const QString status = form_->findChild<QPushButton*>(QStringLiteral("sbStatus"))->text();
    QVERIFY2(
        status.startsWith(QStringLiteral("History: the read-out was not stored in the history")),
        qPrintable(status));
    // Nothing of it was stored: still two read-outs and 300 records.
    QCOMPARE(db.Readouts().size(), size_t(2));
    QCOMPARE(db.RecordTotal(), 300);
    // The page limit is lifted again so the later tests can store.
    QVERIFY(q.exec(QStringLiteral("PRAGMA max_page_count = 1073741823")));
}

void TestHistoryWindow::serverStateShown() {
    HistoryWindow* w = window();
    auto* state = w->findChild<QLabel*>(QStringLiteral("lblServerState"));
    // No server is configured at first.
    QCOMPARE(state->text(), QStringLiteral("Server: not set"));
    // A server nobody answers on: the window stays responsive and says so, with the queue.
    ServerSettings s;
    s.enabled = true;
    s.server.host = QStringLiteral("127.0.0.1");
    // Port 1 on this machine, where nothing is expected to answer.
    s.server.port = 1;
    s.server.database = QStringLiteral("vyz");
    s.server.user = QStringLiteral("vyz");
    Service()->ApplyServerSettings(s);
    // Waits up to 20 seconds for the failed connection to show.
    QTRY_VERIFY_WITH_TIMEOUT(state->text().startsWith(QStringLiteral("Server unreachable")), 20000);
    // The two read-outs held locally are counted as queued for the server.
    QVERIFY2(state->text().endsWith(QStringLiteral("Queued for the server: 2")),
             qPrintable(state->text()));
    // Empty settings turn the server off again.
    Service()->ApplyServerSettings({});
    QTRY_COMPARE(state->text(), QStringLiteral("Server: not set"));
}

// A read-out's commit carries its source and the identity the instrument sent, which is kept
// (without its trailing blanks).
void TestHistoryWindow::readoutStoredWithIdentity() {
    std::vector<ArchiveRecord> records;
    for (int i = 0; i < 7; ++i)
        records.push_back(test::HistoryRecord(9000 + i));
    const size_t before = Service()->Local().Readouts().size();
    // A plain serial read-out of seven records with the instrument's identity, trailing blanks
    // included.
    form_->CommitArchive(
        records.data(), int(records.size()), false,
        {ArchiveSource::Serial, QStringLiteral("ttyUSB0"), QString::fromUtf8("ВИЗ-1 №5  ")});
    QCOMPARE(tableRows().size(), 7);
    const std::vector<ReadoutInfo> list = Service()->Local().Readouts();
    QCOMPARE(list.size(), before + 1);
    // The newest read-out is first in the list.
    QCOMPARE(list[0].instrument, QString::fromUtf8("ВИЗ-1 №5"));
    QCOMPARE(list[0].kind, QStringLiteral("serial"));
    QCOMPARE(list[0].source, QStringLiteral("ttyUSB0"));
    QCOMPARE(list[0].count, 7);
    QVERIFY(!list[0].coordinates);
    // An empty read-out is not a read-out worth keeping.
    form_->CommitArchive(nullptr, 0, std::nullopt, {ArchiveSource::Usb, QStringLiteral("USB")});
    QCOMPARE(Service()->Local().Readouts().size(), before + 1);
}

void TestHistoryWindow::lotsListedAndLoaded() {
    HistoryService* service = Service();
    LotStore& lots = service->Lots();
    Project p{{},
              QStringLiteral("Дорога 7"),
              QStringLiteral("Заказчик"),
              QStringLiteral("R-7"),
              QStringLiteral("EPSG:32637")};
    // SaveProject fills p.uid, which the lots then use as their project.
    QVERIFY(lots.SaveProject(p));
    Lot lot;
    lot.projectUid = p.uid;
    lot.name = QStringLiteral("Lot 1");
    lot.layer = QStringLiteral("top");
    lot.material = QStringLiteral("SMA 16");
    lot.from = QDate(2024, 5, 6);
    lot.to = QDate(2024, 5, 9);
    QVERIFY(lots.SaveLot(lot));
    // A lot with only a name and a project, used for the empty case below.
    Lot empty{};
    empty.projectUid = p.uid;
    empty.name = QStringLiteral("Lot 2");
    QVERIFY(lots.SaveLot(empty));
    // The first opening of "road 7.vyz" joins the lot, then its first 50 records leave it.
    const std::vector<ReadoutInfo> readouts = service->Local().Readouts();
    // The list is newest first, so its last entry is the first opening of "road 7.vyz".
    const ReadoutInfo& road7 = readouts.back();
    QVERIFY(road7.source.endsWith(QStringLiteral("road 7.vyz")));
    LotEditor editor(service->Local(), lot.uid);
    // The service is told of the editor's changes, so the window's lot counts follow them.
    connect(&editor, &LotEditor::Changed, service, &HistoryService::LotsEdited);
    // All 300 records of the read-out join the lot.
    QCOMPARE(editor.AddReadout(road7.id).moved, 300);
    std::vector<FoundRecord> first50 = service->Local().RecordsOf(road7.id);
    // The first 50 records of the read-out leave the lot, so 250 remain.
    first50.resize(50);
    QCOMPARE(editor.RemoveRecords(first50).moved, 50);

    HistoryWindow* w = window();
    auto* tree = w->findChild<QTreeWidget*>(QStringLiteral("Lots"));
    QVERIFY(tree);
    // One project, with its two lots as children.
    QCOMPARE(tree->topLevelItemCount(), 1);
    QTreeWidgetItem* project = tree->topLevelItem(0);
    QCOMPARE(project->text(0), QStringLiteral("Дорога 7"));
    // Client, code and coordinate system are joined with "; ", and the last is labelled "CRS: ".
    QCOMPARE(project->text(1), QStringLiteral("Заказчик; R-7; CRS: EPSG:32637"));
    QCOMPARE(project->childCount(), 2);
    QTreeWidgetItem* item = project->child(0);
    QCOMPARE(item->text(0), QStringLiteral("Lot 1"));
    QCOMPARE(item->text(1), QStringLiteral("top; SMA 16"));
    // Dates are shown as day.month.year.
    QCOMPARE(item->text(2), QStringLiteral("06.05.2024 - 09.05.2024"));
    QCOMPARE(item->text(3), QStringLiteral("250"));
    QCOMPARE(project->child(1)->text(3), QStringLiteral("0"));

    // A project is no lot.
    tree->setCurrentItem(project);
    QTest::mouseClick(w->findChild<QPushButton*>(QStringLiteral("btnLoadLot")), Qt::LeftButton);
    QCOMPARE(statusText(), QStringLiteral("Nothing is selected"));
    // The lot: its records in measurement order into the archive, which the table shows newest
    // first.
    tree->setCurrentItem(item);
    QTest::mouseClick(w->findChild<QPushButton*>(QStringLiteral("btnLoadLot")), Qt::LeftButton);
    // The expected rows are records 50 to 299, sorted newest first by measurement time and then by
    // record number, as the table shows them.
    std::vector<ArchiveRecord> expected;
    for (int i = 50; i < 300; ++i)
        expected.push_back(test::HistoryRecord(i));
    std::sort(expected.begin(), expected.end(), [](const ArchiveRecord& x, const ArchiveRecord& y) {
        return std::pair(MeasuredAt(x), x.RecordNo) > std::pair(MeasuredAt(y), y.RecordNo);
    });
    const QList<QStringList> rows = tableRows();
    QCOMPARE(rows.size(), 250);
    for (int i = 0; i < rows.size(); ++i)
        QCOMPARE(rows[i], rowTexts(expected[size_t(i)], true));
    QCOMPARE(statusText(), QStringLiteral("Records of lot \"Lot 1\" loaded: 250"));
    // An undone step shows at once.
    editor.UndoStack()->undo();
    QCOMPARE(tree->topLevelItem(0)->child(0)->text(3), QStringLiteral("300"));
    editor.UndoStack()->redo();
    // The empty lot loads nothing and says so.
    tree->setCurrentItem(tree->topLevelItem(0)->child(1));
    QTest::mouseClick(w->findChild<QPushButton*>(QStringLiteral("btnLoadLot")), Qt::LeftButton);
    QCOMPARE(statusText(), QStringLiteral("Lot \"Lot 2\" holds no records"));
    // The table keeps the lot that was loaded before.
    QCOMPARE(tableRows(), rows);
}

void TestHistoryWindow::alteredRecordsNotLoaded() {
    HistoryWindow* w = window();
    const QList<QStringList> before = tableRows();
    // Record 120 of "road 7.vyz" changed in the history file after it was stored.
    ArchiveRecord changed = test::HistoryRecord(119);
    changed.Density = 2500.0f;
    QSqlQuery q(Service()->Local().Database());
    // The stored raw bytes of the record are replaced with the altered record. numRowsAffected
    // confirms that a single row changed.
    q.prepare(QStringLiteral("UPDATE records SET raw = ? WHERE record_no = 120"));
    q.addBindValue(QByteArray(reinterpret_cast<const char*>(&changed), sizeof changed));
    QVERIFY(q.exec());
    QCOMPARE(q.numRowsAffected(), 1);

    auto* tree = w->findChild<QTreeWidget*>(QStringLiteral("Lots"));
    tree->setCurrentItem(tree->topLevelItem(0)->child(0));
    {
        // Loading the lot meets the altered record: one warning, answered Ok, that names the
        // read-out and says the lot was not loaded.
        ModalScript script({press(QMessageBox::Ok)});
        QTest::mouseClick(w->findChild<QPushButton*>(QStringLiteral("btnLoadLot")), Qt::LeftButton);
        QCOMPARE(script.seen.size(), 1);
        QCOMPARE(script.seen[0].icon, QMessageBox::Warning);
        QVERIFY2(script.seen[0].text.startsWith(QStringLiteral("History: the records of the "
                                                               "read-outs ")),
                 qPrintable(script.seen[0].text));
        QVERIFY(script.seen[0].text.contains(QStringLiteral("road 7.vyz")));
        QVERIFY(script.seen[0].text.endsWith(QStringLiteral("the lot was not loaded")));
        QCOMPARE(script.seen[0].status, script.seen[0].text);
    }
    // The table keeps what it showed before.
    QCOMPARE(tableRows(), before);
    // Both read-outs of "road 7.vyz" hold it: neither loads.
    auto* readouts = w->findChild<QTableWidget*>(QStringLiteral("Readouts"));
    // Rows 1 and 2 are the two openings of "road 7.vyz". They share the stored records, so both
    // refuse to load.
    for (int row = 1; row < 3; ++row) {
        QVERIFY(readouts->item(row, 1)->text().endsWith(QStringLiteral("road 7.vyz")));
        readouts->selectRow(row);
        ModalScript script({press(QMessageBox::Ok)});
        QTest::mouseClick(w->findChild<QPushButton*>(QStringLiteral("btnLoadReadout")),
                          Qt::LeftButton);
        QCOMPARE(script.seen.size(), 1);
        QVERIFY2(script.seen[0].text.endsWith(
                     QStringLiteral("were changed after they were stored (their SHA-256 differs); "
                                    "they were not loaded")),
                 qPrintable(script.seen[0].text));
        QCOMPARE(tableRows(), before);
    }
    // The serial read-out is untouched and loads.
    readouts->selectRow(0);
    QTest::mouseClick(w->findChild<QPushButton*>(QStringLiteral("btnLoadReadout")), Qt::LeftButton);
    // The seven serial records load.
    QCOMPARE(tableRows().size(), 7);
}

// QTEST_MAIN runs the functions in declaration order, which the shared window and database depend
// on.
QTEST_MAIN(TestHistoryWindow)
#include "test_history_window.moc"
