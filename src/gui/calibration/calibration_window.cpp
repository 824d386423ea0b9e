/*
 * Provides a workbench window for editing a calibration record (draft_) made of core sites,
 * fitting it, saving it as JSON and activating it with a chosen rule set through
 * CalibrationActivation. CalibrationCommands creates the window on demand from a menu action and
 * asks about unsaved work when the main window closes. Every edit to the fields, the site cells,
 * the fit kind, or sites added, removed or imported updates draft_ and then calls refit, which
 * recomputes the fit and rewrites the report, the plot and the window title. saved_ holds the
 * record as last opened or saved, and HasUnsavedChanges compares draft_ with it. The rules box
 * shows "no rules" at index 0, ruleChoices_ at 1 to n and "from a file" last, so chosenRule_ k
 * means ruleChoices_[k-1].
 */
#include "gui/calibration/calibration_window.h"

#include "core/platform/staged_write.h"
#include "core/platform/text_string.h"
#include "core/platform/typed_number.h"
#include "core/quality/acceptance_rules.h"
#include "core/quality/calibration_activation.h"
#include "core/quality/calibration_texts.h"
#include "core/quality/calibration_workbench_texts.h"
#include "core/record/lang_texts.h"
#include "core/record/record_text.h"
#include "gui/calibration/calibration_plot.h"
#include "gui/calibration/rule_set_dialog.h"
#include "gui/common/message_box.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSplitter>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <cstring>

namespace vyz::analysis {
namespace {

// SiteColumns is the column count; the order matches the cells built in showSites and the header
// labels set in Retitle.
enum SiteColumn { NameColumn, ReadingsColumn, GaugeColumn, CoreColumn, SiteColumns };

QString caption() {
    return QString::fromUtf8(AppTitle());
}

// A density as typed: a decimal comma or point; a finite number above zero.
std::optional<double> typedDensity(const QString& text) {
    std::optional<double> v;
    // An empty text also yields nullopt here, so a caller that allows an empty cell must test for
    // it first, as cellEdited does for the core column.
    if (!TypedNumber(text, v) || !v || *v <= 0) return std::nullopt;
    return v;
}

// The file's bytes, at most one more than a calibration or rule file may hold (the readers refuse
// a larger file by its size).
std::optional<QByteArray> readInput(const QString& path, QString* error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return std::nullopt;
    }
    QByteArray bytes = file.read(MaxInputBytes + 1);
    // A read error after a successful open is reported as well, not returned as a short file.
    if (file.error() != QFileDevice::NoError) {
        *error = file.errorString();
        return std::nullopt;
    }
    return bytes;
}

QString askOpen(QWidget* parent, const TextPair& filter) {
    const QString path =
        QFileDialog::getOpenFileName(parent, Text(wbtext::Title), WorkbenchFolder(),
                                     Text(filter) + QStringLiteral(";;") + Text(wbtext::AllFiles));
    // The workbench folder changes only when a file was chosen.
    if (!path.isEmpty()) RememberWorkbenchFolder(path);
    return path;
}

bool ask(QWidget* parent, const QString& question) {
    // No is the default button, so pressing Enter declines.
    return ShowMessageBox(parent, QMessageBox::Question, caption(), question,
                          QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
}

// The name a site made from the table's rows takes: the first number no site is called.
} // namespace

CalibrationWindow::CalibrationWindow(CalibrationActivation& activation, WorkbenchHooks hooks,
                                     QWidget* parent)
    : QWidget(parent, Qt::Window), activation_(activation), hooks_(std::move(hooks)),
      draft_(NewCalibration()) {
    setObjectName(QStringLiteral("CalibrationWorkbench"));
    // Every field edit goes to fieldsEdited, which rereads all four fields into draft_.
    auto line = [this](const char* name) {
        auto* edit = new QLineEdit(this);
        edit->setObjectName(QString::fromLatin1(name));
        connect(edit, &QLineEdit::textChanged, this, &CalibrationWindow::fieldsEdited);
        return edit;
    };
    // command is a member function pointer called on click. autoDefault is off so Enter in a field
    // does not press a button.
    auto button = [this](const char* name, auto command) {
        auto* b = new QPushButton(this);
        b->setObjectName(QString::fromLatin1(name));
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, [this, command] { (this->*command)(); });
        return b;
    };
    material_ = line("CalibrationMaterial");
    instrument_ = line("CalibrationInstrument");
    date_ = line("CalibrationDate");
    note_ = line("CalibrationNote");
    for (QLabel*& l : labels_)
        l = new QLabel(this);
    new_ = button("CalibrationNew", &CalibrationWindow::NewRecord);
    open_ = button("CalibrationOpen", &CalibrationWindow::Open);
    openStored_ = button("CalibrationFromHistory", &CalibrationWindow::OpenStored);
    // Commands whose hook is missing are hidden rather than disabled.
    openStored_->setVisible(bool(hooks_.chooseStored));
    save_ = button("CalibrationSave", &CalibrationWindow::Save);
    kind_ = new QComboBox(this);
    kind_->setObjectName(QStringLiteral("FitKind"));
    // The two items get their texts in Retitle; index 0 means an offset fit and index 1 a line
    // fit.
    kind_->addItems({QString(), QString()});
    connect(kind_, &QComboBox::currentIndexChanged, this, [this](int index) {
        draft_.kind = index == 1 ? FitKind::Line : FitKind::Offset;
        refit();
    });

