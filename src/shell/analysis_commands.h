// The lot analysis in the main window: its menu after the instrument menu, its panel below the
// table, the table's rows marked by the acceptance limits, the selection and the chart's picked
// row passed both ways, and the calibration workbench taking core sites from the selected rows.
#pragma once

#include <QObject>

namespace vyz {

namespace analysis {
class CalibrationCommands;
class LotAnalysis;
} // namespace analysis
class TForm1;

class AnalysisCommands : public QObject {
    Q_OBJECT
public:
    explicit AnalysisCommands(TForm1& window);

    analysis::LotAnalysis& Panel() const { return *analysis_; }
    analysis::CalibrationCommands& Calibration() const { return *calibration_; }

private:
    void markRows();
    void retitle();

    TForm1& window_;
    analysis::LotAnalysis* analysis_;
    analysis::CalibrationCommands* calibration_;
};

} // namespace vyz
