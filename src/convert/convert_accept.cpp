// vyz-convert accept --calibration CAL.json --rules RULES.json|PRESET [--limits L:U]
//     [--project NAME] [--lot NAME] [--centreline FILE ...] INPUT.vyz -o REPORT.pdf
// vyz-convert verify REPORT.pdf [INPUT.vyz] [--calibration CAL.json] [--rules RULES|PRESET]
#include "convert/convert_accept.h"

#include "analysis/acceptance_report.h"
#include "analysis/acceptance_texts.h"
#include "analysis/acceptance_verify.h"
#include "convert/convert_road.h"
#include "convert/convert_texts.h"
#include "convert/quiet_stderr.h"
#include "data/record_text.h"
#include "data/text_pair.h"
#include "report/report_export.h"
#include "session/measurement_file.h"

#include <QApplication>
#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

namespace vyz {

using namespace analysis;

namespace {

// Printed after each command-line error of accept and at the head of its --help.
const TextPair AcceptUsage{
    "Использование: vyz-convert accept --calibration КАЛИБРОВКА.json --rules ПРАВИЛА.json|ИМЯ "
    "[ключи] ФАЙЛ.vyz -o ОТЧЕТ.pdf",
    "Usage: vyz-convert accept --calibration CALIBRATION.json --rules RULES.json|NAME [options] "
    "FILE.vyz -o REPORT.pdf"};
// The "%1" becomes the list of preset ids through .arg(presetIds()) when --help prints it.
const TextPair AcceptHelpText{
    "Отчет о приемке лота: каждое испытание с исходной и исправленной по калибровке плотностью и\n"
    "оценкой, статистика, PWL, коэффициент оплаты, сдвиг поправки на ± ст. ошибку, график и\n"
    "отпечаток SHA-256 исходных записей, калибровки и правил (проверка: vyz-convert verify).\n"
    "\n"
    "      --calibration ФАЙЛ  калибровка по кернам (vyz-convert calibrate -o)\n"
    "      --rules ФАЙЛ|ИМЯ    правила приемки: файл JSON или набор программы (%1)\n"
    "      --limits НИЖН:ВЕРХН допуски для правил, где они вводятся по контракту (\"92:\", "
    "\":8\")\n"
    "      --project ИМЯ, --lot ИМЯ   объект и лот\n"
    "      --centreline ФАЙЛ [--crs СК] [--start-station М]   пикеты и смещения испытаний,\n"
    "                          план лота\n"
    "  -o, --output ОТЧЕТ     pdf, xlsx, ods, odt, rtf, html, txt (по расширению или --format)\n"
    "  -f, --format ФОРМАТ, --force, --strict, --lang ru|en   как при преобразовании\n"
    "Данные для проверки (отпечаток, исходные записи, калибровка, правила, показатели) PDF\n"
    "несет в метаданных XMP; в других форматах они напечатаны в конце отчета.\n",
    "The lot acceptance report: every test with its raw and corrected density and its verdict,\n"
    "the statistics, PWL, pay factor, the offset moved by ± one standard error, the chart and the\n"
    "SHA-256 fingerprint of the raw records, the calibration and the rules (vyz-convert verify\n"
    "checks it).\n"
    "\n"
    "      --calibration FILE  the calibration to cores (vyz-convert calibrate -o)\n"
    "      --rules FILE|NAME   the acceptance rules: a JSON file or a set of the program's (%1)\n"
    "      --limits LOWER:UPPER  limits for the rules that leave them to the contract (\"92:\")\n"
    "      --project NAME, --lot NAME   the project and the lot\n"
    "      --centreline FILE [--crs CRS] [--start-station M]   the tests' stations and offsets,\n"
    "                          the lot map\n"
    "  -o, --output REPORT    pdf, xlsx, ods, odt, rtf, html, txt (by suffix or --format)\n"
    "  -f, --format FORMAT, --force, --strict, --lang ru|en   as for conversions\n"
    "The data for verification (fingerprint, raw records, calibration, rules, figures) travel in\n"
    "the PDF's XMP metadata; the other formats print them at the report's end.\n"};
const TextPair VerifyUsage{
    "Использование: vyz-convert verify ОТЧЕТ.pdf [ФАЙЛ.vyz] [--calibration КАЛИБРОВКА.json] "
    "[--rules ПРАВИЛА.json|ИМЯ]",
    "Usage: vyz-convert verify REPORT.pdf [FILE.vyz] [--calibration CALIBRATION.json] "
    "[--rules RULES.json|NAME]"};
const TextPair VerifyHelpText{
    "Пересчитывает показатели отчета о приемке лота по файлу измерений (без файла - по записям\n"
    "самого отчета), калибровке и правилам (без ключей - те, что в отчете) и печатает «match»\n"
    "или каждое отличие: измененные, пропавшие и добавленные записи, другая калибровка, другие\n"
    "правила, показатели, отпечаток.\n"
    "Коды завершения: 0 - совпадает, 1 - отличается, 2 - ошибка в командной строке или входной\n"
    "файл не прочитан (сравнения не было).\n",
    "Computes the figures of a lot acceptance report again from the measurement file (without\n"
    "one: from the report's own records), the calibration and the rules (without the options: the\n"
    "report's own) and prints \"match\" or every difference: records changed, missing or added,\n"
    "another calibration, other rules, figures, the fingerprint.\n"
    "Exit codes: 0 match, 1 differences, 2 wrong command line or an input that cannot be read\n"
    "(nothing was compared).\n"};
// Appended to the converter's own --help through AcceptHelp.
const TextPair LotHelpText{
    "\n"
    "Калибровка и правила (только для CSV): столбцы исправленных значений и оценки испытаний.\n"
    "      --calibration ФАЙЛ  калибровка по кернам\n"
    "      --rules ФАЙЛ|ИМЯ    правила приемки, --limits НИЖН:ВЕРХН   допуски по контракту\n"
    "Отчет о приемке лота: vyz-convert accept --help; его проверка: vyz-convert verify --help\n",
    "\n"
    "Calibration and rules (CSV only): columns of the corrected values and the tests' verdicts.\n"
    "      --calibration FILE  the calibration to cores\n"
    "      --rules FILE|NAME   the acceptance rules, --limits LOWER:UPPER   the contract's limits\n"
    "The lot acceptance report: vyz-convert accept --help; its check: vyz-convert verify --help\n"};

const TextPair NeedCalibration{"не задана калибровка (--calibration)",
                               "no calibration given (--calibration)"};
const TextPair NeedRules{"не заданы правила (--rules)", "no rules given (--rules)"};
const TextPair OneInput{"нужен ровно один файл измерений", "exactly one measurement file needed"};
const TextPair OneReport{"нужен отчет и не больше одного файла измерений",
                         "a report and at most one measurement file needed"};
const TextPair NotReportFormat{"отчет записывается в pdf, xlsx, ods, odt, rtf, html или txt, а не "
                               "«%1»",
                               "a report is written as pdf, xlsx, ods, odt, rtf, html or txt, not "
                               "\"%1\""};
// Texts with %1 and %2 are filled by QString::arg; the shared "%s" texts go through filled().
const TextPair CannotReadFile{"не удается прочитать %1: %2", "cannot read %1: %2"};
const TextPair TooLarge{"%1: файл слишком велик", "%1: the file is too large"};
const TextPair InFile{"%1: %2", "%1: %2"};
const TextPair NoFit{"%1: калибровка не получилась: %2", "%1: the calibration gives no fit: %2"};
const TextPair LotCsvOnly{"калибровка и правила (--calibration, --rules) добавляют столбцы только "
                          "в CSV; отчет о приемке: vyz-convert accept",
                          "a calibration and rules (--calibration, --rules) add columns to CSV "
                          "only; the acceptance report: vyz-convert accept"};
const TextPair LimitsWithoutRules{"ключ --limits действует только с --rules",
                                  "--limits goes with --rules"};
const TextPair Written{"отчет о приемке лота записан: %1", "lot acceptance report written: %1"};
const TextPair FingerprintSaid{"отпечаток %1", "fingerprint %1"};
const TextPair VerdictSaid{"решение по лоту: %1", "lot verdict: %1"};
const TextPair ChartMissing{"в отчете нет графика: %1", "the report has no chart: %1"};
const TextPair MoreFigures{"отличаются и другие показатели: %1", "%1 other figures differ"};
const TextPair OwnRecords{"файл измерений не задан: проверяются записи самого отчета",
                          "no measurement file given: the report's own records are checked"};

// Set by RunAccept, RunVerify and LotColumns' Take and Prepare; read by tr and the text helpers
// below.
int lang = 1;

// Decodes the chosen text as UTF-8.
QString tr(const TextPair& pair) {
    return QString::fromUtf8(pair.in(lang));
}

QString name(const std::string& path) {
    return QFile::decodeName(path.c_str());
}

// A text of the converter's shared words, its "%s" filled in turn.
QString filled(const TextPair& pair, std::initializer_list<QString> args) {
    QString text = tr(pair);
    for (const QString& a : args)
        if (const qsizetype at = text.indexOf(QLatin1String("%s")); at >= 0) text.replace(at, 2, a);
    return text;
}

void say(const QString& line) {
    std::fprintf(stderr, "vyz-convert: %s\n", line.toLocal8Bit().constData());
}

// `usage` is the running subcommand's usage line; exits with code 2.
[[noreturn]] void usageError(const QString& line, const TextPair& usage) {
    say(line);
    std::fprintf(stderr, "%s\n", tr(usage).toLocal8Bit().constData());
    std::exit(2);
}

// The preset ids joined by ", ", as the --rules help lists them.
QString presetIds() {
    QStringList ids;
    for (const RulePreset& p : RulePresets())
        ids << QString::fromLatin1(p.id);
    return ids.join(QStringLiteral(", "));
}

// "--name value" or "--name=value" into `out`.
bool option(const std::string& arg, const char* optionName, int& i, int argc, char** argv,
            std::string& out, const TextPair& usage) {
    const size_t n = std::strlen(optionName);
    if (arg.compare(0, n, optionName) != 0) return false;
    if (arg.size() > n && arg[n] == '=') {
        out = arg.substr(n + 1);
        return true;
    }
    if (arg.size() != n) return false;
    if (i + 1 >= argc) usageError(filled(NeedsValue, {QString::fromLatin1(optionName)}), usage);
    out = argv[++i];
    return true;
}

// The calibration and the rules as the command line names them.
struct LotOptions {
    std::string calibration, rules, limits;