    sites_ = new QTableWidget(0, SiteColumns, this);
    sites_->setObjectName(QStringLiteral("CalibrationSites"));
    sites_->setSelectionBehavior(QAbstractItemView::SelectRows);
    sites_->horizontalHeader()->setSectionResizeMode(ReadingsColumn, QHeaderView::Stretch);
    sites_->verticalHeader()->hide();
    // The edit is taken once the editor has closed: a message about it must not open while the
    // view is still committing.
    connect(sites_, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        const int row = item->row(), column = item->column();
        // Only the row and column are captured, because showSites replaces every item and the item
        // pointer may not survive.
        QTimer::singleShot(0, this, [this, row, column] { cellEdited(row, column); });
    });
    addRows_ = button("AddRowsAsSite", &CalibrationWindow::AddSelectedRows);
    removeSite_ = button("RemoveSite", &CalibrationWindow::RemoveSelectedSites);
    importSites_ = button("ImportSites", &CalibrationWindow::ImportSites);

    plot_ = new CalibrationPlot(this);
    report_ = new QPlainTextEdit(this);
    report_->setObjectName(QStringLiteral("CalibrationReport"));
    report_->setReadOnly(true);
    report_->setLineWrapMode(QPlainTextEdit::NoWrap);
    report_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));

    rules_ = new QComboBox(this);
    rules_->setObjectName(QStringLiteral("RuleSet"));
    connect(rules_, &QComboBox::currentIndexChanged, this, &CalibrationWindow::rulesChosen);
    editRules_ = button("RuleSetCommand", &CalibrationWindow::EditRules);
    storeRules_ = button("StoreRules", &CalibrationWindow::StoreRules);
    storeRules_->setVisible(bool(hooks_.storeRules));
    activate_ = button("CalibrationActivate", &CalibrationWindow::Activate);
    deactivate_ = button("CalibrationDeactivate", &CalibrationWindow::Deactivate);
    active_ = new QLabel(this);
    active_->setObjectName(QStringLiteral("ActiveCalibration"));
    active_->setWordWrap(true);
    active_->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto* files = new QHBoxLayout;
    files->addWidget(new_);
    files->addWidget(open_);
    files->addWidget(openStored_);
    files->addWidget(save_);
    files->addStretch();
    // labels_[0..3] label the four fields and labels_[4] the fit kind, in the order Retitle sets
    // their texts.
    files->addWidget(labels_[4]);
    files->addWidget(kind_);
    auto* fields = new QGridLayout;
    fields->addWidget(labels_[0], 0, 0);
    fields->addWidget(material_, 0, 1);
    fields->addWidget(labels_[1], 0, 2);
    fields->addWidget(instrument_, 0, 3);
    fields->addWidget(labels_[2], 1, 0);
    fields->addWidget(date_, 1, 1);
    fields->addWidget(labels_[3], 1, 2);
    fields->addWidget(note_, 1, 3);
    auto* siteButtons = new QHBoxLayout;
    siteButtons->addWidget(addRows_);
    siteButtons->addWidget(removeSite_);
    siteButtons->addStretch();
    siteButtons->addWidget(importSites_);
    // The sites beside the plot, the fit's report below both at the window's whole width.
    auto* left = new QWidget(this);
    auto* leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    leftLayout->addWidget(sites_);
    leftLayout->addLayout(siteButtons);
    auto* top = new QSplitter(Qt::Horizontal, this);
    top->addWidget(left);
    top->addWidget(plot_);
    top->setStretchFactor(0, 3);
    top->setStretchFactor(1, 2);
    auto* split = new QSplitter(Qt::Vertical, this);
    split->addWidget(top);
    split->addWidget(report_);
    auto* activationRow = new QHBoxLayout;
    activationRow->addWidget(rules_, 1);
    activationRow->addWidget(editRules_);
    activationRow->addWidget(storeRules_);
    activationRow->addWidget(activate_);
    activationRow->addWidget(deactivate_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(files);
    layout->addLayout(fields);
    layout->addWidget(split, 1);
    layout->addLayout(activationRow);
    layout->addWidget(active_);

    // The active calibration's description is redrawn whenever the activation changes, whichever
    // window caused it.
    connect(&activation_, &CalibrationActivation::changed, this, &CalibrationWindow::showActive);
    // The presets with rules, then the custom one, which the operator fills.
    for (const RulePreset& preset : RulePresets())
        if (!preset.rules.rules.empty()) ruleChoices_.push_back({preset.id, {}, {}});
    for (const RulePreset& preset : RulePresets())
        if (preset.rules.rules.empty()) ruleChoices_.push_back({preset.id, {}, {}});
    // Inserts the history's sets and fills the rules box, so the choices exist before Retitle
    // refills it.
    refreshStoredRules();
    resize(920, 760);
    Retitle();
    // Retitle has already called refit, but the fields and the site table are filled only here.
    showRecord();
}

