// Calibrations to cores and acceptance rule sets kept in the measurement history beside the
// read-outs (the same file, the same server) and exchanged between offices through the server's
// queue like them.
//
// Both are kept as versions that are never changed: a calibration version is its record's JSON
// (what the workbench writes to its file) under the calibration's id and version, a rule set
// version the rule set file's text as it was given, under the set's name and a version the
// history counts up. Each stored version is keyed by its id (or name), its version and the
// SHA-256 of its text, so the same version stored in two offices is one row, and two offices
// that made different versions of one number keep both (the one stored later counts as current).
// The SHA-256 is checked whenever a version is read back: a text changed after it was stored is
// refused, never used.
#pragma once

#include "core/history/history_store.h"
#include "core/quality/acceptance_rules.h"
#include "core/quality/calibration.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace vyz::history {

struct StoredCalibration {
    analysis::CalibrationRecord record;
    QDateTime storedAt;
    bool queued = false; // not yet on the team server
};

struct StoredRuleSet {
    analysis::RuleSet rules;
    int version = 0;
    QByteArray source; // the rule set file's text as it was stored
    QDateTime storedAt;
    bool queued = false;
};

enum class VersionStore {
    Stored,  // a new version
    Already, // the same version with the same text was stored before: nothing changed
    Taken,   // that version of the calibration is stored with another content (Error() says so)
    Refused, // the text is no valid calibration or rule set, or names none (Error() says why)
    Failed,  // the history could not be written (Error())
};

// A calibration as a chooser lists it: material, instrument, coring date, version and id.
QString CalibrationChoiceText(const analysis::CalibrationRecord& record, int lang);

class CalibrationStore {
public:
    explicit CalibrationStore(HistoryDb& db) : db_(db) {}
    QString Error() const { return error_.isEmpty() ? db_.Error() : error_; }
    // The last look-up could not read the history (rather than finding nothing or a changed text).
    bool Failed() const { return failed_; }

    // Stores the record as its version, queued for the server (a record whose fit is not usable
    // is refused: only a calibration that corrects anything is kept).
    VersionStore StoreCalibration(const analysis::CalibrationRecord& record);
    // The current version of every calibration, the one stored last first: what a chooser lists.
    // Versions whose text was changed or damaged are left out and said in `problems`.
    std::vector<StoredCalibration> Calibrations(QStringList* problems = nullptr);
    // Every version of one calibration, oldest first.
    std::vector<StoredCalibration> Versions(const QString& id, QStringList* problems = nullptr);
    // The current version of a calibration (or version `version`); nullopt with the reason in
    // Error() (empty when the history holds no such calibration).
    std::optional<StoredCalibration> Calibration(const QString& id, int version = 0);

    // Stores a rule set file's text (which must name its set) as the set's next version, unless
    // its current version already holds the same rules, name and description; `version` receives
    // the version that holds them.
    VersionStore StoreRuleSet(const QByteArray& source, int* version = nullptr);
    // The current version of every rule set, by name.
    std::vector<StoredRuleSet> RuleSets(QStringList* problems = nullptr);
    // The current version of the set named `name` (or version `version`); nullopt with the reason
    // in Error() (empty when the history holds no such set).
    std::optional<StoredRuleSet> RuleSetNamed(const QString& name, int version = 0);

private:
    struct Row;
    bool rows(const QString& table, const QString& where, const QVariantList& values,
              std::vector<Row>& out);
    std::optional<Row> current(const QString& table, const QString& key, int version);
    VersionStore insert(const QString& table, const QString& key, int version,
                        const QByteArray& text);

    HistoryDb& db_;
    QString error_;
    bool failed_ = false;
};

} // namespace vyz::history
