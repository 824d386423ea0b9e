// The calibration workbench in the real main window (offscreen), driven as an operator drives it:
// the analysis menu's command opens it, the table's selected rows become core sites, core
// densities are typed into the sites' table, the fits are read off the window, the calibration is
// saved, opened, and activated with a rule set for the table, whose corrected columns follow new
// commits and go again without a trace. The fits' figures and the corrected values come from
// NumPy and SciPy (tests/shell/calibration_workbench_figures.py).
#include "core/history/history_calibrations.h"
#include "core/history/history_service.h"
#include "core/output/acceptance_report.h"
#include "core/platform/paths.h"
#include "core/quality/calibration_activation.h"
#include "core/quality/calibration_workbench_texts.h"
#include "core/record/archive_record.h"
#include "gui/analysis/analysis_panel.h"
#include "gui/calibration/calibration_plot.h"
#include "gui/calibration/calibration_window.h"
#include "gui/history/history_window.h"
#include "gui/report/report_preview.h"
#include "shell/analysis_commands.h"
#include "shell/history_commands.h"
#include "shell/main_window.h"
#include "shell/report_commands.h"
#include "support/modal_script.h"
#include "support/near.h"
#include "support/records.h"
#include "support/test_files.h"

#include <QAction>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QInputDialog>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QTimeZone>
#include <cstring>
#include <memory>

using namespace vyz;
using namespace vyz::analysis;
using testsupport::ModalScript;

namespace {

// NumPy's offset of the test's four sites (calibration_workbench_figures.py).
constexpr double NumpyOffset = 27.70833333333337;

ArchiveRecord record(int number, float density, float refDensity, bool deleted = false) {
    ArchiveRecord r = testsupport::MakeRecord({.number = number,
                                               .second = 30,
                                               .minute = 15,
                                               .hour = 10,
                                               .day = 14,
                                               .month = 5,
                                               .year = 24,
                                               .material = 1,
                                               .depth = 50,
                                               .density = density,
                                               .refDensity = refDensity,
                                               .temperature = 140});
    if (deleted) r.Second = DeletedMark;
    return r;
}

// Records 1..10: the readings at four core sites (1-2, 3-5, 6, 7-9 with 9 deleted) and one more.
// The table shows them newest first: data row 10 - n holds record n.
std::vector<ArchiveRecord> firstLot() {
    return {record(1, 2300, 2450),   record(2, 2310, 2450), record(3, 2350, 2480),
            record(4, 2356.5, 2480), record(5, 2362, 2480), record(6, 2401.25, 2500),
            record(7, 2250.5, 2400), record(8, 2262, 2400), record(9, 2200, 2400, true),
            record(10, 2380, 2500)};
}

std::vector<ArchiveRecord> secondLot() {
    return {record(21, 2420.5, 2500), record(22, 2333, 2450), record(23, 2290, 2500)};
}

void commit(TForm1& window, const std::vector<ArchiveRecord>& records) {
    window.CommitArchive(records.data(), int(records.size()), false);
}

CalibrationWindow* openWorkbench(TForm1& window) {
    QAction* command = nullptr;
    for (QAction* a : window.Commands<vyz::AnalysisCommands>().Panel().Menu()->actions())
        if (a->objectName() == QLatin1String("ACalibration")) command = a;
    if (!command) return nullptr;
    command->trigger();
    auto* workbench = window.findChild<CalibrationWindow*>(QStringLiteral("CalibrationWorkbench"));
    if (workbench && !QTest::qWaitForWindowExposed(workbench)) return nullptr;
    return workbench;
}

// Selects the table's rows of records `newest`..`oldest` (shown in that order).
void selectRecords(TForm1& window, int newest, int oldest) {
    GridModel* grid = window.StringGrid1()->Model();
    int top = -1, bottom = -1;
    for (int row = GridModel::FixedRows; row < grid->RowCount(); ++row) {
        const int number = grid->Cell(0, row).toInt();
        if (number == newest) top = row - GridModel::FixedRows;
        if (number == oldest) bottom = row - GridModel::FixedRows;
    }
    QVERIFY(top >= 0 && bottom >= top);
    window.StringGrid1()->selectionModel()->select(
        QItemSelection(grid->index(top, 0), grid->index(bottom, 0)),
        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

template <typename T = QPushButton> T* child(QWidget* root, const char* name) {
    T* w = root->findChild<T*>(QString::fromLatin1(name));
    if (!w) qFatal("no widget %s", name);
    return w;
}

void click(QWidget* root, const char* name) {
    child(root, name)->click();
}

QTableWidget* sites(CalibrationWindow* w) {
    return child<QTableWidget>(w, "CalibrationSites");
}

// Types `text` into a cell of the sites' table through its editor and commits it with Enter.
void type(CalibrationWindow* w, int row, int column, const QString& text) {
    QTableWidget* table = sites(w);
    table->setCurrentCell(row, column);
    table->editItem(table->item(row, column));
    auto* editor = table->viewport()->findChild<QLineEdit*>();
    QVERIFY(editor);
    editor->selectAll();
    QTest::keyClicks(editor, text);
    QTest::keyClick(editor, Qt::Key_Return);
    // The edit is taken once the editor has closed.
    QTest::qWait(20);
}

QString fitText(CalibrationWindow* w) {
    return child<QPlainTextEdit>(w, "CalibrationReport")->toPlainText();
}

// The line of the fit's table that starts with the site's name, its cells one blank apart.
QString siteLine(CalibrationWindow* w, const QString& site) {
    for (const QString& line : fitText(w).split(QLatin1Char('\n')))
        if (line.startsWith(site + QLatin1Char(' '))) return line.simplified();
    return {};
}

QStringList tableCells(TForm1& window) {
    QStringList cells;
    GridModel* grid = window.StringGrid1()->Model();
    for (int row = 0; row < grid->RowCount(); ++row)
        for (int col = 0; col < grid->ColCount(); ++col)
            cells << grid->Cell(col, row);
    return cells;
}

// The derived cells of the row showing record `number`, from column 7 on.
QStringList derivedCells(TForm1& window, int number) {
    GridModel* grid = window.StringGrid1()->Model();
    for (int row = GridModel::FixedRows; row < grid->RowCount(); ++row)
        if (grid->Cell(0, row).toInt() == number) {
            QStringList cells;
            for (int col = 7; col < grid->ColCount(); ++col)
                cells << grid->Cell(col, row);
            return cells;
        }
    return {QStringLiteral("<no row>")};
}

QByteArray archiveBytes(int count) {
    return {reinterpret_cast<const char*>(MeasurementArchive), count * int(sizeof(ArchiveRecord))};
}

// Whether a pixel within `radius` of `at` has about the colour `want`.
bool colourNear(const QImage& image, QPointF at, const QColor& want, int radius = 1) {
    for (int dx = -radius; dx <= radius; ++dx)
        for (int dy = -radius; dy <= radius; ++dy) {
            const QColor c =
                image.pixelColor(int(std::lround(at.x())) + dx, int(std::lround(at.y())) + dy);
            if (std::abs(c.red() - want.red()) < 40 && std::abs(c.green() - want.green()) < 40 &&
                std::abs(c.blue() - want.blue()) < 40)
                return true;
        }
    return false;
}

// The four sites of the figures, as a calibration record saved by an earlier session.
CalibrationRecord fourSites() {
    CalibrationRecord r = NewCalibration();
    r.material = QStringLiteral("mix A");
    r.sites = {{"1", {2310, 2300}, 2331},
               {"2", {2362, 2356.5, 2350}, 2388.5},
               {"3", {2401.25}, 2420},
               {"4", {2262, 2250.5}, 2290}};
    return r;
}

} // namespace

class TestCalibrationWorkbench : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void pairFitSaveAndOpen();
    void activationFollowsCommitsAndGoes();
    void fewSitesAndMistypedValues();
    void badFiles_data();
    void badFiles();
    void closingAsksOverUnsavedChanges();
    void keptInTheHistory();
    void acceptanceInTheWindow();
    void fileDifferingFromStored();
    void columnsFoundBySource();
    void changedInTheHistory();

private:
    std::unique_ptr<QTemporaryDir> dir_;
};

void TestCalibrationWorkbench::init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    InitProgramPaths(dir_->path().toStdString());
    LangIndex = 1;
    RecordCount = 0;
    GPSModeFlag = false;
}