void CalibrationWindow::Retitle() {
    const TextPair* labels[] = {&wbtext::Material, &wbtext::Instrument, &wbtext::CoringDate,
                                &wbtext::Note, &wbtext::FitLabel};
    for (int i = 0; i < 5; ++i)
        labels_[i]->setText(Text(*labels[i]));
    date_->setPlaceholderText(Text(wbtext::DateHint));
    new_->setText(Text(wbtext::NewCommand));
    open_->setText(Text(wbtext::OpenCommand));
    openStored_->setText(Text(wbtext::FromHistoryCommand));
    editRules_->setText(Text(wbtext::RulesCommand));
    storeRules_->setText(Text(wbtext::StoreRulesCommand));
    save_->setText(Text(wbtext::SaveCommand));
    kind_->setItemText(0, Text(wbtext::OffsetFit));
    kind_->setItemText(1, Text(wbtext::LineFit));
    removeSite_->setText(Text(wbtext::RemoveSite));
    importSites_->setText(Text(wbtext::ImportCsv));
    activate_->setText(Text(wbtext::ActivateCommand));
    deactivate_->setText(Text(wbtext::DeactivateCommand));
    sites_->setHorizontalHeaderLabels({Text(caltext::SiteColumn), Text(wbtext::ReadingsColumn),
                                       Text(caltext::GaugeColumn), Text(caltext::CoreColumn)});
    sites_->horizontalHeaderItem(ReadingsColumn)->setToolTip(Text(wbtext::ReadingsHint));
    // The box is rebuilt because preset names and the fixed entries depend on the language.
    fillRuleChoices();
    refit();
    showActive();
}

// --- the record shown ----------------------------------------------------------------------------

void CalibrationWindow::showRecord() {
    {
        // The blockers stop fieldsEdited and the kind handler from writing half-filled fields back
        // into draft_ while it is shown.
        const QSignalBlocker a(material_), b(instrument_), c(date_), d(note_), e(kind_);
        material_->setText(draft_.material);
        instrument_->setText(draft_.instrument);
        date_->setText(draft_.date.isValid() ? draft_.date.toString(Qt::ISODate) : QString());
        note_->setText(draft_.note);
        kind_->setCurrentIndex(draft_.kind == FitKind::Line ? 1 : 0);
    }
    // The date shown comes from a valid or null QDate, so it is never an invalid text.
    dateValid_ = true;
    date_->setStyleSheet(QString());
    showSites();
    refit();
}

void CalibrationWindow::showSites() {
    // Without the blocker, each setItem would emit itemChanged and queue a cellEdited.
    const QSignalBlocker block(sites_);
    sites_->setRowCount(int(draft_.sites.size()));
    for (int r = 0; r < int(draft_.sites.size()); ++r) {
        const CalibrationSite& s = draft_.sites[size_t(r)];
        QStringList readings;
        for (double v : s.readings)
            readings << TypedNumberText(v);
        const double mean = s.GaugeMean();
        const QString cells[SiteColumns] = {
            s.name, readings.join(QStringLiteral("; ")),
            std::isnan(mean) ? QString() : QString::fromStdString(FormatPicture(mean, "#0.00")),
            TypedNumberText(s.core)};
        for (int c = 0; c < SiteColumns; ++c) {
            auto* item = new QTableWidgetItem(cells[c]);
            if (c != NameColumn) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            // The gauge mean is computed from the readings and cannot be edited.
            if (c == GaugeColumn) item->setFlags(item->flags() & ~Qt::ItemIsEditable);
            sites_->setItem(r, c, item);
        }
    }
    sites_->resizeColumnToContents(NameColumn);
}

QString CalibrationWindow::problemText(const CalibrationFit& fit, int lang) const {
    // A site the laboratory has not yet given a density for is the usual gap, said as such.
    if (fit.status == FitStatus::BadValue && fit.badSite >= 0 &&
        std::isnan(draft_.sites[size_t(fit.badSite)].core))
        return Text(wbtext::NoCoreYet, lang).arg(draft_.sites[size_t(fit.badSite)].name);
    return FitStatusText(fit, draft_.sites, lang);
}

