/*
 * Fits gauge densities to laboratory core densities and carries the fit through text, CSV and
 * JSON. FitCalibration checks every site, averages each site's readings, and fits an offset or a
 * least-squares line from centred sums. It then fills each SiteFit with its fitted value, residual
 * and deleted residual; PredictionHalfWidth, Advice and Outliers only read that result.
 * DescribeFit turns a fit into a title, a table and figure lines, and FitReportText lays those out
 * as aligned plain text. ReadSitesCsv builds sites from CSV rows. CalibrationToJson writes a
 * record with its fit's figures, and CalibrationFromJson recomputes the fit from the sites it
 * reads and compares it with those figures before it accepts the record.
 */
#include "core/quality/calibration.h"

#include "core/quality/calibration_texts.h"
#include "core/quality/lot_statistics.h"
#include "core/record/record_text.h"

#include <QHash>
#include <QJsonArray>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QUuid>
#include <algorithm>
#include <boost/math/distributions/students_t.hpp>
#include <charconv>
#include <cmath>

namespace vyz::analysis {

namespace {

// Bounds on input: sites per calibration, readings per site, and the lengths of a site name and of
// the note; both CSV and JSON reading enforce them.
constexpr int MaxSites = 1000;
constexpr int MaxReadings = 100;
constexpr int MaxName = 100;
constexpr int MaxText = 4000;
constexpr char Format[] = "vyz-calibration";
constexpr int FormatVersion = 1;
// Indexed by int(FitKind), so the order must stay Offset, Line; the list handed to the JSON choice
// reader ends in nullptr.
constexpr const char* KindNames[] = {"offset", "line", nullptr};

// Every density, gauge or core, must pass this test: NaN, infinities, zero and negative values are
// refused.
bool positiveDensity(double v) {
    return std::isfinite(v) && v > 0;
}

// The upper 2.5 % point of Student's t, which is the two-sided 95 % factor; for 4 degrees of
// freedom it is about 2.776. Callers pass at least 1.
double studentT975(int degreesOfFreedom) {
    const boost::math::students_t_distribution<double> t(degreesOfFreedom);
    return boost::math::quantile(boost::math::complement(t, 0.025));
}

// The residual of site i over its standard deviation estimated without it: s_(i)^2 =
// (SSE - e^2 / (1 - h)) / (df - 1), t = e / (s_(i) sqrt(1 - h)).
double deletedResidual(double e, double leverage, double sse, int df, double scale) {
    // 1 - h is the share of the residual's variance left by the site's leverage h. At h = 1 the
    // fit passes through the site whatever its value. Below 2 degrees of freedom nothing remains
    // to estimate s_(i). Both cases give NaN.
    const double rest = 1 - leverage;
    if (df < 2 || rest <= 1e-10) return NotANumber;
    const double variance = sse / df;
    // Every site on the fit (to rounding): no residual to speak of.
    if (variance <= (1e-9 * scale) * (1e-9 * scale)) return 0;
    // SSE minus this site's share cannot be negative in exact arithmetic, so rounding below zero
    // is clamped.
    const double left = std::max(0.0, (sse - e * e / rest) / (df - 1));
    // The other sites lie on a fit exactly and this one does not.
    if (left <= 1e-12 * variance) return std::copysign(std::numeric_limits<double>::infinity(), e);
    // Example: e = 1, h = 0.2, SSE = 4, df = 4 gives s_(i)^2 = (4 - 1/0.8) / 3 ≈ 0.917 and t = 1 /
    // sqrt(0.917 * 0.8) ≈ 1.17.
    return e / std::sqrt(left * rest);
}

} // namespace

// Plain arithmetic mean; FitCalibration refuses an empty site before it ever asks for this mean.
double CalibrationSite::GaugeMean() const {
    if (readings.empty()) return NotANumber;
    double sum = 0;
    for (double r : readings)
        sum += r;
    return sum / double(readings.size());
}

CalibrationFit FitCalibration(const std::vector<CalibrationSite>& sites, FitKind kind) {
    CalibrationFit f;
    f.kind = kind;
    // With no sites the fit keeps its default status NoSites and n = 0.
    if (sites.empty()) return f;
    // badSite is set before each check, so a refusal reports the index of the site that caused it.
    // The first failing site wins, and empty readings are reported before bad values.
    for (size_t i = 0; i < sites.size(); ++i) {
        f.badSite = int(i);
        if (sites[i].readings.empty()) {
            f.status = FitStatus::NoReadings;
            return f;
        }
        const bool good =
            positiveDensity(sites[i].core) &&
            std::all_of(sites[i].readings.begin(), sites[i].readings.end(), positiveDensity);
        if (!good) {
            f.status = FitStatus::BadValue;
            return f;
        }
    }
    f.badSite = -1;
    const int n = int(sites.size());
    const int parameters = kind == FitKind::Offset ? 1 : 2;
    // An offset needs one site and a line two. A single-site offset is still Usable, but it has no
    // degrees of freedom, so its spread figures stay NaN.
    if (kind == FitKind::Line && n < 2) {
        f.status = FitStatus::TooFewForLine;
        return f;
    }

    f.n = n;
    f.sites.resize(size_t(n));
    double meanX = 0, meanY = 0, meanDifference = 0, scale = 0;
    for (int i = 0; i < n; ++i) {
        SiteFit& s = f.sites[size_t(i)];
        s.gauge = sites[size_t(i)].GaugeMean();
        s.readings = int(sites[size_t(i)].readings.size());
        s.core = sites[size_t(i)].core;
        meanX += s.gauge;
        meanY += s.core;
        meanDifference += s.core - s.gauge;
        // scale is the largest density seen; it makes the zero tests below relative to the size of
        // the data.
        scale = std::max({scale, s.core, s.gauge});
    }
    meanX /= n;
    meanY /= n;
    meanDifference /= n;
    // Centred sums: no loss of precision on densities of similar size.
    double sxx = 0, sxy = 0, syy = 0;
    for (const SiteFit& s : f.sites) {
        sxx += (s.gauge - meanX) * (s.gauge - meanX);
        sxy += (s.gauge - meanX) * (s.core - meanY);
        syy += (s.core - meanY) * (s.core - meanY);
    }
    f.meanGauge = meanX;
    f.gaugeSxx = sxx;

    // Offset example: gauge means 2300 and 2310 with cores 2320 and 2325 give differences 20 and
    // 15, an intercept of 17.5 and residuals +2.5 and -2.5.
    if (kind == FitKind::Offset) {
        f.intercept = meanDifference;
        f.slope = 1;
    } else {
        // Gauge means that differ by less than a millionth of a kg/m^3 are one value.
        if (sxx <= n * (1e-9 * scale) * (1e-9 * scale)) {
            // A failed line keeps neither sites nor n, so DescribeFit and the JSON writer find no
            // table or figures.
            f.status = FitStatus::NoGaugeSpread;
            f.n = 0;
            f.sites.clear();
            return f;
        }
        f.slope = sxy / sxx;
        f.intercept = meanY - f.slope * meanX;
        // When every core is equal, syy is 0 and rSquared stays NaN.
        if (syy > 0) f.rSquared = sxy * sxy / (sxx * syy);
    }

    double sse = 0;
    for (SiteFit& s : f.sites) {
        s.fitted = f.Corrected(s.gauge);
        // For the offset this equals core - fitted, but it is taken from the differences already
        // averaged above.
        s.residual =
            kind == FitKind::Offset ? (s.core - s.gauge) - meanDifference : s.core - s.fitted;
        sse += s.residual * s.residual;
    }
    // df = n - p. At df = 0 (one offset site, or two line sites) residualSd, tQuantile and the
    // standard errors stay NaN.
    const int df = n - parameters;
    if (df >= 1) {
        f.residualSd = std::sqrt(sse / df);
        f.tQuantile = studentT975(df);
        // For the line this is the standard error of the fitted value at the mean gauge, where the
        // slope's term vanishes.
        f.standardError = f.residualSd / std::sqrt(double(n));
        if (kind == FitKind::Line) f.slopeStandardError = f.residualSd / std::sqrt(sxx);
    }
    for (SiteFit& s : f.sites) {
        // Leverage is 1/n for the offset. The line adds (x - mean)^2 / Sxx, so a site far from the
        // others in gauge has a larger h and its residual is divided by a smaller sqrt(1 - h).
        double leverage = 1.0 / n;
        if (kind == FitKind::Line) leverage += (s.gauge - meanX) * (s.gauge - meanX) / sxx;
        s.studentized = deletedResidual(s.residual, leverage, sse, df, scale);
        // NaN compares false here, so an undefined residual never marks an outlier, while an
        // infinite one always does.
        s.outlier = std::fabs(s.studentized) > OutlierLimit;
    }
    f.status = FitStatus::Ok;
    return f;
}

double CalibrationFit::PredictionHalfWidth(double gauge) const {
    // Adds one new core's own variance (the 1) to the fit's uncertainty at gauge. Example: an
    // offset with residualSd 10, n = 5 and t(4) ≈ 2.776 gives 2.776 * 10 * sqrt(1.2) ≈ 30.4.
    if (!Usable() || !std::isfinite(residualSd)) return NotANumber;
    double spread = 1 + 1.0 / n;
    if (kind == FitKind::Line) spread += (gauge - meanGauge) * (gauge - meanGauge) / gaugeSxx;
    return tQuantile * residualSd * std::sqrt(spread);
}

SiteAdvice CalibrationFit::Advice() const {
    // Fewer than 3 sites gives a warning, 3 or 4 a note, and 5 or more nothing.
    if (n < FewSitesWarning) return SiteAdvice::Warning;
    if (n < FewSitesNote) return SiteAdvice::Note;
    return SiteAdvice::None;
}

int CalibrationFit::Outliers() const {
    return int(
        std::count_if(sites.begin(), sites.end(), [](const SiteFit& s) { return s.outlier; }));
}

namespace {

QString siteName(const std::vector<CalibrationSite>& sites, int index) {
    return index >= 0 && size_t(index) < sites.size() ? sites[size_t(index)].name : QString();
}

// A number as the program writes it (decimal comma); a dash where there is none.
QString number(double v, int places, int lang, bool sign = false) {
    // NaN prints the language's not-defined text, and infinities print a sign and ∞, because
    // deleted residuals can be infinite.
    if (std::isnan(v)) return QString::fromUtf8(caltext::NotDefined.in(lang));
    if (std::isinf(v)) return v > 0 ? QStringLiteral("∞") : QStringLiteral("-∞");
    // places is clamped to 0..4 to pick one of these pictures.
    static const char* const pictures[] = {"#0", "#0.0", "#0.00", "#0.000", "#0.0000"};
    QString text = QString::fromStdString(FormatPicture(v, pictures[std::clamp(places, 0, 4)]));
    // A value whose text holds only zeros gets no plus sign, so a residual that rounds to zero
    // does not read as positive.
    const bool zero = !text.contains(QRegularExpression(QStringLiteral("[1-9]")));
    if (sign && !zero && !text.startsWith(QLatin1Char('-'))) text.prepend(QLatin1Char('+'));
    return text;
}

QString tr(const TextPair& pair, int lang) {
    return QString::fromUtf8(pair.in(lang));
}

} // namespace

QString FitStatusText(const CalibrationFit& fit, const std::vector<CalibrationSite>& sites,
                      int lang) {
    // Ok has no text. The cases that name a site fill %1 with the site at badSite, or with an
    // empty name when that index is out of range.
    switch (fit.status) {
    case FitStatus::Ok:
        return {};
    case FitStatus::NoSites:
        return tr(caltext::NoSites, lang);
    case FitStatus::NoReadings:
        return tr(caltext::NoReadings, lang).arg(siteName(sites, fit.badSite));
    case FitStatus::BadValue:
        return tr(caltext::BadValue, lang).arg(siteName(sites, fit.badSite));
    case FitStatus::TooFewForLine:
        return tr(caltext::TooFewForLine, lang);
    case FitStatus::NoGaugeSpread:
        return tr(caltext::NoGaugeSpread, lang);
    }
    // Reached only for a value outside the enum.
    return {};
}

FitDescription DescribeFit(const CalibrationFit& fit, const std::vector<CalibrationSite>& sites,
                           int lang) {
    FitDescription d;
    // An unusable fit is described by its status text alone, with no table and no figures.
    if (!fit.Usable()) {
        d.title = FitStatusText(fit, sites, lang);
        return d;
    }
    d.title = tr(fit.kind == FitKind::Offset ? caltext::OffsetTitle : caltext::LineTitle, lang)
                  .arg(fit.n);
    // Eight columns; the last, with an empty heading, holds only the outlier mark.
    d.columns = {tr(caltext::SiteColumn, lang),        tr(caltext::ReadingsColumn, lang),
                 tr(caltext::GaugeColumn, lang),       tr(caltext::CoreColumn, lang),
                 tr(caltext::FittedColumn, lang),      tr(caltext::ResidualColumn, lang),
                 tr(caltext::StudentizedColumn, lang), QString()};
    for (size_t i = 0; i < fit.sites.size(); ++i) {
        const SiteFit& s = fit.sites[i];
        // fit.sites keeps the order of sites, so index i names the matching site.
        d.rows.push_back({siteName(sites, int(i)), QString::number(s.readings),
                          number(s.gauge, 2, lang), number(s.core, 2, lang),
                          number(s.fitted, 2, lang), number(s.residual, 2, lang, true),
                          number(s.studentized, 2, lang, true),
                          s.outlier ? tr(caltext::OutlierMark, lang) : QString()});
    }
    QStringList& out = d.figures;
    if (fit.kind == FitKind::Offset)
        out << tr(caltext::OffsetFigure, lang).arg(number(fit.intercept, 2, lang, true));
    else
        out << tr(caltext::InterceptFigure, lang)
                   .arg(number(fit.intercept, 2, lang), number(fit.slope, 4, lang),
                        number(fit.slopeStandardError, 4, lang));
    // Degrees of freedom are recomputed as in FitCalibration. Below 1 no spread can be stated, and
    // one note takes the place of the spread and prediction lines.
    const int df = fit.n - (fit.kind == FitKind::Offset ? 1 : 2);
    if (df < 1) {
        out << tr(caltext::NoSpreadYet, lang);
    } else {
        out << tr(caltext::SdFigure, lang).arg(number(fit.residualSd, 2, lang)).arg(df);
        out << tr(fit.kind == FitKind::Offset ? caltext::SeOffsetFigure : caltext::SeLineFigure,
                  lang)
                   .arg(number(fit.standardError, 2, lang));
    }
    if (fit.kind == FitKind::Line)
        out << tr(caltext::RSquaredFigure, lang).arg(number(fit.rSquared, 4, lang));
    // The prediction interval is given at the mean gauge, where a line's interval is narrowest; an
    // offset's interval has the same width at every gauge.
    if (df >= 1)
        out << tr(caltext::PredictionFigure, lang)
                   .arg(number(fit.PredictionHalfWidth(fit.meanGauge), 2, lang),
                        number(fit.meanGauge, 2, lang), number(fit.tQuantile, 3, lang));
    if (fit.Advice() == SiteAdvice::Warning)
        out << tr(caltext::FewSitesWarningText, lang);
    else if (fit.Advice() == SiteAdvice::Note)
        out << tr(caltext::FewSitesNoteText, lang);
    // One line per outlier, in site order, giving its deleted residual and the limit.
    for (size_t i = 0; i < fit.sites.size(); ++i)
        if (fit.sites[i].outlier)
            out << tr(caltext::OutlierText, lang)
                       .arg(siteName(sites, int(i)), number(fit.sites[i].studentized, 2, lang),
                            number(OutlierLimit, 1, lang));
    return d;
}

QString FitReportText(const CalibrationFit& fit, const std::vector<CalibrationSite>& sites,
                      int lang) {
    const FitDescription d = DescribeFit(fit, sites, lang);
    // An unusable fit is reported as its status text on one line.
    if (!fit.Usable()) return d.title + QLatin1Char('\n');
    QString out = d.title + QLatin1String("\n\n");

    // The sites' table, columns as wide as their widest cell, numbers to the right.
    std::vector<QStringList> rows{d.columns};
    rows.insert(rows.end(), d.rows.begin(), d.rows.end());
    // Each column is as wide as its widest cell, heading included.
    std::vector<qsizetype> width(rows.front().size(), 0);
    for (const QStringList& row : rows)
        for (qsizetype c = 0; c < row.size(); ++c)
            width[size_t(c)] = std::max(width[size_t(c)], row[c].size());
    for (size_t r = 0; r < rows.size(); ++r) {
        QString line;
        for (qsizetype c = 0; c < rows[r].size(); ++c) {
            // The heading row and the first and last columns are left-aligned, and the numbers
            // between them are right-aligned.
            const bool left = c == 0 || c == rows[r].size() - 1 || r == 0;
            if (c > 0) line += QLatin1String("  ");
            line += left ? rows[r][c].leftJustified(width[size_t(c)])
                         : rows[r][c].rightJustified(width[size_t(c)]);
        }
        // Padding at the end of a line, such as an empty outlier column, is removed.
        while (line.endsWith(QLatin1Char(' ')))
            line.chop(1);
        out += line + QLatin1Char('\n');
    }
    out += QLatin1Char('\n');
    for (const QString& figure : d.figures)
        out += figure + QLatin1Char('\n');
    return out;
}

// Site lists.

namespace {

// The rows of CSV text: fields split at `separator` outside double quotes ("" stands for a quote),
// each row with the line it starts on. False when a quote is left open (`line` says where).
struct CsvRow {
    QStringList fields;
    int line = 0;
};
// openLine is updated each time a quote opens, so on failure it holds the line of the last quote
// opened.
bool splitCsv(const QString& text, QChar separator, std::vector<CsvRow>& rows, int& openLine) {
    CsvRow row;
    QString field;
    int line = 1;
    row.line = 1;
    bool quoted = false, atFieldStart = true;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c == QLatin1Char('"')) {
                // Inside quotes, a doubled quote stands for one literal quote.
                if (i + 1 < text.size() && text[i + 1] == QLatin1Char('"')) {
                    field += c;
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                // A line break inside quotes stays in the field but still advances the count, so
                // later rows report their true lines.
                if (c == QLatin1Char('\n')) ++line;
                field += c;
            }
            continue;
        }
        // A quote opens a quoted part only at the start of a field; anywhere else it is kept as
        // text.
        if (c == QLatin1Char('"') && atFieldStart) {
            quoted = true;
            openLine = line;
            atFieldStart = false;
        } else if (c == separator) {
            row.fields << field;
            field.clear();
            atFieldStart = true;
        } else if (c == QLatin1Char('\n') || c == QLatin1Char('\r')) {
            // CRLF, LF and a lone CR each end one row.
            if (c == QLatin1Char('\r') && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n'))
                ++i;
            row.fields << field;
            rows.push_back(row);
            field.clear();
            // The next row starts on the line after the break.
            row = CsvRow{{}, ++line};
            atFieldStart = true;
        } else {
            field += c;
            atFieldStart = false;
        }
    }
    if (quoted) return false;
    // Keeps a last row that has no final line break; text that ends with a break adds no empty
    // row.
    if (!field.isEmpty() || !row.fields.isEmpty()) {
        row.fields << field;
        rows.push_back(row);
    }
    return true;
}

// A density field: a finite number above zero, with a decimal point or comma.
std::optional<double> density(QString text) {
    // With the comma replaced, both 2345,6 and 2345.6 read as 2345.6; a field such as 2.345,6
    // becomes 2.345.6 and does not parse.
    text.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double v = text.toDouble(&ok);
    if (!ok || !positiveDensity(v)) return std::nullopt;
    return v;
}

} // namespace

