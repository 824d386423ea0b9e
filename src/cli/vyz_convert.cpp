// vyz-convert: measurement files (*.vyz) into the report's export formats, CSV and the map
// formats, from the command line and without a display. It decodes the files, prepares the report
// and writes the exports with the same code as the window.
//
//   vyz-convert [--lang ru|en] [--format F] [--force] [--strict] [CSV choices] INPUT.vyz... -o
//   OUTPUT
//
// Exit codes: 0 every input converted, 1 some input failed, 2 the command line is wrong.
#include "cli/convert_accept.h"
#include "cli/convert_calibrate.h"
#include "cli/convert_road.h"
#include "cli/convert_texts.h"
#include "cli/quiet_stderr.h"
#include "core/output/record_export.h"
#include "core/output/record_table.h"
#include "core/output/report_binding.h"
#include "core/platform/ini_file.h"
#include "core/platform/paths.h"
#include "core/platform/staged_write.h"
#include "core/quality/analysis_settings.h"
#include "core/record/archive_record.h"
#include "core/record/record_text.h"
#include "core/record/text_pair.h"
#include "core/report/report_export.h"
#include "core/report/report_fonts.h"
#include "core/session/measurement_file.h"
#include "vyz_version.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <future>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace vyz;

namespace {

// Printed after every command-line error and at the head of --help; like every pair here, the
// first text serves language 0 (ru) and the second language 1 (en), as chooseLanguage numbers
// them.
const TextPair Usage{
    "Использование: vyz-convert [--lang ru|en] [--format ФОРМАТ] [--force] [--strict] [ключи CSV] "
    "ФАЙЛ.vyz... -o ВЫХОД",
    "Usage: vyz-convert [--lang ru|en] [--format FORMAT] [--force] [--strict] [CSV options] "
    "FILE.vyz... -o OUTPUT"};
// --help prints this followed by the road's lines and the lot's lines, then exits before any input
// is checked.
const TextPair Help{
    "Преобразует файлы измерений прибора ВИЗ-1 (*.vyz) в отчет, CSV или карту.\n"
    "\n"
    "  -o, --output ВЫХОД     файл результата (один входной файл) или существующая папка\n"
    "  -f, --format ФОРМАТ    pdf, xlsx, ods, odt, rtf, html, txt, csv, gpx, kml, geojson\n"
    "                         (без ключа: по расширению файла результата)\n"
    "      --lang ru|en       язык текстов (без ключа: язык программы из файла настроек)\n"
    "      --force            заменять существующие файлы\n"
    "      --strict           не преобразовывать файл с лишними байтами, записями сверх\n"
    "                         емкости архива или записями, которых прибор не мог записать\n"
    "      --csv-separator comma|semicolon|tab   разделитель полей CSV\n"
    "      --csv-decimal point|comma             десятичный разделитель CSV\n"
    "      --csv-bom yes|no                      метка порядка байтов в начале CSV\n"
    "      --csv-dates iso|table                 дата и время по ISO 8601 или как в таблице\n"
    "  -h, --help             эта справка\n"
    "  -V, --version          версия программы\n"
    "\n"
    "Без ключей CSV действует выбор, сохраненный программой в файле настроек.\n"
    "Коды завершения: 0 - все файлы преобразованы, 1 - часть файлов не преобразована,\n"
    "2 - ошибка в командной строке.\n",
    "Converts measurement files of the VYZ-1 instrument (*.vyz) into a report, CSV or a map.\n"
    "\n"
    "  -o, --output OUTPUT    the output file (one input) or an existing folder\n"
    "  -f, --format FORMAT    pdf, xlsx, ods, odt, rtf, html, txt, csv, gpx, kml, geojson\n"
    "                         (without it: from the output file's suffix)\n"
    "      --lang ru|en       language of the texts (without it: the program's language from\n"
    "                         the settings file)\n"
    "      --force            replace existing files\n"
    "      --strict           refuse a file with stray bytes, records beyond the archive's\n"
    "                         capacity or records the instrument could not have written\n"
    "      --csv-separator comma|semicolon|tab   CSV field separator\n"
    "      --csv-decimal point|comma             CSV decimal separator\n"
    "      --csv-bom yes|no                      byte order mark at the start of the CSV\n"
    "      --csv-dates iso|table                 date and time in ISO 8601 or as the table shows\n"
    "  -h, --help             this help\n"
    "  -V, --version          the program's version\n"
    "\n"
    "Without CSV options the choices the program stored in its settings file apply.\n"
    "Exit codes: 0 every file converted, 1 some files not converted, 2 wrong command line.\n"};
const TextPair NoInputs{"не заданы входные файлы", "no input files"};
const TextPair UnknownFormat{"неизвестный формат \"%s\"", "unknown format \"%s\""};
const TextPair FormatFromName{"не удается определить формат по имени %s: задайте --format",
                              "cannot tell the format from the name %s: give --format"};
const TextPair NeedFolder{"для нескольких входных файлов выход должен быть папкой",
                          "with several inputs the output must be a folder"};
const TextPair NoFolder{"папка %s не существует", "the folder %s does not exist"};
const TextPair NotWritable{"в папку %s нельзя записать: %s", "the folder %s cannot be written: %s"};
const TextPair SameOutput{"%s уже записан из другого входного файла",
                          "%s was already written from another input"};
const TextPair IsInput{"%s - сам входной файл", "%s is the input file itself"};
const TextPair NoPosition{"ни у одной записи нет координат", "no record has a position"};

// 0 Russian, 1 English; main sets it from chooseLanguage before parsing, and every tr() and
// format() here reads it.
int lang = 1;

const char* tr(const TextPair& pair) {
    return pair.in(lang);
}

// Fills the chosen language's printf template with `args` in order; snprintf stops at the
// 1024-byte buffer, so a longer text is cut to 1023 bytes.
template <typename... A> std::string format(const TextPair& pair, A... args) {
    char text[1024];
    std::snprintf(text, sizeof text, tr(pair), args...);
    return text;
}

void say(const std::string& line) {
    std::fprintf(stderr, "vyz-convert: %s\n", line.c_str());
}

// Exits with code 2 after the reason and the usage line, so callers never need a value after it.
[[noreturn]] void usageError(const std::string& line) {
    say(line);
    std::fprintf(stderr, "%s\n", tr(Usage));
    std::exit(2);
}

// Picks the writer of an output: the report export, the CSV text or a map text.
enum class Kind { Report, Csv, Map };
// Only the member that `kind` selects is used: `report` for Report, `map` for Map; the other stays
// value-initialised.
struct Format {
    const char* name;
    Kind kind;
    report::ExportFormat report;
    MapFormat map;
};
// The report's formats as its export table names them, then the record exports.
const std::vector<Format>& formats() {
    // Built once on the first call as a function-local static; findFormat returns the first entry
    // whose name matches.
    static const std::vector<Format> all = [] {
        std::vector<Format> f;
        for (const report::ExportFormatEntry& e : report::ExportFormats)
            f.push_back({e.suffix, Kind::Report, e.format, {}});
        f.push_back({"csv", Kind::Csv, {}, {}});
        f.push_back({"gpx", Kind::Map, {}, MapFormat::Gpx});
        f.push_back({"kml", Kind::Map, {}, MapFormat::Kml});
        f.push_back({"geojson", Kind::Map, {}, MapFormat::GeoJson});
        return f;
    }();
    return all;
}

// Lower-cases ASCII letters only, then maps aliases: "PDF" becomes "pdf", "HTM" becomes "html",
// "JSON" becomes "geojson". An unknown name gives nullptr, which every caller turns into a usage
// error.
const Format* findFormat(std::string name) {
    for (char& c : name)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    if (name == "text") name = "txt";
    if (name == "htm") name = "html";
    if (name == "json") name = "geojson";
    for (const Format& f : formats())
        if (name == f.name) return &f;
    return nullptr;
}

// The suffix counts only when the last dot comes after the last slash: "a/b.pdf" gives "pdf",
// "a.d/out" gives "", and "out." gives "".
std::string suffixOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    return path.substr(dot + 1);
}

