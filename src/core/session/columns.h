// The one column table: every column of the measurement table described once, with what the
// table, the report, the CSV export and the history show of it. The table's columns are the
// record number, the date and time, five measured values and, when the instrument records them,
// the two coordinates; a column's cells are the texts RecordRowTexts gives it.
#pragma once

#include "core/record/archive_record.h"
#include "core/record/text_pair.h"

#include <QString>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace vyz {

enum class ColumnId {
    Number,
    DateTime,
    Density,
    Porosity,
    Material,
    Temperature,
    Thickness,
    Latitude,
    Longitude,
};

struct Column {
    ColumnId id;
    int titleRow;         // the table's title: a row of the text table
    TextPair units;       // the table's units row
    int headingRow;       // the exports' and the report's heading: a row of the text table
    TextPair exportUnit;  // after the heading in the CSV export (", %")
    TextPair reportUnit;  // after the heading in the report
    int unitRow;          // or, for both, ", " and this row of the text table (-1: none)
    const char* variable; // the report's data variable (its heading is the name with "0")
    bool coordinatesOnly; // in the coordinates layout only
};

// The columns of a layout, in the table's order.
std::span<const Column> TableColumnsOf(bool coordinates);

// The table's title and units lines, the heading the CSV export writes, the heading the report
// prints; UTF-8 in the language given.
std::string ColumnTitle(const Column& column, int lang);
std::string ColumnUnits(const Column& column, int lang);
std::string ExportHeading(const Column& column, int lang);
std::string ReportHeading(const Column& column, int lang);
// The report prints the date and time column as two: their headings.
std::string ReportDateHeading(int lang);
std::string ReportTimeHeading(int lang);

// A value derived from the committed records (a station, a corrected density, a verdict), shown
// after the table's own columns while its source (a lot's centreline, a calibration) is active;
// the records themselves never change. One entry here is one more column of the table, its copy
// on the clipboard, the CSV export, the map exports and the report.
struct DerivedColumn {
    TextPair title; // the table's title line
    TextPair units; // the table's units line
    // The cell of the record at archive index `index`, UTF-8 in the language given; empty where
    // the record has none. A number is written as the table writes its own, with a decimal comma.
    std::function<std::string(int index, int lang)> text;
    // The map exports' name of the value (a GeoJSON property, a KML Data name), the same in both
    // languages; empty: made from the English title.
    std::string key = {};
    // The cells are numbers: the CSV writes them with its decimal separator, GeoJSON as numbers.
    bool numeric = false;
    // The report's column width in millimetres beside the table's own (which the report then
    // shares out on a landscape page); 0: the report leaves the column out, as one whose value
    // another column already prints (the station in metres beside the station's notation).
    double reportWidthMm = 20;
    // Who provides the column ("calibration", "road"): a provider replaces its own columns by
    // this key and leaves the others' alone, whatever their titles say.
    std::string source = {};
};

// The cells of a record's row as the table shows them, in `cells` (replaced): the texts of its own
// columns in the layout (RecordRowTexts) and then each derived column's cell of archive index
// `index`. The window's table, the exports' and the converter's tables and the history window
// all build their rows here.
void TableRowCells(const ArchiveRecord& record, int index, int lang, bool coordinates,
                   std::span<const DerivedColumn> derived, std::vector<QString>& cells);

// "Title, units" (the title alone without units): the heading of a derived column in the CSV
// export, the report and the map exports' descriptions.
std::string ExportHeading(const DerivedColumn& column, int lang);
// The map exports' name of the column: its key, else its English title in lower case with every
// character but a letter or a digit as "_".
std::string MapKey(const DerivedColumn& column);
// A numeric cell with `decimal` as its separator (other cells as they are).
std::string CellWithDecimal(const DerivedColumn& column, std::string cell, char decimal);

} // namespace vyz