void TestCalibrationWorkbench::cleanup() {
    QVERIFY(MeasurementSession::Instance().DerivedColumns().empty());
    dir_.reset();
}

// Sites from the table's rows, cores typed in, both fits read off the window and the plot, saved,
// saved again unchanged (the same bytes), changed (the next version) and opened again.
void TestCalibrationWorkbench::pairFitSaveAndOpen() {
    TForm1 window;
    window.ALangEngExecute();
    commit(window, firstLot());
    const QByteArray raw = archiveBytes(10);
    CalibrationWindow* w = openWorkbench(window);
    QVERIFY(w);
    QCOMPARE(w->windowTitle(), QStringLiteral("Calibration to cores"));

    // Four sites, the deleted record 9 left out of the fourth.
    const int sitesOf[4][2] = {{2, 1}, {5, 3}, {6, 6}, {9, 7}};
    for (int s = 0; s < 4; ++s) {
        QCOMPARE(child(w, "AddRowsAsSite")->text(),
                 QStringLiteral("Add the table's selected rows as site %1").arg(s + 1));
        selectRecords(window, sitesOf[s][0], sitesOf[s][1]);
        click(w, "AddRowsAsSite");
    }
    QVERIFY2(testsupport::statusText().contains(QStringLiteral(
                 "Site 4: 2 readings; Selected rows left out (deleted, or without a density): 1")),
             qPrintable(testsupport::statusText()));
    QTableWidget* table = sites(w);
    QCOMPARE(table->rowCount(), 4);
    // The readings in the table's order (newest first).
    const QStringList readings = {"2310; 2300", "2362; 2356,5; 2350", "2401,25", "2262; 2250,5"};
    const QStringList means = {"2305,00", "2356,17", "2401,25", "2256,25"};
    for (int s = 0; s < 4; ++s) {
        QCOMPARE(table->item(s, 0)->text(), QString::number(s + 1));
        QCOMPARE(table->item(s, 1)->text(), readings[s]);
        QCOMPARE(table->item(s, 2)->text(), means[s]);
        QCOMPARE(table->item(s, 3)->text(), QString());
    }
    // No fit while the laboratory's densities are missing; the first site without one is named.
    QCOMPARE(fitText(w), QStringLiteral("site \"1\": no core density yet — type the density the "
                                        "laboratory found"));
    {
        ModalScript script({testsupport::press(QMessageBox::Ok)});
        QVERIFY(!w->Save());
        QCOMPARE(script.seen.value(0).text,
                 QStringLiteral("The calibration cannot be saved: site \"1\": no core density "
                                "yet — type the density the laboratory found"));
    }
    type(w, 0, 3, QStringLiteral("2331"));
    type(w, 1, 3, QStringLiteral("2388,5"));
    type(w, 2, 3, QStringLiteral("2420.0"));
    QVERIFY(fitText(w).startsWith(QStringLiteral("site \"4\": no core density yet")));
    type(w, 3, 3, QStringLiteral("2290"));
    QCOMPARE(table->item(1, 3)->text(), QStringLiteral("2388,5"));
    QCOMPARE(table->item(2, 3)->text(), QStringLiteral("2420"));

    // The offset against NumPy and SciPy: the figures, each site's residual and studentized
    // residual; site 3 lies beyond 2.5 and is flagged; four sites earn the note.
    QString text = fitText(w);
    for (const char* figure :
         {"Calibration to cores: offset, core sites: 4", "Offset (core - gauge): +27,71 kg/m^3",
          "Std. dev. of the residuals: 6,86 kg/m^3 (degrees of freedom: 3)",
          "Standard error of the offset: 3,43 kg/m^3",
          "95 % prediction interval of a core density: ± 24,40 kg/m^3 (at 2329,67 kg/m^3, t = "
          "3,182)",
          "Note: fewer than five core sites, the spread is only roughly known.",
          "Site \"3\": residual of -2,51 standard deviations"})
        QVERIFY2(text.contains(QString::fromUtf8(figure)), qPrintable(figure + ("\n" + text)));
    QVERIFY(!text.contains(QStringLiteral("WARNING")));
    QCOMPARE(siteLine(w, "1"), QStringLiteral("1 2 2305,00 2331,00 2332,71 -1,71 -0,24"));
    QCOMPARE(siteLine(w, "2"), QStringLiteral("2 3 2356,17 2388,50 2383,88 +4,63 +0,71"));
    QCOMPARE(siteLine(w, "3"), QStringLiteral("3 1 2401,25 2420,00 2428,96 -8,96 -2,51 outlier"));
    QCOMPARE(siteLine(w, "4"), QStringLiteral("4 2 2256,25 2290,00 2283,96 +6,04 +1,03"));

    // The plot: the sites where they lie (the outlier in its own colour), the offset line and
    // the identity.
    CalibrationPlot* plot = w->Plot();
    QTRY_VERIFY(plot->width() > 200 && plot->height() > 150);
    QImage image = plot->grab().toImage();
    QVERIFY(colourNear(image, plot->Position(2305, 2331), CalibrationPlot::SiteColour));
    QVERIFY(colourNear(image, plot->Position(2256.25, 2290), CalibrationPlot::SiteColour));
    QVERIFY(colourNear(image, plot->Position(2401.25, 2420), CalibrationPlot::OutlierColour));
    QVERIFY(!colourNear(image, plot->Position(2401.25, 2420), CalibrationPlot::SiteColour));
    QVERIFY(
        colourNear(image, plot->Position(2330, 2330 + NumpyOffset), CalibrationPlot::FitColour));
    QVERIFY(colourNear(image, plot->Position(2330, 2330), CalibrationPlot::IdentityColour) ||
            colourNear(image, plot->Position(2331, 2331), CalibrationPlot::IdentityColour));
    QVERIFY(!colourNear(image, plot->Position(2330, 2345), CalibrationPlot::FitColour, 2));

    // The line against NumPy's polyfit: a, b with its standard error, R², spread and interval.
    child<QComboBox>(w, "FitKind")->setCurrentIndex(1);
    text = fitText(w);
    for (const char* figure :
         {"Calibration to cores: line core = a + b × gauge, core sites: 4",
          "a = 208,99 kg/m^3, b = 0,9222 (std. error of b: 0,0542)", "R^2 = 0,9931",
          "Std. dev. of the residuals: 5,89 kg/m^3 (degrees of freedom: 2)",
          "± 28,35 kg/m^3 (at 2329,67 kg/m^3, t = 4,303)"})
        QVERIFY2(text.contains(QString::fromUtf8(figure)), qPrintable(figure + ("\n" + text)));
    QVERIFY(siteLine(w, "3").contains(QStringLiteral(" -3,39 ")));
    image = plot->grab().toImage();
    QVERIFY(colourNear(image, plot->Position(2330, 208.99 + 0.9222 * 2330),
                       CalibrationPlot::FitColour));
    child<QComboBox>(w, "FitKind")->setCurrentIndex(0);

    // Saved with what the operator typed about it; the file holds the figures NumPy gives.
    child<QLineEdit>(w, "CalibrationMaterial")->setText(QStringLiteral("mix A"));
    child<QLineEdit>(w, "CalibrationInstrument")->setText(QStringLiteral("VYZ-1 № 12"));
    child<QLineEdit>(w, "CalibrationDate")->setText(QStringLiteral("2024-05-14"));
    child<QLineEdit>(w, "CalibrationNote")->setText(QStringLiteral("cores by the county lab"));
    QVERIFY(w->HasUnsavedChanges());
    QList<std::pair<CalibrationRecord, QString>> kept; // what the history will be handed
    connect(w, &CalibrationWindow::saved, this,
            [&](const CalibrationRecord& r, const QString& path) {
                kept.append({r, path});
            });
    const QString path = dir_->filePath("mix-a.json");
    {
        ModalScript script({testsupport::choose(path)});
        QVERIFY(w->Save());
        QCOMPARE(script.unexpected, 0);
        QVERIFY(script.seen.value(0).save);
    }
    QVERIFY(!w->HasUnsavedChanges());
    QCOMPARE(w->windowTitle(), QStringLiteral("Calibration to cores — mix-a.json, version 1"));
    const QByteArray first = testsupport::ReadAll(path);
    Problem problem;
    const std::optional<CalibrationRecord> v1 = CalibrationFromJson(first, &problem);
    QVERIFY2(v1, qPrintable(problem.Text(1)));
    QCOMPARE(v1->version, 1);
    QCOMPARE(v1->material, QStringLiteral("mix A"));
    QCOMPARE(v1->instrument, QStringLiteral("VYZ-1 № 12"));
    QCOMPARE(v1->date, QDate(2024, 5, 14));
    QVERIFY(v1->sites == fourSites().sites);
    const QJsonObject figures = QJsonDocument::fromJson(first).object().value("figures").toObject();
    QNEAR(figures.value("intercept").toDouble(), NumpyOffset);
    QCOMPARE(kept.size(), 1);
    QCOMPARE(kept[0].second, path);
    QCOMPARE(kept[0].first.version, 1);

    // Saved again unchanged over itself (the dialog asks before replacing): the same bytes.
    {
        ModalScript script({testsupport::choose(path), testsupport::press(QMessageBox::Yes)});
        QVERIFY(w->Save());
        QCOMPARE(script.left(), 0);
        QCOMPARE(script.unexpected, 0);
    }
    QCOMPARE(testsupport::ReadAll(path), first);

    // A changed core is the next version of the same calibration.
    type(w, 1, 3, QStringLiteral("2389"));
    QVERIFY(w->HasUnsavedChanges());
    QVERIFY(w->windowTitle().endsWith(QStringLiteral(" *")));
    const QString path2 = dir_->filePath("mix-a-2.json");
    {
        ModalScript script({testsupport::choose(path2)});
        QVERIFY(w->Save());
    }
    const std::optional<CalibrationRecord> v2 =
        CalibrationFromJson(testsupport::ReadAll(path2), &problem);
    QVERIFY2(v2, qPrintable(problem.Text(1)));
    QCOMPARE(v2->id, v1->id);
    QCOMPARE(v2->version, 2);
    QVERIFY(Replaces(*v2, *v1));
    QCOMPARE(v2->sites[1].core, 2389.0);
    QCOMPARE(kept.size(), 3);
    QCOMPARE(kept[2].first.version, 2);

    // A new calibration, then the first version opened again.
    click(w, "CalibrationNew");
    QCOMPARE(sites(w)->rowCount(), 0);
    QCOMPARE(child<QLineEdit>(w, "CalibrationMaterial")->text(), QString());
    {
        ModalScript script({testsupport::choose(path)});
        click(w, "CalibrationOpen");
        QCOMPARE(script.unexpected, 0);
    }
    QVERIFY(w->Draft().SameContent(*v1));
    QCOMPARE(w->Draft().version, 1);
    QCOMPARE(sites(w)->item(1, 3)->text(), QStringLiteral("2388,5"));
    QCOMPARE(child<QLineEdit>(w, "CalibrationDate")->text(), QStringLiteral("2024-05-14"));
    QVERIFY(fitText(w).contains(QStringLiteral("Offset (core - gauge): +27,71 kg/m^3")));
    QVERIFY(!w->HasUnsavedChanges());
    // The records themselves were only read.
    QCOMPARE(archiveBytes(10), raw);

    // The other language: the window's own words and the fit's.
    window.ALangRusExecute();
    QCOMPARE(w->windowTitle(), QStringLiteral("Калибровка по кернам — mix-a.json, версия 1"));
    QCOMPARE(child(w, "AddRowsAsSite")->text(),
             QStringLiteral("Добавить выделенные строки таблицы как место 5"));
    QVERIFY(fitText(w).contains(QStringLiteral("Поправка (керн - прибор): +27,71 кг/м^3")));
    QCOMPARE(sites(w)->horizontalHeaderItem(3)->text(), QStringLiteral("Керн, кг/м^3"));
    QCOMPARE(child<QLabel>(w, "ActiveCalibration")->text(),
             QStringLiteral("К таблице не применена ни одна калибровка."));
}

