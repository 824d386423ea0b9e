// Calibration of the gauge to cores: the instrument's densities are relative, so each mix is
// correlated with cores cut from the same mat. Each core site carries one or more gauge readings
// (averaged per site) and the laboratory's density of the core. Two fits: an offset (the mean of
// core - gauge over the sites) and a least-squares line core = a + b * gauge. A calibration is
// kept as a versioned record (JSON); it is never edited in place, a new version replaces it.
// Plain C++ with Qt Core only, no widgets.
#pragma once

#include "core/quality/lot_json.h"
#include "core/record/archive_record.h"

#include <QByteArray>
#include <QDate>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <vector>

namespace vyz::analysis {

inline constexpr double NotANumber = std::numeric_limits<double>::quiet_NaN();

// One core site: the gauge's readings at the spot and the laboratory's density of the core cut
// there, kg/m^3.
struct CalibrationSite {
    QString name;
    std::vector<double> readings;
    double core = NotANumber;
    double GaugeMean() const; // NaN without readings
    bool operator==(const CalibrationSite&) const = default;
};

// A new site of the gauge readings of `records` (the table's rows taken at one core site), named
// by the first number no site of `sites` has, its core density not yet given. A deleted record
// and one without a density above zero are left out and counted in `leftOut`. Each reading is
// the instrument's float as its shortest decimal (2345.67 stays 2345.67 in the file).
CalibrationSite SiteOfRecords(std::span<const ArchiveRecord> records,
                              const std::vector<CalibrationSite>& sites, int& leftOut);
// The first number no site of `sites` is named by.
QString NextSiteName(const std::vector<CalibrationSite>& sites);

enum class FitKind : uint8_t { Offset, Line };

enum class FitStatus : uint8_t {
    Ok,
    NoSites,       // nothing to fit
    NoReadings,    // a site without gauge readings (badSite names it)
    BadValue,      // a reading or a core density that is not a finite number above zero (badSite)
    TooFewForLine, // a line needs two sites at least
    NoGaugeSpread, // every site has the same gauge mean: no line can be drawn through them
};

// Residuals beyond this many standard deviations (externally studentized) mark a site as an
// outlier.
inline constexpr double OutlierLimit = 2.5;
// Agencies' forms ask for three core sites at least; below five the spread is poorly known.
inline constexpr int FewSitesWarning = 3;
inline constexpr int FewSitesNote = 5;

struct SiteFit {
    double gauge = 0;    // mean of the site's readings
    int readings = 0;    // how many
    double core = 0;     // laboratory density
    double fitted = 0;   // what the fit gives at the gauge mean
    double residual = 0; // core - fitted
    // The residual over its standard deviation estimated with the site left out (externally
    // studentized, "deleted" residual). Left-out rather than internal studentization, because an
    // internally studentized residual can never exceed sqrt(n - p) (2 for five sites and an
    // offset): an outlier inflates the very spread it is measured against and could never reach
    // the 2.5 limit in a small set. The deleted residual follows Student's t with n - p - 1
    // degrees of freedom and has no such bound. NaN where it is not defined (too few sites, or a
    // site the line cannot do without); +-infinity when the other sites fit exactly and this one
    // does not.
    double studentized = NotANumber;
    bool outlier = false;
};

enum class SiteAdvice : uint8_t { None, Note, Warning }; // five sites or more, 3 or 4, fewer

struct CalibrationFit {
    FitKind kind = FitKind::Offset;
    FitStatus status = FitStatus::NoSites;
    int badSite = -1; // index of the site that stopped the fit
    int n = 0;        // sites
    // Corrected density = intercept + slope * gauge; the offset fit has slope 1 and the offset as
    // intercept.
    double intercept = 0, slope = 1;
    double residualSd = NotANumber;         // n - p degrees of freedom (p: 1 offset, 2 line)
    double standardError = NotANumber;      // of the offset; of the line at the mean gauge value
    double slopeStandardError = NotANumber; // line only
    double rSquared = NotANumber;           // line only; NaN when every core is equal
    double tQuantile = NotANumber;          // Student's t, 97.5 %, n - p degrees of freedom
    double meanGauge = 0;                   // mean of the sites' gauge means
    double gaugeSxx = 0;                    // sum of their squared deviations
    std::vector<SiteFit> sites;

    bool Usable() const { return status == FitStatus::Ok; }
    double Corrected(double gauge) const { return intercept + slope * gauge; }
    // Half the width of the 95 % prediction interval of one core density at `gauge`; NaN when the
    // sites leave no degree of freedom.
    double PredictionHalfWidth(double gauge) const;
    SiteAdvice Advice() const;
    int Outliers() const;
};

CalibrationFit FitCalibration(const std::vector<CalibrationSite>& sites, FitKind kind);

// The text of a fit's status ("%1": the site's name where one is named).
QString FitStatusText(const CalibrationFit& fit, const std::vector<CalibrationSite>& sites,
                      int lang);
// The fit in language `lang`: its title (the status's text when it is not usable), the sites'
// table (one row per site) and the figures, warnings and notes, one line each.
struct FitDescription {
    QString title;
    QStringList columns;
    std::vector<QStringList> rows;
    QStringList figures;
};
FitDescription DescribeFit(const CalibrationFit& fit, const std::vector<CalibrationSite>& sites,
                           int lang);
// The fit as the workbench shows it: one row per site, then the figures, warnings and notes.
QString FitReportText(const CalibrationFit& fit, const std::vector<CalibrationSite>& sites,
                      int lang);

// Sites from CSV text, one row per gauge reading: site, gauge density, core density. Separators:
// comma, semicolon or tab (the first line decides); with semicolon or tab a decimal comma is
// accepted. A first row whose gauge field does not begin like a number is a heading. A site's
// readings are averaged; its core density is given on at least one of its rows, and every row that
// gives it must give the same number: one core is cut per site, so rows that disagree are a mistake
// to correct, not values to average.
struct SitesFromCsv {
    std::vector<CalibrationSite> sites;
    Problem problem; // none when the sites were read
};
SitesFromCsv ReadSitesCsv(const QByteArray& text);

// The calibration record. `id` stays the same across versions; a change makes a new version.
struct CalibrationRecord {
    QString id;
    int version = 1;
    QString instrument; // the instrument's identity
    QString material;   // material or mix
    QDate date;         // date of the coring; null when not known
    QString note;       // the operator's note
    FitKind kind = FitKind::Offset;
    std::vector<CalibrationSite> sites;

    CalibrationFit Fit() const { return FitCalibration(sites, kind); }
    // Equal in everything but id and version.
    bool SameContent(const CalibrationRecord& other) const;
};

// A new record (version 1, a fresh id).
CalibrationRecord NewCalibration();
// The versioning rule: a record is never changed in place. An edit of `current` becomes version
// current.version + 1 under the same id; an edit that changes nothing makes no version (nullopt).
std::optional<CalibrationRecord> Revise(const CalibrationRecord& current,
                                        const CalibrationRecord& edited);
// Whether `newer` replaces `older`: the same calibration in a later version.
bool Replaces(const CalibrationRecord& newer, const CalibrationRecord& older);

// JSON of the record, with the fit's figures for readers of the file (they are recomputed on
// reading and must agree).
QByteArray CalibrationToJson(const CalibrationRecord& record);
// The record from untrusted bytes; a file that is not a calibration, is damaged, holds values out
// of range, or figures that its sites do not give, is refused with the reason.
std::optional<CalibrationRecord> CalibrationFromJson(const QByteArray& bytes, Problem* problem);

} // namespace vyz::analysis
