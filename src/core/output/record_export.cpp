/*
 * Turns archive records into CSV text and into GPX, KML or GeoJSON map text, using the table's own
 * decoding, headings and number pictures so every export agrees with the table. CSV rows run
 * newest first, each row built field by field and quoted by csvField; ReadCsvOptions and
 * StoreCsvOptions keep the separator, decimal, byte order mark and date choice in the settings
 * file. MapText first copies each record, repairs its month and keeps only those with a full
 * position, counting the rest. It then writes one of three formats from the shared Values and
 * description helpers. Derived columns are looked up by the record's archive index throughout, so
 * CsvColumns cells and map points must use that same index.
 */
#include "core/output/record_export.h"

#include "core/platform/ini_file.h"
#include "core/record/lang_texts.h"
#include "core/record/record_text.h"
#include "core/session/columns.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace vyz {

namespace {

// Each pair holds the Russian and English text; `in(lang)` picks one.
const TextPair DeletedHeading{"Удалена", "Deleted"};
const TextPair DeletedWord{"удалена", "deleted"};
const TextPair NoDate{"без даты", "no date"};
const TextPair WithinLimits{"в допуске", "within limits"};
const TextPair OutsideLimits{"вне допуска", "outside limits"};
// These formats are filled by counted through snprintf, so each must keep exactly one %d.
const TextPair LeftOutFormat{"записей без координат пропущено: %d",
                             "records without a position left out: %d"};
const TextPair EmptyPositionsFormat{"записей без координат, их ячейки координат пусты: %d",
                                    "records without a position, coordinate cells left empty: %d"};

// A text longer than the 159 characters the buffer holds is cut short by snprintf rather than
// overflowing.
std::string counted(const TextPair& pair, int count, int lang) {
    char text[160];
    std::snprintf(text, sizeof text, pair.in(lang), count);
    return text;
}

// `row` indexes the shared text table LangTexts; MapText uses row 30 as the document title.
std::string heading(int row, int lang) {
    return LangTexts[row].in(lang);
}

// The headings of the columns, in the table's order.
std::vector<std::string> headings(bool coordinates, int lang) {
    // The Deleted heading is always last; CsvText relies on this to insert the added headings just
    // before it.
    std::vector<std::string> h;
    for (const Column& column : TableColumnsOf(coordinates))
        h.push_back(ExportHeading(column, lang));
    h.push_back(DeletedHeading.in(lang));
    return h;
}

// A number rounded by the table's picture, with `decimal` as separator; empty when not finite.
std::string number(double value, const char* picture, char decimal) {
    // NaN and infinities give an empty cell, which JSON later writes as null.
    if (!std::isfinite(value)) return {};
    // Every comma in the picture's text becomes `decimal`, so with '.' a text "1,50" reads "1.50"
    // and with ',' it stays as it is.
    std::string text = FormatPicture(value, picture);
    for (char& c : text)
        if (c == ',') c = decimal;
    return text;
}

// Nine places; the map exports call this with the default '.', since their coordinates must use a
// point.
std::string degreesText(double degrees, char decimal = '.') {
    return number(degrees, "#0.000000000", decimal);
}

// Both conversions must succeed; the second argument marks the longitude, which is read with its
// own range.
bool positionOf(const ArchiveRecord& r, double& lat, double& lon) {
    return CoordinateDegrees(r.Latitude, false, lat) && CoordinateDegrees(r.Longitude, true, lon);
}

void csvField(std::string& out, const std::string& field, char separator) {
    // Only fields holding the separator, a quote, CR or LF are quoted, so plain numbers stay bare.
    if (field.find_first_of(std::string{separator, '"', '\r', '\n'}) == std::string::npos) {
        out += field;
        return;
    }
    // Quotes inside are doubled, RFC 4180 style: with ',' the field a"b becomes "a""b".
    out += '"';
    for (char c : field) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

std::string xmlEscaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        // Only these four characters are replaced, enough for element text and double-quoted
        // attributes; apostrophes pass through.
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string jsonString(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        // Quote and backslash get a backslash; bytes from 0x80 up pass through unchanged, so UTF-8
        // text stays as it is.
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", unsigned(c));
            out += esc;
        } else {
            out += c;
        }
    }
    return out + '"';
}

