// vyz-convert calibrate SITES.csv [--fit offset|line] [-o CAL.json] [--force]
//     [--instrument TEXT] [--material TEXT] [--date YYYY-MM-DD] [--note TEXT]
//
// SITES.csv has one row per gauge reading: site, gauge density, core density. The readings of a
// site are averaged; its core density is given on at least one of its rows and rows that give it
// must agree. The fit is printed on standard output; -o writes the calibration file.
#include "cli/convert_calibrate.h"

#include "core/platform/staged_write.h"
#include "core/quality/calibration.h"
#include "core/record/text_pair.h"

#include <QFile>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>

namespace vyz {

namespace {

using analysis::CalibrationRecord;

// Usage follows every command-line error on standard error and opens the help on standard output;
// each TextPair holds the Russian text, then the English, and tr picks one.
const TextPair Usage{
    "Использование: vyz-convert calibrate МЕСТА.csv [--fit offset|line] [-o КАЛИБРОВКА.json]",
    "Usage: vyz-convert calibrate SITES.csv [--fit offset|line] [-o CALIBRATION.json]"};
const TextPair Help{
    "Калибровка прибора по кернам: поправка или прямая по местам кернов.\n"
    "\n"
    "МЕСТА.csv: одна строка на отсчет прибора: место, плотность прибора, плотность керна\n"
    "(кг/м^3; разделитель запятая, точка с запятой или табуляция). Отсчеты места усредняются;\n"
    "плотность керна указывается хотя бы в одной строке места и во всех строках одна и та же.\n"
    "«-» вместо файла: стандартный ввод.\n"
    "\n"
    "      --fit offset|line  поправка (керн - прибор, по умолчанию) или прямая керн = a + b × "
    "прибор\n"
    "  -o, --output ФАЙЛ      записать калибровку в файл JSON\n"
    "      --force            заменить существующий файл\n"
    "      --instrument ТЕКСТ прибор (заводской номер)\n"
    "      --material ТЕКСТ   материал или смесь\n"
    "      --date ГГГГ-ММ-ДД  дата отбора кернов\n"
    "      --note ТЕКСТ       примечание\n"
    "      --lang ru|en       язык\n"
    "  -h, --help             эта справка\n"
    "\n"
    "Коды завершения: 0 - готово, 1 - ошибка входных данных или записи, 2 - ошибка в командной "
    "строке.\n",
    "Calibration of the gauge to cores: an offset or a line through the core sites.\n"
    "\n"
    "SITES.csv: one row per gauge reading: site, gauge density, core density (kg/m^3; separated\n"
    "by commas, semicolons or tabs). A site's readings are averaged; its core density is given on\n"
    "at least one of its rows, and is the same on every row that gives it. \"-\" for the file:\n"
    "standard input.\n"
    "\n"
    "      --fit offset|line  an offset (core - gauge, the default) or a line core = a + b × "
    "gauge\n"
    "  -o, --output FILE      write the calibration to a JSON file\n"
    "      --force            replace an existing file\n"
    "      --instrument TEXT  the instrument (serial number)\n"
    "      --material TEXT    material or mix\n"
    "      --date YYYY-MM-DD  date the cores were cut\n"
    "      --note TEXT        a note\n"
    "      --lang ru|en       language\n"
    "  -h, --help             this help\n"
    "\n"
    "Exit codes: 0 done, 1 the input or the output failed, 2 wrong command line.\n"};
// These messages hold %1 and %2 placeholders that QString::arg fills in order; CannotRead, for
// example, gets the path and then the reason.
const TextPair UnknownOption{"неизвестный ключ %1", "unknown option %1"};
const TextPair NeedsValue{"ключу %1 нужно значение", "option %1 needs a value"};
const TextPair BadValue{"недопустимое значение «%1» ключа %2", "invalid value \"%1\" for %2"};
const TextPair OneInput{"нужен ровно один файл мест кернов",
                        "exactly one file of core sites needed"};
const TextPair CannotRead{"не удается прочитать %1: %2", "cannot read %1: %2"};
const TextPair NoFit{"%1: калибровка не получилась: %2", "%1: no calibration: %2"};
const TextPair Exists{"%1 уже существует (--force заменяет)", "%1 exists (--force replaces it)"};
const TextPair CannotWrite{"не удается записать %1: %2", "cannot write %1: %2"};
const TextPair Written{"калибровка записана: %1", "calibration written: %1"};

// The language read by tr, and so by every message in this file; RunCalibrate sets it before
// parsing, and 1 (English) holds until then.
int lang = 1;

QString tr(const TextPair& pair) {
    return QString::fromUtf8(pair.in(lang));
}

// Diagnostics go to standard error with the program's prefix, so standard output carries only the
// help or the fit report.
void say(const QString& line) {
    std::fprintf(stderr, "vyz-convert: %s\n", line.toLocal8Bit().constData());
}

// Says the reason and the usage line, then ends the process with exit code 2; nothing after the
// call runs, so callers need no return.
[[noreturn]] void usageError(const QString& line) {
    say(line);
    std::fprintf(stderr, "%s\n", tr(Usage).toLocal8Bit().constData());
    std::exit(2);
}

// "-" reads standard input and any other path opens the named file; a failed open or read is said
// with the path and the device's error text, and RunCalibrate turns the false into exit code 1.
bool readInput(const std::string& path, QByteArray& bytes) {
    QFile file;
    const bool ok = path == "-" ? file.open(stdin, QIODevice::ReadOnly)
                                : (file.setFileName(QFile::decodeName(path.c_str())),
                                   file.open(QIODevice::ReadOnly));
    if (ok) {
        // One byte more than the limit is enough to tell a file that is too large.
        bytes = file.read(analysis::MaxInputBytes + 1);
        if (file.error() == QFileDevice::NoError) return true;
    }
    say(tr(CannotRead).arg(QFile::decodeName(path.c_str()), file.errorString()));
    return false;
}

} // namespace

// Parses the options into a new calibration record, reads the sites, fits them, prints the fit
// report and only then, with -o, writes the JSON. Because the report comes first, an existing
// output without --force still shows the report but exits with 1.
int RunCalibrate(int argc, char** argv, int language) {
    lang = language;
    std::string input, output;
    bool force = false, haveInput = false, endOfOptions = false;
    // Fields that no option sets keep the defaults of NewCalibration; a repeated option overwrites
    // its earlier value.
    CalibrationRecord record = analysis::NewCalibration();
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // "--name value" or "--name=value".
        auto value = [&](const char* name, std::string& out) {
            const size_t n = std::strlen(name);
            if (arg.compare(0, n, name) != 0) return false;
            if (arg.size() > n && arg[n] == '=') {
                out = arg.substr(n + 1);
                return true;
            }
            if (arg.size() != n) return false;
            // An option at the end with no value is a usage error, not an empty value.
            if (i + 1 >= argc) usageError(tr(NeedsValue).arg(QString::fromLocal8Bit(name)));
            out = argv[++i];
            return true;
        };
        std::string v;
        // A lone "-", an empty argument, anything not starting with '-' and everything after "--"
        // are the input; a second one is a usage error.
        if (endOfOptions || arg.empty() || arg[0] != '-' || arg == "-") {
            if (haveInput) usageError(tr(OneInput));
            input = arg;
            haveInput = true;
        } else if (arg == "--") {
            endOfOptions = true;
        } else if (arg == "-h" || arg == "--help") {
            std::printf("%s\n\n%s", tr(Usage).toLocal8Bit().constData(),
                        tr(Help).toLocal8Bit().constData());
            return 0;
        } else if (arg == "--force") {
            force = true;
        } else if (value("--lang", v)) {
            // taken before the subcommand was chosen
        } else if (value("-o", v) || value("--output", v)) {
            output = v;
        } else if (value("--fit", v)) {
            if (v == "offset")
                record.kind = analysis::FitKind::Offset;
            else if (v == "line")
                record.kind = analysis::FitKind::Line;
            else
                usageError(tr(BadValue).arg(QString::fromLocal8Bit(v.c_str()), "--fit"));
        } else if (value("--instrument", v)) {
            record.instrument = QString::fromLocal8Bit(v.c_str());
        } else if (value("--material", v)) {
            record.material = QString::fromLocal8Bit(v.c_str());
        } else if (value("--note", v)) {
            record.note = QString::fromLocal8Bit(v.c_str());
        } else if (value("--date", v)) {
            // Only ISO text naming a real calendar day gives a valid QDate; anything else exits
            // with code 2.
            record.date = QDate::fromString(QString::fromLocal8Bit(v.c_str()), Qt::ISODate);
            if (!record.date.isValid())
                usageError(tr(BadValue).arg(QString::fromLocal8Bit(v.c_str()), "--date"));
        } else {
            usageError(tr(UnknownOption).arg(QString::fromLocal8Bit(arg.c_str())));
        }
    }
    if (!haveInput) usageError(tr(OneInput));

