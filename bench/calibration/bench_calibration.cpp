// The calibration's costs: a fit of 50 core sites of three readings each (goal: 1 ms or less),
// and a calibration applied to a full archive of 2677 records with a rule set of every kind
// evaluated over it (goal: 5 ms or less), alone and with the what-if of the offset moved by a
// standard error (two more evaluations), and what the main window computes on each commit while
// a calibration and rules are active.
//   build/ci/bench/calibration/bench_calibration
#include "core/quality/acceptance_rules.h"
#include "core/quality/acceptance_seal.h"
#include "core/quality/calibration.h"
#include "core/record/archive_record.h"
#include "support/records.h"

#include <benchmark/benchmark.h>
#include <vector>

using namespace vyz;
using namespace vyz::analysis;

namespace {

// A fixed sequence in 0..1 (no library generator, so every run fits the same sites).
double wobble(int i) {
    return double((i * 7919 + 104729) % 1000) / 1000.0;
}

std::vector<CalibrationSite> sites(int n) {
    std::vector<CalibrationSite> out;
    for (int i = 0; i < n; ++i) {
        const double spot = 2200 + 200 * wobble(i);
        out.push_back({QStringLiteral("km %1").arg(i),
                       {spot - 3 + 6 * wobble(i + 1), spot - 3 + 6 * wobble(i + 2),
                        spot - 3 + 6 * wobble(i + 3)},
                       30 + 1.02 * spot + 16 * (wobble(i + 4) - 0.5)});
    }
    return out;
}

std::vector<ArchiveRecord> archive() {
    std::vector<ArchiveRecord> records;
    for (int i = 0; i < ArchiveCapacity; ++i)
        records.push_back(
            testsupport::MakeRecord({.number = i + 1,
                                     .second = i % 97 == 0 ? DeletedMark : i % 60,
                                     .minute = i % 60,
                                     .hour = i % 24,
                                     .day = 1 + i % 28,
                                     .month = 1 + i % 12,
                                     .year = 24,
                                     .material = i % 17,
                                     .depth = 40 + i % 30,
                                     .density = 2250.0f + static_cast<float>(i % 300) * 0.5f,
                                     .refDensity = i % 11 == 0 ? 0.0f : 2480.0f,
                                     .temperature = 100.0f + static_cast<float>(i % 200) * 0.55f}));
    return records;
}

RuleSet rules() {
    RuleSet set;
    Rule every;
    every.kind = RuleKind::EveryTest;
    every.quantity = RuleQuantity::CorrectedCompaction;
    every.lower = 92;
    set.rules.push_back(every);
    Rule mean = every;
    mean.kind = RuleKind::LotMean;
    mean.lower = 94;
    mean.upper = 98;
    set.rules.push_back(mean);
    Rule pwl = every;
    pwl.kind = RuleKind::PwlAtLeast;
    pwl.quantity = RuleQuantity::CorrectedPorosity;
    pwl.lower = 2;
    pwl.upper = 8;
    pwl.minimumPwl = 70;
    set.rules.push_back(pwl);
    Rule pay = every;
    pay.kind = RuleKind::PayFactor;
    pay.lower = 95;
    pay.pay = {0.55, 0.005, 1.05, {}, 50};
    pay.reevaluation = Reevaluation{1.0, 94.5, {}, 1.0};
    set.rules.push_back(pay);
    Rule cold = every;
    cold.quantity = RuleQuantity::Temperature;
    cold.lower = 110;
    set.rules.push_back(cold);
    return set;
}

void BM_FitOffset50(benchmark::State& state) {
    const std::vector<CalibrationSite> s = sites(50);
    for (auto _ : state) {
        CalibrationFit f = FitCalibration(s, FitKind::Offset);
        benchmark::DoNotOptimize(f);
    }
}
BENCHMARK(BM_FitOffset50)->Unit(benchmark::kMicrosecond);

void BM_FitLine50(benchmark::State& state) {
    const std::vector<CalibrationSite> s = sites(50);
    for (auto _ : state) {
        CalibrationFit f = FitCalibration(s, FitKind::Line);
        benchmark::DoNotOptimize(f);
    }
}
BENCHMARK(BM_FitLine50)->Unit(benchmark::kMicrosecond);

// What the window does when a calibration is chosen: the derived values for the table's columns,
// then the rule set over the lot.
void BM_ApplyAndEvaluate2677(benchmark::State& state) {
    const std::vector<ArchiveRecord> records = archive();
    const CalibrationFit fit = FitCalibration(sites(50), FitKind::Line);
    const RuleSet set = rules();
    std::vector<RecordQuantities> derived;
    for (auto _ : state) {
        ApplyCalibration(records.data(), ArchiveCapacity, CorrectionOf(fit), derived);
        LotEvaluation e = EvaluateLot(records.data(), ArchiveCapacity, set, CorrectionOf(fit));
        benchmark::DoNotOptimize(derived.data());
        benchmark::DoNotOptimize(e);
    }
    state.SetItemsProcessed(state.iterations() * ArchiveCapacity);
}
BENCHMARK(BM_ApplyAndEvaluate2677)->Unit(benchmark::kMicrosecond);

void BM_ApplyEvaluateAndWhatIf2677(benchmark::State& state) {
    const std::vector<ArchiveRecord> records = archive();
    const CalibrationFit fit = FitCalibration(sites(50), FitKind::Offset);
    const RuleSet set = rules();
    std::vector<RecordQuantities> derived;
    for (auto _ : state) {
        ApplyCalibration(records.data(), ArchiveCapacity, CorrectionOf(fit), derived);
        LotEvaluation e = EvaluateLot(records.data(), ArchiveCapacity, set, CorrectionOf(fit));
        OffsetWhatIf w = WhatIfOffsetMoved(records.data(), ArchiveCapacity, set, fit);
        benchmark::DoNotOptimize(derived.data());
        benchmark::DoNotOptimize(e);
        benchmark::DoNotOptimize(w);
    }
    state.SetItemsProcessed(state.iterations() * ArchiveCapacity);
}
BENCHMARK(BM_ApplyEvaluateAndWhatIf2677)->Unit(benchmark::kMicrosecond);

// What the main window does on each commit while a calibration and a rule set are active: the
// table's derived values, and the lot's figures as the acceptance report computes them (rules,
// what-if, statistics) for the rows' verdicts and the analysis panel.
void BM_WindowAcceptance2677(benchmark::State& state) {
    const std::vector<ArchiveRecord> records = archive();
    LotBasis basis;
    basis.records = records;
    basis.calibration = NewCalibration();
    basis.calibration->sites = sites(50);
    basis.rules = rules();
    const CalibrationFit fit = basis.calibration->Fit();
    std::vector<RecordQuantities> derived;
    for (auto _ : state) {
        ApplyCalibration(records.data(), ArchiveCapacity, CorrectionOf(fit), derived);
        LotAcceptance a = EvaluateAcceptance(basis);
        benchmark::DoNotOptimize(derived.data());
        benchmark::DoNotOptimize(a);
    }
    state.SetItemsProcessed(state.iterations() * ArchiveCapacity);
}
BENCHMARK(BM_WindowAcceptance2677)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