std::string jsonNumber(const std::string& text) {
    // number() leaves an empty text for a value that is not finite; JSON has no such number, so it
    // becomes null.
    return text.empty() ? "null" : text;
}

// The values of one record, as the exports write them (numbers with a decimal point).
struct Values {
    // Texts ready for the map exports; number and thickness are always decimal digits from
    // to_string, so JSON can write them unquoted.
    std::string number, time, density, porosity, material, temperature, thickness;
    bool deleted;
};

// Always with a decimal point and the ISO time, whatever the CSV options say; `deleted` follows
// the DeletedMark in the seconds field.
Values valuesOf(const ArchiveRecord& r, int lang) {
    return {std::to_string(r.RecordNo),
            IsoDateTime(r),
            number(r.Density, "#0.00", '.'),
            number(Porosity(r.Density, r.RefDensity), "#0.0", '.'),
            MaterialName(r.MaterialIndex, lang),
            number(r.Temperature, "#0.0", '.'),
            std::to_string(unsigned(r.LayerThickness)),
            r.Second == DeletedMark};
}

using analysis::Verdict;

// The description of a map point: the table's texts with their headings, the verdict where
// every limit could be checked, and the derived values the record has.
std::string description(const ArchiveRecord& r, int index, int lang, Verdict verdict,
                        std::span<const DerivedColumn> derived) {
    RowTexts cells;
    // The plain table's cells are read in the same column order as its headings, so h[c] names
    // cells.cell[c].
    RecordRowTexts(r, lang, false, cells);
    const std::vector<std::string> h = headings(false, lang);
    // Cell 0, the record number, is left out because the map point's name already carries it;
    // cells 1 to 6 follow.
    std::string text = h[1] + ": " + cells.cell[1];
    for (int c = 2; c < 7; ++c)
        text += "; " + h[c] + ": " + cells.cell[c];
    // Any verdict other than Pass or Fail adds no text.
    if (verdict == Verdict::Pass || verdict == Verdict::Fail)
        text +=
            "; " + std::string((verdict == Verdict::Pass ? WithinLimits : OutsideLimits).in(lang));
    for (const DerivedColumn& column : derived)
        if (const std::string cell = column.text(index, lang); !cell.empty())
            text += "; " + ExportHeading(column, lang) + ": " + cell;
    return text;
}

const char* verdictName(Verdict v) {
    // These three names are also the KML style ids, so "#pass", "#fail" and "#none" resolve to the
    // styles MapText writes.
    return v == Verdict::Pass ? "pass" : v == Verdict::Fail ? "fail" : "none";
}

} // namespace

// --- CSV -------------------------------------------------------------------------------------

CsvOptions ReadCsvOptions() {
    CsvOptions o;
    // Any stored text other than the recognised words falls back to the default: "semicolon" gives
    // ';', "tab" gives a tab, anything else a comma.
    const std::string sep = IniRead("Export", "CsvSeparator", "comma", 16);
    o.separator = sep == "semicolon" ? ';' : sep == "tab" ? '\t' : ',';
    o.decimal = IniRead("Export", "CsvDecimal", "point", 16) == "comma" ? ',' : '.';
    // Only an exact "Y" turns the byte order mark on.
    o.byteOrderMark = IniRead("Export", "CsvBOM", "N", 4) == "Y";
    o.tableDates = IniRead("Export", "CsvDates", "iso", 16) == "table";
    return o;
}

void StoreCsvOptions(const CsvOptions& o) {
    // Writes the same words ReadCsvOptions recognises, so a stored choice reads back unchanged.
    IniWrite("Export", "CsvSeparator",
             o.separator == ';'    ? "semicolon"
             : o.separator == '\t' ? "tab"
                                   : "comma");
    IniWrite("Export", "CsvDecimal", o.decimal == ',' ? "comma" : "point");
    IniWrite("Export", "CsvBOM", o.byteOrderMark ? "Y" : "N");
    IniWrite("Export", "CsvDates", o.tableDates ? "table" : "iso");
}