// The file name of `input` without its folder and its ".vyz".
std::string stemOf(const std::string& input) {
    // Without a slash rfind gives npos and npos + 1 wraps to 0, keeping the whole string.
    // "data/Site1.VYZ" gives "Site1", "run.csv" stays "run.csv", and ".vyz" leaves nothing, so
    // "output" is used.
    std::string name = input.substr(input.rfind('/') + 1);
    const std::string suffix = suffixOf(name);
    if (!suffix.empty()) {
        std::string lower = suffix;
        for (char& c : lower)
            if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        if (lower == "vyz") name.resize(name.size() - suffix.size() - 1);
    }
    return name.empty() ? "output" : name;
}

// "out.pdf" gives ".", "/out.pdf" gives "/", and "a/b/out.pdf" gives "a/b".
std::string folderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// stat follows symbolic links, so a link to a folder counts as a folder; any stat failure reads as
// "not a folder".
bool isFolder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// realpath fails for a path that does not exist, so the result is empty for an output not yet
// written; callers read empty as "nothing there to compare".
std::string realOf(const std::string& path) {
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real) return {};
    std::string out = real;
    std::free(real);
    return out;
}

// Filled by parse; `format` stays nullptr until --format names one or main derives it from the
// output's suffix.
struct Options {
    const Format* format = nullptr;
    std::string output;
    bool force = false;
    bool strict = false; // refuse a file with any finding
    CsvOptions csv;
    std::vector<std::string> inputs;
    RoadColumns road;
    LotColumns lot;
};

