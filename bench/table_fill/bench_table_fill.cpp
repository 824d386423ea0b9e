// Filling the measurement table from a full archive of 2677 coordinate records, measuring what its
// columns' texts need, and the record decoding alone; a commit of the archive with and without a
// calibration active for the table (its corrected columns and verdicts computed once per commit).
// Runs on Qt's offscreen platform unless another one is set.
//   build/bench/table_fill/bench_table_fill
#include "core/platform/paths.h"
#include "core/quality/calibration_activation.h"
#include "core/record/archive_record.h"
#include "core/record/record_text.h"
#include "gui/calibration/calibration_window.h"
#include "main_window_bench.h"
#include "shell/analysis_commands.h"
#include "shell/column_needs.h"
#include "shell/main_window.h"
#include "support/records.h"

#include <QApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void FillArchive() {
    for (int i = 0; i < vyz::ArchiveCapacity; ++i) {
        vyz::MeasurementArchive[i] =
            testsupport::MakeRecord({.number = i + 1,
                                     .second = i % 7 == 0 ? vyz::DeletedMark : i % 60,
                                     .minute = i % 60,
                                     .hour = i % 24,
                                     .day = 1 + i % 28,
                                     .month = 1 + i % 12,
                                     .year = 24,
                                     .material = i % 17,
                                     .depth = 30 + i % 70,
                                     .density = 2200.0f + static_cast<float>(i % 300) * 0.37f,
                                     .refDensity = 2420.0f,
                                     .temperature = -5.0f + static_cast<float>(i % 200) * 0.55f,
                                     .latitude = (5545 << 16) | (i * 37 % 65536),
                                     .longitude = -((3736 << 16) | (i * 91 % 65536))});
    }
    vyz::RecordCount = vyz::ArchiveCapacity;
}

void BM_FillDataTable(benchmark::State& state) {
    vyz::TForm1* window = vyz::Form1;
    for (auto _ : state) {
        state.PauseTiming();
        window->ClearTable();
        state.ResumeTiming();
        window->FillDataTable(1);
    }
    state.SetItemsProcessed(state.iterations() * vyz::ArchiveCapacity);
}
BENCHMARK(BM_FillDataTable)->Unit(benchmark::kMillisecond);

// A commit of the whole archive: the table cleared and filled, with the calibration's derived
// columns (corrected density, porosity, compaction, and the verdict by one every-test rule) when
// `calibrated`.
void BM_CommitArchive(benchmark::State& state, bool calibrated) {
    vyz::TForm1* window = vyz::Form1;
    const std::vector<vyz::ArchiveRecord> records(vyz::MeasurementArchive,
                                                  vyz::MeasurementArchive + vyz::ArchiveCapacity);
    vyz::analysis::CalibrationActivation& activation =
        window->Commands<vyz::AnalysisCommands>().Calibration().Activation();
    if (calibrated) {
        vyz::analysis::CalibrationRecord calibration = vyz::analysis::NewCalibration();
        calibration.sites = {{"1", {2250, 2262}, 2290}, {"2", {2300}, 2331}, {"3", {2401}, 2420}};
        vyz::analysis::Rule rule;
        rule.quantity = vyz::analysis::RuleQuantity::CorrectedCompaction;
        rule.lower = 95;
        activation.Activate(calibration, "bench.json", vyz::analysis::RuleSet{"bench", {}, {rule}});
    }
    for (auto _ : state)
        window->CommitArchive(records.data(), int(records.size()), true);
    activation.Deactivate();
    state.SetItemsProcessed(state.iterations() * vyz::ArchiveCapacity);
}
BENCHMARK_CAPTURE(BM_CommitArchive, plain, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CommitArchive, calibrated, true)->Unit(benchmark::kMillisecond);

// What the columns' texts need, measured over a full table (what a fill adds to the layout
// after it, once: later layouts measure only what changed).
void BM_ColumnNeeds(benchmark::State& state) {
    vyz::TForm1* window = vyz::Form1;
    window->ClearTable();
    window->FillDataTable(1);
    for (auto _ : state) {
        vyz::ColumnNeeds needs(window->StringGrid1());
        benchmark::DoNotOptimize(needs.Needs());
    }
    state.SetItemsProcessed(state.iterations() * vyz::ArchiveCapacity);
}
BENCHMARK(BM_ColumnNeeds)->Unit(benchmark::kMillisecond);

void BM_DecodeRecords(benchmark::State& state) {
    vyz::RowTexts row;
    for (auto _ : state) {
        for (int i = 0; i < vyz::ArchiveCapacity; ++i) {
            vyz::RecordRowTexts(vyz::MeasurementArchive[i], 0, true, row);
            benchmark::DoNotOptimize(row);
        }
    }
    state.SetItemsProcessed(state.iterations() * vyz::ArchiveCapacity);
}
BENCHMARK(BM_DecodeRecords)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return RunWithMainWindow(argc, argv, QSize(900, 600), [](vyz::TForm1& window) {
        window.SetGPSMode(true);
        FillArchive();
    });
}