    // Tries the three options in turn; the first that matches stores its value and consumes it.
    bool Take(const std::string& arg, int& i, int argc, char** argv, const TextPair& usage) {
        return option(arg, "--calibration", i, argc, argv, calibration, usage) ||
               option(arg, "--rules", i, argc, argv, rules, usage) ||
               option(arg, "--limits", i, argc, argv, limits, usage);
    }
};

// The whole of a small file; false, said, when it cannot be read or is too large.
bool readFile(const std::string& path, qsizetype limit, QByteArray& bytes) {
    QFile file(name(path));
    if (!file.open(QIODevice::ReadOnly)) {
        say(tr(CannotReadFile).arg(name(path), file.errorString()));
        return false;
    }
    bytes = file.read(limit + 1);
    if (file.error() != QFileDevice::NoError) {
        say(tr(CannotReadFile).arg(name(path), file.errorString()));
        return false;
    }
    if (bytes.size() > limit) {
        say(tr(TooLarge).arg(name(path)));
        return false;
    }
    return true;
}

// A calibration that parses but gives no usable fit is refused here, so later steps see only
// usable calibrations.
std::optional<CalibrationRecord> readCalibration(const std::string& path) {
    QByteArray bytes;
    if (!readFile(path, MaxInputBytes, bytes)) return std::nullopt;
    Problem problem;
    std::optional<CalibrationRecord> c = CalibrationFromJson(bytes, &problem);
    if (!c) {
        say(tr(InFile).arg(name(path), problem.Text(lang)));
        return std::nullopt;
    }
    const CalibrationFit fit = c->Fit();
    if (!fit.Usable()) {
        say(tr(NoFit).arg(name(path), FitStatusText(fit, c->sites, lang)));
        return std::nullopt;
    }
    return c;
}

// "L:U", "L:" or ":U" (a decimal point or comma) into the limits the rules leave unset.
bool applyLimits(const std::string& text, RuleSet& rules) {
    const size_t colon = text.find(':');
    if (colon == std::string::npos) return false;
    auto number = [](std::string s, std::optional<double>& out) {
        if (s.empty()) return true;
        for (char& c : s)
            if (c == ',') c = '.';
        char* end = nullptr;
        const double v = std::strtod(s.c_str(), &end);
        if (*end || !std::isfinite(v)) return false;
        out = v;
        return true;
    };
    std::optional<double> lower, upper;
    if (!number(text.substr(0, colon), lower) || !number(text.substr(colon + 1), upper) ||
        (!lower && !upper) || (lower && upper && *lower > *upper))
        return false;
    // Only rules that have neither limit get them; a rule with either limit set keeps its own.
    for (Rule& r : rules.rules)
        if (!r.lower && !r.upper) {
            r.lower = lower;
            r.upper = upper;
        }
    return true;
}

// A preset by its id, else a rule set file; `limits` fills the limits left to the contract.
std::optional<RuleSet> readRules(const std::string& text, const std::string& limits,
                                 const TextPair& usage) {
    std::optional<RuleSet> rules;
    // Preset ids are checked before any file, so a file whose path equals a preset id is never
    // read.
    for (const RulePreset& p : RulePresets())
        if (text == p.id) rules = RuleSetOf(p, lang);
    if (!rules) {
        QByteArray bytes;
        if (!readFile(text, MaxInputBytes, bytes)) return std::nullopt;
        Problem problem;
        rules = RuleSetFromJson(bytes, &problem);
        if (!rules) {
            say(tr(InFile).arg(name(text), problem.Text(lang)));
            return std::nullopt;
        }
    }
    if (!limits.empty() && !applyLimits(limits, *rules))
        usageError(filled(BadValue, {QString::fromLocal8Bit(limits.c_str()), "--limits"}), usage);
    return rules;
}

// Knows the report formats only, with the converter's "text" and "htm" aliases; any other suffix
// gives nullptr.
const report::ExportFormatEntry* reportFormat(std::string suffix) {
    for (char& c : suffix)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    if (suffix == "text") suffix = "txt";
    if (suffix == "htm") suffix = "html";
    for (const report::ExportFormatEntry& e : report::ExportFormats)
        if (suffix == e.suffix) return &e;
    return nullptr;
}

// The measurement file's records as read (months as stored), its findings said; nullopt, said,
// for what is no measurement file or, strict, for a file with any finding.
std::optional<LoadedFile> load(const std::string& input, bool strict) {
    ArchiveRecord staging{};
    LoadedFile file = LoadMeasurementFile(input, staging);
    if (const std::string refusal = RefusalText(file, lang); !refusal.empty()) {
        say(name(input) + QStringLiteral(": ") + QString::fromStdString(refusal));
        return std::nullopt;
    }
    for (const std::string& finding : FindingTexts(file, lang))
        say(name(input) + QStringLiteral(": ") + QString::fromStdString(finding));
    if (strict && file.found.Any()) return std::nullopt;
    return file;
}

} // namespace

// The lot's help lines for the converter's --help.
const char* AcceptHelp(int language) {
    return LotHelpText.in(language);
}

// Parses accept's options, refuses a wrong command line with exit 2, then reads calibration,
// rules, centreline and the measurement file, evaluates the lot and exports the report; 1 for
// anything that fails after parsing or a record far from the line.
int RunAccept(int argc, char** argv, int language) {
    lang = language;
    std::string output, formatName, project, lot;
    LotOptions given;
    std::vector<std::string> inputs;
    bool force = false, strict = false, endOfOptions = false;
    RoadColumns road;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        std::string v;
        // On a match `v` receives the option's value and `i` moves past it.
        auto is = [&](const char* n) { return option(arg, n, i, argc, argv, v, AcceptUsage); };
        // Any argument not starting with "-", and everything after "--", is a measurement file.
        if (endOfOptions || arg.empty() || arg[0] != '-') {
            inputs.push_back(arg);
        } else if (arg == "--") {
            endOfOptions = true;
        } else if (arg == "-h" || arg == "--help") {
            std::printf("%s\n\n%s", tr(AcceptUsage).toLocal8Bit().constData(),
                        tr(AcceptHelpText).arg(presetIds()).toLocal8Bit().constData());
            return 0;
        } else if (arg == "--force") {
            force = true;
        } else if (arg == "--strict") {
            strict = true;
        } else if (is("--lang") || given.Take(arg, i, argc, argv, AcceptUsage)) {
            // --lang was taken before the subcommand was chosen
        } else if (is("--project")) {
            project = v;
        } else if (is("--lot")) {
            lot = v;
        } else if ((arg == "-o" && is("-o")) || is("--output")) {
            output = v;
        } else if ((arg == "-f" && is("-f")) || is("--format")) {
            formatName = v;
        } else if (!road.Take(arg, i, argc, argv, lang)) {
            usageError(filled(UnknownOption, {QString::fromLocal8Bit(arg.c_str())}), AcceptUsage);
        }
    }
    // Every command-line check comes before any file is read, so a wrong line exits 2 having
    // touched nothing.
    if (inputs.size() != 1) usageError(tr(OneInput), AcceptUsage);
    if (given.calibration.empty()) usageError(tr(NeedCalibration), AcceptUsage);
    if (given.rules.empty()) usageError(tr(NeedRules), AcceptUsage);
    if (output.empty()) usageError(tr(NoOutput), AcceptUsage);
    // --format wins over the output's suffix.
    const report::ExportFormatEntry* format =
        reportFormat(formatName.empty() ? SuffixOf(output) : formatName);
    if (!format)
        usageError(tr(NotReportFormat)
                       .arg(QString::fromLocal8Bit(
                           (formatName.empty() ? SuffixOf(output) : formatName).c_str())),
                   AcceptUsage);
    struct stat st {};
    // An existing target is refused with exit 1 before the calibration is read, so nothing is
    // computed for an output that would not be written.
    if (!force && ::lstat(output.c_str(), &st) == 0) {
        say(filled(Exists, {name(output)}));
        return 1;
    }

