/*
 * Runs the `plan` subcommand and adds road-station columns to conversions. RunPlan parses its own
 * arguments and builds a RoadFrame, either from a centreline file or from a straight line between
 * two WGS 84 points. It asks that frame for a SamplingPlan and writes it as CSV, GPX or KML text,
 * or as a field sheet through the report engine. RoadColumns is used from the converter's argument
 * loop: Take collects the centreline, CRS and start station, Prepare opens the frame, then Columns
 * and Stations locate each archive record on the line. Every message is chosen from a TextPair by
 * the `lang` index, and language 0 uses a comma as its decimal separator.
 */
#include "convert/convert_road.h"

#include "convert/convert_texts.h"
#include "convert/quiet_stderr.h"
#include "data/text_pair.h"
#include "output/field_sheet.h"
#include "platform/staged_write.h"
#include "report/report_export.h"
#include "road/station_text.h"

#include <QFile>
#include <QGuiApplication>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <sys/stat.h>
#include <tuple>

namespace vyz {

using namespace road;

namespace {

// Printed to stderr after every usage error, and printed with the help text for -h/--help.
const TextPair PlanUsage{
    "Использование: vyz-convert plan (--centreline ФАЙЛ | --from ШИР,ДОЛГ --to ШИР,ДОЛГ) "
    "--sublots N [--seed K] [ключи] -o ВЫХОД",
    "Usage: vyz-convert plan (--centreline FILE | --from LAT,LON --to LAT,LON) --sublots N "
    "[--seed K] [options] -o OUTPUT"};
const TextPair PlanHelp{
    "Составляет план случайных мест испытаний участка (стратифицированная выборка по ASTM D3665):\n"
    "участок делится на N равных подучастков, в каждом - одно место на случайном пикете и со\n"
    "случайным смещением в пределах рабочей ширины.\n"
    "\n"
    "      --centreline ФАЙЛ  ось дороги: GeoJSON, KML, GPX, Shapefile, GeoPackage, DXF, CSV\n"
    "      --from ШИР,ДОЛГ --to ШИР,ДОЛГ   или прямая ось между двумя точками (WGS 84, градусы)\n"
    "      --crs СК           система координат проекта: EPSG:n, n, строка PROJ или WKT\n"
    "                         (без ключа: СК файла, если она проекционная, иначе зона UTM)\n"
    "      --start-station М  пикетаж начала оси, м (без ключа: 0)\n"
    "      --sublots N        число подучастков\n"
    "      --seed K           начальное число генератора (без ключа: случайное, сообщается)\n"
    "      --lot-start М, --lot-end М, --lot-length М   пределы участка (без ключей: вся ось)\n"
    "      --strip ОТ:ДО      кромки испытываемой полосы, м от оси (вправо +, влево -)\n"
    "      --clearance М[:М]  отступ от кромок (одинаковый или от каждой), м\n"
    "      --project ИМЯ, --lot ИМЯ   объект и лот (в листе для поля)\n"
    "  -f, --format csv|gpx|kml|pdf|xlsx|ods|odt|rtf|html|txt   (без ключа: по расширению файла\n"
    "                         результата); форматы отчета дают лист для поля\n"
    "  -o, --output ВЫХОД, --force, --lang ru|en   как при преобразовании\n",
    "Makes a plan of random test locations for a lot (stratified random sampling as in ASTM\n"
    "D3665): the lot is split into N equal sublots, each gets one test at a random station and a\n"
    "random offset within the usable width.\n"
    "\n"
    "      --centreline FILE  the road's centreline: GeoJSON, KML, GPX, Shapefile, GeoPackage,\n"
    "                         DXF, CSV\n"
    "      --from LAT,LON --to LAT,LON   or a straight one between two points (WGS 84, degrees)\n"
    "      --crs CRS          the project's coordinate system: EPSG:n, n, a PROJ string or WKT\n"
    "                         (without it: the file's if projected, else the UTM zone)\n"
    "      --start-station M  the station of the centreline's start, m (without it: 0)\n"
    "      --sublots N        the number of sublots\n"
    "      --seed K           the generator's seed (without it: a random one, told)\n"
    "      --lot-start M, --lot-end M, --lot-length M   the lot's extent (without: the whole "
    "line)\n"
    "      --strip FROM:TO    the edges of the strip tested, m from the centreline (right +, left "
    "-)\n"
    "      --clearance M[:M]  kept clear of the edges (both, or each), m\n"
    "      --project NAME, --lot NAME   the project and the lot (on the field sheet)\n"
    "  -f, --format csv|gpx|kml|pdf|xlsx|ods|odt|rtf|html|txt   (without it: from the output\n"
    "                         file's suffix); the report's formats give the field sheet\n"
    "  -o, --output OUTPUT, --force, --lang ru|en   as for conversions\n"};
// Returned by RoadHelp for the converter to append to its own help; it starts with a blank line to
// set it apart.
const TextPair RoadHelpText{
    "\n"
    "Ось дороги: столбцы пикетажа и смещения каждой записи в CSV, картах и отчете.\n"
    "      --centreline ФАЙЛ  ось: GeoJSON, KML, GPX, Shapefile, GeoPackage, DXF, CSV\n"
    "      --crs СК           система координат проекта (без ключа: СК файла или зона UTM)\n"
    "      --start-station М  пикетаж начала оси, м\n"
    "План мест испытаний: vyz-convert plan --help\n"
    "Калибровка по кернам: vyz-convert calibrate --help\n",
    "\n"
    "Road centreline: the station and offset columns of each record in CSV, maps and reports.\n"
    "      --centreline FILE  the centreline: GeoJSON, KML, GPX, Shapefile, GeoPackage, DXF, CSV\n"
    "      --crs CRS          the project's coordinate system (without it: the file's or UTM)\n"
    "      --start-station M  the station of the centreline's start, m\n"
    "A plan of test locations: vyz-convert plan --help\n"
    "Calibration to cores: vyz-convert calibrate --help\n"};

const TextPair NoCentreline{"не задана ось: --centreline или --from и --to",
                            "no centreline given: --centreline, or --from and --to"};
const TextPair NoSublots{"не задано число подучастков (--sublots)",
                         "the number of sublots is not given (--sublots)"};
const TextPair PlanFormat{
    "план записывается в csv, gpx, kml или как лист для поля в pdf, xlsx, ods, "
    "odt, rtf, html, txt, а не \"%s\"",
    "a plan is written as csv, gpx, kml or as a field sheet in pdf, xlsx, ods, "
    "odt, rtf, html, txt, not \"%s\""};
// Used when no --seed is given: the drawn seed goes to stderr, so the same plan can be made again.
const TextPair SeedDrawn{"начальное число: %s", "seed: %s"};
const TextPair CrsWithoutLine{"ключи --crs и --start-station действуют только с --centreline",
                              "--crs and --start-station go with --centreline"};
// Arguments in order: the input's name, the record number, its distance from the line, and the
// FarFromLine limit, both in whole metres.
const TextPair FarRecord{"%s: запись %s в %s м от оси, дальше %s м: ее пикет не определен",
                         "%s: record %s lies %s m from the centreline, farther than %s m: it "
                         "has no station"};
const TextPair LargeGap{"в оси %s между частями разрыв %s м; он входит в пикетаж",
                        "the centreline %s has a gap of %s m between parts; it counts in the "
                        "stations"};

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
const TextPair LineSummary{"ось: %s; система координат: %s; от %s до %s",
                           "centreline: %s; coordinate system: %s; from %s to %s"};
const TextPair PlanSummary{"начальное число %s; %s; подучастков: %s; пикетаж %s - %s м",
                           "seed %s; %s; %s sublots; stations %s to %s m"};
const TextPair PointSummary{"%s; смещение %s м", "%s; offset %s m"};

// Every diagnostic goes to stderr on its own line, prefixed with the program name, so messages
// never mix into a plan written to stdout-like targets.
void say(const std::string& line) {
    std::fprintf(stderr, "vyz-convert: %s\n", line.c_str());
}

// Every argument is passed as a C string, so a pattern may hold only %s conversions, up to five;
// trailing arguments the pattern does not use are ignored. The result is cut at 2047 bytes by
// snprintf.
std::string format(const TextPair& pair, int lang, const std::string& a = {},
                   const std::string& b = {}, const std::string& c = {}, const std::string& d = {},
                   const std::string& e = {}) {
    char text[2048];
    std::snprintf(text, sizeof text, pair.in(lang), a.c_str(), b.c_str(), c.c_str(), d.c_str(),
                  e.c_str());
    return text;
}

// Command-line misuse always ends the process with status 2, while failures at run time return 1
// from the callers.
[[noreturn]] void usage(const std::string& line, int lang) {
    say(line);
    std::fprintf(stderr, "%s\n", PlanUsage.in(lang));
    std::exit(2);
}

// The value of `name` given as "--name value" or "--name=value"; nullopt when `arg` is not it.
std::optional<std::string> option(const std::string& arg, const char* name, int& i, int argc,
                                  char** argv, int lang) {
    // A prefix match alone is not enough: the name must end the argument or be followed by '='.
    // For example, "--lot" does not take "--lot-start", because the character after the five
    // letters is '-', not '='.
    const size_t n = std::strlen(name);
    if (arg.compare(0, n, name) != 0 || (arg.size() != n && arg[n] != '=')) return std::nullopt;
    // Inline form: for "--seed=7", n is 6 and the value is substr(7), which is "7". "--seed="
    // gives an empty value, which the number parsers then reject.
    if (arg.size() > n) return arg.substr(n + 1);
    // Separate form: the next argv entry is consumed by advancing the caller's `i`; if there is
    // none, this is a usage error.
    if (i + 1 >= argc) usage(format(NeedsValue, lang, name), lang);
    return std::string(argv[++i]);
}

// The whole text must parse. "12m" stops strtod at 'm' and fails; empty text, "inf" and "nan" are
// rejected too, all with exit status 2.
double number(const std::string& text, const char* name, int lang) {
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || !std::isfinite(v))
        usage(format(BadValue, lang, text, name), lang);
    return v;
}

// "A:B" (or "A" for both when `single` is allowed).
std::pair<double, double> pairOf(const std::string& text, char separator, bool single,
                                 const char* name, int lang) {
    // The text is split at the first separator only, so "1:2:3" leaves "2:3" as the second number,
    // which then fails to parse. With `single`, "0.5" gives {0.5, 0.5}.
    const size_t at = text.find(separator);
    if (at == std::string::npos) {
        if (!single) usage(format(BadValue, lang, text, name), lang);
        const double v = number(text, name, lang);
        return {v, v};
    }
    return {number(text.substr(0, at), name, lang), number(text.substr(at + 1), name, lang)};
}

// `places` indexes the pictures directly, so it must be 0 to 3. For example, places 2 uses
// "#0.00".
std::string fixed(double v, int places, char decimal = '.') {
    static const char* const pictures[] = {"#0", "#0.0", "#0.00", "#0.000"};
    return NumberText(v, pictures[places], decimal);
}

// The decimal separator of the language's texts.
char decimalOf(int lang) {
    return lang == 0 ? ',' : '.';
}

std::string crsText(const CrsInfo& crs) {
    // Gives "code (name)" when the CRS has a code, and the bare name otherwise.
    return crs.code.empty() ? crs.name : crs.code + " (" + crs.name + ")";
}

// The text goes through WriteStaged. On failure its error is reported with the target path, and
// false makes the caller return 1.
bool writeText(const std::string& target, const std::string& text, int lang) {
    QString error;
    if (WriteStaged(QFile::decodeName(target.c_str()), {text.data(), qsizetype(text.size())},
                    &error))
        return true;
    say(format(CannotWrite, lang, target, error.toLocal8Bit().constData()));
    return false;
}

// Called for centreline files only, both when planning and when preparing conversion columns;
// straight lines between two points have no parts.
void warnGap(const RoadFrame& frame, const std::string& name, int lang) {
    // A gap of more than a metre between parts is worth a word: the stations run across it.
    if (frame.Line().LargestGap() > 1.0)
        say(format(LargeGap, lang, name, fixed(frame.Line().LargestGap(), 1)));
}

// --- plan outputs ----------------------------------------------------------------------------

std::string planCsv(const SamplingPlan& plan, const RoadFrame& frame, int lang) {
    // CSV options and the station style are read on each call, so the separator and decimal follow
    // the CSV settings rather than the language.
    const CsvOptions o = ReadCsvOptions();
    const StationStyle style = ReadStationStyle();
    // The UTF-8 byte order mark lets spreadsheet programs recognise the encoding of the Cyrillic
    // headings.
    std::string out = o.byteOrderMark ? "\xEF\xBB\xBF" : "";
    AppendCsvRow(out,
                 {SublotHeading.in(lang), SublotFrom.in(lang), SublotTo.in(lang),
                  StationMetres.in(lang), StationHeading.in(lang), OffsetMetres.in(lang),
                  Easting.in(lang), Northing.in(lang), Latitude.in(lang), Longitude.in(lang),
                  SeedHeading.in(lang), CrsHeading.in(lang)},
                 o.separator);
    // One row per planned point. The seed and CRS are repeated on every row so that a single row
    // still identifies its plan; latitude and longitude carry nine decimals.
    for (const PlannedPoint& p : plan.points)
        AppendCsvRow(out,
                     {std::to_string(p.sublot), fixed(p.from, 2, o.decimal),
                      fixed(p.to, 2, o.decimal), fixed(p.station, 2, o.decimal),
                      StationText(p.station, style, lang), fixed(p.offset, 2, o.decimal),
                      fixed(p.position.x, 3, o.decimal), fixed(p.position.y, 3, o.decimal),
                      NumberText(p.latitude, "#0.000000000", o.decimal),
                      NumberText(p.longitude, "#0.000000000", o.decimal),
                      std::to_string(plan.request.seed), crsText(frame.Crs())},
                     o.separator);
    return out;
}

// Used for the GPX and KML descriptions. Here the decimal separator follows the language, not the
// CSV options.
std::string summaryOf(const SamplingPlan& plan, const RoadFrame& frame, int lang) {
    return format(PlanSummary, lang, std::to_string(plan.request.seed), crsText(frame.Crs()),
                  std::to_string(plan.points.size()), fixed(plan.lotStart, 2, decimalOf(lang)),
                  fixed(plan.lotEnd, 2, decimalOf(lang)));
}

std::string pointSummary(const PlannedPoint& p, const StationStyle& style, int lang) {
    return format(PointSummary, lang, StationText(p.station, style, lang),
                  fixed(p.offset, 2, decimalOf(lang)));
}

// Writes one waypoint per planned point, named by its sublot number, then the centreline's
// vertices converted to WGS 84 as a single track segment for drawing on a map.
std::string planGpx(const SamplingPlan& plan, const RoadFrame& frame, int lang) {
    const StationStyle style = ReadStationStyle();
    std::string t = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                    "<gpx version=\"1.1\" creator=\"Vyz\" "
                    "xmlns=\"http://www.topografix.com/GPX/1/1\">\n"
                    "  <metadata><name>" +
                    XmlText(PlanTitle.in(lang)) + "</name><desc>" +
                    XmlText(summaryOf(plan, frame, lang)) + "</desc></metadata>\n";
    for (const PlannedPoint& p : plan.points)
        t += "  <wpt lat=\"" + DegreesText(p.latitude) + "\" lon=\"" + DegreesText(p.longitude) +
             "\"><name>" + std::to_string(p.sublot) + "</name><desc>" +
             XmlText(pointSummary(p, style, lang)) + "</desc></wpt>\n";
    t += "  <trk><name>" + XmlText(CentrelineTitle.in(lang)) + "</name><trkseg>\n";
    // The vertices are converted in one ToWgs84 call; that call's result is iterated directly.
    const auto vertices = frame.Line().Vertices();
    for (const LatLon& v : frame.ToWgs84(vertices))
        t += "    <trkpt lat=\"" + DegreesText(v.latitude) + "\" lon=\"" +
             DegreesText(v.longitude) + "\"/>\n";
    t += "  </trkseg></trk>\n</gpx>\n";
    return t;
}

// KML output: one Placemark per point carries its values as ExtendedData under fixed English keys
// with '.' decimals (the default of `fixed`), so they stay machine-readable in any language.
std::string planKml(const SamplingPlan& plan, const RoadFrame& frame, int lang) {
    const StationStyle style = ReadStationStyle();
    std::string t = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                    "<kml xmlns=\"http://www.opengis.net/kml/2.2\">\n<Document>\n<name>" +
                    XmlText(PlanTitle.in(lang)) + "</name>\n<description>" +
                    XmlText(summaryOf(plan, frame, lang)) + "</description>\n";
    for (const PlannedPoint& p : plan.points) {
        t += "<Placemark><name>" + std::to_string(p.sublot) + "</name><description>" +
             XmlText(pointSummary(p, style, lang)) + "</description><ExtendedData>";
        // Appends to `t` by reference, escaping the value; the names are fixed literals and are
        // not escaped.
        auto data = [&](const char* name, const std::string& value) {
            t += std::string("<Data name=\"") + name + "\"><value>" + XmlText(value) +
                 "</value></Data>";
        };
        data("sublot", std::to_string(p.sublot));
        data("from", fixed(p.from, 2));
        data("to", fixed(p.to, 2));
        data("station", fixed(p.station, 2));
        data("station_text", StationText(p.station, style, lang));
        data("offset", fixed(p.offset, 2));
        data("x", fixed(p.position.x, 3));
        data("y", fixed(p.position.y, 3));
        data("seed", std::to_string(plan.request.seed));
        data("crs", crsText(frame.Crs()));
        // KML orders coordinates as longitude then latitude, the reverse of the GPX attributes.
        t += "</ExtendedData><Point><coordinates>" + DegreesText(p.longitude) + "," +
             DegreesText(p.latitude) + "</coordinates></Point></Placemark>\n";
    }
    t += "<Placemark><name>" + XmlText(CentrelineTitle.in(lang)) +
         "</name><LineString><coordinates>";
    const auto vertices = frame.Line().Vertices();
    // The line's vertices become one LineString, each written as "lon,lat" followed by a space.
    for (const LatLon& v : frame.ToWgs84(vertices))
        t += DegreesText(v.longitude) + "," + DegreesText(v.latitude) + " ";
    t += "</coordinates></LineString></Placemark>\n</Document>\n</kml>\n";
    return t;
}

} // namespace

