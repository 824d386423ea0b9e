// HTML, UTF-8: one fixed-width table per page, columns as wide as on paper, framed cells framed,
// a page break between pages, not centred, no background.
#include "core/report/export_support.h"

#include <string>

namespace vyz::report {
namespace {

// Builds the inline CSS for one cell from its TextStyle. The family is quoted inside the rule, the
// point size is taken as is, and a weight is written only for bold, so normal text inherits the
// browser default.
QString cellStyle(const PreparedObject& o) {
    QString s = QStringLiteral("font-family:'%1';font-size:%2pt;")
                    .arg(o.style.family)
                    .arg(o.style.pointSize);
    if (o.style.bold) s += QStringLiteral("font-weight:bold;");
    // Horizontal centre is tested before right, so an alignment with both bits set comes out
    // centred; any other alignment falls back to left.
    s += (o.style.align & Qt::AlignHCenter) ? QStringLiteral("text-align:center;")
         : (o.style.align & Qt::AlignRight) ? QStringLiteral("text-align:right;")
                                            : QStringLiteral("text-align:left;");
    // Only AlignVCenter gives middle; every other vertical flag, bottom included, ends up at the
    // top.
    s += (o.style.align & Qt::AlignVCenter) ? QStringLiteral("vertical-align:middle;")
                                            : QStringLiteral("vertical-align:top;");
    if (o.style.frame) s += QStringLiteral("border:1px solid #000;");
    return s;
}

// Appends `text` as XmlEscape gives it, in UTF-8; the common text of neither special nor
// surrogate characters is encoded in place rather than through strings of its own.
void putText(std::string& out, const QString& text) {
    // Remembers where this text starts in `out`, so the bytes the fast path has already written
    // can be dropped when a special character turns up later. Example: for "a<b", 'a' is written,
    // then at '<' the output is cut back to `start` and XmlEscape("a<b") is appended in its place.
    const size_t start = out.size();
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == '<' || u == '>' || u == '&' || u == '"' || c.isSurrogate()) {
            out.resize(start);
            const QByteArray escaped = detail::XmlEscape(text).toUtf8();
            out.append(escaped.constData(), size_t(escaped.size()));
            return;
        }
        // Hand-made UTF-8: one byte below 0x80, two below 0x800 (U+0416 gives 0xD0 0x96), three
        // otherwise. Surrogates have already left through the escape path, so three bytes cover
        // every unit that reaches here.
        if (u < 0x80) {
            out += char(u);
        } else if (u < 0x800) {
            out += char(0xC0 | (u >> 6));
            out += char(0x80 | (u & 0x3F));
        } else {
            out += char(0xE0 | (u >> 12));
            out += char(0x80 | ((u >> 6) & 0x3F));
            out += char(0x80 | (u & 0x3F));
        }
    }
}

} // namespace

ExportResult ExportHtml(const PreparedReport& report, const QString& path, Progress* progress) {
    const ReportGrid grid = BuildGrid(report);
    // The sum of the column widths becomes each page's table width, so the fixed table layout
    // keeps the columns at their paper widths.
    double total = 0;
    for (double w : grid.columnWidthsMm)
        total += w;
    QString colgroup = QStringLiteral("<colgroup>");
    for (double w : grid.columnWidthsMm)
        colgroup += QStringLiteral("<col style=\"width:%1\">").arg(detail::Mm(w));
    colgroup += QStringLiteral("</colgroup>\n");
    // The styles of a report are few: each written out once.
    QList<std::pair<const TextStyle*, QByteArray>> styles;
    // Looks up a style by value, not by address, and returns a reference to its stored CSS. The
    // caller hands it straight to put before the next lookup can append to the list.
    auto styleOf = [&](const PreparedObject& o) -> const QByteArray& {
        for (const auto& [style, text] : styles)
            if (*style == o.style) return text;
        styles.append({&o.style, cellStyle(o).toUtf8()});
        return styles.last().second;
    };

    std::string out =
        "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title></title>\n"
        "<style>\ntable{border-collapse:collapse;table-layout:fixed;margin-bottom:4mm}\n"
        "td{padding:0 0.5mm;overflow:hidden;white-space:pre-wrap}\n"
        ".page{page-break-after:always}\n</style>\n</head>\n<body>\n";
    auto put = [&out](const QByteArray& bytes) { out.append(bytes.constData(), bytes.size()); };
    // AtRow returns false when the export is cancelled; the function then returns before
    // WriteWholeFile, so no file is written.
    detail::PageSteps steps(progress, grid.pageCount);
    int page = -1;
    for (const GridRow& row : grid.rows) {
        if (!steps.AtRow(row)) return detail::Cancelled();
        // A change of page number closes the previous table (none before the first row) and opens
        // a page div with its own table and the shared colgroup. Rows are taken to come grouped by
        // page.
        if (row.page != page) {
            if (page >= 0) out += "</table>\n</div>\n";
            page = row.page;
            out += "<div class=\"page\">\n<table style=\"width:";
            put(detail::Mm(total).toUtf8());
            out += "\">\n";
            put(colgroup.toUtf8());
        }
        out += "<tr style=\"height:";
        put(detail::Mm(row.heightMm).toUtf8());
        out += "\">";
        int column = 0;
        for (const GridCell& cell : row.cells) {
            // A gap before a cell is filled with one empty cell spanning it. For example, a cell
            // at column 3 after `column` 1 gives colspan="2". Columns after a row's last cell get
            // no cells.
            if (cell.column > column)
                out += "<td colspan=\"" + std::to_string(cell.column - column) + "\"></td>";
            out += "<td";
            if (cell.span > 1) out += " colspan=\"" + std::to_string(cell.span) + '"';
            out += " style=\"";
            put(styleOf(*cell.object));
            out += "\">";
            putText(out, cell.object->text);
            out += "</td>";
            column = cell.column + cell.span;
        }
        out += "</tr>\n";
    }
    // With no rows, no table was opened, so none is closed and the body stays empty.
    if (page >= 0) out += "</table>\n</div>\n";
    out += "</body>\n</html>\n";
    // fromRawData wraps `out` without copying, which holds because `out` outlives the
    // WriteWholeFile call.
    return detail::WriteWholeFile(path, QByteArray::fromRawData(out.data(), qsizetype(out.size())));
}

} // namespace vyz::report
