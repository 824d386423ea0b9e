// The contract's acceptance rules on lots worked out by hand: the derived values a calibration
// gives (and the raw records left as they were), each rule kind, the pay equation with its cap,
// floor, rejection and re-evaluation, the lot's verdict and pay factor, the what-if of the offset
// moved by a standard error, the shipped presets against the published figures they cite, and
// rule sets in JSON. The lots have four records so that the percent within limits has its closed
// form: for n = 4 the estimate on one side of a limit is 1/2 + Q/3 (|Q| <= 1.5).
#include "core/quality/acceptance_rules.h"
#include "core/quality/calibration_texts.h"
#include "core/record/record_text.h"
#include "support/near.h"
#include "support/records.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <cmath>
#include <cstring>

using namespace vyz;
using namespace vyz::analysis;

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

ArchiveRecord record(float density, float refDensity = 2500, float temperature = 150,
                     int depth = 50) {
    return testsupport::MakeRecord({.second = 7,
                                    .day = 1,
                                    .month = 3,
                                    .year = 24,
                                    .material = 1,
                                    .depth = depth,
                                    .density = density,
                                    .refDensity = refDensity,
                                    .temperature = temperature});
}

// Compaction 96, 97, 99, 100 % (densities against 2500): mean 98, s = sqrt(10/3).
std::vector<ArchiveRecord> handLot() {
    return {record(2400), record(2425), record(2475), record(2500)};
}
const double HandSd = std::sqrt(10.0 / 3);
// The n = 4 estimate above a lower limit: 100 (1/2 + Q/3), Q = (mean - L) / s.
double pwlAbove(double lower, double mean = 98, double sd = HandSd) {
    return 100 * (0.5 + (mean - lower) / sd / 3);
}

Rule payRule(double lower, double intercept = 0.55, double slope = 0.005) {
    Rule r;
    r.kind = RuleKind::PayFactor;
    r.quantity = RuleQuantity::Compaction;
    r.lower = lower;
    r.pay.intercept = intercept;
    r.pay.slope = slope;
    return r;
}

Rule limitRule(RuleKind kind, RuleQuantity quantity, std::optional<double> lower,
               std::optional<double> upper = {}) {
    Rule r;
    r.kind = kind;
    r.quantity = quantity;
    r.lower = lower;
    r.upper = upper;
    return r;
}

} // namespace

class TestCalibrationRules : public QObject {
    Q_OBJECT
private slots:
    void derivedValues();
    void rawRecordsUntouched();
    void everyTest();
    void lotMean();
    void pwlAtLeast();
    void payEquation_data();
    void payEquation();
    void reevaluation();
    void notComputed_data();
    void notComputed();
    void lotVerdictAndPay();
    void whatIf();
    void presets();
    void rulesJsonRoundTrip();
    void badRulesJson_data();
    void badRulesJson();
    void texts();
};

// Corrected density through the calibration, and its porosity and compaction by the very rules
// the table and the panel apply to a measured density.
void TestCalibrationRules::derivedValues() {
    const Correction c{-672.29, 1.3134};
    const ArchiveRecord r = record(2301.25f, 2480, 141.5f, 60);
    const RecordQuantities q = QuantitiesOf(r, &c);
    const double corrected = -672.29 + 1.3134 * double(2301.25f);
    QNEAR(q[RuleQuantity::CorrectedDensity], corrected);
    QNEAR(q[RuleQuantity::CorrectedCompaction], corrected / 2480 * 100);
    QNEAR(q[RuleQuantity::CorrectedPorosity], double(vyz::Porosity(float(corrected), 2480)));
    // The raw ones as lot statistics has them.
    const RecordValues raw = ValuesOf(r);
    QCOMPARE(q[RuleQuantity::Density], *raw.value[Density]);
    QCOMPARE(q[RuleQuantity::Porosity], *raw.value[analysis::Porosity]);
    QCOMPARE(q[RuleQuantity::Compaction], *raw.value[Compaction]);
    QCOMPARE(q[RuleQuantity::Temperature], 141.5);
    QCOMPARE(q[RuleQuantity::Thickness], 60.0);
    // A record measured at the corrected density has the corrected figures as its raw ones.
    const RecordValues same = ValuesOf(record(float(corrected), 2480));
    QVERIFY(Near(q[RuleQuantity::CorrectedCompaction], *same.value[Compaction], 1e-7));
    QCOMPARE(q[RuleQuantity::CorrectedPorosity], *same.value[analysis::Porosity]);

    // Without a calibration nothing corrected; without a reference density no porosity or
    // compaction; a damaged density gives nothing derived from it.
    const RecordQuantities none = QuantitiesOf(r, nullptr);
    QVERIFY(std::isnan(none[RuleQuantity::CorrectedDensity]));
    QVERIFY(std::isnan(none[RuleQuantity::CorrectedCompaction]));
    const RecordQuantities noRef = QuantitiesOf(record(2300, 0), &c);
    QVERIFY(std::isfinite(noRef[RuleQuantity::CorrectedDensity]));
    QVERIFY(std::isnan(noRef[RuleQuantity::CorrectedPorosity]));
    QVERIFY(std::isnan(noRef[RuleQuantity::CorrectedCompaction]));
    QVERIFY(std::isnan(noRef[RuleQuantity::Compaction]));
    const RecordQuantities damaged = QuantitiesOf(record(NaN), &c);
    QVERIFY(std::isnan(damaged[RuleQuantity::Density]));
    QVERIFY(std::isnan(damaged[RuleQuantity::CorrectedDensity]));
    QVERIFY(std::isnan(damaged[RuleQuantity::CorrectedPorosity]));
}

