/*
 * Edits a rule set as a name, a source text and an ordered list of rules, each held as a Draft of
 * raw field texts, so half-typed values survive until they are checked. Edits to the form write
 * straight into the current draft, and showDraft reads that draft back into the form and the
 * summary, parsing it with ruleOf on every change; showRules rebuilds the list and then calls
 * showDraft. Take turns every draft into a Rule, stops at the first failure with a warning and
 * focus on the faulty field, and checks the set reads back unchanged from JSON. Both OK and saving
 * to a file go through Take. A folder remembered for the process is where file dialogs start.
 */
#include "gui/calibration/rule_set_dialog.h"

#include "core/platform/typed_number.h"

#include "core/platform/staged_write.h"
#include "core/platform/text_string.h"
#include "core/quality/calibration_workbench_texts.h"
#include "core/record/lang_texts.h"
#include "gui/common/message_box.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QVBoxLayout>
#include <cmath>

namespace vyz::analysis {

namespace {

// Empty until first asked for or remembered; shared by every caller of the two functions below for
// the life of the process.
QString lastFolder;

// Indexed by RuleKind's value (both int(kind) and RuleKind(comboIndex) rely on it), so the order
// must follow the enum.
constexpr const TextPair* KindTexts[] = {&wbtext::EveryTestKind, &wbtext::LotMeanKind,
                                         &wbtext::PwlKind, &wbtext::PayKind};
// Indexed by Field's value. From AgainBelow on, the fields belong to the re-evaluation and are
// placed in its group box.
constexpr const TextPair* FieldTexts[] = {
    &wbtext::LowerField,      &wbtext::UpperField,      &wbtext::MinimumPwlField,
    &wbtext::InterceptField,  &wbtext::SlopeField,      &wbtext::CapField,
    &wbtext::FloorField,      &wbtext::RejectField,     &wbtext::AgainBelowField,
    &wbtext::AgainLowerField, &wbtext::AgainUpperField, &wbtext::AgainCapField};
// Object names of the field line edits, in the same Field order as FieldTexts.
constexpr const char* FieldNames[] = {"RuleLower",       "RuleUpper",       "RuleMinimumPwl",
                                      "PayIntercept",    "PaySlope",        "PayCap",
                                      "PayFloor",        "PayReject",       "ReevaluateBelow",
                                      "ReevaluateLower", "ReevaluateUpper", "ReevaluateCap"};
using F = RuleSetDialog::Field;

// Which fields a rule of `kind` has; the re-evaluation's only while it is wanted.
bool hasField(RuleKind kind, bool reevaluate, int field) {
    switch (field) {
    case F::Lower:
    case F::Upper:
        return true;
    case F::MinimumPwl:
        return kind == RuleKind::PwlAtLeast;
    case F::AgainBelow:
    case F::AgainLower:
    case F::AgainUpper:
    case F::AgainCap:
        return kind == RuleKind::PayFactor && reevaluate;
    // The remaining fields (intercept, slope, cap, floor, reject below) belong only to pay-factor
    // rules.
    default:
        return kind == RuleKind::PayFactor;
    }
}

// Fields a rule of its kind cannot do without; an empty other field means none.
bool required(int field) {
    // Only enforced where hasField says the rule has the field, so an intercept is not demanded of
    // a lot-mean rule; it also picks the placeholder text.
    return field == F::MinimumPwl || field == F::Intercept || field == F::Slope ||
           field == F::AgainBelow;
}

} // namespace

QString WorkbenchFolder() {
    // Falls back to the documents location the first time, and stays there until a file is
    // remembered.
    if (lastFolder.isEmpty())
        lastFolder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return lastFolder;
}

void RememberWorkbenchFolder(const QString& file) {
    // Keeps only the directory, e.g. "/data/rules/a.json" gives "/data/rules".
    lastFolder = QFileInfo(file).absolutePath();
}

RuleSetDialog::RuleSetDialog(const RuleSet& rules, bool sourceFixed, QWidget* parent)
    : QDialog(parent), result_(rules) {
    setObjectName(QStringLiteral("RuleSetEditor"));
    setWindowTitle(Text(wbtext::RulesTitle));
    for (const Rule& r : rules.rules)
        drafts_.push_back(draftOf(r));

    name_ = new QLineEdit(rules.name, this);
    name_->setObjectName(QStringLiteral("RuleSetName"));
    source_ = new QPlainTextEdit(rules.description, this);
    source_->setObjectName(QStringLiteral("RuleSetSource"));
    // Read-only here only stops typing; Take still copies the description into the set.
    source_->setReadOnly(sourceFixed);
    source_->setMaximumHeight(90);
    if (sourceFixed) source_->setToolTip(Text(wbtext::SourceFixed));

    list_ = new QListWidget(this);
    list_->setObjectName(QStringLiteral("RuleList"));
    connect(list_, &QListWidget::currentRowChanged, this, &RuleSetDialog::showDraft);
    newKind_ = new QComboBox(this);
    newKind_->setObjectName(QStringLiteral("NewRuleKind"));
    for (const TextPair* kind : KindTexts)
        newKind_->addItem(Text(*kind));
    // Builds a named button with autoDefault off, so pressing Enter in a field never triggers add,
    // remove or move.
    auto button = [this](const char* name, const TextPair& text, auto slot) {
        auto* b = new QPushButton(Text(text), this);
        b->setObjectName(QString::fromLatin1(name));
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, slot);
        return b;
    };
    add_ = button("AddRule", wbtext::AddRuleCommand, &RuleSetDialog::AddRule);
    remove_ = button("RemoveRule", wbtext::RemoveRuleCommand, &RuleSetDialog::RemoveRule);
    up_ = button("RuleUp", wbtext::RuleUpCommand, [this] { MoveRule(-1); });
    down_ = button("RuleDown", wbtext::RuleDownCommand, [this] { MoveRule(1); });

