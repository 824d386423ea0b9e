/*
 * Builds the road outputs from a sampling plan and a road frame. There are three text exports: CSV
 * with one row per planned point under headings in `lang`, and GPX and KML with a waypoint or
 * placemark per point plus the centreline converted to WGS 84. It also builds the four station
 * columns, which read each record's location from a shared vector, and a plain-text listing that
 * pairs the plan's points with readings. The helpers at the top format numbers, decimal separators
 * and the coordinate system's label. Every output picks its texts from TextPair constants by
 * language index.
 */
#include "core/output/road_export.h"

#include "core/output/record_export.h"
#include "core/platform/text_string.h"

#include <QStringList>

#include <cstdio>
#include <functional>

namespace vyz {

using namespace road;

// The pair's text in `lang` is the printf format, written into a fixed 2048-byte buffer; all five
// strings are always passed, so a text with fewer "%s", such as pointSummary's two-field one,
// leaves the trailing arguments unused.
std::string FormatText(const TextPair& pair, int lang, const std::string& a, const std::string& b,
                       const std::string& c, const std::string& d, const std::string& e) {
    char text[2048];
    std::snprintf(text, sizeof text, pair.in(lang), a.c_str(), b.c_str(), c.c_str(), d.c_str(),
                  e.c_str());
    return text;
}

// `places` indexes the picture table directly, so 2 picks "#0.00" for NumberText.
std::string FixedText(double v, int places, char decimal) {
    static const char* const pictures[] = {"#0", "#0.0", "#0.00", "#0.000"};
    return NumberText(v, pictures[places], decimal);
}

// Language 0 takes the comma, any other language the point.
char DecimalOf(int lang) {
    return lang == 0 ? ',' : '.';
}

// With a code the label is the code followed by the name in parentheses; an empty code gives the
// name alone.
std::string CrsText(const CrsInfo& crs) {
    return crs.code.empty() ? crs.name : crs.code + " (" + crs.name + ")";
}

namespace {

// The source key of the station columns among the session's derived columns.
const char StationSource[] = "road";

// Column headings.
const TextPair StationMetres{"Пикетаж, м", "Station, m"};
const TextPair StationHeading{"Пикет", "Station"};
const TextPair OffsetMetres{"Смещение, м", "Offset, m"};
// The derived columns' titles and units ("Пикетаж" + "м" is the CSV's "Пикетаж, м").
const TextPair ChainageHeading{"Пикетаж", "Station"};
const TextPair OffsetHeading{"Смещение", "Offset"};
const TextPair BeyondHeading{"За концами оси", "Beyond the line's ends"};
const TextPair Metres{"м", "m"};
const TextPair NoUnits{"", ""};
const TextPair SublotHeading{"Подучасток", "Sublot"};
const TextPair SublotFrom{"От, м", "From, m"};
const TextPair SublotTo{"До, м", "To, m"};
const TextPair Easting{"X (восток)", "X (easting)"};
const TextPair Northing{"Y (север)", "Y (northing)"};
const TextPair Latitude{"Широта, °", "Latitude, °"};
const TextPair Longitude{"Долгота, °", "Longitude, °"};
const TextPair SeedHeading{"Начальное число", "Seed"};
const TextPair CrsHeading{"Система координат", "Coordinate system"};
const TextPair PlanTitle{"План мест испытаний", "Sampling plan"};
const TextPair CentrelineTitle{"Ось дороги", "Centreline"};
// The five "%s" take, in summaryOf's order, the seed, the system's label, the number of points,
// and the lot's start and end stations.
const TextPair PlanSummary{"начальное число %s; %s; подучастков: %s; пикетаж %s - %s м",
                           "seed %s; %s; %s sublots; stations %s to %s m"};
const TextPair PointSummary{"%s; смещение %s м", "%s; offset %s m"};

// Both stations get two places and the language's decimal separator.
std::string summaryOf(const SamplingPlan& plan, const RoadFrame& frame, int lang) {
    return FormatText(PlanSummary, lang, std::to_string(plan.request.seed), CrsText(frame.Crs()),
                      std::to_string(plan.points.size()),
                      FixedText(plan.lotStart, 2, DecimalOf(lang)),
                      FixedText(plan.lotEnd, 2, DecimalOf(lang)));
}

std::string pointSummary(const PlannedPoint& p, const StationStyle& style, int lang) {
    return FormatText(PointSummary, lang, StationText(p.station, style, lang),
                      FixedText(p.offset, 2, DecimalOf(lang)));
}

} // namespace

// --- plan outputs ----------------------------------------------------------------------------

std::string PlanCsv(const SamplingPlan& plan, const RoadFrame& frame, int lang) {
    // Numbers here use the separator from the CSV options, not the language's; the headings and
    // the station notation still follow `lang`.
    const CsvOptions o = ReadCsvOptions();
    const StationStyle style = ReadStationStyle();
    // The three leading bytes are written only when the options ask for them.
    std::string out = o.byteOrderMark ? "\xEF\xBB\xBF" : "";
    // The twelve headings line up with the twelve cells appended for each point below, so a new
    // column has to be added to both lists.
    AppendCsvRow(out,
                 {SublotHeading.in(lang), SublotFrom.in(lang), SublotTo.in(lang),
                  StationMetres.in(lang), StationHeading.in(lang), OffsetMetres.in(lang),
                  Easting.in(lang), Northing.in(lang), Latitude.in(lang), Longitude.in(lang),
                  SeedHeading.in(lang), CrsHeading.in(lang)},
                 o.separator);
    // The seed and the system's label repeat on every row; positions get three places, latitude
    // and longitude nine.
    for (const PlannedPoint& p : plan.points)
        AppendCsvRow(out,
                     {std::to_string(p.sublot), FixedText(p.from, 2, o.decimal),
                      FixedText(p.to, 2, o.decimal), FixedText(p.station, 2, o.decimal),
                      StationText(p.station, style, lang), FixedText(p.offset, 2, o.decimal),
                      FixedText(p.position.x, 3, o.decimal), FixedText(p.position.y, 3, o.decimal),
                      NumberText(p.latitude, "#0.000000000", o.decimal),
                      NumberText(p.longitude, "#0.000000000", o.decimal),
                      std::to_string(plan.request.seed), CrsText(frame.Crs())},
                     o.separator);
    return out;
}

std::string PlanGpx(const SamplingPlan& plan, const RoadFrame& frame, int lang) {
    const StationStyle style = ReadStationStyle();
    // The metadata's description carries summaryOf's one-line summary; every text from the plan or
    // the language tables passes through XmlText before it is concatenated in.
    std::string t = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                    "<gpx version=\"1.1\" creator=\"Vyz\" "
                    "xmlns=\"http://www.topografix.com/GPX/1/1\">\n"
                    "  <metadata><name>" +
                    XmlText(PlanTitle.in(lang)) + "</name><desc>" +
                    XmlText(summaryOf(plan, frame, lang)) + "</desc></metadata>\n";
    // Each waypoint is named by its sublot number and described by the point's station notation
    // and offset.
    for (const PlannedPoint& p : plan.points)
        t += "  <wpt lat=\"" + DegreesText(p.latitude) + "\" lon=\"" + DegreesText(p.longitude) +
             "\"><name>" + std::to_string(p.sublot) + "</name><desc>" +
             XmlText(pointSummary(p, style, lang)) + "</desc></wpt>\n";
    t += "  <trk><name>" + XmlText(CentrelineTitle.in(lang)) + "</name><trkseg>\n";
    // The centreline's vertices are converted to WGS 84 in one call and written in the line's
    // order as a single track segment.
    const auto vertices = frame.Line().Vertices();
    for (const LatLon& v : frame.ToWgs84(vertices))
        t += "    <trkpt lat=\"" + DegreesText(v.latitude) + "\" lon=\"" +
             DegreesText(v.longitude) + "\"/>\n";
    t += "  </trkseg></trk>\n</gpx>\n";
    return t;
}

std::string PlanKml(const SamplingPlan& plan, const RoadFrame& frame, int lang) {
    const StationStyle style = ReadStationStyle();
    // Carries the same content as the GPX: a placemark per point, then the centreline as one
    // LineString.
    std::string t = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                    "<kml xmlns=\"http://www.opengis.net/kml/2.2\">\n<Document>\n<name>" +
                    XmlText(PlanTitle.in(lang)) + "</name>\n<description>" +
                    XmlText(summaryOf(plan, frame, lang)) + "</description>\n";
    for (const PlannedPoint& p : plan.points) {
        t += "<Placemark><name>" + std::to_string(p.sublot) + "</name><description>" +
             XmlText(pointSummary(p, style, lang)) + "</description><ExtendedData>";
        // Appends one named Data element to `t`, with its value escaped.
        auto data = [&](const char* name, const std::string& value) {
            t += std::string("<Data name=\"") + name + "\"><value>" + XmlText(value) +
                 "</value></Data>";
        };
        data("sublot", std::to_string(p.sublot));
        // These figures use FixedText's default '.' separator whatever `lang` is, unlike the CSV
        // rows and the summaries.
        data("from", FixedText(p.from, 2));
        data("to", FixedText(p.to, 2));
        data("station", FixedText(p.station, 2));
        data("station_text", StationText(p.station, style, lang));
        data("offset", FixedText(p.offset, 2));
        data("x", FixedText(p.position.x, 3));
        data("y", FixedText(p.position.y, 3));
        data("seed", std::to_string(plan.request.seed));
        data("crs", CrsText(frame.Crs()));
        // KML writes longitude before latitude, the reverse order of GPX's lat and lon attributes.
        t += "</ExtendedData><Point><coordinates>" + DegreesText(p.longitude) + "," +
             DegreesText(p.latitude) + "</coordinates></Point></Placemark>\n";
    }
    t += "<Placemark><name>" + XmlText(CentrelineTitle.in(lang)) +
         "</name><LineString><coordinates>";
    const auto vertices = frame.Line().Vertices();
    for (const LatLon& v : frame.ToWgs84(vertices))
        t += DegreesText(v.longitude) + "," + DegreesText(v.latitude) + " ";
    t += "</coordinates></LineString></Placemark>\n</Document>\n</kml>\n";
    return t;
}

// --- station columns -------------------------------------------------------------------------

std::vector<DerivedColumn>
StationColumns(std::shared_ptr<const std::vector<std::optional<Location>>> at,
               const StationStyle& style) {
    std::vector<DerivedColumn> out;
    // A record's location, or none.
    using Cell = std::function<std::string(const Location&, int lang)>;
    // Wraps a Location-to-text function into a reader keyed by a record's archive index; the
    // reader captures the shared pointer `at` by value, so the locations live as long as any
    // column does. Each column is tagged StationSource, which IsStationColumn tests.
    auto column = [&](const TextPair& title, const TextPair& units, Cell cell, const char* key,
                      bool numeric, double widthMm) {
        out.push_back({title, units,
                       [at, cell](int index, int lang) {
                           // A negative index, an index past the vector, or a record without a
                           // location each give an empty cell without calling `cell`.
                           if (index < 0 || size_t(index) >= at->size() || !(*at)[size_t(index)])
                               return std::string();
                           return cell(*(*at)[size_t(index)], lang);
                       },
                       key, numeric, widthMm, StationSource});
    };
    // The station in metres has report width 0, which keeps it out of the report's layout; its
    // decimal is always ',' whatever the language.
    column(
        ChainageHeading, Metres,
        [](const Location& l, int) { return FixedText(l.station, 2, ','); }, "station", true, 0);
    column(
        StationHeading, NoUnits,
        [style](const Location& l, int lang) { return StationText(l.station, style, lang); },
        "station_text", false, 30);
    column(
        OffsetHeading, Metres, [](const Location& l, int) { return FixedText(l.offset, 2, ','); },
        "offset", true, 22);
    column(
        BeyondHeading, Metres,
        [](const Location& l, int) {
            // Empty while the location lies along the line; otherwise the distance beyond the end,
            // negative before the start: 3.5 m before the start prints "-3,50", and 3.5 m past the
            // end prints "3,50".
            return l.reach == Reach::Along
                       ? std::string()
                       : FixedText(l.reach == Reach::BeforeStart ? -l.beyond : l.beyond, 2, ',');
        },
        "beyond", true, 22);
    return out;
}

// Compares the source tag only.
bool IsStationColumn(const DerivedColumn& column) {
    return column.source == StationSource;
}

namespace {

constexpr TextPair NoPlan{"Плана мест испытаний нет", "There is no sampling plan"};
// The markers %1 to %5 take the sublot, then the station notation, from, to and offset.
constexpr TextPair PlanRow{"%1. %2 (%3 - %4 м), смещение %5 м", "%1. %2 (%3 - %4 m), offset %5 m"};
// %4 is empty for a reading within tolerance and the Beyond text otherwise.
constexpr TextPair MatchRow{"Запись %1: подучасток %2, %3 м%4", "Record %1: sublot %2, %3 m%4"};
constexpr TextPair Beyond{" - дальше допуска", " - beyond the tolerance"};
constexpr TextPair NoPosition{"Запись %1: без координат", "Record %1: no position"};
constexpr TextPair MissingRow{"Подучасток %1 (%2): чтения нет", "Sublot %1 (%2): no reading"};

} // namespace

QString NoPlanText(int lang) {
    return Text(NoPlan, lang);
}

QString PlanMatchText(const SamplingPlan* plan, const RoadFrame* frame,
                      std::span<const ArchiveRecord> records, double tolerance,
                      const StationStyle& style, int lang) {
    // A null plan gives only the no-plan line, even when there are records.
    if (!plan) return NoPlanText(lang);
    const char decimal = DecimalOf(lang);
    auto station = [&](double s) { return QString::fromStdString(StationText(s, style, lang)); };
    auto metres = [&](double v) { return QString::fromStdString(FixedText(v, 2, decimal)); };
    QStringList lines;
    // `.arg(p.sublot)` fills %1; the four-string `arg` then fills the lowest remaining markers, %2
    // to %5, in one pass, so a substituted text is not scanned again.
    for (const PlannedPoint& p : plan->points)
        lines << Text(PlanRow, lang)
                     .arg(p.sublot)
                     .arg(station(p.station), metres(p.from), metres(p.to), metres(p.offset));
    // Matching needs the lot's line and at least one record; without them only the plan's rows are
    // listed. An empty line separates the plan from the matches.
    if (frame && !records.empty()) {
        const PlanMatch m = frame->Match(*plan, records, tolerance);
        lines << QString();
        // `m.readings` is read with the same index as `records`, so the i-th match is printed
        // under the i-th record's number.
        for (size_t i = 0; i < m.readings.size(); ++i) {
            const ReadingMatch& r = m.readings[i];
            // A negative planned index marks a reading with no position; it gets its own line and
            // nothing else.
            if (r.planned < 0) {
                lines << Text(NoPosition, lang).arg(records[i].RecordNo);
                continue;
            }
            lines << Text(MatchRow, lang)
                         .arg(records[i].RecordNo)
                         .arg(plan->points[size_t(r.planned)].sublot)
                         .arg(metres(r.distance), r.within ? QString() : Text(Beyond, lang));
        }
        // `m.missing` holds indices into `plan->points` for the sublots that no reading was near.
        for (int k : m.missing) {
            const PlannedPoint& p = plan->points[size_t(k)];
            lines << Text(MissingRow, lang).arg(p.sublot).arg(station(p.station));
        }
    }
    return lines.join(QLatin1Char('\n'));
}

} // namespace vyz
