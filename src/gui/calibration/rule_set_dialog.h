// The rule set editor of the calibration workbench: the set's name and source, its rules (added,
// removed, moved), and for the chosen rule every field of its kind: the quantity, the limits, the
// least PWL, the pay equation with its cap, floor and rejection, and the optional re-evaluation.
// Numbers are typed with a decimal comma or point; a new rule starts empty, so every figure in it
// is one the operator entered from their contract.
#pragma once

#include "core/quality/acceptance_rules.h"

#include <QDialog>
#include <array>
#include <optional>
#include <vector>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;

namespace vyz::analysis {

// The folder the workbench's file dialogs start in: the one last used, else the documents folder.
QString WorkbenchFolder();
void RememberWorkbenchFolder(const QString& file);

class RuleSetDialog : public QDialog {
    Q_OBJECT
public:
    // The fields of a rule, as the dialog's fields are named.
    enum Field {
        Lower,
        Upper,
        MinimumPwl,
        Intercept,
        Slope,
        Cap,
        Floor,
        RejectBelow,
        AgainBelow,
        AgainLower,
        AgainUpper,
        AgainCap,
        FieldCount
    };

    // `sourceFixed`: the set's source is a published one (a preset's), shown and kept as it is.
    RuleSetDialog(const RuleSet& rules, bool sourceFixed, QWidget* parent);

    // The set as accepted.
    const RuleSet& Rules() const { return result_; }
    // The typed fields as a rule set; nullopt (the reason told, the field focused) when one is
    // not a value the set can hold.
    std::optional<RuleSet> Take();

    void AddRule();
    void RemoveRule();
    void MoveRule(int by);
    void SaveToFile();

private:
    struct Draft {
        RuleKind kind = RuleKind::EveryTest;
        RuleQuantity quantity = RuleQuantity::Compaction;
        bool reevaluate = false;
        std::array<QString, FieldCount> text;
    };
    static Draft draftOf(const Rule& rule);
    // The draft as a rule; nullopt with the field at fault and the reason.
    std::optional<Rule> ruleOf(const Draft& draft, int number, Field* at, QString* reason) const;
    void showRules();
    void showDraft();
    void fieldEdited(Field field, const QString& text);

    std::vector<Draft> drafts_;
    RuleSet result_;
    QLineEdit* name_;
    QPlainTextEdit* source_;
    QListWidget* list_;
    QComboBox* newKind_;
    QPushButton* add_;
    QPushButton* remove_;
    QPushButton* up_;
    QPushButton* down_;
    QWidget* form_;
    QComboBox* quantity_;
    std::array<QLineEdit*, FieldCount> fields_{};
    std::array<QWidget*, FieldCount> rows_{};
    QGroupBox* again_;
    QLabel* summary_;
    QLabel* saved_;
};

} // namespace vyz::analysis
