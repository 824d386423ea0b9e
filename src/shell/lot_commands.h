// Lots along the road in the main window: the Lot menu and its window (lot_window.h), the lot
// active for the table (its records' stations and offsets as the session's derived columns, so
// the table, report, clipboard, CSV and maps show them), the lot map docked below the table, and
// the active lot's sampling plan matched to the readings after each read-out. Without an active
// lot every output is exactly as the records alone give it.
#pragma once

#include "core/history/history_lots.h"
#include "core/quality/lot_statistics.h"
#include "core/road/road_frame.h"
#include "gui/lots/lot_window.h"

#include <QObject>
#include <QPointer>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

class QAction;
class QDockWidget;
class QMenu;

namespace vyz {

namespace analysis {
class LotMapPanel;
struct LotReportRequest;
} // namespace analysis
class TForm1;

class LotCommands : public QObject, public LotWindowHost {
    Q_OBJECT
public:
    explicit LotCommands(TForm1& window);
    ~LotCommands() override;

    QMenu* Menu() const { return menu_; }
    void ShowWindow();
    LotWindow* Window() const;

    // Makes the lot active for the table; false, said in a message box, when it has no
    // centreline or the geodata module cannot place it.
    bool Activate(const history::Project& project, const history::Lot& lot) override;
    void Deactivate();
    bool IsActive() const { return active_.has_value(); }
    const history::Project* ActiveProject() const { return active_ ? &active_->project : nullptr; }
    const history::Lot* ActiveLot() const override { return active_ ? &active_->lot : nullptr; }
    const road::RoadFrame* ActiveFrame() const { return active_ ? &active_->frame : nullptr; }
    // The active lot's current sampling plan (its newest stored), if any.
    const road::SamplingPlan* ActivePlan() const;
    void SetActivePlan(const road::SamplingPlan& plan) override;
    // The readings of the table against the active plan, with the tolerance of the settings.
    std::optional<road::PlanMatch> Match() const;

    // The committed records as the lot editor takes them (each with its instrument's identity).
    std::vector<history::FoundRecord> CommittedRecords() const override;
    std::vector<history::FoundRecord> SelectedRecords() const override;
    // Of `records`, those the measurement history holds, each under the instrument it holds it
    // (a record loaded by the history window comes without one); `notHeld` counts the others. A
    // lot only takes records the history holds: any other would be a record no office can load.
    std::vector<history::FoundRecord> HeldRecords(const std::vector<history::FoundRecord>& records,
                                                  int* notHeld = nullptr) const override;
    // Archive indexes of the table's data rows, as the table was last filled.
    std::span<const int32_t> TableOrder() const;
    // Records loaded from the history into the table (with their instruments); false while a
    // read-out or a fill holds the table.
    bool LoadRecords(const std::vector<history::FoundRecord>& records) override;
    void ShowStatus(const QString& text) override;

    analysis::LotMapPanel* MapPanel() const { return map_; }
    // The verdict of each committed record that the map's readings take (the rows' verdicts); the
    // window wires it, and calls VerdictsChanged when they change.
    void SetVerdictSource(std::function<std::vector<analysis::Verdict>()> verdicts) {
        verdicts_ = std::move(verdicts);
    }
    void VerdictsChanged() { refreshMap(); }
    // The active lot's part of the lot acceptance report; nothing without an active lot.
    void FillReportRequest(analysis::LotReportRequest& request) const;
    QDockWidget* MapDock() const { return mapDock_; }

signals:
    void activeChanged();
    void matchChanged(); // the active plan or the readings changed

private:
    void retitle();
    void deriving();
    void setColumns();
    void refreshMap();
    void selectRecord(int archiveIndex);

    TForm1& window_;
    QMenu* menu_;
    QAction* windowAction_;
    QAction* deactivateAction_;
    QPointer<LotWindow> form_;
    struct Active {
        history::Project project;
        history::Lot lot;
        road::RoadFrame frame;
        std::optional<road::SamplingPlan> plan;
    };
    std::optional<Active> active_;
    QDockWidget* mapDock_ = nullptr;
    std::function<std::vector<analysis::Verdict>()> verdicts_;
    analysis::LotMapPanel* map_ = nullptr;
};

} // namespace vyz