    LotBasis basis;
    // Calibration, rules, centreline and measurement file are read in this order; each failure
    // returns at once with its reason said.
    basis.calibration = readCalibration(given.calibration);
    if (!basis.calibration) return 1;
    std::optional<RuleSet> rules = readRules(given.rules, given.limits, AcceptUsage);
    if (!rules) return 1;
    basis.rules = std::move(*rules);
    if (const int code = road.Prepare(true, lang)) return code;
    const std::optional<LoadedFile> file = load(inputs.front(), strict);
    if (!file) return 1;
    // The records as the file holds them, months included.
    basis.records = file->records;
    basis.coordinates = file->layout.coordinates;

    // The chart is drawn by a widget, offscreen: no display is needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt sees only the program name, so accept's options never reach Qt's own parsing.
    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    QApplication app(qtArgc, qtArgv);

    std::vector<std::optional<RoadColumns::StationTexts>> stations;
    std::vector<std::string> line;
    // False when some record lies too far from the line; the report is still written and the exit
    // code becomes 1.
    const bool near = road.Stations(basis.records, inputs.front(), stations, line);

    // The lot is evaluated once; the seal and the report both use that one result.
    const LotAcceptance acceptance = EvaluateAcceptance(basis);
    const LotSeal seal = SealOf(QString::fromLocal8Bit(project.c_str()),
                                QString::fromLocal8Bit(lot.c_str()), basis, acceptance);
    // `in` keeps pointers to `seal` and `acceptance`, locals that stay alive until the export
    // below is done.
    AcceptanceReportInput in;
    in.source = QFileInfo(name(inputs.front())).fileName();
    // The current local date in ISO 8601 form.
    in.date = QDate::currentDate().toString(Qt::ISODate);
    in.seal = &seal;
    in.acceptance = &acceptance;
    // One cell per record, in record order; a record without a station keeps an empty place.
    for (const auto& s : stations)
        in.stations.push_back(
            s ? std::optional<StationCell>(StationCell{QString::fromStdString(s->station),
                                                       QString::fromStdString(s->offset)})
              : std::nullopt);
    for (const std::string& l : line)
        in.centreline << QString::fromStdString(l);
    // 180 x 125 mm at about 150 dpi, as the chart.
    if (const road::RoadFrame* frame = road.Frame())
        in.lotMap = AcceptanceLotMap(*frame, basis, acceptance, lang, QSize(1060, 740));
    QString chartMissing;
    // When the chart cannot be drawn, the reason is said and the report is exported without it.
    const report::PreparedReport prepared = PrepareAcceptanceReport(in, lang, &chartMissing);
    if (!chartMissing.isEmpty()) say(tr(ChartMissing).arg(chartMissing));