// Applying a calibration and evaluating the rules read the records and change nothing in them.
void TestCalibrationRules::rawRecordsUntouched() {
    std::vector<ArchiveRecord> lot = handLot();
    lot.push_back(record(NaN));
    lot.push_back(record(2300, 0));
    lot.back().Second = DeletedMark;
    const std::vector<ArchiveRecord> before = lot;
    std::vector<RecordQuantities> derived;
    ApplyCalibration(lot.data(), int(lot.size()), {48.5, 1}, derived);
    QCOMPARE(derived.size(), lot.size());
    QNEAR(derived[0][RuleQuantity::CorrectedDensity], 2448.5);
    QNEAR(derived[5][RuleQuantity::CorrectedDensity], 2348.5); // deleted ones too: the table
    RuleSet set{
        {},
        {},
        {payRule(96.3), limitRule(RuleKind::EveryTest, RuleQuantity::CorrectedDensity, 2400)}};
    EvaluateLot(lot.data(), int(lot.size()), set, Correction{48.5, 1});
    WhatIfOffsetMoved(lot.data(), int(lot.size()), set,
                      FitCalibration({{"a", {2300}, 2350}, {"b", {2310}, 2356}}, FitKind::Offset));
    QCOMPARE(std::memcmp(before.data(), lot.data(), lot.size() * sizeof(ArchiveRecord)), 0);
}

// Compaction at least 96.0 %: judged by the value as shown to one place, so 95.96 (reads 96.0)
// passes and 95.92 (reads 95.9) fails; a record without a reference density cannot be checked;
// a deleted one takes no part.
void TestCalibrationRules::everyTest() {
    std::vector<ArchiveRecord> lot = {record(2400), record(2399), record(2398), record(2300, 0),
                                      record(2100)};
    lot[4].Second = DeletedMark;
    const RuleSet set{{}, {}, {limitRule(RuleKind::EveryTest, RuleQuantity::Compaction, 96.0)}};
    const LotEvaluation e = EvaluateLot(lot.data(), int(lot.size()), set, std::nullopt);
    QCOMPARE(int(e.records[0].verdict), int(Verdict::Pass));
    QCOMPARE(int(e.records[1].verdict), int(Verdict::Pass));
    QCOMPARE(int(e.records[2].verdict), int(Verdict::Fail));
    QCOMPARE(e.records[2].failed, 1u);
    QCOMPARE(int(e.records[3].verdict), int(Verdict::Unknown));
    QCOMPARE(e.records[3].unchecked, 1u);
    QCOMPARE(int(e.records[4].verdict), int(Verdict::None));
    QCOMPARE(e.deleted, 1);
    QCOMPARE(e.rules[0].failing, 1);
    QCOMPARE(e.rules[0].unchecked, 1);
    QCOMPARE(e.rules[0].values.n, 3);
    QCOMPARE(int(e.rules[0].status), int(RuleStatus::Fail));
    QCOMPARE(int(e.verdict), int(RuleStatus::Fail));

    // Without the failing record: nothing fails, one cannot be checked, so nothing is decided.
    lot.erase(lot.begin() + 2);
    const LotEvaluation open = EvaluateLot(lot.data(), int(lot.size()), set, std::nullopt);
    QCOMPARE(int(open.rules[0].status), int(RuleStatus::NotComputed));
    QCOMPARE(int(open.rules[0].reason), int(NotComputedReason::Unchecked));
    QCOMPARE(int(open.verdict), int(RuleStatus::NotComputed));

    // Two rules: bits by rule index; temperature 140..170 and thickness at least 40 mm.
    const std::vector<ArchiveRecord> two = {record(2450, 2500, 139.96f, 40),
                                            record(2450, 2500, 139.94f, 39),
                                            record(2450, 2500, 171, 45)};
    const RuleSet both{{},
                       {},
                       {limitRule(RuleKind::EveryTest, RuleQuantity::Temperature, 140, 170),
                        limitRule(RuleKind::EveryTest, RuleQuantity::Thickness, 40)}};
    const LotEvaluation t = EvaluateLot(two.data(), 3, both, std::nullopt);
    QCOMPARE(t.records[0].failed, 0u); // 139.96 reads 140.0
    QCOMPARE(t.records[1].failed, 3u); // 139.9 and 39 mm
    QCOMPARE(t.records[2].failed, 1u); // 171.0
    QCOMPARE(t.rules[1].failing, 1);
}

