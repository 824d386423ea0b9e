/*
 * Builds the two clipboard texts by asking the cell callback for each row and column.
 */
#include "core/output/clipboard_text.h"

namespace vyz {

QString WholeTableText(int rows, int cols, const CellText& cell) {
    QString text;
    for (int row = 0; row < rows; ++row)
        for (int col = 0; col < cols; ++col) {
            text += cell(col, row);
            // Two rows of three cells give a TAB b TAB c LF d TAB e TAB f LF.
            text += col == cols - 1 ? QLatin1Char('\n') : QLatin1Char('\t');
        }
    return text;
}

QString SelectedRowsText(int top, int bottom, int cols, const CellText& cell) {
    QString text;
    for (int row = top; row <= bottom; ++row) {
        for (int col = 1; col < cols; ++col) {
            // Tabs go only between cells, so there is none before the first copied column.
            if (col > 1) text += QLatin1Char('\t');
            text += cell(col, row);
        }
        text += QLatin1String("\r\n");
    }
    return text;
}

} // namespace vyz