// Activated with a rule set from a file: the corrected columns and verdicts, record by record,
// follow new commits; deactivated, the table and the CSV export are as before, byte for byte.
void TestCalibrationWorkbench::activationFollowsCommitsAndGoes() {
    const QString calibration = dir_->filePath("mix-a.json");
    QVERIFY(testsupport::WriteFile(calibration, CalibrationToJson(fourSites())));
    Rule compaction;
    compaction.kind = RuleKind::EveryTest;
    compaction.quantity = RuleQuantity::CorrectedCompaction;
    compaction.lower = 95.5;
    const QString rules = dir_->filePath("rules.json");
    QVERIFY(testsupport::WriteFile(
        rules, RuleSetToJson(RuleSet{QStringLiteral("Compaction"), {}, {compaction}})));

    TForm1 window;
    window.ALangEngExecute();
    commit(window, firstLot());
    const QStringList tableBefore = tableCells(window);
    QVERIFY(window.Commands<vyz::ReportCommands>().ExportCsvTo(dir_->filePath("before.csv")));
    const QByteArray raw = archiveBytes(10);

    CalibrationWindow* w = openWorkbench(window);
    QVERIFY(w);
    {
        ModalScript script({testsupport::choose(calibration), testsupport::choose(rules)});
        click(w, "CalibrationOpen");
        auto* choice = child<QComboBox>(w, "RuleSet");
        choice->setCurrentIndex(choice->count() - 1); // "from a file..."
        QCOMPARE(script.unexpected, 0);
        QCOMPARE(choice->currentText(), QStringLiteral("Acceptance rules: Compaction"));
        QCOMPARE(script.seen.size(), 2);
    }
    QCOMPARE(child<QLabel>(w, "ActiveCalibration")->text(),
             QStringLiteral("No calibration is active for the table."));
    click(w, "CalibrationActivate");
    CalibrationActivation& activation =
        window.Commands<vyz::AnalysisCommands>().Calibration().Activation();
    QVERIFY(activation.IsActive());
    QVERIFY2(testsupport::statusText().contains(
                 QStringLiteral("Calibration to cores active for the table: \"mix A\", version 1 "
                                "(mix-a.json); acceptance rules: Compaction")),
             qPrintable(testsupport::statusText()));

    // The columns after the table's own, each row its own record's values (NumPy's figures).
    GridModel* grid = window.StringGrid1()->Model();
    QCOMPARE(grid->ColCount(), 11);
    QCOMPARE(grid->Cell(7, 0), QStringLiteral("Corrected density"));
    QCOMPARE(grid->Cell(7, 1), QStringLiteral("kg/m^3"));
    QCOMPARE(grid->Cell(8, 0), QStringLiteral("Corrected porosity"));
    QCOMPARE(grid->Cell(9, 0), QStringLiteral("Corrected compaction"));
    QCOMPARE(grid->Cell(9, 1), QStringLiteral("%"));
    QCOMPARE(grid->Cell(10, 0), QStringLiteral("Verdict by the rules"));
    const QString failed = QStringLiteral("not accepted (rules: 1)");
    const QString passed = QStringLiteral("accepted");
    auto checkFirstLot = [&] {
        const std::vector<QStringList> expected = {
            {"2327,71", "5,0", "95,0", failed}, {"2337,71", "4,6", "95,4", failed},
            {"2377,71", "4,1", "95,9", passed}, {"2384,21", "3,9", "96,1", passed},
            {"2389,71", "3,6", "96,4", passed}, {"2428,96", "2,8", "97,2", passed},
            {"2278,21", "5,1", "94,9", failed}, {"2289,71", "4,6", "95,4", failed},
            {"2227,71", "7,2", "92,8", ""},     {"2407,71", "3,7", "96,3", passed}};
        for (int n = 1; n <= 10; ++n)
            QCOMPARE(derivedCells(window, n), expected[size_t(n - 1)]);
        QNEAR(activation.Acceptance().values[9][RuleQuantity::CorrectedCompaction],
              96.30833333333334);
    };
    checkFirstLot();
    QVERIFY2(child<QLabel>(w, "ActiveCalibration")
                 ->text()
                 .contains(QStringLiteral("Lot by the rules \"Compaction\": not accepted")),
             qPrintable(child<QLabel>(w, "ActiveCalibration")->text()));

    // The CSV export carries them before the deleted mark, with the CSV's decimal separator (a
    // point by default) like the record's own numbers.
    QVERIFY(window.Commands<vyz::ReportCommands>().ExportCsvTo(dir_->filePath("active.csv")));
    const QList<QStringList> rows = testsupport::ParseCsv(
        QString::fromUtf8(testsupport::ReadAll(dir_->filePath("active.csv"))));
    QCOMPARE(rows.value(0).mid(7),
             (QStringList{"Corrected density, kg/m^3", "Corrected porosity, %",
                          "Corrected compaction, %", "Verdict by the rules", "Deleted"}));
    // Newest first, as the table.
    QCOMPARE(rows.value(1).value(0), QStringLiteral("10"));
    QCOMPARE(rows.value(1).mid(7, 4), (QStringList{"2407.71", "3.7", "96.3", passed}));
    QCOMPARE(rows.value(10).value(0), QStringLiteral("1"));
    QCOMPARE(rows.value(10).mid(7, 4), (QStringList{"2327.71", "5.0", "95.0", failed}));

    // Another commit: the columns are the new records' own.
    commit(window, secondLot());
    QCOMPARE(grid->ColCount(), 11);
    QCOMPARE(derivedCells(window, 21), (QStringList{"2448,21", "2,1", "97,9", passed}));
    QCOMPARE(derivedCells(window, 22), (QStringList{"2360,71", "3,6", "96,4", passed}));
    QCOMPARE(derivedCells(window, 23), (QStringList{"2317,71", "7,3", "92,7", failed}));
    // As many records again, one of them another reading: its own values, not the last commit's.
    std::vector<ArchiveRecord> again = secondLot();
    again[1].Density = 2350;
    commit(window, again);
    QCOMPARE(derivedCells(window, 22), (QStringList{"2377,71", "3,0", "97,0", passed}));
    QCOMPARE(derivedCells(window, 23), (QStringList{"2317,71", "7,3", "92,7", failed}));
    commit(window, firstLot());
    checkFirstLot();
    QCOMPARE(archiveBytes(10), raw);

    // Without a rule set: the three corrected columns alone.
    child<QComboBox>(w, "RuleSet")->setCurrentIndex(0);
    click(w, "CalibrationActivate");
    QCOMPARE(grid->ColCount(), 10);
    QCOMPARE(derivedCells(window, 10), (QStringList{"2407,71", "3,7", "96,3"}));
    QCOMPARE(child<QLabel>(w, "ActiveCalibration")->text(),
             QStringLiteral("Active for the table: \"mix A\", version 1 (mix-a.json)"));
    // The shipped preset judges the lot's pay, no single record: no verdict column, and the lot
    // says what is missing (the contract's limit).
    child<QComboBox>(w, "RuleSet")->setCurrentIndex(1);
    click(w, "CalibrationActivate");
    QCOMPARE(grid->ColCount(), 10);
    const QString label = child<QLabel>(w, "ActiveCalibration")->text();
    QVERIFY2(
        label.contains(QStringLiteral("acceptance rules: FDOT 334: pay by the PWL of density")) &&
            label.contains(QStringLiteral(": not computed (no limit entered)")),
        qPrintable(label));

    // Deactivated: every output as before.
    click(w, "CalibrationDeactivate");
    QVERIFY(!activation.IsActive());
    QVERIFY(testsupport::statusText().contains(QStringLiteral("Calibration to cores deactivated")));
    QCOMPARE(child<QLabel>(w, "ActiveCalibration")->text(),
             QStringLiteral("No calibration is active for the table."));
    QCOMPARE(grid->ColCount(), 7);
    QCOMPARE(tableCells(window), tableBefore);
    QVERIFY(window.Commands<vyz::ReportCommands>().ExportCsvTo(dir_->filePath("after.csv")));
    QCOMPARE(testsupport::ReadAll(dir_->filePath("after.csv")),
             testsupport::ReadAll(dir_->filePath("before.csv")));
    QCOMPARE(archiveBytes(10), raw);
}