void CalibrationWindow::refit() {
    const int lang = LangIndex.load();
    const CalibrationFit fit = FitCalibration(draft_.sites, draft_.kind);
    report_->setPlainText(fit.Usable() ? FitReportText(fit, draft_.sites, lang)
                                       : problemText(fit, lang));
    std::vector<CalibrationPlot::Point> points;
    // A usable fit supplies the points with their outlier flags and the fitted line. Otherwise the
    // raw sites are drawn without a line, and only those with a finite gauge mean and core.
    if (fit.Usable())
        for (const SiteFit& s : fit.sites)
            points.push_back({s.gauge, s.core, s.outlier});
    else
        for (const CalibrationSite& s : draft_.sites)
            if (std::isfinite(s.GaugeMean()) && std::isfinite(s.core))
                points.push_back({s.GaugeMean(), s.core, false});
    plot_->Show(std::move(points),
                fit.Usable() ? std::optional<Correction>(CorrectionOf(fit)) : std::nullopt);

    addRows_->setText(Text(wbtext::AddRows).arg(NextSiteName(draft_.sites)));
    // The title names the file, or else the history origin, or else nothing, and gets " *" while
    // there are unsaved changes.
    const QString where = path_.isEmpty() ? origin_ : QFileInfo(path_).fileName();
    const QString title =
        where.isEmpty() ? Text(wbtext::Title)
                        : Text(wbtext::TitleWithFile).arg(where, QString::number(draft_.version));
    setWindowTitle(HasUnsavedChanges() ? title + QStringLiteral(" *") : title);
}

void CalibrationWindow::showActive() {
    const int lang = LangIndex.load();
    // Deactivate is enabled only while a calibration is active.
    deactivate_->setEnabled(activation_.IsActive());
    if (!activation_.IsActive()) {
        active_->setText(Text(wbtext::NoneActive));
        return;
    }
    QStringList lines{Text(wbtext::ActiveLabel).arg(activation_.Describe(lang))};
    if (const std::optional<RuleSet>& rules = activation_.Rules()) {
        const LotEvaluation& lot = activation_.Acceptance().evaluation;
        QString verdict = StatusText(lot.verdict, lang);
        // A pay factor, when the lot has one, is shown with the verdict to two decimals.
        if (lot.payFactor)
            verdict =
                Text(wbtext::LotPayFactor)
                    .arg(verdict, QString::fromStdString(FormatPicture(*lot.payFactor, "#0.00")));
        lines << Text(wbtext::LotVerdict).arg(rules->name, verdict);
        for (size_t i = 0; i < lot.rules.size(); ++i) {
            QString status = StatusText(lot.rules[i].status, lang);
            // A rule that was not computed also states why.
            if (lot.rules[i].status == RuleStatus::NotComputed)
                status = Text(wbtext::NotComputedBecause)
                             .arg(status, ReasonText(lot.rules[i].reason, lang));
            // Rules are numbered from 1 in the order of the active rule set.
            lines << Text(wbtext::RuleLine)
                         .arg(QString::number(i + 1), RuleText(rules->rules[i], lang), status);
        }
    }
    active_->setText(lines.join(QLatin1Char('\n')));
}

bool CalibrationWindow::HasUnsavedChanges() const {
    // A date typed but not valid always counts as unsaved, which also stops Activate from
    // proceeding.
    if (!dateValid_) return true;
    if (saved_) return !draft_.SameContent(*saved_);
    // Without saved_, the draft is compared with a default-constructed record, not with
    // NewCalibration().
    return !draft_.SameContent(CalibrationRecord{});
}

void CalibrationWindow::fieldsEdited() {
    draft_.material = material_->text();
    draft_.instrument = instrument_->text();
    draft_.note = note_->text();
    const QString date = date_->text().trimmed();
    draft_.date = QDate::fromString(date, Qt::ISODate);
    // An empty date counts as valid (no date); any other text must be an ISO date. An invalid one
    // is coloured and blocks Save.
    dateValid_ = date.isEmpty() || draft_.date.isValid();
    date_->setStyleSheet(dateValid_ ? QString() : QStringLiteral("color: #d55e00"));
    refit();
}

// --- sites -----------------------------------------------------------------------------------

void CalibrationWindow::AddSelectedRows() {
    // With no hook the list is empty, which ends in the "no rows selected" message.
    const std::vector<ArchiveRecord> records =
        hooks_.selectedRecords ? hooks_.selectedRecords() : std::vector<ArchiveRecord>{};
    int leftOut = 0;
    // leftOut receives the number of selected rows that did not become readings.
    CalibrationSite site = SiteOfRecords(records, draft_.sites, leftOut);
    const QString leftOutText = Text(wbtext::RowsLeftOut).arg(leftOut);
    if (site.readings.empty()) {
        ShowMessageBox(this, QMessageBox::Information, caption(),
                       leftOut ? Text(wbtext::NoRowsSelected) + QLatin1Char('\n') + leftOutText
                               : Text(wbtext::NoRowsSelected));
        return;
    }
    // Counted before the site is moved into draft_.
    const int readings = int(site.readings.size());
    draft_.sites.push_back(std::move(site));
    showSites();
    refit();
    // The name is read from draft_.sites.back() because site has been moved from.
    QString done = Text(wbtext::SiteAdded).arg(draft_.sites.back().name, QString::number(readings));
    if (leftOut) done += QStringLiteral("; ") + leftOutText;
    if (hooks_.status) hooks_.status(done);
}

