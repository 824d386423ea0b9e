#include "shell/analysis_commands.h"

#include "analysis/calibration_window.h"
#include "analysis/lot_analysis.h"
#include "analysis/lot_text.h"
#include "data/archive_record.h"
#include "data/text_pair.h"
#include "shell/main_window.h"

#include <QDockWidget>
#include <QMenu>
#include <QMenuBar>
#include <QResizeEvent>

namespace vyz {
namespace {

// A panel shown, hidden or resized changes the room below the menu without resizing the window;
// the table is laid out again then.
class CentralResizeWatch : public QObject {
public:
    explicit CentralResizeWatch(TForm1* form) : QObject(form), form_(form) {}
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Resize) {
            const auto* e = static_cast<QResizeEvent*>(event);
            if (e->oldSize().width() == e->size().width() &&
                e->oldSize().height() != e->size().height())
                form_->FormResize();
        }
        return false;
    }

private:
    TForm1* form_;
};

// Row backgrounds that differ in lightness as well as hue (readable without colour vision too);
// the tool tip carries a symbol and the reason.
const QColor PassBackground(212, 230, 244); // light blue
const QColor FailBackground(244, 177, 131); // orange, darker
const QColor UnknownBackground(224, 224, 224);

} // namespace

AnalysisCommands::AnalysisCommands(TForm1& window)
    : QObject(&window), window_(window), analysis_(new analysis::LotAnalysis(&window)) {
    StringGrid* grid = window.StringGrid1();
    window.menuBar()->insertMenu(window.ParamMenu()->menuAction(), analysis_->Menu());
    window.centralWidget()->installEventFilter(new CentralResizeWatch(&window));
    connect(grid->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this, grid] {
        // A fill that is still running changes the rows under the selection.
        if (window_.ArchiveBusy()) return;
        const auto [top, bottom] = grid->SelectedRows();
        analysis_->Model().SetSelection(top - GridModel::FixedRows, bottom - GridModel::FixedRows);
    });
    connect(&analysis_->Model(), &analysis::LotModel::tableChanged, this,
            &AnalysisCommands::markRows);
    connect(analysis_, &analysis::LotAnalysis::rowActivated, this, [grid](int row) {
        if (row < 0 || row >= grid->Model()->rowCount()) return;
        grid->selectRow(row);
        grid->scrollTo(grid->Model()->index(row, 0));
    });
    connect(&window, &TForm1::tableChanged, this, [this](const int32_t* order, int rows) {
        analysis_->Model().SetTable(MeasurementArchive, order, rows);
    });
    connect(&window, &TForm1::languageChanged, this, &AnalysisCommands::retitle);
    // The calibration workbench takes core sites from the selected rows (the records the lot
    // model holds in the table's order).
    calibration_ = new analysis::CalibrationCommands(
        &window, analysis_->Menu(),
        {[this, grid] {
             std::vector<ArchiveRecord> records;
             const auto [top, bottom] = grid->SelectedRows();
             const std::vector<ArchiveRecord>& rows = analysis_->Model().Rows();
             for (int r = top; !window_.ArchiveBusy() && top >= 0 && r <= bottom; ++r)
                 if (r - GridModel::FixedRows < int(rows.size()))
                     records.push_back(rows[size_t(r - GridModel::FixedRows)]);
             return records;
         },
         [this](const QString& text) { window_.SetStatusBarGeneral(text); }});
}

void AnalysisCommands::retitle() {
    analysis_->Retitle();
    calibration_->Retitle();
    markRows();
}

void AnalysisCommands::markRows() {
    const analysis::LotModel& model = analysis_->Model();
    QVector<GridModel::RowMark> marks;
    if (model.CurrentLimits().Any()) {
        const int lang = LangIndex.load();
        marks.resize(int(model.Rows().size()));
        for (int i = 0; i < marks.size(); ++i) {
            const analysis::RecordVerdict& v = model.Verdicts()[size_t(i)];
            switch (v.verdict) {
            case analysis::Verdict::None:
                continue;
            case analysis::Verdict::Pass:
                marks[i].background = PassBackground;
                break;
            case analysis::Verdict::Fail:
                marks[i].background = FailBackground;
                break;
            case analysis::Verdict::Unknown:
                marks[i].background = UnknownBackground;
                break;
            }
            marks[i].note =
                analysis::VerdictText(model.Rows()[size_t(i)], v, model.CurrentLimits(), lang);
        }
    }
    window_.StringGrid1()->Model()->SetRowMarks(std::move(marks));
}

} // namespace vyz
