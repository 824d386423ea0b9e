// Exports of the archive's records for spreadsheets and map programs: CSV (RFC 4180, UTF-8),
// GPX 1.1, KML 2.2 and GeoJSON (RFC 7946). Built from the records themselves with the table's
// decoding, so the window and the converter write the same bytes. Standard C++ only.
#pragma once

#include "core/quality/lot_statistics.h"
#include "core/record/archive_record.h"
#include "core/session/columns.h"

#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vyz {

// --- CSV -------------------------------------------------------------------------------------

struct CsvOptions {
    char separator = ','; // ',', ';' or '\t'
    char decimal = '.';   // '.' or ','
    bool byteOrderMark = false;
    bool tableDates = false; // the table's date-and-time text instead of ISO 8601
};

// The choices stored in the settings file (section "Export"); a missing or unknown value takes
// the default above.
CsvOptions ReadCsvOptions();
void StoreCsvOptions(const CsvOptions& options);

// Columns added to the CSV after the coordinates: their headings, and their cells for each
// record in archive order (none: empty cells).
struct CsvColumns {
    std::vector<std::string> headings;
    std::vector<std::vector<std::string>> cells;
};

// The derived columns (the session's, or the converter's) as CSV columns for `count` records,
// their numbers written with `decimal`.
CsvColumns CsvColumnsOf(std::span<const DerivedColumn> derived, int count, int lang, char decimal);

// A heading row, then one row per record in table order (newest first): record number, date and
// time, density, porosity, material, temperature, mat depth, with coordinates latitude and
// longitude in decimal degrees, the `added` columns, and whether the record is marked deleted.
// Numbers are written as numbers, rounded to the places the table shows (a value that is not
// finite leaves its cell empty); fields are quoted only where they hold the separator, a quote or
// a line break; every row ends with CR LF. With coordinates, a record whose latitude or longitude
// holds no position leaves that cell empty; *noPosition counts such records.
std::string CsvText(std::span<const ArchiveRecord> records, bool coordinates, int lang,
                    const CsvOptions& options, const CsvColumns& added = {},
                    int* noPosition = nullptr);
// "records without a position, coordinate cells left empty: N"
std::string EmptyPositionsText(int count, int lang);
// One such row of `fields` appended to `out`.
void AppendCsvRow(std::string& out, const std::vector<std::string>& fields, char separator);

// `value` rounded by the table's picture (record_text.h) with `decimal` as its separator; empty
// when not finite.
std::string NumberText(double value, const char* picture, char decimal);
// Degrees to nine places, as the map exports write them.
std::string DegreesText(double degrees);
// `text` with XML's special characters escaped.
std::string XmlText(const std::string& text);

// --- maps ------------------------------------------------------------------------------------

enum class MapFormat { Gpx, Kml, GeoJson };

struct MapExport {
    std::string text;
    int written = 0; // records with a position
    int leftOut = 0; // records without one
};

// One point per record that has a position, in archive order; records without a position are
// left out and counted. Latitude and longitude in decimal degrees to nine places. KML groups the
// placemarks by day and colours them by the verdict when `limits` hold any limit. The `derived`
// columns' values follow the record's own: in the description of a GPX waypoint and a KML
// placemark ("heading: value", as the cell reads), in the placemark's ExtendedData and the
// GeoJSON feature's properties under their map keys (numbers with a decimal point; GeoJSON
// writes an empty cell as null).
MapExport MapText(MapFormat format, std::span<const ArchiveRecord> records, int lang,
                  const analysis::Limits& limits, std::span<const DerivedColumn> derived = {});
// "records without a position left out: N"
std::string LeftOutText(int count, int lang);

} // namespace vyz