void CalibrationWindow::RemoveSelectedSites() {
    QList<int> rows;
    for (const QModelIndex& i : sites_->selectionModel()->selectedRows())
        rows << i.row();
    // Erasing from the highest row down keeps the lower indices valid. For example, rows {1, 3}
    // erase 3 first, then 1.
    std::sort(rows.begin(), rows.end(), std::greater<>());
    for (int r : rows)
        if (r < int(draft_.sites.size())) draft_.sites.erase(draft_.sites.begin() + r);
    showSites();
    refit();
}

void CalibrationWindow::cellEdited(int row, int column) {
    QTableWidgetItem* item = sites_->item(row, column);
    // The edit is handled after the event loop returns, so the row may have been removed
    // meanwhile.
    if (!item || row >= int(draft_.sites.size())) return;
    CalibrationSite& site = draft_.sites[size_t(row)];
    const QString text = item->text().trimmed();
    QString problem;
    if (column == NameColumn) {
        // An empty name is refused and the old name stays.
        if (text.isEmpty())
            problem = Text(caltext::CsvNoSite);
        else
            site.name = text;
    } else if (column == ReadingsColumn) {
        std::vector<double> readings;
        // Readings split on semicolons and whitespace. For example, "2310; 2298 2305" gives three
        // readings. The first bad part stops the parse and leaves the old readings unchanged.
        for (const QString& part :
             text.split(QRegularExpression(QStringLiteral("[;\\s]+")), Qt::SkipEmptyParts)) {
            const std::optional<double> v = typedDensity(part);
            if (!v) {
                problem =
                    Text(wbtext::SiteProblem).arg(site.name, Text(caltext::CsvGauge).arg(part));
                break;
            }
            readings.push_back(*v);
        }
        if (problem.isEmpty()) site.readings = std::move(readings);
    } else if (column == CoreColumn) {
        const std::optional<double> v = typedDensity(text);
        // An empty core cell clears the density to NaN instead of being an error.
        if (text.isEmpty())
            site.core = NotANumber; // not yet known
        else if (v)
            site.core = *v;
        else
            problem = Text(wbtext::SiteProblem).arg(site.name, Text(caltext::CsvCore).arg(text));
    }
    // The cells show the values as kept: an edit that is no value goes back to what it was.
    showSites();
    refit();
    // The warning comes after the table has been restored and refitted, so it describes the value
    // that was refused.
    if (!problem.isEmpty()) ShowWarning(this, problem);
}

void CalibrationWindow::ImportSites() {
    const QString path = askOpen(this, wbtext::CsvFilter);
    if (path.isEmpty()) return;
    const int lang = LangIndex.load();
    QString error;
    // The CSV is parsed only when the file could be read; an empty problem text means the read
    // succeeded.
    const std::optional<QByteArray> bytes = readInput(path, &error);
    SitesFromCsv read;
    if (bytes) {
        read = ReadSitesCsv(*bytes);
        error = read.problem.Text(lang);
    }
    if (!error.isEmpty()) {
        ShowWarning(this, Text(wbtext::OpenFailed).arg(path, error));
        return;
    }
    // An import replaces all sites and never merges, so existing sites need a confirmation.
    if (!draft_.sites.empty() &&
        !ask(this, Text(wbtext::ReplaceSites).arg(QString::number(draft_.sites.size()))))
        return;
    draft_.sites = std::move(read.sites);
    showSites();
    refit();
}

// --- files -----------------------------------------------------------------------------------

void CalibrationWindow::NewRecord() {
    if (HasUnsavedChanges() && !ask(this, Text(wbtext::DiscardChanges))) return;
    // A new record also forgets saved_, the path and the origin, so the next Save asks for a fresh
    // path.
    draft_ = NewCalibration();
    saved_.reset();
    path_.clear();
    origin_.clear();
    showRecord();
}

void CalibrationWindow::Open() {
    if (HasUnsavedChanges() && !ask(this, Text(wbtext::DiscardChanges))) return;
    const QString path = askOpen(this, wbtext::CalibrationFilter);
    if (path.isEmpty()) return;
    QString error;
    const std::optional<QByteArray> bytes = readInput(path, &error);
    if (bytes) {
        Problem problem;
        if (const std::optional<CalibrationRecord> record = CalibrationFromJson(*bytes, &problem))
            return OpenRecord(*record, path);
        // Reached only when reading worked but the JSON was refused; a read failure keeps
        // readInput's error.
        error = problem.Text(LangIndex.load());
    }
    ShowWarning(this, Text(wbtext::OpenFailed).arg(path, error));
}

void CalibrationWindow::OpenStored() {
    if (!hooks_.chooseStored) return;
    if (HasUnsavedChanges() && !ask(this, Text(wbtext::DiscardChanges))) return;
    QString origin;
    if (const std::optional<CalibrationRecord> record = hooks_.chooseStored(this, &origin))
        OpenRecord(*record, origin, false);
}

