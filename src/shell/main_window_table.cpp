// The measurement table of the main window: its fill from the archive, its layouts and titles,
// the derived columns after its own, and the room it takes in the window.
#include "shell/main_window.h"

#include "core/platform/ini_file.h"
#include "core/record/archive_record.h"
#include "core/record/record_text.h"
#include "core/record/table_layout.h"
#include "core/session/columns.h"
#include "gui/common/tool_panel.h"
#include "shell/column_needs.h"
#include "shell/readout_commands.h"
#include "shell/status_line.h"
#include "shell/usb_readout.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QScreen>
#include <QScrollBar>
#include <QStatusBar>

namespace vyz {

namespace {

// Entry i names the archive record shown in table row i + 2.
int32_t RowOrder[ArchiveCapacity];

// Grid geometry inside the client area (the client area holds the tool bar, the table and the
// status bar, below the menu).
constexpr int GridTop = 42;
// The table is this much shorter than the client area with the status bar.
constexpr int GridShorter = 70;
// No panel leaves the table fewer data rows than this.
constexpr int MinimumTableRows = 5;

} // namespace

// --- the measurement table -------------------------------------------------------------------

// Rebuilds the data rows from the archive. The window stays responsive (events are processed
// every few dozen milliseconds) while the commands that would change or read the archive are
// disabled, so nothing changes the archive halfway through.
void TForm1::FillDataTable(int order) {
    const int count = std::clamp<int>(RecordCount.load(), 0, ArchiveCapacity);
    SetArchiveBusy(true);
    tableRows_ = 0;
    GridModel* model = grid_->Model();
    model->SetRowCount(count + 2);
    model->SetCell(0, 1, QStringLiteral("(%1)").arg(count));
    if (order == 0)
        for (int i = 0; i < count; ++i)
            RowOrder[i] = i;
    else if (order == 1)
        for (int i = 0; i < count; ++i)
            RowOrder[i] = count - 1 - i;

    const int lang = LangIndex.load();
    const bool coordinates = GPSModeFlag.load();
    const std::vector<DerivedColumn>& derived = MeasurementSession::Instance().DerivedColumns();
    std::vector<QString> cells;
    QElapsedTimer sincePump;
    sincePump.start();
    int firstUnannounced = 2;
    for (int i = 0; i < count; ++i) {
        ArchiveRecord& record = MeasurementArchive[RowOrder[i]];
        RepairMonth(record); // a later save stores the repaired month
        TableRowCells(record, RowOrder[i], lang, coordinates, derived, cells);
        const int columns = std::min(int(cells.size()), model->ColCount());
        for (int c = 0; c < columns; ++c)
            model->SetCellQuiet(c, i + 2, std::move(cells[size_t(c)]));
        if (sincePump.elapsed() >= 30) {
            model->AnnounceRows(firstUnannounced, i + 2);
            firstUnannounced = i + 3;
            QCoreApplication::processEvents();
            sincePump.restart();
        }
    }
    model->AnnounceRows(firstUnannounced, count + 1);
    SetArchiveBusy(false);
    tableRows_ = count;
    emit tableChanged(RowOrder, count);
}

void TForm1::CommitArchive(const ArchiveRecord* records, int count, std::optional<bool> coordinates,
                           const ArchiveSource& source, const std::function<void()>& beforeFill) {
    MeasurementSession::Instance().Commit(records, count, coordinates, source, beforeFill);
}

std::span<const int32_t> TForm1::TableOrder() const {
    return {RowOrder, size_t(tableRows_)};
}

bool TForm1::LoadHistoryRecords(const std::vector<history::FoundRecord>& records) {
    Usb().WithdrawWatch();
    if (ArchiveBusy() || Readouts().Running()) return false;
    std::vector<ArchiveRecord> plain;
    ArchiveSource source;
    bool coordinates = false;
    for (const history::FoundRecord& r : records) {
        plain.push_back(r.record);
        source.instruments.push_back(r.instrument);
        coordinates = coordinates || r.coordinates;
    }
    CommitArchive(plain.data(), int(plain.size()), coordinates, source);
    return true;
}

void TForm1::ClearTable() {
    GridModel* model = grid_->Model();
    model->BeginBulk();
    for (int c = 1; c < model->ColCount(); ++c)
        model->ClearColumn(c);
    model->SetRowCount(3);
    model->EndBulk();
    FormResize();
    tableRows_ = 0;
    emit tableChanged(RowOrder, 0);
}

void TForm1::SetGPSMode(bool on) {
    GPSModeFlag = on;
    grid_->Model()->SetColCount(TableColumns(on) +
                                int(MeasurementSession::Instance().DerivedColumns().size()));
    FormResize();
    IniWrite("Config", "GPSMode", on ? "Y" : "N");
}

void TForm1::TitleFill() {
    GridModel* model = grid_->Model();
    const int lang = LangIndex.load();
    const std::vector<DerivedColumn>& derived = MeasurementSession::Instance().DerivedColumns();
    int c = 0;
    for (const Column& column : TableColumnsOf(model->ColCount() - int(derived.size()) >= 8)) {
        model->SetCell(c, 0, QString::fromStdString(ColumnTitle(column, lang)));
        model->SetCell(c++, 1, QString::fromStdString(ColumnUnits(column, lang)));
    }
    for (const DerivedColumn& column : derived) {
        model->SetCell(c, 0, QString::fromUtf8(column.title.in(lang)));
        model->SetCell(c++, 1, QString::fromUtf8(column.units.in(lang)));
    }
}

void TForm1::ShowDerivedColumns() {
    const MeasurementSession& session = MeasurementSession::Instance();
    grid_->Model()->SetColCount(TableColumns(session.Coordinates()) +
                                int(session.DerivedColumns().size()));
    // Laid out and titled first: titling empties the record count, which the fill writes again.
    FormResize();
    FillDataTable(2); // the rows stay in their order
}

int TForm1::TableAreaHeight(int rows) const {
    // The titles take two lines; a horizontal scroll bar may take its height from the rows.
    const QHeaderView* header = grid_->horizontalHeader();
    const int titles =
        std::max(header->sizeHint().height(), TitleNeed(header, QStringLiteral("0\n0")).height());
    const int grid = 2 * grid_->frameWidth() + titles +
                     rows * grid_->verticalHeader()->defaultSectionSize() +
                     grid_->horizontalScrollBar()->sizeHint().height();
    return std::max(GridTop + grid, grid + GridShorter - statusBar()->height());
}

void TForm1::UpdateTableMinimum() {
    const int height = TableAreaHeight(MinimumTableRows);
    if (centralWidget()->minimumHeight() != height) centralWidget()->setMinimumHeight(height);
}

void TForm1::FormResize() {
    // The window never grows beyond its screen.
    if (const QScreen* scr = screen()) {
        const QSize limit = scr->geometry().size();
        if (width() > limit.width() || height() > limit.height())
            resize(std::min(width(), limit.width()), std::min(height(), limit.height()));
    }
    status_->Layout();
    UpdateTableMinimum();
    // The client area is everything below the menu, the status bar included.
    const int clientWidth = width();
    const int clientHeight = centralWidget()->height() + statusBar()->height();
    grid_->setGeometry(8, GridTop, clientWidth - 14, std::max(clientHeight - GridShorter, 20));
    widths_->Apply();
    toolPanel_->Layout();
    TitleFill();
    status_->PlaceHistory();
}

void TForm1::SetArchiveBusy(bool busy) {
    archiveBusy_ = std::max(archiveBusy_ + (busy ? 1 : -1), 0);
    const bool enabled = archiveBusy_ == 0;
    for (QAction* a : {AOpen, ASave, APrint, ACopyAll, ACopyCtrlC, ARead})
        a->setEnabled(enabled);
    emit archiveBusyChanged(!enabled);
}

} // namespace vyz
