/*
 * Puts lots along the road into the main window: it adds the Lot menu ahead of the parameters menu
 * and keeps an optional active lot, which holds the project, the lot, the road frame the history
 * builds for it and the lot's first stored sampling plan. While a lot is active, the session's
 * records get station columns. The session's Deriving signal recomputes those columns, or drops
 * the lot when the new records hold none of its records; Committed and table changes redraw the
 * docked map and emit matchChanged. The map dock is created on the first refresh. Table selections
 * and map clicks are translated between grid rows and archive indexes through the table order.
 */
#include "shell/lot_commands.h"

#include "shell/docking.h"

#include "core/output/acceptance_report.h"

#include "core/history/history_service.h"
#include "core/output/lot_map.h"
#include "core/output/road_export.h"
#include "core/platform/ini_file.h"
#include "core/platform/text_string.h"
#include "core/record/lang_texts.h"
#include "core/record/text_pair.h"
#include "core/road/station_text.h"
#include "core/session/measurement_session.h"
#include "gui/analysis/analysis_panel.h"
#include "gui/common/message_box.h"
#include "gui/lots/lot_map_panel.h"
#include "gui/lots/lot_window.h"
#include "shell/analysis_commands.h"
#include "shell/history_commands.h"
#include "shell/main_window.h"
#include "shell/readout_commands.h"
#include "shell/usb_readout.h"

#include <QDockWidget>
#include <QMenu>
#include <QMenuBar>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <unordered_map>

namespace vyz {
namespace {

constexpr TextPair LotMenuText{"&Участок", "&Lot"};
constexpr TextPair LotWindowText{"Участки и места испытаний...", "Lots and test locations..."};
constexpr TextPair DeactivateText{"Убрать пикеты участка из таблицы",
                                  "Remove the lot's stations from the table"};
constexpr TextPair MapTitle{"Карта участка", "Lot map"};
constexpr TextPair ActiveText{"Участок «%1»: пикеты и смещения по его оси в таблице",
                              "Lot \"%1\": stations and offsets along its centreline in the table"};
constexpr TextPair InactiveText{"Пикеты участка убраны из таблицы",
                                "The lot's stations were removed from the table"};
constexpr TextPair NotTheLotText{
    "В таблице нет записей участка «%1»: его пикеты убраны из таблицы",
    "The table holds no record of the lot \"%1\": its stations were removed from the table"};
constexpr TextPair FarText{"Записей дальше %1 м от оси (без пикета): %2",
                           "Records farther than %1 m from the centreline (no station): %2"};
constexpr TextPair NoLineText{"У участка «%1» нет оси: пикеты не определить",
                              "The lot \"%1\" has no centreline: it gives no stations"};

} // namespace

// The actions are made from menu_ in the initializer list; this works only because the header
// declares menu_ before both actions, since fields are initialised in declaration order.
LotCommands::LotCommands(TForm1& window)
    : QObject(&window), window_(window), menu_(new QMenu(&window)),
      windowAction_(menu_->addAction(QString())), deactivateAction_(menu_->addAction(QString())) {
    menu_->setObjectName(QStringLiteral("itmLot"));
    windowAction_->setObjectName(QStringLiteral("ALotWindow"));
    deactivateAction_->setObjectName(QStringLiteral("ALotDeactivate"));
    // Stays disabled until Activate succeeds, and Deactivate disables it again.
    deactivateAction_->setEnabled(false);
    window.menuBar()->insertMenu(window.ParamMenu()->menuAction(), menu_);
    connect(windowAction_, &QAction::triggered, this, &LotCommands::ShowWindow);
    connect(deactivateAction_, &QAction::triggered, this, &LotCommands::Deactivate);
    connect(&window, &TForm1::languageChanged, this, &LotCommands::retitle);
    connect(&MeasurementSession::Instance(), &MeasurementSession::Deriving, this,
            &LotCommands::deriving);
    // The station columns were already set in deriving, before the commit; here only the map and
    // the match follow the new records.
    connect(&MeasurementSession::Instance(), &MeasurementSession::Committed, this, [this] {
        if (!active_) return;
        refreshMap();
        emit matchChanged();
    });
    connect(&window, &TForm1::tableChanged, this, &LotCommands::refreshMap);
    StringGrid* grid = window.StringGrid1();
    // A selection on a title line, or past the last data row, gives -1 and clears the highlight.
    // Nothing happens before the map exists or while the archive is busy.
    connect(grid->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this, grid] {
        if (!map_ || window_.ArchiveBusy()) return;
        const int row = grid->SelectedRows().first - GridModel::FixedRows;
        const std::span<const int32_t> order = window_.TableOrder();
        map_->Highlight(row >= 0 && row < int(order.size()) ? order[size_t(row)] : -1);
    });
    retitle();
}

LotCommands::~LotCommands() = default;

LotWindow* LotCommands::Window() const {
    return form_;
}

void LotCommands::retitle() {
    menu_->setTitle(Text(LotMenuText));
    windowAction_->setText(Text(LotWindowText));
    deactivateAction_->setText(Text(DeactivateText));
    if (mapDock_) mapDock_->setWindowTitle(Text(MapTitle));
    if (form_) form_->Retranslate();
}

