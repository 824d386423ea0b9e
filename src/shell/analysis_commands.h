// The lot analysis in the main window: its menu after the instrument menu, its panel below the
// table, the table's rows marked by the acceptance limits (or, with a calibration and a rule set
// active, by the rules, with the lot's verdict, pay factor and what-if in the panel), the selection
// and the chart's picked row passed both ways, the calibration workbench taking core sites from
// the selected rows and keeping its calibrations and rule sets in the measurement history, records
// of an opened file that differ from the stored read-outs marked, and the lot acceptance report.
#pragma once

#include "core/history/history_verify.h"
#include "core/quality/acceptance_seal.h"
#include "core/quality/acceptance_verify.h"
#include "core/record/text_pair.h"

#include <QDateTime>
#include <QObject>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

class QAction;
class QWidget;

namespace vyz {

namespace analysis {
class CalibrationCommands;
class AnalysisPanel;
struct CalibrationRecord;
struct LotReportRequest;
} // namespace analysis
class TForm1;
struct ArchiveSource;

class AnalysisCommands : public QObject {
    Q_OBJECT
public:
    explicit AnalysisCommands(TForm1& window);

    analysis::AnalysisPanel& Panel() const { return *analysis_; }
    analysis::CalibrationCommands& Calibration() const { return *calibration_; }
    QAction* AcceptanceReportCommand() const { return acceptanceReport_; }

    // The lot acceptance report of the table's records with the active calibration and rule set,
    // in the report engine's preview.
    void ShowAcceptanceReport();
    // What the active lot adds to the acceptance report (its name, stations and map); the window
    // wires it.
    void SetLotReportInput(std::function<void(analysis::LotReportRequest&)> input) {
        lotReportInput_ = std::move(input);
    }
    // The verdict each record shows, in archive order: by the active rules where there are
    // such, else by the analysis limits (None where neither judges). The rows' colours and the
    // lot map's take it.
    std::vector<analysis::Verdict> RecordVerdicts() const;
    // How the record at archive index `index` of an opened file differs from the stored read-out
    // of the same instrument, number and time (empty: it does not, or nothing was compared).
    QString StoredDifferenceText(size_t index, int lang) const;

signals:
    void verdictsChanged(); // the rows were marked again (rules, limits, a commit)

private:
    void markRows();
    bool judgedByRules() const;
    void retitle();
    void evaluate();
    void compareWithStored(const ArchiveSource& source);
    void storeCalibration(const analysis::CalibrationRecord& record, const QString& path);
    std::optional<analysis::CalibrationRecord> chooseStored(QWidget* parent, QString* origin);
    QStringList storedDifferenceLines(int lang) const;

    TForm1& window_;
    analysis::AnalysisPanel* analysis_;
    analysis::CalibrationCommands* calibration_;
    QAction* acceptanceReport_;
    std::function<void(analysis::LotReportRequest&)> lotReportInput_;
    // The active calibration's figures of the committed records (rules active only; else none),
    // which it computes once per commit.
    const analysis::LotBasis* basis() const;
    const analysis::LotAcceptance* acceptance() const;
    // Per archive index; empty: none differs.
    std::vector<history::StoredDifference> storedDifferences_;
    QString activeStored_; // the active calibration's id and version, once stored
};

} // namespace vyz
