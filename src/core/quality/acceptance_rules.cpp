/*
 * Judges a lot of archive records against a rule set and reads, writes, presets and describes rule
 * sets. QuantitiesOf turns each record into the eight rule quantities, with the corrected ones
 * coming through an optional Correction. EvaluateLot builds those once per lot and runs evaluate
 * for each rule; evaluate returns a RuleResult and sets per-record bits in the shared judgement
 * vector. EvaluateLot then folds the results into record verdicts, a lot verdict and the lowest
 * pay factor. WhatIfOffsetMoved repeats the whole evaluation with the correction's intercept
 * shifted. The JSON, preset and text parts all index the name tables by enum value, so the enum
 * order and the table order must stay in step.
 */
#include "core/quality/acceptance_rules.h"

#include "core/quality/calibration_texts.h"
#include "core/record/record_text.h"

#include <QJsonArray>
#include <algorithm>
#include <cmath>

namespace vyz::analysis {

namespace {

// Format name and version stamped by WriteJsonDocument and checked by ReadJsonDocument, so a file
// of another format or version is refused on reading.
constexpr char Format[] = "vyz-acceptance-rules";
constexpr int FormatVersion = 1;
// Indexed by int(RuleKind) when writing and handed to Choice when reading, so the order must
// follow the enum; the trailing nullptr is an end marker, not a name.
constexpr const char* KindNames[] = {"every-test", "lot-mean", "pwl-at-least", "pay-factor",
                                     nullptr};
// Same order as RuleQuantity, from Density through Thickness; the eight keys are what rule set
// files carry.
constexpr const char* QuantityNames[] = {
    "density",    "corrected-density",    "porosity",    "corrected-porosity",
    "compaction", "corrected-compaction", "temperature", "thickness",
    nullptr};

} // namespace

// Only the three corrected quantities depend on a Correction; evaluate reports NoCalibration for
// them when EvaluateLot gets none.
bool NeedsCalibration(RuleQuantity q) {
    return q == RuleQuantity::CorrectedDensity || q == RuleQuantity::CorrectedPorosity ||
           q == RuleQuantity::CorrectedCompaction;
}

const char* QuantityKey(RuleQuantity q) {
    return QuantityNames[int(q)];
}

int ShownPlaces(RuleQuantity q) {
    // As the table shows them: density "#0.00", porosity "#0.0", temperature "#.0", the layer
    // "#0"; compaction to one place as the panel shows it.
    switch (q) {
    case RuleQuantity::Density:
    case RuleQuantity::CorrectedDensity:
        return 2;
    case RuleQuantity::Thickness:
        return 0;
    default:
        return 1;
    }
}

// The fit's line becomes corrected = intercept + slope * gauge.
Correction CorrectionOf(const CalibrationFit& fit) {
    return {fit.intercept, fit.slope};
}

// Every slot starts as NaN, so a value the record lacks stays NaN and evaluate treats it as
// missing rather than as zero.
RecordQuantities QuantitiesOf(const ArchiveRecord& r, const Correction* correction) {
    RecordQuantities q;
    q.value.fill(NotANumber);
    const RecordValues raw = ValuesOf(r);
    auto set = [&](RuleQuantity to, const std::optional<double>& v) {
        if (v) q.value[size_t(to)] = *v;
    };
    set(RuleQuantity::Density, raw.value[Density]);
    set(RuleQuantity::Porosity, raw.value[Porosity]);
    set(RuleQuantity::Compaction, raw.value[Compaction]);
    set(RuleQuantity::Temperature, raw.value[Temperature]);
    // Thickness is copied as is, with no presence check, unlike the four raw values above.
    q.value[size_t(RuleQuantity::Thickness)] = r.LayerThickness;
    // Corrected values need both a correction and a raw density; for example intercept 10 and
    // slope 1 turn a gauge 2300 into 2310.
    if (correction && raw.value[Density]) {
        const double corrected = (*correction)(*raw.value[Density]);
        if (std::isfinite(corrected)) {
            q.value[size_t(RuleQuantity::CorrectedDensity)] = corrected;
            // Written through references by DerivedFromDensity and read only when it returns true,
            // so a failed derivation leaves both corrected slots NaN.
            double porosity = 0, compaction = 0;
            if (DerivedFromDensity(corrected, r.RefDensity, porosity, compaction)) {
                q.value[size_t(RuleQuantity::CorrectedPorosity)] = porosity;
                if (std::isfinite(compaction))
                    q.value[size_t(RuleQuantity::CorrectedCompaction)] = compaction;
            }
        }
    }
    return q;
}

// A negative count gives an empty out; earlier contents of out are overwritten, one entry per
// record including deleted ones.
void ApplyCalibration(const ArchiveRecord* records, int count, const Correction& correction,
                      std::vector<RecordQuantities>& out) {
    out.resize(size_t(std::max(count, 0)));
    for (int i = 0; i < count; ++i)
        out[size_t(i)] = QuantitiesOf(records[i], &correction);
}

// The cap is applied before the floor, so a floor above the cap would win; RuleSetFromJson refuses
// such a pair. For example 0.55 + 0.005 * 90 = 1.00.
double PayEquation::FactorAt(double pwl) const {
    double f = intercept + slope * pwl;
    if (cap) f = std::min(f, *cap);
    if (floor) f = std::max(f, *floor);
    return f;
}

bool OutsideLimits(const Rule& rule, double value) {
    // Judging the shown value means a raw value that rounds onto a limit is treated as being on
    // it, matching what the table displays.
    const double shown = ShownValue(value, ShownPlaces(rule.quantity));
    return (rule.lower && shown < *rule.lower) || (rule.upper && shown > *rule.upper);
}

namespace {

// Maps the PWL computation's status onto the reason shown to the user; the trailing return only
// covers values outside the enum.
NotComputedReason reasonOf(PwlStatus s) {
    switch (s) {
    case PwlStatus::Ok:
        return NotComputedReason::None;
    case PwlStatus::NoLimit:
        return NotComputedReason::NoLimit;
    case PwlStatus::TooFew:
        return NotComputedReason::TooFew;
    case PwlStatus::NoSpread:
        return NotComputedReason::NoSpread;
    case PwlStatus::Inverted:
        return NotComputedReason::InvertedLimits;
    }
    return NotComputedReason::NoLimit;
}

// One rule over the lot's values; every-test rules also mark the records.
RuleResult evaluate(const Rule& rule, int index, const std::vector<RecordQuantities>& values,
                    const ArchiveRecord* records, bool calibrated,
                    std::vector<RecordJudgement>& judgements) {
    RuleResult out;
    const RuleQuantity q = rule.quantity;
    // The three early exits leave the status NotComputed and mark no record, and EvaluateLot tells
    // these reasons apart when deciding whether records get verdicts.
    if (NeedsCalibration(q) && !calibrated) {
        out.reason = NotComputedReason::NoCalibration;
        return out;
    }
    if (!rule.lower && !rule.upper) {
        out.reason = NotComputedReason::NoLimit;
        return out;
    }
    if (rule.lower && rule.upper && *rule.lower > *rule.upper) {
        out.reason = NotComputedReason::InvertedLimits;
        return out;
    }
    // Rule indices stay below MaxRules (32), so each rule gets its own bit in the 32-bit masks.
    const uint32_t bit = uint32_t(1) << index;
    for (size_t i = 0; i < values.size(); ++i) {
        // records, values and judgements are indexed in parallel; deleted records add neither a
        // value nor a mark.
        if (IsDeleted(records[i])) continue;
        const double v = values[i][q];
        // A missing value counts as unchecked only for every-test rules; the other kinds just
        // leave it out of the summary.
        if (std::isnan(v)) {
            if (rule.kind == RuleKind::EveryTest) {
                ++out.unchecked;
                judgements[i].unchecked |= bit;
            }
            continue;
        }
        // Every kind adds the value to the summary, so an every-test result still carries the
        // lot's statistics.
        out.values.Add(v);
        if (rule.kind == RuleKind::EveryTest && OutsideLimits(rule, v)) {
            ++out.failing;
            judgements[i].failed |= bit;
        }
    }
    auto decided = [&](bool pass) {
        out.status = pass ? RuleStatus::Pass : RuleStatus::Fail;
        return out;
    };
    // For every-test rules a single failure decides Fail even when other records are unchecked;
    // unchecked without failures stays NotComputed.
    switch (rule.kind) {
    case RuleKind::EveryTest:
        if (out.failing) return decided(false);
        if (out.unchecked) {
            out.reason = NotComputedReason::Unchecked;
            return out;
        }
        if (out.values.n == 0) {
            out.reason = NotComputedReason::NoValues;
            return out;
        }
        return decided(true);
    case RuleKind::LotMean:
        if (out.values.n == 0) {
            out.reason = NotComputedReason::NoValues;
            return out;
        }
        // The lot mean is judged as shown, through the same rounding as single tests.
        return decided(!OutsideLimits(rule, out.values.mean));
    case RuleKind::PwlAtLeast:
    case RuleKind::PayFactor:
        break;
    }
    // Only the two PWL kinds reach here, both using the rule's own limits for the first PWL.
    out.pwl = PercentWithinLimits(out.values, rule.lower, rule.upper);
    if (out.pwl.status != PwlStatus::Ok) {
        // With no values at all, NoValues is reported in place of the PWL status.
        out.reason = out.values.n == 0 ? NotComputedReason::NoValues : reasonOf(out.pwl.status);
        return out;
    }
    // The least PWL is inclusive: a PWL equal to minimumPwl passes.
    if (rule.kind == RuleKind::PwlAtLeast) return decided(out.pwl.percent >= rule.minimumPwl);

    double pwl = out.pwl.percent;
    // With intercept 0.55 and slope 0.005, a PWL of 70 gives 0.90; a belowPayFactor of 0.95 then
    // triggers the re-evaluation, and 0.90 stays in firstPayFactor.
    out.firstPayFactor = out.payFactor = rule.pay.FactorAt(pwl);
    if (rule.reevaluation && out.firstPayFactor < rule.reevaluation->belowPayFactor) {
        const Reevaluation& again = *rule.reevaluation;
        out.reevaluated = true;
        // A limit the re-evaluation does not give falls back to the rule's own, as RuleText also
        // shows.
        out.reevaluatedPwl = PercentWithinLimits(out.values, again.lower ? again.lower : rule.lower,
                                                 again.upper ? again.upper : rule.upper);
        // A failed re-evaluation leaves the rule NotComputed with a NaN factor, so EvaluateLot
        // takes no pay factor from it.
        if (out.reevaluatedPwl.status != PwlStatus::Ok) {
            out.reason = reasonOf(out.reevaluatedPwl.status);
            out.payFactor = NotANumber;
            return out;
        }
        pwl = out.reevaluatedPwl.percent;
        out.payFactor = rule.pay.FactorAt(pwl);
        // The re-evaluation cap comes after the equation's own cap and floor, so it can hold the
        // factor below the equation's floor.
        if (again.cap) out.payFactor = std::min(out.payFactor, *again.cap);
    }
    // Rejection looks at the PWL last used, the re-evaluated one when there was one; a pay rule
    // otherwise passes and never gives Fail.
    out.status = rule.pay.Rejects(pwl) ? RuleStatus::Reject : RuleStatus::Pass;
    return out;
}

} // namespace

LotEvaluation EvaluateLot(const ArchiveRecord* records, int count, const RuleSet& rules,
                          const std::optional<Correction>& correction) {
    LotEvaluation out;
    // A negative count is treated as an empty lot.
    count = std::max(count, 0);
    std::vector<RecordQuantities> values(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        values[size_t(i)] = QuantitiesOf(records[i], correction ? &*correction : nullptr);
        // IsDeleted's result adds one for each deleted record.
        out.deleted += IsDeleted(records[i]);
    }
    out.records.assign(size_t(count), RecordJudgement{});
    bool anyEveryTest = false;
    // Rules past MaxRules are ignored, keeping every rule index within the judgement bits.
    const int ruleCount = std::min(int(rules.rules.size()), MaxRules);
    for (int r = 0; r < ruleCount; ++r) {
        const Rule& rule = rules.rules[size_t(r)];
        out.rules.push_back(
            evaluate(rule, r, values, records, correction.has_value(), out.records));
        // Records get verdicts only if at least one every-test rule got past the limit and
        // calibration checks; otherwise all of them stay None.
        anyEveryTest |= rule.kind == RuleKind::EveryTest &&
                        out.rules.back().reason != NotComputedReason::NoLimit &&
                        out.rules.back().reason != NotComputedReason::InvertedLimits &&
                        out.rules.back().reason != NotComputedReason::NoCalibration;
    }
    for (int i = 0; i < count; ++i) {
        RecordJudgement& j = out.records[size_t(i)];
        if (IsDeleted(records[i]) || !anyEveryTest) continue;
        // A failed bit decides Fail even when unchecked bits are set; for example failed 0b10 with
        // unchecked 0b01 gives Fail.
        j.verdict = j.failed ? Verdict::Fail : j.unchecked ? Verdict::Unknown : Verdict::Pass;
    }

    // An empty rule set starts open, so a lot without rules is NotComputed rather than Pass.
    bool reject = false, fail = false, open = out.rules.empty();
    for (int r = 0; r < ruleCount; ++r) {
        const RuleResult& result = out.rules[size_t(r)];
        reject |= result.status == RuleStatus::Reject;
        fail |= result.status == RuleStatus::Fail;
        open |= result.status == RuleStatus::NotComputed;
        // The lot's pay factor is the lowest of its pay factors, as the US unified facilities guide
        // for asphalt paving (UFGS 02749, 3.11.1 Percent Payment) takes the lowest of the pay
        // factors computed on the lot's criteria rather than their product.
        if (rules.rules[size_t(r)].kind == RuleKind::PayFactor && result.status == RuleStatus::Pass)
            out.payFactor = std::min(out.payFactor.value_or(result.payFactor), result.payFactor);
    }
    // Precedence is Reject, then Fail, then NotComputed, then Pass.
    out.verdict = reject ? RuleStatus::Reject
                  : fail ? RuleStatus::Fail
                  : open ? RuleStatus::NotComputed
                         : RuleStatus::Pass;
    // A rejected lot has no pay factor, even when another pay rule passed.
    if (reject) out.payFactor.reset();
    return out;
}

OffsetWhatIf WhatIfOffsetMoved(const ArchiveRecord* records, int count, const RuleSet& rules,
                               const CalibrationFit& fit) {
    OffsetWhatIf out;
    // Without a usable fit or a finite standard error the what-if stays unavailable, with both
    // evaluations left at their defaults.
    if (!fit.Usable() || !std::isfinite(fit.standardError)) return out;
    out.available = true;
    out.shift = fit.standardError;
    Correction c = CorrectionOf(fit);
    c.intercept -= out.shift;
    out.lower = EvaluateLot(records, count, rules, c);
    // The intercept was already moved down once, so twice the shift moves it up; intercept 20 with
    // error 5 evaluates at 15 and at 25.
    c.intercept += 2 * out.shift;
    out.upper = EvaluateLot(records, count, rules, c);
    return out;
}

// JSON.

namespace {

// An absent value is written as JSON null rather than left out.
QJsonValue optionalNumber(const std::optional<double>& v) {
    return v ? QJsonValue(*v) : QJsonValue(QJsonValue::Null);
}

void putLimits(QJsonObject& o, const std::optional<double>& lower,
               const std::optional<double>& upper) {
    o.insert(QStringLiteral("lower"), optionalNumber(lower));
    o.insert(QStringLiteral("upper"), optionalNumber(upper));
}

bool limitsInOrder(JsonFields& f, const std::optional<double>& lower,
                   const std::optional<double>& upper) {
    // After an earlier field error this returns false without a second report, so callers stop at
    // the first problem.
    if (f.Failed()) return false;
    // Equal limits are allowed; only a lower limit above the upper one is refused.
    if (lower && upper && *lower > *upper) {
        f.Fail(caltext::FieldRange, {f.Name("lower"), QString::number(*lower, 'g', 17),
                                     QStringLiteral("<= %1").arg(*upper, 0, 'g', 17)});
        return false;
    }
    return true;
}

std::optional<double> percent(JsonFields& f, const char* key, bool required) {
    const std::optional<double> v = f.Number(key, required);
    // Both ends are inclusive; an out-of-range value is reported and read as absent.
    if (v && (*v < 0 || *v > 100)) {
        f.Fail(caltext::FieldRange,
               {f.Name(key), QString::number(*v, 'g', 17), QStringLiteral("0..100")});
        return std::nullopt;
    }
    return v;
}

} // namespace

QByteArray RuleSetToJson(const RuleSet& set) {
    QJsonArray rules;
    // Only the fields of the rule's kind are written, and a re-evaluation only for pay rules.
    for (const Rule& r : set.rules) {
        QJsonObject o{{QStringLiteral("kind"), QLatin1String(KindNames[int(r.kind)])},
                      {QStringLiteral("quantity"), QLatin1String(QuantityNames[int(r.quantity)])}};
        putLimits(o, r.lower, r.upper);
        if (r.kind == RuleKind::PwlAtLeast) o.insert(QStringLiteral("minimumPwl"), r.minimumPwl);
        if (r.kind == RuleKind::PayFactor) {
            o.insert(QStringLiteral("pay"),
                     QJsonObject{
                         {QStringLiteral("intercept"), r.pay.intercept},
                         {QStringLiteral("slope"), r.pay.slope},
                         {QStringLiteral("cap"), optionalNumber(r.pay.cap)},
                         {QStringLiteral("floor"), optionalNumber(r.pay.floor)},
                         {QStringLiteral("rejectBelowPwl"), optionalNumber(r.pay.rejectBelowPwl)}});
            if (r.reevaluation) {
                QJsonObject again{
                    {QStringLiteral("belowPayFactor"), r.reevaluation->belowPayFactor},
                    {QStringLiteral("cap"), optionalNumber(r.reevaluation->cap)}};
                putLimits(again, r.reevaluation->lower, r.reevaluation->upper);
                o.insert(QStringLiteral("reevaluation"), again);
            }
        }
        rules.append(o);
    }
    return WriteJsonDocument(QJsonObject{{QStringLiteral("name"), set.name},
                                         {QStringLiteral("description"), set.description},
                                         {QStringLiteral("rules"), rules}},
                             Format, FormatVersion);
}

std::optional<RuleSet> RuleSetFromJson(const QByteArray& bytes, Problem* problem) {
    Problem local;
    // The caller's Problem is cleared first; without one the errors go into a local one and are
    // dropped.
    Problem* p = problem ? problem : &local;
    *p = {};
    const std::optional<QJsonObject> object =
        ReadJsonDocument(bytes, Format, FormatVersion, caltext::NotRuleSet, p);
    if (!object) return std::nullopt;
    JsonFields top(*object, {}, p);
    RuleSet set;
    set.name = top.String("name", 200, false);
    set.description = top.String("description", 4000, false);
    const std::optional<QJsonArray> rules = top.Array("rules", MaxRules, true);
    if (top.Failed()) return std::nullopt;
    // rules is present here because it is required and top has not failed.
    for (qsizetype i = 0; i < rules->size(); ++i) {
        const QString path = QStringLiteral("rules[%1]").arg(i);
        if (!rules->at(i).isObject()) {
            top.Fail(caltext::FieldKind, {path, caltext::KindObject});
            return std::nullopt;
        }
        JsonFields f(rules->at(i).toObject(), path, p);
        Rule r;
        // value_or(0) only fills in after a failed Choice; limitsInOrder then sees the failure and
        // the rule set is refused.
        r.kind = RuleKind(f.Choice("kind", KindNames).value_or(0));
        r.quantity = RuleQuantity(f.Choice("quantity", QuantityNames).value_or(0));
        r.lower = f.Number("lower", false);
        r.upper = f.Number("upper", false);
        if (!limitsInOrder(f, r.lower, r.upper)) return std::nullopt;
        if (r.kind == RuleKind::PwlAtLeast)
            r.minimumPwl = percent(f, "minimumPwl", true).value_or(0);
        if (r.kind == RuleKind::PayFactor) {
            const std::optional<QJsonObject> pay = f.Object("pay", true);
            // The pay object is required and is dereferenced below only after this check.
            if (f.Failed()) return std::nullopt;
            JsonFields e(*pay, f.Name("pay"), p);
            r.pay.intercept = e.Number("intercept", true).value_or(0);
            r.pay.slope = e.Number("slope", true).value_or(0);
            r.pay.cap = e.Number("cap", false);
            r.pay.floor = e.Number("floor", false);
            r.pay.rejectBelowPwl = percent(e, "rejectBelowPwl", false);
            // A floor equal to the cap is accepted; one above it is refused, so FactorAt never
            // meets that case from a file.
            if (!e.Failed() && r.pay.cap && r.pay.floor && *r.pay.floor > *r.pay.cap)
                e.Fail(caltext::FieldRange, {e.Name("floor"), QString::number(*r.pay.floor),
                                             QStringLiteral("<= %1").arg(*r.pay.cap)});
            const std::optional<QJsonObject> again = f.Object("reevaluation", false);
            if (f.Failed() || e.Failed()) return std::nullopt;
            if (again) {
                JsonFields a(*again, f.Name("reevaluation"), p);
                Reevaluation re;
                re.belowPayFactor = a.Number("belowPayFactor", true).value_or(1);
                re.cap = a.Number("cap", false);
                re.lower = a.Number("lower", false);
                re.upper = a.Number("upper", false);
                if (!limitsInOrder(a, re.lower, re.upper)) return std::nullopt;
                // A re-evaluation without limits of its own would repeat the first PWL, so at
                // least one is required; the error is reported against "lower".
                if (!re.lower && !re.upper) {
                    a.Fail(caltext::FieldMissing, {a.Name("lower")});
                    return std::nullopt;
                }
                r.reevaluation = re;
            }
        }
        // Catches failures not checked earlier, such as a missing or out-of-range minimumPwl.
        if (f.Failed()) return std::nullopt;
        set.rules.push_back(r);
    }
    return set;
}

// Presets.

const std::vector<RulePreset>& RulePresets() {
    // Built once on first use; static initialisation makes the first call from several threads
    // construct it only once.
    static const std::vector<RulePreset> presets = [] {
        std::vector<RulePreset> all;
        all.push_back({"custom", caltext::CustomPreset, caltext::CustomSource, {}});
        // FDOT Section 334, 334-8.2.2.2: Pay Factor = (55 + 0.5 x PWL) / 100, as a fraction of
        // the price; density (percent of Gmm, which the compaction against the maximum density
        // is) is one of the LOT's characteristics. FDOT's section states no cap, floor or
        // rejection with this equation, and its limits depend on the mix's target.
        Rule density;
        density.kind = RuleKind::PayFactor;
        density.quantity = RuleQuantity::CorrectedCompaction;
        // Dividing by 100 gives the factor as a fraction of the price: PWL 90 gives 0.55 + 0.45 =
        // 1.00 and PWL 100 gives 1.05.
        density.pay.intercept = 55.0 / 100;
        density.pay.slope = 0.5 / 100;
        all.push_back({"fdot-334-density-pay", caltext::FdotPreset, caltext::FdotSource,
                       RuleSet{{}, {}, {density}}});
        return all;
    }();
    return presets;
}

// The preset's rules are copied; only the name and description come in the chosen language.
RuleSet RuleSetOf(const RulePreset& preset, int lang) {
    RuleSet set = preset.rules;
    set.name = QString::fromUtf8(preset.name.in(lang));
    set.description = QString::fromUtf8(preset.source.in(lang));
    return set;
}

// Texts.

namespace {

QString tr(const TextPair& pair, int lang) {
    return QString::fromUtf8(pair.in(lang));
}

QString number(double v) {
    // Up to 15 significant digits with a decimal comma, so 0.005 becomes "0,005".
    return QString::number(v, 'g', 15).replace(QLatin1Char('.'), QLatin1Char(','));
}

QString limitsText(const std::optional<double>& lower, const std::optional<double>& upper,
                   int lang) {
    // Both limits, one of them, or a prompt to enter one when neither is set.
    if (lower && upper) return tr(caltext::Between, lang).arg(number(*lower), number(*upper));
    if (lower) return tr(caltext::AtLeast, lang).arg(number(*lower));
    if (upper) return tr(caltext::AtMost, lang).arg(number(*upper));
    return tr(caltext::LimitToEnter, lang);
}

} // namespace

QString QuantityText(RuleQuantity q, int lang) {
    return tr(caltext::QuantityNames[int(q)], lang);
}

QString RuleText(const Rule& r, int lang) {
    const QString quantity = QuantityText(r.quantity, lang);
    const QString limits = limitsText(r.lower, r.upper, lang);
    switch (r.kind) {
    case RuleKind::EveryTest:
        return tr(caltext::EveryTestRule, lang).arg(quantity, limits);
    case RuleKind::LotMean:
        return tr(caltext::LotMeanRule, lang).arg(quantity, limits);
    case RuleKind::PwlAtLeast:
        return tr(caltext::PwlRule, lang).arg(quantity, limits, number(r.minimumPwl));
    case RuleKind::PayFactor:
        break;
    }
    // Pay rules build their text from the base equation plus a part for each optional setting that
    // is present.
    QString text = tr(caltext::PayRule, lang)
                       .arg(quantity, limits, number(r.pay.intercept), number(r.pay.slope));
    if (r.pay.cap) text += tr(caltext::PayCap, lang).arg(number(*r.pay.cap));
    if (r.pay.floor) text += tr(caltext::PayFloor, lang).arg(number(*r.pay.floor));
    if (r.pay.rejectBelowPwl)
        text += tr(caltext::PayReject, lang).arg(number(*r.pay.rejectBelowPwl));
    // The re-evaluation shows the limits it actually uses, falling back to the rule's own, and a
    // dash when it has no cap.
    if (r.reevaluation)
        text += tr(caltext::Reevaluate, lang)
                    .arg(number(r.reevaluation->belowPayFactor),
                         limitsText(r.reevaluation->lower ? r.reevaluation->lower : r.lower,
                                    r.reevaluation->upper ? r.reevaluation->upper : r.upper, lang),
                         r.reevaluation->cap ? number(*r.reevaluation->cap) : QStringLiteral("—"));
    return text;
}

// Indexes the reason names by enum value, so that table must follow NotComputedReason's order, as
// the status table follows RuleStatus.
QString ReasonText(NotComputedReason reason, int lang) {
    return tr(caltext::ReasonNames[int(reason)], lang);
}

QString StatusText(RuleStatus status, int lang) {
    return tr(caltext::StatusNames[int(status)], lang);
}

} // namespace vyz::analysis