// Gives the lowercased text after the last dot, or an empty string. For example, "Plan.CSV" gives
// "csv", while "out.d/plan" gives "" because its dot (at 3) comes before the slash (at 5).
std::string SuffixOf(const std::string& path) {
    const size_t slash = path.rfind('/'), dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    std::string s = path.substr(dot + 1);
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

namespace {

// The order is LAT,LON. Latitude must lie within ±90 and longitude within ±180, or this is a usage
// error.
LatLon pointOf(const std::string& text, const char* name, int lang) {
    const auto [lat, lon] = pairOf(text, ',', false, name, lang);
    if (std::fabs(lat) > 90 || std::fabs(lon) > 180)
        usage(format(BadValue, lang, text, name), lang);
    return {lat, lon};
}

} // namespace

const char* RoadHelp(int lang) {
    return RoadHelpText.in(lang);
}

// Finds `command` only as the first argument that is not a --lang option; "--lang" skips its value
// and "--lang=xx" is passed over. For "vyz-convert --lang en plan", index 3 is returned; any other
// first word gives 0.
int CommandAt(int argc, char** argv, const char* command) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--lang")
            ++i;
        else if (arg.rfind("--lang=", 0) != 0)
            return arg == command ? i : 0;
    }
    return 0;
}

// The plan's field sheet written by the report engine in the report format `format`.
bool writeFieldSheet(const SamplingPlan& plan, const RoadFrame& frame, const std::string& project,
                     const std::string& lot, report::ExportFormat kind, const std::string& target,
                     int lang) {
    // Measured and painted with the offscreen platform's fonts: no display is needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // QGuiApplication keeps a reference to argc, so both argc and argv must outlive `app`; the
    // name is a writable array because argv is char**.
    int qtArgc = 1;
    char name[] = "vyz-convert";
    char* qtArgv[] = {name, nullptr};
    // The application lives until this function returns, covering both preparing and exporting the
    // sheet, which measure and paint text.
    QGuiApplication app(qtArgc, qtArgv);
    FieldSheetInput input{QString::fromLocal8Bit(project.c_str()),
                          QString::fromLocal8Bit(lot.c_str()), frame.Crs(), ReadStationStyle()};
    const report::PreparedReport sheet = PrepareFieldSheet(plan, input, lang);
    report::ExportResult result;
    {
        // Stderr is quieted only around the export; a failure is still reported from `result`
        // below.
        const QuietStderr quiet;
        result = report::ExportReport(kind, sheet, QFile::decodeName(target.c_str()));
    }
    if (result.ok()) return true;
    say(format(CannotWrite, lang, target, result.error.toLocal8Bit().constData()));
    return false;
}