    // The chosen rule's fields.
    form_ = new QWidget(this);
    auto* form = new QFormLayout(form_);
    quantity_ = new QComboBox(form_);
    quantity_->setObjectName(QStringLiteral("RuleQuantity"));
    // The combo index equals the RuleQuantity value, relied on both when showing and when storing
    // a draft.
    for (int q = 0; q < RuleQuantityCount; ++q)
        quantity_->addItem(QuantityText(RuleQuantity(q), LangIndex.load()));
    // Ignored with no rule selected; showDraft blocks this signal while loading a draft, so
    // loading never writes back.
    connect(quantity_, &QComboBox::currentIndexChanged, this, [this](int q) {
        if (list_->currentRow() < 0) return;
        drafts_[size_t(list_->currentRow())].quantity = RuleQuantity(q);
        showRules();
    });
    form->addRow(Text(wbtext::QuantityField), quantity_);
    again_ = new QGroupBox(Text(wbtext::ReevaluateField), form_);
    again_->setObjectName(QStringLiteral("Reevaluation"));
    again_->setCheckable(true);
    auto* againForm = new QFormLayout(again_);
    connect(again_, &QGroupBox::toggled, this, [this](bool on) {
        if (list_->currentRow() < 0) return;
        drafts_[size_t(list_->currentRow())].reevaluate = on;
        showRules();
    });
    for (int f = 0; f < FieldCount; ++f) {
        auto* edit = new QLineEdit(form_);
        edit->setObjectName(QString::fromLatin1(FieldNames[f]));
        edit->setPlaceholderText(Text(required(f) ? wbtext::ToEnter : wbtext::EmptyMeansNone));
        connect(edit, &QLineEdit::textEdited, this,
                [this, f](const QString& text) { fieldEdited(Field(f), text); });
        fields_[size_t(f)] = edit;
        // The group box row is inserted just before the first re-evaluation field, which relies on
        // AgainBelow being the first of those fields in Field order.
        if (f == AgainBelow) form->addRow(again_);
        (f >= AgainBelow ? againForm : form)->addRow(Text(*FieldTexts[f]), edit);
    }
    summary_ = new QLabel(this);
    summary_->setObjectName(QStringLiteral("RuleSummary"));
    summary_->setWordWrap(true);
    summary_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    saved_ = new QLabel(this);
    saved_->setObjectName(QStringLiteral("RuleSetSaved"));

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    auto* save =
        buttons->addButton(Text(wbtext::SaveRulesFileCommand), QDialogButtonBox::ActionRole);
    save->setObjectName(QStringLiteral("SaveRuleSetFile"));
    connect(save, &QPushButton::clicked, this, &RuleSetDialog::SaveToFile);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // The dialog closes only when Take succeeds; otherwise Take has already warned and editing
    // continues.
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        if (std::optional<RuleSet> set = Take()) {
            result_ = std::move(*set);
            accept();
        }
    });

    auto* head = new QFormLayout;
    head->addRow(Text(wbtext::SetName), name_);
    head->addRow(Text(wbtext::SetSource), source_);
    auto* listButtons = new QHBoxLayout;
    listButtons->addWidget(new QLabel(Text(wbtext::AddRuleLabel), this));
    listButtons->addWidget(newKind_, 1);
    listButtons->addWidget(add_);
    listButtons->addWidget(remove_);
    listButtons->addWidget(up_);
    listButtons->addWidget(down_);
    auto* left = new QVBoxLayout;
    left->addWidget(list_, 1);
    left->addLayout(listButtons);
    auto* middle = new QHBoxLayout;
    middle->addLayout(left, 1);
    middle->addWidget(form_, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(head);
    layout->addLayout(middle, 1);
    layout->addWidget(summary_);
    layout->addWidget(saved_);
    layout->addWidget(buttons);
    showRules();
    list_->setCurrentRow(drafts_.empty() ? -1 : 0);
    // Called again because setCurrentRow emits nothing when the row does not change, as with an
    // empty set staying at -1.
    showDraft();
    resize(820, 520);
}