// Fewer than three sites: the warning, and a question before activating; mistyped values are
// refused and the cell shows what is kept; nothing is activated that is not saved as shown.
void TestCalibrationWorkbench::fewSitesAndMistypedValues() {
    TForm1 window;
    window.ALangEngExecute();
    commit(window, firstLot());
    CalibrationWindow* w = openWorkbench(window);
    QVERIFY(w);

    {
        // Nothing selected.
        ModalScript script({testsupport::press(QMessageBox::Ok)});
        window.StringGrid1()->clearSelection();
        click(w, "AddRowsAsSite");
        QCOMPARE(script.seen.value(0).text,
                 QStringLiteral("Select the rows of the gauge readings taken at a core site in "
                                "the table first."));
    }
    {
        // The deleted record alone.
        ModalScript script({testsupport::press(QMessageBox::Ok)});
        selectRecords(window, 9, 9);
        click(w, "AddRowsAsSite");
        QVERIFY(script.seen.value(0).text.endsWith(
            QStringLiteral("Selected rows left out (deleted, or without a density): 1")));
    }
    QCOMPARE(sites(w)->rowCount(), 0);
    selectRecords(window, 2, 1);
    click(w, "AddRowsAsSite");
    selectRecords(window, 6, 6);
    click(w, "AddRowsAsSite");

    // Values that are no densities: a box names the site and the text, the cell keeps its value.
    const struct {
        int row, column;
        const char* typed;
        const char* message;
        const char* kept;
    } mistyped[] = {
        {0, 3, "abc", "site \"1\": the core density \"abc\" is not a number above zero", ""},
        {1, 3, "-5", "site \"2\": the core density \"-5\" is not a number above zero", ""},
        {0, 1, "2300; 23o0", "site \"1\": the gauge density \"23o0\" is not a number above zero",
         "2310; 2300"},
        {1, 0, " ", "no site given", "2"},
    };
    for (const auto& m : mistyped) {
        ModalScript script({testsupport::press(QMessageBox::Ok)});
        type(w, m.row, m.column, QString::fromUtf8(m.typed));
        QTRY_COMPARE(script.seen.size(), 1);
        QCOMPARE(script.seen[0].text, QString::fromUtf8(m.message));
        QCOMPARE(script.seen[0].icon, QMessageBox::Warning);
        QCOMPARE(sites(w)->item(m.row, m.column)->text(), QString::fromUtf8(m.kept));
    }
    type(w, 0, 3, QStringLiteral("2331"));
    type(w, 1, 3, QStringLiteral("2420"));
    const QString text = fitText(w);
    QVERIFY2(text.contains(QStringLiteral(
                 "WARNING: fewer than three core sites, the calibration is not reliable.")),
             qPrintable(text));
    QVERIFY(text.contains(QStringLiteral("Offset (core - gauge): +22,38 kg/m^3")));

    // Not saved: not activated.
    {
        ModalScript script({testsupport::press(QMessageBox::Ok)});
        click(w, "CalibrationActivate");
        QVERIFY(script.seen.value(0).text.startsWith(
            QStringLiteral("Save the calibration before activating it")));
    }
    QVERIFY(!window.Commands<vyz::AnalysisCommands>().Calibration().Activation().IsActive());
    // A date that is none is not saved.
    child<QLineEdit>(w, "CalibrationDate")->setText(QStringLiteral("2024-13-01"));
    {
        ModalScript script({testsupport::press(QMessageBox::Ok)});
        QVERIFY(!w->Save());
        QCOMPARE(script.seen.value(0).text,
                 QStringLiteral("The calibration cannot be saved: the field \"Date of coring\": "
                                "\"2024-13-01\" is not a date YYYY-MM-DD"));
    }
    child<QLineEdit>(w, "CalibrationDate")->clear();
    {
        ModalScript script({testsupport::choose(dir_->filePath("two.json"))});
        QVERIFY(w->Save());
    }
    // Saved: the warning is asked about; No keeps the table as it is, Yes activates.
    for (const QMessageBox::StandardButton answer : {QMessageBox::No, QMessageBox::Yes}) {
        ModalScript script({testsupport::press(answer)});
        click(w, "CalibrationActivate");
        QCOMPARE(script.seen.value(0).text,
                 QStringLiteral("WARNING: fewer than three core sites, the calibration is not "
                                "reliable.\nActivate it for the table anyway?"));
        QCOMPARE(script.seen.value(0).defaultButton, QMessageBox::No);
        QCOMPARE(window.Commands<vyz::AnalysisCommands>().Calibration().Activation().IsActive(),
                 answer == QMessageBox::Yes);
        QCOMPARE(window.StringGrid1()->ColCount(), answer == QMessageBox::Yes ? 10 : 7);
    }
    click(w, "CalibrationDeactivate");
}