SitesFromCsv ReadSitesCsv(const QByteArray& bytes) {
    SitesFromCsv out;
    // Every refusal clears the sites collected so far and returns the result with the problem and,
    // where known, the row's line.
    auto fail = [&](const TextPair& text, ProblemArgs args = {}, int line = 0) {
        out.sites.clear();
        out.problem = MakeProblem(text, std::move(args), line);
        return out;
    };
    if (bytes.size() > MaxInputBytes)
        return fail(caltext::TooLarge, {QString::number(MaxInputBytes >> 20)});
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder(bytes);
    // Bytes that are not valid UTF-8 are refused.
    if (decoder.hasError()) return fail(caltext::CsvNotText);
    // A leading byte order mark is dropped so that it does not become part of the first field.
    if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);

    // The first line decides the separator: a semicolon or a tab where it has one, else a comma.
    const QString first = text.left(text.indexOf(QLatin1Char('\n')));
    // Without a line break, indexOf gives -1 and left(-1) returns the whole text, so a one-line
    // file decides from itself. A semicolon wins over a tab.
    const QChar separator = first.contains(QLatin1Char(';'))    ? QLatin1Char(';')
                            : first.contains(QLatin1Char('\t')) ? QLatin1Char('\t')
                                                                : QLatin1Char(',');
    std::vector<CsvRow> rows;
    int openLine = 0;
    if (!splitCsv(text, separator, rows, openLine)) return fail(caltext::CsvQuote, {}, openLine);

    QHash<QString, int> index;
    // coreLine[i] is the line on which site i's core density was first given, and 0 while none has
    // been. Rows count from 1, so 0 is never a real line.
    std::vector<int> coreLine;
    bool firstRow = true;
    for (CsvRow& row : rows) {
        for (QString& f : row.fields)
            f = f.trimmed();
        // Empty fields at the end (a spreadsheet's trailing separators) and empty rows count for
        // nothing.
        while (!row.fields.isEmpty() && row.fields.last().isEmpty())
            row.fields.removeLast();
        if (row.fields.isEmpty()) continue;
        // A heading names its columns: its gauge field does not even begin like a number.
        const bool heading =
            firstRow &&
            (row.fields.size() < 2 || row.fields[1].isEmpty() ||
             !(row.fields[1][0].isDigit() || QStringLiteral("+-.,").contains(row.fields[1][0])));
        // Only the first non-empty row can be a heading: "site;gauge;core" is skipped, while
        // "A;2345,6;2401" is data.
        firstRow = false;
        if (heading) continue;
        // Each data row has a site and a gauge density, and optionally a core density.
        if (row.fields.size() < 2 || row.fields.size() > 3)
            return fail(caltext::CsvFields, {}, row.line);
        const QString& name = row.fields[0];
        if (name.isEmpty()) return fail(caltext::CsvNoSite, {}, row.line);
        if (name.size() > MaxName)
            return fail(caltext::FieldTooLong, {name.left(20), QString::number(MaxName)}, row.line);
        const std::optional<double> gauge = density(row.fields[1]);
        if (!gauge) return fail(caltext::CsvGauge, {row.fields[1]}, row.line);
        std::optional<double> core;
        // An empty third field means this row gives no core; the site may get it from another row.
        if (row.fields.size() == 3 && !row.fields[2].isEmpty()) {
            core = density(row.fields[2]);
            if (!core) return fail(caltext::CsvCore, {row.fields[2]}, row.line);
        }
        auto found = index.constFind(name);
        // Sites keep the order of their first rows, and the hash maps each name to its place.
        if (found == index.constEnd()) {
            if (int(out.sites.size()) >= MaxSites)
                return fail(caltext::CsvTooMany,
                            {QString::number(MaxSites), QString::number(MaxReadings)}, row.line);
            found = index.insert(name, int(out.sites.size()));
            out.sites.push_back({name, {}, NotANumber});
            coreLine.push_back(0);
        }
        CalibrationSite& site = out.sites[size_t(*found)];
        if (int(site.readings.size()) >= MaxReadings)
            return fail(caltext::CsvTooMany,
                        {QString::number(MaxSites), QString::number(MaxReadings)}, row.line);
        site.readings.push_back(*gauge);
        if (core) {
            int& given = coreLine[size_t(*found)];
            // Core densities are compared as numbers, so 2401 and 2401,0 agree. 2401 against 2402
            // is refused, with both values and the earlier line.
            if (given && site.core != *core)
                return fail(caltext::CsvCoreConflict,
                            {name, row.fields[2], QString::number(site.core, 'g', 15),
                             QString::number(given)},
                            row.line);
            if (!given) given = row.line;
            site.core = *core;
        }
    }
    // Only headings or empty rows were found, so nothing was read.
    if (out.sites.empty()) return fail(caltext::CsvEmpty);
    // Every site needs a core density from at least one of its rows.
    for (size_t i = 0; i < out.sites.size(); ++i)
        if (!coreLine[i]) return fail(caltext::CsvNoCore, {out.sites[i].name});
    return out;
}

