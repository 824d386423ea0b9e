/*
 * Builds the two report layouts, portrait plain and landscape with coordinates, as bands of text
 * objects whose texts are bracketed variables. ReportBinding attaches one user data set and one
 * value callback to both reports, so the report engine walks rows of a CellReader and asks
 * frxReport1GetValue for each variable. A record number RecNo maps to grid row RecNo + 2, skipping
 * the two heading rows. Variables resolve in a fixed order: table data columns, then date and time
 * split from the date-and-time cell, then headings, then derived columns. The derived variable
 * numbers come from each column's index in the binding's list, in both the layout and the lookup.
 */
#include "core/output/report_binding.h"

#include "core/platform/text_string.h"
#include "core/record/archive_record.h"
#include "core/record/lang_texts.h"
#include "core/record/text_pair.h"
#include "core/session/columns.h"

#include <algorithm>
#include <cmath>

namespace vyz {

using report::Band;
using report::BandKind;
using report::ReportLayout;
using report::TextObject;
using report::TextStyle;

namespace {

// The report's title: a row of the main window's text table.
const TextPair& TitleText = LangTexts[30];

// A column of a report layout: its heading and data texts, its place on the page.
struct ReportColumn {
    // The texts are variables in square brackets, filled in by the value callback; left and width
    // are in millimetres.
    QString heading, data;
    double left, width;
};

// All texts are centred and word-wrapped; only the size, bold and frame differ.
TextStyle style(double points, bool bold, bool frame) {
    TextStyle s;
    s.family = QStringLiteral("Times New Roman");
    s.pointSize = points;
    s.bold = bold;
    s.frame = frame;
    s.align = Qt::AlignCenter;
    s.wordWrap = true;
    return s;
}

// 21 pixels and 13 pixels at 96 dpi.
constexpr double TitlePoints = 15.75;
constexpr double BodyPoints = 9.75;

// The smallest text of a table with derived columns: 10 pixels at 96 dpi.
constexpr double SmallestBodyPoints = 7.5;

// With derived columns the page is forced to landscape and the columns are scaled to the printable
// width.
ReportLayout makeLayout(const char* name, bool landscape, QList<ReportColumn> columns,
                        bool derived) {
    ReportLayout layout;
    layout.name = QString::fromLatin1(name);
    landscape = landscape || derived;
    layout.page.orientation = landscape ? QPageLayout::Landscape : QPageLayout::Portrait;
    layout.page.paperMm = landscape ? QSizeF(297, 210) : QSizeF(210, 297);
    layout.page.marginsMm = QMarginsF(20, 10, 5, 10);
    layout.startScript = QStringLiteral("LoadLanguage('Russian.frc')");
    const double width = layout.page.PrintableWidthMm();
    double bodyPoints = BodyPoints;
    if (derived) {
        // The columns fill the page as the layouts without derived columns do.
        const double scale = width / (columns.last().left + columns.last().width);
        for (ReportColumn& c : columns) {
            c.left *= scale;
            c.width *= scale;
        }
        bodyPoints =
            std::max(SmallestBodyPoints, std::round(BodyPoints * std::min(1.0, scale) * 4) / 4);
    }

    Band title{BandKind::ReportTitle, 10, true, true, {}};
    // The title text is a variable, resolved by headingOf to the title row of the text table.
    title.objects.append(TextObject{0, 0, width, 7, QString::fromUtf8("[Заголовок]"),
                                    style(TitlePoints, true, false)});
    Band header{BandKind::PageHeader, 5, true, true, {}};
    Band data{BandKind::MasterData, 5, true, true, {}};
    for (const ReportColumn& c : columns) {
        header.objects.append(
            TextObject{c.left, 0, c.width, 5, c.heading, style(bodyPoints, true, true)});
        data.objects.append(
            TextObject{c.left, 0, c.width, 5, c.data, style(bodyPoints, false, true)});
    }
    Band footer{BandKind::PageFooter, 6, false, false, {}};
    // The footer keeps the full body size, whatever the columns were scaled to.
    footer.objects.append(
        TextObject{0, 1, width, 5, QStringLiteral("- [Page#] -"), style(BodyPoints, false, false)});
    layout.bands = {title, header, data, footer};
    return layout;
}

// The report's date and time are two columns of the table's date-and-time column; every other
// column of the table is one column of the report, read by its data variable.
const QString DateVariable = QString::fromUtf8("Дата");
// Used bare for the data and with a trailing '0' for the headings.
const QString TimeVariable = QString::fromUtf8("Время");

// Widths in mm of the report's columns in the portrait (plain) and landscape (coordinates)
// layouts, by table column; the date and time take two.
struct Widths {
    ColumnId id;
    double plain, gps;
};
// Only columns listed here get a report column; the latitude and longitude have no plain width.
constexpr Widths ColumnWidths[] = {
    {ColumnId::Number, 16, 14},   {ColumnId::Density, 25, 25},     {ColumnId::Porosity, 17, 25},
    {ColumnId::Material, 31, 44}, {ColumnId::Temperature, 23, 23}, {ColumnId::Thickness, 24, 24},
    {ColumnId::Latitude, 0, 34},  {ColumnId::Longitude, 0, 34},
};
// Indexed by the bool `coordinates`: 0 for plain, 1 for the coordinates layout.
constexpr double DateWidth[2] = {29, 26}, TimeWidth[2] = {20, 23};

// The data variable of the derived column at `index` of the binding's list, and its heading's.
QString derivedVariable(size_t index) {
    // The number is the index plus one: index 0 gives Derived1.
    return QStringLiteral("Derived%1").arg(index + 1);
}
QString derivedHeadingVariable(size_t index) {
    return QStringLiteral("DerivedHeading%1").arg(index + 1);
}

// The table's own columns, then the derived columns the report prints; `*derivedShown` tells
// whether there are such.
QList<ReportColumn> reportColumns(bool coordinates, std::span<const DerivedColumn> derived,
                                  bool* derivedShown) {
    QList<ReportColumn> columns;
    // Each column starts where the one before ended; `left` sums the widths.
    double left = 0;
    auto add = [&](const QString& heading, const QString& variable, double width) {
        columns.append({heading, QLatin1Char('[') + variable + QLatin1Char(']'), left, width});
        left += width;
    };
    auto headingOf = [](const QString& variable) {
        // A heading variable is the data variable with '0' appended, which headingOf recognises.
        return QLatin1Char('[') + variable + QStringLiteral("0]");
    };
    for (const Column& c : TableColumnsOf(coordinates)) {
        if (c.id == ColumnId::DateTime) {
            add(headingOf(DateVariable), DateVariable, DateWidth[coordinates]);
            add(headingOf(TimeVariable), TimeVariable, TimeWidth[coordinates]);
            continue;
        }
        for (const Widths& w : ColumnWidths)
            if (w.id == c.id)
                add(c.id == ColumnId::Number ? QString::fromUtf8("№")
                                             : headingOf(QString::fromUtf8(c.variable)),
                    QString::fromUtf8(c.variable), coordinates ? w.gps : w.plain);
    }
    *derivedShown = false;
    for (size_t d = 0; d < derived.size(); ++d)
        if (derived[d].reportWidthMm > 0) {
            add(QLatin1Char('[') + derivedHeadingVariable(d) + QLatin1Char(']'), derivedVariable(d),
                derived[d].reportWidthMm);
            *derivedShown = true;
        }
    return columns;
}

ReportLayout layoutOf(bool coordinates, std::span<const DerivedColumn> derived) {
    bool shown = false;
    QList<ReportColumn> columns = reportColumns(coordinates, derived, &shown);
    // The layout's name matches the report object it is assigned to in the constructor.
    return makeLayout(coordinates ? "frxReportGPS" : "frxReport1", coordinates, std::move(columns),
                      shown);
}

// The table column a data variable reads (by position), or -1.
int dataColumn(const QString& name) {
    int position = 0;
    // Positions count every column of the coordinates table, with a variable or not, so a position
    // is a table column index.
    for (const Column& c : TableColumnsOf(true)) {
        if (c.variable && name == QString::fromUtf8(c.variable)) return position;
        ++position;
    }
    return -1;
}

QString headingOf(const QString& name) {
    const int lang = LangIndex.load();
    // Headings are read in the language current at the moment of the call, not at construction.
    if (name == QString::fromUtf8("Заголовок")) return Text(TitleText);
    if (name == DateVariable + QLatin1Char('0'))
        return QString::fromStdString(ReportDateHeading(lang));
    if (name == TimeVariable + QLatin1Char('0'))
        return QString::fromStdString(ReportTimeHeading(lang));
    for (const Column& c : TableColumnsOf(true))
        if (c.variable && name == QString::fromUtf8(c.variable) + QLatin1Char('0'))
            return QString::fromStdString(ReportHeading(c, lang));
    return {};
}

} // namespace

ReportLayout PlainReportLayout(std::span<const DerivedColumn> derived) {
    return layoutOf(false, derived);
}

ReportLayout GpsReportLayout(std::span<const DerivedColumn> derived) {
    return layoutOf(true, derived);
}

QString ReportTimeOf(const QString& cell) {
    // For a cell "ab(cd)ef" the time is "ab"; a cell without '(' gives an empty time.
    const int open = cell.indexOf(QLatin1Char('('));
    return open < 0 ? QString() : cell.left(open);
}

QString ReportDateOf(const QString& cell) {
    const int open = cell.indexOf(QLatin1Char('('));
    // For "ab(cd)ef" the date is "cdef", the text around the closing parenthesis joined; without
    // ')' it is everything after '('.
    if (open < 0) return cell;
    const int close = cell.indexOf(QLatin1Char(')'), open + 1);
    if (close < 0) return cell.mid(open + 1);
    return cell.mid(open + 1, close - open - 1) + cell.mid(close + 1);
}

ReportBinding::ReportBinding(const CellReader& table, std::span<const DerivedColumn> derived)
    : grid_(table), derived_(derived.begin(), derived.end()) {
    frxReport1.layout = PlainReportLayout(derived_);
    frxReportGPS.layout = GpsReportLayout(derived_);
    frxUserDataSet1.OnFirst = [this] { frxUserDataSet1First(); };
    frxUserDataSet1.OnCheckEOF = [this](bool& eof) { frxUserDataSet1CheckEOF(eof); };
    // Both reports share the one data set and the same value handler, so either can be printed
    // with the same binding.
    for (report::Report* r : {&frxReport1, &frxReportGPS}) {
        r->dataSet = &frxUserDataSet1;
        r->OnGetValue = [this](const QString& name, QString& value) {
            frxReport1GetValue(name, value);
        };
    }
}

void ReportBinding::frxReport1GetValue(const QString& name, QString& value) {
    // RecNo counts data records from the data set; the table's first two rows are headings.
    const int row = frxUserDataSet1.RecNo + 2;
    if (const int column = dataColumn(name); column >= 0) {
        value = grid_.CellAt(column, row);
    } else if (name == DateVariable) {
        // Column 1 is the table's date-and-time column; the report splits it into date and time.
        value = ReportDateOf(grid_.CellAt(1, row));
    } else if (name == TimeVariable) {
        value = ReportTimeOf(grid_.CellAt(1, row));
    } else if (QString heading = headingOf(name); !heading.isEmpty()) {
        value = heading;
    } else if (!derived_.empty()) {
        // The derived columns are the table's last.
        const int first = grid_.ColCount() - int(derived_.size());
        for (size_t d = 0; d < derived_.size(); ++d)
            if (name == derivedVariable(d))
                value = grid_.CellAt(first + int(d), row);
            else if (name == derivedHeadingVariable(d))
                value = QString::fromStdString(ExportHeading(derived_[d], LangIndex.load()));
    }
}

void ReportBinding::frxUserDataSet1First() {
    // The data set runs over the data rows only; an empty table gives zero, never a negative
    // count.
    frxUserDataSet1.RangeEndCount = std::max(0, grid_.RowCount() - 2);
}

void ReportBinding::frxUserDataSet1CheckEOF(bool& eof) {
    // The loop ends once RecNo reaches the number of data rows.
    if (frxUserDataSet1.RecNo >= grid_.RowCount() - 2) eof = true;
}

} // namespace vyz
