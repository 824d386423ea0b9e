// What a lot acceptance report was computed from and what it found, in a form a program can read
// back and compute again: the lot's basis (the raw records, the calibration, the rule set), the
// figures, and the fingerprint over the basis.
//
// The fingerprint (version 1) is the SHA-256, in lower-case hexadecimal, of these bytes in turn:
//   1. the ASCII line "vyz-lot-fingerprint 1 <layout> <N>\n", <layout> "plain" or "coordinates",
//      <N> the number of records in decimal;
//   2. the N records in archive (file) order, 32 bytes each in the instrument's record layout
//      (archive_record.h) as the history stores them (StoredBytes): for the coordinates layout
//      every byte as the file holds it, for the plain layout bytes 0..21 as the file holds them and
//      bytes 22..31 zero (a plain file has no coordinates and no tail word; its bytes 22..23 are
//      the lower half of whatever latitude the memory held when it was saved);
//   3. the UTF-8 line "calibration <id> <version>\n" (an empty id and 0 without a calibration);
//   4. the rule set's canonical JSON: the rule set file (RuleSetToJson) without its name and
//      description, written compact with its keys sorted (the name and the description label the
//      rules in a language; the verdicts depend on the rules alone).
// The same records from a measurement file, from the report's own copy or from the history give
// the same fingerprint.
//
// The seal is the JSON document a report carries (as its PDF's XMP metadata, see SealXmp): the
// fingerprint, the project and lot, the layout, the records (base64 of the 32-byte forms above),
// the calibration record and the rule set as their own JSON files hold them, and the figures as
// the texts the report prints them with (a point for the decimal separator), so a comparison
// is exact.
//
// Plain C++ with Qt Core only.
#pragma once

#include "core/quality/acceptance_rules.h"
#include "core/quality/calibration.h"
#include "core/quality/lot_json.h"

#include <QJsonObject>
#include <array>
#include <optional>
#include <span>
#include <vector>

namespace vyz::analysis {

struct LotBasis {
    bool coordinates = false;
    std::vector<ArchiveRecord> records; // archive order, as read (months as stored)
    std::optional<CalibrationRecord> calibration;
    RuleSet rules;
};

// The 32 bytes record `record` contributes to the fingerprint.
QByteArray FingerprintBytes(const ArchiveRecord& record, bool coordinates);
QByteArray CanonicalRules(const RuleSet& rules);
QString LotFingerprint(const LotBasis& basis);

// The quantities the report gives figures of, raw and through the calibration.
inline constexpr RuleQuantity StatisticsQuantities[] = {
    RuleQuantity::Density,    RuleQuantity::CorrectedDensity,
    RuleQuantity::Porosity,   RuleQuantity::CorrectedPorosity,
    RuleQuantity::Compaction, RuleQuantity::CorrectedCompaction,
    RuleQuantity::Temperature};

// Everything the report shows of a lot, computed once from its basis.
struct LotAcceptance {
    std::optional<CalibrationFit> fit;
    std::optional<Correction> correction; // a usable fit's
    LotEvaluation evaluation;
    OffsetWhatIf whatIf;
    std::vector<RecordQuantities> values; // of every record, in archive order
    // Per record: outside the limits of a rule that judges the lot as a whole (PWL, pay factor,
    // lot mean): informs, never fails a test by itself. Bits are rule indices.
    std::vector<uint32_t> outsideLotLimits;
    std::array<Summary, std::size(StatisticsQuantities)> statistics; // deleted records left out
};
LotAcceptance EvaluateAcceptance(const LotBasis& basis);

// Figures as the report prints them: places after the point and the texts of the values that
// are no number. `decimal` is the separator ('.' in the seal, the language's in print).
QString FigureText(double value, int places, QChar decimal = QLatin1Char('.'));
// Places of a quantity's means, deviations and extremes: one more than its values are shown with.
int FigurePlaces(RuleQuantity quantity);
inline constexpr int PwlPlaces = 2;
inline constexpr int PayFactorPlaces = 4;
// "pass", "fail", "reject", "not-computed".
const char* StatusKey(RuleStatus status);

// The figures of `acceptance` (counts, means, deviations, PWL, pay factors, the what-if) as a
// JSON object of texts.
QJsonObject FiguresOf(const LotBasis& basis, const LotAcceptance& acceptance);

struct LotSeal {
    QString fingerprint;
    QString project, lot;
    LotBasis basis;
    QJsonObject figures;
};
LotSeal SealOf(const QString& project, const QString& lot, LotBasis basis,
               const LotAcceptance& acceptance);

QByteArray SealToJson(const LotSeal& seal);
// The seal from untrusted bytes, every part checked (the calibration and the rule set as their
// own readers check them).
std::optional<LotSeal> SealFromJson(const QByteArray& bytes, Problem* problem);

// An XMP packet (the PDF's document metadata) with the document's title and the seal.
QByteArray SealXmp(const LotSeal& seal, const QString& title);
// The seal of a PDF written with SealXmp (its metadata stream is stored as it stands); a
// problem when the bytes carry none or a damaged one.
std::optional<LotSeal> SealFromPdf(const QByteArray& pdf, Problem* problem);

} // namespace vyz::analysis
