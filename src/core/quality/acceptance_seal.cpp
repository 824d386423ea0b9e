/*
 * Computes a lot's acceptance from its basis (raw records, optional calibration, rule set), turns
 * the results into a JSON object of printed texts, and seals both with a SHA-256 fingerprint of
 * the basis. EvaluateAcceptance produces the fit, correction, lot evaluation, per-record values
 * and statistics. FiguresOf renders them, and SealOf joins the figures, the basis and
 * LotFingerprint into a LotSeal. SealToJson writes the seal compact and SealXmp embeds it in an
 * XMP packet for a PDF. SealFromPdf finds that packet again and SealFromJson parses it, handing
 * the rule set and calibration to their own readers.
 */
#include "core/quality/acceptance_seal.h"

#include "core/quality/acceptance_texts.h"
#include "core/record/instrument_bytes.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <cmath>
#include <cstring>

namespace vyz::analysis {

namespace {

// Both values go to WriteJsonDocument on writing and to ReadJsonDocument on reading, where NotSeal
// is the problem text given with them.
constexpr char SealFormat[] = "vyz-lot-acceptance";
constexpr int SealVersion = 1;
// The namespace of the seal's property in the XMP packet.
constexpr char XmpNamespace[] = "urn:x-vyz:lot-acceptance:1";
// Only the prefix SealXmp binds to the namespace; SealFromPdf matches elements by namespace URI,
// so the prefix can change without breaking reading.
constexpr char XmpPrefix[] = "vyz";
// A report's seal holds a full archive's records in base64 and two small JSON files.
constexpr qsizetype MaxSealBytes = 1 << 20;

// Invalid JSON yields a null document, whose object() is empty, so a parse failure here gives an
// empty object rather than an error.
QJsonObject parsed(const QByteArray& json) {
    return QJsonDocument::fromJson(json).object();
}

// With n zero every figure but n is an empty text, and sd stays empty unless HasSpread, so an
// empty lot prints no mean, deviation or extremes.
QJsonObject summaryFigures(const Summary& s, int places) {
    auto f = [&](double v) { return s.n ? FigureText(v, places) : QString(); };
    return {{QStringLiteral("n"), QString::number(s.n)},
            {QStringLiteral("mean"), f(s.mean)},
            {QStringLiteral("sd"), s.HasSpread() ? FigureText(s.sd, places) : QString()},
            {QStringLiteral("min"), f(s.min)},
            {QStringLiteral("max"), f(s.max)}};
}

// A PWL is printed only when its status is Ok; any other status gives an empty text.
QString pwlText(const Pwl& pwl) {
    return pwl.status == PwlStatus::Ok ? FigureText(pwl.percent, PwlPlaces) : QString();
}

// The reduced figure set of one what-if outcome: the verdict, the optional lot pay factor, and per
// rule its status, PWL and pay factor.
QJsonObject lotFigures(const LotEvaluation& e) {
    QJsonArray rules;
    for (const RuleResult& r : e.rules)
        rules.append(
            QJsonObject{{QStringLiteral("status"), QLatin1String(StatusKey(r.status))},
                        {QStringLiteral("pwl"), pwlText(r.pwl)},
                        {QStringLiteral("payFactor"), FigureText(r.payFactor, PayFactorPlaces)}});
    return {{QStringLiteral("verdict"), QLatin1String(StatusKey(e.verdict))},
            {QStringLiteral("payFactor"),
             e.payFactor ? FigureText(*e.payFactor, PayFactorPlaces) : QString()},
            {QStringLiteral("rules"), rules}};
}

} // namespace

// Copies the StoredBytes form byte for byte, so it relies on ArchiveRecord's memory being exactly
// its stored layout of sizeof(ArchiveRecord) bytes.
QByteArray FingerprintBytes(const ArchiveRecord& record, bool coordinates) {
    const ArchiveRecord stored = StoredBytes(record, coordinates);
    return QByteArray(reinterpret_cast<const char*>(&stored), sizeof stored);
}

// The name and description are cleared on the copy and their keys then removed from the JSON, so
// they are absent whether RuleSetToJson writes empty values or none. Two sets that differ only in
// these labels give the same bytes.
QByteArray CanonicalRules(const RuleSet& rules) {
    RuleSet bare = rules;
    bare.name.clear();
    bare.description.clear();
    QJsonObject o = parsed(RuleSetToJson(bare));
    o.remove(QStringLiteral("name"));
    o.remove(QStringLiteral("description"));
    // QJsonObject keeps its keys sorted; compact leaves no room for a second spelling.
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// Feeds in order the header line, the records, the calibration line and the canonical rules.
// Example: three plain records without calibration hash "vyz-lot-fingerprint 1 plain 3\n", then 3
// × 32 record bytes, then "calibration  0\n" with an empty id, then the rules JSON.
QString LotFingerprint(const LotBasis& basis) {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(
        QStringLiteral("vyz-lot-fingerprint 1 %1 %2\n")
            .arg(basis.coordinates ? QStringLiteral("coordinates") : QStringLiteral("plain"))
            .arg(basis.records.size())
            .toLatin1());
    for (const ArchiveRecord& r : basis.records)
        hash.addData(FingerprintBytes(r, basis.coordinates));
    const QString id = basis.calibration ? basis.calibration->id : QString();
    const int version = basis.calibration ? basis.calibration->version : 0;
    // UTF-8 here because a calibration id may hold non-ASCII text; the header line above is pure
    // ASCII, so Latin-1 gives the same bytes there.
    hash.addData(QStringLiteral("calibration %1 %2\n").arg(id).arg(version).toUtf8());
    hash.addData(CanonicalRules(basis.rules));
    // 64 lower-case hexadecimal characters, which is the length limit SealFromJson reads the
    // fingerprint with.
    return QString::fromLatin1(hash.result().toHex());
}

LotAcceptance EvaluateAcceptance(const LotBasis& basis) {
    LotAcceptance a;
    const ArchiveRecord* records = basis.records.data();
    const int count = int(basis.records.size());
    // A correction and the what-if exist only for a usable fit; otherwise correction stays empty
    // and EvaluateLot below judges raw values.
    if (basis.calibration) {
        a.fit = basis.calibration->Fit();
        if (a.fit->Usable()) {
            a.correction = CorrectionOf(*a.fit);
            a.whatIf = WhatIfOffsetMoved(records, count, basis.rules, *a.fit);
        }
    }
    a.evaluation = EvaluateLot(records, count, basis.rules, a.correction);
    a.values.reserve(size_t(count));
    // One flag word per record, deleted ones included, so the index of outsideLotLimits and of
    // values is the record's archive index.
    a.outsideLotLimits.assign(size_t(count), 0);
    // Rules at or past MaxRules get no bit.
    const int ruleCount = std::min(int(basis.rules.rules.size()), MaxRules);
    for (int i = 0; i < count; ++i) {
        // Values are pushed before the deletion check, so deleted records still have values; they
        // only stay out of the statistics and the flags.
        a.values.push_back(QuantitiesOf(records[i], a.correction ? &*a.correction : nullptr));
        if (IsDeleted(records[i])) continue;
        // NaN values are skipped, so a record without a quantity does not raise that quantity's n.
        for (size_t s = 0; s < std::size(StatisticsQuantities); ++s)
            if (const double v = a.values.back()[StatisticsQuantities[s]]; !std::isnan(v))
                a.statistics[s].Add(v);
        for (int r = 0; r < ruleCount; ++r) {
            const Rule& rule = basis.rules.rules[size_t(r)];
            const double v = a.values.back()[rule.quantity];
            // EveryTest rules judge single tests elsewhere; only lot-level rules set flags here.
            // Example: rule index 2 out of limits sets bit value 0b100.
            if (rule.kind != RuleKind::EveryTest && !std::isnan(v) && OutsideLimits(rule, v))
                a.outsideLotLimits[size_t(i)] |= uint32_t(1) << r;
        }
    }
    return a;
}

QString FigureText(double value, int places, QChar decimal) {
    // Infinite and NaN values print as an empty text.
    if (!std::isfinite(value)) return {};
    QString text = QString::number(value, 'f', places);
    // A text made only of a minus, one point and zeros is a signed zero. Example: "-0.00" has size
    // 5 and 3 zeros, 3 == 5 − 2, so it becomes "0.00"; "-0.05" has 3 zeros and keeps its sign.
    if (text.startsWith(QLatin1Char('-')) && text.count(QLatin1Char('0')) == text.size() - 2)
        text.remove(0, 1); // "-0.00" reads as a value below zero that is none
    // The separator is swapped after formatting, so the seal's '.' texts and printed texts differ
    // only in this character.
    if (decimal != QLatin1Char('.')) text.replace(QLatin1Char('.'), decimal);
    return text;
}

// Example: a quantity shown with one place gets means, deviations and extremes with two.
int FigurePlaces(RuleQuantity quantity) {
    return ShownPlaces(quantity) + 1;
}

// NotComputed and any value outside the four listed fall through to "not-computed".
const char* StatusKey(RuleStatus status) {
    switch (status) {
    case RuleStatus::Pass:
        return "pass";
    case RuleStatus::Fail:
        return "fail";
    case RuleStatus::Reject:
        return "reject";
    case RuleStatus::NotComputed:
        break;
    }
    return "not-computed";
}

// Every value, counts included, is a text, so comparing a seal's figures with recomputed ones is a
// plain string comparison.
QJsonObject FiguresOf(const LotBasis& basis, const LotAcceptance& a) {
    QJsonObject statistics;
    for (size_t s = 0; s < std::size(StatisticsQuantities); ++s)
        statistics.insert(QLatin1String(QuantityKey(StatisticsQuantities[s])),
                          summaryFigures(a.statistics[s], FigurePlaces(StatisticsQuantities[s])));
    QJsonArray rules;
    const LotEvaluation& e = a.evaluation;
    // Result r is paired with basis.rules.rules[r]; this requires the evaluation to hold one
    // result per rule in rule-set order.
    for (size_t r = 0; r < e.rules.size(); ++r) {
        const RuleResult& result = e.rules[r];
        QJsonObject o = summaryFigures(result.values, FigurePlaces(basis.rules.rules[r].quantity));
        o.insert(QStringLiteral("status"), QLatin1String(StatusKey(result.status)));
        o.insert(QStringLiteral("failing"), QString::number(result.failing));
        o.insert(QStringLiteral("unchecked"), QString::number(result.unchecked));
        o.insert(QStringLiteral("pwl"), pwlText(result.pwl));
        o.insert(QStringLiteral("firstPayFactor"),
                 FigureText(result.firstPayFactor, PayFactorPlaces));
        o.insert(QStringLiteral("reevaluatedPwl"),
                 result.reevaluated ? pwlText(result.reevaluatedPwl) : QString());
        o.insert(QStringLiteral("payFactor"), FigureText(result.payFactor, PayFactorPlaces));
        rules.append(o);
    }
    // "records" counts deleted records too; "deleted" gives how many of them are deleted.
    QJsonObject out{{QStringLiteral("records"), QString::number(basis.records.size())},
                    {QStringLiteral("deleted"), QString::number(e.deleted)},
                    {QStringLiteral("verdict"), QLatin1String(StatusKey(e.verdict))},
                    {QStringLiteral("payFactor"),
                     e.payFactor ? FigureText(*e.payFactor, PayFactorPlaces) : QString()},
                    {QStringLiteral("statistics"), statistics},
                    {QStringLiteral("rules"), rules}};
    // Intercept and standard error are printed with 2 places and slope with 4, and only for a
    // usable fit.
    if (a.fit && a.fit->Usable())
        out.insert(
            QStringLiteral("calibration"),
            QJsonObject{{QStringLiteral("intercept"), FigureText(a.fit->intercept, 2)},
                        {QStringLiteral("slope"), FigureText(a.fit->slope, 4)},
                        {QStringLiteral("standardError"), FigureText(a.fit->standardError, 2)}});
    if (a.whatIf.available)
        out.insert(QStringLiteral("whatIf"),
                   QJsonObject{{QStringLiteral("shift"), FigureText(a.whatIf.shift, 2)},
                               {QStringLiteral("lower"), lotFigures(a.whatIf.lower)},
                               {QStringLiteral("upper"), lotFigures(a.whatIf.upper)}});
    return out;
}

// The figures are taken before basis is moved into the seal, since FiguresOf reads it; the
// fingerprint is then computed from the seal's own copy.
LotSeal SealOf(const QString& project, const QString& lot, LotBasis basis,
               const LotAcceptance& acceptance) {
    LotSeal seal;
    seal.project = project;
    seal.lot = lot;
    seal.figures = FiguresOf(basis, acceptance);
    seal.basis = std::move(basis);
    seal.fingerprint = LotFingerprint(seal.basis);
    return seal;
}

QByteArray SealToJson(const LotSeal& seal) {
    QByteArray records;
    // The record bytes are the fingerprint forms, so a plain layout stores zeroed bytes 22..31 and
    // reading the seal back reproduces the same fingerprint.
    records.reserve(qsizetype(seal.basis.records.size() * sizeof(ArchiveRecord)));
    for (const ArchiveRecord& r : seal.basis.records)
        records += FingerprintBytes(r, seal.basis.coordinates);
    QJsonObject o{{QStringLiteral("fingerprint"), seal.fingerprint},
                  {QStringLiteral("project"), seal.project},
                  {QStringLiteral("lot"), seal.lot},
                  {QStringLiteral("layout"), seal.basis.coordinates ? QStringLiteral("coordinates")
                                                                    : QStringLiteral("plain")},
                  {QStringLiteral("records"), QString::fromLatin1(records.toBase64())},
                  {QStringLiteral("rules"), parsed(RuleSetToJson(seal.basis.rules))},
                  {QStringLiteral("figures"), seal.figures}};
    if (seal.basis.calibration)
        o.insert(QStringLiteral("calibration"), parsed(CalibrationToJson(*seal.basis.calibration)));
    // WriteJsonDocument wraps the object with the format and version; it is parsed back only to
    // write it compact.
    QJsonObject doc = parsed(WriteJsonDocument(o, SealFormat, SealVersion));
    return QJsonDocument(doc).toJson(QJsonDocument::Compact);
}

std::optional<LotSeal> SealFromJson(const QByteArray& bytes, Problem* problem) {
    Problem local;
    // A null problem pointer is allowed; a local Problem then takes the reports, and the problem
    // is reset first either way.
    Problem* p = problem ? problem : &local;
    *p = {};
    const std::optional<QJsonObject> object =
        ReadJsonDocument(bytes, SealFormat, SealVersion, acctext::NotSeal, p);
    if (!object) return std::nullopt;
    // JsonFields collects failures across all fields; they are checked once, after every field has
    // been read.
    JsonFields f(*object, {}, p);
    LotSeal seal;
    seal.fingerprint = f.String("fingerprint", 64, true);
    seal.project = f.String("project", 1000, false);
    seal.lot = f.String("lot", 1000, false);
    static const char* const layouts[] = {"plain", "coordinates", nullptr};
    // A missing layout gives index 0, plain; only "coordinates", index 1, sets the coordinates
    // layout.
    seal.basis.coordinates = f.Choice("layout", layouts).value_or(0) == 1;
    // Limits the base64 text to ArchiveCapacity records of 32 bytes at the 4/3 expansion, plus
    // slack. Example: 3 records, 96 bytes, take 128 characters.
    const QString records = f.String("records", 4 * ArchiveCapacity * 32 / 3 + 8, true);
    const std::optional<QJsonObject> rules = f.Object("rules", true);
    const std::optional<QJsonObject> calibration = f.Object("calibration", false);
    const std::optional<QJsonObject> figures = f.Object("figures", true);
    if (f.Failed()) return std::nullopt;
    const auto decoded =
        QByteArray::fromBase64Encoding(records.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // Invalid base64, or a length that is not a whole number of records, fails with SealRecords;
    // an empty text decodes to zero records and passes.
    if (!decoded || decoded.decoded.size() % qsizetype(sizeof(ArchiveRecord)) != 0) {
        f.Fail(acctext::SealRecords, {});
        return std::nullopt;
    }
    for (qsizetype at = 0; at < decoded.decoded.size(); at += qsizetype(sizeof(ArchiveRecord))) {
        ArchiveRecord r;
        // memcpy, because the decoded buffer need not be aligned for ArchiveRecord.
        std::memcpy(&r, decoded.decoded.constData() + at, sizeof r);
        seal.basis.records.push_back(r);
    }
    // The calibration and the rule set are read by their own readers, with their checks.
    const auto inner = [&](const QJsonObject& o) { return QJsonDocument(o).toJson(); };
    std::optional<RuleSet> set = RuleSetFromJson(inner(*rules), p);
    if (!set) return std::nullopt;
    seal.basis.rules = std::move(*set);
    if (calibration) {
        seal.basis.calibration = CalibrationFromJson(inner(*calibration), p);
        if (!seal.basis.calibration) return std::nullopt;
    }
    // The figures are kept as read, and the fingerprint is stored as read without being recomputed
    // here.
    seal.figures = *figures;
    return seal;
}

QByteArray SealXmp(const LotSeal& seal, const QString& title) {
    QByteArray xmp;
    // No XML declaration is written, so the packet opens directly with the xpacket instruction
    // added on return.
    QXmlStreamWriter w(&xmp);
    const QString rdf = QStringLiteral("http://www.w3.org/1999/02/22-rdf-syntax-ns#");
    const QString dc = QStringLiteral("http://purl.org/dc/elements/1.1/");
    const QString vyz = QLatin1String(XmpNamespace);
    w.writeNamespace(QStringLiteral("adobe:ns:meta/"), QStringLiteral("x"));
    w.writeNamespace(rdf, QStringLiteral("rdf"));
    w.writeNamespace(dc, QStringLiteral("dc"));
    w.writeNamespace(vyz, QLatin1String(XmpPrefix));
    w.writeStartElement(QStringLiteral("adobe:ns:meta/"), QStringLiteral("xmpmeta"));
    w.writeStartElement(rdf, QStringLiteral("RDF"));
    w.writeStartElement(rdf, QStringLiteral("Description"));
    w.writeAttribute(rdf, QStringLiteral("about"), QString());
    w.writeStartElement(dc, QStringLiteral("title"));
    w.writeStartElement(rdf, QStringLiteral("Alt"));
    w.writeStartElement(rdf, QStringLiteral("li"));
    w.writeAttribute(QStringLiteral("xml:lang"), QStringLiteral("x-default"));
    w.writeCharacters(title);
    w.writeEndElement();
    w.writeEndElement();
    w.writeEndElement();
    w.writeTextElement(vyz, QStringLiteral("fingerprint"), seal.fingerprint);
    // The seal's JSON becomes the element's character data, which the writer escapes, and
    // readElementText in SealFromPdf unescapes.
    w.writeTextElement(vyz, QStringLiteral("seal"), QString::fromUtf8(SealToJson(seal)));
    w.writeEndElement();
    w.writeEndElement();
    w.writeEndElement();
    // The packet wrapper lets tools find the metadata in the file's bytes; "w": it may be changed
    // in place.
    return "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n" + xmp +
           "\n<?xpacket end=\"w\"?>";
}

// The first packet with a readable seal element decides the result, even when SealFromJson then
// fails. A packet with the namespace but no readable seal sets DamagedSeal and scanning goes on.
// NoSeal remains only if no packet contains the namespace.
std::optional<LotSeal> SealFromPdf(const QByteArray& pdf, Problem* problem) {
    // Every packet in the file is looked at: a PDF may carry others (of pictures, of an earlier
    // revision).
    const QByteArray begin = "<?xpacket begin=", end = "<?xpacket end=";
    Problem local;
    Problem* p = problem ? problem : &local;
    *p = MakeProblem(acctext::NoSeal);
    for (qsizetype at = pdf.indexOf(begin); at >= 0; at = pdf.indexOf(begin, at + 1)) {
        const qsizetype stop = pdf.indexOf(end, at);
        // A begin without a following end ends the scan.
        if (stop < 0) break;
        const QByteArray packet = pdf.mid(at, stop - at);
        // A raw byte search for the namespace URI skips packets of other tools before any XML
        // parsing.
        if (!packet.contains(XmpNamespace)) continue;
        // The packet ends where its closing instruction starts, so the reader stops there with
        // an error after the last element.
        QXmlStreamReader xml(packet);
        while (!xml.atEnd() && !xml.hasError()) {
            xml.readNext();
            if (!xml.isStartElement() || xml.namespaceUri() != QLatin1String(XmpNamespace) ||
                xml.name() != QLatin1String("seal"))
                continue;
            const QByteArray json = xml.readElementText().toUtf8();
            // An XML error or an oversized text abandons this packet and leaves DamagedSeal.
            if (xml.hasError() || json.size() > MaxSealBytes) break;
            return SealFromJson(json, p);
        }
        *p = MakeProblem(acctext::DamagedSeal);
    }
    return std::nullopt;
}

} // namespace vyz::analysis