    report::ExportResult result;
    {
        const QuietStderr quiet;
        result = report::ExportReport(format->format, prepared, name(output));
    }
    if (!result.ok()) {
        say(filled(CannotWrite, {name(output), result.error}));
        return 1;
    }
    // Fingerprint and verdict go to standard output, one line each; the "written" notice goes to
    // standard error.
    std::printf(
        "%s\n%s\n", tr(FingerprintSaid).arg(seal.fingerprint).toUtf8().constData(),
        tr(VerdictSaid).arg(StatusText(acceptance.evaluation.verdict, lang)).toUtf8().constData());
    say(tr(Written).arg(name(output)));
    return near ? 0 : 1;
}

// Reads the seal from the report, takes the calibration, rules and records from the command line
// where given and from the seal otherwise, and prints "match" (0) or each difference (1); 2 means
// nothing was compared.
int RunVerify(int argc, char** argv, int language) {
    lang = language;
    LotOptions given;
    std::vector<std::string> inputs;
    bool endOfOptions = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        std::string v;
        auto is = [&](const char* n) { return option(arg, n, i, argc, argv, v, VerifyUsage); };
        if (endOfOptions || arg.empty() || arg[0] != '-') {
            inputs.push_back(arg);
        } else if (arg == "--") {
            endOfOptions = true;
        } else if (arg == "-h" || arg == "--help") {
            std::printf("%s\n\n%s", tr(VerifyUsage).toLocal8Bit().constData(),
                        tr(VerifyHelpText).toLocal8Bit().constData());
            return 0;
        } else if (is("--lang") || given.Take(arg, i, argc, argv, VerifyUsage)) {
            // --lang was taken before the subcommand was chosen
        } else {
            usageError(filled(UnknownOption, {QString::fromLocal8Bit(arg.c_str())}), VerifyUsage);
        }
    }
    // The report first, then at most one measurement file.
    if (inputs.empty() || inputs.size() > 2) usageError(tr(OneReport), VerifyUsage);
    // Limits only fill rules read from the command line, so they are refused without --rules.
    if (!given.limits.empty() && given.rules.empty())
        usageError(tr(LimitsWithoutRules), VerifyUsage);

    // A report of a full archive is some megabytes; far larger is no report of ours.
    QByteArray pdf;
    // 256 << 20 is 268,435,456 bytes; an unreadable or larger file exits 2.
    if (!readFile(inputs[0], qsizetype(256) << 20, pdf)) return 2;
    Problem problem;
    const std::optional<LotSeal> seal = SealFromPdf(pdf, &problem);
    if (!seal) {
        say(tr(InFile).arg(name(inputs[0]), problem.Text(lang)));
        return 2;
    }
    std::optional<CalibrationRecord> calibration;
    // Only a calibration or rules given here replace the seal's own; otherwise nullptr goes to
    // VerifyLot.
    if (!given.calibration.empty() && !(calibration = readCalibration(given.calibration))) return 2;
    std::optional<RuleSet> rules;
    if (!given.rules.empty() && !(rules = readRules(given.rules, given.limits, VerifyUsage)))
        return 2;

    std::vector<ArchiveRecord> records = seal->basis.records;
    bool coordinates = seal->basis.coordinates;
    if (inputs.size() == 2) {
        // Read without --strict: findings are said but do not stop the comparison.
        const std::optional<LoadedFile> file = load(inputs[1], false);
        if (!file) return 2;
        records = file->records;
        coordinates = file->layout.coordinates;
    } else {
        say(tr(OwnRecords));
    }
    const Verification v =
        VerifyLot(*seal, records, coordinates, calibration ? &*calibration : nullptr,
                  rules ? &*rules : nullptr);
    // A match prints "match" and the fingerprint on standard output and exits 0.
    if (v.Match()) {
        std::printf("match\n%s\n", tr(FingerprintSaid).arg(v.fingerprint).toUtf8().constData());
        return 0;
    }
    // Where a cause is named (records, calibration, rules), the figures it moves are its
    // consequence: the lot's own figures are named, the others counted.
    bool cause = false;
    // A cause is any difference other than a figure or the fingerprint.
    for (const Difference& d : v.differences)
        cause |= d.kind != Difference::Figure && d.kind != Difference::Fingerprint;
    // These figures are printed even when a cause is named.
    const QStringList headline{QStringLiteral("records"), QStringLiteral("deleted"),
                               QStringLiteral("verdict"), QStringLiteral("payFactor")};
    int more = 0;
    for (const Difference& d : v.differences) {
        // With a cause, every other figure is only counted.
        if (cause && d.kind == Difference::Figure && !headline.contains(d.what)) {
            ++more;
            continue;
        }
        // The count prints just before the fingerprint's difference; without one after the skipped
        // figures, the count is not printed.
        if (d.kind == Difference::Fingerprint && more > 0)
            std::printf("%s\n", tr(MoreFigures).arg(more).toUtf8().constData());
        std::printf("%s\n", DifferenceText(d, lang).toUtf8().constData());
    }
    // Any difference, printed or counted, gives exit code 1.
    return 1;
}