// Reads `input` into `records`, saying each finding; false, with the reason said, for what is no
// measurement file (or, strict, for a file with any finding).
bool decode(const std::string& input, bool strict, std::vector<ArchiveRecord>& records,
            bool& coordinates) {
    ArchiveRecord staging{};
    LoadedFile file = LoadMeasurementFile(input, staging);
    // A non-empty refusal means the file is no measurement file; findings that follow are only
    // said, and stop the file only under --strict.
    if (const std::string refusal = RefusalText(file, lang); !refusal.empty()) {
        say(input + ": " + refusal);
        return false;
    }
    for (const std::string& finding : FindingTexts(file, lang))
        say(input + ": " + finding);
    if (strict && file.found.Any()) return false;
    // Months are repaired only on a file that passed the strict check, just before the records are
    // handed out.
    for (ArchiveRecord& r : file.records)
        RepairMonth(r);
    records = std::move(file.records);
    coordinates = file.layout.coordinates;
    return true;
}

// Writes through WriteStaged; on failure the target and the error text Qt reports are said on one
// line.
bool writeBytes(const std::string& target, const std::string& text) {
    QString error;
    if (WriteStaged(QFile::decodeName(target.c_str()), {text.data(), qsizetype(text.size())},
                    &error))
        return true;
    say(format(CannotWrite, target.c_str(), error.toLocal8Bit().constData()));
    return false;
}

// An input read and decoded, with the table the report reads from it.
struct Input {
    bool ok = false;
    bool coordinates = false;
    std::vector<ArchiveRecord> records;
    // Filled in load only for a report without derived columns; otherwise convert builds it once
    // those columns are known.
    std::unique_ptr<RecordTable> table; // report formats only
};

// `table`: the report's table is made here (a report without derived columns, whose table needs
// nothing but the records).
Input load(const std::string& input, bool table, bool strict) {
    Input in;
    in.ok = decode(input, strict, in.records, in.coordinates);
    // Built only when decoding succeeded and the caller asked for the plain table.
    if (in.ok && table) in.table = std::make_unique<RecordTable>(in.records, in.coordinates, lang);
    return in;
}

// What a conversion leaves: freed with the next one, or not at all after the last (the process
// ends without taking apart the tens of thousands of texts of a report).
struct Leftovers {
    Input input;
    std::unique_ptr<ReportBinding> binding;
};