// Records and their versions.

bool CalibrationRecord::SameContent(const CalibrationRecord& o) const {
    // Sites are compared by the defaulted CalibrationSite equality: name, readings in order, and
    // core.
    return instrument == o.instrument && material == o.material && date == o.date &&
           note == o.note && kind == o.kind && sites == o.sites;
}

CalibrationRecord NewCalibration() {
    CalibrationRecord r;
    r.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    return r;
}

std::optional<CalibrationRecord> Revise(const CalibrationRecord& current,
                                        const CalibrationRecord& edited) {
    // An edit with the same content as current makes no version.
    if (edited.SameContent(current)) return std::nullopt;
    CalibrationRecord next = edited;
    // The id is taken from current whatever edited carries, and the version becomes one above
    // current's.
    next.id = current.id;
    next.version = current.version + 1;
    return next;
}

bool Replaces(const CalibrationRecord& newer, const CalibrationRecord& older) {
    // Only the same id in a strictly later version replaces a record; a different id never does.
    return newer.id == older.id && newer.version > older.version;
}

namespace {

// The figures a file keeps beside its sites; recomputed on reading and compared.
struct Figure {
    const char* key;
    // A member pointer into the fit, so writing and checking both walk one list of keys and
    // members.
    double CalibrationFit::*member;
};
constexpr Figure Figures[] = {
    {"intercept", &CalibrationFit::intercept},
    {"slope", &CalibrationFit::slope},
    {"residualSd", &CalibrationFit::residualSd},
    {"standardError", &CalibrationFit::standardError},
    {"slopeStandardError", &CalibrationFit::slopeStandardError},
    {"rSquared", &CalibrationFit::rSquared},
};

QJsonValue jsonNumber(double v) {
    // JSON has no NaN or infinity, so non-finite values are written as null.
    return std::isfinite(v) ? QJsonValue(v) : QJsonValue(QJsonValue::Null);
}

bool sameFigure(double stored, double computed) {
    // Two NaNs agree, since an offset's slope error and R^2 are NaN on both sides; a NaN against a
    // number does not agree.
    if (std::isnan(stored) || std::isnan(computed))
        return std::isnan(stored) && std::isnan(computed);
    // The tolerance is 1e-9 of the larger magnitude, with 1e-9 as a floor. For an intercept of
    // 17.5, a difference of up to 1.75e-8 passes.
    return std::fabs(stored - computed) <=
           1e-9 * std::max({1.0, std::fabs(stored), std::fabs(computed)});
}

} // namespace