void TestCalibrationRules::lotMean() {
    const std::vector<ArchiveRecord> lot = handLot();
    auto status = [&](std::optional<double> lower, std::optional<double> upper) {
        const RuleSet set{
            {}, {}, {limitRule(RuleKind::LotMean, RuleQuantity::Compaction, lower, upper)}};
        return EvaluateLot(lot.data(), 4, set, std::nullopt).rules[0].status;
    };
    const LotEvaluation plain =
        EvaluateLot(lot.data(), 4,
                    RuleSet{{}, {}, {limitRule(RuleKind::LotMean, RuleQuantity::Compaction, 97.0)}},
                    std::nullopt);
    QNEAR(plain.rules[0].values.mean, 98.0);
    QVERIFY(plain.records[0].verdict == Verdict::None); // no every-test rule
    // The mean is 97.99999999999999 in doubles and reads 98.0.
    QCOMPARE(int(status(98.0, {})), int(RuleStatus::Pass));
    QCOMPARE(int(status(98.1, {})), int(RuleStatus::Fail));
    QCOMPARE(int(status(97, 97.9)), int(RuleStatus::Fail));
    QCOMPARE(int(status({}, 98)), int(RuleStatus::Pass));
    // Density lot mean with a calibration: raw 2450 + 30.
    const RuleSet set{
        {}, {}, {limitRule(RuleKind::LotMean, RuleQuantity::CorrectedDensity, 2475, 2485)}};
    const LotEvaluation e = EvaluateLot(lot.data(), 4, set, Correction{30, 1});
    QNEAR(e.rules[0].values.mean, 2480.0);
    QCOMPARE(int(e.rules[0].status), int(RuleStatus::Pass));
}

// PWL above 96.3 %: Q = 1.7 / 1.8257 = 0.9311, PWL = 81.04 %.
void TestCalibrationRules::pwlAtLeast() {
    const std::vector<ArchiveRecord> lot = handLot();
    Rule r = limitRule(RuleKind::PwlAtLeast, RuleQuantity::Compaction, 96.3);
    for (double minimum : {81.0, 81.1}) {
        r.minimumPwl = minimum;
        const LotEvaluation e = EvaluateLot(lot.data(), 4, RuleSet{{}, {}, {r}}, std::nullopt);
        QCOMPARE(int(e.rules[0].pwl.status), int(PwlStatus::Ok));
        QNEAR(e.rules[0].pwl.percent, pwlAbove(96.3));
        QVERIFY(std::fabs(e.rules[0].pwl.percent - 81.04) < 0.005);
        QCOMPARE(int(e.rules[0].status),
                 int(minimum < 81.04 ? RuleStatus::Pass : RuleStatus::Fail));
    }
    // Two-sided on porosity 0..3.5 % (0, 1, 3, 4 %): mean 2, s = sqrt(10/3); each side
    // 1/2 + Q/3 and PWL = both - 100.
    r = limitRule(RuleKind::PwlAtLeast, RuleQuantity::Porosity, 0.0, 3.5);
    const LotEvaluation e = EvaluateLot(lot.data(), 4, RuleSet{{}, {}, {r}}, std::nullopt);
    const double below = 100 * (0.5 + 2 / HandSd / 3), above = 100 * (0.5 + 1.5 / HandSd / 3);
    QVERIFY(Near(e.rules[0].pwl.percent, below + above - 100, 1e-6)); // porosity is a float
}

// Pay = 0.55 + 0.005 PWL (the FDOT form) on the hand lot, with a cap, a floor and a rejection
// threshold. PWL at 96.3: 81.04 %, pay 0.9552; at 99.5: Q = -0.8216, PWL 22.61 %, pay 0.6631.
void TestCalibrationRules::payEquation_data() {
    QTest::addColumn<double>("lower");
    QTest::addColumn<double>("cap");
    QTest::addColumn<double>("floor");
    QTest::addColumn<double>("rejectBelow");
    QTest::addColumn<double>("pay");
    QTest::addColumn<int>("status");
    const double p963 = 0.55 + 0.005 * pwlAbove(96.3), p995 = 0.55 + 0.005 * pwlAbove(99.5);
    QTest::newRow("plain") << 96.3 << NaN << NaN << NaN << p963 << int(RuleStatus::Pass);
    QTest::newRow("capped") << 96.3 << 0.95 << NaN << NaN << 0.95 << int(RuleStatus::Pass);
    QTest::newRow("cap above") << 96.3 << 1.05 << NaN << NaN << p963 << int(RuleStatus::Pass);
    QTest::newRow("low") << 99.5 << NaN << NaN << NaN << p995 << int(RuleStatus::Pass);
    QTest::newRow("floored") << 99.5 << NaN << 0.70 << NaN << 0.70 << int(RuleStatus::Pass);
    QTest::newRow("rejected below 50 %")
        << 99.5 << NaN << 0.70 << 50.0 << 0.70 << int(RuleStatus::Reject);
    QTest::newRow("81 % clears 80 %")
        << 96.3 << NaN << NaN << 80.0 << p963 << int(RuleStatus::Pass);
    QTest::newRow("81 % misses 82 %")
        << 96.3 << NaN << NaN << 82.0 << p963 << int(RuleStatus::Reject);
    QTest::newRow("every value within")
        << 95.0 << 1.05 << NaN << 50.0 << 1.05 << int(RuleStatus::Pass);
}