bool convert(const std::string& input, Input in, const std::string& target, const Options& o,
             std::set<std::string>& written, Leftovers& left) {
    left.binding.reset(); // before the table it reads
    // Frees the previous conversion's records and table, so at most one conversion's data is held
    // at any time.
    left.input = {};
    // A failed read counts as a failed conversion; decode has already said why.
    if (!in.ok) return false;
    const std::vector<ArchiveRecord>& records = in.records;
    const bool coordinates = in.coordinates;

    // Empty while the target does not exist yet; both checks below then skip and the existence
    // check decides.
    const std::string real = realOf(target);
    // `written` holds the real paths written earlier in this run, so two inputs mapping to one
    // target (as "a.vyz" and "a.VYZ" into one folder, both "a.pdf") fail for the second, even with
    // --force.
    if (!real.empty() && written.count(real)) {
        say(input + ": " + format(SameOutput, target.c_str()));
        return false;
    }
    // Comparing resolved paths also catches "./x.vyz" against "x.vyz" or a link to the input.
    if (!real.empty() && real == realOf(input)) {
        say(input + ": " + format(IsInput, target.c_str()));
        return false;
    }
    struct stat st {};
    // lstat rather than stat, so a symbolic link, even a dangling one, counts as an existing
    // target.
    if (!o.force && ::lstat(target.c_str(), &st) == 0) {
        say(input + ": " + format(Exists, target.c_str()));
        return false;
    }

    // The values derived from the records (corrected values and verdicts, then stations) follow
    // the record's own columns in every format.
    std::vector<DerivedColumn> derived;
    // The lot's columns go in first and the stations after them, which is the order the outputs
    // show.
    o.lot.Columns(records, coordinates, derived);
    // False when some record lies too far from the centreline; the output is still written below,
    // and the conversion then counts as failed.
    const bool located = o.road.Columns(records, input, derived);

    bool ok = false;
    switch (o.format->kind) {
    case Kind::Report: {
        // With derived columns the table could not be built in load, so it is built here from
        // them.
        if (!in.table)
            in.table = std::make_unique<RecordTable>(records, coordinates, lang, derived);
        // Kept in `left` so the report it holds lives until the next conversion or the end of the
        // process.
        left.binding = std::make_unique<ReportBinding>(*in.table, derived);
        report::Report& report = left.binding->ReportFor(coordinates);
        report.PrepareReport();
        report::ExportResult result;
        {
            // Standard error is silenced only for the export call; our own message below prints
            // after it is restored.
            const QuietStderr quiet;
            result = report::ExportReport(o.format->report, report.Prepared(),
                                          QString::fromLocal8Bit(target.c_str()));
        }
        ok = result.ok();
        if (!ok) say(format(CannotWrite, target.c_str(), result.error.toLocal8Bit().constData()));
        break;
    }
    case Kind::Csv: {
        int noPosition = 0;
        // Turns the derived columns into CSV cells, numbers written with the chosen decimal
        // separator.
        const CsvColumns added = CsvColumnsOf(derived, int(records.size()), lang, o.csv.decimal);
        // `noPosition` counts records without a position; it is said only after a successful
        // write.
        ok = writeBytes(target, CsvText(records, coordinates, lang, o.csv, added, &noPosition));
        if (ok && noPosition > 0) say(input + ": " + EmptyPositionsText(noPosition, lang));
        break;
    }
    case Kind::Map: {
        const MapExport map =
            MapText(o.format->map, records, lang, analysis::ReadLimits(), derived);
        // A map with no positioned record is refused before anything is written, so no empty map
        // file is left.
        if (map.written == 0) {
            say(input + ": " + tr(NoPosition));
            return false;
        }
        ok = writeBytes(target, map.text);
        if (ok && map.leftOut > 0) say(input + ": " + LeftOutText(map.leftOut, lang));
        break;
    }
    }
    // Recorded after the write, when the file exists and realpath can resolve it.
    if (ok) written.insert(realOf(target));
    ok = ok && located; // written, but a record has no station
    // Moved into `left` because the binding kept there reads this input's table.
    left.input = std::move(in);
    return ok;
}

// The value of option `name` given as "--name value" or "--name=value".
std::string valueOf(const std::string& arg, const std::string& name, int& i, int argc,
                    char** argv) {
    // "--output=out.pdf" gives "out.pdf"; otherwise the next argument is taken, and a missing one
    // ends in a usage error.
    if (arg.size() > name.size() && arg[name.size()] == '=') return arg.substr(name.size() + 1);
    if (i + 1 >= argc) usageError(format(NeedsValue, name.c_str()));
    return argv[++i];
}

// Matches "--output" and "--output=…", but not "--outputs".
bool optionIs(const std::string& arg, const char* name) {
    const size_t n = std::strlen(name);
    return arg.compare(0, n, name) == 0 && (arg.size() == n || arg[n] == '=');
}

