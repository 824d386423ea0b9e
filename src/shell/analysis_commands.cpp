/*
 * Connects the lot analysis to the main window. The constructor inserts the analysis panel's menu,
 * passes the grid selection to the panel's model and a picked row back to the grid, and gives the
 * calibration workbench hooks that read the selected records and keep calibrations and rule sets
 * in the measurement history. markRows is the common end point. A table change, a calibration
 * activation, a language change and each commit's comparison with stored read-outs all reach it.
 * It colours the rows by the active rules when they cover every session record, or else by the
 * analysis limits. It then adds notes for differences from stored read-outs, fills the panel's
 * text blocks and emits verdictsChanged. The history service is looked up and checked as open on
 * each use, never held.
 */
#include "shell/analysis_commands.h"

#include "core/history/history_calibrations.h"
#include "core/history/history_service.h"
#include "core/history/history_texts.h"
#include "core/output/acceptance_report.h"
#include "core/platform/text_string.h"
#include "core/quality/acceptance_texts.h"
#include "core/quality/acceptance_verify.h"
#include "core/quality/calibration_activation.h"
#include "core/quality/lot_text.h"
#include "core/record/archive_record.h"
#include "core/record/lang_texts.h"
#include "core/record/text_pair.h"
#include "core/report/report_engine.h"
#include "core/session/measurement_session.h"
#include "gui/analysis/analysis_panel.h"
#include "gui/calibration/calibration_window.h"
#include "gui/common/message_box.h"
#include "shell/main_window.h"

#include <QDockWidget>
#include <QFileInfo>
#include <QInputDialog>
#include <QMenu>
#include <QMenuBar>
#include <QResizeEvent>

namespace vyz {
namespace {

// A panel shown, hidden or resized changes the room below the menu without resizing the window;
// the table is laid out again then.
class CentralResizeWatch : public QObject {
public:
    // The form is the watcher's QObject parent, so it is destroyed with the window.
    explicit CentralResizeWatch(TForm1* form) : QObject(form), form_(form) {}
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Resize) {
            const auto* e = static_cast<QResizeEvent*>(event);
            // Only a height change at an unchanged width calls FormResize. For example, 800x500 to
            // 800x420 lays the table out again, but 800x500 to 900x500 does not.
            if (e->oldSize().width() == e->size().width() &&
                e->oldSize().height() != e->size().height())
                form_->FormResize();
        }
        // Returning false lets every event go on to the central widget as usual.
        return false;
    }

private:
    TForm1* form_;
};

// Row backgrounds that differ in lightness as well as hue (readable without colour vision too);
// the tool tip carries a symbol and the reason.
const QColor PassBackground(212, 230, 244); // light blue
const QColor FailBackground(244, 177, 131); // orange, darker
// Verdict::None gets no colour: the background lambda in markRows returns an invalid QColor for
// it.
const QColor UnknownBackground(224, 224, 224);

const TextPair AcceptanceReportText{"Отчет о приемке лота...", "Lot acceptance report..."};
const TextPair NoRulesActiveText{
    "Для отчета о приемке лота примените к таблице калибровку по кернам с правилами приемки "
    "(Анализ > Калибровка по кернам...).",
    "For the lot acceptance report, activate a calibration to cores with acceptance rules for the "
    "table (Analysis > Calibration to cores...)."};
// %1 is filled with the report's chartMissing text, and the message goes to the status line, not a
// dialog.
const TextPair ChartMissingText{"Отчет о приемке без графика: %1",
                                "The acceptance report has no chart: %1"};
const TextPair FileKeptText{"Файл %1 сохранен.", "The file %1 is saved."};

// The title of the information boxes this file shows.
QString caption() {
    return QString::fromUtf8(AppTitle());
}

} // namespace