void TestCalibrationRules::payEquation() {
    QFETCH(double, lower);
    QFETCH(double, cap);
    QFETCH(double, floor);
    QFETCH(double, rejectBelow);
    QFETCH(double, pay);
    QFETCH(int, status);
    Rule r = payRule(lower);
    if (!std::isnan(cap)) r.pay.cap = cap;
    if (!std::isnan(floor)) r.pay.floor = floor;
    if (!std::isnan(rejectBelow)) r.pay.rejectBelowPwl = rejectBelow;
    const std::vector<ArchiveRecord> lot = handLot();
    const LotEvaluation e = EvaluateLot(lot.data(), 4, RuleSet{{}, {}, {r}}, std::nullopt);
    const RuleResult& result = e.rules[0];
    QCOMPARE(int(result.status), status);
    QNEAR(result.payFactor, pay);
    QVERIFY(!result.reevaluated);
    QNEAR(result.firstPayFactor, result.payFactor);
    QCOMPARE(int(e.verdict), status);
    if (status == int(RuleStatus::Reject))
        QVERIFY(!e.payFactor);
    else
        QNEAR(*e.payFactor, pay);
}

// Below a factor of 1.00 the lot is computed again with a second lower limit, that factor capped
// at 1.00: 96.3 gives 0.9552; with 95.5, Q = 2.5 / 1.8257 = 1.3693, PWL = 95.64 %, 1.0282,
// capped to 1.00. A lot paid 1.00 or more the first time is not computed again.
void TestCalibrationRules::reevaluation() {
    const std::vector<ArchiveRecord> lot = handLot();
    Rule r = payRule(96.3);
    r.pay.cap = 1.05;
    r.reevaluation = Reevaluation{1.0, 95.5, {}, 1.0};
    LotEvaluation e = EvaluateLot(lot.data(), 4, RuleSet{{}, {}, {r}}, std::nullopt);
    const RuleResult& again = e.rules[0];
    QVERIFY(again.reevaluated);
    QNEAR(again.firstPayFactor, 0.55 + 0.005 * pwlAbove(96.3));
    QNEAR(again.reevaluatedPwl.percent, pwlAbove(95.5));
    QVERIFY(0.55 + 0.005 * pwlAbove(95.5) > 1.0);
    QCOMPARE(again.payFactor, 1.0);
    QCOMPARE(int(again.status), int(RuleStatus::Pass));
    QNEAR(again.pwl.percent, pwlAbove(96.3)); // the first evaluation is kept

    // The second limit still leaves the lot below 1.00: that factor applies, not the first.
    r.reevaluation->lower = 96.0;
    e = EvaluateLot(lot.data(), 4, RuleSet{{}, {}, {r}}, std::nullopt);
    QNEAR(e.rules[0].payFactor, 0.55 + 0.005 * pwlAbove(96.0));
    QVERIFY(e.rules[0].payFactor < 1.0 && e.rules[0].payFactor > e.rules[0].firstPayFactor);

    // Rejection is judged on the PWL that gave the factor: 81 % misses 82 %, 95.6 % clears it.
    r.reevaluation->lower = 95.5;
    r.pay.rejectBelowPwl = 82;
    e = EvaluateLot(lot.data(), 4, RuleSet{{}, {}, {r}}, std::nullopt);
    QCOMPARE(int(e.rules[0].status), int(RuleStatus::Pass));
    r.pay.rejectBelowPwl = 96;
    e = EvaluateLot(lot.data(), 4, RuleSet{{}, {}, {r}}, std::nullopt);
    QCOMPARE(int(e.rules[0].status), int(RuleStatus::Reject));

    // A first factor of 1.00 or more is final.
    r.pay.rejectBelowPwl.reset();
    r.lower = 95.0; // every value within: PWL 100, pay 1.05
    e = EvaluateLot(lot.data(), 4, RuleSet{{}, {}, {r}}, std::nullopt);
    QVERIFY(!e.rules[0].reevaluated);
    QCOMPARE(e.rules[0].payFactor, 1.05);
}