// Returns 0 on success or 1 on failure; misuse exits with 2. The steps run in order: parse, check
// the required options, resolve the format, refuse an existing output, fix the seed, build the
// frame and plan, then write.
int RunPlan(int argc, char** argv, int lang) {
    std::string centreline, crs, output, formatName, project, lot;
    std::optional<LatLon> from, to;
    std::optional<uint64_t> seed;
    double startStation = 0;
    bool force = false, sublotsGiven = false;
    PlanRequest request;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        std::string v;
        // Sets `v` to the option's value, and may advance `i` past a separate value.
        auto is = [&](const char* name) {
            const std::optional<std::string> value = option(arg, name, i, argc, argv, lang);
            if (value) v = *value;
            return bool(value);
        };
        // Reports the value just read into `v` as bad for `name`.
        auto bad = [&](const char* name) { usage(format(BadValue, lang, v, name), lang); };
        if (arg == "-h" || arg == "--help") {
            std::printf("%s\n\n%s", PlanUsage.in(lang), PlanHelp.in(lang));
            std::exit(0);
        } else if (arg == "--force") {
            force = true;
        } else if (is("--centreline")) {
            centreline = v;
        } else if (is("--crs")) {
            crs = v;
        } else if (is("--start-station")) {
            startStation = number(v, "--start-station", lang);
        } else if (is("--from")) {
            from = pointOf(v, "--from", lang);
        } else if (is("--to")) {
            to = pointOf(v, "--to", lang);
        } else if (is("--sublots")) {
            const double n = number(v, "--sublots", lang);
            // Goes through `number`, so "1e3" is accepted as 1000. The count must be a whole
            // number from 1 to 100000.
            if (n < 1 || n > 100000 || n != std::floor(n)) bad("--sublots");
            request.sublots = int(n);
            sublotsGiven = true;
        } else if (is("--seed")) {
            char* end = nullptr;
            errno = 0;
            // strtoull accepts a leading minus and negates the result, so '-' is refused
            // explicitly. A nonzero errno catches values too large for 64 bits.
            const unsigned long long k = std::strtoull(v.c_str(), &end, 10);
            if (v.empty() || *end || errno || v[0] == '-') bad("--seed");
            seed = k;
        } else if (is("--lot-start")) {
            request.lotStart = number(v, "--lot-start", lang);
        } else if (is("--lot-end")) {
            request.lotEnd = number(v, "--lot-end", lang);
        } else if (is("--lot-length")) {
            request.lotLength = number(v, "--lot-length", lang);
        } else if (is("--strip")) {
            // Both edges are required, e.g. "-3.5:3.5" for a strip of 3.5 m on each side of the
            // centreline.
            std::tie(request.stripFrom, request.stripTo) = pairOf(v, ':', false, "--strip", lang);
        } else if (is("--clearance")) {
            // A single value applies the same clearance to both edges; a negative clearance is
            // rejected.
            std::tie(request.clearFrom, request.clearTo) =
                pairOf(v, ':', true, "--clearance", lang);
            if (request.clearFrom < 0 || request.clearTo < 0) bad("--clearance");
        } else if (is("--lang")) {
            // taken before
        } else if (is("--project")) {
            project = v;
        } else if (is("--lot")) {
            lot = v;
        } else if ((arg == "-f" && is("-f")) || is("--format")) {
            formatName = v;
        } else if ((arg == "-o" && is("-o")) || is("--output")) {
            output = v;
        } else {
            usage(format(UnknownOption, lang, arg), lang);
        }
    }
    // Exactly one source is allowed. This fails when neither a file nor both points are given, and
    // also when a file and both points are given; a lone --from counts as no points.
    if (centreline.empty() == !(from && to)) usage(NoCentreline.in(lang), lang);
    if (!sublotsGiven) usage(NoSublots.in(lang), lang);
    if (output.empty()) usage(NoOutput.in(lang), lang);
    // Without -f the format comes from the output's suffix. It is lowercased, and "text" and "htm"
    // are taken as "txt" and "html".
    if (formatName.empty()) formatName = SuffixOf(output);
    for (char& c : formatName)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    if (formatName == "text") formatName = "txt";
    if (formatName == "htm") formatName = "html";
    const report::ExportFormatEntry* sheet = nullptr;
    // Report formats are looked up first, and the last matching entry wins; csv, gpx and kml are
    // written as text below.
    for (const report::ExportFormatEntry& e : report::ExportFormats)
        if (formatName == e.suffix) sheet = &e;
    if (!sheet && formatName != "csv" && formatName != "gpx" && formatName != "kml")
        usage(format(PlanFormat, lang, formatName), lang);
    struct stat st {};
    // lstat finds a dangling symlink too, so any existing path is refused unless --force is given.
    // This check runs before a seed is drawn or a frame is built.
    if (!force && ::lstat(output.c_str(), &st) == 0) {
        say(format(Exists, lang, output));
        return 1;
    }
    if (!seed) {
        // A plan is given by its seed: a drawn one is told, and stored in the plan.
        std::random_device device;
        // Two draws fill the high and low 32 bits of the 64-bit seed.
        seed = (uint64_t(device()) << 32) | device();
        say(format(SeedDrawn, lang, std::to_string(*seed)));
    }
    request.seed = *seed;

    RoadError error;
    // Two points give a straight centreline; otherwise the file is opened. Both use the same CRS,
    // start station and error object.
    const std::optional<RoadFrame> frame =
        centreline.empty() ? RoadFrame::Between(*from, *to, crs, startStation, error)
                           : RoadFrame::Open(centreline, crs, startStation, error);
    SamplingPlan plan;
    // A frame that cannot be built and a plan that cannot be made are reported through the same
    // RoadError.
    if (!frame || !frame->Plan(request, plan, error)) {
        say(RoadErrorText(error, lang));
        return 1;
    }
    if (!centreline.empty()) warnGap(*frame, centreline, lang);
    // Report formats go to the field sheet; the text writers below are never reached for them.
    if (sheet)
        return writeFieldSheet(plan, *frame, project, lot, sheet->format, output, lang) ? 0 : 1;
    // The format is already checked, so anything other than csv or gpx here is kml.
    const std::string text = formatName == "csv"   ? planCsv(plan, *frame, lang)
                             : formatName == "gpx" ? planGpx(plan, *frame, lang)
                                                   : planKml(plan, *frame, lang);
    return writeText(output, text, lang) ? 0 : 1;
}