// The panel is parented to the window; its menu and model are reached through analysis_ from here
// on.
AnalysisCommands::AnalysisCommands(TForm1& window)
    : QObject(&window), window_(window), analysis_(new analysis::AnalysisPanel(&window)) {
    StringGrid* grid = window.StringGrid1();
    // The analysis menu lands just before the instrument parameter menu in the menu bar.
    window.menuBar()->insertMenu(window.ParamMenu()->menuAction(), analysis_->Menu());
    window.centralWidget()->installEventFilter(new CentralResizeWatch(&window));
    connect(grid->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this, grid] {
        // A fill that is still running changes the rows under the selection.
        if (window_.ArchiveBusy()) return;
        // Grid rows count the fixed header rows and the model's rows do not, so both ends are
        // shifted down by FixedRows.
        const auto [top, bottom] = grid->SelectedRows();
        analysis_->Model().SetSelection(top - GridModel::FixedRows, bottom - GridModel::FixedRows);
    });
    // Any change in the model's table re-marks the rows.
    connect(&analysis_->Model(), &analysis::AnalysedRows::tableChanged, this,
            &AnalysisCommands::markRows);
    connect(analysis_, &analysis::AnalysisPanel::rowActivated, this, [grid](int row) {
        // A row the grid does not hold is ignored rather than selected.
        if (row < 0 || row >= grid->Model()->rowCount()) return;
        grid->selectRow(row);
        grid->scrollTo(grid->Model()->index(row, 0));
    });
    connect(&window, &TForm1::tableChanged, this, [this](const int32_t* order, int rows) {
        // The model gets the session's records together with the table's order and row count, so
        // it can judge rows in the order shown.
        analysis_->Model().SetTable(MeasurementSession::Instance().Records().data(), order, rows);
    });
    // After the table has filled: an opened file's records against the stored read-outs.
    connect(&MeasurementSession::Instance(), &MeasurementSession::Committed, this,
            &AnalysisCommands::compareWithStored);
    connect(&window, &TForm1::languageChanged, this, &AnalysisCommands::retitle);
    // The calibration workbench takes core sites from the selected rows (the records the lot
    // model holds in the table's order).
    analysis::WorkbenchHooks hooks;
    // Returns no records while the archive is busy or when no row is selected (top < 0), because
    // the loop condition stops at once. Rows past the model's rows are skipped.
    hooks.selectedRecords = [this, grid] {
        std::vector<ArchiveRecord> records;
        const auto [top, bottom] = grid->SelectedRows();
        const std::vector<ArchiveRecord>& rows = analysis_->Model().Rows();
        for (int r = top; !window_.ArchiveBusy() && top >= 0 && r <= bottom; ++r)
            if (r - GridModel::FixedRows < int(rows.size()))
                records.push_back(rows[size_t(r - GridModel::FixedRows)]);
        return records;
    };
    hooks.status = [this](const QString& text) { window_.SetStatusBarGeneral(text); };
    // Calibrations and rule sets live in the measurement history too.
    hooks.chooseStored = [this](QWidget* parent, QString* origin) {
        return chooseStored(parent, origin);
    };
    // Returns an empty list when there is no history or it is closed. Unusable versions are only
    // reported, joined with "; " on the status line.
    hooks.storedRules = [this] {
        std::vector<analysis::StoredRules> out;
        history::HistoryService* service = history::Service();
        if (!service || !service->IsOpen()) return out;
        // A version whose text was changed in the history is never offered; the status line
        // says which.
        QStringList problems;
        // Each stored rule set's rules are moved out, since the returned temporaries are not used
        // again.
        for (history::StoredRuleSet& s : service->Calibrations().RuleSets(&problems))
            out.push_back({std::move(s.rules), s.version});
        if (!problems.isEmpty())
            window_.SetStatusBarGeneral(
                Text(history::UnusableVersionsText).arg(problems.join(QStringLiteral("; "))));
        return out;
    };
    // Reports through *message in both outcomes. It captures nothing, so it does not depend on
    // this object.
    hooks.storeRules = [](const QByteArray& source, QString* message) {
        history::HistoryService* service = history::Service();
        if (!service || !service->IsOpen()) {
            *message = Text(history::RuleSetNotStoredText).arg(Text(history::HistoryClosedText));
            return false;
        }
        int version = 0;
        // Stored and Already both count as success. The message then names the rule set, parsed
        // again from the source only for its name, which stays empty if parsing fails, and the
        // version StoreRuleSet wrote.
        switch (service->Calibrations().StoreRuleSet(source, &version)) {
        case history::VersionStore::Stored:
        case history::VersionStore::Already: {
            analysis::Problem problem;
            const std::optional<analysis::RuleSet> rules =
                analysis::RuleSetFromJson(source, &problem);
            *message = Text(history::RuleSetStoredText)
                           .arg(rules ? rules->name : QString(), QString::number(version));
            // Synchronises at once after a successful store.
            service->SyncNow();
            return true;
        }
        // Every refusal falls through to one message carrying the calibration store's own error
        // text.
        case history::VersionStore::Taken:
        case history::VersionStore::Refused:
        case history::VersionStore::Failed:
            break;
        }
        *message = Text(history::RuleSetNotStoredText).arg(service->Calibrations().Error());
        return false;
    };
    // The hooks are moved into the workbench, whose commands join the analysis menu.
    calibration_ = new analysis::CalibrationCommands(&window, analysis_->Menu(), std::move(hooks));
    connect(calibration_, &analysis::CalibrationCommands::saved, this,
            &AnalysisCommands::storeCalibration);
    // A change of activation re-marks the rows through evaluate; the next connection on the same
    // signal runs after it.
    connect(&calibration_->Activation(), &analysis::CalibrationActivation::changed, this,
            &AnalysisCommands::evaluate);
    // A calibration activated from a file an earlier session saved goes into the history too: a
    // report made with it is checked against the history.
    connect(&calibration_->Activation(), &analysis::CalibrationActivation::changed, this, [this] {
        const analysis::CalibrationActivation& active = calibration_->Activation();
        if (!active.IsActive()) return;
        // The key joins id and version, for example id "k" and version 3 give "k/3".
        const QString key =
            active.Record().id + QLatin1Char('/') + QString::number(active.Record().version);
        // Activating the same version again does not store it again. The key is recorded before
        // storing, so the store is attempted once per key.
        if (key == activeStored_) return;
        activeStored_ = key;
        // An empty path means no file was written, so the warning carries no "file saved" line.
        storeCalibration(active.Record(), QString());
    });

    acceptanceReport_ = new QAction(this);
    acceptanceReport_->setObjectName(QStringLiteral("AAcceptanceReport"));
    analysis_->Menu()->addAction(acceptanceReport_);
    connect(acceptanceReport_, &QAction::triggered, this, &AnalysisCommands::ShowAcceptanceReport);
    // The report command is disabled for as long as the archive reports it is busy.
    connect(&window, &TForm1::archiveBusyChanged, acceptanceReport_, &QAction::setDisabled);
    // Sets the titles and does the first marking of the rows.
    retitle();
}

