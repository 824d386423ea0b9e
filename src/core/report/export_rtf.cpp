// RTF: the page size and margins of the report, one table row per printed row with the columns'
// widths, framed cells framed; the title and the page footers are rows of their own, and every
// page after the first starts with a page break.
#include "core/report/export_support.h"

#include <charconv>
#include <cmath>
#include <string>
#include <vector>

namespace vyz::report {
namespace {

int twips(double mm) {
    return int(std::lround(mm * 1440.0 / 25.4));
}

// Appends `text` in RTF: its control characters escaped, line breaks as \line, characters
// beyond ASCII as \u with their UTF-16 unit as a signed number and "?" for readers without
// Unicode.
void appendRtfText(std::string& out, const QString& text) {
    for (const QChar ch : text) {
        const ushort u = ch.unicode();
        if (u == '\\' || u == '{' || u == '}') {
            out += '\\';
            out += char(u);
        } else if (u == '\n') {
            out += "\\line ";
        } else if (u < 0x80) {
            out += char(u);
        } else {
            char number[8];
            char* end = std::to_chars(number, number + sizeof number, int(short(u))).ptr;
            out += "\\u";
            out.append(number, size_t(end - number));
            out += '?';
        }
    }
}

} // namespace

ExportResult ExportRtf(const PreparedReport& report, const QString& path, Progress* progress) {
    const ReportGrid grid = BuildGrid(report);
    QList<QString> fonts;
    QString fontTable;
    auto fontIndex = [&](const QString& family) {
        const qsizetype known = fonts.indexOf(family);
        if (known >= 0) return int(known);
        const int index = int(fonts.size());
        fonts.append(family);
        fontTable += QStringLiteral("{\\f%1\\froman\\fcharset204 %2;}").arg(index).arg(family);
        return index;
    };
    // The right edge of every column in twips.
    std::vector<std::string> edges;
    for (int c = 0; c <= grid.columnWidthsMm.size(); ++c)
        edges.push_back("\\cellx" + std::to_string(twips(grid.ColumnLeftMm(c))));

    // The rows in ASCII: every other character is escaped.
    std::string body, defs, cells;
    detail::PageSteps steps(progress, grid.pageCount);
    int page = -1;
    for (const GridRow& row : grid.rows) {
        if (!steps.AtRow(row)) return detail::Cancelled();
        if (row.page != page) {
            if (page >= 0) body += "\\pard\\plain\\page\\par\n";
            page = row.page;
        }
        defs = "\\trowd\\trgaph28\\trleft0\\trrh" + std::to_string(twips(row.heightMm));
        cells.clear();
        int column = 0;
        auto addCell = [&](int toColumn, const PreparedObject* o) {
            if (o && o->style.frame)
                defs += "\\clbrdrt\\brdrs\\brdrw10\\clbrdrl\\brdrs\\brdrw10"
                        "\\clbrdrb\\brdrs\\brdrw10\\clbrdrr\\brdrs\\brdrw10";
            if (o && (o->style.align & Qt::AlignVCenter)) defs += "\\clvertalc";
            defs += edges[toColumn];
            if (!o) {
                cells += "\\pard\\intbl\\cell";
                return;
            }
            cells += "\\pard\\intbl";
            cells += (o->style.align & Qt::AlignHCenter) ? "\\qc"
                     : (o->style.align & Qt::AlignRight) ? "\\qr"
                                                         : "\\ql";
            cells += "{\\f" + std::to_string(fontIndex(o->style.family)) + "\\fs" +
                     std::to_string(std::lround(o->style.pointSize * 2));
            if (o->style.bold) cells += "\\b";
            cells += ' ';
            appendRtfText(cells, o->text);
            cells += "}\\cell";
        };
        for (const GridCell& cell : row.cells) {
            if (cell.column > column) addCell(cell.column, nullptr);
            addCell(cell.column + cell.span, cell.object);
            column = cell.column + cell.span;
        }
        body += defs;
        body += '\n';
        body += cells;
        body += "\\row\n";
    }

    const PageSettings& p = grid.page;
    const QString head =
        QStringLiteral("{\\rtf1\\ansi\\ansicpg1251\\uc1\\deff0\n{\\fonttbl") + fontTable +
        QStringLiteral("}\n") +
        QStringLiteral("\\paperw%1\\paperh%2\\margl%3\\margr%4\\margt%5\\margb%6%7\n")
            .arg(twips(p.paperMm.width()))
            .arg(twips(p.paperMm.height()))
            .arg(twips(p.marginsMm.left()))
            .arg(twips(p.marginsMm.right()))
            .arg(twips(p.marginsMm.top()))
            .arg(twips(p.marginsMm.bottom()))
            .arg(p.orientation == QPageLayout::Landscape ? QStringLiteral("\\landscape")
                                                         : QString());
    body.insert(0, head.toLatin1().toStdString());
    body += "}\n";
    return detail::WriteWholeFile(path,
                                  QByteArray::fromRawData(body.data(), qsizetype(body.size())));
}

} // namespace vyz::report
