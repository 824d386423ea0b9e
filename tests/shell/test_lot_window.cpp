// The lot window driven as an operator drives it, on the real main window (offscreen), a real
// history file and a real GeoJSON centreline read through GDAL: a project and a lot made and
// saved, records filed into the lot from the table's selection with undo and redo, the lot active
// for the table (its station and offset cells against the road code's own figures for the same
// file), the lot map's click selecting the row, and, deactivated, the CSV as before, byte for
// byte; the sampling plan stored, printed as the field sheet and written as GPX that gpsbabel
// reads back; a record refused by a second lot.
#include "core/history/history_service.h"
#include "core/output/road_export.h"
#include "core/platform/paths.h"
#include "core/road/road_frame.h"
#include "core/road/station_text.h"
#include "core/session/measurement_session.h"
#include "gui/analysis/analysis_panel.h"
#include "gui/lots/lot_map_panel.h"
#include "gui/lots/lot_window.h"
#include "gui/report/report_preview.h"
#include "shell/analysis_commands.h"
#include "shell/history_commands.h"
#include "shell/lot_commands.h"
#include "shell/main_window.h"
#include "shell/report_commands.h"
#include "support/modal_script.h"
#include "support/records.h"
#include "support/test_files.h"

#include "core/output/field_sheet.h"

#include <QComboBox>
#include <QDateTime>
#include <QDockWidget>
#include <QLineEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <cmath>
#include <map>

using namespace vyz;
using namespace testsupport;

namespace {

// A road of three vertices near Moscow (UTM zone 37N), about 1.3 km long, in WGS 84.
const QByteArray Centreline =
    "{\"type\":\"FeatureCollection\",\"features\":[{\"type\":\"Feature\",\"properties\":{},"
    "\"geometry\":{\"type\":\"LineString\",\"coordinates\":"
    "[[37.600,55.750],[37.610,55.752],[37.620,55.751]]}}]}\n";

// Readings beside the road (latitude, longitude), the last one past its end.
const double Readings[][2] = {{55.75012, 37.6020},
                              {55.75070, 37.6050},
                              {55.75185, 37.6095},
                              {55.75160, 37.6150},
                              {55.75098, 37.6230}};
constexpr int ReadingCount = 5;

std::vector<ArchiveRecord> readings() {
    std::vector<ArchiveRecord> out;
    for (int i = 0; i < ReadingCount; ++i)
        out.push_back(MakeRecord({.number = 300 + i,
                                  .minute = i,
                                  .hour = 10,
                                  .day = 14,
                                  .month = 5,
                                  .year = 24,
                                  .material = 1,
                                  .depth = 50,
                                  .density = 2350.0f + float(i),
                                  .refDensity = 2450.0f,
                                  .temperature = 20.0f,
                                  .latitude = CoordinateField(Readings[i][0]),
                                  .longitude = CoordinateField(Readings[i][1])}));
    return out;
}

void setField(LotWindow& w, const char* name, const QString& value) {
    QLineEdit* f = w.Field(name);
    QVERIFY2(f, name);
    f->setText(value);
}

// The column of the table headed `title` over `units` (-1: none).
int columnTitled(GridModel* m, const QString& title, const QString& units) {
    for (int c = 0; c < m->ColCount(); ++c)
        if (m->Cell(c, 0) == title && m->Cell(c, 1) == units) return c;
    return -1;
}

} // namespace

class TestLotWindow : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void lotFromWindowToTable();
    void badCentrelineIsSaid();

private:
    std::unique_ptr<QTemporaryDir> dir_;
};

void TestLotWindow::init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    InitProgramPaths(dir_->path().toStdString());
    QVERIFY(WriteFile(dir_->filePath("Vyz.ini"), "[Config]\nLangId=Eng\nGPSMode=Y\n"));
    RecordCount = 0;
}

void TestLotWindow::cleanup() {
    MeasurementSession::Instance().SetDerivedColumns({});
    dir_.reset();
}