// --- station columns -------------------------------------------------------------------------

bool RoadColumns::Take(const std::string& arg, int& i, int argc, char** argv, int lang) {
    // Returns true when it consumed `arg` (and possibly the next argument), so the caller's loop
    // skips its own options for it. A repeated option overwrites the earlier one.
    if (auto v = option(arg, "--centreline", i, argc, argv, lang)) {
        centreline_ = *v;
    } else if (auto crs = option(arg, "--crs", i, argc, argv, lang)) {
        crs_ = *crs;
        crsGiven_ = true;
    } else if (auto start = option(arg, "--start-station", i, argc, argv, lang)) {
        startStation_ = number(*start, "--start-station", lang);
        startGiven_ = true;
    } else {
        return false;
    }
    return true;
}

// Returns 0 when there is nothing to do or the frame opened, 2 when --crs or --start-station came
// without --centreline, and 1 when the line cannot be opened. It keeps `lang` for later warnings,
// so it must run before Columns or Stations.
int RoadColumns::Prepare(int lang) {
    lang_ = lang;
    if (centreline_.empty()) {
        if (!crsGiven_ && !startGiven_) return 0;
        say(CrsWithoutLine.in(lang));
        return 2;
    }
    RoadError error;
    frame_ = RoadFrame::Open(centreline_, crs_, startStation_, error);
    if (!frame_) {
        say(RoadErrorText(error, lang));
        return 1;
    }
    warnGap(*frame_, centreline_, lang);
    return 0;
}