void LotCommands::ShowWindow() {
    // The lot window opens only while the history is open, because its projects and lots live
    // there.
    if (!history::Service() || !history::Service()->IsOpen()) return;
    if (!form_) {
        // The QPointer clears itself if the window is destroyed, so a later call builds a new one.
        form_ = new LotWindow(*this, &window_);
        new ToolWindowDock(form_, &window_);
    }
    form_->show();
    form_->raise();
    form_->activateWindow();
}

void LotCommands::ShowStatus(const QString& text) {
    window_.SetStatusBarGeneral(text);
}

bool LotCommands::Activate(const history::Project& project, const history::Lot& lot) {
    road::RoadError error;
    std::optional<road::RoadFrame> frame = history::LotFrame(project, lot, error);
    if (!frame) {
        // A lot without a centreline gets its own text; any other failure shows the road module's
        // error text in the current language.
        const QString text = lot.centreline.empty()
                                 ? Text(NoLineText).arg(lot.name)
                                 : QString::fromStdString(road::RoadErrorText(error, LangIndex));
        window_.SetStatusBarGeneral(text);
        ShowMessageBox(&window_, QMessageBox::Warning, Text(LangTexts[0]), text);
        return false;
    }
    // The plan starts empty and then takes the first of the lot's stored plans, if the history has
    // any.
    active_.emplace(Active{project, lot, std::move(*frame), std::nullopt});
    if (history::HistoryService* service = history::Service()) {
        const std::vector<history::StoredPlan> plans = service->Lots().Plans(lot.uid);
        if (!plans.empty()) active_->plan = plans.front().plan;
    }
    deactivateAction_->setEnabled(true);
    // The columns are set before the map is drawn and before listeners hear of the change, so both
    // see the stations.
    setColumns();
    window_.SetStatusBarGeneral(Text(ActiveText).arg(lot.name));
    refreshMap();
    emit activeChanged();
    emit matchChanged();
    return true;
}

void LotCommands::Deactivate() {
    if (!active_) return;
    active_.reset();
    deactivateAction_->setEnabled(false);
    setColumns();
    // The dock is hidden, not destroyed; refreshMap shows it again for the next active lot.
    if (mapDock_) mapDock_->hide();
    window_.SetStatusBarGeneral(Text(InactiveText));
    emit activeChanged();
    emit matchChanged();
}

const road::SamplingPlan* LotCommands::ActivePlan() const {
    return active_ && active_->plan ? &*active_->plan : nullptr;
}

void LotCommands::SetActivePlan(const road::SamplingPlan& plan) {
    if (!active_) return;
    active_->plan = plan;
    refreshMap();
    emit matchChanged();
}

std::optional<road::PlanMatch> LotCommands::Match() const {
    // Without a plan there is nothing to match, which is different from a plan that matches no
    // reading.
    if (!active_ || !active_->plan) return std::nullopt;
    return active_->frame.Match(*active_->plan, MeasurementSession::Instance().Records(),
                                road::ReadMatchTolerance());
}

std::vector<history::FoundRecord> LotCommands::CommittedRecords() const {
    const MeasurementSession& session = MeasurementSession::Instance();
    const std::span<const ArchiveRecord> records = session.Records();
    std::vector<history::FoundRecord> out;
    out.reserve(records.size());
    for (size_t i = 0; i < records.size(); ++i)
        out.push_back({records[i], InstrumentOf(session.Source(), i), session.Coordinates()});
    return out;
}

// Records of an archive that came from neither a read-out nor a file (from the history) take the
// instrument the history holds them under.
std::vector<history::FoundRecord>
LotCommands::HeldRecords(const std::vector<history::FoundRecord>& records, int* notHeld) const {
    history::HistoryService* service = history::Service();
    // Without the history, every record counts as not held and none is returned.
    if (!service) {
        if (notHeld) *notHeld = int(records.size());
        return {};
    }
    return history::HeldRecords(
        service->Local(), records,
        MeasurementSession::Instance().Source().kind == ArchiveSource::Other, notHeld);
}

std::vector<history::FoundRecord> LotCommands::SelectedRecords() const {
    const std::vector<history::FoundRecord> all = CommittedRecords();
    std::vector<history::FoundRecord> out;
    const auto [top, bottom] = window_.StringGrid1()->SelectedRows();
    const std::span<const int32_t> order = window_.TableOrder();
    // A top below zero means nothing is selected, and a busy archive stops the loop, so both give
    // an empty result. Otherwise each grid row loses the fixed title rows and maps through the
    // order; for example, row FixedRows becomes data row 0 and so archive index order[0]. Indexes
    // past the committed records are skipped.
    for (int r = top; !window_.ArchiveBusy() && top >= 0 && r <= bottom; ++r) {
        const int row = r - GridModel::FixedRows;
        if (row >= 0 && row < int(order.size()) && size_t(order[size_t(row)]) < all.size())
            out.push_back(all[size_t(order[size_t(row)])]);
    }
    return out;
}

