/*
 * Builds the Analysis menu's commands at once but makes the docked panel, its two tabs and the
 * density chart only when first needed. Dock(), Panel() and Chart() are const yet create these
 * widgets, which is why they are mutable members. The AnalysedRows model drives the view:
 * figuresChanged refreshes the HTML figures, and once the chart exists tableChanged redraws it.
 * The panel shows the model's figures followed by any acceptance blocks. Limits go from storage or
 * the dialog into both storage and the model. Retitle reaches the dock and the chart only if they
 * exist.
 */
#include "gui/analysis/analysis_panel.h"

#include "core/output/summary_report.h"
#include "core/platform/text_string.h"
#include "core/quality/analysis_settings.h"
#include "core/quality/analysis_texts.h"
#include "core/quality/lot_text.h"
#include "gui/analysis/density_chart.h"
#include "gui/analysis/limits_dialog.h"
#include "gui/analysis/picture_file.h"

#include <QAction>
#include <QDockWidget>
#include <QMainWindow>
#include <QMenu>
#include <QTabWidget>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace vyz::analysis {

AnalysisPanel::AnalysisPanel(QMainWindow* window) : QObject(window), window_(window) {
    menu_ = new QMenu(window);
    menu_->setObjectName(QStringLiteral("itmAnalysis"));
    // The panel's command; the panel itself is made when it is first shown (or read), since it
    // starts hidden in most sessions and costs a part of the program's start.
    panelAction_ = new QAction(this);
    panelAction_->setObjectName(QStringLiteral("AAnalysisPanel"));
    panelAction_->setCheckable(true);
    // The toggled handlers are not connected yet, so checking the action shows nothing by itself;
    // the dock is shown here when it was stored as visible.
    const bool visible = ReadPanelVisible();
    panelAction_->setChecked(visible);
    if (visible) Dock()->show();
    // Hiding never creates the dock: a panel that was never made has nothing to hide.
    connect(panelAction_, &QAction::toggled, this, [this](bool on) {
        if (on)
            Dock()->show();
        else if (dock_)
            dock_->hide();
    });
    limitsAction_ = new QAction(this);
    limitsAction_->setObjectName(QStringLiteral("AAnalysisLimits"));
    saveChartAction_ = new QAction(this);
    saveChartAction_->setObjectName(QStringLiteral("AAnalysisSaveChart"));
    resetZoomAction_ = new QAction(this);
    resetZoomAction_->setObjectName(QStringLiteral("AAnalysisWholeChart"));
    summaryAction_ = new QAction(this);
    summaryAction_->setObjectName(QStringLiteral("AAnalysisSummary"));
    summaryAction_->setCheckable(true);
    summaryAction_->setChecked(ReadReportSummary());
    menu_->addAction(panelAction_);
    menu_->addAction(limitsAction_);
    menu_->addSeparator();
    menu_->addAction(saveChartAction_);
    menu_->addAction(resetZoomAction_);
    menu_->addSeparator();
    menu_->addAction(summaryAction_);

    // Connected after the stored state is applied, so starting writes nothing.
    connect(panelAction_, &QAction::toggled, this, [](bool on) { WritePanelVisible(on); });
    connect(summaryAction_, &QAction::toggled, this, [](bool on) { WriteReportSummary(on); });
    connect(limitsAction_, &QAction::triggered, this, &AnalysisPanel::EditLimits);
    connect(saveChartAction_, &QAction::triggered, this, &AnalysisPanel::SaveChart);
    connect(resetZoomAction_, &QAction::triggered, this, [this] { Chart()->ResetZoom(); });
    connect(&model_, &AnalysedRows::figuresChanged, this, &AnalysisPanel::showFigures);

    // The model gets its limits after figuresChanged is connected, so any change it announces
    // reaches showFigures, which draws only once the panel exists.
    model_.SetLimits(ReadLimits());
    Retitle();
}

QDockWidget* AnalysisPanel::Dock() const {
    if (dock_) return dock_;
    // Creation changes members from a const accessor; self supplies the non-const receiver that
    // connect needs.
    auto* self = const_cast<AnalysisPanel*>(this);
    dock_ = new QDockWidget(window_);
    dock_->setObjectName(QStringLiteral("AnalysisPanel"));
    // Below the table only: the table keeps the window's whole width.
    dock_->setAllowedAreas(Qt::BottomDockWidgetArea);
    tabs_ = new QTabWidget(dock_);
    panel_ = new QTextBrowser(tabs_);
    panel_->setObjectName(QStringLiteral("AnalysisFigures"));
    panel_->setOpenLinks(false);
    chartPage_ = new QWidget(tabs_);
    (new QVBoxLayout(chartPage_))->setContentsMargins(0, 0, 0, 0);
    tabs_->addTab(panel_, QString());
    tabs_->addTab(chartPage_, QString());
    // Switching to the chart tab builds the chart on demand, so a panel used only for its figures
    // never makes the chart.
    connect(tabs_, &QTabWidget::currentChanged, self, [self](int index) {
        if (self->tabs_->widget(index) == self->chartPage_) self->Chart();
    });
    dock_->setWidget(tabs_);
    // A freshly made dock starts hidden: callers that only read Panel() get the widget without it
    // appearing, and showing is left to the constructor and the toggle handler.
    dock_->hide();
    window_->addDockWidget(Qt::BottomDockWidgetArea, dock_);
    // The dock's close button unchecks the command.
    connect(dock_->toggleViewAction(), &QAction::toggled, self,
            [self](bool on) { self->panelAction_->setChecked(on); });
    // Retitle and showFigures skipped the dock while it did not exist, so the new dock takes the
    // current titles and figures here.
    self->retitlePanel();
    self->showFigures();
    return dock_;
}

