/*
 * Implements two road features of the converter. The plan command makes a stratified random
 * sampling plan along a centreline and writes it as CSV, GPX, KML or, in a report format, as a
 * field sheet. RoadColumns adds station columns to conversions. RunPlan parses its options into a
 * PlanRequest and checks how they combine. It then opens a RoadFrame, from a centreline file or
 * between two points, and asks the frame for the plan. RoadColumns needs Take for each argument,
 * then one Prepare before Columns or Stations; Prepare opens the frame that both use, and both say
 * which records lie too far from the line.
 */
#include "cli/convert_road.h"

#include "cli/convert_texts.h"
#include "cli/quiet_stderr.h"
#include "core/output/field_sheet.h"
#include "core/output/road_export.h"
#include "core/platform/staged_write.h"
#include "core/record/text_pair.h"
#include "core/report/report_export.h"
#include "core/road/station_text.h"

#include <QFile>
#include <QGuiApplication>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <sys/stat.h>
#include <tuple>

namespace vyz {

using namespace road;

namespace {

// PlanUsage follows every usage error in this file, whether it comes from the plan command or from
// RoadColumns.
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

// These messages hold %s placeholders that FormatText fills in order; FarRecord gets the input,
// the record number, the distance and the limit.
const TextPair NoCentreline{"не задана ось: --centreline или --from и --to",
                            "no centreline given: --centreline, or --from and --to"};
const TextPair NoSublots{"не задано число подучастков (--sublots)",
                         "the number of sublots is not given (--sublots)"};
const TextPair PlanFormat{
    "план записывается в csv, gpx, kml или как лист для поля в pdf, xlsx, ods, "
    "odt, rtf, html, txt, а не \"%s\"",
    "a plan is written as csv, gpx, kml or as a field sheet in pdf, xlsx, ods, "
    "odt, rtf, html, txt, not \"%s\""};
const TextPair SeedDrawn{"начальное число: %s", "seed: %s"};
const TextPair CrsWithoutLine{"ключи --crs и --start-station действуют только с --centreline",
                              "--crs and --start-station go with --centreline"};
const TextPair FarRecord{"%s: запись %s в %s м от оси, дальше %s м: ее пикет не определен",
                         "%s: record %s lies %s m from the centreline, farther than %s m: it "
                         "has no station"};
const TextPair LargeGap{"в оси %s между частями разрыв %s м; он входит в пикетаж",
                        "the centreline %s has a gap of %s m between parts; it counts in the "
                        "stations"};

const TextPair LineSummary{"ось: %s; система координат: %s; от %s до %s",
                           "centreline: %s; coordinate system: %s; from %s to %s"};

void say(const std::string& line) {
    std::fprintf(stderr, "vyz-convert: %s\n", line.c_str());
}

// Ends the process with exit code 2 after the reason and the plan's usage line.
[[noreturn]] void usage(const std::string& line, int lang) {
    say(line);
    std::fprintf(stderr, "%s\n", PlanUsage.in(lang));
    std::exit(2);
}

// The value of `name` given as "--name value" or "--name=value"; nullopt when `arg` is not it.
std::optional<std::string> option(const std::string& arg, const char* name, int& i, int argc,
                                  char** argv, int lang) {
    const size_t n = std::strlen(name);
    if (arg.compare(0, n, name) != 0 || (arg.size() != n && arg[n] != '=')) return std::nullopt;
    if (arg.size() > n) return arg.substr(n + 1);
    if (i + 1 >= argc) usage(FormatText(NeedsValue, lang, name), lang);
    return std::string(argv[++i]);
}

// The whole text must be one finite number: "12.5" gives 12.5, while "", "12m", "inf" and "nan"
// are usage errors naming the option.
double number(const std::string& text, const char* name, int lang) {
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || !std::isfinite(v))
        usage(FormatText(BadValue, lang, text, name), lang);
    return v;
}

// "A:B" (or "A" for both when `single` is allowed).
std::pair<double, double> pairOf(const std::string& text, char separator, bool single,
                                 const char* name, int lang) {
    const size_t at = text.find(separator);
    if (at == std::string::npos) {
        if (!single) usage(FormatText(BadValue, lang, text, name), lang);
        const double v = number(text, name, lang);
        return {v, v};
    }
    return {number(text.substr(0, at), name, lang), number(text.substr(at + 1), name, lang)};
}

bool writeText(const std::string& target, const std::string& text, int lang) {
    QString error;
    if (WriteStaged(QFile::decodeName(target.c_str()), {text.data(), qsizetype(text.size())},
                    &error))
        return true;
    say(FormatText(CannotWrite, lang, target, error.toLocal8Bit().constData()));
    return false;
}

void warnGap(const RoadFrame& frame, const std::string& name, int lang) {
    // A gap of more than a metre between parts is worth a word: the stations run across it.
    if (frame.Line().LargestGap() > 1.0)
        say(FormatText(LargeGap, lang, name, FixedText(frame.Line().LargestGap(), 1)));
}

} // namespace

