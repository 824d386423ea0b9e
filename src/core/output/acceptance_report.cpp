/*
 * Builds the lot acceptance report. MakeLotReport evaluates a basis, seals it, and hands an input
 * with pointers to the seal and acceptance to PrepareAcceptanceReport. The engine lays out a
 * titled table with one row per test, pulling headings and cells from TestTable through its value
 * callback. Summary pages follow: centreline, stored differences, calibration, rules, statistics,
 * results, what-if, chart, lot map, fingerprint with QR code, and lines for programs, plus XMP
 * metadata. Each test's standing, from TestStandingOf, gives its table text, its map colour and
 * its tooltip symbol through one look table.
 */
#include "core/output/acceptance_report.h"

#include "core/output/chart_painting.h"
#include "core/output/lot_map.h"
#include "core/output/road_export.h"
#include "core/output/summary_report.h"
#include "core/quality/acceptance_texts.h"
#include "core/record/record_text.h"
#include "core/report/report_engine.h"

#include <QCryptographicHash>
#include <QDate>
#include <QGuiApplication>
#include <QJsonArray>
#include <QPainter>
#include <cmath>
#include <memory>
#include <qrencode.h>

namespace vyz::analysis {

using report::BandKind;
using Look = SummaryPages::Look;

namespace {

// Picks the text of the given language, stored as UTF-8.
QString tr(const TextPair& pair, int lang) {
    return QString::fromUtf8(pair.in(lang));
}

// The program writes its figures with a decimal comma in both languages (lot_text.h); the lines
// for programs keep the point.
QChar decimalOf(int) {
    // The language is ignored: every figure gets a comma.
    return QLatin1Char(',');
}

constexpr double QrWidthMm = 40;
constexpr double HeadingMm = 8; // a block's gap and heading
// Prepended to the fingerprint in the QR code's text.
constexpr char QrPrefix[] = "vyz-lot-fingerprint 1 ";

// A table column's heading and its width in millimetres for the layout.
struct Column {
    const TextPair* heading;
    double widthMm;
};

// The tests' table: every record in archive order, its raw density beside the values derived
// from it.
class TestTable {
public:
    // Station and offset columns appear only when the input has stations; both column sets add up
    // to 185 mm.
    TestTable(const AcceptanceReportInput& in, int lang) : in_(in), lang_(lang) {
        const bool road = !in.stations.empty();
        columns_ = road ? std::vector<Column>{{&acctext::NumberColumn, 12},
                                              {&acctext::TimeColumn, 30},
                                              {&acctext::DensityColumn, 20},
                                              {&acctext::CorrectedColumn, 22},
                                              {&acctext::PorosityColumn, 19},
                                              {&acctext::CompactionColumn, 20},
                                              {&acctext::StationColumn, 26},
                                              {&acctext::OffsetColumn, 14},
                                              {&acctext::VerdictColumn, 22}}
                        : std::vector<Column>{
                              {&acctext::NumberColumn, 14},   {&acctext::TimeColumn, 34},
                              {&acctext::DensityColumn, 24},  {&acctext::CorrectedColumn, 26},
                              {&acctext::PorosityColumn, 22}, {&acctext::CompactionColumn, 24},
                              {&acctext::VerdictColumn, 41}};
    }

    const std::vector<Column>& Columns() const { return columns_; }

