// Plain text, UTF-8: the pages' rows one per line, each column starting at a fixed character
// position (as wide as its longest text), no frames, no empty lines, empty columns dropped.
#include "core/report/export_support.h"

namespace vyz::report {
namespace {

QString flat(const QString& text) {
    QString t = text;
    t.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return t.trimmed();
}

} // namespace

ExportResult ExportText(const PreparedReport& report, const QString& path, Progress* progress) {
    const ReportGrid grid = BuildGrid(report);
    const int columns = int(grid.columnWidthsMm.size());
    // Each cell's text flattened once, in the grid's order.
    QList<QString> texts;
    QVector<int> width(columns, 0);
    for (const GridRow& row : grid.rows)
        for (const GridCell& cell : row.cells) {
            texts.append(flat(cell.object->text));
            if (cell.span == 1)
                width[cell.column] = std::max(width[cell.column], int(texts.last().size()));
        }
    // A column that no single cell fills is dropped; a cell spanning only such columns keeps
    // its place at the next kept column.
    QVector<int> start(columns + 1, 0);
    for (int c = 0, pos = 0; c < columns; ++c) {
        start[c] = pos;
        if (width[c] > 0) pos += width[c] + 1;
        start[c + 1] = pos;
    }

    detail::PageSteps steps(progress, grid.pageCount);
    QString out;
    qsizetype next = 0;
    for (const GridRow& row : grid.rows) {
        if (!steps.AtRow(row)) return detail::Cancelled();
        const qsizetype lineStart = out.size();
        for (qsizetype i = 0; i < row.cells.size(); ++i) {
            const QString& text = texts[next++];
            if (text.isEmpty()) continue;
            const qsizetype at = lineStart + start[row.cells[i].column];
            if (out.size() < at)
                out.resize(at, QLatin1Char(' '));
            else if (out.size() > lineStart)
                out += QLatin1Char(' ');
            out += text;
        }
        if (out.size() > lineStart) out += QLatin1Char('\n');
    }
    return detail::WriteWholeFile(path, out.toUtf8());
}

} // namespace vyz::report