// --- the history ---------------------------------------------------------------------------------

// Every saved version (`path`: its file) and every activated one goes into the history as well;
// the file is kept whatever the history says.
void AnalysisCommands::storeCalibration(const analysis::CalibrationRecord& record,
                                        const QString& path) {
    // With no history service at all, nothing is stored and nothing is shown.
    history::HistoryService* service = history::Service();
    if (!service) return;
    QString message;
    bool stored = false;
    // The message is set either way. With an open history it comes from StoreCalibration, and the
    // status line shows it only if it is not empty.
    if (service->IsOpen())
        stored = service->StoreCalibration(record, &message);
    else
        message = Text(history::CalibrationNotStoredText).arg(Text(history::HistoryClosedText));
    if (!message.isEmpty()) window_.SetStatusBarGeneral(message);
    // Only a failed store raises a warning. When the calibration came from a saved file, the
    // warning adds that the file itself was kept.
    if (!stored)
        ShowWarning(calibration_->Window(),
                    path.isEmpty() ? message
                                   : message + QLatin1Char('\n') + Text(FileKeptText).arg(path));
}

// Returns nullopt when the history is closed, the store fails, nothing is stored, or the operator
// cancels. *origin is written only on success.
std::optional<analysis::CalibrationRecord> AnalysisCommands::chooseStored(QWidget* parent,
                                                                          QString* origin) {
    history::HistoryService* service = history::Service();
    if (!service || !service->IsOpen()) {
        ShowWarning(parent, Text(history::HistoryClosedText));
        return std::nullopt;
    }
    // The language is read once, so all the item texts share it.
    const int lang = LangIndex.load();
    QStringList problems;
    history::CalibrationStore& store = service->Calibrations();
    const std::vector<history::StoredCalibration> stored = store.Calibrations(&problems);
    // A failed store ends the choice, while unusable versions only warn and the rest are still
    // offered.
    if (store.Failed()) {
        ShowWarning(parent, Text(history::CalibrationNotStoredText).arg(store.Error()));
        return std::nullopt;
    }
    // Versions whose text was changed in the history are never offered; the operator is told.
    if (!problems.isEmpty())
        ShowWarning(parent,
                    Text(history::UnusableVersionsText).arg(problems.join(QLatin1Char('\n'))));
    if (stored.empty()) {
        ShowMessageBox(parent, QMessageBox::Information, caption(),
                       Text(history::NoStoredCalibrationText));
        return std::nullopt;
    }
    QStringList items;
    for (const history::StoredCalibration& s : stored)
        items << history::CalibrationChoiceText(s.record, lang);
    bool ok = false;
    const QString chosen =
        QInputDialog::getItem(parent, Text(history::ChooseCalibrationText),
                              Text(history::ChooseCalibrationLabel), items, 0, false, &ok);
    // The chosen text is mapped back by its position in items. Two items with the same text
    // resolve to the first one.
    const qsizetype index = items.indexOf(chosen);
    if (!ok || index < 0) return std::nullopt;
    *origin = Text(history::FromHistoryText);
    return stored[size_t(index)].record;
}

