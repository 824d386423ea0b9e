// vyz-convert accept --calibration CAL.json|ID --rules RULES.json|PRESET|NAME [--limits L:U]
//     [--history DB] [--project NAME] [--lot NAME] [--centreline FILE ...] INPUT.vyz -o REPORT.pdf
// vyz-convert verify REPORT.pdf [INPUT.vyz | --own-records | --history DB] [--calibration ...]
//     [--rules ...]
// A calibration that is no file is taken by its id, a rule set that is neither a preset nor a
// file by its name, from the measurement history: the program's own, or the one --history names.
#include "cli/convert_accept.h"

#include "core/quality/calibration_activation.h"

#include "cli/convert_road.h"
#include "cli/convert_texts.h"
#include "cli/quiet_stderr.h"
#include "core/history/history_calibrations.h"
#include "core/history/history_service.h"
#include "core/history/history_verify.h"
#include "core/output/acceptance_report.h"
#include "core/quality/acceptance_texts.h"
#include "core/quality/acceptance_verify.h"
#include "core/record/record_text.h"
#include "core/record/text_pair.h"
#include "core/report/report_export.h"
#include "core/session/measurement_file.h"

#include <QCoreApplication>
#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sys/stat.h>

namespace vyz {

using namespace analysis;

namespace {

// Printed after each command-line error of accept; LotColumns also passes it for errors in its
// options, so a bad --calibration, --rules or --limits in a conversion shows this usage line too.
const TextPair AcceptUsage{
    "Использование: vyz-convert accept --calibration КАЛИБРОВКА.json|НОМЕР --rules "
    "ПРАВИЛА.json|ИМЯ [ключи] ФАЙЛ.vyz -o ОТЧЕТ.pdf",
    "Usage: vyz-convert accept --calibration CALIBRATION.json|ID --rules RULES.json|NAME [options] "
    "FILE.vyz -o REPORT.pdf"};
// The %1 is filled with the comma-joined preset ids from presetIds() when accept --help is
// printed.
const TextPair AcceptHelpText{
    "Отчет о приемке лота: каждое испытание с исходной и исправленной по калибровке плотностью и\n"
    "оценкой, статистика, PWL, коэффициент оплаты, сдвиг поправки на ± ст. ошибку, график и\n"
    "отпечаток SHA-256 исходных записей, калибровки и правил (проверка: vyz-convert verify).\n"
    "\n"
    "      --calibration ФАЙЛ|НОМЕР  калибровка по кернам (vyz-convert calibrate -o) или ее номер\n"
    "                          в истории измерений (текущая версия)\n"
    "      --rules ФАЙЛ|ИМЯ    правила приемки: файл JSON, набор программы (%1) или набор\n"
    "                          истории измерений по имени (текущая версия)\n"
    "      --history БАЗА      история измерений для номеров и имен (по умолчанию своя)\n"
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
    "      --calibration FILE|ID  the calibration to cores (vyz-convert calibrate -o) or its id "
    "in\n"
    "                          the measurement history (its current version)\n"
    "      --rules FILE|NAME   the acceptance rules: a JSON file, a set of the program's (%1) or\n"
    "                          a set of the measurement history by name (its current version)\n"
    "      --history DB        the measurement history of the ids and names (default: the\n"
    "                          program's own)\n"
    "      --limits LOWER:UPPER  limits for the rules that leave them to the contract (\"92:\")\n"
    "      --project NAME, --lot NAME   the project and the lot\n"
    "      --centreline FILE [--crs CRS] [--start-station M]   the tests' stations and offsets,\n"
    "                          the lot map\n"
    "  -o, --output REPORT    pdf, xlsx, ods, odt, rtf, html, txt (by suffix or --format)\n"
    "  -f, --format FORMAT, --force, --strict, --lang ru|en   as for conversions\n"
    "The data for verification (fingerprint, raw records, calibration, rules, figures) travel in\n"
    "the PDF's XMP metadata; the other formats print them at the report's end.\n"};
const TextPair VerifyUsage{
    "Использование: vyz-convert verify ОТЧЕТ.pdf [ФАЙЛ.vyz | --own-records | --history БАЗА] "
    "[--calibration КАЛИБРОВКА.json|НОМЕР] [--rules ПРАВИЛА.json|ИМЯ]",
    "Usage: vyz-convert verify REPORT.pdf [FILE.vyz | --own-records | --history DB] "
    "[--calibration CALIBRATION.json|ID] [--rules RULES.json|NAME]"};
// The exit codes it lists are the ones RunVerify returns: 0 on a match, 1 on differences, and 2
// from usageError and from every read or open failure before any comparison.
const TextPair VerifyHelpText{
    "Пересчитывает показатели отчета о приемке лота и печатает «match» или каждое отличие:\n"
    "измененные, пропавшие и добавленные записи, другая калибровка, другие правила, показатели,\n"
    "отпечаток. Записи берутся из файла измерений, если он задан; без него - из истории\n"
    "измерений (своей программы или заданной --history): записи участка отчета или считывания,\n"
    "в котором они есть, текущая версия калибровки отчета и набор правил с его именем; история\n"
    "проверяется и на изменения в обход программы. --own-records проверяет записи самого\n"
    "отчета. --calibration и --rules заменяют калибровку и правила отчета (или истории).\n"
    "Коды завершения: 0 - совпадает, 1 - отличается, 2 - ошибка в командной строке или входной\n"
    "файл не прочитан (сравнения не было).\n",
    "Computes the figures of a lot acceptance report again and prints \"match\" or every\n"
    "difference: records changed, missing or added, another calibration, other rules, figures,\n"
    "the fingerprint. The records come from the measurement file when one is given; without one,\n"
    "from the measurement history (the program's own, or the one --history names): the records\n"
    "of the report's lot or of the read-out holding them, the current version of the report's\n"
    "calibration and the rule set of its name; the history is checked for changes made behind\n"
    "the program's back too. --own-records checks the report's own records. --calibration and\n"
    "--rules replace the report's (or the history's) calibration and rules.\n"
    "Exit codes: 0 match, 1 differences, 2 wrong command line or an input that cannot be read\n"
    "(nothing was compared).\n"};
// Returned untranslated by AcceptHelp, in the language index the caller passes, rather than
// through the module's lang.
const TextPair LotHelpText{
    "\n"
    "Калибровка и правила: столбцы исправленных значений и оценки испытаний в CSV, картах и\n"
    "отчете.\n"
    "      --calibration ФАЙЛ|НОМЕР  калибровка по кернам (номер - из истории измерений)\n"
    "      --rules ФАЙЛ|ИМЯ    правила приемки, --limits НИЖН:ВЕРХН   допуски по контракту\n"
    "      --history БАЗА      история измерений для номеров и имен (по умолчанию своя)\n"
    "Отчет о приемке лота: vyz-convert accept --help; его проверка: vyz-convert verify --help\n",
    "\n"
    "Calibration and rules: columns of the corrected values and the tests' verdicts in CSV, maps\n"
    "and reports.\n"
    "      --calibration FILE|ID  the calibration to cores (an id: from the measurement history)\n"
    "      --rules FILE|NAME   the acceptance rules, --limits LOWER:UPPER   the contract's limits\n"
    "      --history DB        the measurement history of the ids and names (default: the\n"
    "                          program's own)\n"
    "The lot acceptance report: vyz-convert accept --help; its check: vyz-convert verify --help\n"};

// The texts below are filled with QString::arg, in order %1, %2, %3; the shared words used with
// filled carry "%s" instead.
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
const TextPair CannotReadFile{"не удается прочитать %1: %2", "cannot read %1: %2"};
const TextPair TooLarge{"%1: файл слишком велик", "%1: the file is too large"};
const TextPair InFile{"%1: %2", "%1: %2"};
const TextPair NoFit{"%1: калибровка не получилась: %2", "%1: the calibration gives no fit: %2"};
const TextPair LimitsWithoutRules{"ключ --limits действует только с --rules",
                                  "--limits goes with --rules"};
const TextPair Written{"отчет о приемке лота записан: %1", "lot acceptance report written: %1"};
const TextPair FingerprintSaid{"отпечаток %1", "fingerprint %1"};
const TextPair VerdictSaid{"решение по лоту: %1", "lot verdict: %1"};
const TextPair ChartMissing{"в отчете нет графика: %1", "the report has no chart: %1"};
const TextPair OwnRecords{"проверяются записи самого отчета",
                          "the report's own records are checked"};
const TextPair AgainstHistory{"записи, калибровка и правила берутся из истории измерений %1",
                              "the records, the calibration and the rules come from the "
                              "measurement history %1"};
const TextPair OneSource{"записи берутся из файла измерений, из самого отчета (--own-records) или "
                         "из истории измерений, а не из нескольких сразу",
                         "the records come from a measurement file, the report itself "
                         "(--own-records) or the measurement history, not from several"};
const TextPair HistoryUnusable{"история измерений %1 не открыта: %2",
                               "the measurement history %1 cannot be opened: %2"};
const TextPair HistoryFailed{"история измерений %1 не прочитана: %2",
                             "the measurement history %1 cannot be read: %2"};
// Said when the history answered without an error but holds no calibration of that id; a store
// error is said through StoredUnusable instead.
const TextPair NotFileNorCalibration{
    "%1: нет ни такого файла, ни калибровки с таким номером в истории измерений %2",
    "%1: no such file, and no calibration of that id in the measurement history %2"};
// Said when no preset has that id, no such path exists and the history found no rule set of that
// name without reporting an error.
const TextPair NotFileNorRules{
    "%1: нет ни такого файла, ни набора правил программы или истории измерений %2 с таким именем",
    "%1: no such file, and no rule set of that name among the program's or in the measurement "
    "history %2"};
const TextPair StoredUnusable{"%1 в истории измерений %2: %3",
                              "%1 in the measurement history %2: %3"};

// The language index every tr call reads. Each entry point sets it before it says or prints
// anything: RunAccept, RunVerify, LotColumns::Take and LotColumns::Prepare.
int lang = 1;

QString tr(const TextPair& pair) {
    // The pairs hold UTF-8 literals, Russian among them, so they are decoded as UTF-8 and not as
    // Latin-1.
    return QString::fromUtf8(pair.in(lang));
}

QString name(const std::string& path) {
    // Turns a command-line path, in the local 8-bit encoding, into a QString for messages and for
    // Qt's file classes.
    return QFile::decodeName(path.c_str());
}

// A text of the converter's shared words, its "%s" filled in turn.
QString filled(const TextPair& pair, std::initializer_list<QString> args) {
    // Each argument replaces the first "%s" still left in the text, so {a, b} turns "%s: %s" into
    // "a: b". Arguments beyond the last marker are dropped.
    QString text = tr(pair);
    for (const QString& a : args)
        if (const qsizetype at = text.indexOf(QLatin1String("%s")); at >= 0) text.replace(at, 2, a);
    return text;
}

void say(const QString& line) {
    // Every message goes to stderr in the local encoding with the program's prefix, so stdout
    // keeps only the results a script reads.
    std::fprintf(stderr, "vyz-convert: %s\n", line.toLocal8Bit().constData());
}

// Exits with code 2, which verify documents as a wrong command line. Being noreturn, it can sit
// inside option() and the validation checks with no return path after it.
[[noreturn]] void usageError(const QString& line, const TextPair& usage) {
    say(line);
    std::fprintf(stderr, "%s\n", tr(usage).toLocal8Bit().constData());
    std::exit(2);
}

QString presetIds() {
    QStringList ids;
    for (const RulePreset& p : RulePresets())
        ids << QString::fromLatin1(p.id);
    return ids.join(QStringLiteral(", "));
}

// "--name value" or "--name=value" into `out`.
bool option(const std::string& arg, const char* optionName, int& i, int argc, char** argv,
            std::string& out, const TextPair& usage) {
    // The argument must begin with the option's name; then either "=value" follows or the argument
    // ends there. For example, "--rules=std" gives "std", "--rules std" takes the next argument
    // and advances i past it, and "--rulesX" is not matched.
    const size_t n = std::strlen(optionName);
    if (arg.compare(0, n, optionName) != 0) return false;
    if (arg.size() > n && arg[n] == '=') {
        out = arg.substr(n + 1);
        return true;
    }
    if (arg.size() != n) return false;
    // A bare option given as the last argument has no value to take, which is a usage error with
    // exit code 2.
    if (i + 1 >= argc) usageError(filled(NeedsValue, {QString::fromLatin1(optionName)}), usage);
    out = argv[++i];
    return true;
}

// The measurement history the ids of calibrations and the names of rule sets are looked up in:
// the one --history names, else the program's own.
std::string historyGiven;

// historyGiven is filled by LotOptions::Take from --history. It stays empty when the option is
// absent, which selects the default database.
QString historyPath() {
    return historyGiven.empty() ? history::DefaultDatabasePath() : name(historyGiven);
}

// The history, opened on first use; null, said, when it cannot be opened. Qt's SQL drivers need
// an application object: a conversion that has none yet gets a plain one, which lasts as long as
// the process.
std::unique_ptr<history::HistoryDb> historyDb;
// Set on the first call so a history that cannot be opened is reported once; later calls return
// the cached pointer or null without trying again.
bool historyTried = false;

history::HistoryDb* openedHistory() {
    if (historyTried) return historyDb.get();
    historyTried = true;
    if (!QCoreApplication::instance()) {
        // QCoreApplication keeps references to argc and argv for its whole life, so they are
        // static and outlive the object created below.
        static int qtArgc = 1;
        static char self[] = "vyz-convert";
        static char* qtArgv[] = {self, nullptr};
        new QCoreApplication(qtArgc, qtArgv);
    }
    historyDb = std::make_unique<history::HistoryDb>(QStringLiteral("vyz-convert"));
    // Only an existing database is opened. On any other result the message is said and the pointer
    // reset, so callers see null and fall back or fail.
    if (historyDb->OpenExisting(historyPath()) != history::HistoryDb::Open::Ok) {
        say(tr(HistoryUnusable).arg(historyPath(), historyDb->Error()));
        historyDb.reset();
    }
    return historyDb.get();
}

// Closes the history when a command is done with it, while the application object is still
// there (the SQL driver's connection ends with it).
struct HistoryClosed {
    // Resetting the shared pointer ends the SQL connection. It is declared after the application
    // in RunAccept, so locals are destroyed in reverse order and it runs while the application
    // still exists.
    ~HistoryClosed() { historyDb.reset(); }
};

// The calibration and the rules as the command line names them.
struct LotOptions {
    // Raw option text; an empty string means the option was not given.
    std::string calibration, rules, limits;