void AppendCsvRow(std::string& out, const std::vector<std::string>& fields, char separator) {
    // The separator goes between fields only, so n fields give n-1 separators and then CR LF.
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i) out += separator;
        csvField(out, fields[i], separator);
    }
    out += "\r\n";
}

std::string NumberText(double value, const char* picture, char decimal) {
    return number(value, picture, decimal);
}

std::string DegreesText(double degrees) {
    return degreesText(degrees);
}

std::string XmlText(const std::string& text) {
    return xmlEscaped(text);
}

CsvColumns CsvColumnsOf(std::span<const DerivedColumn> derived, int count, int lang, char decimal) {
    CsvColumns out;
    // With no derived columns both lists stay empty, so CsvText adds no headings and no cells.
    if (derived.empty()) return out;
    for (const DerivedColumn& column : derived)
        out.headings.push_back(ExportHeading(column, lang));
    // A negative count gives no rows; cells[i] holds archive record i, the same index CsvText
    // uses.
    out.cells.resize(size_t(std::max(count, 0)));
    for (int i = 0; i < count; ++i)
        for (const DerivedColumn& column : derived)
            out.cells[size_t(i)].push_back(CellWithDecimal(column, column.text(i, lang), decimal));
    return out;
}

std::string CsvText(std::span<const ArchiveRecord> records, bool coordinates, int lang,
                    const CsvOptions& o, const CsvColumns& added, int* noPosition) {
    // Reset first so the count is right even when coordinates are off or there are no records.
    if (noPosition) *noPosition = 0;
    std::string out;
    // An estimate of about 96 bytes a row plus the heading; it only saves reallocations.
    out.reserve(records.size() * 96 + 256);
    // The UTF-8 byte order mark.
    if (o.byteOrderMark) out += "\xEF\xBB\xBF";
    std::vector<std::string> head = headings(coordinates, lang);
    // The added headings go just before the last heading, Deleted, so the order matches the fields
    // pushed below.
    head.insert(head.end() - 1, added.headings.begin(), added.headings.end());
    AppendCsvRow(out, head, o.separator);
    std::vector<std::string> fields;
    // Walks from the last record down to the first, giving newest first; the `i-- > 0` test also
    // ends at once when there are no records.
    for (size_t i = records.size(); i-- > 0;) {
        // A copy, so RepairMonth changes nothing in the caller's records.
        ArchiveRecord r = records[i];
        RepairMonth(r);
        fields.clear();
        fields.push_back(std::to_string(r.RecordNo));
        // With tableDates the ISO text is left empty on purpose, so the table's text is used
        // instead.
        const std::string iso = o.tableDates ? std::string() : IsoDateTime(r);
        // Fields that are no valid date keep the table's text, so nothing is lost.
        fields.push_back(iso.empty() ? DateTimeText(r, lang) : iso);
        fields.push_back(number(r.Density, "#0.00", o.decimal));
        fields.push_back(number(Porosity(r.Density, r.RefDensity), "#0.0", o.decimal));
        fields.push_back(MaterialName(r.MaterialIndex, lang));
        fields.push_back(number(r.Temperature, "#0.0", o.decimal));
        fields.push_back(std::to_string(unsigned(r.LayerThickness)));
        if (coordinates) {
            double lat, lon;
            const bool lat_ok = CoordinateDegrees(r.Latitude, false, lat);
            const bool lon_ok = CoordinateDegrees(r.Longitude, true, lon);
            fields.push_back(lat_ok ? degreesText(lat, o.decimal) : std::string());
            fields.push_back(lon_ok ? degreesText(lon, o.decimal) : std::string());
            // A record counts once, even when both its latitude and its longitude are missing.
            if (!(lat_ok && lon_ok) && noPosition) ++*noPosition;
        }
        for (size_t c = 0; c < added.headings.size(); ++c)
            fields.push_back(i < added.cells.size() && c < added.cells[i].size() ? added.cells[i][c]
                                                                                 : std::string());
        // Written in the chosen language; an empty field otherwise.
        fields.push_back(r.Second == DeletedMark ? DeletedWord.in(lang) : "");
        AppendCsvRow(out, fields, o.separator);
    }
    return out;
}