void TestLotWindow::lotFromWindowToTable() {
    // The only window expected is the field sheet's preview, closed as the operator would.
    ModalScript modal;
    modal.setFallback([](QWidget* shown) { shown->close(); });
    TForm1 window;
    window.ALangEngExecute();
    window.Commands<HistoryCommands>().Start();
    QVERIFY(history::Service() && history::Service()->IsOpen());
    const QString linePath = dir_->filePath("axis.geojson");
    QVERIFY(WriteFile(linePath, Centreline));

    // A measurement file's records: the history keeps them as a read-out.
    const std::vector<ArchiveRecord> records = readings();
    window.CommitArchive(records.data(), ReadingCount, true,
                         {ArchiveSource::File, dir_->filePath("lot.vyz")});
    QVERIFY(window.Commands<ReportCommands>().ExportCsvTo(dir_->filePath("before.csv")));
    const QByteArray csvBefore = ReadAll(dir_->filePath("before.csv"));
    QVERIFY(!csvBefore.isEmpty());

    LotCommands& lots = window.Commands<LotCommands>();
    lots.ShowWindow();
    LotWindow* w = lots.Window();
    QVERIFY(w && w->isVisible());
    setField(*w, "projectName", "M-7 Volga");
    setField(*w, "customer", "Roads Agency");
    setField(*w, "road", "M-7");
    setField(*w, "lotName", "Lot 3");
    setField(*w, "layer", "wearing course");
    setField(*w, "material", "SMA 16");
    setField(*w, "from", "2024-05-14");
    setField(*w, "to", "2024-05-15");
    setField(*w, "laneWidth", "7");
    setField(*w, "interval", "500");
    QVERIFY(w->ImportCentreline(linePath));
    QVERIFY2(w->Save(), qPrintable(w->Message()));
    // The project takes the UTM zone of its first centreline.
    QCOMPARE(w->CurrentProject().crs, QString("EPSG:32637"));
    history::LotStore& store = history::Service()->Lots();
    const std::vector<history::Project> projects = store.Projects();
    QCOMPARE(int(projects.size()), 1);
    QCOMPARE(projects[0].customer, QString("Roads Agency"));
    const std::optional<history::Lot> saved = store.LotOf(w->CurrentLot().uid);
    QVERIFY(saved);
    QCOMPARE(saved->material, QString("SMA 16"));
    QCOMPARE(saved->from, QDate(2024, 5, 14));
    QCOMPARE(saved->laneWidth, std::optional<double>(7));
    QCOMPARE(int(saved->centreline.size()), 3);
    const QString lotUid = saved->uid;
    // Sublots of at most 500 m along the line.
    road::RoadError error;
    const std::optional<road::RoadFrame> frame =
        road::RoadFrame::Open(linePath.toStdString(), "", 0, error);
    QVERIFY(frame);
    const double length = frame->Line().EndStation() - frame->Line().StartStation();
    QVERIFY(length > 1000 && length < 1500);
    QCOMPARE(w->Sublots()->value(), 3);

    // Three rows selected join the lot; undo takes them out, redo puts them back.
    StringGrid* grid = window.StringGrid1();
    GridModel* m = grid->Model();
    grid->selectionModel()->select(QItemSelection(m->index(0, 0), m->index(2, 0)),
                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    w->AddSelection();
    QCOMPARE(w->Message(), history::AddResultText({3, 0, 0, true}, 1));
    QCOMPARE(store.RecordCounts()[lotUid], 3);
    auto* undo = w->findChild<QToolButton*>("undo");
    auto* redo = w->findChild<QToolButton*>("redo");
    QVERIFY(undo && redo && undo->isEnabled() && !redo->isEnabled());
    undo->click();
    QCOMPARE(store.RecordCounts().count(lotUid), size_t(0));
    QVERIFY(redo->isEnabled());
    redo->click();
    QCOMPARE(store.RecordCounts()[lotUid], 3);

    // Active: the stations and offsets of the stored line, as the road code computes them for
    // the file itself.
    QVERIFY(w->Activate());
    const std::vector<std::optional<road::Location>> expected = frame->Locate(records);
    const int metresColumn = columnTitled(m, "Station", "m");
    const int stationColumn = columnTitled(m, "Station", "");
    const int offsetColumn = columnTitled(m, "Offset", "m");
    const int beyondColumn = columnTitled(m, "Beyond the line's ends", "m");
    QVERIFY(metresColumn > 0 && stationColumn > 0 && offsetColumn > 0 && beyondColumn > 0);
    const road::StationStyle style = road::ReadStationStyle();
    const std::span<const int32_t> order = lots.TableOrder();
    QCOMPARE(int(order.size()), ReadingCount);
    int beyond = 0;
    for (int row = 0; row < ReadingCount; ++row) {
        const road::Location& l = *expected[size_t(order[size_t(row)])];
        const int r = row + GridModel::FixedRows;
        QCOMPARE(m->Cell(metresColumn, r), QString::fromStdString(FixedText(l.station, 2, ',')));
        QCOMPARE(m->Cell(stationColumn, r),
                 QString::fromStdString(road::StationText(l.station, style, 1)));
        QCOMPARE(m->Cell(offsetColumn, r), QString::fromStdString(FixedText(l.offset, 2, ',')));
        QVERIFY2(std::abs(l.offset) < 50, qPrintable(m->Cell(offsetColumn, r)));
        if (!m->Cell(beyondColumn, r).isEmpty()) ++beyond;
    }
    QCOMPARE(beyond, 1); // the last reading, past the end

    // The lot map below the table: a click on a reading selects its row, and the selection
    // highlights it.
    analysis::LotMapPanel* map = lots.MapPanel();
    QVERIFY(map && lots.MapDock()->isVisibleTo(&window));
    QCOMPARE(int(map->Scene().readings.size()), ReadingCount);
    window.resize(1000, 900);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    map->FitAll();
    QVERIFY(map->View().size.width() > 100 && map->View().size.height() > 50);
    const analysis::LotMapScene::Reading& picked = map->Scene().readings[3];
    QSignalSpy spyClicked(map, &analysis::LotMapPanel::recordClicked);
    QTest::mouseClick(map, Qt::LeftButton, {}, map->View().ToPixel(picked.at).toPoint());
    QCOMPARE(spyClicked.size(), 1);
    const auto [top, bottom] = grid->SelectedRows();
    QCOMPARE(top, bottom);
    const int pickedRow = top - GridModel::FixedRows;
    QVERIFY(pickedRow >= 0);
    QCOMPARE(order[size_t(pickedRow)], picked.archiveIndex);

    // The readings take the verdicts the rows show: limits that split the lot colour the map's
    // readings as the rows' marks, record by record.
    {
        AnalysisCommands& analysis = window.Commands<AnalysisCommands>();
        // Compaction 95.92 % (2350 / 2450) to 96.08 % (2354 / 2450): the first fails, the last
        // passes, whether the limit is held to the shown or the whole value.
        analysis::Limits limits;
        limits.compactionLow = 96.0;
        analysis.Panel().ApplyLimits(limits);
        const std::vector<analysis::Verdict> verdicts = analysis.RecordVerdicts();
        int passed = 0, failed = 0;
        for (const analysis::LotMapScene::Reading& r : map->Scene().readings) {
            QCOMPARE(r.verdict, verdicts[size_t(r.archiveIndex)]);
            passed += r.verdict == analysis::Verdict::Pass;
            failed += r.verdict == analysis::Verdict::Fail;
        }
        QVERIFY2(passed > 0 && failed > 0,
                 qPrintable(QStringLiteral("%1 %2").arg(passed).arg(failed)));
        for (int row = 0; row < ReadingCount; ++row)
            QCOMPARE(m->RowMarks().value(row).background.isValid(), true);
        analysis.Panel().ApplyLimits({});
        for (const analysis::LotMapScene::Reading& r : map->Scene().readings)
            QCOMPARE(r.verdict, analysis::Verdict::None);
    }

    // The printed lot summary, when asked, ends with the active lot's map under its heading (the
    // picture as the panel draws it, read back by poppler).
    if (HaveProgram("pdftotext") && HaveProgram("pdfimages")) {
        QAction* summary = window.Commands<AnalysisCommands>().Panel().SummaryAction();
        if (!summary->isChecked()) summary->trigger();
        const QString pdf = dir_->filePath("summary.pdf");
        ModalScript script({[](QWidget* preview) {
                                auto* p = qobject_cast<report::PreviewWindow*>(preview);
                                if (!p) return;
                                p->ExportTo(report::ExportFormat::Pdf);
                                p->reject();
                            },
                            choose(pdf)});
        script.setFallback([](QWidget*) {});
        window.Commands<ReportCommands>().Print();
        summary->trigger();
        QCOMPARE(script.left(), 0);
        const QString text =
            RunProcess(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")}).out;
        QVERIFY2(text.contains(QStringLiteral("Lot map")), qPrintable(text.right(400)));
        const QSize drawn = map->Picture().size();
        const QString images =
            RunProcess(QStringLiteral("pdfimages"), {QStringLiteral("-list"), pdf}).out;
        QVERIFY2(images.contains(QRegularExpression(
                     QStringLiteral("\\s%1\\s+%2\\s").arg(drawn.width()).arg(drawn.height()))),
                 qPrintable(images));
        modal.seen.clear(); // the preview and the file dialog, answered above
    }

    // The sampling plan: stored with its seed, printed as the field sheet, written as GPX.
    w->Sublots()->setValue(3);
    setField(*w, "seed", "42");
    setField(*w, "clearFrom", "0.3");
    setField(*w, "clearTo", "0.3");
    QVERIFY2(w->DrawPlan(), qPrintable(w->Message()));
    const std::vector<history::StoredPlan> plans = store.Plans(lotUid);
    QCOMPARE(int(plans.size()), 1);
    QCOMPARE(plans[0].plan.request.seed, uint64_t(42));
    const road::SamplingPlan& plan = *w->Plan();
    QCOMPARE(int(plan.points.size()), 3);
    QCOMPARE(lots.ActivePlan() != nullptr, true);
    QCOMPARE(int(map->Scene().planned.size()), 3);
    for (const road::PlannedPoint& p : plan.points)
        QVERIFY(p.offset >= -3.5 + 0.3 - 1e-9 && p.offset <= 3.5 - 0.3 + 1e-9);
    QVERIFY(w->ShowFieldSheet());
    QCOMPARE(modal.seen.size(), 1);
    QCOMPARE(modal.seen[0].kind, QString("window"));
    QStringList sheetTexts;
    for (const report::PreparedPage& page : w->Sheet()->Report().Prepared().pages)
        for (const report::PreparedBand& band : page.bands)
            for (const report::PreparedObject& o : band.objects)
                sheetTexts << o.text;
    for (const road::PlannedPoint& p : plan.points)
        QVERIFY2(
            sheetTexts.contains(QString::fromStdString(road::StationText(p.station, style, 1))),
            qPrintable(sheetTexts.join('|')));
    QVERIFY(!sheetTexts.filter("Lot 3").isEmpty());
    QVERIFY(!sheetTexts.filter("M-7 Volga").isEmpty());

    const QString gpx = dir_->filePath("plan.gpx");
    QVERIFY(w->ExportPlan(gpx));
    QProcess babel;
    babel.start("gpsbabel", {"-i", "gpx", "-f", gpx, "-o", "unicsv", "-F", "-"});
    QVERIFY(babel.waitForFinished(30000));
    QCOMPARE(babel.exitCode(), 0);
    const QList<QStringList> rows = ParseCsv(QString::fromUtf8(babel.readAllStandardOutput()));
    const QStringList head = rows.value(0);
    const int lat = int(head.indexOf("Latitude")), lon = int(head.indexOf("Longitude")),
              name = int(head.indexOf("Name"));
    QVERIFY(lat >= 0 && lon >= 0 && name >= 0);
    int waypoints = 0;
    for (const QStringList& row : rows.mid(1)) {
        // unicsv prints six decimals of a degree (a tenth of a metre).
        const int sublot = row.value(name).toInt();
        if (sublot < 1 || sublot > 3) continue; // the centreline's track points
        const road::PlannedPoint& p = plan.points[size_t(sublot - 1)];
        QVERIFY(std::abs(row.value(lat).toDouble() - p.latitude) < 1e-6);
        QVERIFY(std::abs(row.value(lon).toDouble() - p.longitude) < 1e-6);
        ++waypoints;
    }
    QCOMPARE(waypoints, 3);

    // The readings against the plan: each with its nearest sublot, the planned points without a
    // reading within the tolerance listed.
    const road::PlanMatch match = *lots.Match();
    const QStringList matchLines = w->MatchText().split('\n');
    for (int i = 0; i < ReadingCount; ++i) {
        const road::ReadingMatch& r = match.readings[size_t(i)];
        QVERIFY(matchLines.contains(QString("Record %1: sublot %2, %3 m%4")
                                        .arg(300 + i)
                                        .arg(plan.points[size_t(r.planned)].sublot)
                                        .arg(QString::fromStdString(FixedText(r.distance, 2)))
                                        .arg(r.within ? "" : " - beyond the tolerance")));
    }
    QCOMPARE(int(matchLines.filter("no reading").size()), int(match.missing.size()));

    // Deactivated, every output is as before the lot.
    lots.Deactivate();
    QVERIFY(MeasurementSession::Instance().DerivedColumns().empty());
    QVERIFY(window.Commands<ReportCommands>().ExportCsvTo(dir_->filePath("after.csv")));
    QCOMPARE(ReadAll(dir_->filePath("after.csv")), csvBefore);
    QVERIFY(!lots.MapDock()->isVisibleTo(&window));

    // A second lot: the history's records of its days in a box take the two the first lot does
    // not hold (the third in the box stays in the first lot, and the window says so); then the
    // table's records, of which none is new to it.
    w->NewLot();
    setField(*w, "lotName", "Lot 4");
    setField(*w, "from", "2024-05-14");
    setField(*w, "to", "2024-05-14");
    setField(*w, "south", "55.74");
    setField(*w, "north", "55.76");
    setField(*w, "west", "37.60");
    setField(*w, "east", "37.61");
    QVERIFY(w->Save());
    const QString lot4 = w->CurrentLot().uid;
    w->AddArea();
    QCOMPARE(w->Message(), history::AddResultText({2, 0, 1, true}, 1));
    w->AddReadout();
    QCOMPARE(w->Message(), history::AddResultText({0, 2, 3, true}, 1));
    QCOMPARE(store.RecordCounts()[lotUid], 3);
    QCOMPARE(store.RecordCounts()[lot4], 2);

    // Back to the first lot, active, its records loaded from the history into the table: it
    // stays active for them.
    auto* lotBox = w->findChild<QComboBox*>("lots");
    lotBox->setCurrentIndex(lotBox->findText("Lot 3"));
    QCOMPARE(w->CurrentLot().uid, lotUid);
    QVERIFY(w->Activate());
    // The table fills once per commit: the stations come up to date with the records, before any
    // consumer hears of them.
    int fills = 0; // the table's clearing before a commit is no fill
    const QMetaObject::Connection counting =
        connect(&window, &TForm1::tableChanged,
                [&fills](const int32_t*, int filled) { fills += filled > 0; });
    QVERIFY(w->LoadIntoTable());
    QCOMPARE(fills, 1);
    QCOMPARE(int(RecordCount), 3);
    QVERIFY(lots.IsActive());
    QCOMPARE(int(MeasurementSession::Instance().DerivedColumns().size()), 4);
    QCOMPARE(window.StringGrid1()->Model()->ColCount(), TableColumns(true) + 4);
    QCOMPARE(int(map->Scene().readings.size()), 3);

    // A read-out of another instrument, loaded back as the history window loads it (without its
    // instrument): none of its records is in the lot, so the stations go; filed into the lot,
    // its records are found under their instrument.
    history::Readout other;
    other.uid = "8a1c7c36-7d3c-4c43-9d57-4b1e2a9f0c11";
    other.takenAt = QDateTime(QDate(2024, 5, 15), QTime(12, 0), Qt::UTC);
    other.kind = history::SourceKind::Usb;
    other.source = "USB";
    other.instrument = "VYZ-1 17";
    other.coordinates = true;
    other.records = readings();
    for (ArchiveRecord& r : other.records) {
        r.RecordNo = uint16_t(r.RecordNo + 500);
        r.Day = 15;
    }
    QVERIFY(history::Service()->Store(other));
    fills = 0;
    window.CommitArchive(other.records.data(), int(other.records.size()), true);
    QVERIFY(!lots.IsActive());
    QVERIFY(MeasurementSession::Instance().DerivedColumns().empty());
    QCOMPARE(fills, 1);
    QCOMPARE(window.StringGrid1()->Model()->ColCount(), TableColumns(true));
    disconnect(counting);
    w->AddReadout();
    QCOMPARE(w->Message(), history::AddResultText({ReadingCount, 0, 0, true}, 1));
    std::vector<history::RecordKey> keys;
    for (const ArchiveRecord& r : other.records)
        keys.push_back({"VYZ-1 17", r});
    for (const QString& lot : store.LotsOf(keys))
        QCOMPARE(lot, lotUid);

    // Records the history does not hold are never filed: no office could load them.
    std::vector<ArchiveRecord> unknown = readings();
    for (ArchiveRecord& r : unknown)
        r.RecordNo = uint16_t(r.RecordNo + 900);
    window.CommitArchive(unknown.data(), int(unknown.size()), true);
    const std::map<QString, int> countsBefore = store.RecordCounts();
    w->AddReadout();
    QCOMPARE(w->Message(), history::AddResultText({0, 0, 0, true}, 1) +
                               "; records not in the measurement history, not added to the lot: 5");
    QCOMPARE(store.RecordCounts(), countsBefore);
    QCOMPARE(modal.seen.size(), 2);
    QCOMPARE(modal.seen[1].kind, QString("box"));
    QCOMPARE(modal.seen[1].text, w->Message());
}

// A file with no line: the operator is told why, nothing is kept.
void TestLotWindow::badCentrelineIsSaid() {
    TForm1 window;
    window.ALangEngExecute();
    window.Commands<HistoryCommands>().Start();
    const QString path = dir_->filePath("points.geojson");
    QVERIFY(WriteFile(path, "{\"type\":\"FeatureCollection\",\"features\":[{\"type\":\"Feature\","
                            "\"properties\":{},\"geometry\":{\"type\":\"Point\",\"coordinates\":"
                            "[37.6,55.75]}}]}\n"));
    window.Commands<LotCommands>().ShowWindow();
    LotWindow* w = window.Commands<LotCommands>().Window();
    ModalScript boxes({press(QMessageBox::Ok)});
    QVERIFY(!w->ImportCentreline(path));
    QCOMPARE(boxes.seen.size(), 1);
    QCOMPARE(boxes.seen[0].icon, QMessageBox::Warning);
    QVERIFY2(boxes.seen[0].text.contains("points.geojson"), qPrintable(boxes.seen[0].text));
    QCOMPARE(w->Message(), boxes.seen[0].text);
    // Saving the lot without a line keeps no centreline; activating it is refused with a word.
    setField(*w, "projectName", "P");
    setField(*w, "lotName", "L");
    // The language changes the texts, never what the operator typed.
    window.ALangRusExecute();
    QCOMPARE(w->windowTitle(), QString("Участки"));
    QCOMPARE(w->Field("lotName")->text(), QString("L"));
    window.ALangEngExecute();
    QVERIFY(w->Save());
    QVERIFY(w->CurrentLot().centreline.empty());
    ModalScript refusal({press(QMessageBox::Ok)});
    QVERIFY(!w->Activate());
    QCOMPARE(refusal.seen.size(), 1);
    QCOMPARE(refusal.seen[0].text,
             QString("The lot \"L\" has no centreline: it gives no stations"));
    QVERIFY(!window.Commands<LotCommands>().IsActive());

    // Two points typed: a bad one is said; good ones give the line, from the start station typed.
    // A point takes a decimal comma as well as a point.
    ModalScript badPoint({press(QMessageBox::Ok)});
    setField(*w, "pointA", "55.75 37.60");
    setField(*w, "pointB", "north");
    QVERIFY(!w->TypedCentreline());
    QCOMPARE(badPoint.seen.size(), 1);
    QVERIFY2(badPoint.seen[0].text.contains("latitude and longitude"),
             qPrintable(badPoint.seen[0].text));
    setField(*w, "pointB", "55,75; 37,62"); // a decimal comma, as every other field takes it
    setField(*w, "startStation", "1000");
    QVERIFY(w->TypedCentreline());
    QVERIFY(w->Save());
    QCOMPARE(int(w->CurrentLot().centreline.size()), 2);
    QCOMPARE(w->CurrentLot().startStation, std::optional<double>(1000));
    QVERIFY(w->Activate());

    // The matching tolerance typed is kept in the settings file.
    QLineEdit* tolerance = w->Field("tolerance");
    QCOMPARE(tolerance->text(), QString("1.00"));
    tolerance->setText("2,5");
    emit tolerance->editingFinished();
    QCOMPARE(road::ReadMatchTolerance(), 2.5);
    QCOMPARE(tolerance->text(), QString("2.50"));
    QVERIFY(ReadAll(dir_->filePath("Vyz.ini")).contains("MatchTolerance=2.50"));
}

QTEST_MAIN(TestLotWindow)
#include "test_lot_window.moc"