void TestCalibrationRules::notComputed_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("quantity");
    QTest::addColumn<double>("lower");
    QTest::addColumn<double>("upper");
    QTest::addColumn<int>("records");
    QTest::addColumn<bool>("equal");
    QTest::addColumn<int>("reason");
    const int pay = int(RuleKind::PayFactor), pwl = int(RuleKind::PwlAtLeast);
    const int compaction = int(RuleQuantity::Compaction);
    QTest::newRow("corrected without calibration")
        << pay << int(RuleQuantity::CorrectedCompaction) << 96.0 << NaN << 4 << false
        << int(NotComputedReason::NoCalibration);
    QTest::newRow("every test corrected without calibration")
        << int(RuleKind::EveryTest) << int(RuleQuantity::CorrectedDensity) << 2300.0 << NaN << 4
        << false << int(NotComputedReason::NoCalibration);
    QTest::newRow("no limit") << pay << compaction << NaN << NaN << 4 << false
                              << int(NotComputedReason::NoLimit);
    QTest::newRow("inverted") << pwl << compaction << 99.0 << 97.0 << 4 << false
                              << int(NotComputedReason::InvertedLimits);
    QTest::newRow("two records") << pay << compaction << 96.0 << NaN << 2 << false
                                 << int(NotComputedReason::TooFew);
    QTest::newRow("no records") << int(RuleKind::LotMean) << compaction << 96.0 << NaN << 0 << false
                                << int(NotComputedReason::NoValues);
    QTest::newRow("pwl of no records")
        << pwl << compaction << 96.0 << NaN << 0 << false << int(NotComputedReason::NoValues);
    QTest::newRow("all equal") << pay << compaction << 96.0 << NaN << 4 << true
                               << int(NotComputedReason::NoSpread);
}

void TestCalibrationRules::notComputed() {
    QFETCH(int, kind);
    QFETCH(int, quantity);
    QFETCH(double, lower);
    QFETCH(double, upper);
    QFETCH(int, records);
    QFETCH(bool, equal);
    QFETCH(int, reason);
    std::vector<ArchiveRecord> lot = handLot();
    lot.resize(size_t(records));
    if (equal) lot.assign(size_t(records), record(2450));
    Rule r;
    r.kind = RuleKind(kind);
    r.quantity = RuleQuantity(quantity);
    if (!std::isnan(lower)) r.lower = lower;
    if (!std::isnan(upper)) r.upper = upper;
    const LotEvaluation e = EvaluateLot(lot.data(), records, RuleSet{{}, {}, {r}}, std::nullopt);
    QCOMPARE(int(e.rules[0].status), int(RuleStatus::NotComputed));
    QCOMPARE(int(e.rules[0].reason), reason);
    QVERIFY(std::isnan(e.rules[0].payFactor));
    QCOMPARE(int(e.verdict), int(RuleStatus::NotComputed));
    QVERIFY(!e.payFactor);
    for (const RecordJudgement& j : e.records)
        QCOMPARE(int(j.verdict), int(Verdict::None)); // a rule that cannot apply judges nobody
    QVERIFY(!ReasonText(NotComputedReason(reason), 0).isEmpty());
    QVERIFY(!ReasonText(NotComputedReason(reason), 1).isEmpty());
}

// Rejection outranks failure, failure an open rule; the lot's factor is the lowest of its pay
// factors; no rules decide nothing.
void TestCalibrationRules::lotVerdictAndPay() {
    const std::vector<ArchiveRecord> lot = handLot();
    const Rule everyPass = limitRule(RuleKind::EveryTest, RuleQuantity::Compaction, 95);
    const Rule everyFail = limitRule(RuleKind::EveryTest, RuleQuantity::Compaction, 97);
    const Rule open = limitRule(RuleKind::LotMean, RuleQuantity::CorrectedDensity, 2400);
    Rule reject = payRule(99.5);
    reject.pay.rejectBelowPwl = 50;
    auto verdict = [&](std::vector<Rule> rules) {
        return int(
            EvaluateLot(lot.data(), 4, RuleSet{{}, {}, std::move(rules)}, std::nullopt).verdict);
    };
    QCOMPARE(verdict({}), int(RuleStatus::NotComputed));
    QCOMPARE(verdict({everyPass}), int(RuleStatus::Pass));
    QCOMPARE(verdict({everyPass, open}), int(RuleStatus::NotComputed));
    QCOMPARE(verdict({open, everyFail}), int(RuleStatus::Fail));
    QCOMPARE(verdict({everyFail, reject, open}), int(RuleStatus::Reject));

    const RuleSet two{{}, {}, {payRule(96.3), payRule(96.0), everyPass}};
    const LotEvaluation e = EvaluateLot(lot.data(), 4, two, std::nullopt);
    QCOMPARE(int(e.verdict), int(RuleStatus::Pass));
    QNEAR(*e.payFactor, 0.55 + 0.005 * pwlAbove(96.3));
    QCOMPARE(int(e.records[0].verdict), int(Verdict::Pass));
}

