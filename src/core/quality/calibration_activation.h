// A calibration to cores (and, with it, a rule set) active for the table: the session's derived
// columns "Corrected density", "Corrected porosity", "Corrected compaction" and, with a rule set
// that judges every test, the record's verdict, computed from the committed records through the
// calibration. The raw records never change; deactivated, the columns go and every output is as
// the records alone give it. The values are computed once per commit, when a column first asks
// for them. Qt Core only, no widgets.
#pragma once

#include "core/quality/acceptance_rules.h"
#include "core/quality/acceptance_seal.h"
#include "core/quality/calibration.h"
#include "core/session/columns.h"

#include <QObject>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

namespace vyz::analysis {

class CalibrationActivation : public QObject {
    Q_OBJECT
public:
    explicit CalibrationActivation(QObject* parent = nullptr);
    ~CalibrationActivation() override; // its columns go with it

    // Makes `record`, kept in the file `path`, active for the table with `rules` (none: no
    // verdicts), in place of an active one. False, nothing changed, when its sites give no usable
    // fit.
    bool Activate(const CalibrationRecord& record, const QString& path,
                  std::optional<RuleSet> rules);
    void Deactivate();
    bool IsActive() const { return state_ != nullptr; }

    // Of the active calibration (IsActive() only).
    const CalibrationRecord& Record() const;
    const QString& Path() const;
    const std::optional<RuleSet>& Rules() const;
    // The committed records with the calibration and rules, and their figures: every record's
    // values (archive order) and, with a rule set, the lot's evaluation, what-if and statistics.
    // Computed once per commit, when first asked for; the columns, the rows, the panel and the
    // report all read these.
    const LotBasis& Basis() const;
    const LotAcceptance& Acceptance() const;
    // «material», version N (file name); with the rule set's name when there is one.
    QString Describe(int lang) const;

    // Whether a derived column is one of an activation's (the session may hold others'): its
    // source key is ColumnSource.
    static constexpr const char* ColumnSource = "calibration";
    static bool IsCalibrationColumn(const DerivedColumn& column);

signals:
    // Activated, deactivated, or new records committed while active.
    void changed();

private:
    struct State;
    void setColumns(const std::shared_ptr<State>& state);
    std::shared_ptr<State> state_;
};

} // namespace vyz::analysis