// Only the fields the rule's kind uses get text; the rest stay empty, and reevaluate is set only
// when the rule has a re-evaluation.
RuleSetDialog::Draft RuleSetDialog::draftOf(const Rule& r) {
    Draft d;
    d.kind = r.kind;
    d.quantity = r.quantity;
    auto put = [&d](Field f, const std::optional<double>& v) {
        d.text[size_t(f)] = v ? TypedNumberText(*v) : QString();
    };
    put(Lower, r.lower);
    put(Upper, r.upper);
    if (r.kind == RuleKind::PwlAtLeast) put(MinimumPwl, r.minimumPwl);
    if (r.kind == RuleKind::PayFactor) {
        put(Intercept, r.pay.intercept);
        put(Slope, r.pay.slope);
        put(Cap, r.pay.cap);
        put(Floor, r.pay.floor);
        put(RejectBelow, r.pay.rejectBelowPwl);
        if (r.reevaluation) {
            d.reevaluate = true;
            put(AgainBelow, r.reevaluation->belowPayFactor);
            put(AgainLower, r.reevaluation->lower);
            put(AgainUpper, r.reevaluation->upper);
            put(AgainCap, r.reevaluation->cap);
        }
    }
    return d;
}

// Checks the draft's fields in Field order, then the limits between fields; on the first failure
// it sets `reason` and points `at` at the field to focus. `number` is the rule's 1-based position,
// used in messages.
std::optional<Rule> RuleSetDialog::ruleOf(const Draft& d, int number, Field* at,
                                          QString* reason) const {
    const QString n = QString::number(number);
    std::array<std::optional<double>, FieldCount> v;
    for (int f = 0; f < FieldCount; ++f) {
        if (!hasField(d.kind, d.reevaluate, f)) continue;
        *at = Field(f);
        const QString& text = d.text[size_t(f)];
        const QString name = Text(*FieldTexts[f]);
        // Text that is not a number fails here; a required field that parsed to no value fails on
        // the next check.
        if (!TypedNumber(text, v[size_t(f)])) {
            *reason = Text(wbtext::NotNumber).arg(n, name, text.trimmed());
            return std::nullopt;
        }
        if (required(f) && !v[size_t(f)]) {
            *reason = Text(wbtext::NotEntered).arg(n, name);
            return std::nullopt;
        }
        // Minimum PWL and reject-below are percentages, 0 to 100 inclusive: 100 passes, 100.5
        // fails.
        const bool percent = f == MinimumPwl || f == RejectBelow;
        if (percent && v[size_t(f)] && (*v[size_t(f)] < 0 || *v[size_t(f)] > 100)) {
            *reason = Text(wbtext::NotPercent).arg(n, name, TypedNumberText(*v[size_t(f)]));
            return std::nullopt;
        }
    }
    Rule r;
    r.kind = d.kind;
    r.quantity = d.quantity;
    r.lower = v[Lower];
    r.upper = v[Upper];
    // Inverted only when both limits are given and lower exceeds upper; equal limits, e.g. 5 and
    // 5, pass.
    auto inverted = [](const std::optional<double>& lower, const std::optional<double>& upper) {
        return lower && upper && *lower > *upper;
    };
    if (inverted(r.lower, r.upper)) {
        *at = Lower;
        *reason = Text(wbtext::LimitsInverted).arg(n);
        return std::nullopt;
    }
    // v[MinimumPwl] holds a value here, since the field is required for this kind and the loop
    // returned otherwise.
    if (r.kind == RuleKind::PwlAtLeast) r.minimumPwl = *v[MinimumPwl];
    if (r.kind != RuleKind::PayFactor) return r;
    // Intercept and slope are required and so present; cap, floor and reject-below stay optional.
    r.pay = {*v[Intercept], *v[Slope], v[Cap], v[Floor], v[RejectBelow]};
    if (inverted(r.pay.floor, r.pay.cap)) {
        *at = Floor;
        *reason = Text(wbtext::FloorAboveCap).arg(n);
        return std::nullopt;
    }
    if (!d.reevaluate) return r;
    r.reevaluation = Reevaluation{*v[AgainBelow], v[AgainLower], v[AgainUpper], v[AgainCap]};
    *at = AgainLower;
    if (!v[AgainLower] && !v[AgainUpper]) {
        *reason = Text(wbtext::AgainNoLimit).arg(n);
        return std::nullopt;
    }
    // A limit the re-evaluation does not give is the rule's own.
    if (inverted(v[AgainLower] ? v[AgainLower] : r.lower,
                 v[AgainUpper] ? v[AgainUpper] : r.upper)) {
        *reason = Text(wbtext::AgainInverted).arg(n);
        return std::nullopt;
    }
    return r;
}