// Four cores 48, 52, 45, 55 kg/m^3 above the gauge: offset 50, s = sqrt(58/3), SE = s / 2. The
// lot reads 2350..2450, corrected 2400..2500: compaction 96..100, pay 0.9552 against 96.3 %.
// Moving the offset by one SE moves every compaction by SE / 25 and the PWL's Q by that over s.
void TestCalibrationRules::whatIf() {
    const std::vector<CalibrationSite> cores = {
        {"1", {2300}, 2348}, {"2", {2310}, 2362}, {"3", {2320}, 2365}, {"4", {2330}, 2385}};
    const CalibrationFit fit = FitCalibration(cores, FitKind::Offset);
    QNEAR(fit.intercept, 50.0);
    const double se = std::sqrt(58.0 / 3) / 2;
    QNEAR(fit.standardError, se);
    const std::vector<ArchiveRecord> lot = {record(2350), record(2375), record(2425), record(2450)};
    Rule r = payRule(96.3);
    r.quantity = RuleQuantity::CorrectedCompaction;
    const RuleSet set{{}, {}, {r, limitRule(RuleKind::EveryTest, RuleQuantity::Compaction, 90)}};
    const LotEvaluation now = EvaluateLot(lot.data(), 4, set, CorrectionOf(fit));
    QNEAR(now.rules[0].pwl.percent, pwlAbove(96.3));
    const OffsetWhatIf w = WhatIfOffsetMoved(lot.data(), 4, set, fit);
    QVERIFY(w.available);
    QNEAR(w.shift, se);
    const double dc = se / 2500 * 100;
    QNEAR(w.lower.rules[0].pwl.percent, pwlAbove(96.3, 98 - dc));
    QNEAR(w.upper.rules[0].pwl.percent, pwlAbove(96.3, 98 + dc));
    QNEAR(w.lower.rules[0].payFactor, 0.55 + 0.005 * pwlAbove(96.3, 98 - dc));
    QNEAR(w.upper.rules[0].payFactor, 0.55 + 0.005 * pwlAbove(96.3, 98 + dc));
    QVERIFY(*w.lower.payFactor < *now.payFactor && *now.payFactor < *w.upper.payFactor);
    // About 0.8 % of the price per standard error either way.
    QVERIFY(std::fabs(*w.upper.payFactor - *now.payFactor - 0.0080) < 0.0005);
    // Raw quantities do not move.
    QCOMPARE(w.lower.rules[1].values.mean, now.rules[1].values.mean);

    // No what-if without a spread: one core.
    QVERIFY(!WhatIfOffsetMoved(lot.data(), 4, set, FitCalibration({cores[0]}, FitKind::Offset))
                 .available);
    QVERIFY(!WhatIfOffsetMoved(lot.data(), 4, set, FitCalibration({}, FitKind::Offset)).available);
}

// Each shipped preset against a copy of the figures read in the source it cites.
void TestCalibrationRules::presets() {
    // Florida Department of Transportation, road and bridge construction standards, Section 334
    // Superpave Asphalt Concrete, 334-8.2.2.2 Pay Factors (PF): "Pay Factors will be calculated by
    // using the following equation: Pay Factor = (55 + 0.5 x PWL) / 100"; 334-8.3 lists density
    // among the LOT's characteristics (35 percent of the composite pay factor). Read in the copy of
    // the section bound into a City of Sanibel (Florida) contract:
    // http://docucentre.sibfl.net/WebLink/0/doc/65685/Page75.aspx
    struct {
        double constant = 55, perPwl = 0.5, divisor = 100;
    } fdot;

    const std::vector<RulePreset>& all = RulePresets();
    QVERIFY(all.size() >= 2);
    QCOMPARE(QByteArray(all.front().id), QByteArray("custom"));
    QVERIFY(all.front().rules.rules.empty());

    const RulePreset* preset = nullptr;
    for (const RulePreset& p : all)
        if (QByteArray(p.id) == "fdot-334-density-pay") preset = &p;
    QVERIFY(preset);
    QCOMPARE(preset->rules.rules.size(), size_t(1));
    const Rule& r = preset->rules.rules[0];
    QCOMPARE(int(r.kind), int(RuleKind::PayFactor));
    QCOMPARE(int(r.quantity), int(RuleQuantity::CorrectedCompaction));
    QCOMPARE(r.pay.intercept, fdot.constant / fdot.divisor);
    QCOMPARE(r.pay.slope, fdot.perPwl / fdot.divisor);
    for (double pwl : {0.0, 50.0, 81.04, 100.0})
        QNEAR(r.pay.FactorAt(pwl), (fdot.constant + fdot.perPwl * pwl) / fdot.divisor);
    // The equation as published: no cap, floor, rejection or re-evaluation beside it; the limit
    // comes from the contract's target.
    QVERIFY(!r.pay.cap && !r.pay.floor && !r.pay.rejectBelowPwl && !r.reevaluation);
    QVERIFY(!r.lower && !r.upper);
    for (int lang : {0, 1}) {
        const QString source = QString::fromUtf8(preset->source.in(lang));
        QVERIFY(source.contains(QStringLiteral("334-8.2.2.2")));
        QVERIFY(source.contains(QStringLiteral("(55 + 0")));
    }
    // Until the limit is entered the preset computes nothing, and says why.
    const std::vector<ArchiveRecord> lot = handLot();
    const LotEvaluation e = EvaluateLot(lot.data(), 4, preset->rules, Correction{0, 1});
    QCOMPARE(int(e.rules[0].reason), int(NotComputedReason::NoLimit));
    RuleSet entered = RuleSetOf(*preset, 1);
    entered.rules[0].lower = 96.3;
    QNEAR(*EvaluateLot(lot.data(), 4, entered, Correction{0, 1}).payFactor,
          (fdot.constant + fdot.perPwl * pwlAbove(96.3)) / fdot.divisor);

    // Every preset names its source in both languages and survives its own JSON.
    for (const RulePreset& p : all) {
        for (int lang : {0, 1}) {
            const RuleSet set = RuleSetOf(p, lang);
            QVERIFY(!set.name.isEmpty() && !set.description.isEmpty());
            Problem problem;
            const std::optional<RuleSet> back = RuleSetFromJson(RuleSetToJson(set), &problem);
            QVERIFY2(back, qPrintable(problem.Text(1)));
            QVERIFY(*back == set);
        }
    }
}

