// The lot acceptance report: a layout of its own on the report engine. Its first page names the
// project, the lot, the verdict, the pay factor and the fingerprint; every test follows with its
// raw density and the values derived from it (corrected density, porosity and compaction,
// station and offset where a centreline is given) and its verdict; then pages of the road, the
// calibration with its fit and sites, the rule set with its source, the statistics, the results
// of each rule (PWL, pay factor), the what-if on the calibration's standard error, the density
// chart, the lot map (where one is given) and the fingerprint with its QR code and the figures in
// lines a program can read from the text. The PDF carries the seal as its XMP metadata, which
// `vyz-convert verify` reads (acceptance_seal.h).
#pragma once

#include "core/quality/acceptance_seal.h"
#include "core/quality/lot_text.h"
#include "core/report/prepared_report.h"
#include "core/road/road_frame.h"
#include "core/road/station_text.h"

#include <QImage>
#include <QStringList>
#include <optional>
#include <span>
#include <vector>

namespace vyz::analysis {

struct StationCell {
    QString station, offset; // as the operator reads them ("ПК 12+35,4", "-1,25")
};
// The report's station cells of records located along a road (none: no station), as the table's
// station columns write them.
std::vector<std::optional<StationCell>>
StationCellsOf(std::span<const std::optional<road::Location>> at, const road::StationStyle& style,
               int lang);

struct AcceptanceReportInput {
    QString source; // the measurement file (or another source) the records came from
    QString date;   // the day the report is made, as printed
    const LotSeal* seal = nullptr;
    const LotAcceptance* acceptance = nullptr;
    // One per record in archive order when a centreline is given; empty: no station columns.
    std::vector<std::optional<StationCell>> stations;
    QStringList centreline; // what the road's section says of the centreline
    bool chart = true;      // the density chart, drawn through the chart module
    // The lot map (AcceptanceLotMap), after the chart under its own heading; null: none.
    QImage lotMap;
    // Records that differ from the stored read-out of the same instrument, number and time, one
    // line each, after the tests; empty: none said.
    QStringList storedDifferences;
};

// The report in language `lang` (0 Russian, 1 English). Without the chart module (or without a
// widget application) the chart's place says why. `chartMissing`, when given, receives that.
report::PreparedReport PrepareAcceptanceReport(const AcceptanceReportInput& input, int lang,
                                               QString* chartMissing = nullptr);

// A lot acceptance report made from its basis, as `vyz-convert accept` and the main window's
// command make it: the figures, the seal over them and the prepared pages, with the lot map of
// `frame`'s centreline when one is given.
struct LotReportRequest {
    QString project, lot;
    QString source; // the measurement file's name (or another source)
    std::vector<std::optional<StationCell>> stations;
    QStringList centreline;
    const road::RoadFrame* frame = nullptr;
    QStringList storedDifferences;
};
struct LotReport {
    LotAcceptance acceptance;
    LotSeal seal;
    report::PreparedReport prepared;
    QString chartMissing; // why the chart is missing, when it is
};
LotReport MakeLotReport(LotBasis basis, const LotReportRequest& request, int lang);

// How test `index` (archive order) stands: by the rules on every test where there are such, else
// whether it lies within the limits of the rules on the lot (None: no such limits).
enum class TestStanding : uint8_t { Deleted, Pass, Fail, Unchecked, Outside, Within, None };
TestStanding TestStandingOf(const LotBasis& basis, const LotAcceptance& acceptance, size_t index);
// The same as the report writes it, how the lot map colours it, and the table's tool tip: a symbol,
// the verdict and each rule the test fails or could not be checked by, with its value.
QString TestVerdictText(const LotBasis& basis, const LotAcceptance& acceptance, size_t index,
                        int lang);
Verdict TestVerdictOf(const LotBasis& basis, const LotAcceptance& acceptance, size_t index);
QString TestVerdictTip(const LotBasis& basis, const LotAcceptance& acceptance, size_t index,
                       int lang);

// The results of each rule (PWL, pay factor, the lot's verdict) and the what-if with the
// calibration's offset moved by one standard error, as the report prints them and the analysis
// panel shows them.
TextBlock AcceptanceResults(const RuleSet& rules, const LotAcceptance& acceptance, int lang);
TextBlock AcceptanceWhatIf(const RuleSet& rules, const LotAcceptance& acceptance, int lang);

// The lot map of the report as a picture of `size`: the centreline of `frame` with its stations
// and every positioned test coloured as its verdict reads (passing or within the limits, failing
// or outside them, unchecked or not judged).
QImage AcceptanceLotMap(const road::RoadFrame& frame, const LotBasis& basis,
                        const LotAcceptance& acceptance, int lang, QSize size);

// The density chart of the lot as a picture of `size`: the corrected density (the raw one without
// a calibration) of every test, the tests that fail or lie outside a rule's limits marked, and
// where a rule judges the porosity, the porosity with that rule's limits; a null picture with the
// reason in *missing when it cannot be drawn.
QImage AcceptanceChart(const LotBasis& basis, const LotAcceptance& acceptance, int lang, QSize size,
                       QString* missing);

// The QR code of `text` as a black-on-white picture, `module` pixels a module with a quiet zone
// of four modules; null when it cannot be encoded.
QImage QrCode(const QByteArray& text, int module = 8);

} // namespace vyz::analysis