void TestCalibrationWorkbench::badFiles_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("lang");
    QTest::addColumn<QString>("message"); // after "Could not open "<path>": "

    const QByteArray good = CalibrationToJson(fourSites());
    QByteArray changed = good;
    changed.replace("\"core\": 2420", "\"core\": 2421");
    QTest::newRow("not json") << "CalibrationOpen" << QByteArray("{\"format\": \"vyz-cal") << 1
                              << "the file is damaged or not JSON (byte 20: unterminated string)";
    QTest::newRow("not json, Russian")
        << "CalibrationOpen" << QByteArray("{\"format\": \"vyz-cal") << 0
        << "файл поврежден или это не JSON (байт 20: unterminated string)";
    QTest::newRow("rules, not a calibration") << "CalibrationOpen" << RuleSetToJson(RuleSet{}) << 1
                                              << "not a file of a calibration to cores";
    QTest::newRow("figures changed")
        << "CalibrationOpen" << changed << 1
        << "the figure \"figures.intercept\" in the file (27.708333333333371) does not follow "
           "from the core sites (27.958333333333371): the file was changed or damaged";
    QTest::newRow("empty file") << "CalibrationOpen" << QByteArray() << 1
                                << "the file is damaged or not JSON (byte 0: illegal value)";
    QTest::newRow("sites disagree")
        << "ImportSites" << QByteArray("site,gauge,core\nA,2300,2331\nA,2310,2332\n") << 1
        << "line 3: site \"A\": core density 2332 differs from 2331 on line 2 (one core per site)";
    QTest::newRow("sites, no core") << "ImportSites" << QByteArray("A;2300;\nB;2310;2340\n") << 1
                                    << "site \"A\": no row gives its core density";
}

// Files that are no calibration or site list are refused with the reason, and the window keeps
// what it showed.
void TestCalibrationWorkbench::badFiles() {
    QFETCH(QString, command);
    QFETCH(QByteArray, bytes);
    QFETCH(int, lang);
    QFETCH(QString, message);
    TForm1 window;
    if (lang == 0)
        window.ALangRusExecute();
    else
        window.ALangEngExecute();
    CalibrationWindow* w = openWorkbench(window);
    QVERIFY(w);
    const QString path = dir_->filePath("bad.file");
    QVERIFY(testsupport::WriteFile(path, bytes));
    ModalScript script({testsupport::choose(path), testsupport::press(QMessageBox::Ok)});
    click(w, command.toLatin1().constData());
    QCOMPARE(script.unexpected, 0);
    QCOMPARE(script.seen.size(), 2);
    QCOMPARE(script.seen[1].icon, QMessageBox::Warning);
    const QString lead = lang == 0 ? QStringLiteral("Не удалось открыть «%1»: ").arg(path)
                                   : QStringLiteral("Could not open \"%1\": ").arg(path);
    QCOMPARE(script.seen[1].text, lead + message);
    QCOMPARE(sites(w)->rowCount(), 0);
    QVERIFY(!w->HasUnsavedChanges());
}

// The main window closed over unsaved workbench changes asks first; Cancel keeps it open.
void TestCalibrationWorkbench::closingAsksOverUnsavedChanges() {
    TForm1 window;
    window.ALangEngExecute();
    window.show();
    CalibrationWindow* w = openWorkbench(window);
    QVERIFY(w);
    child<QLineEdit>(w, "CalibrationMaterial")->setText(QStringLiteral("mix B"));
    {
        ModalScript script({testsupport::press(QMessageBox::Cancel)});
        QVERIFY(!window.close());
        QCOMPARE(
            script.seen.value(0).text,
            QStringLiteral("The changes to the calibration to cores are not saved. Save them?"));
        QCOMPARE(script.seen.value(0).defaultButton, QMessageBox::Save);
    }
    QVERIFY(window.isVisible());
    // Save chosen, but there is nothing that could be saved yet: it says so, and stays open.
    ModalScript saving(
        {testsupport::press(QMessageBox::Save), testsupport::press(QMessageBox::Ok)});
    QVERIFY(!window.close());
    QCOMPARE(saving.left(), 0);
    QCOMPARE(saving.seen.value(1).text,
             QStringLiteral("The calibration cannot be saved: no core sites"));
    QVERIFY(window.isVisible());
}

namespace {

history::HistoryService* startHistory(TForm1& window) {
    window.Commands<vyz::HistoryCommands>().Start();
    history::HistoryService* service = history::Service();
    return service && service->IsOpen() ? service : nullptr;
}

// Opens the calibration file `path` in the workbench as the operator does.
void openFile(CalibrationWindow* w, const QString& path) {
    ModalScript script({testsupport::choose(path)});
    click(w, "CalibrationOpen");
    QCOMPARE(script.unexpected, 0);
    QCOMPARE(script.left(), 0);
}

// The tool tip of the table's row showing record `number`.
QString rowNote(TForm1& window, int number) {
    GridModel* grid = window.StringGrid1()->Model();
    for (int row = GridModel::FixedRows; row < grid->RowCount(); ++row)
        if (grid->Cell(0, row).toInt() == number)
            return grid->RowMarks().value(row - GridModel::FixedRows).note;
    return QStringLiteral("<no row>");
}

// Runs `command`, which opens the report engine's preview, exports the report to `pdf` there as
// the operator does, and returns the PDF's text as pdftotext gives it, white space folded.
QString previewedPdf(const std::function<void()>& command, const QString& pdf) {
    ModalScript script({[](QWidget* preview) {
                            auto* p = qobject_cast<report::PreviewWindow*>(preview);
                            if (!p) return;
                            p->ExportTo(report::ExportFormat::Pdf);
                            p->reject();
                        },
                        testsupport::choose(pdf)});
    script.setFallback([](QWidget*) {}); // the export's progress
    command();
    if (script.left() != 0) return QStringLiteral("<the preview did not export>");
    return testsupport::RunProcess(QStringLiteral("pdftotext"),
                                   {QStringLiteral("-layout"), pdf, QStringLiteral("-")})
        .out.simplified();
}

QColor rowBackground(TForm1& window, int number) {
    GridModel* grid = window.StringGrid1()->Model();
    for (int row = GridModel::FixedRows; row < grid->RowCount(); ++row)
        if (grid->Cell(0, row).toInt() == number)
            return grid->RowMarks().value(row - GridModel::FixedRows).background;
    return {};
}

} // namespace