bool LotCommands::LoadRecords(const std::vector<history::FoundRecord>& records) {
    return window_.LoadHistoryRecords(records);
}

// A new archive keeps the lot active while it holds a record of the lot; its stations, map and
// match are then those of the new records.
// The commit's records get their stations, or the lot goes when none of them is the lot's.
void LotCommands::deriving() {
    // Runs before Committed, so the new records get their stations before the table fills.
    if (!active_) return;
    history::HistoryService* service = history::Service();
    bool inLot = false;
    if (service) {
        std::vector<history::RecordKey> keys;
        // Only records the history holds have keys that the history's lots can know. Without a
        // service, inLot stays false and the lot is dropped.
        for (const history::FoundRecord& r : HeldRecords(CommittedRecords()))
            keys.push_back(r.Key());
        for (const QString& lot : service->Lots().LotsOf(keys))
            inLot = inLot || lot == active_->lot.uid;
    }
    if (!inLot) {
        // The name is copied because Deactivate resets active_. The status set below replaces the
        // InactiveText that Deactivate has just shown.
        const QString name = active_->lot.name;
        Deactivate();
        window_.SetStatusBarGeneral(Text(NotTheLotText).arg(name));
        return;
    }
    setColumns();
}

// The station columns go before the columns of other sources (a calibration's), which stay.
void LotCommands::setColumns() {
    MeasurementSession& session = MeasurementSession::Instance();
    std::vector<DerivedColumn> columns;
    if (active_) {
        std::vector<road::RoadFrame::OffRoad> far;
        // The locations are computed once, and the station columns take them through a shared
        // vector.
        auto at = std::make_shared<std::vector<std::optional<road::Location>>>(
            active_->frame.LocateNear(session.Records(), far));
        if (!far.empty())
            window_.SetStatusBarGeneral(
                Text(FarText)
                    .arg(QString::fromStdString(FixedText(road::FarFromLine, 0)))
                    .arg(far.size()));
        columns = StationColumns(std::move(at), road::ReadStationStyle());
    }
    // Columns from other sources keep their place after the station columns. Without an active
    // lot, only those other columns remain.
    for (const DerivedColumn& c : session.DerivedColumns())
        if (!IsStationColumn(c)) columns.push_back(c);
    session.SetDerivedColumns(std::move(columns));
}

void LotCommands::refreshMap() {
    if (!active_) return;
    // The dock and panel are built on the first refresh and then reused; retitle gives the new
    // dock its title.
    if (!mapDock_) {
        mapDock_ = new QDockWidget(&window_);
        mapDock_->setObjectName(QStringLiteral("LotMapDock"));
        map_ = new analysis::LotMapPanel(mapDock_);
        map_->setObjectName(QStringLiteral("LotMapPanel"));
        mapDock_->setWidget(map_);
        window_.addDockWidget(Qt::BottomDockWidgetArea, mapDock_);
        connect(map_, &analysis::LotMapPanel::recordClicked, this, &LotCommands::selectRecord);
        retitle();
    }
    const std::span<const ArchiveRecord> records = MeasurementSession::Instance().Records();
    // The readings take the verdicts the rows show (by the rules, else by the limits).
    const std::vector<analysis::Verdict> verdicts =
        verdicts_ ? verdicts_()
                  : std::vector<analysis::Verdict>(records.size(), analysis::Verdict::None);
    const history::Lot& lot = active_->lot;
    map_->SetScene(analysis::LotMapOf(&active_->frame, records, verdicts,
                                      {lot.laneWidth, lot.leftEdge, lot.rightEdge},
                                      active_->plan ? &*active_->plan : nullptr));
    mapDock_->show();
}

// The active lot names the acceptance report and gives its stations (as the table shows them)
// and its map.
void LotCommands::FillReportRequest(analysis::LotReportRequest& request) const {
    // Without an active lot the request keeps whatever it already holds.
    if (!active_) return;
    const int lang = LangIndex.load();
    request.project = active_->project.name;
    request.lot = active_->lot.name;
    request.frame = &active_->frame;
    std::vector<road::RoadFrame::OffRoad> far;
    // The locations are computed again from the current records; the list of far records is not
    // used here.
    request.stations = analysis::StationCellsOf(
        active_->frame.LocateNear(MeasurementSession::Instance().Records(), far),
        road::ReadStationStyle(), lang);
}

std::span<const int32_t> LotCommands::TableOrder() const {
    return window_.TableOrder();
}

void LotCommands::selectRecord(int archiveIndex) {
    StringGrid* grid = window_.StringGrid1();
    const std::span<const int32_t> order = window_.TableOrder();
    // The first row whose archive index matches is selected; a record the table does not show
    // selects nothing.
    for (size_t row = 0; row < order.size(); ++row)
        if (order[row] == archiveIndex) {
            // The view's rows are the data rows (the title lines are its header).
            grid->selectRow(int(row));
            grid->scrollTo(grid->Model()->index(int(row), 0));
            return;
        }
}

} // namespace vyz