void TestCalibrationRules::rulesJsonRoundTrip() {
    RuleSet set;
    set.name = QStringLiteral("Контракт 17/24, верхний слой");
    set.description = QStringLiteral("Договор, приложение 3, п. 4.2");
    set.rules.push_back(limitRule(RuleKind::EveryTest, RuleQuantity::CorrectedCompaction, 98.0));
    set.rules.push_back(limitRule(RuleKind::LotMean, RuleQuantity::Porosity, 2.5, 4.5));
    Rule pwl = limitRule(RuleKind::PwlAtLeast, RuleQuantity::Temperature, 120.0);
    pwl.minimumPwl = 90;
    set.rules.push_back(pwl);
    Rule pay = payRule(92.0, 0.55, 0.005);
    pay.quantity = RuleQuantity::CorrectedDensity;
    pay.upper = 2600.0;
    pay.pay.cap = 1.05;
    pay.pay.floor = 0.75;
    pay.pay.rejectBelowPwl = 50;
    pay.reevaluation = Reevaluation{1.0, 91.5, {}, 1.0};
    set.rules.push_back(pay);
    set.rules.push_back(limitRule(RuleKind::EveryTest, RuleQuantity::Thickness, 40.0, 60.0));
    Rule open = payRule(0);
    open.lower.reset(); // a limit still to be entered
    set.rules.push_back(open);
    const QByteArray json = RuleSetToJson(set);
    Problem problem;
    const std::optional<RuleSet> back = RuleSetFromJson(json, &problem);
    QVERIFY2(back, qPrintable(problem.Text(1)));
    QVERIFY(*back == set);
    const QJsonObject o = QJsonDocument::fromJson(json).object();
    QCOMPARE(o.value(QStringLiteral("format")).toString(), QStringLiteral("vyz-acceptance-rules"));
    QCOMPARE(o.value(QStringLiteral("rules"))
                 .toArray()[3]
                 .toObject()
                 .value(QStringLiteral("quantity"))
                 .toString(),
             QStringLiteral("corrected-density"));
}