    // The cell of test `row` in column `column`.
    QString Cell(int row, int column) const {
        // Rows outside the records give an empty cell.
        const std::vector<ArchiveRecord>& records = in_.seal->basis.records;
        if (row < 0 || row >= int(records.size())) return {};
        // RepairMonth works on a copy, leaving the sealed record as it is.
        ArchiveRecord r = records[size_t(row)];
        RepairMonth(r);
        const RecordQuantities& q = in_.acceptance->values[size_t(row)];
        const QChar d = decimalOf(lang_);
        const bool road = !in_.stations.empty();
        // none_ gives the reference an object to bind to when there are no stations, rather than a
        // temporary.
        const std::optional<StationCell>& at = road ? in_.stations[size_t(row)] : none_;
        switch (column) {
        case 0:
            return QString::number(r.RecordNo);
        case 1: {
            // The ISO time with its "T" turned into a space; when IsoDateTime gives nothing, the
            // record's own date text is used.
            QString iso = QString::fromStdString(IsoDateTime(r)).replace(QLatin1Char('T'), ' ');
            return iso.isEmpty() ? QString::fromUtf8(DateTimeText(r, lang_)).trimmed() : iso;
        }
        case 2:
            // Densities show two places, porosity and compaction one.
            return FigureText(q[RuleQuantity::Density], 2, d);
        case 3:
            return FigureText(q[RuleQuantity::CorrectedDensity], 2, d);
        case 4:
            return FigureText(q[RuleQuantity::CorrectedPorosity], 1, d);
        case 5:
            return FigureText(q[RuleQuantity::CorrectedCompaction], 1, d);
        default:
            break;
        }
        // Columns 6 and 7 exist only in the road table; every other column past 5 is the verdict,
        // which is column 6 in the plain table and column 8 in the road table.
        if (road && column == 6) return at ? at->station : QString();
        if (road && column == 7) return at ? at->offset : QString();
        return verdict(row);
    }

private:
    QString verdict(int row) const {
        return TestVerdictText(in_.seal->basis, *in_.acceptance, size_t(row), lang_);
    }