// Every saved version is kept in the history as well; a stored calibration comes back into the
// workbench through the chooser and is saved to a file the operator names, never to one named
// after the history; File > Exit asks about unsaved changes, and Cancel keeps the program running.
void TestCalibrationWorkbench::keptInTheHistory() {
    TForm1 window;
    window.ALangEngExecute();
    window.show();
    history::HistoryService* service = startHistory(window);
    QVERIFY(service);
    CalibrationWindow* w = openWorkbench(window);
    QVERIFY(w);

    // Nothing stored yet: the chooser says so.
    {
        ModalScript script({testsupport::press(QMessageBox::Ok)});
        click(w, "CalibrationFromHistory");
        QCOMPARE(script.seen.value(0).text,
                 QStringLiteral("The measurement history holds no calibration"));
    }

    // Opened from an earlier session's file and saved elsewhere unchanged: the same bytes, and
    // the history holds the version.
    const CalibrationRecord earlier = fourSites();
    const QByteArray bytes = CalibrationToJson(earlier);
    const QString opened = dir_->filePath("mix-a.json");
    QVERIFY(testsupport::WriteFile(opened, bytes));
    openFile(w, opened);
    const QString copy = dir_->filePath("copy.json");
    {
        ModalScript script({testsupport::choose(copy)});
        QVERIFY(w->Save());
        QCOMPARE(script.unexpected, 0);
    }
    QCOMPARE(testsupport::ReadAll(copy), bytes);
    std::optional<history::StoredCalibration> stored =
        service->Calibrations().Calibration(earlier.id);
    QVERIFY2(stored, qPrintable(service->Calibrations().Error()));
    QCOMPARE(CalibrationToJson(stored->record), bytes);
    QCOMPARE(testsupport::statusText(),
             QStringLiteral("Calibration %1 (version 1) stored in the history").arg(earlier.id));

    // A changed core: version 2, in the file and in the history.
    type(w, 1, 3, QStringLiteral("2389"));
    const QString second = dir_->filePath("mix-a-2.json");
    {
        ModalScript script({testsupport::choose(second)});
        QVERIFY(w->Save());
    }
    stored = service->Calibrations().Calibration(earlier.id);
    QVERIFY(stored);
    QCOMPARE(stored->record.version, 2);
    QCOMPARE(CalibrationToJson(stored->record), testsupport::ReadAll(second));

    // From the history: the chooser lists the current version.
    click(w, "CalibrationNew");
    QStringList listed;
    {
        ModalScript script({[&listed](QWidget* d) {
            auto* input = qobject_cast<QInputDialog*>(d);
            if (!input) return;
            listed = input->comboBoxItems();
            input->accept();
        }});
        click(w, "CalibrationFromHistory");
        QCOMPARE(script.unexpected, 0);
        QCOMPARE(script.seen.value(0).title,
                 QStringLiteral("Calibration from the measurement history"));
    }
    QCOMPARE(listed, QStringList{history::CalibrationChoiceText(stored->record, 1)});
    QVERIFY(listed[0].startsWith(QStringLiteral("mix A · version 2 · ")));
    QVERIFY(w->Draft().SameContent(stored->record));
    QCOMPARE(w->Draft().version, 2);
    QVERIFY(!w->HasUnsavedChanges());
    QCOMPARE(w->windowTitle(),
             QStringLiteral("Calibration to cores — measurement history, version 2"));

    // Saved from there: the dialog proposes a file named after the mix, not after the history;
    // the unchanged version is written as the history holds it.
    const QString third = dir_->filePath("from-history.json");
    {
        ModalScript script({testsupport::choose(third)});
        QVERIFY(w->Save());
        QCOMPARE(QFileInfo(script.seen.value(0).text).fileName(), QStringLiteral("mix A.json"));
    }
    QCOMPARE(testsupport::ReadAll(third), testsupport::ReadAll(second));
    QCOMPARE(service->Calibrations().Versions(earlier.id).size(), size_t(2));

    // The history refuses a version it holds with other content: the operator is told, and the
    // file is saved all the same.
    CalibrationRecord other = fourSites();
    CalibrationRecord taken = other;
    taken.sites[0].core = 2330;
    QCOMPARE(service->Calibrations().StoreCalibration(taken), history::VersionStore::Stored);
    const QString otherFile = dir_->filePath("other.json");
    QVERIFY(testsupport::WriteFile(otherFile, CalibrationToJson(other)));
    openFile(w, otherFile);
    const QString otherCopy = dir_->filePath("other-copy.json");
    {
        ModalScript script({testsupport::choose(otherCopy), testsupport::press(QMessageBox::Ok)});
        QVERIFY(w->Save());
        QCOMPARE(script.left(), 0);
        QCOMPARE(script.seen.value(1).icon, QMessageBox::Warning);
        QCOMPARE(script.seen.value(1).text,
                 QStringLiteral("The calibration was not stored in the history: Version 1 of "
                                "calibration %1 is in the history already with other content: "
                                "open the stored calibration from the history and edit that\n"
                                "The file %2 is saved.")
                     .arg(other.id, otherCopy));
    }
    QCOMPARE(testsupport::ReadAll(otherCopy), CalibrationToJson(other));

    // File > Exit over unsaved changes asks; Cancel keeps the program and the window.
    child<QLineEdit>(w, "CalibrationNote")->setText(QStringLiteral("retyped"));
    {
        ModalScript script({testsupport::press(QMessageBox::Cancel)});
        window.AExit->trigger();
        QCOMPARE(script.left(), 0);
        QCOMPARE(
            script.seen.value(0).text,
            QStringLiteral("The changes to the calibration to cores are not saved. Save them?"));
    }
    QVERIFY(window.isVisible());
    QVERIFY(w->HasUnsavedChanges());
}

