// Verification of a lot acceptance report: its figures and its fingerprint computed again from
// records, a calibration and a rule set, and every difference named. The records come from a
// source the caller chooses: a measurement file, the report's own copy, or the measurement
// history (history_verify.h); the core only ever receives the records. Plain C++ with Qt Core only.
#pragma once

#include "core/quality/acceptance_seal.h"

#include <span>

namespace vyz::analysis {

struct Difference {
    enum Kind {
        SealAltered,        // the report's fingerprint does not match the report's own data
        Layout,             // plain records against coordinates records
        RecordChanged,      // the same record (number) with other bytes
        RecordMissing,      // in the report, not in the records given
        RecordAdded,        // in the records given, not in the report
        RecordOrder,        // the same records in another order
        Calibration,        // another calibration (id or version)
        CalibrationContent, // the same id and version with other content
        NoCalibration,      // the report used one and none is given, or the other way round
        Rules,              // another rule set
        Figure,             // a figure computed again differs
        Fingerprint,        // the fingerprint computed again differs
        // Against the measurement history:
        CalibrationNotStored, // the report's calibration (`reported`) is not in the history
        RulesNotStored,       // nor its rule set (`reported`: its name)
        ReadoutAltered,       // a read-out (`what`: instrument, `reported`: time) no longer matches
                              // its SHA-256
        ColumnsAltered,       // a record's columns beside its bytes say other values (fields as for
                              // RecordChanged: `reported` the bytes', `now` the columns')
        StoredTextAltered,    // a stored calibration or rule set refused (`reported` says why)
    } kind;
    int record = -1;  // the record's number (RecordChanged, RecordMissing, RecordAdded)
    QString what;     // a figure's path ("rules[0].pwl"), a record's changed fields
    QString reported; // what the report holds
    QString now;      // what the records, calibration and rules given give
    // The calibration and rules given are the history's (the texts say so).
    bool fromHistory = false;
};

struct Verification {
    std::vector<Difference> differences;
    QString fingerprint; // computed again
    bool Match() const { return differences.empty(); }
};

// The report `seal` against `records` in archive order (of the layout `coordinates`), with
// `calibration` and `rules` (nullptr: the report's own). Records are compared in the bytes the
// fingerprint hashes.
Verification VerifyLot(const LotSeal& seal, std::span<const ArchiveRecord> records,
                       bool coordinates, const CalibrationRecord* calibration,
                       const RuleSet* rules);

// The fields in which `after` differs from `before` (RecordChanged; `reported` the values of
// `before`, `now` those of `after`).
Difference RecordDifference(const ArchiveRecord& before, const ArchiveRecord& after);
// The names of the fields of a RecordChanged difference, in language `lang`.
QString FieldNamesText(const Difference& difference, int lang);
// One line for a difference, in language `lang` (0 Russian, 1 English).
QString DifferenceText(const Difference& difference, int lang);
// The lines that say what differs: where a cause is named (records, calibration, rules), the
// figures it moves are its consequence, so the lot's own figures are named and the others
// counted. Empty for a match.
QStringList DifferenceLines(const Verification& verification, int lang);

} // namespace vyz::analysis