// Records of an opened file that differ from the stored read-out of the same instrument, number
// and time: the file is not what the instrument gave.
void AnalysisCommands::compareWithStored(const ArchiveSource& source) {
    // Cleared first, so a device read-out, a closed history or an empty session leaves no
    // differences marked.
    storedDifferences_.clear();
    history::HistoryService* service = history::Service();
    const MeasurementSession& session = MeasurementSession::Instance();
    if (source.kind == ArchiveSource::File && service && service->IsOpen() &&
        !session.Records().empty()) {
        QString error;
        storedDifferences_ = history::DifferencesFromStored(service->Local(), session.Records(),
                                                            session.Coordinates(), &error);
        if (!error.isEmpty())
            window_.SetStatusBarGeneral(Text(history::ComparisonFailedText).arg(error));
    }
    // The rows are re-marked after every commit, whether or not a comparison ran.
    evaluate();
}

QString AnalysisCommands::StoredDifferenceText(size_t index, int lang) const {
    // An index outside the comparison, including when nothing was compared, gives an empty text.
    return index < storedDifferences_.size()
               ? history::StoredDifferenceText(storedDifferences_[index], lang)
               : QString();
}

QStringList AnalysisCommands::storedDifferenceLines(int lang) const {
    return history::StoredDifferenceLines(storedDifferences_,
                                          MeasurementSession::Instance().Records(), lang);
}

// --- acceptance ----------------------------------------------------------------------------------

// The figures of the lot by the active rules, computed as the acceptance report computes them, for
// the rows, the panel and the report's lot summary.
const analysis::LotBasis* AnalysisCommands::basis() const {
    const analysis::CalibrationActivation& active = calibration_->Activation();
    // Both figures exist only while a calibration is active and has rules. Otherwise callers get
    // nullptr and fall back to the limits.
    return active.IsActive() && active.Rules() ? &active.Basis() : nullptr;
}

const analysis::LotAcceptance* AnalysisCommands::acceptance() const {
    const analysis::CalibrationActivation& active = calibration_->Activation();
    return active.IsActive() && active.Rules() ? &active.Acceptance() : nullptr;
}

void AnalysisCommands::evaluate() {
    markRows();
}

// Does nothing while the archive is busy, and shows a hint instead of a report when no rules are
// active.
void AnalysisCommands::ShowAcceptanceReport() {
    if (window_.ArchiveBusy()) return;
    const analysis::CalibrationActivation& active = calibration_->Activation();
    if (!basis() || !active.IsActive()) {
        ShowMessageBox(&window_, QMessageBox::Information, caption(), Text(NoRulesActiveText));
        return;
    }
    const int lang = LangIndex.load();
    analysis::LotReportRequest request;
    const ArchiveSource& source = MeasurementSession::Instance().Source();
    // An opened file is named by its file name alone; any other source keeps its where text.
    request.source =
        source.kind == ArchiveSource::File ? QFileInfo(source.where).fileName() : source.where;
    request.storedDifferences = storedDifferenceLines(lang);
    // The window's hook, if one was set, adds the lot's own details to the request.
    if (lotReportInput_) lotReportInput_(request);
    analysis::LotReport made = analysis::MakeLotReport(*basis(), request, lang);
    if (!made.chartMissing.isEmpty())
        window_.SetStatusBarGeneral(Text(ChartMissingText).arg(made.chartMissing));
    // The preview's page setup prepares again: the same pages.
    report::Report report;
    // The callback replaces whatever the engine prepares with the pages MakeLotReport built, so
    // the preview shows exactly those.
    report.OnPrepared = [&made](report::PreparedReport& p) { p = made.prepared; };
    report.PrepareReport();
    report.ShowPreparedReport(&window_);
}

// Language change: the panel, the workbench and the report command are retitled, and the row notes
// are rebuilt in the new language.
void AnalysisCommands::retitle() {
    analysis_->Retitle();
    calibration_->Retitle();
    acceptanceReport_->setText(Text(AcceptanceReportText));
    markRows();
}

