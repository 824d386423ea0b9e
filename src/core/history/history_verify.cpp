/*
 * Checks a sealed lot report against the measurement history. It first finds the history's records
 * for the report: from the stored lot of the report's project and lot names, or else from the
 * read-out holding most of the report's records by number and time. It collects what the history
 * itself shows: altered read-outs, search columns that disagree with record bytes, and calibration
 * or rule text that fails its check. It then recomputes the report with VerifyLot, using the
 * history's current calibration and rule set, and puts those findings ahead of VerifyLot's own
 * differences. VerifyReportFile runs this for a PDF and phrases the outcome as lines, while
 * DifferencesFromStored and its two text helpers compare an opened file's records with stored
 * read-outs.
 */
#include "core/history/history_verify.h"

#include "core/history/history_calibrations.h"
#include "core/history/history_lots.h"
#include "core/history/history_rows.h"
#include "core/history/history_sql.h"
#include "core/history/history_texts.h"
#include "core/platform/text_string.h"

#include <QFile>
#include <QLocale>
#include <QSqlQuery>
#include <algorithm>
#include <cmath>
#include <map>
#include <set>

namespace vyz::history {

using namespace analysis;

namespace {

// A record's number and time: how the report's records are found in the history.
using NumberTime = std::pair<int, QString>;
// Pairs compare by number first and then by time text, which lets them key the std::map of report
// positions; two records with the same number and time collapse to one key.
NumberTime numberTime(const ArchiveRecord& r) {
    return {int(r.RecordNo), MeasuredAt(r)};
}

// The lot of the report's project and lot names, when the history holds one.
std::optional<QString> namedLot(LotStore& lots, const LotSeal& seal) {
    // An empty lot name never matches, so a report without a lot always goes to the read-out
    // search.
    if (seal.lot.isEmpty()) return std::nullopt;
    // Projects are searched in the order Projects() gives, and the first lot of the lot's name
    // found in a project of the report's name wins.
    for (const Project& p : lots.Projects()) {
        if (p.name != seal.project) continue;
        for (const Lot& lot : lots.Lots(p.uid))
            if (lot.name == seal.lot) return lot.uid;
    }
    return std::nullopt;
}

// The read-out holding most of the report's records (by number and time; of two, the newer);
// 0 when none holds any.
bool likeliestReadout(HistoryDb& db, const std::vector<ArchiveRecord>& records, qint64& out) {
    // Cleared first, so that with no records or no matches the caller sees 0, which it reads as no
    // read-out.
    out = 0;
    std::map<qint64, int> held;
    // Each record binds three values, so a batch of 40 binds 120 parameters; 100 records run as
    // batches of 40, 40 and 20.
    constexpr int Batch = 40;
    for (size_t first = 0; first < records.size(); first += Batch) {
        const int rows = int(std::min<size_t>(Batch, records.size() - first));
        QVariantList values;
        // pos is the index over the whole list, not within the batch, so COUNT(DISTINCT v.pos)
        // counts each report record once per read-out even when several stored records share its
        // number and time.
        for (size_t i = first; i < first + size_t(rows); ++i)
            values << int(i) << int(records[i].RecordNo) << MeasuredAt(records[i]);
        QSqlQuery q(db.Database());
        if (!db.Run(q,
                    QStringLiteral("WITH v (pos, record_no, measured_at) AS (VALUES ") +
                        Repeated(QStringLiteral("(CAST(? AS INTEGER), CAST(? AS INTEGER), CAST(? "
                                                "AS TEXT))"),
                                 rows) +
                        QStringLiteral(") SELECT rr.readout_id, COUNT(DISTINCT v.pos) FROM v JOIN "
                                       "records rec ON rec.record_no = v.record_no AND "
                                       "rec.measured_at = v.measured_at JOIN readout_records rr "
                                       "ON rr.record_id = rec.id GROUP BY rr.readout_id"),
                    values))
            return false;
        while (q.next())
            held[q.value(0).toLongLong()] += q.value(1).toInt();
    }
    // With std::map's ascending ids and >=, a tie goes to the highest id; counts {7: 12, 9: 12}
    // give 9. An empty map leaves out at 0.
    int most = 0;
    for (const auto& [id, count] : held)
        if (count >= most) {
            most = count;
            out = id;
        }
    return true;
}

// The records whose search columns say other values than their bytes.
bool alteredColumns(HistoryDb& db, const std::vector<FoundRecord>& found,
                    std::vector<Difference>& out) {
    // Split once and kept for all calls; the result loop reads derived[c] and column 2 + c by the
    // same index, so this order must be the order DerivedColumns returns its values in.
    static const QStringList names = QString::fromLatin1(DerivedColumnNames).split(", ");
    // The names a changed record's fields go by (acceptance_texts.h); the rest by their own.
    static const std::map<QString, QString> fieldOf{{"thickness", "depth"},
                                                    {"ref_density", "reference"}};
    // The result loop uses v.pos as an index into found, so the keys keep found's order.
    std::vector<RecordKey> keys;
    for (const FoundRecord& f : found)
        keys.push_back(f.Key());
    QStringList columns;
    for (const QString& c : names)
        columns << QStringLiteral("rec.") + c;
    constexpr int Batch = 40;
    for (size_t first = 0; first < keys.size(); first += Batch) {
        const int rows = int(std::min<size_t>(Batch, keys.size() - first));
        QVariantList values;
        // Each matched row carries pos, the stored coordinates flag and then the search columns in
        // the order of names.
        const QString sql = KeyBatch(db, keys, first, rows, values) +
                            QStringLiteral("SELECT v.pos, rec.coordinates, %1 FROM v JOIN records "
                                           "rec ON ")
                                .arg(columns.join(QStringLiteral(", "))) +
                            KeyMatch(QStringLiteral("rec")) + QStringLiteral(" ORDER BY v.pos");
        QSqlQuery q(db.Database());
        if (!db.Run(q, sql, values)) return false;
        while (q.next()) {
            const ArchiveRecord& r = found[size_t(q.value(0).toInt())].record;
            // The values the record's bytes give, computed with the stored coordinates flag so
            // both sides use the same layout.
            const QVariantList derived = DerivedColumns(r, q.value(1).toInt() != 0);
            QStringList fields, fromBytes, inColumns;
            for (int c = 0; c < int(names.size()); ++c) {
                const QVariant a = derived[c], b = q.value(2 + c);
                // One null and one non-null differ; two nulls are the same.
                bool same = a.isNull() == b.isNull();
                if (same && !a.isNull()) {
                    // REAL columns hold the record's single-precision values.
                    const float x = float(a.toDouble()), y = float(b.toDouble());
                    // NaN never equals itself, so two NaNs are counted as the same explicitly;
                    // comparing as float makes a double column's widened value equal the float it
                    // came from.
                    same = x == y || (std::isnan(x) && std::isnan(y));
                }
                if (same) continue;
                // A differing column is named by the field it stands for when fieldOf maps it,
                // else by its own column name.
                fields << (fieldOf.contains(names[c]) ? fieldOf.at(names[c]) : names[c]);
                // Nine significant digits print any float so that it reads back as the same float,
                // so two shown values never look equal while differing.
                fromBytes << (a.isNull() ? QString() : QString::number(a.toDouble(), 'g', 9));
                inColumns << (b.isNull() ? QString() : QString::number(b.toDouble(), 'g', 9));
            }
            // One difference per record, listing all its differing columns; names are joined by
            // ",", values by "; ".
            if (!fields.isEmpty())
                out.push_back({Difference::ColumnsAltered, int(r.RecordNo),
                               fields.join(QLatin1Char(',')), fromBytes.join(QStringLiteral("; ")),
                               inColumns.join(QStringLiteral("; "))});
        }
    }
    return true;
}

// Record number -1 marks a difference about a whole read-out, named by its instrument and local
// time.
Difference readoutAltered(const ReadoutInfo& r) {
    return {Difference::ReadoutAltered,
            -1,
            r.instrument,
            r.takenAt.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
            {}};
}

// Whether `rules` are a shipped preset's, with limits the preset leaves to the contract filled
// in or not.
bool fromPreset(const RuleSet& rules) {
    // A preset matches only with the same number of rules and each rule equal in order.
    for (const RulePreset& preset : RulePresets()) {
        const std::vector<Rule>& own = preset.rules.rules;
        if (own.size() != rules.rules.size()) continue;
        bool same = true;
        for (size_t i = 0; i < own.size() && same; ++i) {
            const Rule& r = rules.rules[i];
            Rule given = own[i];
            // A preset rule without limits takes the report's limits before comparing, so a preset
            // rule with none matches the report's rule with lower 2.30 and no upper.
            if (!given.lower && !given.upper) {
                given.lower = r.lower;
                given.upper = r.upper;
            }
            same = r == given;
        }
        if (same) return true;
    }
    return false;
}

} // namespace

HistoryVerification VerifyWithHistory(HistoryDb& db, const LotSeal& seal,
                                      const CalibrationRecord* givenCalibration,
                                      const RuleSet* givenRules) {
    HistoryVerification out;
    // Returns a copy of out with the error; history findings gathered so far are not part of it.
    auto fail = [&](const QString& error) {
        out.ok = false;
        out.error = error;
        return out;
    };
    // Placed before VerifyLot's own differences at the end.
    std::vector<Difference> history; // what the history's own checks find

    // The records: the lot's, or the read-out's that holds most of the report's.
    std::vector<FoundRecord> found;
    LotStore lots(db);
    // A stored lot of the report's names takes precedence over the read-out search even if it
    // holds few of the report's records.
    if (const std::optional<QString> lot = namedLot(lots, seal)) {
        LotLoad load = lots.LoadLot(*lot);
        if (!load.ok) return fail(db.Error());
        for (const ReadoutInfo& r : load.altered)
            history.push_back(readoutAltered(r));
        found = std::move(load.records);
    } else {
        // Stays 0 when no read-out holds any of the report's records, which leaves found empty.
        qint64 readout = 0;
        if (!likeliestReadout(db, seal.basis.records, readout)) return fail(db.Error());
        if (readout != 0) {
            // A Differs result still fills found; it only adds a ReadoutAltered difference for
            // that read-out.
            const DigestCheck check = db.VerifiedRecordsOf(readout, found);
            if (check == DigestCheck::Failed) return fail(db.Error());
            if (check == DigestCheck::Differs)
                for (const ReadoutInfo& r : db.ReadoutsById({readout}))
                    history.push_back(readoutAltered(r));
        }
    }
    // Runs on the records of either path.
    if (!alteredColumns(db, found, history)) return fail(db.Error());
    // In the report's order where they are the report's (a lot has no order of its own), the
    // others after them in the history's order.
    std::map<NumberTime, size_t> place;
    // emplace keeps the first position when two report records share number and time.
    for (size_t i = 0; i < seal.basis.records.size(); ++i)
        place.emplace(numberTime(seal.basis.records[i]), i);
    // Records absent from the report sort by place.size(), after every report record; a report of
    // 3 records puts them at key 3, and stable_sort keeps their history order among themselves.
    std::stable_sort(found.begin(), found.end(), [&](const FoundRecord& a, const FoundRecord& b) {
        const auto pa = place.find(numberTime(a.record)), pb = place.find(numberTime(b.record));
        return (pa == place.end() ? place.size() : pa->second) <
               (pb == place.end() ? place.size() : pb->second);
    });
    std::vector<ArchiveRecord> records;
    bool coordinates = seal.basis.coordinates;
    for (const FoundRecord& f : found) {
        records.push_back(f.record);
        // Plain records of the history against a report of coordinates records differ in layout;
        // coordinates records against a plain report compare in the bytes both carry.
        coordinates = coordinates && f.coordinates;
    }

    // The calibration of the report's id as the history keeps it now.
    CalibrationStore store(db);
    std::optional<CalibrationRecord> calibration;
    // A given calibration replaces the history's, and nothing is looked up.
    if (givenCalibration) {
        calibration = *givenCalibration;
    } else if (const std::optional<CalibrationRecord>& reported = seal.basis.calibration) {
        // A read failure aborts; no record with an error means its stored text failed its check;
        // no record and no error means the id is not stored.
        std::optional<StoredCalibration> stored = store.Calibration(reported->id);
        if (store.Failed()) return fail(store.Error());
        if (stored)
            calibration = stored->record;
        else if (!store.Error().isEmpty())
            history.push_back({Difference::StoredTextAltered, -1, {}, store.Error(), {}});
        else
            history.push_back({Difference::CalibrationNotStored,
                               -1,
                               {},
                               QStringLiteral("%1 v%2").arg(reported->id).arg(reported->version),
                               {}});
    }
    // The rule set of the report's name; a preset of the program's is its own.
    std::optional<RuleSet> rules;
    int rulesVersion = 0;
    const RuleSet& reportedRules = seal.basis.rules;
    std::optional<StoredRuleSet> storedRules;
    // Looked up only when none is given and the report names a rule set.
    if (!givenRules && !reportedRules.name.isEmpty())
        storedRules = store.RuleSetNamed(reportedRules.name);
    // A read failure in the lookup aborts the verification.
    if (store.Failed()) return fail(store.Error());
    if (givenRules) {
        rules = *givenRules;
    } else if (storedRules) {
        rules = storedRules->rules;
        rulesVersion = storedRules->version;
    } else if (!reportedRules.name.isEmpty() && !store.Error().isEmpty()) {
        history.push_back({Difference::StoredTextAltered, -1, {}, store.Error(), {}});
    } else if (!fromPreset(reportedRules)) {
        history.push_back({Difference::RulesNotStored, -1, {}, reportedRules.name, {}});
    }

    out.verification = VerifyLot(seal, records, coordinates, calibration ? &*calibration : nullptr,
                                 rules ? &*rules : nullptr);
    // Calibration differences count as the history's unless one was given.
    for (Difference& d : out.verification.differences) {
        if (d.kind == Difference::Calibration || d.kind == Difference::CalibrationContent)
            d.fromHistory = !givenCalibration;
        // The rules' difference gets the stored version appended; a now of "Base" becomes "Base
        // v3", or "Base v0" when the rule set came from no store.
        if (d.kind == Difference::Rules && !givenRules) {
            d.fromHistory = true;
            d.now = QStringLiteral("%1 v%2").arg(d.now).arg(rulesVersion);
        }
    }
    // The history's own findings come first, in the order found.
    out.verification.differences.insert(out.verification.differences.begin(), history.begin(),
                                        history.end());
    return out;
}

ReportCheck VerifyReportFile(HistoryDb& db, const QString& pdfPath, int lang) {
    ReportCheck check;
    // A report of a full archive is some megabytes; far larger is no report of ours.
    constexpr qsizetype Limit = qsizetype(256) << 20;
    QFile file(pdfPath);
    QByteArray pdf;
    // Reading one byte past the limit shows that a file is too large without reading it whole.
    if (file.open(QIODevice::ReadOnly)) pdf = file.read(Limit + 1);
    // An open or read failure gives the file's error text, and an oversized file gives the
    // too-large text.
    if (!file.isOpen() || file.error() != QFileDevice::NoError || pdf.size() > Limit) {
        check.lines << Text(ReportUnreadableText, lang)
                           .arg(pdfPath, pdf.size() > Limit ? Text(ReportTooLargeText, lang)
                                                            : file.errorString());
        return check;
    }
    Problem problem;
    // Without a seal there is nothing to compare; problem says why in the chosen language.
    const std::optional<LotSeal> seal = SealFromPdf(pdf, &problem);
    if (!seal) {
        check.lines << Text(ReportUnreadableText, lang).arg(pdfPath, problem.Text(lang));
        return check;
    }
    // No overrides, so the history's calibration and rule set are used.
    const HistoryVerification v = VerifyWithHistory(db, *seal);
    if (!v.ok) {
        check.lines << Text(HistoryUnreadableText, lang).arg(v.error);
        return check;
    }
    // Only a match shows the fingerprint; a mismatch lists every difference after the headline.
    if (v.verification.Match()) {
        check.outcome = ReportCheck::Match;
        check.lines << Text(ReportMatchesText, lang)
                    << Text(FingerprintText, lang).arg(v.verification.fingerprint);
        return check;
    }
    check.outcome = ReportCheck::Mismatch;
    check.lines << Text(ReportDiffersText, lang) << DifferenceLines(v.verification, lang);
    return check;
}

namespace {

const TextPair StoredFieldsText{"%1: %2 (в истории %3, в файле %4)",
                                "%1: %2 (%3 stored, %4 in the file)"};
const TextPair StoredRecordText{"№ %1, %2: %3", "No. %1, %2: %3"};

} // namespace

std::vector<StoredDifference> DifferencesFromStored(HistoryDb& db,
                                                    std::span<const ArchiveRecord> records,
                                                    bool coordinates, QString* error) {
    std::vector<StoredDifference> out;
    // The loop below stops at the shorter of compared and records.
    const std::vector<StoredComparison> compared = db.DifferingFromStored(records, coordinates);
    // Only an empty result with a database error reports that error; a partial result keeps its
    // entries silently.
    if (compared.empty() && !db.Error().isEmpty() && error) *error = db.Error();
    std::map<qint64, std::vector<FoundRecord>> readouts;
    for (size_t i = 0; i < compared.size() && i < records.size(); ++i) {
        if (compared[i].match != StoredMatch::Differs) continue;
        // Resized only on the first difference, so a file with none gives an empty vector; later
        // calls are no-ops at the same size.
        out.resize(records.size());
        StoredDifference& d = out[i];
        d.differs = true;
        d.instrument = compared[i].instrument;
        d.takenAt = compared[i].takenAt;
        // Each read-out's records are loaded once and cached for all the file's records in it.
        auto it = readouts.find(compared[i].readoutId);
        if (it == readouts.end())
            it = readouts.emplace(compared[i].readoutId, db.RecordsOf(compared[i].readoutId)).first;
        // The fields both layouts carry.
        ArchiveRecord given = records[i];
        for (const FoundRecord& f : it->second) {
            ArchiveRecord stored = f.record;
            // The stored record is matched by number and measured time.
            if (stored.RecordNo != given.RecordNo || MeasuredAt(stored) != MeasuredAt(given))
                continue;
            // When either side lacks coordinates, the coordinate fields and tail word are zeroed
            // on both copies so only bytes both layouts carry are compared.
            if (!coordinates || !f.coordinates) {
                stored.Latitude = given.Latitude = 0;
                stored.Longitude = given.Longitude = 0;
                stored.TailWord = given.TailWord = 0;
            }
            // The first stored match is used; without one, fields stays empty and only the
            // read-out is named.
            d.fields = analysis::RecordDifference(stored, given);
            break;
        }
    }
    return out;
}

QString StoredDifferenceText(const StoredDifference& d, int lang) {
    // The time is formatted with the C locale and without seconds, so the text does not depend on
    // the system's locale.
    if (!d.differs) return {};
    const QString text =
        Text(DiffersFromStoredText, lang)
            .arg(d.instrument, QLocale::c().toString(d.takenAt.toLocalTime(),
                                                     QStringLiteral("yyyy-MM-dd HH:mm")));
    // Without field details the text names only the read-out.
    if (d.fields.what.isEmpty()) return text;
    return Text(StoredFieldsText, lang)
        .arg(text, analysis::FieldNamesText(d.fields, lang), d.fields.reported, d.fields.now);
}

QStringList StoredDifferenceLines(const std::vector<StoredDifference>& differences,
                                  std::span<const ArchiveRecord> records, int lang) {
    QStringList lines;
    // Only differing records give a line, each prefixed with its number and measured time.
    for (size_t i = 0; i < differences.size() && i < records.size(); ++i)
        if (differences[i].differs)
            lines << Text(StoredRecordText, lang)
                         .arg(QString::number(records[i].RecordNo), MeasuredAt(records[i]),
                              StoredDifferenceText(differences[i], lang));
    return lines;
}

} // namespace vyz::history
