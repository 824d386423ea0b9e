/*
 * Attaches a calibration to cores, with an optional rule set, to the measurement session as
 * derived table columns, and removes them again. Activate builds a shared State holding the
 * record, its path, its rules and its correction. setColumns then swaps the session's calibration
 * columns for closures that each hold that State, so a column the session still keeps can be read
 * after Deactivate or a later Activate drops this object's reference. State::Refresh evaluates the
 * lot again only when the session's record count or generation has moved, so all cells, Basis and
 * Acceptance share one evaluation per commit. The session's Committed signal is passed on as
 * changed only while a calibration is active.
 */
#include "core/quality/calibration_activation.h"

#include "core/quality/acceptance_seal.h"
#include "core/quality/calibration_workbench_texts.h"
#include "core/record/record_text.h"
#include "core/session/measurement_session.h"

#include <QFileInfo>
#include <cmath>

namespace vyz::analysis {

// What the columns read: shared with them, so a column the session still holds never reads a
// calibration that has gone.
struct CalibrationActivation::State {
    CalibrationRecord record;
    QString path;
    std::optional<RuleSet> rules;
    Correction correction;
    // The commit the figures below belong to; count -1: none yet.
    uint64_t generation = 0;
    int count = -1;
    LotBasis basis;
    LotAcceptance acceptance; // the one evaluation of the commit's records

    // The figures of the committed records, computed again only after a commit.
    void Refresh() {
        const MeasurementSession& session = MeasurementSession::Instance();
        const auto records = session.Records();
        // Either a new record count or a new session generation forces a fresh evaluation. Because
        // count starts at -1, the first call always computes, even for a session with 0 records.
        if (count == int(records.size()) && generation == session.Generation()) return;
        count = int(records.size());
        generation = session.Generation();
        basis.coordinates = session.Coordinates();
        basis.records.assign(records.begin(), records.end());
        // The record and rules were fixed when Activate built this State and are never reassigned,
        // so a different calibration always means a new State.
        basis.calibration = record;
        // Without a rule set a default RuleSet is evaluated; Cell reads acceptance.values in
        // either case.
        basis.rules = rules.value_or(RuleSet{});
        acceptance = EvaluateAcceptance(basis);
    }

    std::string Cell(int index, RuleQuantity quantity, const char* picture) {
        Refresh();
        // Count was set by the Refresh just above, so any row outside 0..count-1 gets an empty
        // cell instead of indexing past the evaluation's arrays.
        if (index < 0 || index >= count) return {};
        const double v = acceptance.values[size_t(index)][quantity];
        // A NaN value is shown as an empty cell, not as formatted text.
        return std::isnan(v) ? std::string() : FormatPicture(v, picture);
    }