void AnalysisCommands::markRows() {
    const analysis::AnalysedRows& model = analysis_->Model();
    const int lang = LangIndex.load();
    QVector<GridModel::RowMark> marks;
    // Maps a verdict to a row background. None yields an invalid colour, which leaves the row
    // unmarked.
    auto background = [](analysis::Verdict verdict) {
        switch (verdict) {
        case analysis::Verdict::Pass:
            return PassBackground;
        case analysis::Verdict::Fail:
            return FailBackground;
        case analysis::Verdict::Unknown:
            return UnknownBackground;
        case analysis::Verdict::None:
            break;
        }
        return QColor();
    };
    // The rows, in the table's order, take the records' verdicts with their reasons.
    const std::vector<analysis::Verdict> verdicts = RecordVerdicts();
    const std::span<const int32_t> order = window_.TableOrder();
    const bool byRules = judgedByRules();
    const analysis::LotBasis* lot = basis();
    const analysis::LotAcceptance* figures = acceptance();
    // Marks come from the rules, or from the limits when these are set and their verdicts match
    // the table row for row. Otherwise marks stays empty here.
    if (byRules || (model.CurrentLimits().Any() && model.Verdicts().size() == order.size())) {
        marks.resize(int(order.size()));
        for (int i = 0; i < marks.size(); ++i) {
            // marks is indexed by table row, and order turns a table row into an archive index for
            // the verdicts.
            const size_t index = size_t(order[size_t(i)]);
            if (index >= verdicts.size()) continue;
            marks[i].background = background(verdicts[index]);
            // Rule tips are looked up by archive index, but limit texts by table row, because the
            // model's rows and verdicts follow the table's order.
            marks[i].note = byRules ? analysis::TestVerdictTip(*lot, *figures, index, lang)
                                    : analysis::VerdictText(model.Rows()[size_t(i)],
                                                            model.Verdicts()[size_t(i)],
                                                            model.CurrentLimits(), lang);
        }
    }
    // A record that differs from its stored read-out says so whatever else it shows.
    if (!storedDifferences_.empty()) {
        // Grown to the table's size so differences can be noted even when no verdict marks were
        // made.
        marks.resize(std::max(int(marks.size()), int(order.size())));
        for (int i = 0; i < int(order.size()); ++i) {
            const QString text = StoredDifferenceText(size_t(order[size_t(i)]), lang);
            if (text.isEmpty()) continue;
            QString& note = marks[i].note;
            // A difference note follows any verdict note on a new line. For example "Pass" becomes
            // "Pass\n≠ …", while an empty note becomes just "≠ …".
            note +=
                (note.isEmpty() ? QString() : QStringLiteral("\n")) + QStringLiteral("≠ ") + text;
        }
    }
    // The marks replace the grid's previous ones; an empty vector clears them.
    window_.StringGrid1()->Model()->SetRowMarks(std::move(marks));

    QVector<analysis::TextBlock> blocks;
    // figures is non-null only under the same condition as lot, so lot is safe to use here. The
    // first block's heading gets the rule set's name appended.
    if (figures) {
        blocks << analysis::AcceptanceResults(lot->rules, *figures, lang)
               << analysis::AcceptanceWhatIf(lot->rules, *figures, lang);
        blocks.front().heading += QStringLiteral(": ") + lot->rules.name;
    }
    // The stored-difference lines form their own panel block, shown with or without active rules.
    if (const QStringList lines = storedDifferenceLines(lang); !lines.isEmpty())
        blocks << analysis::TextBlock{
            Text(analysis::acctext::StoredDifferencesHeading, lang), {}, {}, lines};
    analysis_->SetAcceptance(std::move(blocks));
    // Sent after every marking, so listeners such as the lot map re-read RecordVerdicts.
    emit verdictsChanged();
}

bool AnalysisCommands::judgedByRules() const {
    // The rules judge only when the calibration's figures cover as many records as the session
    // holds. With 120 in the basis and 130 in the session, the limits judge instead.
    return acceptance() &&
           basis()->records.size() == MeasurementSession::Instance().Records().size();
}

std::vector<analysis::Verdict> AnalysisCommands::RecordVerdicts() const {
    const size_t archived = MeasurementSession::Instance().Records().size();
    // One entry per archived record, None until a judgement fills it in.
    std::vector<analysis::Verdict> out(archived, analysis::Verdict::None);
    const analysis::AnalysedRows& model = analysis_->Model();
    const std::span<const int32_t> order = window_.TableOrder();
    if (judgedByRules()) {
        // By the active rules: the record's verdict as the acceptance report gives it.
        const analysis::LotBasis& lot = *basis();
        const analysis::LotAcceptance& figures = *acceptance();
        for (size_t i = 0; i < archived; ++i)
            out[i] = analysis::TestVerdictOf(lot, figures, i);
    } else if (model.CurrentLimits().Any() && model.Verdicts().size() == order.size()) {
        // By the analysis limits, which judge the table's rows.
        for (size_t row = 0; row < order.size(); ++row)
            if (size_t(order[row]) < archived)
                out[size_t(order[row])] = model.Verdicts()[row].verdict;
    }
    return out;
}

} // namespace vyz