void TestCalibrationRules::badRulesJson_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("mentions");
    Rule pay = payRule(92.0);
    pay.pay.cap = 1.05;
    pay.reevaluation = Reevaluation{1.0, 91.5, {}, 1.0};
    const QJsonObject good =
        QJsonDocument::fromJson(RuleSetToJson(RuleSet{{}, {}, {pay}})).object();
    auto withRule = [&](const char* key, const QJsonValue& v, const char* inner = nullptr) {
        QJsonArray rules = good.value(QStringLiteral("rules")).toArray();
        QJsonObject r = rules[0].toObject();
        if (inner) {
            QJsonObject o = r.value(QLatin1String(key)).toObject();
            o.insert(QLatin1String(inner), v);
            r.insert(QLatin1String(key), o);
        } else if (v.isUndefined()) {
            r.remove(QLatin1String(key));
        } else {
            r.insert(QLatin1String(key), v);
        }
        rules[0] = r;
        QJsonObject o = good;
        o.insert(QStringLiteral("rules"), rules);
        return QJsonDocument(o).toJson();
    };
    auto en = [](const TextPair& t) { return QString::fromUtf8(t.en); };
    QTest::newRow("a calibration file")
        << QByteArray("{\"format\": \"vyz-calibration\"}") << en(caltext::NotRuleSet) << "";
    QTest::newRow("broken") << QByteArray("{\"format\": ") << en(caltext::NotJson) << "byte";
    QTest::newRow("unknown kind") << withRule("kind", QStringLiteral("median"))
                                  << en(caltext::UnknownValue) << "rules[0].kind";
    QTest::newRow("unknown quantity")
        << withRule("quantity", QStringLiteral("voids")) << en(caltext::UnknownValue) << "voids";
    QTest::newRow("limits inverted")
        << withRule("upper", 90.0) << en(caltext::FieldRange) << "rules[0].lower";
    QTest::newRow("limit as text")
        << withRule("lower", QStringLiteral("92")) << en(caltext::FieldKind) << "rules[0].lower";
    QTest::newRow("no pay") << withRule("pay", QJsonValue::Undefined) << en(caltext::FieldMissing)
                            << "rules[0].pay";
    QTest::newRow("no slope") << withRule("pay", QJsonValue::Null, "slope")
                              << en(caltext::FieldMissing) << "rules[0].pay.slope";
    QTest::newRow("floor above cap")
        << withRule("pay", 2.0, "floor") << en(caltext::FieldRange) << "rules[0].pay.floor";
    QTest::newRow("rejection beyond 100 %")
        << withRule("pay", 120.0, "rejectBelowPwl") << en(caltext::FieldRange) << "rejectBelowPwl";
    QTest::newRow("re-evaluation without limits")
        << withRule("reevaluation", QJsonValue::Null, "lower") << en(caltext::FieldMissing)
        << "rules[0].reevaluation.lower";
    QTest::newRow("re-evaluation limits inverted")
        << withRule("reevaluation", 80.0, "upper") << en(caltext::FieldRange)
        << "rules[0].reevaluation.lower";
    QJsonObject many = good;
    QJsonArray rules;
    for (int i = 0; i < MaxRules + 1; ++i)
        rules.append(good.value(QStringLiteral("rules")).toArray()[0]);
    many.insert(QStringLiteral("rules"), rules);
    QTest::newRow("33 rules") << QJsonDocument(many).toJson() << en(caltext::TooMany) << "32";
    QJsonObject pwl = good;
    pwl.insert(QStringLiteral("rules"),
               QJsonArray{QJsonObject{{QStringLiteral("kind"), QStringLiteral("pwl-at-least")},
                                      {QStringLiteral("quantity"), QStringLiteral("compaction")},
                                      {QStringLiteral("lower"), 92},
                                      {QStringLiteral("minimumPwl"), -1}}});
    QTest::newRow("negative PWL") << QJsonDocument(pwl).toJson() << en(caltext::FieldRange)
                                  << "minimumPwl";
}

void TestCalibrationRules::badRulesJson() {
    QFETCH(QByteArray, json);
    QFETCH(QString, text);
    QFETCH(QString, mentions);
    Problem problem;
    QVERIFY(!RuleSetFromJson(json, &problem));
    QCOMPARE(QString::fromUtf8(problem.text.en), text);
    QVERIFY2(problem.Text(1).contains(mentions), qPrintable(problem.Text(1)));
    QVERIFY(!problem.Text(0).isEmpty() && problem.Text(0) != problem.Text(1));
}

void TestCalibrationRules::texts() {
    Rule pay = payRule(92.0);
    pay.pay.cap = 1.05;
    pay.pay.rejectBelowPwl = 50;
    pay.reevaluation = Reevaluation{1.0, 91.5, {}, 1.0};
    QCOMPARE(RuleText(pay, 1),
             QStringLiteral("pay factor = 0,55 + 0,005 × PWL: compaction, % at least 92, at most "
                            "1,05, the lot is rejected below a PWL of 50 %; below a factor of 1 "
                            "computed again with the limits at least 91,5, at most 1"));
    QCOMPARE(RuleText(limitRule(RuleKind::EveryTest, RuleQuantity::CorrectedCompaction, 98.0), 0),
             QStringLiteral("каждое измерение: уплотнение по калибровке, % не меньше 98"));
    QCOMPARE(RuleText(limitRule(RuleKind::LotMean, RuleQuantity::Thickness, 40.0, 60.0), 1),
             QStringLiteral("lot mean: mat depth, mm from 40 to 60"));
    QVERIFY(RuleText(RulePresets()[1].rules.rules[0], 1)
                .contains(QStringLiteral("entered from the contract")));
    for (int lang : {0, 1})
        for (int s = 0; s < 4; ++s)
            QVERIFY(!StatusText(RuleStatus(s), lang).isEmpty());
    for (int q = 0; q < RuleQuantityCount; ++q)
        QVERIFY(QuantityText(RuleQuantity(q), 0) != QuantityText(RuleQuantity(q), 1));
}

QTEST_GUILESS_MAIN(TestCalibrationRules)
#include "test_calibration_rules.moc"
