/*
 * Builds the table's data cells without a window, newest record first; CellAt maps the report's
 * rows, with two heading rows shifted off, onto that row-major store.
 */
#include "core/output/record_table.h"

#include "core/record/record_text.h"
#include "core/record/table_layout.h"

namespace vyz {

RecordTable::RecordTable(std::span<const ArchiveRecord> records, bool coordinates, int lang,
                         std::span<const DerivedColumn> derived)
    : rows_(int(records.size())), cols_(TableColumns(coordinates) + int(derived.size())) {
    cells_.reserve(rows_ * cols_);
    std::vector<QString> cells;
    for (int i = rows_ - 1; i >= 0; --i) {
        // The archive index i goes along so derived columns read the right record's value.
        TableRowCells(records[size_t(i)], i, lang, coordinates, derived, cells);
        for (QString& cell : cells)
            cells_.append(std::move(cell));
    }
}

QString RecordTable::CellAt(int visualCol, int row) const {
    // Rows 0 and 1 and anything out of range are empty; with three records, row 2 is the newest,
    // archive record 2.
    if (row < 2 || row >= rows_ + 2 || visualCol < 0 || visualCol >= cols_) return {};
    return cells_[(row - 2) * cols_ + visualCol];
}

} // namespace vyz