// Drops every location whose Far() is set, warning about each one and clearing `near`. Records
// that Locate could not place stay empty and raise no warning.
std::vector<std::optional<Location>> RoadColumns::located(std::span<const ArchiveRecord> records,
                                                          const std::string& input,
                                                          bool& near) const {
    std::vector<std::optional<Location>> at = frame_->Locate(records);
    near = true;
    for (size_t i = 0; i < records.size(); ++i) {
        if (!at[i] || !at[i]->Far()) continue;
        near = false;
        say(format(FarRecord, lang_, input, std::to_string(records[i].RecordNo),
                   fixed(at[i]->distance, 0), fixed(FarFromLine, 0)));
        at[i].reset();
    }
    return at;
}

// With no frame, nothing is appended and true is returned. Otherwise four columns are appended,
// and the result tells whether every located record lay near the line.
bool RoadColumns::Columns(std::span<const ArchiveRecord> records, const std::string& input,
                          std::vector<DerivedColumn>& out) const {
    if (!frame_) return true;
    const StationStyle style = ReadStationStyle();
    bool near = true;
    // The shared pointer lets the cell functions stored in `out` share one vector of locations and
    // keep it alive after this method returns.
    const auto at =
        std::make_shared<const std::vector<std::optional<Location>>>(located(records, input, near));
    // A record's location, or none.
    using Cell = std::function<std::string(const Location&, int lang)>;
    auto column = [&](const TextPair& title, const TextPair& units, Cell cell, const char* key,
                      bool numeric, double widthMm) {
        out.push_back({title, units,
                       [at, cell](int index, int lang) {
                           // An index outside the records, or a record with no location, gives an
                           // empty cell.
                           if (index < 0 || size_t(index) >= at->size() || !(*at)[size_t(index)])
                               return std::string();
                           return cell(*(*at)[size_t(index)], lang);
                       },
                       key, numeric, widthMm});
    };
    // Numeric station and offset cells always use a comma as decimal, whatever the language.
    column(
        ChainageHeading, Metres, [](const Location& l, int) { return fixed(l.station, 2, ','); },
        "station", true, 0);
    column(
        StationHeading, NoUnits,
        [style](const Location& l, int lang) { return StationText(l.station, style, lang); },
        "station_text", false, 30);
    column(
        OffsetHeading, Metres, [](const Location& l, int) { return fixed(l.offset, 2, ','); },
        "offset", true, 22);
    column(
        BeyondHeading, Metres,
        [](const Location& l, int) {
            // Empty along the line. The distance is negative before the start and positive after
            // the end, e.g. 3.5 m before the start gives "-3,50".
            return l.reach == Reach::Along
                       ? std::string()
                       : fixed(l.reach == Reach::BeforeStart ? -l.beyond : l.beyond, 2, ',');
        },
        "beyond", true, 22);
    return near;
}

// Clears both outputs first, so with no frame they are left empty and true is returned. Otherwise
// `out` gets one entry per record, and `description` gets one summary line.
bool RoadColumns::Stations(std::span<const ArchiveRecord> records, const std::string& input,
                           std::vector<std::optional<StationTexts>>& out,
                           std::vector<std::string>& description) const {
    out.clear();
    description.clear();
    if (!frame_) return true;
    const StationStyle style = ReadStationStyle();
    bool near = true;
    const std::vector<std::optional<Location>> at = located(records, input, near);
    out.resize(records.size());
    for (size_t i = 0; i < records.size(); ++i)
        if (at[i])
            out[i] = StationTexts{StationText(at[i]->station, style, lang_),
                                  fixed(at[i]->offset, 2, decimalOf(lang_))};
    const Centreline& line = frame_->Line();
    // The summary names the centreline file, the CRS, and the line's first and last stations in
    // the chosen station style.
    description = {format(LineSummary, lang_, centreline_, crsText(frame_->Crs()),
                          StationText(line.StartStation(), style, lang_),
                          StationText(line.EndStation(), style, lang_))};
    return near;
}

} // namespace vyz