// The name is trimmed and must not be empty; the description is taken as typed.
std::optional<RuleSet> RuleSetDialog::Take() {
    RuleSet set;
    set.name = name_->text().trimmed();
    set.description = source_->toPlainText();
    if (set.name.isEmpty()) {
        ShowWarning(this, Text(wbtext::NoSetName));
        name_->setFocus();
        return std::nullopt;
    }
    // On the first rule that fails, that rule is selected and the reported field focused with its
    // text selected.
    for (size_t i = 0; i < drafts_.size(); ++i) {
        Field at = Lower;
        QString reason;
        std::optional<Rule> rule = ruleOf(drafts_[i], int(i + 1), &at, &reason);
        if (!rule) {
            list_->setCurrentRow(int(i));
            ShowWarning(this, reason);
            fields_[size_t(at)]->setFocus();
            fields_[size_t(at)]->selectAll();
            return std::nullopt;
        }
        set.rules.push_back(*rule);
    }
    // What the history and a rule set file keep must read back as it is (a name or source
    // beyond what a file may hold would not).
    Problem problem;
    // The set as built is compared with what its JSON parses back to; any difference refuses it
    // with the parser's problem text.
    if (RuleSetFromJson(RuleSetToJson(set), &problem) != set) {
        ShowWarning(this, Text(wbtext::CannotKeepRules).arg(problem.Text(LangIndex.load())));
        return std::nullopt;
    }
    return set;
}

void RuleSetDialog::AddRule() {
    // Also disabled by showRules at the limit; this check covers a call made anyway.
    if (drafts_.size() >= size_t(MaxRules)) {
        ShowWarning(this, Text(wbtext::TooManyRules).arg(MaxRules));
        return;
    }
    Draft d;
    // A new draft takes its kind from the combo, the default quantity and empty fields.
    d.kind = RuleKind(newKind_->currentIndex());
    drafts_.push_back(d);
    showRules();
    list_->setCurrentRow(int(drafts_.size()) - 1);
    quantity_->setFocus();
}

void RuleSetDialog::RemoveRule() {
    const int row = list_->currentRow();
    if (row < 0) return;
    drafts_.erase(drafts_.begin() + row);
    showRules();
    // Removing the last row selects the one before it; an emptied list ends at row -1.
    list_->setCurrentRow(std::min(row, int(drafts_.size()) - 1));
}

void RuleSetDialog::MoveRule(int by) {
    const int row = list_->currentRow(), to = row + by;
    // Out-of-range moves, such as the first rule up or the last down, do nothing.
    if (row < 0 || to < 0 || to >= int(drafts_.size())) return;
    std::swap(drafts_[size_t(row)], drafts_[size_t(to)]);
    showRules();
    list_->setCurrentRow(to);
}

