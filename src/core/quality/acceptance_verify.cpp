/*
 * Recomputes a sealed lot acceptance report from given records, calibration and rules, collects
 * each disagreement as a Difference, and then renders the list as lines in one of two languages.
 * VerifyLot first checks the seal against its own stored basis. It then builds a new basis and
 * compares layout, records, calibration, rules, the flattened figures and finally the fingerprint,
 * appending differences in that order. compareRecords works on fingerprint bytes and turns
 * leftover bytes back into records, which RecordDifference compares field by field through the
 * Fields table. DifferenceLines depends on the Fingerprint entry coming last: the count of figures
 * it holds back is written just before that line.
 */
#include "core/quality/acceptance_verify.h"

#include "core/quality/acceptance_texts.h"

#include <QJsonArray>
#include <QMap>
#include <algorithm>
#include <cstring>
#include <map>

namespace vyz::analysis {

namespace {

// The fields of a record a change is named by, with their texts.
struct Field {
    // Key written into Difference::what, which FieldNamesText looks up in acctext::FieldNames.
    // Keys are joined and split on ',', so a key must not contain one.
    const char* key;
    // Renders the field as text; two records differ in this field exactly when their texts differ.
    QString (*text)(const ArchiveRecord&);
};

// Nine significant digits tell any two distinct finite floats apart, so a one-bit change still
// shows; 2.345f prints as 2.34500003.
QString floatText(float v) {
    return QString::number(double(v), 'g', 9);
}

// The order here is the order of keys in what and of values in reported and now.
const Field Fields[] = {
    {"number", [](const ArchiveRecord& r) { return QString::number(r.RecordNo); }},
    {"time",
     [](const ArchiveRecord& r) {
         // The stored year is counted from 2000 and printed with four digits; the other parts are
         // printed with two.
         return QString::asprintf("%04u-%02u-%02u %02u:%02u:%02u", 2000u + r.Year, r.Month, r.Day,
                                  r.Hour, r.Minute, r.Second);
     }},
    {"material", [](const ArchiveRecord& r) { return QString::number(r.MaterialIndex); }},
    {"depth", [](const ArchiveRecord& r) { return QString::number(r.LayerThickness); }},
    {"density", [](const ArchiveRecord& r) { return floatText(r.Density); }},
    {"reference", [](const ArchiveRecord& r) { return floatText(r.RefDensity); }},
    {"temperature", [](const ArchiveRecord& r) { return floatText(r.Temperature); }},
    {"latitude", [](const ArchiveRecord& r) { return QString::number(r.Latitude); }},
    {"longitude", [](const ArchiveRecord& r) { return QString::number(r.Longitude); }},
    {"tail", [](const ArchiveRecord& r) { return QString::number(r.TailWord); }},
};

} // namespace

// Fields whose texts are equal are skipped; if none differ, what, reported and now stay empty.
// Example: density 2400 to 2410 and tail 0 to 1 give what "density,tail", reported "2400; 0" and
// now "2410; 1".
Difference RecordDifference(const ArchiveRecord& before, const ArchiveRecord& after) {
    // The number is taken from before, so a changed record number is listed under "number" with
    // the old number here.
    Difference d{Difference::RecordChanged, before.RecordNo, {}, {}, {}};
    QStringList keys, was, is;
    for (const Field& f : Fields) {
        const QString a = f.text(before), b = f.text(after);
        if (a == b) continue;
        keys << QLatin1String(f.key);
        was << a;
        is << b;
    }
    d.what = keys.join(QLatin1Char(','));
    d.reported = was.join(QStringLiteral("; "));
    d.now = is.join(QStringLiteral("; "));
    return d;
}

namespace {

// Copies sizeof(ArchiveRecord) bytes from the front of the array, so the array must hold at least
// that many.
ArchiveRecord recordOf(const QByteArray& bytes) {
    ArchiveRecord r;
    std::memcpy(&r, bytes.constData(), sizeof r);
    return r;
}

// The records of the report against those given: identical ones first (whatever their place),
// then the rest paired by record number as changed; what is left is missing or added.
void compareRecords(const std::vector<ArchiveRecord>& reported, bool reportedCoordinates,
                    std::span<const ArchiveRecord> given, bool givenCoordinates,
                    std::vector<Difference>& out) {
    // a holds the report's records and b the given ones, each in the bytes the fingerprint hashes,
    // encoded with its own side's layout.
    std::vector<QByteArray> a, b;
    for (const ArchiveRecord& r : reported)
        a.push_back(FingerprintBytes(r, reportedCoordinates));
    for (const ArchiveRecord& r : given)
        b.push_back(FingerprintBytes(r, givenCoordinates));
    // Indices are pushed from the last down, so back() is the earliest unused copy; identical
    // reported records at 2 and 5 give {5, 2} and are taken as 2, then 5.
    std::map<QByteArray, std::vector<size_t>> unmatched; // bytes -> indices in `a`, last first
    for (size_t i = a.size(); i-- > 0;)
        unmatched[a[i]].push_back(i);
    std::vector<bool> aMatched(a.size(), false);
    std::vector<size_t> bLeft, order;
    // Each given record claims the earliest unclaimed identical reported one, whatever its place.
    for (size_t j = 0; j < b.size(); ++j) {
        auto it = unmatched.find(b[j]);
        // An empty list means every identical copy is already claimed, so a surplus duplicate goes
        // on like any unmatched record.
        if (it == unmatched.end() || it->second.empty()) {
            bLeft.push_back(j);
            continue;
        }
        aMatched[it->second.back()] = true;
        // order lists the claimed reported indices in given order; it is checked for reordering at
        // the end.
        order.push_back(it->second.back());
        it->second.pop_back();
    }
    // Duplicate numbers stay as separate entries; iteration runs by number, with equal numbers in
    // archive order.
    std::multimap<int, size_t> aLeft; // record number -> index, in archive order
    for (size_t i = 0; i < a.size(); ++i)
        if (!aMatched[i]) aLeft.emplace(reported[i].RecordNo, i);
    std::vector<Difference> found;
    // A leftover given record whose number matches a leftover reported one is paired as changed,
    // and that entry is erased so it pairs only once; otherwise the record counts as added.
    for (size_t j : bLeft) {
        // Decoded from the fingerprint bytes, so the values compared are those the fingerprint
        // covers.
        const ArchiveRecord now = recordOf(b[j]);
        if (const auto it = aLeft.find(now.RecordNo); it != aLeft.end()) {
            found.push_back(RecordDifference(recordOf(a[it->second]), now));
            aLeft.erase(it);
        } else {
            found.push_back({Difference::RecordAdded, now.RecordNo, {}, {}, {}});
        }
    }
    // Reported records left unpaired are missing and are listed by ascending number.
    for (const auto& [number, i] : aLeft)
        found.push_back({Difference::RecordMissing, number, {}, {}, {}});
    // Reordering is reported only when no record was changed, added or missing in this call.
    // Example: reported A, B, C and given C, A, B give order {2, 0, 1}, which is not sorted.
    if (found.empty() && !std::is_sorted(order.begin(), order.end()))
        found.push_back({Difference::RecordOrder, -1, {}, {}, {}});
    // found keeps changed and added records in given order, then the missing ones.
    out.insert(out.end(), found.begin(), found.end());
}

// Paths join object keys with '.' and array indices as [i], so {"rules":[{"pwl":x}]} gives
// "rules[0].pwl". An empty object or array adds no entry.
void flatten(const QJsonValue& v, const QString& path, QMap<QString, QString>& out) {
    if (v.isObject()) {
        const QJsonObject o = v.toObject();
        for (auto it = o.begin(); it != o.end(); ++it)
            flatten(it.value(), path.isEmpty() ? it.key() : path + QLatin1Char('.') + it.key(),
                    out);
    } else if (v.isArray()) {
        const QJsonArray a = v.toArray();
        for (qsizetype i = 0; i < a.size(); ++i)
            flatten(a[i], QStringLiteral("%1[%2]").arg(path).arg(i), out);
    } else {
        out.insert(path, v.toString());
    }
}

// Paths from both sides are merged, deduplicated and sorted, so differences come in path order.
void compareFigures(const QJsonObject& reported, const QJsonObject& now,
                    std::vector<Difference>& out) {
    QMap<QString, QString> a, b;
    flatten(reported, {}, a);
    flatten(now, {}, b);
    QStringList paths = a.keys() + b.keys();
    paths.removeDuplicates();
    paths.sort();
    for (const QString& path : paths) {
        // A figure one side lacks reads as none.
        const QString was = a.value(path), is = b.value(path);
        // Figure differences carry no record number; what holds the path.
        if (was != is) out.push_back({Difference::Figure, -1, path, was, is});
    }
}

// Gives "id vversion": id A and version 3 give "A v3". An absent calibration gives an empty
// string, which DifferenceText shows as none.
QString calibrationName(const std::optional<CalibrationRecord>& c) {
    return c ? QStringLiteral("%1 v%2").arg(c->id).arg(c->version) : QString();
}

// Picks the text for lang from the pair and decodes it as UTF-8.
QString tr(const TextPair& pair, int lang) {
    return QString::fromUtf8(pair.in(lang));
}

} // namespace

// Every check runs even after an earlier one fails, so one call lists all differences.
Verification VerifyLot(const LotSeal& seal, std::span<const ArchiveRecord> records,
                       bool coordinates, const CalibrationRecord* calibration,
                       const RuleSet* rules) {
    Verification v;
    std::vector<Difference>& out = v.differences;
    // The seal is checked against its own stored basis: reported is the stored fingerprint, and
    // now is the one computed from the stored basis.
    if (LotFingerprint(seal.basis) != seal.fingerprint)
        out.push_back(
            {Difference::SealAltered, -1, {}, seal.fingerprint, LotFingerprint(seal.basis)});

    // Built from the given inputs; the figures and the fingerprint below are computed from it, not
    // from the seal.
    LotBasis now;
    now.coordinates = coordinates;
    now.records.assign(records.begin(), records.end());
    now.calibration =
        calibration ? std::optional<CalibrationRecord>(*calibration) : seal.basis.calibration;
    now.rules = rules ? *rules : seal.basis.rules;

    // A layout change is noted, yet the records are still compared, each side encoded with its own
    // layout.
    if (coordinates != seal.basis.coordinates) out.push_back({Difference::Layout, -1, {}, {}, {}});
    compareRecords(seal.basis.records, seal.basis.coordinates, records, coordinates, out);

    // Only the first case that applies is reported: presence, then id or version, then content
    // when id and version are equal.
    const std::optional<CalibrationRecord>& was = seal.basis.calibration;
    if (bool(was) != bool(now.calibration))
        out.push_back({Difference::NoCalibration,
                       -1,
                       {},
                       calibrationName(was),
                       calibrationName(now.calibration)});
    else if (was && (was->id != now.calibration->id || was->version != now.calibration->version))
        out.push_back({Difference::Calibration,
                       -1,
                       {},
                       calibrationName(was),
                       calibrationName(now.calibration)});
    else if (was && !was->SameContent(*now.calibration))
        out.push_back({Difference::CalibrationContent, -1, {}, calibrationName(was), {}});

    // Rules are compared in canonical form; their names appear only in the text.
    if (CanonicalRules(now.rules) != CanonicalRules(seal.basis.rules))
        out.push_back({Difference::Rules, -1, {}, seal.basis.rules.name, now.rules.name});

    // The seal's stored figures are compared against those evaluated anew from the new basis.
    compareFigures(seal.figures, FiguresOf(now, EvaluateAcceptance(now)), out);
    // Returned even on a match; the Fingerprint difference is the last one appended.
    v.fingerprint = LotFingerprint(now);
    if (v.fingerprint != seal.fingerprint)
        out.push_back({Difference::Fingerprint, -1, {}, seal.fingerprint, v.fingerprint});
    return v;
}

// Splits what on ','; a key with no entry in acctext::FieldNames is shown as it stands. An empty
// what gives one empty name.
QString FieldNamesText(const Difference& d, int lang) {
    QStringList fields;
    for (const QString& key : d.what.split(QLatin1Char(','))) {
        QString name = key;
        for (const auto& [k, text] : acctext::FieldNames)
            if (key == QLatin1String(k)) name = tr(text, lang);
        fields << name;
    }
    return fields.join(QStringLiteral(", "));
}

// record is "-1" for kinds that carry no record number. A kind outside the switch gives an empty
// string.
QString DifferenceText(const Difference& d, int lang) {
    const QString record = QString::number(d.record);
    switch (d.kind) {
    case Difference::SealAltered:
        return tr(acctext::SealAltered, lang).arg(d.reported, d.now);
    case Difference::Layout:
        return tr(acctext::LayoutDiffers, lang);
    case Difference::RecordChanged:
    // ColumnsAltered takes the same four arguments: the number, the field names, the reported
    // values and the now values.
    case Difference::ColumnsAltered:
        return tr(d.kind == Difference::RecordChanged ? acctext::RecordChanged
                                                      : acctext::ColumnsAltered,
                  lang)
            .arg(record, FieldNamesText(d, lang), d.reported, d.now);
    case Difference::RecordMissing:
        return tr(acctext::RecordMissing, lang).arg(record);
    case Difference::RecordAdded:
        return tr(acctext::RecordAdded, lang).arg(record);
    case Difference::RecordOrder:
        return tr(acctext::RecordOrder, lang);
    case Difference::Calibration:
        return tr(d.fromHistory ? acctext::HistoryCalibration : acctext::OtherCalibration, lang)
            .arg(d.reported, d.now);
    case Difference::CalibrationContent:
        return tr(d.fromHistory ? acctext::HistoryCalibrationContent : acctext::CalibrationContent,
                  lang)
            .arg(d.reported);
    // An empty side, meaning no calibration, is shown with the None text.
    case Difference::NoCalibration:
        return tr(acctext::CalibrationPresence, lang)
            .arg(d.reported.isEmpty() ? tr(acctext::None, lang) : d.reported,
                 d.now.isEmpty() ? tr(acctext::None, lang) : d.now);
    case Difference::Rules:
        return tr(d.fromHistory ? acctext::HistoryRules : acctext::OtherRules, lang)
            .arg(d.reported, d.now);
    case Difference::CalibrationNotStored:
        return tr(acctext::CalibrationNotStored, lang).arg(d.reported);
    case Difference::RulesNotStored:
        return tr(acctext::RulesNotStored, lang).arg(d.reported);
    case Difference::ReadoutAltered:
        return tr(acctext::ReadoutAltered, lang).arg(d.what, d.reported);
    case Difference::StoredTextAltered:
        // Returned as stored, not put into a language.
        return d.reported;
    case Difference::Figure:
        return tr(acctext::FigureDiffers, lang)
            .arg(d.what, d.reported.isEmpty() ? tr(acctext::None, lang) : d.reported,
                 d.now.isEmpty() ? tr(acctext::None, lang) : d.now);
    case Difference::Fingerprint:
        return tr(acctext::FingerprintDiffers, lang).arg(d.reported, d.now);
    }
    return {};
}

// A cause is any difference other than Figure and Fingerprint. With a cause, Figure lines outside
// the headline paths are counted instead of shown. Example: a changed record, the figures records,
// rules[0].pwl and rules[1].pwl, and a fingerprint give four lines: the record, the records
// figure, a count of 2 and the fingerprint.
QStringList DifferenceLines(const Verification& v, int lang) {
    bool cause = false;
    for (const Difference& d : v.differences)
        cause |= d.kind != Difference::Figure && d.kind != Difference::Fingerprint;
    // Top-level figure paths as flatten writes them; these are always shown.
    const QStringList headline{QStringLiteral("records"), QStringLiteral("deleted"),
                               QStringLiteral("verdict"), QStringLiteral("payFactor")};
    QStringList lines;
    int more = 0;
    for (const Difference& d : v.differences) {
        if (cause && d.kind == Difference::Figure && !headline.contains(d.what)) {
            ++more;
            continue;
        }
        // The count is written only before a Fingerprint line, which VerifyLot appends last.
        if (d.kind == Difference::Fingerprint && more > 0)
            lines << tr(acctext::MoreFigures, lang).arg(more);
        lines << DifferenceText(d, lang);
    }
    return lines;
}

} // namespace vyz::analysis