// --- CSV columns ---------------------------------------------------------------------------------

bool LotColumns::Take(const std::string& arg, int& i, int argc, char** argv, int language) {
    // Sets this file's `lang` as well as the member, so any error text it forms is in the chosen
    // language.
    lang = lang_ = language;
    // Seeded with the values taken so far, so an option given earlier survives a later one being
    // taken.
    LotOptions given{calibrationPath_, rulesName_, limits_};
    if (!given.Take(arg, i, argc, argv, AcceptUsage)) return false;
    calibrationPath_ = given.calibration;
    rulesName_ = given.rules;
    limits_ = given.limits;
    return true;
}

// Nothing given returns 0; --limits alone, or any lot option for a non-CSV output, returns 2; an
// unreadable calibration or rule set returns 1, its reason said.
int LotColumns::Prepare(bool csv, int language) {
    lang = lang_ = language;
    if (calibrationPath_.empty() && rulesName_.empty()) {
        if (limits_.empty()) return 0;
        say(tr(LimitsWithoutRules));
        return 2;
    }
    if (!csv) {
        say(tr(LotCsvOnly));
        return 2;
    }
    // Limits with a calibration but no rules are refused as well.
    if (!limits_.empty() && rulesName_.empty()) {
        say(tr(LimitsWithoutRules));
        return 2;
    }
    if (!calibrationPath_.empty()) {
        calibration_ = readCalibration(calibrationPath_);
        if (!calibration_) return 1;
    }
    if (!rulesName_.empty()) {
        rules_ = readRules(rulesName_, limits_, AcceptUsage);
        if (!rules_) return 1;
    }
    return 0;
}

