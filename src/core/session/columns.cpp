/*
 * Holds the fixed column table and derives from it each column's title, units and headings in the
 * requested language. Headings come from rows of the shared text table, with a unit taken either
 * from another row or from the column's own text pair. A row's cells are the record's own texts
 * followed by the derived columns' cells. Derived columns also get their CSV heading, map key and
 * decimal separator here.
 */
#include "core/session/columns.h"

#include "core/record/lang_texts.h"
#include "core/record/record_text.h"

#include <array>

namespace vyz {

namespace {

const TextPair None{"", ""};
const TextPair Satellites{" (GLONASS/GPS)", " (GLONASS/GPS)"};
const TextPair Degrees{", °", ", °"};
const TextPair Percent{", %", ", %"};
const TextPair Celsius{", °C", ", °C"};

// The report's date and time are two columns of one table column (see the report binding); the
// number's heading is the layout's own "№".
const std::array<Column, 9> Table = {{
    {ColumnId::Number, 31, None, 31, None, None, -1, "№№", false},
    {ColumnId::DateTime, 34, None, 34, None, None, -1, nullptr, false},
    {ColumnId::Density, 35, {"кг/м^3", "kg/m^3"}, 38, None, None, -1, "Плотность", false},
    {ColumnId::Porosity, 39, {"%", "%"}, 39, Percent, Percent, -1, "Пористость", false},
    {ColumnId::Material, 36, None, 36, None, None, -1, "Материал", false},
    {ColumnId::Temperature, 37, {"°C", "°C"}, 37, Celsius, Celsius, -1, "Температура", false},
    {ColumnId::Thickness, 44, {"мм", "mm"}, 44, None, None, 49, "Толщина", false},
    {ColumnId::Latitude,
     46,
     {"(GLONASS/GPS)", "(GLONASS/GPS)"},
     46,
     Degrees,
     Satellites,
     -1,
     "Широта",
     true},
    {ColumnId::Longitude,
     47,
     {"(GLONASS/GPS)", "(GLONASS/GPS)"},
     47,
     Degrees,
     Satellites,
     -1,
     "Долгота",
     true},
}};

// A unitRow adds ", " and that row's text. Otherwise the pair is appended as it stands, so it must
// carry its own separator, as ", %" does.
std::string withUnit(const Column& c, const TextPair& unit, int lang) {
    const std::string text = LangTexts[c.headingRow].in(lang);
    return c.unitRow >= 0 ? text + ", " + LangTexts[c.unitRow].in(lang) : text + unit.in(lang);
}

} // namespace

// Relies on the two coordinate columns being the table's last: without coordinates the span stops
// two short of the end.
std::span<const Column> TableColumnsOf(bool coordinates) {
    return {Table.data(), coordinates ? Table.size() : Table.size() - 2};
}

std::string ColumnTitle(const Column& column, int lang) {
    return LangTexts[column.titleRow].in(lang);
}

std::string ColumnUnits(const Column& column, int lang) {
    return column.units.in(lang);
}

std::string ExportHeading(const Column& column, int lang) {
    return withUnit(column, column.exportUnit, lang);
}

std::string ReportHeading(const Column& column, int lang) {
    return withUnit(column, column.reportUnit, lang);
}

std::string ReportDateHeading(int lang) {
    return LangTexts[32].in(lang);
}

std::string ReportTimeHeading(int lang) {
    return LangTexts[33].in(lang);
}

void TableRowCells(const ArchiveRecord& record, int index, int lang, bool coordinates,
                   std::span<const DerivedColumn> derived, std::vector<QString>& cells) {
    RowTexts texts;
    RecordRowTexts(record, lang, coordinates, texts);
    // The vector is cleared first. The record's own cells come first, and derived cells follow in
    // the order of `derived`.
    cells.clear();
    for (int c = 0; c < texts.count; ++c)
        cells.push_back(QString::fromStdString(texts.cell[size_t(c)]));
    for (const DerivedColumn& column : derived)
        cells.push_back(QString::fromStdString(column.text(index, lang)));
}

std::string ExportHeading(const DerivedColumn& column, int lang) {
    const std::string units = column.units.in(lang);
    // Example: title "Station" with units "m" gives "Station, m", while empty units give the title
    // alone.
    return column.title.in(lang) + (units.empty() ? std::string() : ", " + units);
}

std::string MapKey(const DerivedColumn& column) {
    if (!column.key.empty()) return column.key;
    std::string key = column.title.en;
    // Works byte by byte: "Corrected density" becomes "corrected_density", and each byte of a
    // non-ASCII UTF-8 character becomes its own "_".
    for (char& c : key) {
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) c = '_';
    }
    return key;
}

std::string CellWithDecimal(const DerivedColumn& column, std::string cell, char decimal) {
    // Every comma of a numeric cell becomes `decimal`, so "12,5" with '.' gives "12.5"; cells not
    // marked numeric keep their commas.
    if (column.numeric)
        for (char& c : cell)
            if (c == ',') c = decimal;
    return cell;
}

} // namespace vyz