    const AcceptanceReportInput& in_;
    int lang_;
    std::vector<Column> columns_;
    std::optional<StationCell> none_;
};

report::ReportLayout layoutOf(const TestTable& table) {
    report::PageSettings page;
    // Left 20, top 10, right 5, bottom 10 mm, in QMarginsF's order.
    page.marginsMm = QMarginsF(20, 10, 5, 10);
    QList<double> widths;
    for (const Column& c : table.Columns())
        widths << c.widthMm;
    return report::TitledTableLayout(QStringLiteral("frxLotAcceptance"), page, widths);
}

// Project, lot, source and date lines appear only when set; counts, verdict and fingerprint always
// do.
QString infoText(const AcceptanceReportInput& in, int lang) {
    const LotSeal& seal = *in.seal;
    const LotEvaluation& e = in.acceptance->evaluation;
    QStringList lines;
    if (!seal.project.isEmpty()) lines << tr(acctext::Project, lang).arg(seal.project);
    if (!seal.lot.isEmpty()) lines << tr(acctext::Lot, lang).arg(seal.lot);
    if (!in.source.isEmpty()) lines << tr(acctext::Source, lang).arg(in.source);
    if (!in.date.isEmpty()) lines << tr(acctext::ReportDate, lang).arg(in.date);
    // All the basis's records are counted, deleted ones included, with the deleted count beside
    // them.
    lines << tr(acctext::Counts, lang).arg(seal.basis.records.size()).arg(e.deleted);
    lines << tr(acctext::LotVerdict, lang).arg(StatusText(e.verdict, lang));
    if (e.payFactor)
        lines << tr(acctext::LotPay, lang)
                     .arg(FigureText(*e.payFactor, PayFactorPlaces, decimalOf(lang)));
    lines << tr(acctext::FingerprintLine, lang).arg(seal.fingerprint);
    return lines.join(QLatin1Char('\n'));
}

// --- the pages after the tests ------------------------------------------------------------------

void calibrationBlock(SummaryPages& w, const AcceptanceReportInput& in, int lang) {
    // A TextBlock is heading, columns, rows and notes, in that order.
    TextBlock b{tr(acctext::CalibrationHeading, lang), {}, {}, {}};
    const std::optional<CalibrationRecord>& c = in.seal->basis.calibration;
    if (!c) {
        b.notes << tr(acctext::NoCalibration, lang);
        w.Block(b);
        return;
    }
    b.notes << tr(acctext::CalibrationId, lang).arg(c->id).arg(c->version);
    if (!c->instrument.isEmpty()) b.notes << tr(acctext::Instrument, lang).arg(c->instrument);
    if (!c->material.isEmpty()) b.notes << tr(acctext::Material, lang).arg(c->material);
    if (c->date.isValid())
        b.notes << tr(acctext::CoresCut, lang).arg(c->date.toString(Qt::ISODate));
    if (!c->note.isEmpty()) b.notes << tr(acctext::Note, lang).arg(c->note);
    // Described even when unusable, because its title names the fit in the unusable note.
    const FitDescription fit = DescribeFit(*in.acceptance->fit, c->sites, lang);
    if (!in.acceptance->fit->Usable()) {
        b.notes << tr(acctext::UnusableFit, lang).arg(fit.title);
        w.Block(b);
        return;
    }
    b.notes << fit.title;
    w.Block(b);
    TextBlock sites{QString(), fit.columns, {}, fit.figures};
    for (const QStringList& row : fit.rows)
        sites.rows.append(row);
    // Eight column fractions that add up to 1.00.
    w.Block(sites, {0.19, 0.08, 0.13, 0.13, 0.13, 0.12, 0.12, 0.10});
}

void rulesBlock(SummaryPages& w, const RuleSet& rules, int lang) {
    TextBlock b{tr(acctext::RulesHeading, lang), {}, {}, {}};
    if (!rules.name.isEmpty()) b.notes << tr(acctext::RuleSetName, lang).arg(rules.name);
    if (!rules.description.isEmpty())
        b.notes << tr(acctext::RuleSource, lang).arg(rules.description);
    if (rules.rules.empty()) b.notes << tr(acctext::NoRules, lang);
    for (size_t r = 0; r < rules.rules.size(); ++r)
        b.notes << QStringLiteral("%1. %2").arg(r + 1).arg(RuleText(rules.rules[r], lang));
    w.Block(b);
}

void statisticsBlock(SummaryPages& w, const LotAcceptance& a, int lang) {
    const QChar d = decimalOf(lang);
    TextBlock b{tr(acctext::StatisticsHeading, lang),
                {tr(acctext::QuantityColumn, lang), QStringLiteral("n"),
                 tr(acctext::MeanColumn, lang), tr(acctext::SdColumn, lang),
                 tr(acctext::MinColumn, lang), tr(acctext::MaxColumn, lang)},
                {},
                {}};
    // Quantities with no values get no row; the deviation stays blank without a spread.
    for (size_t s = 0; s < std::size(StatisticsQuantities); ++s) {
        const Summary& v = a.statistics[s];
        if (v.n == 0) continue;
        const int places = FigurePlaces(StatisticsQuantities[s]);
        b.rows.append({QuantityText(StatisticsQuantities[s], lang), QString::number(v.n),
                       FigureText(v.mean, places, d),
                       v.HasSpread() ? FigureText(v.sd, places, d) : QString(),
                       FigureText(v.min, places, d), FigureText(v.max, places, d)});
    }
    w.Block(b);
}

} // namespace

TextBlock AcceptanceResults(const RuleSet& rules, const LotAcceptance& a, int lang) {
    const QChar d = decimalOf(lang);
    const LotEvaluation& e = a.evaluation;
    TextBlock b{tr(acctext::ResultsHeading, lang),
                {tr(acctext::RuleColumn, lang), tr(acctext::ResultColumn, lang),
                 QStringLiteral("n"), tr(acctext::MeanColumn, lang), tr(acctext::SdColumn, lang),
                 tr(acctext::OutsideColumn, lang), tr(acctext::PwlColumn, lang),
                 tr(acctext::PayColumn, lang)},
                {},
                {}};
    for (size_t r = 0; r < e.rules.size(); ++r) {
        const RuleResult& x = e.rules[r];
        // rules.rules and e.rules are read by the same index.
        const int places = FigurePlaces(rules.rules[r].quantity);
        const bool lotRule = rules.rules[r].kind == RuleKind::PwlAtLeast ||
                             rules.rules[r].kind == RuleKind::PayFactor;
        int outside = x.failing;
        // For rules judging the lot, the count is the tests whose outsideLotLimits bit r is set;
        // masks 0b101 and 0b100 give rule index 2 a count of 2 and index 0 a count of 1.
        if (rules.rules[r].kind != RuleKind::EveryTest) {
            outside = 0;
            for (size_t i = 0; i < a.outsideLotLimits.size(); ++i)
                outside += (a.outsideLotLimits[i] >> r) & 1;
        }
        b.rows.append(
            {QString::number(r + 1), StatusText(x.status, lang), QString::number(x.values.n),
             x.values.n ? FigureText(x.values.mean, places, d) : QString(),
             x.values.HasSpread() ? FigureText(x.values.sd, places, d) : QString(),
             QString::number(outside),
             lotRule && x.pwl.status == PwlStatus::Ok ? FigureText(x.pwl.percent, PwlPlaces, d)
                                                      : QString(),
             FigureText(x.payFactor, PayFactorPlaces, d)});
        // A re-evaluated rule's note shows its first pay factor, the re-evaluated PWL and the
        // final pay factor.
        if (x.reevaluated)
            b.notes << tr(acctext::ReevaluatedNote, lang)
                           .arg(QString::number(r + 1),
                                FigureText(x.firstPayFactor, PayFactorPlaces, d),
                                FigureText(x.reevaluatedPwl.percent, PwlPlaces, d),
                                FigureText(x.payFactor, PayFactorPlaces, d));
        if (x.status == RuleStatus::NotComputed)
            b.notes << tr(acctext::NotComputedNote, lang)
                           .arg(QString::number(r + 1), ReasonText(x.reason, lang));
    }
    b.notes << tr(acctext::LotVerdict, lang).arg(StatusText(e.verdict, lang));
    if (e.payFactor)
        b.notes << tr(acctext::LotPay, lang).arg(FigureText(*e.payFactor, PayFactorPlaces, d));
    return b;
}

// Three columns: the lot shifted down by whatIf.shift, as it is, and shifted up.
TextBlock AcceptanceWhatIf(const RuleSet& rules, const LotAcceptance& a, int lang) {
    const QChar d = decimalOf(lang);
    TextBlock b{tr(acctext::WhatIfHeading, lang), {}, {}, {}};
    if (!a.whatIf.available) {
        b.notes << tr(acctext::NoWhatIf, lang);
        return b;
    }
    b.columns = {QString(), tr(acctext::WhatIfLower, lang), tr(acctext::WhatIfAsIs, lang),
                 tr(acctext::WhatIfUpper, lang)};
    const LotEvaluation* lots[] = {&a.whatIf.lower, &a.evaluation, &a.whatIf.upper};
    // A shift of 0.05 reads -0,05, 0,00 and 0,05.
    b.rows.append({tr(acctext::ShiftRow, lang), FigureText(-a.whatIf.shift, 2, d),
                   FigureText(0, 2, d), FigureText(a.whatIf.shift, 2, d)});
    QStringList verdicts{tr(acctext::VerdictRow, lang)}, pay{tr(acctext::PayRow, lang)};
    for (const LotEvaluation* e : lots) {
        verdicts << StatusText(e->verdict, lang);
        pay << (e->payFactor ? FigureText(*e->payFactor, PayFactorPlaces, d) : QString());
    }
    b.rows.append(verdicts);
    b.rows.append(pay);
    // PWL rows appear only for rules judging the lot, numbered as in the rule list.
    for (size_t r = 0; r < rules.rules.size() && r < a.evaluation.rules.size(); ++r) {
        if (rules.rules[r].kind != RuleKind::PwlAtLeast &&
            rules.rules[r].kind != RuleKind::PayFactor)
            continue;
        QStringList row{tr(acctext::PwlRow, lang).arg(r + 1)};
        for (const LotEvaluation* e : lots) {
            const Pwl& p = e->rules[r].pwl;
            row << (p.status == PwlStatus::Ok ? FigureText(p.percent, PwlPlaces, d) : QString());
        }
        b.rows.append(row);
    }
    return b;
}

namespace {

// Lines a program reads from the report's text (pdftotext keeps each on a line of its own): the
// fingerprint and the seal's figures, values with a point, "-" where there is none.
QStringList machineLines(const LotSeal& seal) {
    const QString head = QStringLiteral("VYZ-LOT 1 ");
    // A value whose string form is empty, absent ones included, prints as "-" so every field keeps
    // a token.
    auto v = [](const QJsonValue& value) {
        const QString s = value.toString();
        return s.isEmpty() ? QStringLiteral("-") : s;
    };
    const QJsonObject& f = seal.figures;
    QStringList lines{
        head + QStringLiteral("fingerprint ") + seal.fingerprint,
        head + QStringLiteral("records %1 deleted %2 verdict %3 pay-factor %4")
                   .arg(v(f[QStringLiteral("records")]), v(f[QStringLiteral("deleted")]),
                        v(f[QStringLiteral("verdict")]), v(f[QStringLiteral("payFactor")]))};
    const std::optional<CalibrationRecord>& c = seal.basis.calibration;
    // Without a calibration the line reads "- 0".
    lines << head + QStringLiteral("calibration %1 %2")
                        .arg(c ? c->id : QStringLiteral("-"))
                        .arg(c ? c->version : 0);
    // The rule set is named by the hex SHA-256 of its canonical form, not by its text.
    lines << head + QStringLiteral("rules sha256 ") +
                 QString::fromLatin1(QCryptographicHash::hash(CanonicalRules(seal.basis.rules),
                                                              QCryptographicHash::Sha256)
                                         .toHex());
    const QJsonArray rules = f[QStringLiteral("rules")].toArray();
    // Rules are numbered from 1, in the order of the seal's figures.
    for (qsizetype r = 0; r < rules.size(); ++r) {
        const QJsonObject o = rules[r].toObject();
        lines << head + QStringLiteral("rule %1 status %2 n %3 mean %4 sd %5 pwl %6 pay-factor %7")
                            .arg(QString::number(r + 1), v(o[QStringLiteral("status")]),
                                 v(o[QStringLiteral("n")]), v(o[QStringLiteral("mean")]),
                                 v(o[QStringLiteral("sd")]), v(o[QStringLiteral("pwl")]),
                                 v(o[QStringLiteral("payFactor")]));
    }
    return lines;
}

} // namespace

TestStanding TestStandingOf(const LotBasis& basis, const LotAcceptance& a, size_t i) {
    // A deleted test is Deleted whatever its verdict.
    if (IsDeleted(basis.records[i])) return TestStanding::Deleted;
    switch (a.evaluation.records[i].verdict) {
    case Verdict::Pass:
        return TestStanding::Pass;
    case Verdict::Fail:
        return TestStanding::Fail;
    case Verdict::Unknown:
        return TestStanding::Unchecked;
    case Verdict::None:
        break;
    }
    // No rule judges every test: against the limits of the rules on the lot, whether the test
    // lies within them (unchecked where a rule's quantity has no value).
    bool limited = false, unchecked = false;
    for (const Rule& rule : basis.rules.rules) {
        // Rules judging every test and rules without limits are skipped; the first value outside a
        // limit returns Outside even if another rule is unchecked, so a NaN on one rule and 9
        // against an upper of 8 on the next give Outside.
        if (rule.kind == RuleKind::EveryTest || (!rule.lower && !rule.upper)) continue;
        limited = true;
        const double v = a.values[i][rule.quantity];
        if (std::isnan(v))
            unchecked = true;
        else if (OutsideLimits(rule, v))
            return TestStanding::Outside;
    }
    // None when no rule on the lot has limits.
    if (!limited) return TestStanding::None;
    return unchecked ? TestStanding::Unchecked : TestStanding::Within;
}

namespace {

// How each standing reads in the tests' table, and how the lot map colours it.
struct StandingLook {
    const TextPair* text;
    Verdict verdict;
};
const StandingLook& lookOf(TestStanding standing) {
    // Read by the standing's numeric value, so the entries follow TestStanding's enumerators in
    // order; Outside colours as Fail and Within as Pass.
    static const StandingLook looks[] = {
        {&acctext::TestDeleted, Verdict::None}, {&acctext::TestPass, Verdict::Pass},
        {&acctext::TestFail, Verdict::Fail},    {&acctext::TestUnchecked, Verdict::Unknown},
        {&acctext::TestOutside, Verdict::Fail}, {&acctext::TestWithin, Verdict::Pass},
        {&acctext::Dash, Verdict::None}};
    return looks[size_t(standing)];
}

} // namespace

QString TestVerdictText(const LotBasis& basis, const LotAcceptance& a, size_t i, int lang) {
    return tr(*lookOf(TestStandingOf(basis, a, i)).text, lang);
}

LotReport MakeLotReport(LotBasis basis, const LotReportRequest& request, int lang) {
    LotReport out;
    // Evaluated before the basis moves into the seal.
    out.acceptance = EvaluateAcceptance(basis);
    out.seal = SealOf(request.project, request.lot, std::move(basis), out.acceptance);
    AcceptanceReportInput in;
    in.source = request.source;
    // Today's date as the report date.
    in.date = QDate::currentDate().toString(Qt::ISODate);
    // in points into out; the pointers are only used during this call.
    in.seal = &out.seal;
    in.acceptance = &out.acceptance;
    in.stations = request.stations;
    in.centreline = request.centreline;
    in.storedDifferences = request.storedDifferences;
    // 180 x 125 mm at about 150 dpi, as the chart.
    if (request.frame)
        in.lotMap = AcceptanceLotMap(*request.frame, out.seal.basis, out.acceptance, lang,
                                     QSize(1060, 740));
    out.prepared = PrepareAcceptanceReport(in, lang, &out.chartMissing);
    return out;
}

Verdict TestVerdictOf(const LotBasis& basis, const LotAcceptance& a, size_t i) {
    return lookOf(TestStandingOf(basis, a, i)).verdict;
}

QString TestVerdictTip(const LotBasis& basis, const LotAcceptance& a, size_t i, int lang) {
    const TestStanding standing = TestStandingOf(basis, a, i);
    // Deleted tests and tests no rule judges get no tip.
    if (standing == TestStanding::Deleted || standing == TestStanding::None) return {};
    const char* symbol = lookOf(standing).verdict == Verdict::Pass   ? "✔"
                         : lookOf(standing).verdict == Verdict::Fail ? "✘"
                                                                     : "?";
    QStringList lines{
        tr(acctext::TipByRules, lang)
            .arg(QString::fromUtf8(symbol), TestVerdictText(basis, a, i, lang), basis.rules.name)};
    // The rules it fails (or lies outside the limits of) or could not be checked by, with its
    // value as the table shows it.
    const RecordJudgement& j = a.evaluation.records[i];
    // Per-test failures and lot-limit bits are merged into one mask.
    const uint32_t failed = j.failed | a.outsideLotLimits[i];
    // Bits past MaxRules are not read.
    for (size_t r = 0; r < basis.rules.rules.size() && r < size_t(MaxRules); ++r) {
        const Rule& rule = basis.rules.rules[r];
        const double v = a.values[i][rule.quantity];
        if (failed & (uint32_t(1) << r))
            lines << tr(acctext::TipRule, lang)
                         .arg(QString::number(r + 1), RuleText(rule, lang),
                              FigureText(v, ShownPlaces(rule.quantity), decimalOf(lang)));
        else if ((j.unchecked & (uint32_t(1) << r)) ||
                 (standing == TestStanding::Unchecked && rule.kind != RuleKind::EveryTest &&
                  (rule.lower || rule.upper) && std::isnan(v)))
            lines << tr(acctext::TipRule, lang)
                         .arg(QString::number(r + 1), RuleText(rule, lang),
                              tr(acctext::TipNoValue, lang));
    }
    return lines.join(QLatin1Char('\n'));
}

QImage AcceptanceLotMap(const road::RoadFrame& frame, const LotBasis& basis, const LotAcceptance& a,
                        int lang, QSize size) {
    // Map colours come from the same looks as the table.
    std::vector<Verdict> verdicts(basis.records.size());
    for (size_t i = 0; i < verdicts.size(); ++i)
        verdicts[i] = lookOf(TestStandingOf(basis, a, i)).verdict;
    return LotMapPicture(LotMapOf(&frame, basis.records, verdicts), size, lang);
}

QImage QrCode(const QByteArray& text, int module) {
    std::unique_ptr<QRcode, void (*)(QRcode*)> code(
        QRcode_encodeString(text.constData(), 0, QR_ECLEVEL_M, QR_MODE_8, 1), QRcode_free);
    if (!code) return {};
    // Four modules of quiet zone on each side: a width of 25 at 4 pixels per module gives a
    // 132-pixel square.
    const int quiet = 4, n = code->width;
    QImage image((n + 2 * quiet) * module, (n + 2 * quiet) * module, QImage::Format_Mono);
    // In this mono image, index 0 is black and 1 is white.
    image.fill(1); // white
    image.setColor(0, qRgb(0, 0, 0));
    image.setColor(1, qRgb(255, 255, 255));
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            if (code->data[y * n + x] & 1)
                for (int dy = 0; dy < module; ++dy)
                    for (int dx = 0; dx < module; ++dx)
                        image.setPixel((x + quiet) * module + dx, (y + quiet) * module + dy, 0);
    return image;
}

std::vector<std::optional<StationCell>>
StationCellsOf(std::span<const std::optional<road::Location>> at, const road::StationStyle& style,
               int lang) {
    // One cell per location; a missing location stays empty.
    std::vector<std::optional<StationCell>> cells;
    cells.reserve(at.size());
    for (const std::optional<road::Location>& l : at)
        cells.push_back(l ? std::optional<StationCell>(
                                {QString::fromStdString(road::StationText(l->station, style, lang)),
                                 QString::fromStdString(FixedText(l->offset, 2, DecimalOf(lang)))})
                          : std::nullopt);
    return cells;
}

QImage AcceptanceChart(const LotBasis& basis, const LotAcceptance& a, int lang, QSize size,
                       QString* missing) {
    // Painted text needs the fonts of a GUI application (the converter's is offscreen).
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        if (missing) *missing = QStringLiteral("no GUI application");
        return {};
    }
    // With a correction the chart shows corrected density and porosity.
    const RuleQuantity density =
        a.correction ? RuleQuantity::CorrectedDensity : RuleQuantity::Density;
    const RuleQuantity porosity =
        a.correction ? RuleQuantity::CorrectedPorosity : RuleQuantity::Porosity;
    // The porosity only where a rule judges it: its dashed line over a full archive costs the
    // chart's drawing some 0.7 s, ten times the rest.
    bool drawPorosity = false;
    for (const Rule& rule : basis.rules.rules)
        drawPorosity |= rule.quantity == porosity;
    PlotData data;
    // x is the 1-based archive index with deleted tests skipped, so gaps stay where they were;
    // tests without a density are skipped too.
    for (size_t i = 0; i < basis.records.size(); ++i) {
        if (IsDeleted(basis.records[i])) continue;
        const double x = double(i + 1), dv = a.values[i][density], pv = a.values[i][porosity];
        if (std::isnan(dv)) continue;
        data.density.append(QPointF(x, dv));
        if (drawPorosity && !std::isnan(pv)) data.porosity.append(QPointF(x, pv));
        // A test is marked when its verdict fails or when it lies outside any lot rule's limits.
        if (a.evaluation.records[i].verdict == Verdict::Fail || a.outsideLotLimits[i])
            data.failing.append(QPointF(x, dv));
    }
    // The limits of the first rule on the porosity, as lines.
    for (const Rule& rule : basis.rules.rules)
        if (rule.quantity == porosity && (rule.lower || rule.upper) &&
            !(rule.lower && rule.upper && *rule.lower > *rule.upper)) {
            data.porosityLow = rule.lower;
            data.porosityHigh = rule.upper;
            break;
        }
    // The row axis spans every record, deleted ones included.
    data.FitRanges(basis.records.size());
    PlotTexts t;
    t.title = tr(acctext::ChartTitle, lang);
    t.rowAxis = tr(acctext::ChartTests, lang);
    t.densityAxis = t.density = QuantityText(density, lang);
    t.porosityAxis = t.porosity = QuantityText(porosity, lang);
    t.failing = tr(acctext::ChartOutside, lang);
    t.porosityLow = tr(acctext::ChartLimitLow, lang);
    t.porosityHigh = tr(acctext::ChartLimitHigh, lang);
    return ChartPicture(size, t, data);
}