QByteArray CalibrationToJson(const CalibrationRecord& r) {
    QJsonObject o;
    o.insert(QStringLiteral("id"), r.id);
    o.insert(QStringLiteral("version"), r.version);
    o.insert(QStringLiteral("instrument"), r.instrument);
    o.insert(QStringLiteral("material"), r.material);
    // An unknown date is written as null.
    o.insert(QStringLiteral("date"), r.date.isValid() ? QJsonValue(r.date.toString(Qt::ISODate))
                                                      : QJsonValue(QJsonValue::Null));
    o.insert(QStringLiteral("note"), r.note);
    o.insert(QStringLiteral("fit"), QLatin1String(KindNames[int(r.kind)]));
    QJsonArray sites;
    for (const CalibrationSite& s : r.sites) {
        QJsonArray readings;
        for (double v : s.readings)
            readings.append(jsonNumber(v));
        sites.append(QJsonObject{{QStringLiteral("name"), s.name},
                                 {QStringLiteral("readings"), readings},
                                 {QStringLiteral("core"), jsonNumber(s.core)}});
    }
    o.insert(QStringLiteral("sites"), sites);
    // The fit is recomputed here, and only a usable fit adds the figures object, holding its site
    // count and each entry of Figures.
    const CalibrationFit fit = r.Fit();
    if (fit.Usable()) {
        QJsonObject figures{{QStringLiteral("sites"), fit.n}};
        for (const Figure& f : Figures)
            figures.insert(QLatin1String(f.key), jsonNumber(fit.*f.member));
        o.insert(QStringLiteral("figures"), figures);
    }
    return WriteJsonDocument(o, Format, FormatVersion);
}