Options parse(int argc, char** argv) {
    Options o;
    // The CSV choices start from the stored settings, so each --csv option overrides one of them
    // only.
    o.csv = ReadCsvOptions();
    bool endOfOptions = false;
    auto bad = [](const std::string& value, const char* name) {
        usageError(format(BadValue, value.c_str(), name));
    };
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Non-option arguments, "-", an empty argument and everything after "--" are inputs.
        if (endOfOptions || arg.empty() || arg[0] != '-' || arg == "-") {
            o.inputs.push_back(arg);
        } else if (arg == "--") {
            endOfOptions = true;
        } else if (arg == "-h" || arg == "--help") {
            std::printf("%s\n\n%s%s%s", tr(Usage), tr(Help), RoadHelp(lang), AcceptHelp(lang));
            std::exit(0);
        } else if (arg == "-V" || arg == "--version") {
            std::printf("vyz-convert %s\n", version::FileVersion);
            std::exit(0);
        } else if (arg == "--force") {
            o.force = true;
        } else if (arg == "--strict") {
            o.strict = true;
        } else if (arg == "-o" || optionIs(arg, "--output")) {
            o.output = valueOf(arg, arg == "-o" ? "-o" : "--output", i, argc, argv);
        } else if (arg == "-f" || optionIs(arg, "--format")) {
            const std::string v = valueOf(arg, arg == "-f" ? "-f" : "--format", i, argc, argv);
            o.format = findFormat(v);
            if (!o.format) usageError(format(UnknownFormat, v.c_str()));
        } else if (optionIs(arg, "--lang")) {
            // The value is consumed and dropped: chooseLanguage has already read it.
            valueOf(arg, "--lang", i, argc, argv); // taken before parsing
        } else if (optionIs(arg, "--csv-separator")) {
            const std::string v = valueOf(arg, "--csv-separator", i, argc, argv);
            if (v == "comma")
                o.csv.separator = ',';
            else if (v == "semicolon")
                o.csv.separator = ';';
            else if (v == "tab")
                o.csv.separator = '\t';
            else
                bad(v, "--csv-separator");
        } else if (optionIs(arg, "--csv-decimal")) {
            const std::string v = valueOf(arg, "--csv-decimal", i, argc, argv);
            if (v == "point")
                o.csv.decimal = '.';
            else if (v == "comma")
                o.csv.decimal = ',';
            else
                bad(v, "--csv-decimal");
        } else if (optionIs(arg, "--csv-bom")) {
            const std::string v = valueOf(arg, "--csv-bom", i, argc, argv);
            if (v == "yes")
                o.csv.byteOrderMark = true;
            else if (v == "no")
                o.csv.byteOrderMark = false;
            else
                bad(v, "--csv-bom");
        } else if (optionIs(arg, "--csv-dates")) {
            const std::string v = valueOf(arg, "--csv-dates", i, argc, argv);
            if (v == "iso")
                o.csv.tableDates = false;
            else if (v == "table")
                o.csv.tableDates = true;
            else
                bad(v, "--csv-dates");
        } else if (!o.road.Take(arg, i, argc, argv, lang) &&
                   !o.lot.Take(arg, i, argc, argv, lang)) {
            usageError(format(UnknownOption, arg.c_str()));
        }
    }
    // Checked after the loop, so --help or --version anywhere on the line wins over a missing
    // input or output.
    if (o.inputs.empty()) usageError(tr(NoInputs));
    if (o.output.empty()) usageError(tr(NoOutput));
    return o;
}

// The language: --lang, else the program's stored language, else English.
int chooseLanguage(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--") break;
        if (!optionIs(arg, "--lang")) continue;
        // "--lang=ru" (longer than six characters) gives "ru" after the "="; "--lang ru" takes the
        // next argument; a final "--lang" gives "", a bad value.
        const std::string v = arg.size() > 6 ? arg.substr(7) : i + 1 < argc ? argv[i + 1] : "";
        if (v == "ru") return 0;
        if (v == "en") return 1;
        // English is set before the error so the message is formed in a known language.
        lang = 1;
        usageError(format(BadValue, v.c_str(), "--lang"));
    }
    // A stored "Rus" selects Russian; any other value, including none, selects English.
    return IniRead("Config", "LangId", "", 10) == "Rus" ? 0 : 1;
}

// Qt's own notes (a missing runtime folder and the like) would drown the converter's one line per
// input; only its critical messages go through.
void quietQt(QtMsgType type, const QMessageLogContext&, const QString& message) {
    // Warnings, info and debug notes are dropped; critical and fatal ones print on a line like the
    // converter's own.
    if (type == QtCriticalMsg || type == QtFatalMsg)
        std::fprintf(stderr, "vyz-convert: %s\n", message.toLocal8Bit().constData());
}

// The folder of this program (its settings file may live beside it).
std::string programFolder(const char* argv0) {
    // /proc/self/exe resolves the running binary even when started through PATH; argv[0] is the
    // fallback, and if both fail folderOf("") gives ".".
    std::string self = realOf("/proc/self/exe");
    if (self.empty()) self = realOf(argv0);
    return folderOf(self);
}

} // namespace