report::PreparedReport PrepareAcceptanceReport(const AcceptanceReportInput& in, int lang,
                                               QString* chartMissing) {
    report::EnsureFontSubstitutions();
    const LotSeal& seal = *in.seal;
    const LotAcceptance& a = *in.acceptance;
    const TestTable table(in, lang);

    report::Report engine;
    engine.layout = layoutOf(table);
    report::UserDataSet tests;
    // The table's row count is set when the engine starts the data set.
    tests.OnFirst = [&] { tests.RangeEndCount = int(seal.basis.records.size()); };
    engine.dataSet = &tests;
    const QString info = infoText(in, lang);
    // "Title" and "Info" fill the header, "H<n>" column n's heading, and "C<n>" column n's cell of
    // the current record.
    engine.OnGetValue = [&](const QString& name, QString& value) {
        if (name == QLatin1String("Title"))
            value = tr(acctext::Title, lang);
        else if (name == QLatin1String("Info"))
            value = info;
        else if (name.startsWith(QLatin1Char('H')))
            value = tr(*table.Columns()[size_t(name.mid(1).toInt())].heading, lang);
        else if (name.startsWith(QLatin1Char('C')))
            value = table.Cell(tests.RecNo, name.mid(1).toInt());
    };
    engine.PrepareReport();
    report::PreparedReport out = std::move(engine.Prepared());

    SummaryPages w(out);
    // A centreline block appears for a road report or when centreline text is given.
    if (!in.stations.empty() || !in.centreline.isEmpty())
        w.Block({tr(acctext::CentrelineHeading, lang), {}, {}, in.centreline});
    if (!in.storedDifferences.isEmpty())
        w.Block({tr(acctext::StoredDifferencesHeading, lang), {}, {}, in.storedDifferences});
    calibrationBlock(w, in, lang);
    rulesBlock(w, seal.basis.rules, lang);
    statisticsBlock(w, a, lang);
    w.Block(AcceptanceResults(seal.basis.rules, a, lang),
            {0.09, 0.17, 0.08, 0.12, 0.12, 0.12, 0.14, 0.16});
    w.Block(AcceptanceWhatIf(seal.basis.rules, a, lang));

    if (in.chart) {
        QString missing;
        // 180 x 100 mm at about 150 dpi.
        const QImage chart = AcceptanceChart(seal.basis, a, lang, QSize(1060, 590), &missing);
        // Reserves the heading plus the chart's height at the page width and the chart's aspect; a
        // 180 mm width asks for 8 + 100.2 mm.
        w.Need(HeadingMm + w.WidthMm() * 590 / 1060);
        w.Block({tr(acctext::ChartHeading, lang), {}, {}, {}});
        if (chart.isNull())
            w.Row(BandKind::MasterData, {tr(acctext::NoChart, lang).arg(missing)}, {1.0},
                  Look::Text);
        else
            w.Picture(chart);
        // chartMissing is written only when a chart was asked for.
        if (chartMissing) *chartMissing = missing;
    }
    if (!in.lotMap.isNull()) w.HeadedPicture(tr(acctext::MapHeading, lang), in.lotMap);

    // 8 mm heading, two 5 mm lines and the 40 mm QR code: 58 mm.
    w.Need(HeadingMm + 2 * 5 + QrWidthMm);
    w.Block({tr(acctext::FingerprintHeading, lang),
             {},
             {},
             {tr(acctext::FingerprintLine, lang).arg(seal.fingerprint),
              tr(acctext::FingerprintDefinition, lang)}});
    // The QR code holds the prefix and the fingerprint in Latin-1; when encoding fails, the code
    // is left out.
    const QImage qr = QrCode(QrPrefix + seal.fingerprint.toLatin1());
    if (!qr.isNull()) {
        w.Gap();
        w.Picture(qr, QrWidthMm);
    }
    w.Block({tr(acctext::MachineHeading, lang), {}, {}, machineLines(seal)});
    w.Finish();
    out.documentMetadata = SealXmp(seal, tr(acctext::Title, lang));
    return out;
}

} // namespace vyz::analysis
