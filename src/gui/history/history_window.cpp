/*
 * Builds the history window and its server dialog and routes each operator command to a
 * HistoryService. Records reach the main table through the Loader callback, and messages reach the
 * status line through the status callback. The window keeps copies of the read-outs and found
 * records it last listed, so a table row index maps straight back to its entry; both copies are
 * replaced whenever their table is refilled. Service signals drive the refreshes of lots,
 * read-outs and server state, and a request counter ties each asynchronous search answer to the
 * latest search. Retranslate rebuilds every caption and both combo boxes in the current language.
 */
#include "gui/history/history_window.h"

#include "core/history/history_texts.h"
#include "core/history/history_verify.h"
#include "core/platform/text_string.h"
#include "core/record/lang_texts.h"
#include "core/record/record_text.h"
#include "core/session/columns.h"
#include "gui/common/dialog_folder.h"
#include "gui/common/message_box.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QSplitter>
#include <QTableWidget>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <set>

namespace vyz::history {
namespace {

// Rows are selected whole and never edited, and row numbers are hidden; each caller chooses single
// or extended selection afterwards.
QTableWidget* makeTable(QWidget* parent, const char* name) {
    auto* t = new QTableWidget(parent);
    t->setObjectName(QLatin1String(name));
    t->setSelectionBehavior(QAbstractItemView::SelectRows);
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t->verticalHeader()->hide();
    t->horizontalHeader()->setStretchLastSection(true);
    return t;
}

// Creates a new item for each cell, from left to right. The caller sets the row count and the
// columns before calling.
void setRow(QTableWidget* table, int row, const QStringList& cells) {
    for (int c = 0; c < cells.size(); ++c)
        table->setItem(row, c, new QTableWidgetItem(cells[c]));
}

} // namespace

// Lays out the widgets first, then wires the signals, and ends by filling captions, server state
// and read-outs, so the window has content before it is first shown.
HistoryWindow::HistoryWindow(HistoryService& service, Loader load,
                             std::function<void(const QString&)> status, QWidget* parent)
    : QWidget(parent, Qt::Window), service_(service), load_(std::move(load)),
      status_(std::move(status)) {
    setObjectName(QStringLiteral("frmHistory"));
    resize(1180, 600);
    // Projects and lots on the left, the read-outs and the search on the right.
    auto* splitter = new QSplitter(this);
    auto* outer = new QVBoxLayout(this);
    outer->addWidget(splitter, 1);
    auto* left = new QWidget(splitter);
    auto* lots = new QVBoxLayout(left);
    lots->setContentsMargins(0, 0, 0, 0);
    lotsLabel_ = new QLabel(left);
    lotTree_ = new QTreeWidget(left);
    lotTree_->setObjectName(QStringLiteral("Lots"));
    lotTree_->setColumnCount(4);
    lotTree_->setSelectionMode(QAbstractItemView::SingleSelection);
    loadLot_ = new QPushButton(left);
    loadLot_->setObjectName(QStringLiteral("btnLoadLot"));
    lots->addWidget(lotsLabel_);
    lots->addWidget(lotTree_, 1);
    auto* lotButtons = new QHBoxLayout;
    lotButtons->addWidget(loadLot_);
    lotButtons->addStretch();
    lots->addLayout(lotButtons);
    auto* right = new QWidget(splitter);
    auto* layout = new QVBoxLayout(right);
    layout->setContentsMargins(0, 0, 0, 0);
    // The lots side gets two parts of any extra width and the read-outs and search side gets
    // three.
    splitter->setStretchFactor(0, 2);
    splitter->setStretchFactor(1, 3);

    readoutsLabel_ = new QLabel(this);
    readoutTable_ = makeTable(this, "Readouts");
    readoutTable_->setSelectionMode(QAbstractItemView::SingleSelection);
    loadReadout_ = new QPushButton(this);
    loadReadout_->setObjectName(QStringLiteral("btnLoadReadout"));
    deleteReadout_ = new QPushButton(this);
    deleteReadout_->setObjectName(QStringLiteral("btnDeleteReadout"));
    auto* readoutButtons = new QHBoxLayout;
    readoutButtons->addWidget(loadReadout_);
    readoutButtons->addWidget(deleteReadout_);
    readoutButtons->addStretch();
    layout->addWidget(readoutsLabel_);
    layout->addWidget(readoutTable_, 2);
    layout->addLayout(readoutButtons);

    searchLabel_ = new QLabel(this);
    auto* grid = new QGridLayout;
    fromOn_ = new QCheckBox(this);
    fromOn_->setObjectName(QStringLiteral("chkFrom"));
    // The range defaults to one month back up to today; each end applies only while its check box
    // is ticked (see filter).
    from_ = new QDateEdit(QDate::currentDate().addMonths(-1), this);
    from_->setObjectName(QStringLiteral("dateFrom"));
    from_->setCalendarPopup(true);
    toOn_ = new QCheckBox(this);
    toOn_->setObjectName(QStringLiteral("chkTo"));
    to_ = new QDateEdit(QDate::currentDate(), this);
    to_->setObjectName(QStringLiteral("dateTo"));
    to_->setCalendarPopup(true);
    for (QDateEdit* d : {from_, to_})
        d->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    materialLabel_ = new QLabel(this);
    material_ = new QComboBox(this);
    material_->setObjectName(QStringLiteral("cmbMaterial"));
    instrumentLabel_ = new QLabel(this);
    instrument_ = new QComboBox(this);
    instrument_->setObjectName(QStringLiteral("cmbInstrument"));
    textLabel_ = new QLabel(this);
    text_ = new QLineEdit(this);
    text_->setObjectName(QStringLiteral("edtText"));
    onServer_ = new QCheckBox(this);
    onServer_->setObjectName(QStringLiteral("chkOnServer"));
    search_ = new QPushButton(this);
    search_->setObjectName(QStringLiteral("btnSearch"));
    search_->setDefault(true);
    grid->addWidget(fromOn_, 0, 0);
    grid->addWidget(from_, 0, 1);
    grid->addWidget(toOn_, 0, 2);
    grid->addWidget(to_, 0, 3);
    grid->addWidget(materialLabel_, 0, 4);
    grid->addWidget(material_, 0, 5);
    grid->addWidget(instrumentLabel_, 1, 0);
    grid->addWidget(instrument_, 1, 1, 1, 3);
    grid->addWidget(textLabel_, 1, 4);
    grid->addWidget(text_, 1, 5);
    grid->addWidget(onServer_, 2, 0, 1, 2);
    grid->addWidget(search_, 2, 5);
    layout->addWidget(searchLabel_);
    layout->addLayout(grid);

    foundLabel_ = new QLabel(this);
    foundLabel_->setObjectName(QStringLiteral("lblFound"));
    foundTable_ = makeTable(this, "Found");
    foundTable_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    loadRecords_ = new QPushButton(this);
    loadRecords_->setObjectName(QStringLiteral("btnLoadRecords"));
    layout->addWidget(foundLabel_);
    layout->addWidget(foundTable_, 3);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(loadRecords_);
    verifyReport_ = new QPushButton(this);
    verifyReport_->setObjectName(QStringLiteral("btnVerifyReport"));
    bottom->addWidget(verifyReport_);
    bottom->addStretch();
    serverState_ = new QLabel(this);
    serverState_->setObjectName(QStringLiteral("lblServerState"));
    server_ = new QPushButton(this);
    server_->setObjectName(QStringLiteral("btnServer"));
    bottom->addWidget(serverState_);
    bottom->addWidget(server_);
    layout->addLayout(bottom);

    connect(loadLot_, &QPushButton::clicked, this, &HistoryWindow::LoadLot);
    connect(lotTree_, &QTreeWidget::itemDoubleClicked, this, &HistoryWindow::LoadLot);
    // A change to the lots refreshes both the tree and the read-outs table.
    connect(&service_, &HistoryService::LotsChanged, this, [this] {
        RefreshLots();
        RefreshReadouts();
    });
    connect(loadReadout_, &QPushButton::clicked, this, &HistoryWindow::LoadReadout);
    connect(readoutTable_, &QTableWidget::cellDoubleClicked, this, &HistoryWindow::LoadReadout);
    connect(deleteReadout_, &QPushButton::clicked, this, &HistoryWindow::DeleteReadout);
    connect(search_, &QPushButton::clicked, this, &HistoryWindow::RunSearch);
    connect(text_, &QLineEdit::returnPressed, this, &HistoryWindow::RunSearch);
    connect(loadRecords_, &QPushButton::clicked, this, &HistoryWindow::LoadRecords);
    connect(server_, &QPushButton::clicked, this, &HistoryWindow::EditServer);
    connect(verifyReport_, &QPushButton::clicked, this, &HistoryWindow::VerifyReport);
    connect(&service_, &HistoryService::StateChanged, this, &HistoryWindow::showState);
    connect(&service_, &HistoryService::Stored, this, &HistoryWindow::RefreshReadouts);
    // Each search increments searchRequest_. An answer carrying an older number is dropped, so a
    // slow server reply can't replace the rows of a newer search.
    connect(&service_, &HistoryService::SearchDone, this,
            [this](int request, const std::vector<FoundRecord>& found, bool more,
                   const QString& error) {
                if (request == searchRequest_) showFound(found, more, error);
            });
    Retranslate();
    showState(service_.State());
    RefreshReadouts();
}

// Every time the window is shown it re-reads captions and read-outs and asks the service to sync,
// so changes made while it was hidden appear.
void HistoryWindow::showEvent(QShowEvent* event) {
    Retranslate();
    RefreshReadouts();
    service_.SyncNow();
    QWidget::showEvent(event);
}

// Sets every caption and rebuilds the lot tree, both combo boxes and the found table's header in
// the current language, then redraws the server state in that language.
void HistoryWindow::Retranslate() {
    setWindowTitle(Text(HistoryTitleText));
    lotsLabel_->setText(Text(ProjectsLotsText));
    lotTree_->setHeaderLabels({Text(ColumnNameText), Text(ColumnDescriptionText),
                               Text(ColumnDatesText), Text(ColumnCountText)});
    loadLot_->setText(Text(LoadLotText));
    RefreshLots();
    readoutsLabel_->setText(Text(ReadoutsText));
    readoutTable_->setColumnCount(5);
    readoutTable_->setHorizontalHeaderLabels({Text(ColumnTimeText), Text(ColumnSourceText),
                                              Text(ColumnInstrumentText), Text(ColumnCountText),
                                              Text(ColumnQueuedText)});
    loadReadout_->setText(Text(LoadReadoutText));
    deleteReadout_->setText(Text(DeleteReadoutText));
    searchLabel_->setText(Text(SearchGroupText));
    fromOn_->setText(Text(FromText));
    toOn_->setText(Text(ToText));
    materialLabel_->setText(Text(MaterialText));
    instrumentLabel_->setText(Text(InstrumentText));
    textLabel_->setText(Text(TextText));
    onServer_->setText(Text(OnServerText));
    search_->setText(Text(SearchText));
    loadRecords_->setText(Text(LoadRecordsText));
    server_->setText(Text(ServerButtonText));
    verifyReport_->setText(Text(VerifyReportCommandText));
    // The material combo box is rebuilt with "any" (data −1) first, then materials 1 to
    // MaterialCount − 1 with their number as data. The previous index is restored, so the same
    // material stays chosen; an index of −1 (nothing chosen) becomes 0, which is "any".
    const int material = material_->currentIndex();
    material_->clear();
    material_->addItem(Text(AnyText), -1);
    for (int i = 1; i < MaterialCount; ++i)
        material_->addItem(QString::fromUtf8(MaterialName(unsigned(i), LangIndex.load())), i);
    material_->setCurrentIndex(std::max(material, 0));
    // The instrument list is rebuilt too, because its first entry is the translated "any".
    refreshInstruments();
    // The table's plain columns, then the instrument's.
    QStringList heads;
    for (const Column& column : TableColumnsOf(false))
        heads << QString::fromStdString(ColumnTitle(column, LangIndex.load()));
    heads << Text(ColumnInstrumentText);
    // The column count follows the header list: the plain table columns plus one for the
    // instrument, which showFound appends to each row.
    foundTable_->setColumnCount(int(heads.size()));
    foundTable_->setHorizontalHeaderLabels(heads);
    showState(service_.State());
}

// Checks a report file the operator picks; a cancelled dialog does nothing. The first line of the
// check goes to the status line, and all lines go to a message box that is informational on a
// match and a warning otherwise.
void HistoryWindow::VerifyReport() {
    QFileDialog dialog(this, Text(VerifyReportTitleText), FileDialogFolder(),
                       Text(VerifyReportFilterText));
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    const QString path = dialog.selectedFiles().front();
    RememberFileDialogFolder(path);
    const ReportCheck check = VerifyReportFile(service_.Local(), path, LangIndex.load());
    const QString text = check.lines.join(QLatin1Char('\n'));
    // value(0) gives an empty string when the check produced no lines.
    status_(check.lines.value(0));
    ShowMessageBox(
        this, check.outcome == ReportCheck::Match ? QMessageBox::Information : QMessageBox::Warning,
        Text(VerifyReportTitleText), text);
}

// Keeps the chosen instrument by name across the rebuild. Index 0 is "any", so a previous choice
// of "any", or a name no longer in the local store, falls back to 0.
void HistoryWindow::refreshInstruments() {
    const QString current =
        instrument_->currentIndex() > 0 ? instrument_->currentText() : QString();
    instrument_->clear();
    instrument_->addItem(Text(AnyText));
    for (const QString& name : service_.Local().Instruments())
        instrument_->addItem(name);
    const int at = instrument_->findText(current);
    // findText gives −1 for an unknown name; the test at > 0 also keeps a stored name equal to the
    // "any" text from being chosen.
    instrument_->setCurrentIndex(at > 0 ? at : 0);
}

void HistoryWindow::RefreshReadouts() {
    // readouts_ matches the table row for row; currentReadout relies on this.
    readouts_ = service_.Local().Readouts();
    readoutTable_->setRowCount(int(readouts_.size()));
    const bool server = service_.Settings().enabled;
    for (int i = 0; i < int(readouts_.size()); ++i) {
        const ReadoutInfo& r = readouts_[size_t(i)];
        setRow(readoutTable_, i,
               {r.takenAt.toLocalTime().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss")), r.source,
                r.instrument, QString::number(r.count),
                server ? Text(r.queued ? QueuedYesText : QueuedNoText) : QString()});
    }
    readoutTable_->resizeColumnsToContents();
    // A new read-out may bring a new instrument, so the instrument list is rebuilt after each
    // refresh.
    refreshInstruments();
}

// Remembers the current lot by its uid, rebuilds the tree of projects with their lots, and
// reselects that lot if it still exists. Project items carry no uid, so a selected project is not
// restored. A project's description joins customer and road, skipping empty ones, plus the CRS
// text; a lot's joins layer and material.
void HistoryWindow::RefreshLots() {
    const QString current = lotTree_->currentItem()
                                ? lotTree_->currentItem()->data(0, Qt::UserRole).toString()
                                : QString();
    lotTree_->clear();
    LotStore& store = service_.Lots();
    const std::map<QString, int> counts = store.RecordCounts();
    const QString dayFormat = QStringLiteral("dd.MM.yyyy");
    for (const Project& p : store.Projects()) {
        QStringList about;
        for (const QString& part : {p.customer, p.road})
            if (!part.isEmpty()) about << part;
        if (!p.crs.isEmpty()) about << Text(ProjectCrsText).arg(p.crs);
        auto* project = new QTreeWidgetItem(lotTree_, {p.name, about.join(QStringLiteral("; "))});
        for (const Lot& l : store.Lots(p.uid)) {
            QStringList parts;
            for (const QString& part : {l.layer, l.material})
                if (!part.isEmpty()) parts << part;
            // Dates are shown when either end is valid; an invalid end prints as nothing, so a lot
            // with only a start shows the start followed by " - ".
            const QString days =
                l.from.isValid() || l.to.isValid()
                    ? l.from.toString(dayFormat) + QStringLiteral(" - ") + l.to.toString(dayFormat)
                    : QString();
            // A lot with no entry in the counts shows 0.
            const auto count = counts.find(l.uid);
            auto* lot = new QTreeWidgetItem(
                project, {l.name, parts.join(QStringLiteral("; ")), days,
                          QString::number(count == counts.end() ? 0 : count->second)});
            lot->setData(0, Qt::UserRole, l.uid); // a project's item holds none
            if (l.uid == current) lotTree_->setCurrentItem(lot);
        }
        project->setExpanded(true);
    }
    for (int c = 0; c < lotTree_->columnCount(); ++c)
        lotTree_->resizeColumnToContents(c);
}

void HistoryWindow::refuse(const QString& text) {
    status_(text);
    ShowMessageBox(this, QMessageBox::Warning, windowTitle(), text);
}

// Needs a lot selected: a project item has no uid and counts as nothing selected.
void HistoryWindow::LoadLot() {
    const QTreeWidgetItem* item = lotTree_->currentItem();
    const QString uid = item ? item->data(0, Qt::UserRole).toString() : QString();
    if (uid.isEmpty()) {
        status_(Text(NothingSelectedText));
        return;
    }
    const QString name = item->text(0);
    const LotLoad lot = service_.Lots().LoadLot(uid);
    // Another office's lot: from now on this office follows it and fetches its records.
    const bool fetching = lot.ok && !lot.fetched && service_.Settings().enabled;
    if (fetching && service_.Lots().Follow(uid)) service_.SyncNow();
    if (!lot.ok) {
        status_(Text(ReadFailedText).arg(service_.Lots().Error()));
        return;
    }
    // One altered read-out refuses the whole lot. Each altered read-out is listed by its local
    // time and source.
    if (!lot.altered.empty()) {
        QStringList which;
        for (const ReadoutInfo& r : lot.altered)
            which << r.takenAt.toLocalTime().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss")) +
                         QStringLiteral(" (") + r.source + u')';
        refuse(Text(LotAlteredText).arg(which.join(QStringLiteral(", "))));
        return;
    }
    QStringList notes;
    if (lot.records.empty()) {
        notes << Text(LotEmptyText).arg(name);
    } else {
        // The table takes a whole archive at most; the lot's oldest records first.
        const size_t count = std::min(lot.records.size(), size_t(ArchiveCapacity));
        const std::vector<FoundRecord> records(lot.records.begin(), lot.records.begin() + count);
        // When the table is busy, only the busy text is shown and none of the notes.
        if (!load_(records)) {
            status_(Text(BusyText));
            return;
        }
        notes << Text(LotLoadedText).arg(name).arg(count);
        if (count < lot.records.size())
            notes << Text(LotTooLargeText).arg(lot.records.size()).arg(ArchiveCapacity);
    }
    // All notes appear on one status line, joined by "; ", for instance the loaded count, the
    // missing count and the fetching note.
    if (lot.missing > 0) notes << Text(LotMissingText).arg(lot.missing);
    if (fetching) notes << Text(LotFetchingText);
    status_(notes.join(QStringLiteral("; ")));
}

// An unticked date end stays unset, material −1 means any, the instrument is set only when it is
// not "any", and the text is trimmed.
RecordFilter HistoryWindow::filter() const {
    RecordFilter f;
    if (fromOn_->isChecked()) f.from = from_->date();
    if (toOn_->isChecked()) f.to = to_->date();
    f.material = material_->currentData().toInt();
    if (instrument_->currentIndex() > 0) f.instrument = instrument_->currentText();
    f.text = text_->text().trimmed();
    return f;
}

void HistoryWindow::RunSearch() {
    ++searchRequest_;
    // A server search answers later through SearchDone; until then the found label says it is
    // searching.
    if (onServer_->isChecked()) {
        foundLabel_->setText(Text(SearchingText));
        service_.SearchServer(filter(), searchRequest_);
        return;
    }
    bool more = false;
    const std::vector<FoundRecord> found = service_.Local().Search(filter(), &more);
    // The local store's error is read only when nothing was found, so a search with results never
    // shows an error.
    showFound(found, more, found.empty() ? service_.Local().Error() : QString());
}

// found_ keeps the records in row order for LoadRecords. The label shows, in order of precedence,
// the error, a "more" notice with the count, or the plain count.
void HistoryWindow::showFound(const std::vector<FoundRecord>& found, bool more,
                              const QString& error) {
    found_ = found;
    foundTable_->setRowCount(int(found_.size()));
    const int lang = LangIndex.load();
    std::vector<QString> cells;
    for (int i = 0; i < int(found_.size()); ++i) {
        TableRowCells(found_[size_t(i)].record, -1, lang, false, {}, cells);
        // The instrument goes after the record's cells, matching the last header set in
        // Retranslate.
        cells.push_back(found_[size_t(i)].instrument);
        setRow(foundTable_, i, QStringList(cells.begin(), cells.end()));
    }
    foundTable_->resizeColumnsToContents();
    if (!error.isEmpty())
        foundLabel_->setText(Text(SearchFailedText).arg(error));
    else if (more)
        foundLabel_->setText(Text(FoundMoreText).arg(found_.size()));
    else
        foundLabel_->setText(Text(FoundText).arg(found_.size()));
}

// Returns 0 when there is no current row, when the row lies outside readouts_, or when nothing is
// selected; callers treat 0 as nothing selected. The row is written even when 0 is returned.
qint64 HistoryWindow::currentReadout(int* row) const {
    const int r = readoutTable_->currentRow();
    if (row) *row = r;
    if (r < 0 || r >= int(readouts_.size()) || readoutTable_->selectedItems().isEmpty()) return 0;
    return readouts_[size_t(r)].id;
}

void HistoryWindow::LoadReadout() {
    int row = -1;
    const qint64 id = currentReadout(&row);
    if (id == 0) {
        status_(Text(NothingSelectedText));
        return;
    }
    // The row is valid here, since a non-zero id came from readouts_ at that row.
    const ReadoutInfo& info = readouts_[size_t(row)];
    std::vector<FoundRecord> found;
    // Records that match their digest, or that were kept without one, load. Differing records are
    // refused with the read-out's time and source, and a failed read shows the store's error.
    switch (service_.Local().VerifiedRecordsOf(id, found)) {
    case DigestCheck::Matches:
    case DigestCheck::NoDigest: // kept before digests were
        break;
    case DigestCheck::Differs:
        refuse(Text(ReadoutAlteredText)
                   .arg(info.takenAt.toLocalTime().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss")),
                        info.source));
        return;
    case DigestCheck::Failed:
        status_(Text(ReadFailedText).arg(service_.Local().Error()));
        return;
    }
    if (!load_(found)) {
        status_(Text(BusyText));
        return;
    }
    status_(Text(LoadedText).arg(found.size()));
}

// std::set sorts the rows and removes duplicates. Walking it from the highest row down gives the
// archive oldest first: rows 2, 5 and 7 load as 7, 5, 2. When the cap is reached, the highest rows
// are the ones kept.
void HistoryWindow::LoadRecords() {
    // The selected rows, or every record found when none is selected; the table lists the newest
    // first, so the archive takes them oldest first.
    std::set<int> rows;
    for (const QModelIndex& index : foundTable_->selectionModel()->selectedRows())
        rows.insert(index.row());
    if (rows.empty())
        for (int i = 0; i < int(found_.size()); ++i)
            rows.insert(i);
    // Still empty only when the last search found nothing.
    if (rows.empty()) {
        status_(Text(NothingSelectedText));
        return;
    }
    std::vector<FoundRecord> records;
    for (auto it = rows.rbegin(); it != rows.rend() && int(records.size()) < ArchiveCapacity; ++it)
        records.push_back(found_[size_t(*it)]);
    if (!load_(records)) {
        status_(Text(BusyText));
        return;
    }
    status_(Text(LoadedText).arg(records.size()));
}

// Asks first, with No as the default answer; after a successful delete the read-outs are listed
// again.
void HistoryWindow::DeleteReadout() {
    int row = -1;
    const qint64 id = currentReadout(&row);
    if (id == 0) {
        status_(Text(NothingSelectedText));
        return;
    }
    const ReadoutInfo& r = readouts_[size_t(row)];
    // The first arg fills time and source into the two lowest placeholders; the second arg puts
    // the count into the next one.
    const QString question =
        Text(DeleteQuestionText)
            .arg(r.takenAt.toLocalTime().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss")), r.source)
            .arg(r.count);
    if (ShowMessageBox(this, QMessageBox::Question, windowTitle(), question,
                       QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
        return;
    if (!service_.Local().DeleteReadout(id)) {
        status_(Text(StoreFailedText).arg(service_.Local().Error()));
        return;
    }
    status_(Text(DeletedText));
    RefreshReadouts();
}

// The settings are stored before the service applies them. The read-outs are refreshed because
// their queued column depends on whether the server is enabled.
void HistoryWindow::EditServer() {
    ServerDialog dialog(service_.Settings(), this);
    if (dialog.exec() != QDialog::Accepted) return;
    WriteServerSettings(dialog.Settings());
    service_.ApplyServerSettings(dialog.Settings());
    RefreshReadouts();
}

// Puts the status text in the label and the full error in its tool tip. Unless the server is off,
// the queue count always follows, and changes and withheld counts follow only when above zero. For
// example, connected and encrypted with 3 queued, 0 changes and 2 withheld gives the encrypted
// text, then the queue text for 3, then the withheld text for 2, joined by "; ".
void HistoryWindow::showState(const ServerState& state) {
    QString s;
    switch (state.status) {
    case ServerState::Off:
        s = Text(ServerOffText);
        break;
    case ServerState::Connecting:
        s = Text(ServerConnectingText);
        break;
    case ServerState::Connected:
        s = Text(state.encrypted ? ServerEncryptedText : ServerPlainText);
        break;
    case ServerState::Unreachable:
        s = Text(ServerUnreachableText).arg(state.error.trimmed());
        break;
    case ServerState::Newer:
        s = Text(ServerNewerText);
        break;
    case ServerState::NotOwner:
        s = Text(ServerNotOwnerText);
        break;
    }
    if (state.status != ServerState::Off) {
        s += QStringLiteral("; ") + Text(QueueText).arg(state.queued);
        if (state.changes > 0)
            s += QStringLiteral("; ") + Text(ChangesQueuedText).arg(state.changes);
        if (state.withheld > 0) s += QStringLiteral("; ") + Text(WithheldText).arg(state.withheld);
    }
    serverState_->setText(s);
    serverState_->setToolTip(state.error);
}

// Fills the fields from the given settings. The port is limited to 1–65535, and a note stands in
// place of any password field.
ServerDialog::ServerDialog(const ServerSettings& settings, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("dlgHistoryServer"));
    setWindowTitle(Text(SettingsTitleText));
    auto* form = new QFormLayout(this);
    enabled_ = new QCheckBox(Text(SettingsEnabledText), this);
    enabled_->setObjectName(QStringLiteral("chkServer"));
    enabled_->setChecked(settings.enabled);
    host_ = new QLineEdit(settings.server.host, this);
    host_->setObjectName(QStringLiteral("edtHost"));
    port_ = new QSpinBox(this);
    port_->setObjectName(QStringLiteral("edtPort"));
    port_->setRange(1, 65535);
    port_->setValue(settings.server.port);
    database_ = new QLineEdit(settings.server.database, this);
    database_->setObjectName(QStringLiteral("edtDatabase"));
    user_ = new QLineEdit(settings.server.user, this);
    user_->setObjectName(QStringLiteral("edtUser"));
    form->addRow(enabled_);
    form->addRow(Text(SettingsHostText), host_);
    form->addRow(Text(SettingsPortText), port_);
    form->addRow(Text(SettingsDatabaseText), database_);
    form->addRow(Text(SettingsUserText), user_);
    auto* note = new QLabel(Text(SettingsPasswordNoteText), this);
    note->setWordWrap(true);
    form->addRow(note);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    form->addRow(buttons);
}

// Read after the dialog is accepted; host, database and user are trimmed.
ServerSettings ServerDialog::Settings() const {
    ServerSettings s;
    s.enabled = enabled_->isChecked();
    s.server.host = host_->text().trimmed();
    s.server.port = port_->value();
    s.server.database = database_->text().trimmed();
    s.server.user = user_->text().trimmed();
    return s;
}

} // namespace vyz::history
