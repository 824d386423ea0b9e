// A lot acceptance report checked against the measurement history: its figures computed again
// from the read-outs the history keeps, the calibration of the report's id as the history keeps
// it now (its current version) and the rule set of the report's name, and every difference named.
//
// The report's records are looked up by their number and time: in the report's lot when the
// history holds a lot of the report's project and lot names, else in the read-out that holds most
// of them. Records of that lot or read-out that the report lacks count as added. Besides what the
// report's own data can tell (acceptance_verify.h), the history is checked for changes made
// behind the program's back: read-outs whose records no longer match their SHA-256, records
// whose search columns say other values than their bytes, calibrations and rule sets whose text
// no longer matches its SHA-256.
#pragma once

#include "core/history/history_store.h"
#include "core/quality/acceptance_verify.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace vyz::history {

struct HistoryVerification {
    bool ok = true; // false: the history could not be read (error says why)
    QString error;
    analysis::Verification verification;
};
// `calibration` and `rules`, when given, are used instead of the history's.
HistoryVerification VerifyWithHistory(HistoryDb& db, const analysis::LotSeal& seal,
                                      const analysis::CalibrationRecord* calibration = nullptr,
                                      const analysis::RuleSet* rules = nullptr);

// The history window's "Verify report..." command: the report file at `pdfPath` against `db`.
struct ReportCheck {
    enum Outcome { Match, Mismatch, Failed } outcome = Failed;
    QStringList lines; // a headline, then what differs (or why nothing could be compared)
};
ReportCheck VerifyReportFile(HistoryDb& db, const QString& pdfPath, int lang);

// How an opened file's record differs from the stored read-out of the same instrument, number and
// time.
struct StoredDifference {
    bool differs = false;
    QString instrument;
    QDateTime takenAt;
    analysis::Difference fields; // what differs, when the stored record was found
};
// The committed records of a file against the read-outs the history holds: one entry per archive
// index, empty when none differs; empty with the reason in *error when the history cannot say.
std::vector<StoredDifference> DifferencesFromStored(HistoryDb& db,
                                                    std::span<const ArchiveRecord> records,
                                                    bool coordinates, QString* error);
// "Differs from the read-out of INSTRUMENT of TIME: fields (stored, in the file)"; empty when it
// does not differ.
QString StoredDifferenceText(const StoredDifference& difference, int lang);
// "No. N, TIME: ..." for each record that differs.
QStringList StoredDifferenceLines(const std::vector<StoredDifference>& differences,
                                  std::span<const ArchiveRecord> records, int lang);

} // namespace vyz::history