void RuleSetDialog::SaveToFile() {
    // Checks exactly as OK does, but only writes the file; the dialog stays open and result_ is
    // unchanged.
    const std::optional<RuleSet> set = Take();
    if (!set) return;
    QString name = set->name;
    // Characters not allowed in file names become '-', e.g. "A/B: x" gives "A-B- x".
    name.replace(QRegularExpression(QStringLiteral("[/\\\\:*?\"<>|]")), QStringLiteral("-"));
    QString path = QFileDialog::getSaveFileName(
        this, Text(wbtext::RulesTitle),
        WorkbenchFolder() + QLatin1Char('/') + name + QStringLiteral(".json"),
        Text(wbtext::RulesFilter) + QStringLiteral(";;") + Text(wbtext::AllFiles));
    if (path.isEmpty()) return;
    // Appends ".json" only when there is no suffix at all; "rules.txt" is kept as given.
    if (QFileInfo(path).suffix().isEmpty()) path += QStringLiteral(".json");
    RememberWorkbenchFolder(path);
    QString error;
    // On failure the warning names the path and error, and the saved label keeps its earlier text.
    if (!WriteStaged(path, RuleSetToJson(*set), &error)) {
        ShowWarning(this, Text(wbtext::SaveFailed).arg(path, error));
        return;
    }
    saved_->setText(Text(wbtext::RulesFileSaved).arg(path));
}

// The list's lines: each rule's kind and quantity (its figures are in the fields).
void RuleSetDialog::showRules() {
    // Blocked so clearing and refilling does not run showDraft for every row change; it runs once
    // at the end.
    const QSignalBlocker block(list_);
    const int row = list_->currentRow();
    list_->clear();
    for (size_t i = 0; i < drafts_.size(); ++i)
        list_->addItem(Text(wbtext::RuleListItem)
                           .arg(QString::number(i + 1), Text(*KindTexts[int(drafts_[i].kind)]),
                                QuantityText(drafts_[i].quantity, LangIndex.load())));
    // Keeps the earlier row, clamped to the new size.
    list_->setCurrentRow(std::min(row, int(drafts_.size()) - 1));
    add_->setEnabled(drafts_.size() < size_t(MaxRules));
    showDraft();
}

void RuleSetDialog::showDraft() {
    const int row = list_->currentRow();
    form_->setEnabled(row >= 0);
    remove_->setEnabled(row >= 0);
    up_->setEnabled(row > 0);
    down_->setEnabled(row >= 0 && row + 1 < int(drafts_.size()));
    // With no row, an empty default draft fills the form, which is disabled.
    const Draft shown = row >= 0 ? drafts_[size_t(row)] : Draft{};
    {
        // Blocked so loading these widgets does not write back into the draft they came from.
        const QSignalBlocker a(quantity_), b(again_);
        quantity_->setCurrentIndex(int(shown.quantity));
        again_->setChecked(shown.reevaluate);
    }
    auto* form = static_cast<QFormLayout*>(form_->layout());
    for (int f = 0; f < FieldCount; ++f) {
        QLineEdit* edit = fields_[size_t(f)];
        // Set only when different, because fieldEdited calls this on every keystroke and resetting
        // the edit being typed in would move its cursor.
        if (edit->text() != shown.text[size_t(f)]) edit->setText(shown.text[size_t(f)]);
        // Visibility depends on kind alone; the re-evaluation fields sit in the group box, whose
        // row is shown for pay-factor rules.
        if (f < AgainBelow) form->setRowVisible(edit, hasField(shown.kind, true, f));
    }
    form->setRowVisible(again_, shown.kind == RuleKind::PayFactor);
    // The rule as the program words it, once its fields hold values.
    Field at = Lower;
    QString reason;
    // Re-parsed on every change, so the summary shows either the rule's wording or the first
    // problem found.
    const std::optional<Rule> rule = row >= 0 ? ruleOf(shown, row + 1, &at, &reason) : std::nullopt;
    summary_->setText(rule ? RuleText(*rule, LangIndex.load()) : reason);
}

void RuleSetDialog::fieldEdited(Field field, const QString& text) {
    const int row = list_->currentRow();
    if (row < 0) return;
    // Kept as raw text; it is parsed only in ruleOf, from showDraft and Take.
    drafts_[size_t(row)].text[size_t(field)] = text;
    showDraft();
}

} // namespace vyz::analysis