// Gives the lower-cased text after the last dot: "out/Plan.KML" gives "kml". "plan" and
// "v1.2/plan" give an empty string, since neither has a dot after its last slash.
std::string SuffixOf(const std::string& path) {
    const size_t slash = path.rfind('/'), dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    std::string s = path.substr(dot + 1);
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

namespace {

// Both parts are required; a latitude beyond ±90 or a longitude beyond ±180 degrees is a usage
// error.
LatLon pointOf(const std::string& text, const char* name, int lang) {
    const auto [lat, lon] = pairOf(text, ',', false, name, lang);
    if (std::fabs(lat) > 90 || std::fabs(lon) > 180)
        usage(FormatText(BadValue, lang, text, name), lang);
    return {lat, lon};
}

} // namespace

const char* RoadHelp(int lang) {
    return RoadHelpText.in(lang);
}

// Skips "--lang X" as two arguments, and "--lang=X"; the first other argument decides.
// "vyz-convert --lang en plan" gives 3 and "vyz-convert in.dat plan" gives 0; 0 cannot be a match,
// since argv[0] is the program.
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
    // QGuiApplication keeps references to argc and argv, so both must outlive app; they live in
    // this frame, and app is destroyed on return.
    int qtArgc = 1;
    char name[] = "vyz-convert";
    char* qtArgv[] = {name, nullptr};
    QGuiApplication app(qtArgc, qtArgv);
    FieldSheetInput input{QString::fromLocal8Bit(project.c_str()),
                          QString::fromLocal8Bit(lot.c_str()), frame.Crs(), ReadStationStyle()};
    const report::PreparedReport sheet = PrepareFieldSheet(plan, input, lang);
    report::ExportResult result;
    {
        // The export runs inside the QuietStderr scope, which ends before a failure is said, so
        // the message below is printed after it.
        const QuietStderr quiet;
        result = report::ExportReport(kind, sheet, QFile::decodeName(target.c_str()));
    }
    if (result.ok()) return true;
    say(FormatText(CannotWrite, lang, target, result.error.toLocal8Bit().constData()));
    return false;
}

// Usage errors exit with 2 through usage. An existing output, a frame or plan error, or a failed
// write returns 1.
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
        auto is = [&](const char* name) {
            const std::optional<std::string> value = option(arg, name, i, argc, argv, lang);
            if (value) v = *value;
            return bool(value);
        };
        auto bad = [&](const char* name) { usage(FormatText(BadValue, lang, v, name), lang); };
        if (arg == "-h" || arg == "--help") {
            std::printf("%s\n\n%s", PlanUsage.in(lang), PlanHelp.in(lang));
            // Help ends the program at once; options given before it are parsed, but not checked
            // together.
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
            // The count is read as a number, so "1e3" gives 1000; values below 1, above 100000 or
            // with a fraction, such as "2.5", are errors.
            if (n < 1 || n > 100000 || n != std::floor(n)) bad("--sublots");
            request.sublots = int(n);
            sublotsGiven = true;
        } else if (is("--seed")) {
            char* end = nullptr;
            errno = 0;
            const unsigned long long k = std::strtoull(v.c_str(), &end, 10);
            // strtoull would wrap a leading '-' into a large value, so '-' is refused; errno
            // catches values beyond the unsigned long long range, and trailing text is refused
            // too.
            if (v.empty() || *end || errno || v[0] == '-') bad("--seed");
            seed = k;
        } else if (is("--lot-start")) {
            request.lotStart = number(v, "--lot-start", lang);
        } else if (is("--lot-end")) {
            request.lotEnd = number(v, "--lot-end", lang);
        } else if (is("--lot-length")) {
            request.lotLength = number(v, "--lot-length", lang);
        } else if (is("--strip")) {
            std::tie(request.stripFrom, request.stripTo) = pairOf(v, ':', false, "--strip", lang);
        } else if (is("--clearance")) {
            std::tie(request.clearFrom, request.clearTo) =
                pairOf(v, ':', true, "--clearance", lang);
            // Clearances cannot be negative: "0.5" keeps 0.5 m from both edges, and "0.3:1" keeps
            // 0.3 m from the first edge and 1 m from the second.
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
            usage(FormatText(UnknownOption, lang, arg), lang);
        }
    }
    // The centreline needs exactly one source: a file, or both --from and --to. Both kinds,
    // neither kind, or only one of the two points is a usage error.
    if (centreline.empty() == !(from && to)) usage(NoCentreline.in(lang), lang);
    if (!sublotsGiven) usage(NoSublots.in(lang), lang);
    if (output.empty()) usage(NoOutput.in(lang), lang);
    // "Plan.HTM" with no -f becomes "htm", then "html".
    if (formatName.empty()) formatName = SuffixOf(output);
    for (char& c : formatName)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    if (formatName == "text") formatName = "txt";
    if (formatName == "htm") formatName = "html";
    const report::ExportFormatEntry* sheet = nullptr;
    // A report format's suffix selects the field sheet, and the last matching entry is kept;
    // otherwise only csv, gpx and kml are accepted.
    for (const report::ExportFormatEntry& e : report::ExportFormats)
        if (formatName == e.suffix) sheet = &e;
    if (!sheet && formatName != "csv" && formatName != "gpx" && formatName != "kml")
        usage(FormatText(PlanFormat, lang, formatName), lang);
    struct stat st {};
    // This check comes before the seed is drawn and the frame is opened, so nothing is computed
    // for an output that would be refused. lstat does not follow links, so a symbolic link there
    // blocks too.
    if (!force && ::lstat(output.c_str(), &st) == 0) {
        say(FormatText(Exists, lang, output));
        return 1;
    }
    if (!seed) {
        // A plan is given by its seed: a drawn one is told, and stored in the plan.
        seed = DrawSeed();
        say(FormatText(SeedDrawn, lang, std::to_string(*seed)));
    }
    request.seed = *seed;

    RoadError error;
    const std::optional<RoadFrame> frame =
        centreline.empty() ? RoadFrame::Between(*from, *to, crs, startStation, error)
                           : RoadFrame::Open(centreline, crs, startStation, error);
    SamplingPlan plan;
    // A failed open and a failed plan share one RoadError and both exit with code 1.
    if (!frame || !frame->Plan(request, plan, error)) {
        say(RoadErrorText(error, lang));
        return 1;
    }
    if (!centreline.empty()) warnGap(*frame, centreline, lang);
    if (sheet)
        return writeFieldSheet(plan, *frame, project, lot, sheet->format, output, lang) ? 0 : 1;
    // Only csv, gpx or kml reaches here, so kml is the last case.
    const std::string text = formatName == "csv"   ? PlanCsv(plan, *frame, lang)
                             : formatName == "gpx" ? PlanGpx(plan, *frame, lang)
                                                   : PlanKml(plan, *frame, lang);
    return writeText(output, text, lang) ? 0 : 1;
}