    std::string VerdictCell(int index, int lang) {
        Refresh();
        if (index < 0 || index >= count) return {};
        const RecordJudgement& j = acceptance.evaluation.records[size_t(index)];
        // None gives an empty cell, Pass gives the pass status text and Unknown gives "not
        // checked". Only Fail goes on to list the rules it broke.
        switch (j.verdict) {
        case Verdict::None:
            return {};
        case Verdict::Pass:
            return StatusText(RuleStatus::Pass, lang).toStdString();
        case Verdict::Unknown:
            return wbtext::RecordUnchecked.in(lang);
        case Verdict::Fail:
            break;
        }
        QStringList failed;
        // Bit r of j.failed marks rule r + 1, numbered from one as shown to the user; for example,
        // failed = 0b101 lists "1, 3".
        for (int r = 0; r < MaxRules; ++r)
            if (j.failed & (uint32_t(1) << r)) failed << QString::number(r + 1);
        // %1 takes the fail status text and %2 the list, as in "<fail> (rules: 1, 3)".
        return QString::fromUtf8(wbtext::FailedRules.in(lang))
            .arg(StatusText(RuleStatus::Fail, lang), failed.join(QStringLiteral(", ")))
            .toStdString();
    }
};

namespace {

// True as soon as any rule in the set is of kind EveryTest; setColumns adds the verdict column
// only in that case.
bool judgesEveryTest(const RuleSet& rules) {
    for (const Rule& r : rules.rules)
        if (r.kind == RuleKind::EveryTest) return true;
    return false;
}

} // namespace

CalibrationActivation::CalibrationActivation(QObject* parent) : QObject(parent) {
    // With this object as the context, Qt drops the connection when this object is destroyed, so
    // the lambda never runs on a deleted object.
    connect(&MeasurementSession::Instance(), &MeasurementSession::Committed, this, [this] {
        if (state_) emit changed();
    });
}

// Its columns go quietly: it goes with the main window, whose table listens to the session and is
// already being taken down.
CalibrationActivation::~CalibrationActivation() {
    if (!state_) return;
    // The blocker lasts until the destructor ends, so it also covers the SetDerivedColumns call
    // inside setColumns.
    const QSignalBlocker quiet(&MeasurementSession::Instance());
    setColumns(nullptr);
}

bool CalibrationActivation::IsCalibrationColumn(const DerivedColumn& column) {
    return column.source == ColumnSource;
}

bool CalibrationActivation::Activate(const CalibrationRecord& record, const QString& path,
                                     std::optional<RuleSet> rules) {
    const CalibrationFit fit = record.Fit();
    // An unusable fit returns before anything is touched: the current activation, its columns and
    // the changed signal all stay as they were.
    if (!fit.Usable()) return false;
    auto state = std::make_shared<State>();
    state->record = record;
    state->path = path;
    state->rules = std::move(rules);
    state->correction = CorrectionOf(fit);
    // After this line the old State lives on only as long as something still holds its column
    // closures.
    state_ = state;
    setColumns(state);
    emit changed();
    return true;
}

void CalibrationActivation::Deactivate() {
    if (!state_) return;
    // state_ is cleared before the columns go and before changed is emitted, so anyone reacting
    // already sees IsActive() as false.
    state_.reset();
    setColumns(nullptr);
    emit changed();
}

// The session's columns of other sources stay as they are, before the calibration's.
void CalibrationActivation::setColumns(const std::shared_ptr<State>& state) {
    MeasurementSession& session = MeasurementSession::Instance();
    std::vector<DerivedColumn> columns;
    // Every column from another source is kept in its order and the calibration's columns are
    // appended after them, so repeated Activate calls never stack duplicates.
    for (const DerivedColumn& c : session.DerivedColumns())
        if (!IsCalibrationColumn(c)) columns.push_back(c);
    if (state) {
        // Pictures as the table shows the raw values: density "#0.00", porosity "#0.0".
        auto quantity = [&](const TextPair& title, const TextPair& units, RuleQuantity q,
                            const char* picture, const char* key, double widthMm) {
            columns.push_back(
                {title, units,
                 [state, q, picture](int index, int) { return state->Cell(index, q, picture); },
                 key, true, widthMm, ColumnSource});
        };
        quantity(wbtext::CorrectedDensity, wbtext::DensityUnit, RuleQuantity::CorrectedDensity,
                 "#0.00", "corrected_density", 25);
        quantity(wbtext::CorrectedPorosity, wbtext::PercentUnit, RuleQuantity::CorrectedPorosity,
                 "#0.0", "corrected_porosity", 22);
        quantity(wbtext::CorrectedCompaction, wbtext::PercentUnit,
                 RuleQuantity::CorrectedCompaction, "#0.0", "corrected_compaction", 22);
        if (state->rules && judgesEveryTest(*state->rules))
            columns.push_back(
                {wbtext::VerdictColumn, wbtext::NoUnit,
                 [state](int index, int lang) { return state->VerdictCell(index, lang); },
                 "rule_verdict", false, 30, ColumnSource});
    }
    // One call replaces the session's whole column list.
    session.SetDerivedColumns(std::move(columns));
}

const CalibrationRecord& CalibrationActivation::Record() const {
    // Precondition IsActive(): state_ is dereferenced without a check, here and in the accessors
    // below.
    return state_->record;
}

const QString& CalibrationActivation::Path() const {
    return state_->path;
}

const std::optional<RuleSet>& CalibrationActivation::Rules() const {
    return state_->rules;
}

const LotBasis& CalibrationActivation::Basis() const {
    // Refresh can run from a const method because constness does not reach through the pointer to
    // the State.
    state_->Refresh();
    return state_->basis;
}

const LotAcceptance& CalibrationActivation::Acceptance() const {
    state_->Refresh();
    return state_->acceptance;
}

QString CalibrationActivation::Describe(int lang) const {
    // Unlike the accessors above, this method returns an empty string when nothing is active.
    if (!state_) return {};
    const CalibrationRecord& r = state_->record;
    const QString material =
        r.material.isEmpty() ? QString::fromUtf8(wbtext::NoMaterial.in(lang)) : r.material;
    const QString text =
        QString::fromUtf8(wbtext::Describe.in(lang))
            .arg(material, QString::number(r.version), QFileInfo(state_->path).fileName());
    if (!state_->rules) return text;
    // The whole description becomes %1 and the rule set's name %2.
    return QString::fromUtf8(wbtext::WithRules.in(lang)).arg(text, state_->rules->name);
}

} // namespace vyz::analysis