void LotColumns::Prepend(std::span<const ArchiveRecord> records, bool coordinates, char decimal,
                         CsvColumns& columns) const {
    // Without a calibration or rules the columns are left untouched.
    if (!calibration_ && !rules_) return;
    CsvColumns out;
    LotBasis basis;
    basis.coordinates = coordinates;
    basis.records.assign(records.begin(), records.end());
    if (calibration_) basis.calibration = *calibration_;
    if (rules_) basis.rules = *rules_;
    // One evaluation over all records; `a.values` is indexed by the record's position.
    const LotAcceptance a = EvaluateAcceptance(basis);
    auto text = [](const TextPair& pair) { return std::string(pair.in(lang)); };
    if (calibration_)
        out.headings = {text(acctext::CorrectedColumn), text(acctext::PorosityColumn),
                        text(acctext::CompactionColumn)};
    if (rules_) out.headings.push_back(text(acctext::VerdictColumn));
    out.cells.resize(records.size());
    // Corrected density with two decimals, porosity and compaction with one, each using the CSV's
    // decimal separator.
    const QChar d = QLatin1Char(decimal);
    for (size_t i = 0; i < records.size(); ++i) {
        std::vector<std::string>& row = out.cells[i];
        if (calibration_) {
            const RecordQuantities& q = a.values[i];
            row.push_back(FigureText(q[RuleQuantity::CorrectedDensity], 2, d).toStdString());
            row.push_back(FigureText(q[RuleQuantity::CorrectedPorosity], 1, d).toStdString());
            row.push_back(FigureText(q[RuleQuantity::CorrectedCompaction], 1, d).toStdString());
        }
        if (rules_) row.push_back(TestVerdictText(basis, a, i, lang).toStdString());
    }
    // The stations after them, a record without a station keeping its place.
    out.headings.insert(out.headings.end(), columns.headings.begin(), columns.headings.end());
    // A record without a row in `columns` keeps only its lot cells.
    for (size_t i = 0; i < records.size(); ++i)
        if (i < columns.cells.size())
            out.cells[i].insert(out.cells[i].end(), columns.cells[i].begin(),
                                columns.cells[i].end());
    columns = std::move(out);
}

} // namespace vyz