// --- station columns -------------------------------------------------------------------------

bool RoadColumns::Take(const std::string& arg, int& i, int argc, char** argv, int lang) {
    // Each option may repeat, and the last value wins. crsGiven_ and startGiven_ record that the
    // option appeared, even with an empty or zero value, for Prepare's check.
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

// If nothing is given, Prepare returns 0 and frame_ stays empty, so Columns and Stations add
// nothing; --crs or --start-station without a centreline returns 2. A centreline that cannot be
// opened returns 1.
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

// Records farther than the limit come back in far with their index and distance; each is said with
// its record number, and near is true only when far is empty.
std::vector<std::optional<Location>> RoadColumns::located(std::span<const ArchiveRecord> records,
                                                          const std::string& input,
                                                          bool& near) const {
    std::vector<RoadFrame::OffRoad> far;
    std::vector<std::optional<Location>> at = frame_->LocateNear(records, far);
    near = far.empty();
    for (const RoadFrame::OffRoad& f : far)
        say(FormatText(FarRecord, lang_, input, std::to_string(records[f.index].RecordNo),
                       FixedText(f.distance, 0), FixedText(FarFromLine, 0)));
    return at;
}

// Without a frame, nothing is appended and the result is true. Otherwise the station columns are
// appended after those already in out, even when some record was far, and the result tells whether
// all records were near.
bool RoadColumns::Columns(std::span<const ArchiveRecord> records, const std::string& input,
                          std::vector<DerivedColumn>& out) const {
    if (!frame_) return true;
    bool near = true;
    std::vector<DerivedColumn> columns = StationColumns(
        std::make_shared<const std::vector<std::optional<Location>>>(located(records, input, near)),
        ReadStationStyle());
    out.insert(out.end(), columns.begin(), columns.end());
    return near;
}

// Both outputs are cleared first, so without a frame they come back empty with true. With a frame,
// description is one line naming the centreline, its coordinate system, and its start and end
// stations.
bool RoadColumns::Stations(std::span<const ArchiveRecord> records, const std::string& input,
                           std::vector<std::optional<Location>>& out,
                           std::vector<std::string>& description) const {
    out.clear();
    description.clear();
    if (!frame_) return true;
    const StationStyle style = ReadStationStyle();
    bool near = true;
    out = located(records, input, near);
    const Centreline& line = frame_->Line();
    description = {FormatText(LineSummary, lang_, centreline_, CrsText(frame_->Crs()),
                              StationText(line.StartStation(), style, lang_),
                              StationText(line.EndStation(), style, lang_))};
    return near;
}

} // namespace vyz