// A calibration and a rule set active in the window: the shipped preset with the contract's limit
// typed in and a rule on every test added, kept in the history; the rows, the panel and the lot
// acceptance report show the acceptance code's figures, and the converter's verify finds the
// report matching the history.
void TestCalibrationWorkbench::acceptanceInTheWindow() {
    if (!testsupport::HaveProgram("pdftotext")) QSKIP("poppler-utils is not installed");
    TForm1 window;
    window.ALangEngExecute();
    history::HistoryService* service = startHistory(window);
    QVERIFY(service);
    const std::vector<ArchiveRecord> lot = firstLot();
    window.CommitArchive(lot.data(), int(lot.size()), false,
                         {ArchiveSource::File, dir_->filePath("lot 7.vyz")});
    QCOMPARE(service->Local().Readouts().size(), size_t(1));
    CalibrationWindow* w = openWorkbench(window);
    QVERIFY(w);
    const CalibrationRecord calibration = fourSites();
    const QString calibrationFile = dir_->filePath("mix-a.json");
    QVERIFY(testsupport::WriteFile(calibrationFile, CalibrationToJson(calibration)));
    openFile(w, calibrationFile);

    // The FDOT preset leaves the lower limit to the contract: 95 % typed in; every test's
    // corrected compaction at least 95,5 % added.
    child<QComboBox>(w, "RuleSet")->setCurrentIndex(1);
    QString source;
    {
        ModalScript script(
            {[&source](QWidget* d) {
                 auto* source_ = d->findChild<QPlainTextEdit*>(QStringLiteral("RuleSetSource"));
                 if (source_->isReadOnly()) source = source_->toPlainText();
                 auto* lower = d->findChild<QLineEdit*>(QStringLiteral("RuleLower"));
                 lower->setText(QStringLiteral("95"));
                 emit lower->textEdited(lower->text());
                 d->findChild<QComboBox*>(QStringLiteral("NewRuleKind"))->setCurrentIndex(0);
                 d->findChild<QPushButton*>(QStringLiteral("AddRule"))->click();
                 d->findChild<QComboBox*>(QStringLiteral("RuleQuantity"))
                     ->setCurrentIndex(int(RuleQuantity::CorrectedCompaction));
                 // Mistyped first: refused with the reason, the dialog stays for the correction.
                 QPushButton* ok = d->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
                 lower->setText(QStringLiteral("9x5"));
                 emit lower->textEdited(lower->text());
                 ok->click();
                 lower->setText(QStringLiteral("95,5"));
                 emit lower->textEdited(lower->text());
                 ok->click();
             },
             testsupport::press(QMessageBox::Ok)});
        click(w, "RuleSetCommand");
        QCOMPARE(script.left(), 0);
        QCOMPARE(script.unexpected, 0);
        QCOMPARE(script.seen.value(1).text,
                 QStringLiteral("Rule 2, lower limit: \"9x5\" is not a number"));
    }
    QVERIFY2(source.contains(QStringLiteral("334-8.2.2.2")), qPrintable(source));
    const QString ownName = QStringLiteral("FDOT 334: pay by the PWL of density (own limits)");
    QVERIFY2(child<QComboBox>(w, "RuleSet")->currentText().endsWith(ownName),
             qPrintable(child<QComboBox>(w, "RuleSet")->currentText()));
    click(w, "StoreRules");
    QCOMPARE(testsupport::statusText(),
             QStringLiteral("The rules \"%1\" stored in the history (version 1)").arg(ownName));
    // The stored set is offered too; the operator's own stays chosen.
    QVERIFY(child<QComboBox>(w, "RuleSet")
                ->findText(
                    QStringLiteral("Acceptance rules: %1 (history, version 1)").arg(ownName)) > 0);
    QVERIFY(child<QComboBox>(w, "RuleSet")->currentText().endsWith(ownName));
    click(w, "CalibrationActivate");
    const CalibrationActivation& activation =
        window.Commands<vyz::AnalysisCommands>().Calibration().Activation();
    QVERIFY(activation.IsActive() && activation.Rules());
    const std::optional<history::StoredRuleSet> storedRules =
        service->Calibrations().RuleSetNamed(ownName);
    QVERIFY(storedRules);
    QCOMPARE(storedRules->rules, *activation.Rules());
    QCOMPARE(activation.Rules()->rules.size(), size_t(2));

    // The acceptance code's own figures for the same lot.
    LotBasis basis;
    basis.records = lot;
    basis.calibration = calibration;
    basis.rules = *activation.Rules();
    const LotAcceptance expected = EvaluateAcceptance(basis);
    QVERIFY(expected.evaluation.payFactor && expected.whatIf.available);

    // Corrected compaction = (density + 27,708) / reference, to one place, worked by hand:
    // records 1, 2, 7, 8 lie below 95,5 % (95,0; 95,4; 94,9; 95,4), the others at or above it
    // (95,9; 96,1; 96,4; 97,2; 96,3); record 9 is deleted.
    const QColor pass = rowBackground(window, 3);
    QVERIFY(pass.isValid());
    for (int n = 1; n <= 10; ++n) {
        const QString note = rowNote(window, n);
        QCOMPARE(note, TestVerdictTip(basis, expected, size_t(n - 1), 1));
        if (n == 9) {
            QCOMPARE(note, QString());
            continue;
        }
        const bool fails = n == 1 || n == 2 || n == 7 || n == 8;
        QVERIFY2(note.startsWith(fails ? QStringLiteral("✘ fail by the rules")
                                       : QStringLiteral("✔ pass by the rules")),
                 qPrintable(note));
        // Readable without colour vision: failing rows are clearly darker in grey too.
        if (fails) {
            QVERIFY(note.contains(QStringLiteral("rule 2 (")));
            QVERIFY(qGray(rowBackground(window, n).rgb()) + 25 < qGray(pass.rgb()));
        } else {
            QCOMPARE(rowBackground(window, n), pass);
        }
    }
    QVERIFY2(rowNote(window, 7).endsWith(QStringLiteral(": 94,9")), qPrintable(rowNote(window, 7)));
    // The verdicts the lot map colours its readings by are the rows' (by the rules here), record
    // by record in archive order.
    const std::vector<Verdict> shown = window.Commands<vyz::AnalysisCommands>().RecordVerdicts();
    QCOMPARE(shown.size(), size_t(10));
    for (size_t i = 0; i < shown.size(); ++i)
        QCOMPARE(shown[i], TestVerdictOf(basis, expected, i));
    QCOMPARE(shown[0], Verdict::Fail);
    QCOMPARE(shown[2], Verdict::Pass);

    // The panel: the lot's verdict, the pay factor and the what-if as the acceptance code gives
    // them.
    const QString panel = window.Commands<vyz::AnalysisCommands>().Panel().Panel()->toPlainText();
    const QString pay = FigureText(*expected.evaluation.payFactor, PayFactorPlaces, u',');
    for (const QString& want :
         {QStringLiteral("Lot verdict: not accepted"), QStringLiteral("Lot pay factor: ") + pay,
          FigureText(*expected.whatIf.lower.payFactor, PayFactorPlaces, u','),
          FigureText(*expected.whatIf.upper.payFactor, PayFactorPlaces, u','),
          FigureText(expected.evaluation.rules[0].pwl.percent, PwlPlaces, u',')})
        QVERIFY2(panel.contains(want), qPrintable(want + QStringLiteral("\n") + panel));
    // The what-if moves the pay: the calibration's standard error matters here.
    QVERIFY(*expected.whatIf.lower.payFactor < *expected.whatIf.upper.payFactor);

    // The lot acceptance report from the Analysis menu, exported from the preview.
    const QString pdf = dir_->filePath("acceptance.pdf");
    const QString text = previewedPdf(
        [&window] {
            window.Commands<vyz::AnalysisCommands>().AcceptanceReportCommand()->trigger();
        },
        pdf);
    for (const QString& want :
         {QStringLiteral("Lot acceptance report"), QStringLiteral("Measurement file: lot 7.vyz"),
          QStringLiteral("Lot pay factor: ") + pay, ownName,
          QStringLiteral("VYZ-LOT 1 calibration %1 1").arg(calibration.id)})
        QVERIFY2(text.contains(want), qPrintable(want + QStringLiteral("\n") + text));
    const testsupport::ProcessRun verify = testsupport::RunProcess(
        QStringLiteral(VYZ_CONVERT),
        {QStringLiteral("--lang"), QStringLiteral("en"), QStringLiteral("verify"), pdf,
         QStringLiteral("--history"), history::DefaultDatabasePath()});
    QVERIFY2(verify.code == 0 && verify.out.contains(QStringLiteral("match")),
             qPrintable(verify.out + verify.err));

    // The history window's Verify report...: a match is information; after the calibration's
    // next version is saved, the report no longer matches the history and the box warns.
    window.Commands<vyz::HistoryCommands>().Show();
    auto* historyWindow = window.findChild<history::HistoryWindow*>();
    QVERIFY(historyWindow);
    auto verifyInWindow = [&] {
        ModalScript script({testsupport::choose(pdf), testsupport::press(QMessageBox::Ok)});
        click(historyWindow, "btnVerifyReport");
        return script.seen.value(1);
    };
    testsupport::Seen seen = verifyInWindow();
    QCOMPARE(seen.icon, QMessageBox::Information);
    QVERIFY2(seen.text.startsWith(QStringLiteral("The report matches the measurement history")),
             qPrintable(seen.text));
    click(w, "CalibrationDeactivate");
    type(w, 1, 3, QStringLiteral("2389"));
    {
        ModalScript script({testsupport::choose(dir_->filePath("mix-a-2.json"))});
        QVERIFY(w->Save());
    }
    seen = verifyInWindow();
    QCOMPARE(seen.icon, QMessageBox::Warning);
    QVERIFY2(
        seen.text.startsWith(QStringLiteral("The report differs from the measurement history")) &&
            seen.text.contains(QStringLiteral("another calibration")),
        qPrintable(seen.text));
}