void CalibrationWindow::OpenRecord(const CalibrationRecord& record, const QString& origin,
                                   bool isFile) {
    // saved_ and draft_ start equal, so no changes are reported right after opening.
    saved_ = record;
    draft_ = record;
    path_ = isFile ? origin : QString();
    origin_ = origin;
    showRecord();
}

bool CalibrationWindow::Save() {
    const int lang = LangIndex.load();
    // Saving needs a valid date and a usable fit, in that order.
    if (!dateValid_) {
        ShowWarning(this,
                    Text(wbtext::CannotSave)
                        .arg(Text(caltext::BadDate).arg(Text(wbtext::CoringDate), date_->text())));
        return false;
    }
    const CalibrationFit fit = FitCalibration(draft_.sites, draft_.kind);
    if (!fit.Usable()) {
        ShowWarning(this, Text(wbtext::CannotSave).arg(problemText(fit, lang)));
        return false;
    }
    // An edit of a kept calibration is its next version; an unchanged one is written as it is.
    const CalibrationRecord record = saved_ ? Revise(*saved_, draft_).value_or(*saved_) : draft_;
    const QByteArray bytes = CalibrationToJson(record);
    // What is written must open again (a name or note beyond what a file may hold would not).
    Problem problem;
    // The written bytes are parsed back before any dialog opens, so a record that could not be
    // reopened is never written.
    if (!CalibrationFromJson(bytes, &problem)) {
        ShowWarning(this, Text(wbtext::CannotSave).arg(problem.Text(lang)));
        return false;
    }
    QString proposed = path_;
    if (proposed.isEmpty()) {
        QString name = record.material.trimmed();
        // Characters not allowed in file names become "-", and an empty material becomes
        // "calibration".
        name.replace(QRegularExpression(QStringLiteral("[/\\\\:*?\"<>|]")), QStringLiteral("-"));
        proposed = WorkbenchFolder() + QLatin1Char('/') +
                   (name.isEmpty() ? QStringLiteral("calibration") : name) +
                   QStringLiteral(".json");
    }
    QString path = QFileDialog::getSaveFileName(this, Text(wbtext::Title), proposed,
                                                Text(wbtext::CalibrationFilter) +
                                                    QStringLiteral(";;") + Text(wbtext::AllFiles));
    if (path.isEmpty()) return false;
    // ".json" is added only when the chosen name has no suffix.
    if (QFileInfo(path).suffix().isEmpty()) path += QStringLiteral(".json");
    RememberWorkbenchFolder(path);
    QString error;
    if (!WriteStaged(path, bytes, &error)) {
        ShowWarning(this, Text(wbtext::SaveFailed).arg(path, error));
        return false;
    }
    // The written record becomes saved_ and draft_, so the new version shows in the title and
    // nothing is unsaved.
    OpenRecord(record, path);
    if (hooks_.status)
        hooks_.status(Text(wbtext::Saved).arg(path, QString::number(record.version)));
    // CalibrationCommands forwards this signal as its own saved.
    emit saved(record, path);
    return true;
}

// --- activation ------------------------------------------------------------------------------

void CalibrationWindow::fillRuleChoices() {
    const int lang = LangIndex.load();
    // The blocker keeps clearing and refilling from calling rulesChosen, which on the last index
    // would open a file dialog.
    const QSignalBlocker block(rules_);
    rules_->clear();
    rules_->addItem(Text(wbtext::RulesLabel) + QLatin1Char(' ') + Text(wbtext::NoRules));
    for (const RuleChoice& c : ruleChoices_) {
        QString name = c.rules ? c.rules->name : QString();
        for (const RulePreset& p : RulePresets())
            if (c.preset && std::strcmp(p.id, c.preset) == 0) name = RuleSetOf(p, lang).name;
        if (c.storedVersion)
            name = Text(wbtext::StoredRulesName).arg(name, QString::number(c.storedVersion));
        rules_->addItem(Text(wbtext::RulesLabel) + QLatin1Char(' ') + name);
    }
    rules_->addItem(Text(wbtext::RulesLabel) + QLatin1Char(' ') + Text(wbtext::RulesFromFile));
    // chosenRule_ uses the same indices as the box, so the selection is restored after the
    // rebuild.
    rules_->setCurrentIndex(chosenRule_);
}

