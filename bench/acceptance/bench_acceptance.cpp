// Times the lot acceptance report of a full archive (2677 records): the evaluation with its
// what-if, the seal and fingerprint, the prepared pages with the chart and the QR code, and the
// PDF export; beside it today's report of the same records (prepared and exported to PDF), the
// yardstick the acceptance report must not fall behind.
//   build/ci/bench/acceptance/bench_acceptance [runs]
#include "core/output/acceptance_report.h"
#include "core/output/record_table.h"
#include "core/output/report_binding.h"
#include "core/report/report_export.h"
#include "support/records.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

using namespace vyz;
using namespace vyz::analysis;

namespace {

// Takes the samples by value so the sort leaves the caller's vector in run order. For an even
// count it returns the upper middle: [1,2,3,4] gives v[2] = 3. It needs at least one sample.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Every field cycles with the index. Minutes step every 60 records and hours every 3600. Density
// runs from 2250.0 to 2349.9: i = 1 gives (7919 % 1000) / 10 = 91.9, so 2341.9. Temperature runs
// from 120 to 159.
std::vector<ArchiveRecord> archive() {
    std::vector<ArchiveRecord> records;
    for (int i = 0; i < ArchiveCapacity; ++i)
        records.push_back(
            testsupport::MakeRecord({.number = i + 1,
                                     .second = i % 60,
                                     .minute = (i / 60) % 60,
                                     .hour = 8 + (i / 3600) % 10,
                                     .day = 1 + i % 28,
                                     .month = 1 + i % 12,
                                     .year = 24,
                                     .material = 1 + i % 5,
                                     .depth = 50,
                                     .density = 2250.0f + float((i * 7919) % 1000) / 10.0f,
                                     .refDensity = 2450,
                                     .temperature = 120.0f + float(i % 40),
                                     .tail = i}));
    return records;
}

// Five calibration sites with one reading each, plus two rules on corrected compaction. The
// pay-factor rule is copied from the lower-limit rule, so it keeps that rule's quantity and raises
// its lower limit from 92 to 94.
LotBasis basis() {
    LotBasis b;
    b.records = archive();
    CalibrationRecord c = NewCalibration();
    c.sites = {{"A", {2300}, 2330},
               {"B", {2310}, 2338},
               {"C", {2295}, 2321},
               {"D", {2320}, 2352},
               {"E", {2305}, 2333}};
    b.calibration = c;
    Rule every;
    every.quantity = RuleQuantity::CorrectedCompaction;
    every.lower = 92;
    Rule pay = every;
    pay.kind = RuleKind::PayFactor;
    pay.lower = 94;
    pay.pay.intercept = 0.55;
    pay.pay.slope = 0.005;
    pay.pay.cap = 1.0;
    b.rules = RuleSet{QStringLiteral("bench"), QStringLiteral("hand-made"), {every, pay}};
    return b;
}

} // namespace

int main(int argc, char** argv) {
    // This must be set before QApplication is built for the offscreen platform to be chosen. It
    // replaces any platform already set in the environment.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // A missing or non-numeric argument makes atoi return 0, which is raised to one run. With no
    // argument at all, there are five runs.
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    QTemporaryDir dir;
    const LotBasis lot = basis();

    // Today's report of the same records, as the converter makes it; each run times both, in
    // turn, so a busy moment of the shared machine falls on either alike.
    const RecordTable table(lot.records, false, 1);
    // The binding is built once, so each run prepares the same binding again and does not rebuild
    // the table.
    ReportBinding binding(table);
    std::vector<double> todayPrepare, todayPdf, today, evaluate, prepare, chart, pdf, total;
    int pages = 0;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        binding.frxReport1.PrepareReport();
        todayPrepare.push_back(t.nsecsElapsed() / 1e9);
        t.restart();
        report::ExportReport(report::ExportFormat::Pdf, binding.frxReport1.Prepared(),
                             dir.filePath(QStringLiteral("today.pdf")));
        todayPdf.push_back(t.nsecsElapsed() / 1e9);
        // Each run's two parts are summed before the median is taken, so the median of the sums
        // can differ from the sum of the medians.
        today.push_back(todayPrepare.back() + todayPdf.back());

        t.restart();
        // The seal depends on the evaluation, so both fall inside the same "evaluate" timing.
        const LotAcceptance a = EvaluateAcceptance(lot);
        const LotSeal seal = SealOf(QStringLiteral("Bench"), QStringLiteral("1"), lot, a);
        evaluate.push_back(t.nsecsElapsed() / 1e9);
        t.restart();
        AcceptanceReportInput in;
        in.seal = &seal;
        in.acceptance = &a;
        QString missing;
        // When no chart can be drawn, the reason lands in missing; it is reported and the run goes
        // on.
        const report::PreparedReport prepared = PrepareAcceptanceReport(in, 1, &missing);
        prepare.push_back(t.nsecsElapsed() / 1e9);
        if (!missing.isEmpty()) std::fprintf(stderr, "no chart: %s\n", qPrintable(missing));
        t.restart();
        const auto r = report::ExportReport(report::ExportFormat::Pdf, prepared,
                                            dir.filePath(QStringLiteral("acceptance.pdf")));
        pdf.push_back(t.nsecsElapsed() / 1e9);
        // A failed export ends the whole bench with exit code 1, and nothing is printed for the
        // runs that already finished.
        if (!r.ok()) {
            std::fprintf(stderr, "PDF export failed: %s\n", qPrintable(r.error));
            return 1;
        }
        total.push_back(evaluate.back() + prepare.back() + pdf.back());
        // This is overwritten on every run, so the printed page count is the last run's.
        pages = int(prepared.pages.size());
        // The chart is timed again on its own after the total is recorded, so this time shows the
        // chart's share and is never added to the total. The call writes into the same missing
        // string.
        t.restart();
        AcceptanceChart(lot, a, 1, QSize(1060, 590), &missing);
        chart.push_back(t.nsecsElapsed() / 1e9);
    }
    std::printf("records %d, medians of %d runs\n", int(lot.records.size()), runs);
    std::printf("today's report: prepare %.3f s, PDF %.3f s, together %.3f s (%lld pages)\n",
                median(todayPrepare), median(todayPdf), median(today),
                (long long)binding.frxReport1.Prepared().pages.size());
    std::printf("acceptance report: evaluate and seal %.3f s, prepare %.3f s (the chart alone "
                "%.3f s), PDF %.3f s, together %.3f s (%d pages)\n",
                median(evaluate), median(prepare), median(chart), median(pdf), median(total),
                pages);
    // This is a ratio of medians: 0.9 s against 0.6 s prints 1.50x.
    std::printf("acceptance / today %.2fx\n", median(total) / median(today));
    return 0;
}