std::string EmptyPositionsText(int count, int lang) {
    // Uses the same counted formatting as LeftOutText, in the chosen language.
    return counted(EmptyPositionsFormat, count, lang);
}

// --- maps ------------------------------------------------------------------------------------

std::string LeftOutText(int count, int lang) {
    return counted(LeftOutFormat, count, lang);
}

MapExport MapText(MapFormat format, std::span<const ArchiveRecord> records, int lang,
                  const analysis::Limits& limits, std::span<const DerivedColumn> derived) {
    MapExport out;
    std::string& t = out.text;
    // The title is escaped once and reused by both XML formats; GeoJSON writes no title.
    const std::string title = xmlEscaped(heading(30, lang));

    struct Point {
        // A repaired copy of the record, with its decoded position.
        ArchiveRecord record;
        double lat, lon;
        // Used to look up the derived columns, which are stored by archive position.
        int index; // in the archive
    };
    std::vector<Point> points;
    points.reserve(records.size());
    for (size_t i = 0; i < records.size(); ++i) {
        // Each record is copied and its month repaired before any position, time or day is read
        // from it.
        ArchiveRecord r = records[i];
        RepairMonth(r);
        double lat, lon;
        if (positionOf(r, lat, lon))
            points.push_back({r, lat, lon, int(i)});
        else
            ++out.leftOut;
    }
    auto describe = [&](const Point& p, Verdict verdict) {
        return xmlEscaped(description(p.record, p.index, lang, verdict, derived));
    };
    // written plus leftOut always equals the number of records.
    out.written = int(points.size());

    switch (format) {
    case MapFormat::Gpx:
        t += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
             "<gpx version=\"1.1\" creator=\"Vyz\" xmlns=\"http://www.topografix.com/GPX/1/1\">\n"
             "  <metadata><name>" +
             title + "</name></metadata>\n";
        for (const Point& p : points) {
            const Values v = valuesOf(p.record, lang);
            // Coordinates always with a point, as attributes; every point gets its own Judge call
            // for the description's verdict.
            t += "  <wpt lat=\"" + degreesText(p.lat) + "\" lon=\"" + degreesText(p.lon) + "\">";
            // xsd:dateTime needs the seconds, which a deleted record has lost.
            if (!v.time.empty() && !v.deleted) t += "<time>" + v.time + "</time>";
            t += "<name>" + v.number + "</name><desc>" +
                 describe(p, analysis::Judge(p.record, limits).verdict) + "</desc></wpt>\n";
        }
        t += "</gpx>\n";
        break;

    case MapFormat::Kml: {
        t += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
             "<kml xmlns=\"http://www.opengis.net/kml/2.2\">\n<Document>\n<name>" +
             title + "</name>\n";
        // Without any limit no styles, style links or verdict data are written, so all placemarks
        // look alike.
        const bool coloured = limits.Any();
        if (coloured)
            // Colours aabbggrr; the fail mark is also larger, for readers who cannot tell them.
            t += "<Style id=\"pass\"><IconStyle><color>ff00b000</color><scale>1.0</scale>"
                 "</IconStyle></Style>\n"
                 "<Style id=\"fail\"><IconStyle><color>ff0000ff</color><scale>1.4</scale>"
                 "</IconStyle></Style>\n"
                 "<Style id=\"none\"><IconStyle><color>ff808080</color><scale>1.0</scale>"
                 "</IconStyle></Style>\n";
        // One folder per day, in the order the days first appear.
        std::vector<std::string> days;
        for (const Point& p : points) {
            // The first ten characters of the ISO text, the date part; a record without a valid
            // date gives an empty day and lands in the "no date" folder.
            const std::string day = IsoDateTime(p.record).substr(0, 10);
            bool seen = false;
            for (const std::string& d : days)
                seen = seen || d == day;
            if (!seen) days.push_back(day);
        }
        for (const std::string& day : days) {
            t +=
                "<Folder><name>" + (day.empty() ? std::string(NoDate.in(lang)) : day) + "</name>\n";
            // Each day rescans all points, so within a folder placemarks keep archive order.
            for (const Point& p : points) {
                if (IsoDateTime(p.record).substr(0, 10) != day) continue;
                const Values v = valuesOf(p.record, lang);
                const Verdict verdict = analysis::Judge(p.record, limits).verdict;
                t += "<Placemark><name>" + v.number + "</name><description>" +
                     describe(p, verdict) + "</description>";
                if (!v.time.empty()) t += "<TimeStamp><when>" + v.time + "</when></TimeStamp>";
                if (coloured)
                    t += std::string("<styleUrl>#") + verdictName(verdict) + "</styleUrl>";
                t += "<ExtendedData>";
                // Every value is escaped, so material names or times with XML characters stay well
                // formed.
                auto data = [&](const char* name, const std::string& value) {
                    t += std::string("<Data name=\"") + name + "\"><value>" + xmlEscaped(value) +
                         "</value></Data>";
                };
                data("record", v.number);
                data("time", v.time);
                // KML data values are text, so the flag is written as "1" or "0".
                data("deleted", v.deleted ? "1" : "0");
                data("density", v.density);
                data("porosity", v.porosity);
                data("material", v.material);
                data("temperature", v.temperature);
                data("thickness", v.thickness);
                if (coloured) data("verdict", verdictName(verdict));
                for (const DerivedColumn& column : derived)
                    t += "<Data name=\"" + xmlEscaped(MapKey(column)) + "\"><value>" +
                         xmlEscaped(CellWithDecimal(column, column.text(p.index, lang), '.')) +
                         "</value></Data>";
                // KML wants longitude first, then latitude.
                t += "</ExtendedData><Point><coordinates>" + degreesText(p.lon) + "," +
                     degreesText(p.lat) + "</coordinates></Point></Placemark>\n";
            }
            t += "</Folder>\n";
        }
        t += "</Document>\n</kml>\n";
        break;
    }

    case MapFormat::GeoJson:
        // Features are separated by ",\n"; the first gets only a newline, so no comma is ever left
        // before the first feature.
        t += "{\"type\":\"FeatureCollection\",\"features\":[";
        for (size_t i = 0; i < points.size(); ++i) {
            const Point& p = points[i];
            const Values v = valuesOf(p.record, lang);
            t += i ? ",\n" : "\n";
            // GeoJSON also puts longitude before latitude.
            t += "{\"type\":\"Feature\",\"geometry\":{\"type\":\"Point\",\"coordinates\":[" +
                 degreesText(p.lon) + "," + degreesText(p.lat) + "]},\"properties\":{";
            t += "\"record\":" + v.number;
            t += ",\"time\":" + (v.time.empty() ? std::string("null") : jsonString(v.time));
            t += std::string(",\"deleted\":") + (v.deleted ? "true" : "false");
            t += ",\"density\":" + jsonNumber(v.density);
            t += ",\"porosity\":" + jsonNumber(v.porosity);
            t += ",\"material\":" + jsonString(v.material);
            t += ",\"temperature\":" + jsonNumber(v.temperature);
            t += ",\"thickness\":" + v.thickness;
            if (limits.Any())
                t += std::string(",\"verdict\":\"") +
                     verdictName(analysis::Judge(p.record, limits).verdict) + "\"";
            for (const DerivedColumn& column : derived) {
                const std::string cell = CellWithDecimal(column, column.text(p.index, lang), '.');
                // Numeric derived columns go in bare, others as JSON strings; an empty cell is
                // null either way.
                t += "," + jsonString(MapKey(column)) + ":" +
                     (cell.empty()     ? std::string("null")
                      : column.numeric ? cell
                                       : jsonString(cell));
            }
            t += "}}";
        }
        t += "\n]}\n";
        break;
    }
    return out;
}

} // namespace vyz