int main(int argc, char** argv) {
    // Paths are set first; chooseLanguage then reads the stored language with IniRead.
    InitProgramPaths(programFolder(argv[0]));
    lang = chooseLanguage(argc, argv);
    // The shared code's LangIndex takes the same language as this file's `lang`.
    LangIndex = static_cast<int8_t>(lang);
    qInstallMessageHandler(quietQt);
    // Subcommands are found before the converter's parser runs; each gets argv shifted so that its
    // argv[0] is the command word itself.
    if (const int plan = CommandAt(argc, argv, "plan"))
        return RunPlan(argc - plan, argv + plan, lang);
    if (const int accept = CommandAt(argc, argv, "accept"))
        return RunAccept(argc - accept, argv + accept, lang);
    if (const int verify = CommandAt(argc, argv, "verify"))
        return RunVerify(argc - verify, argv + verify, lang);
    if (const int calibrate = CommandAt(argc, argv, "calibrate"))
        return RunCalibrate(argc - calibrate, argv + calibrate, lang);
    Options o = parse(argc, argv);

    // Where the outputs go: into an existing folder, or one input into the named file.
    const bool intoFolder = isFolder(o.output);
    // Several inputs need an existing folder: a trailing slash or a missing path is a folder that
    // is not there (exit 1), while an existing file is a wrong command line (exit 2).
    if (!intoFolder && o.inputs.size() > 1) {
        if (o.output.back() == '/' || ::access(o.output.c_str(), F_OK) != 0) {
            say(format(NoFolder, o.output.c_str()));
            return 1;
        }
        usageError(tr(NeedFolder));
    }
    // One input with a trailing slash names a folder that does not exist.
    if (!intoFolder && o.output.back() == '/') {
        say(format(NoFolder, o.output.c_str()));
        return 1;
    }
    if (!o.format) {
        // A folder has no suffix to read the format from, so --format is required there.
        if (intoFolder) usageError(format(FormatFromName, o.output.c_str()));
        o.format = findFormat(suffixOf(o.output));
        if (!o.format) usageError(format(FormatFromName, o.output.c_str()));
    }
    // Either one's non-zero result is the exit code; each has said its reason.
    if (const int code = o.road.Prepare(lang)) return code;
    if (const int code = o.lot.Prepare(lang)) return code;
    const std::string folder = intoFolder ? o.output : folderOf(o.output);
    if (!isFolder(folder)) {
        say(format(NoFolder, folder.c_str()));
        return 1;
    }
    // W_OK and X_OK are both needed to create a file in the folder.
    if (::access(folder.c_str(), W_OK | X_OK) != 0) {
        say(format(NotWritable, folder.c_str(), std::strerror(errno)));
        return 1;
    }

    // The report measures and paints its texts with the offscreen platform's fonts: no display is
    // needed. CSV and maps need no Qt application at all, so they start at once. For a report the
    // first input is read and decoded on a thread of its own while Qt reads the font
    // configuration and loads the report's fonts, which takes as long.
    const bool report = o.format->kind == Kind::Report;
    const bool plainTable = report && !o.road.Active() && !o.lot.Active();
    // For a report the first input loads on its own thread; otherwise the deferred task runs load
    // on the main thread at first.get().
    std::future<Input> first = std::async(report ? std::launch::async : std::launch::deferred, load,
                                          o.inputs.front(), plainTable, o.strict);
    std::optional<QGuiApplication> app;
    if (report) {
        // Set before the application is constructed, since the platform is chosen then.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        app.emplace(argc, argv);
        report::LoadReportFonts(PlainReportLayout());
    }

    std::set<std::string> written;
    Leftovers left;
    int failed = 0;
    for (size_t i = 0; i < o.inputs.size(); ++i) {
        const std::string& input = o.inputs[i];
        // "data/site1.vyz" with "-o out --format pdf" gives "out/site1.pdf"; a single input with a
        // file output uses that name as it stands.
        const std::string target =
            intoFolder ? folder + "/" + stemOf(input) + "." + o.format->name : o.output;
        // A failed input is counted and the loop goes on with the next.
        if (!convert(input, i == 0 ? first.get() : load(input, plainTable, o.strict), target, o,
                     written, left))
            ++failed;
    }
    // _Exit skips destructors and stdio's own flushing, so both streams are flushed here;
    // Leftovers and the application are left for the process end to reclaim.
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(failed ? 1 : 0);
}