    QByteArray bytes;
    if (!readInput(input, bytes)) return 1;
    const QString inputName = QFile::decodeName(input.c_str());
    const analysis::SitesFromCsv read = analysis::ReadSitesCsv(bytes);
    // Sites that cannot be read end with code 1, and so does an unusable fit below; in both cases
    // nothing goes to standard output.
    if (read.problem) {
        say(inputName + QStringLiteral(": ") + read.problem.Text(lang));
        return 1;
    }
    record.sites = read.sites;
    const analysis::CalibrationFit fit = record.Fit();
    if (!fit.Usable()) {
        say(tr(NoFit).arg(inputName, analysis::FitStatusText(fit, record.sites, lang)));
        return 1;
    }
    // Flushed so the whole report is out before any later message on standard error.
    std::fputs(analysis::FitReportText(fit, record.sites, lang).toUtf8().constData(), stdout);
    std::fflush(stdout);
    if (output.empty()) return 0;

    const QString target = QFile::decodeName(output.c_str());
    struct stat st {};
    // lstat does not follow links, so any entry of that name, even a dangling symbolic link, stops
    // the write unless --force is given.
    if (!force && ::lstat(output.c_str(), &st) == 0) {
        say(tr(Exists).arg(target));
        return 1;
    }
    QString error;
    // The JSON holds the whole record: the fit kind, the labels from the options and the sites
    // read from the CSV.
    if (!WriteStaged(target, analysis::CalibrationToJson(record), &error)) {
        say(tr(CannotWrite).arg(target, error));
        return 1;
    }
    say(tr(Written).arg(target));
    return 0;
}

} // namespace vyz