    // Tries each option in turn and reports whether one consumed the argument. --history writes to
    // the module-wide historyGiven, not to a member, so every LotOptions and LotColumns shares the
    // one history choice.
    bool Take(const std::string& arg, int& i, int argc, char** argv, const TextPair& usage) {
        return option(arg, "--calibration", i, argc, argv, calibration, usage) ||
               option(arg, "--rules", i, argc, argv, rules, usage) ||
               option(arg, "--limits", i, argc, argv, limits, usage) ||
               option(arg, "--history", i, argc, argv, historyGiven, usage);
    }
};

bool isFile(const std::string& path) {
    // Any existing path counts, a directory as well; what cannot be read as a file is then
    // reported by readFile.
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// The whole of a small file; false, said, when it cannot be read or is too large.
bool readFile(const std::string& path, qsizetype limit, QByteArray& bytes) {
    QFile file(name(path));
    if (!file.open(QIODevice::ReadOnly)) {
        say(tr(CannotReadFile).arg(name(path), file.errorString()));
        return false;
    }
    // Reading one byte past the limit separates a file that exactly fills the limit from a larger
    // one. With a limit of 10, an 11-byte file yields 11 bytes and is refused as too large.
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

// A calibration file, else the current version of the calibration of that id in the history.
std::optional<CalibrationRecord> readCalibration(const std::string& path) {
    // An existing path always wins over an id of the same text, and the history is opened only for
    // names that are not paths.
    std::optional<CalibrationRecord> c;
    // Without a history to look in, the name is read as a file, whose reader says what is wrong.
    history::HistoryDb* db = isFile(path) ? nullptr : openedHistory();
    // When the history cannot be opened, openedHistory has already said so, and the name is then
    // tried as a file, whose read failure is said as well.
    if (!db) {
        QByteArray bytes;
        if (!readFile(path, MaxInputBytes, bytes)) return std::nullopt;
        Problem problem;
        c = CalibrationFromJson(bytes, &problem);
        if (!c) {
            say(tr(InFile).arg(name(path), problem.Text(lang)));
            return std::nullopt;
        }
    } else {
        history::CalibrationStore store(*db);
        const std::optional<history::StoredCalibration> stored =
            store.Calibration(QString::fromLocal8Bit(path.c_str()));
        // An empty store error means the lookup ran and found no such id; a non-empty one is a
        // failure of the store itself.
        if (!stored) {
            say(store.Error().isEmpty()
                    ? tr(NotFileNorCalibration).arg(name(path), historyPath())
                    : tr(StoredUnusable).arg(name(path), historyPath(), store.Error()));
            return std::nullopt;
        }
        c = stored->record;
    }
    // Calibrations from a file and from the history pass the same check: one whose fit is not
    // usable is refused with its fit status, so no report is made from it.
    const CalibrationFit fit = c->Fit();
    if (!fit.Usable()) {
        say(tr(NoFit).arg(name(path), FitStatusText(fit, c->sites, lang)));
        return std::nullopt;
    }
    return c;
}

// "L:U", "L:" or ":U" (a decimal point or comma) into the limits the rules leave unset.
bool applyLimits(const std::string& text, RuleSet& rules) {
    // Examples: "92:" sets only a lower limit, ":8" only an upper one, and "92,5:" gives 92.5.
    // ":", a text with no colon, "8:2" and "abc:" all return false.
    const size_t colon = text.find(':');
    if (colon == std::string::npos) return false;
    auto number = [](std::string s, std::optional<double>& out) {
        if (s.empty()) return true;
        for (char& c : s)
            if (c == ',') c = '.';
        char* end = nullptr;
        const double v = std::strtod(s.c_str(), &end);
        // strtod must consume the whole part and give a finite number, so trailing text and "inf"
        // are refused.
        if (*end || !std::isfinite(v)) return false;
        out = v;
        return true;
    };
    std::optional<double> lower, upper;
    if (!number(text.substr(0, colon), lower) || !number(text.substr(colon + 1), upper) ||
        (!lower && !upper) || (lower && upper && *lower > *upper))
        return false;
    // Only rules with neither bound set receive the limits, as a pair; a rule with one bound of
    // its own keeps it unchanged.
    for (Rule& r : rules.rules)
        if (!r.lower && !r.upper) {
            r.lower = lower;
            r.upper = upper;
        }
    return true;
}

// A preset by its id, else a rule set file, else the current version of the rule set of that
// name in the history; `limits` fills the limits left to the contract.
std::optional<RuleSet> readRules(const std::string& text, const std::string& limits,
                                 const TextPair& usage) {
    std::optional<RuleSet> rules;
    // A preset id is checked first, so a preset shadows a file or a history rule set of the same
    // name.
    for (const RulePreset& p : RulePresets())
        if (text == p.id) rules = RuleSetOf(p, lang);
    // The history is consulted only when the text is neither a preset nor an existing path. If the
    // history cannot be opened, db is null and the text falls through to readFile below, which
    // says why it cannot be read.
    history::HistoryDb* db = rules || isFile(text) ? nullptr : openedHistory();
    if (db) {
        history::CalibrationStore store(*db);
        const std::optional<history::StoredRuleSet> stored =
            store.RuleSetNamed(QString::fromLocal8Bit(text.c_str()));
        if (!stored) {
            say(store.Error().isEmpty()
                    ? tr(NotFileNorRules).arg(name(text), historyPath())
                    : tr(StoredUnusable).arg(name(text), historyPath(), store.Error()));
            return std::nullopt;
        }
        rules = stored->rules;
    }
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
    // Limits apply whatever the source, preset, history or file. A limits text that applyLimits
    // refuses is a usage error with exit code 2, not a read failure.
    if (!limits.empty() && !applyLimits(limits, *rules))
        usageError(filled(BadValue, {QString::fromLocal8Bit(limits.c_str()), "--limits"}), usage);
    return rules;
}

const report::ExportFormatEntry* reportFormat(std::string suffix) {
    // Only ASCII capitals are lowered, so "PDF" matches "pdf"; "text" and "htm" are accepted as
    // aliases of txt and html. Null means no export format has that suffix.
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
    // A non-empty refusal means the file is not a measurement file that can be used; it is said
    // and nothing is returned.
    if (const std::string refusal = RefusalText(file, lang); !refusal.empty()) {
        say(name(input) + QStringLiteral(": ") + QString::fromStdString(refusal));
        return std::nullopt;
    }
    // Every finding is said whether or not the file is then refused; with strict, a file having
    // any finding is refused after its findings are said. Verify always loads without strict.
    for (const std::string& finding : FindingTexts(file, lang))
        say(name(input) + QStringLiteral(": ") + QString::fromStdString(finding));
    if (strict && file.found.Any()) return std::nullopt;
    return file;
}

} // namespace

const char* AcceptHelp(int language) {
    return LotHelpText.in(language);
}

// Parses and checks the whole command line before doing any work. It then creates the application,
// reads the calibration and the rules, prepares the road columns and loads the measurement file.
// Last it builds the lot report, exports it in the chosen format and prints the fingerprint and
// verdict.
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
        auto is = [&](const char* n) { return option(arg, n, i, argc, argv, v, AcceptUsage); };
        // Anything not starting with '-', an empty argument, and every argument after "--" is an
        // input file.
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
    if (inputs.size() != 1) usageError(tr(OneInput), AcceptUsage);
    if (given.calibration.empty()) usageError(tr(NeedCalibration), AcceptUsage);
    if (given.rules.empty()) usageError(tr(NeedRules), AcceptUsage);
    if (output.empty()) usageError(tr(NoOutput), AcceptUsage);
    // An explicit --format overrides the output's suffix; the same text is echoed in the error
    // when no format matches it.
    const report::ExportFormatEntry* format =
        reportFormat(formatName.empty() ? SuffixOf(output) : formatName);
    if (!format)
        usageError(tr(NotReportFormat)
                       .arg(QString::fromLocal8Bit(
                           (formatName.empty() ? SuffixOf(output) : formatName).c_str())),
                   AcceptUsage);
    struct stat st {};
    // lstat counts an existing symbolic link at the output path even when its target is gone.
    // Without --force an existing path stops the command with exit code 1 before anything is read.
    if (!force && ::lstat(output.c_str(), &st) == 0) {
        say(filled(Exists, {name(output)}));
        return 1;
    }

    // The report and its chart are painted with the offscreen platform's fonts: no display is
    // needed. The application comes first: the history of a calibration's id needs one too.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    QGuiApplication app(qtArgc, qtArgv);

    LotBasis basis;
    // Declared after app, so it is destroyed first and the history connection closes while the
    // application still exists.
    const HistoryClosed closed;
    basis.calibration = readCalibration(given.calibration);
    if (!basis.calibration) return 1;
    std::optional<RuleSet> rules = readRules(given.rules, given.limits, AcceptUsage);
    if (!rules) return 1;
    basis.rules = std::move(*rules);
    // A non-zero code from the road preparation is returned as it is.
    if (const int code = road.Prepare(lang)) return code;
    const std::optional<LoadedFile> file = load(inputs.front(), strict);
    if (!file) return 1;
    basis.records = file->records;
    basis.coordinates = file->layout.coordinates;

    std::vector<std::optional<road::Location>> stations;
    std::vector<std::string> line;
    // The report is still made and written when this returns false; the command then ends with
    // exit code 1 instead of 0.
    const bool near = road.Stations(basis.records, inputs.front(), stations, line);

    LotReportRequest request;
    request.project = QString::fromLocal8Bit(project.c_str());
    request.lot = QString::fromLocal8Bit(lot.c_str());
    request.source = QFileInfo(name(inputs.front())).fileName();
    request.stations = StationCellsOf(stations, road::ReadStationStyle(), lang);
    for (const std::string& l : line)
        request.centreline << QString::fromStdString(l);
    request.frame = road.Frame();
    // basis is moved into the report here and must not be used after this line; acceptance, seal
    // and prepared below are references into made.
    const LotReport made = MakeLotReport(std::move(basis), request, lang);
    const LotAcceptance& acceptance = made.acceptance;
    const LotSeal& seal = made.seal;
    const report::PreparedReport& prepared = made.prepared;
    // A missing chart is said but does not stop the export.
    if (!made.chartMissing.isEmpty()) say(tr(ChartMissing).arg(made.chartMissing));

    report::ExportResult result;
    {
        const QuietStderr quiet;
        result = report::ExportReport(format->format, prepared, name(output));
    }
    if (!result.ok()) {
        say(filled(CannotWrite, {name(output), result.error}));
        return 1;
    }
    // The fingerprint and the lot verdict go to stdout as UTF-8, separate from the messages on
    // stderr, so a caller can capture just these two lines.
    std::printf(
        "%s\n%s\n", tr(FingerprintSaid).arg(seal.fingerprint).toUtf8().constData(),
        tr(VerdictSaid).arg(StatusText(acceptance.evaluation.verdict, lang)).toUtf8().constData());
    say(tr(Written).arg(name(output)));
    return near ? 0 : 1;
}

// Parses the command line, reads the seal from the report, then compares against one of three
// record sources: the history, a measurement file or the report's own records. A match prints
// "match" and the fingerprint with code 0, differences print one line each with code 1, and every
// failure before a comparison returns 2.
int RunVerify(int argc, char** argv, int language) {
    lang = language;
    // Verify creates no application itself; openedHistory makes a plain one when needed, and that
    // object outlives this guard.
    const HistoryClosed closed;
    LotOptions given;
    std::vector<std::string> inputs;
    bool endOfOptions = false, ownRecords = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        std::string v;
        auto is = [&](const char* n) { return option(arg, n, i, argc, argv, v, VerifyUsage); };
        if (endOfOptions || arg.empty() || arg[0] != '-') {
            inputs.push_back(arg);
        } else if (arg == "--own-records") {
            ownRecords = true;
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
    // The first input is always the report; an optional second one is the measurement file.
    if (inputs.empty() || inputs.size() > 2) usageError(tr(OneReport), VerifyUsage);
    // Only the report with no --own-records compares against the history; --history itself does
    // not select it, it only names which database is used.
    const bool againstHistory = inputs.size() == 1 && !ownRecords;
    // The record sources exclude each other: --own-records cannot be combined with a measurement
    // file or with --history.
    if (ownRecords && (inputs.size() == 2 || !historyGiven.empty()))
        usageError(tr(OneSource), VerifyUsage);
    if (!given.limits.empty() && given.rules.empty())
        usageError(tr(LimitsWithoutRules), VerifyUsage);

    // A report of a full archive is some megabytes; far larger is no report of ours.
    QByteArray pdf;
    // The limit is 256 MiB (256 shifted left by 20).
    if (!readFile(inputs[0], qsizetype(256) << 20, pdf)) return 2;
    Problem problem;
    // Without a readable seal there is nothing to compare, so the failure is said and the code is
    // 2.
    const std::optional<LotSeal> seal = SealFromPdf(pdf, &problem);
    if (!seal) {
        say(tr(InFile).arg(name(inputs[0]), problem.Text(lang)));
        return 2;
    }
    std::optional<CalibrationRecord> calibration;
    // Overrides are read only when given; a null pointer passed on means the report's or the
    // history's own calibration and rules are used.
    if (!given.calibration.empty() && !(calibration = readCalibration(given.calibration))) return 2;
    std::optional<RuleSet> rules;
    if (!given.rules.empty() && !(rules = readRules(given.rules, given.limits, VerifyUsage)))
        return 2;

    Verification v;
    if (againstHistory) {
        history::HistoryDb* db = openedHistory();
        // openedHistory has already said why the history cannot be opened.
        if (!db) return 2;
        say(tr(AgainstHistory).arg(historyPath()));
        const history::HistoryVerification h = history::VerifyWithHistory(
            *db, *seal, calibration ? &*calibration : nullptr, rules ? &*rules : nullptr);
        if (!h.ok) {
            say(tr(HistoryFailed).arg(historyPath(), h.error));
            return 2;
        }
        v = h.verification;
    } else {
        // The seal's own records and coordinate flag are the default; a second input replaces both
        // with the file's.
        std::vector<ArchiveRecord> records = seal->basis.records;
        bool coordinates = seal->basis.coordinates;
        if (inputs.size() == 2) {
            // Loaded without strict: findings are said but the file is still compared.
            const std::optional<LoadedFile> file = load(inputs[1], false);
            if (!file) return 2;
            records = file->records;
            coordinates = file->layout.coordinates;
        } else {
            say(tr(OwnRecords));
        }
        v = VerifyLot(*seal, records, coordinates, calibration ? &*calibration : nullptr,
                      rules ? &*rules : nullptr);
    }
    // On a match, the fingerprint printed is the one the verification computed.
    if (v.Match()) {
        std::printf("match\n%s\n", tr(FingerprintSaid).arg(v.fingerprint).toUtf8().constData());
        return 0;
    }
    for (const QString& line : DifferenceLines(v, lang))
        std::printf("%s\n", line.toUtf8().constData());
    return 1;
}

// --- CSV columns ---------------------------------------------------------------------------------

bool LotColumns::Take(const std::string& arg, int& i, int argc, char** argv, int language) {
    lang = lang_ = language;
    LotOptions given{calibrationPath_, rulesName_, limits_};
    if (!given.Take(arg, i, argc, argv, AcceptUsage)) return false;
    calibrationPath_ = given.calibration;
    rulesName_ = given.rules;
    limits_ = given.limits;
    return true;
}

int LotColumns::Prepare(int language) {
    // Checks the option combinations first: nothing given returns 0 with no columns, and limits
    // without rules returns 2. A calibration alone is allowed. A calibration or rules that cannot
    // be read returns 1.
    lang = lang_ = language;
    // The history is closed when Prepare returns; the calibration and rules have been copied into
    // the members by then.
    const HistoryClosed closed;
    if (calibrationPath_.empty() && rulesName_.empty()) {
        if (limits_.empty()) return 0;
        say(tr(LimitsWithoutRules));
        return 2;
    }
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

void LotColumns::Columns(std::span<const ArchiveRecord> records, bool coordinates,
                         std::vector<DerivedColumn>& out) const {
    // Without a calibration or rules no column is added.
    if (!calibration_ && !rules_) return;
    struct Lot {
        LotBasis basis;
        LotAcceptance acceptance;
    };
    // The acceptance is evaluated once for all rows. The cell functions share the result through a
    // shared pointer, so it stays alive as long as any column does, after Columns and LotColumns
    // are gone.
    auto lot = std::make_shared<Lot>();
    lot->basis.coordinates = coordinates;
    lot->basis.records.assign(records.begin(), records.end());
    if (calibration_) lot->basis.calibration = *calibration_;
    if (rules_) lot->basis.rules = *rules_;
    lot->acceptance = EvaluateAcceptance(lot->basis);
    const std::shared_ptr<const Lot> shared = lot;
    // Rows outside the records yield an empty cell instead of an out-of-range access.
    auto inRange = [shared](int index) {
        return index >= 0 && size_t(index) < shared->basis.records.size();
    };
    // The headings carry their units; the numbers a decimal comma, as the table writes them.
    constexpr TextPair NoUnits{"", ""};
    // Captures out by reference and is called only within Columns; the cell function it stores
    // copies shared, inRange, the quantity and the number of places. The cell language is ignored,
    // and numbers are formatted with a decimal comma.
    auto quantity = [&](const TextPair& heading, RuleQuantity q, int places, const char* key,
                        double widthMm) {
        out.push_back({heading, NoUnits,
                       [shared, inRange, q, places](int index, int) {
                           if (!inRange(index)) return std::string();
                           return FigureText(shared->acceptance.values[size_t(index)][q], places,
                                             QLatin1Char(','))
                               .toStdString();
                       },
                       key, true, widthMm, CalibrationActivation::ColumnSource});
    };
    // The three corrected columns appear only with a calibration and the verdict column only with
    // rules. Both give four columns, a calibration alone three, rules alone one.
    if (calibration_) {
        quantity(acctext::CorrectedColumn, RuleQuantity::CorrectedDensity, 2, "corrected_density",
                 25);
        quantity(acctext::PorosityColumn, RuleQuantity::CorrectedPorosity, 1, "corrected_porosity",
                 22);
        quantity(acctext::CompactionColumn, RuleQuantity::CorrectedCompaction, 1,
                 "corrected_compaction", 22);
    }
    // Unlike the figures, the verdict text uses the language passed at each call, and its flag is
    // false where the figures' is true.
    if (rules_)
        out.push_back({acctext::VerdictColumn, NoUnits,
                       [shared, inRange](int index, int language) {
                           if (!inRange(index)) return std::string();
                           return TestVerdictText(shared->basis, shared->acceptance, size_t(index),
                                                  language)
                               .toStdString();
                       },
                       "rule_verdict", false, 20, CalibrationActivation::ColumnSource});
}

} // namespace vyz
