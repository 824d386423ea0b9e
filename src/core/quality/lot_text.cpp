/*
 * Turns lot statistics and record verdicts into display text. DescribeLot builds blocks in a fixed
 * order: figures per quantity, means by material, limits with the pass count, and percent within
 * limits. It stops after the first block when only deleted records remain, and after the limits
 * block when no limit is set. VerdictText recomputes the record's values so each failed limit can
 * be quoted next to the value that broke it. Number formats every figure through FormatPicture.
 */
#include "core/quality/lot_text.h"

#include "core/platform/text_string.h"
#include "core/quality/analysis_settings.h"
#include "core/quality/analysis_texts.h"
#include "core/record/record_text.h"

#include <algorithm>

namespace vyz::analysis {
namespace {

// Indexed by Quantity, so the order must stay Density, Porosity, Compaction, Temperature; Places
// follows the same order.
const TextPair* const QuantityNames[QuantityCount] = {
    &text::DensityName, &text::PorosityName, &text::CompactionName, &text::TemperatureName};
// Places after the point per quantity.
constexpr int Places[QuantityCount] = {2, 1, 1, 1};

// Six cells in figureColumns order. An empty summary shows "0" and dashes. The deviation gets one
// place more than the values, so a porosity mean at 1 place has its deviation at 2; with a single
// value it is a dash.
QStringList summaryRow(const QString& name, const Summary& s, int places) {
    const QString none = QStringLiteral("-");
    if (s.n == 0) return {name, QStringLiteral("0"), none, none, none, none};
    return {name,
            QString::number(s.n),
            Number(s.mean, places),
            s.HasSpread() ? Number(s.sd, places + 1) : none,
            Number(s.min, places),
            Number(s.max, places)};
}

QStringList figureColumns(const QString& first, int lang) {
    return {first,
            Text(text::Count, lang),
            Text(text::Mean, lang),
            Text(text::StdDev, lang),
            Text(text::Min, lang),
            Text(text::Max, lang)};
}

// Ok and NoLimit give nothing here; DescribeLot skips NoLimit rows and shows numbers for Ok.
QString pwlReason(PwlStatus status, int lang) {
    switch (status) {
    case PwlStatus::TooFew:
        return Text(text::PwlTooFew, lang);
    case PwlStatus::NoSpread:
        return Text(text::PwlNoSpread, lang);
    case PwlStatus::Inverted:
        return Text(text::PwlInverted, lang);
    case PwlStatus::Ok:
    case PwlStatus::NoLimit:
        break;
    }
    return {};
}

} // namespace

QString Number(double value, int places) {
    // Places are held to 0..3 to stay inside the four pictures, so 5 formats as "#0.000".
    static const char* const pictures[] = {"#0", "#0.0", "#0.00", "#0.000"};
    return QString::fromStdString(FormatPicture(value, pictures[std::clamp(places, 0, 3)]));
}

QVector<TextBlock> DescribeLot(const LotStatistics& s, const QString& scope, int lang) {
    QVector<TextBlock> blocks;
    TextBlock figures;
    figures.heading = scope;
    // Deleted records count in s.records but carry no figures.
    const int counted = s.records - s.deleted;
    if (counted == 0) {
        figures.notes << Text(text::NoRecords, lang);
    } else {
        figures.columns = figureColumns(Text(text::Quantity, lang), lang);
        for (int q = 0; q < QuantityCount; ++q)
            figures.rows << summaryRow(Text(*QuantityNames[q], lang), s.q[q], Places[q]);
        // One density value means no deviation can be shown, so a note explains the dash.
        if (s.q[Density].n == 1) figures.notes << Text(text::NoSpreadOfOne, lang);
    }
    // These notes are added even when nothing is counted, so an all-deleted lot still says how
    // many were left out.
    if (s.deleted) figures.notes << Text(text::DeletedLeftOut, lang).arg(s.deleted);
    if (s.noReference) figures.notes << Text(text::NoReferenceLeftOut, lang).arg(s.noReference);
    if (s.damaged) figures.notes << Text(text::DamagedLeftOut, lang).arg(s.damaged);
    blocks << figures;
    if (counted == 0) return blocks;

    TextBlock materials;
    materials.heading = Text(text::ByMaterial, lang);
    materials.columns = {Text(text::Material, lang), Text(text::Records, lang),
                         Text(text::DensityName, lang), Text(text::PorosityName, lang),
                         Text(text::CompactionName, lang)};
    for (const MaterialFigures& m : s.materials) {
        QString name = QString::fromUtf8(MaterialName(unsigned(m.material), lang));
        if (name.isEmpty()) name = Text(text::NoMaterial, lang);
        // A material whose records lack a quantity, such as porosity without a reference density,
        // shows a dash.
        auto meanOf = [](const Summary& q, int places) {
            return q.n ? Number(q.mean, places) : QStringLiteral("-");
        };
        materials.rows << QStringList{name, QString::number(m.records), meanOf(m.q[Density], 2),
                                      meanOf(m.q[Porosity], 1), meanOf(m.q[Compaction], 1)};
    }
    blocks << materials;

    TextBlock limits;
    limits.heading = Text(text::LimitsHeading, lang);
    const Limits& l = s.limits;
    // Without limits every percent within limits is NoLimit, so the later blocks would say
    // nothing.
    if (!l.Any()) {
        limits.notes << Text(text::NoLimits, lang);
        blocks << limits;
        return blocks;
    }
    auto limitLine = [&](const TextPair& name, const std::optional<double>& v) {
        if (v) limits.notes << Text(name, lang) + QStringLiteral(": ") + LimitText(*v);
    };
    limitLine(text::PorosityLowName, l.porosityLow);
    limitLine(text::PorosityHighName, l.porosityHigh);
    limitLine(text::CompactionLowName, l.compactionLow);
    limitLine(text::TemperatureLowName, l.temperatureLow);
    // An inverted porosity pair is still listed, followed by a note that it is not used.
    if (l.PorosityInverted()) limits.notes << Text(text::PorosityInvertedNote, lang);
    // 45 passing of 50 judged reads 90.0; Unknown records are outside both counts.
    if (s.judged)
        limits.notes << Text(text::Within, lang)
                            .arg(s.passing)
                            .arg(s.judged)
                            .arg(Number(100.0 * s.passing / s.judged, 1));
    else
        limits.notes << Text(text::NoneJudged, lang);
    if (s.unknown) limits.notes << Text(text::UnknownCount, lang).arg(s.unknown);
    blocks << limits;

    TextBlock pwl;
    pwl.heading = Text(text::PwlHeading, lang);
    pwl.columns = {Text(text::Quantity, lang), Text(text::Count, lang), Text(text::QLow, lang),
                   Text(text::QHigh, lang), Text(text::Pwl, lang)};
    // Slots follow Quantity, with Density empty; they decide whether a Q column has a limit to
    // show.
    const std::optional<double> lows[QuantityCount] = {
        {}, l.porosityLow, l.compactionLow, l.temperatureLow};
    const std::optional<double> highs[QuantityCount] = {{}, l.porosityHigh, {}, {}};
    // Starts at Porosity because density carries no limit.
    for (int q = Porosity; q < QuantityCount; ++q) {
        const Pwl& p = s.pwl[q];
        if (p.status == PwlStatus::NoLimit) continue;
        const QString none = QStringLiteral("-");
        if (p.status == PwlStatus::Ok)
            pwl.rows << QStringList{Text(*QuantityNames[q], lang), QString::number(s.q[q].n),
                                    lows[q] ? Number(p.qLow, 2) : none,
                                    highs[q] ? Number(p.qHigh, 2) : none, Number(p.percent, 1)};
        else
            pwl.rows << QStringList{Text(*QuantityNames[q], lang), QString::number(s.q[q].n), none,
                                    none, pwlReason(p.status, lang)};
    }
    // When every quantity lacks a limit, the block is left out rather than shown empty.
    if (!pwl.rows.isEmpty()) blocks << pwl;
    return blocks;
}

QString VerdictText(const ArchiveRecord& r, const RecordVerdict& v, const Limits& l, int lang) {
    if (v.verdict == Verdict::None) return {};
    if (v.verdict == Verdict::Pass) return Text(text::PassTip, lang);
    const RecordValues values = ValuesOf(r);
    QStringList parts;
    // A failed bit is set only for a present value, so the 0 fallback is not reached below.
    auto value = [&](Quantity q) { return Number(values.value[q].value_or(0), 1); };
    // Each bit is set only when its limit exists, so dereferencing the limit here is sound.
    if (v.failed & PorosityLowBit)
        parts << Text(text::PorosityBelow, lang).arg(value(Porosity), LimitText(*l.porosityLow));
    if (v.failed & PorosityHighBit)
        parts << Text(text::PorosityAbove, lang).arg(value(Porosity), LimitText(*l.porosityHigh));
    if (v.failed & CompactionLowBit)
        parts << Text(text::CompactionBelow, lang)
                     .arg(value(Compaction), LimitText(*l.compactionLow));
    if (v.failed & TemperatureLowBit)
        parts << Text(text::TemperatureBelow, lang)
                     .arg(value(Temperature), LimitText(*l.temperatureLow));
    QString out;
    if (!parts.isEmpty())
        out = Text(text::FailTip, lang) + QLatin1Char(' ') + parts.join(QStringLiteral("; "));
    if (v.unchecked) {
        // Unchecked porosity or compaction on a record without a reference is blamed on the
        // reference. Otherwise, for example for a non-finite temperature against a temperature
        // limit, the cause is a value that is not a number.
        const bool noReference =
            (v.unchecked & (PorosityLowBit | PorosityHighBit | CompactionLowBit)) &&
            !HasReference(r);
        const QString why =
            noReference ? Text(text::NoReference, lang) : Text(text::NotANumber, lang);
        // A record can both fail one limit and be unchecked on another; the two parts go on
        // separate lines.
        if (!out.isEmpty()) out += QLatin1Char('\n');
        out += Text(text::UnknownTip, lang) + QLatin1Char(' ') + why;
    }
    return out;
}

} // namespace vyz::analysis