std::optional<CalibrationRecord> CalibrationFromJson(const QByteArray& bytes, Problem* problem) {
    Problem local;
    // Problems go to the caller's object, or to a local one when the caller gives none, so every
    // failure path has somewhere to write.
    Problem* p = problem ? problem : &local;
    *p = {};
    const std::optional<QJsonObject> object =
        ReadJsonDocument(bytes, Format, FormatVersion, caltext::NotCalibration, p);
    if (!object) return std::nullopt;
    JsonFields top(*object, {}, p);
    CalibrationRecord r;
    r.id = top.String("id", 64, true);
    // An id made only of spaces counts as missing.
    if (!top.Failed() && r.id.trimmed().isEmpty())
        top.Fail(caltext::FieldMissing, {top.Name("id")});
    // version falls back to 1 and the fit kind to the offset when their readers give no value.
    r.version = top.Integer("version", 1, 1000000).value_or(1);
    r.instrument = top.String("instrument", MaxName * 2, false);
    r.material = top.String("material", MaxName * 2, false);
    const QString date = top.String("date", 10, false);
    if (!top.Failed() && !date.isEmpty()) {
        r.date = QDate::fromString(date, Qt::ISODate);
        if (!r.date.isValid()) top.Fail(caltext::BadDate, {top.Name("date"), date});
    }
    r.note = top.String("note", MaxText, false);
    r.kind = FitKind(top.Choice("fit", KindNames).value_or(0));
    const std::optional<QJsonArray> sites = top.Array("sites", MaxSites, true);
    const std::optional<QJsonObject> figures = top.Object("figures", true);
    // Failures are checked once, after all the top-level reads; sites and figures are used only
    // past this check.
    if (top.Failed()) return std::nullopt;

    // Each site must be an object. A failure names its path, such as sites[2] or
    // sites[2].readings[0].
    for (qsizetype i = 0; i < sites->size(); ++i) {
        const QString path = QStringLiteral("sites[%1]").arg(i);
        if (!sites->at(i).isObject()) {
            top.Fail(caltext::FieldKind, {path, caltext::KindObject});
            return std::nullopt;
        }
        JsonFields site(sites->at(i).toObject(), path, p);
        CalibrationSite s;
        s.name = site.String("name", MaxName, true);
        const std::optional<QJsonArray> readings = site.Array("readings", MaxReadings, true);
        const std::optional<double> core = site.Number("core", true);
        if (site.Failed()) return std::nullopt;
        for (qsizetype k = 0; k < readings->size(); ++k) {
            const QJsonValue v = readings->at(k);
            const QString name = QStringLiteral("%1.readings[%2]").arg(path).arg(k);
            if (!v.isDouble()) {
                site.Fail(caltext::FieldKind, {name, caltext::KindNumber});
                return std::nullopt;
            }
            // Each reading must be a finite number above zero, the same test FitCalibration
            // applies.
            if (!positiveDensity(v.toDouble())) {
                site.Fail(caltext::FieldRange,
                          {name, QString::number(v.toDouble(), 'g', 17), QStringLiteral("> 0")});
                return std::nullopt;
            }
            s.readings.push_back(v.toDouble());
        }
        if (!positiveDensity(*core)) {
            site.Fail(caltext::FieldRange,
                      {site.Name("core"), QString::number(*core, 'g', 17), QStringLiteral("> 0")});
            return std::nullopt;
        }
        s.core = *core;
        r.sites.push_back(std::move(s));
    }

    // A record whose sites give no usable fit, such as one with a site whose readings list is
    // empty, is refused with the status text in languages 0 and 1.
    const CalibrationFit fit = r.Fit();
    if (!fit.Usable()) {
        *p = MakeProblem(caltext::NoCalibration, {ProblemArg(FitStatusText(fit, r.sites, 0),
                                                             FitStatusText(fit, r.sites, 1))});
        return std::nullopt;
    }
    JsonFields stored(*figures, QStringLiteral("figures"), p);
    const std::optional<int> n = stored.Integer("sites", 0, MaxSites);
    if (stored.Failed()) return std::nullopt;
    // The stored site count must equal the recomputed n before any figure is compared.
    if (*n != fit.n) {
        stored.Fail(caltext::FigureMismatch,
                    {stored.Name("sites"), QString::number(*n), QString::number(fit.n)});
        return std::nullopt;
    }
    for (const Figure& f : Figures) {
        // A figure with no stored number reads as NaN, so it passes only where the fit's figure is
        // NaN too.
        const double value = stored.Number(f.key, false).value_or(NotANumber);
        if (stored.Failed()) return std::nullopt;
        if (!sameFigure(value, fit.*f.member)) {
            stored.Fail(caltext::FigureMismatch,
                        {stored.Name(f.key), QString::number(value, 'g', 17),
                         QString::number(fit.*f.member, 'g', 17)});
            return std::nullopt;
        }
    }
    return r;
}