// A file whose record differs from the stored read-out of the same instrument, number and time:
// its row's tool tip names the read-out and the fields, the panel lists it.
void TestCalibrationWorkbench::fileDifferingFromStored() {
    TForm1 window;
    window.ALangEngExecute();
    history::HistoryService* service = startHistory(window);
    QVERIFY(service);
    history::Readout readout;
    readout.uid = QStringLiteral("usb-read-out-1");
    readout.takenAt = QDateTime(QDate(2024, 5, 14), QTime(12, 0), QTimeZone::utc());
    readout.kind = history::SourceKind::Usb;
    readout.source = QStringLiteral("USB");
    readout.instrument = QStringLiteral("VYZ-1 № 12");
    readout.records = firstLot();
    QVERIFY(service->Store(readout));

    std::vector<ArchiveRecord> file = firstLot();
    file[2].Density = 2351; // record 3: 2350 as the instrument gave it
    window.CommitArchive(file.data(), int(file.size()), false,
                         {ArchiveSource::File, dir_->filePath("edited.vyz")});
    const QString at =
        QLocale::c().toString(readout.takenAt.toLocalTime(), QStringLiteral("yyyy-MM-dd HH:mm"));
    const QString said = QStringLiteral("The record differs from the one stored in the read-out "
                                        "of instrument VYZ-1 № 12 of %1: density (2350 stored, "
                                        "2351 in the file)")
                             .arg(at);
    QCOMPARE(rowNote(window, 3), QStringLiteral("≠ ") + said);
    for (int n : {1, 2, 4, 10})
        QCOMPARE(rowNote(window, n), QString());
    const QString panel = window.Commands<vyz::AnalysisCommands>().Panel().Panel()->toPlainText();
    QVERIFY2(panel.contains(QStringLiteral("Records that differ from the stored read-outs")) &&
                 panel.contains(QStringLiteral("No. 3, 2024-05-14 10:15:30: ") + said),
             qPrintable(panel));

    // And in the printed report's lot summary.
    if (testsupport::HaveProgram("pdftotext")) {
        QAction* summary = window.Commands<vyz::AnalysisCommands>().Panel().SummaryAction();
        summary->trigger();
        QVERIFY(summary->isChecked());
        const QString text =
            previewedPdf([&window] { window.Commands<vyz::ReportCommands>().Print(); },
                         dir_->filePath("summary.pdf"));
        summary->trigger();
        for (const QString& want :
             {QStringLiteral("Records that differ from the stored read-outs of the instrument"),
              QStringLiteral("No. 3, 2024-05-14 10:15:30: The record differs"),
              QStringLiteral("density (2350 stored, 2351 in the file)")})
            QVERIFY2(text.contains(want), qPrintable(want + QStringLiteral("\n") + text));
        // And in the lot acceptance report.
        CalibrationActivation& activation =
            window.Commands<vyz::AnalysisCommands>().Calibration().Activation();
        QVERIFY(activation.Activate(fourSites(), QStringLiteral("mix-a.json"),
                                    RuleSetOf(RulePresets()[1], 1)));
        const QString report = previewedPdf(
            [&window] {
                window.Commands<vyz::AnalysisCommands>().AcceptanceReportCommand()->trigger();
            },
            dir_->filePath("acceptance.pdf"));
        activation.Deactivate();
        for (const QString& want :
             {QStringLiteral("Records that differ from the stored read-outs of the instrument"),
              QStringLiteral("No. 3, 2024-05-14 10:15:30: The record differs")})
            QVERIFY2(report.contains(want), qPrintable(want + QStringLiteral("\n") + report));
    }

    // In Russian too.
    window.ALangRusExecute();
    QVERIFY2(
        rowNote(window, 3).startsWith(
            QStringLiteral("≠ Запись отличается от сохранённой в считывании прибора VYZ-1 № 12 "
                           "от %1: плотность (в истории 2350, в файле 2351)")
                .arg(at)),
        qPrintable(rowNote(window, 3)));
    window.ALangEngExecute();

    // The same records as the instrument gave them: nothing marked.
    window.CommitArchive(readout.records.data(), int(readout.records.size()), false,
                         {ArchiveSource::File, dir_->filePath("as-read.vyz")});
    for (int n = 1; n <= 10; ++n)
        QCOMPARE(rowNote(window, n), QString());
}

// The calibration finds its columns by their source, not by their titles: another provider's
// column under the same title stays when the calibration's go.
void TestCalibrationWorkbench::columnsFoundBySource() {
    TForm1 window;
    window.ALangEngExecute();
    commit(window, firstLot());
    MeasurementSession& session = MeasurementSession::Instance();
    session.SetDerivedColumns(
        {{wbtext::CorrectedDensity, wbtext::DensityUnit,
          [](int, int) { return std::string("other"); }, "other", false, 20, "road"}});
    CalibrationActivation& activation =
        window.Commands<vyz::AnalysisCommands>().Calibration().Activation();
    QVERIFY(activation.Activate(fourSites(), QStringLiteral("mix-a.json"), std::nullopt));
    QCOMPARE(session.DerivedColumns().size(), size_t(4));
    QCOMPARE(session.DerivedColumns()[0].source, std::string("road"));
    QCOMPARE(session.DerivedColumns()[1].source, std::string("calibration"));
    activation.Deactivate();
    QCOMPARE(session.DerivedColumns().size(), size_t(1));
    QCOMPARE(session.DerivedColumns()[0].key, std::string("other"));
    session.SetDerivedColumns({});
}

// A calibration and a rule set whose stored text was changed in the history behind the program's
// back (by SQL): neither is used. A rule set chosen before the change is not applied, the box says
// why and the status line names the version; the calibration chooser warns and lists nothing.
void TestCalibrationWorkbench::changedInTheHistory() {
    TForm1 window;
    window.ALangEngExecute();
    window.show();
    history::HistoryService* service = startHistory(window);
    QVERIFY(service);
    const CalibrationRecord calibration = fourSites();
    QCOMPARE(service->Calibrations().StoreCalibration(calibration), history::VersionStore::Stored);
    Rule pay;
    pay.kind = RuleKind::PayFactor;
    pay.quantity = RuleQuantity::CorrectedCompaction;
    pay.lower = 95;
    pay.pay = PayEquation{0.55, 0.005, {}, {}, {}};
    const RuleSet rules{QStringLiteral("Contract 12"), QStringLiteral("Contract 12, 4.2"), {pay}};
    QCOMPARE(service->Calibrations().StoreRuleSet(RuleSetToJson(rules)),
             history::VersionStore::Stored);

    CalibrationWindow* w = openWorkbench(window);
    QVERIFY(w);
    const QString file = dir_->filePath("mix-a.json");
    QVERIFY(testsupport::WriteFile(file, CalibrationToJson(calibration)));
    openFile(w, file);
    auto* choices = child<QComboBox>(w, "RuleSet");
    const QString stored = QStringLiteral("Acceptance rules: Contract 12 (history, version 1)");
    QVERIFY(choices->findText(stored) > 0);
    choices->setCurrentIndex(choices->findText(stored));

    QSqlQuery q(service->Local().Database());
    QVERIFY(
        q.exec(QStringLiteral("UPDATE rule_sets SET content = REPLACE(content, '0.55', '0.75')")));
    QCOMPARE(q.numRowsAffected(), 1);
    QVERIFY(q.exec(
        QStringLiteral("UPDATE calibrations SET content = REPLACE(content, '2331', '2391')")));
    QCOMPARE(q.numRowsAffected(), 1);

    const QString changed =
        QStringLiteral("Versions of the history not listed: %1, version 1: its text in the "
                       "history was changed after it was stored");
    {
        ModalScript script({testsupport::press(QMessageBox::Ok)});
        click(w, "CalibrationActivate");
        QCOMPARE(script.left(), 0);
        QCOMPARE(script.seen.value(0).icon, QMessageBox::Warning);
        QCOMPARE(script.seen.value(0).text,
                 QStringLiteral("The rules \"Contract 12\" from the history can no longer be "
                                "used (their text in the history was changed or removed) and are "
                                "not applied"));
        QVERIFY2(script.seen.value(0).status.startsWith(changed.arg(QStringLiteral("Contract 12"))),
                 qPrintable(script.seen.value(0).status));
    }
    QVERIFY(!window.Commands<vyz::AnalysisCommands>().Calibration().Activation().IsActive());
    QCOMPARE(choices->findText(stored), -1);
    QCOMPARE(choices->currentIndex(), 0);

    {
        ModalScript script(
            {testsupport::press(QMessageBox::Ok), testsupport::press(QMessageBox::Ok)});
        click(w, "CalibrationFromHistory");
        QCOMPARE(script.left(), 0);
        QCOMPARE(script.seen.value(0).icon, QMessageBox::Warning);
        QVERIFY2(script.seen.value(0).text.startsWith(changed.arg(calibration.id)),
                 qPrintable(script.seen.value(0).text));
        QCOMPARE(script.seen.value(1).text,
                 QStringLiteral("The measurement history holds no calibration"));
    }
    QVERIFY(w->Draft().SameContent(calibration)); // still the file's
}

QTEST_MAIN(TestCalibrationWorkbench)
#include "test_calibration_workbench.moc"