// The history's rule sets as it holds them now, in place of those listed before; the one chosen
// stays chosen while the history still holds it.
void CalibrationWindow::refreshStoredRules() {
    if (!hooks_.storedRules) return;
    // The choice is captured before the stored entries are erased, because erasing shifts the
    // indices.
    const RuleChoice* chosen = chosenRule_ > 0 && chosenRule_ <= int(ruleChoices_.size())
                                   ? &ruleChoices_[size_t(chosenRule_ - 1)]
                                   : nullptr;
    const QString chosenName = chosen && chosen->storedVersion ? chosen->rules->name : QString();
    const int chosenVersion = chosen ? chosen->storedVersion : 0;
    std::optional<RuleChoice> keep;
    if (chosen && !chosen->storedVersion) keep = *chosen;
    std::erase_if(ruleChoices_, [](const RuleChoice& c) { return c.storedVersion > 0; });
    // Stored sets after the presets, before the files and the operator's own.
    auto at = std::find_if(ruleChoices_.begin(), ruleChoices_.end(),
                           [](const RuleChoice& c) { return !c.preset; });
    std::vector<RuleChoice> stored;
    for (StoredRules& s : hooks_.storedRules())
        stored.push_back({nullptr, {}, std::move(s.rules), s.version, false});
    ruleChoices_.insert(at, stored.begin(), stored.end());
    // A choice no longer found falls back to 0, "no rules", which Activate treats as a changed
    // stored set.
    chosenRule_ = 0;
    for (size_t i = 0; i < ruleChoices_.size(); ++i) {
        const RuleChoice& c = ruleChoices_[i];
        // A stored choice matches an entry of the same name whose version is at least the old one.
        // A non-stored choice matches on all its fields. The last match in list order wins.
        const bool same = chosenVersion && c.storedVersion
                              ? c.rules->name == chosenName && c.storedVersion >= chosenVersion
                              : keep && !c.storedVersion && c.preset == keep->preset &&
                                    c.path == keep->path && c.rules == keep->rules &&
                                    c.own == keep->own;
        if (same) chosenRule_ = int(i + 1);
    }
    fillRuleChoices();
}

// The chosen set edited in the rule set editor joins the choices and is chosen: a preset, a file's
// or the history's set as the operator's own (named after it), the operator's own in its place.
void CalibrationWindow::EditRules() {
    std::optional<RuleSet> rules = chosenRules();
    if (!rules) {
        ShowMessageBox(this, QMessageBox::Information, caption(), Text(wbtext::NoRulesChosen));
        return;
    }
    // chosenRules returned a set, so chosenRule_ is within 1 to n here.
    const RuleChoice& from = ruleChoices_[size_t(chosenRule_ - 1)];
    const bool own = from.own;
    // Anything but the operator's own set is renamed, so the original stays listed beside the
    // edited copy.
    if (!own) rules->name = Text(wbtext::OwnLimitsName).arg(rules->name);
    // A shipped preset's source is the published one; the custom set's is the operator's to write.
    const bool published = from.preset && std::strcmp(from.preset, RulePresets().front().id) != 0;
    RuleSetDialog dialog(*rules, published, this);
    if (dialog.exec() != QDialog::Accepted) return;
    RuleChoice edited{nullptr, {}, dialog.Rules(), 0, true};
    // Editing the operator's own set replaces it in place; any other edit is appended and chosen.
    if (own)
        ruleChoices_[size_t(chosenRule_ - 1)] = std::move(edited);
    else
        ruleChoices_.push_back(std::move(edited));
    if (!own) chosenRule_ = int(ruleChoices_.size());
    fillRuleChoices();
}

// The chosen set's file text (a preset's and the operator's own as the rule set file writes
// them) becomes the history's current version of the set of its name.
void CalibrationWindow::StoreRules() {
    const std::optional<RuleSet> rules = chosenRules();
    if (!hooks_.storeRules) return;
    if (!rules) {
        ShowMessageBox(this, QMessageBox::Information, caption(), Text(wbtext::NoRulesChosen));
        return;
    }
    const RuleChoice& from = ruleChoices_[size_t(chosenRule_ - 1)];
    // The serialised set is stored unless the set came from a file whose text still parses to the
    // same rules, in which case the file's own bytes are stored. Read errors there are ignored.
    QByteArray source = RuleSetToJson(*rules);
    QString error;
    if (!from.path.isEmpty())
        if (std::optional<QByteArray> bytes = readInput(from.path, &error))
            if (Problem problem; RuleSetFromJson(*bytes, &problem) == rules) source = *bytes;
    QString message;
    const bool stored = hooks_.storeRules(source, &message);
    if (!stored) {
        ShowWarning(this, message);
        return;
    }
    if (hooks_.status && !message.isEmpty()) hooks_.status(message);
    // Refreshing lists the new stored version and keeps it chosen when it was the stored choice.
    refreshStoredRules();
}

void CalibrationWindow::rulesChosen(int index) {
    // Every index but the last only records the choice; index 0 means no rules.
    if (index != rules_->count() - 1) {
        chosenRule_ = index;
        return;
    }
    // "From a file...": the file's rules join the choices, or the choice stays as it was.
    const QString path = askOpen(this, wbtext::RulesFilter);
    if (!path.isEmpty()) {
        QString error;
        const std::optional<QByteArray> bytes = readInput(path, &error);
        if (bytes) {
            Problem problem;
            if (std::optional<RuleSet> rules = RuleSetFromJson(*bytes, &problem)) {
                // A set without a name is named after its file.
                if (rules->name.trimmed().isEmpty()) rules->name = QFileInfo(path).fileName();
                ruleChoices_.push_back({nullptr, path, std::move(rules)});
                chosenRule_ = int(ruleChoices_.size());
                fillRuleChoices();
                return;
            }
            error = problem.Text(LangIndex.load());
        }
        ShowWarning(this, Text(wbtext::RulesOpenFailed).arg(path, error));
    }
    // After a cancel or failure the box returns to the previous choice, blocked so that this
    // handler does not run again.
    const QSignalBlocker block(rules_);
    rules_->setCurrentIndex(chosenRule_);
}