QTextBrowser* AnalysisPanel::Panel() const {
    Dock();
    return panel_;
}

DensityChart* AnalysisPanel::Chart() const {
    // Dock() makes sure chartPage_ exists, since the chart is placed in its layout.
    Dock();
    if (!chart_) {
        // Drawn from the model as it is now; later changes redraw it.
        auto* self = const_cast<AnalysisPanel*>(this);
        chart_ = new DensityChart(model_, chartPage_);
        chartPage_->layout()->addWidget(chart_->Widget());
        connect(chart_, &DensityChart::rowClicked, self, &AnalysisPanel::rowActivated);
        // Connected only once the chart exists, so table changes cost no redraw while the chart
        // was never opened.
        connect(&model_, &AnalysedRows::tableChanged, chart_, &DensityChart::Redraw);
    }
    return chart_;
}

void AnalysisPanel::Retitle() {
    menu_->setTitle(Text(text::Menu));
    panelAction_->setText(Text(text::PanelCommand));
    limitsAction_->setText(Text(text::LimitsCommand));
    saveChartAction_->setText(Text(text::SaveChartCommand));
    resetZoomAction_->setText(Text(text::ResetZoomCommand));
    summaryAction_->setText(Text(text::SummaryCommand));
    retitlePanel();
    showFigures();
}

void AnalysisPanel::retitlePanel() {
    if (!dock_) return;
    dock_->setWindowTitle(Text(text::PanelTitle));
    tabs_->setTabText(0, Text(text::StatisticsTab));
    tabs_->setTabText(1, Text(text::ChartTab));
    if (chart_) chart_->Retitle();
}

bool AnalysisPanel::SummaryInReport() const {
    return summaryAction_->isChecked();
}

void AnalysisPanel::AppendSummary(report::PreparedReport& report, const QImage& lotMap) const {
    // The language is read once, so every text of the summary uses the same one.
    const int lang = LangIndex.load();
    const LotStatistics whole = model_.WholeTable();
    // The scope gives the number of the model's rows; with 37 rows, for example, 37 fills the
    // text's placeholder.
    const QString scope = Text(text::AllRecords, lang).arg(model_.Rows().size());
    // The chart at a size whose texts stay legible when it fills the printable width.
    QVector<TextBlock> blocks = DescribeLot(whole, scope, lang);
    // Acceptance blocks follow the whole table's figures, in the order the panel shows them.
    blocks += acceptance_;
    // Taking the picture creates the chart if it was never shown, so printing the summary can be
    // the first thing that makes it.
    AppendLotSummary(report, Text(text::SummaryTitle, lang), blocks,
                     Chart()->Picture(QSize(1000, 560)), lotMap, lang);
}

void AnalysisPanel::ApplyLimits(const Limits& limits) {
    // Storage and the model take the same limits, so the next start reads what is applied now.
    WriteLimits(limits);
    model_.SetLimits(limits);
}

void AnalysisPanel::EditLimits() {
    LimitsDialog dialog(model_.CurrentLimits(), window_);
    // Cancelling leaves both the stored limits and the model's limits as they were.
    if (dialog.exec() == QDialog::Accepted) ApplyLimits(dialog.Result());
}

void AnalysisPanel::SaveChart() {
    SavePicture(window_, text::SaveChartTitle, [this](const QString& path, bool svg, QString* e) {
        // The picture dialog chooses the format through svg; Chart() makes the chart first if
        // needed, so a chart never shown can still be saved.
        return svg ? Chart()->SaveSvg(path, e) : Chart()->SavePng(path, e);
    });
}

QString AnalysisPanel::Html(const AnalysedRows& model, int lang) {
    return BlocksHtml(DescribeLot(model.Figures(), model.ScopeText(lang), lang));
}

// Each block becomes a bold heading, an optional bordered table and its notes, all HTML-escaped.
// In each row the first cell is left-aligned and the others right-aligned, so a row of a name and
// two values gives one left cell and two right cells.
QString AnalysisPanel::BlocksHtml(const QVector<TextBlock>& blocks) {
    QString html;
    for (const TextBlock& b : blocks) {
        html += QStringLiteral("<p><b>%1</b></p>").arg(b.heading.toHtmlEscaped());
        // A block with no column headings gets no table, even if it has rows.
        if (!b.columns.isEmpty()) {
            html += QStringLiteral("<table border=\"1\" cellspacing=\"0\" cellpadding=\"2\"><tr>");
            for (const QString& c : b.columns)
                html += QStringLiteral("<th>%1</th>").arg(c.toHtmlEscaped());
            html += QStringLiteral("</tr>");
            for (const QStringList& row : b.rows) {
                html += QStringLiteral("<tr>");
                for (int i = 0; i < row.size(); ++i)
                    html += QStringLiteral("<td align=\"%1\">%2</td>")
                                .arg(i == 0 ? QStringLiteral("left") : QStringLiteral("right"),
                                     row[i].toHtmlEscaped());
                html += QStringLiteral("</tr>");
            }
            html += QStringLiteral("</table>");
        }
        for (const QString& note : b.notes)
            html += QStringLiteral("<p>%1</p>").arg(note.toHtmlEscaped());
    }
    return html;
}

void AnalysisPanel::SetAcceptance(QVector<TextBlock> blocks) {
    acceptance_ = std::move(blocks);
    showFigures();
}

void AnalysisPanel::showFigures() {
    // Does nothing until the panel exists; Dock() calls it on creation, so the current figures
    // appear as soon as the panel is made.
    if (panel_) panel_->setHtml(Html(model_, LangIndex.load()) + BlocksHtml(acceptance_));
}

} // namespace vyz::analysis
