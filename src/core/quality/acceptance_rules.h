// Acceptance by the contract's rules, as data: a rule set names, for one quantity each, limits
// every test must meet, limits for the lot's mean, a least percent within limits, or a pay factor
// from the percent within limits (a + b * PWL with a cap, a floor and rejection below a PWL, and
// an optional re-evaluation with other limits when the factor falls below a value). Applying a
// calibration gives each record derived values (corrected density, porosity and compaction);
// the raw records are never changed. Plain C++ with Qt Core only, no widgets.
#pragma once

#include "core/quality/calibration.h"
#include "core/quality/lot_statistics.h"
#include "core/record/archive_record.h"

#include <array>
#include <optional>
#include <vector>

namespace vyz::analysis {

enum class RuleQuantity : uint8_t {
    Density,             // kg/m^3, as the instrument gives it
    CorrectedDensity,    // kg/m^3, through the calibration
    Porosity,            // %, from the density and the reference density
    CorrectedPorosity,   // %, from the corrected density
    Compaction,          // %, density / reference density
    CorrectedCompaction, // %, corrected density / reference density
    Temperature,         // °C
    Thickness,           // mm, the layer (mat) depth the operator entered
};
inline constexpr int RuleQuantityCount = 8;
bool NeedsCalibration(RuleQuantity quantity);
// The quantity's name in rule set files ("corrected-density").
const char* QuantityKey(RuleQuantity quantity);
// Places after the point the program shows the quantity with; a record is judged by that value.
int ShownPlaces(RuleQuantity quantity);

// Gauge density -> corrected density.
struct Correction {
    double intercept = 0, slope = 1;
    double operator()(double gauge) const { return intercept + slope * gauge; }
    bool operator==(const Correction&) const = default;
};
Correction CorrectionOf(const CalibrationFit& fit);

// The values of one record the rules look at; NaN where the record does not carry one (no
// reference density, a damaged value, a corrected value without a calibration).
struct RecordQuantities {
    std::array<double, RuleQuantityCount> value;
    double operator[](RuleQuantity q) const { return value[size_t(q)]; }
};
RecordQuantities QuantitiesOf(const ArchiveRecord& record, const Correction* correction);
// The derived values of records[0..count-1] through `correction`, into `out` (one per record,
// deleted ones included: the table shows them too).
void ApplyCalibration(const ArchiveRecord* records, int count, const Correction& correction,
                      std::vector<RecordQuantities>& out);

enum class RuleKind : uint8_t {
    EveryTest,  // each record's value within the limits
    LotMean,    // the lot's mean within the limits
    PwlAtLeast, // the percent within limits at least minimumPwl
    PayFactor,  // a pay factor from the percent within limits
};

// Pay factor (1.00: the full price) = intercept + slope * PWL, held to the cap and the floor; the
// lot is rejected when its PWL is below rejectBelowPwl.
struct PayEquation {
    double intercept = 0, slope = 0;
    std::optional<double> cap, floor, rejectBelowPwl;
    double FactorAt(double pwl) const;
    bool Rejects(double pwl) const { return rejectBelowPwl && pwl < *rejectBelowPwl; }
    bool operator==(const PayEquation&) const = default;
};

// When the pay factor falls below `belowPayFactor`, the PWL and the factor are computed again
// with these limits (a limit not given keeps the rule's own), and that factor, held to `cap`,
// applies.
struct Reevaluation {
    double belowPayFactor = 1;
    std::optional<double> lower, upper, cap;
    bool operator==(const Reevaluation&) const = default;
};

struct Rule;
// Whether `value` of the rule's quantity, as the program shows it (ShownPlaces), lies outside the
// rule's limits.
bool OutsideLimits(const Rule& rule, double value);

struct Rule {
    RuleKind kind = RuleKind::EveryTest;
    RuleQuantity quantity = RuleQuantity::Compaction;
    std::optional<double> lower, upper;       // in the quantity's unit; not set: to be entered
    double minimumPwl = 0;                    // PwlAtLeast, %
    PayEquation pay;                          // PayFactor
    std::optional<Reevaluation> reevaluation; // PayFactor
    bool operator==(const Rule&) const = default;
};

inline constexpr int MaxRules = 32;
struct RuleSet {
    QString name;
    QString description; // where the numbers come from
    std::vector<Rule> rules;
    bool operator==(const RuleSet&) const = default;
};

enum class RuleStatus : uint8_t { Pass, Fail, Reject, NotComputed };
enum class NotComputedReason : uint8_t {
    None,
    NoCalibration,  // a corrected quantity and no calibration applied
    NoLimit,        // no limit entered
    InvertedLimits, // lower limit above the upper one
    NoValues,       // no record carries the quantity
    TooFew,         // the PWL needs three values
    NoSpread,       // the PWL needs values that differ
    Unchecked,      // every test: none failed, but some records lack the value
};

struct RuleResult {
    RuleStatus status = RuleStatus::NotComputed;
    NotComputedReason reason = NotComputedReason::None;
    Summary values;                 // the lot's values (deleted records left out)
    int failing = 0, unchecked = 0; // EveryTest: records outside the limits, records without
    Pwl pwl;                        // PwlAtLeast, PayFactor: the first evaluation
    double firstPayFactor = NotANumber;
    bool reevaluated = false;
    Pwl reevaluatedPwl;
    double payFactor = NotANumber; // the factor that applies
};

// A record against the every-test rules; bits are rule indices.
struct RecordJudgement {
    Verdict verdict = Verdict::None;
    uint32_t failed = 0, unchecked = 0;
};

struct LotEvaluation {
    // Reject: a pay rule rejects the lot; Fail: a rule fails; NotComputed: none fails but some
    // rule could not be computed, or there are no rules; Pass: every rule passes.
    RuleStatus verdict = RuleStatus::NotComputed;
    std::vector<RuleResult> rules;
    std::vector<RecordJudgement> records; // one per record, deleted ones judged None
    // The lowest pay factor of the pay rules, as the lot's factor; none when the lot is rejected
    // or no pay rule could be computed.
    std::optional<double> payFactor;
    int deleted = 0;
};
LotEvaluation EvaluateLot(const ArchiveRecord* records, int count, const RuleSet& rules,
                          const std::optional<Correction>& correction);

// The lot evaluated with the calibration moved down and up by one standard error of its offset
// (of the line's level for a line): how much the PWL and the pay depend on the cores.
struct OffsetWhatIf {
    bool available = false; // a usable fit with a standard error
    double shift = NotANumber;
    LotEvaluation lower, upper;
};
OffsetWhatIf WhatIfOffsetMoved(const ArchiveRecord* records, int count, const RuleSet& rules,
                               const CalibrationFit& fit);

// Rule sets as JSON; reading validates untrusted input and says what is wrong.
QByteArray RuleSetToJson(const RuleSet& rules);
std::optional<RuleSet> RuleSetFromJson(const QByteArray& bytes, Problem* problem);

// Shipped rule sets. Every number in one comes from the published document its source names;
// limits such a document leaves to the contract are left unset for the operator.
struct RulePreset {
    const char* id;
    TextPair name;
    TextPair source;
    RuleSet rules; // name and description empty: RuleSetOf fills them in a language
};
const std::vector<RulePreset>& RulePresets(); // "custom" (no rules) first
RuleSet RuleSetOf(const RulePreset& preset, int lang);

// Texts.
QString QuantityText(RuleQuantity quantity, int lang);
QString RuleText(const Rule& rule, int lang);
QString ReasonText(NotComputedReason reason, int lang);
QString StatusText(RuleStatus status, int lang);

} // namespace vyz::analysis