std::optional<RuleSet> CalibrationWindow::chosenRules() const {
    // Index 0 and out-of-range values mean no rules.
    if (chosenRule_ <= 0 || chosenRule_ > int(ruleChoices_.size())) return std::nullopt;
    const RuleChoice& c = ruleChoices_[size_t(chosenRule_ - 1)];
    if (!c.preset) return c.rules;
    for (const RulePreset& p : RulePresets())
        if (std::strcmp(p.id, c.preset) == 0) return RuleSetOf(p, LangIndex.load());
    return std::nullopt;
}

void CalibrationWindow::Activate() {
    // Only a saved record without later edits can be activated, so what is active always matches a
    // file or a history entry.
    if (!saved_ || HasUnsavedChanges()) {
        ShowMessageBox(this, QMessageBox::Information, caption(), Text(wbtext::SaveFirst));
        return;
    }
    // A fit that advises a warning needs the operator to confirm.
    if (saved_->Fit().Advice() == SiteAdvice::Warning &&
        !ask(this, Text(wbtext::ActivateAnyway).arg(Text(caltext::FewSitesWarningText))))
        return;
    // A set from the history is applied as the history holds it now: one whose text was changed
    // there since it was listed is not applied.
    if (chosenRule_ > 0 && ruleChoices_[size_t(chosenRule_ - 1)].storedVersion) {
        const QString name = ruleChoices_[size_t(chosenRule_ - 1)].rules->name;
        // refreshStoredRules sets chosenRule_ to 0 when the history no longer holds a matching
        // set, which blocks activation.
        refreshStoredRules();
        if (chosenRule_ == 0) {
            ShowWarning(this, Text(wbtext::StoredRulesChanged).arg(name));
            return;
        }
    }
    // The source named is the file path, or else the history origin.
    if (!activation_.Activate(*saved_, path_.isEmpty() ? origin_ : path_, chosenRules()))
        return; // a saved one always fits
    if (hooks_.status)
        hooks_.status(Text(wbtext::ActiveStatus).arg(activation_.Describe(LangIndex.load())));
}

void CalibrationWindow::Deactivate() {
    // Does nothing when no calibration is active, so no status is reported.
    if (!activation_.IsActive()) return;
    activation_.Deactivate();
    if (hooks_.status) hooks_.status(Text(wbtext::DeactivatedStatus));
}

// --- the command -----------------------------------------------------------------------------

CalibrationCommands::CalibrationCommands(QMainWindow* window, QMenu* menu, WorkbenchHooks hooks)
    : QObject(window), mainWindow_(window), hooks_(std::move(hooks)),
      activation_(new CalibrationActivation(this)) {
    command_ = new QAction(this);
    command_->setObjectName(QStringLiteral("ACalibration"));
    menu->addSeparator();
    menu->addAction(command_);
    connect(command_, &QAction::triggered, this, [this] {
        // Window() creates the workbench on first use; raising and activating brings an open one
        // to the front.
        CalibrationWindow* w = Window();
        w->show();
        w->raise();
        w->activateWindow();
    });
    // The filter sees the main window's close, so unsaved calibration work can be kept.
    window->installEventFilter(this);
    Retitle();
}

CalibrationWindow* CalibrationCommands::Window() {
    if (!window_) {
        window_ = new CalibrationWindow(*activation_, hooks_, mainWindow_);
        connect(window_, &CalibrationWindow::saved, this, &CalibrationCommands::saved);
    }
    return window_;
}

void CalibrationCommands::Retitle() {
    command_->setText(Text(wbtext::Command));
    if (window_) window_->Retitle();
}

bool CalibrationCommands::eventFilter(QObject* watched, QEvent* event) {
    // The question is asked only for the main window's close while a workbench exists with unsaved
    // changes.
    if (watched != mainWindow_ || event->type() != QEvent::Close || !window_ ||
        !window_->HasUnsavedChanges())
        return false;
    const QMessageBox::StandardButton answer = ShowMessageBox(
        mainWindow_, QMessageBox::Question, caption(), Text(wbtext::SaveBeforeExit),
        QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::Save);
    // Discard closes. Save closes only when Save succeeds, so a cancelled save dialog or a refused
    // save keeps the program open, as does Cancel.
    if (answer == QMessageBox::Discard || (answer == QMessageBox::Save && window_->Save()))
        return false;
    event->ignore();
    return true;
}

} // namespace vyz::analysis