CalibrationSite SiteOfRecords(std::span<const ArchiveRecord> records,
                              const std::vector<CalibrationSite>& sites, int& leftOut) {
    CalibrationSite site;
    leftOut = 0;
    for (const ArchiveRecord& r : records) {
        // Deleted records and densities that are not finite and above zero are counted in leftOut
        // and skipped.
        if (IsDeleted(r) || !std::isfinite(r.Density) || r.Density <= 0) {
            ++leftOut;
            continue;
        }
        char text[32];
        // to_chars without a precision writes the shortest text that reads back as the same value
        // of Density's type. from_chars parses that text into a double, so a float shown as
        // 2345.67 becomes the double nearest 2345.67. reading keeps Density itself if parsing
        // fails.
        const auto end = std::to_chars(text, text + sizeof text, r.Density).ptr;
        double reading = r.Density;
        std::from_chars(text, end, reading);
        site.readings.push_back(reading);
    }
    // The core density stays NaN, which FitCalibration refuses as BadValue until the core is set.
    site.name = NextSiteName(sites);
    return site;
}

QString NextSiteName(const std::vector<CalibrationSite>& sites) {
    // Tries 1, 2, 3 and so on, and returns the first number that no site is named by; names 1, 3
    // and B give 2. Only exact decimal text matches, so 01 does not take 1. The loop ends because
    // the list of sites is finite.
    for (int n = 1;; ++n)
        if (std::none_of(sites.begin(), sites.end(),
                         [n](const CalibrationSite& s) { return s.name == QString::number(n); }))
            return QString::number(n);
}

} // namespace vyz::analysis
