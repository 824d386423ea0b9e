// The calibration workbench: a window of the analysis area where the operator pairs gauge readings
// with cores (the table's selected rows become a core site, or sites come from a CSV file), types
// the laboratory's core densities, sees the offset or line fit with its figures, residuals and
// plot, saves and opens the calibration as a versioned JSON file, and activates it (with a rule
// set when wanted) for the table. The analysis menu's command opens it; it is made on first use.
#pragma once

#include "core/quality/acceptance_rules.h"
#include "core/quality/calibration.h"
#include "core/record/archive_record.h"

#include <QObject>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QMainWindow;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;

namespace vyz::analysis {

class CalibrationActivation;
class CalibrationPlot;

// A rule set kept in the measurement history (its current version).
struct StoredRules {
    RuleSet rules;
    int version = 0;
};

// What the workbench asks of the main window. The history's hooks may be empty (no history).
struct WorkbenchHooks {
    // The records of the table's selected rows, in the table's order.
    std::function<std::vector<ArchiveRecord>()> selectedRecords;
    // A line for the status line and the message history.
    std::function<void(const QString&)> status;
    // The operator picks a calibration kept in the measurement history; nullopt when none was
    // picked (the chooser said why). `origin` receives where it came from, for the title.
    std::function<std::optional<CalibrationRecord>(QWidget* parent, QString* origin)> chooseStored;
    // The rule sets kept in the history, and storing a rule set file's text there (false: not
    // stored; `message` says what happened either way).
    std::function<std::vector<StoredRules>()> storedRules;
    std::function<bool(const QByteArray& source, QString* message)> storeRules;
};

class CalibrationWindow : public QWidget {
    Q_OBJECT
public:
    CalibrationWindow(CalibrationActivation& activation, WorkbenchHooks hooks, QWidget* parent);

    void Retitle();

    // The commands of its buttons.
    void AddSelectedRows();
    void RemoveSelectedSites();
    void ImportSites();
    void NewRecord();
    void Open();
    void OpenStored(); // from the measurement history
    bool Save();       // false when nothing was saved
    void Activate();
    void Deactivate();

    // Shows `record` as kept at `origin`: its file, or (`isFile` false) where else it is kept, the
    // measurement history, which a later save never takes for a file name.
    void OpenRecord(const CalibrationRecord& record, const QString& origin, bool isFile = true);
    // Edits since the last save or open (or anything typed into a new one).
    bool HasUnsavedChanges() const;
    const CalibrationRecord& Draft() const { return draft_; }
    CalibrationPlot* Plot() const { return plot_; }

signals:
    // A version was written to `path`: where the measurement history will keep it too.
    void saved(const CalibrationRecord& record, const QString& path);

private:
    void showRecord();
    void showSites();
    void refit();
    void showActive();
    void fillRuleChoices();
    void refreshStoredRules();
    void rulesChosen(int index);
    void EditRules();
    void StoreRules();
    void cellEdited(int row, int column);
    void fieldsEdited();
    QString problemText(const CalibrationFit& fit, int lang) const;
    std::optional<RuleSet> chosenRules() const;

    CalibrationActivation& activation_;
    WorkbenchHooks hooks_;
    CalibrationRecord draft_;                // what the window shows
    std::optional<CalibrationRecord> saved_; // as last saved or opened
    QString path_;                           // its file
    QString origin_;                         // its file, or where else it is kept
    bool dateValid_ = true;
    // The rule sets offered after "none": the presets, then the history's, then files opened and
    // sets the operator edited in this window.
    struct RuleChoice {
        const char* preset = nullptr; // a preset's id, or null
        QString path;
        std::optional<RuleSet> rules; // a file's, the history's or the operator's rules
        int storedVersion = 0;        // the history's version
        bool own = false;             // edited by the operator
    };
    std::vector<RuleChoice> ruleChoices_;
    int chosenRule_ = 0;

    QLineEdit* material_;
    QLineEdit* instrument_;
    QLineEdit* date_;
    QLineEdit* note_;
    QLabel* labels_[5];
    QTableWidget* sites_;
    QPushButton* addRows_;
    QPushButton* removeSite_;
    QPushButton* importSites_;
    QComboBox* kind_;
    QPushButton* new_;
    QPushButton* open_;
    QPushButton* save_;
    QComboBox* rules_;
    QPushButton* openStored_;
    QPushButton* editRules_;
    QPushButton* storeRules_;
    QPushButton* activate_;
    QPushButton* deactivate_;
    QLabel* active_;
    CalibrationPlot* plot_;
    QPlainTextEdit* report_;
};

// The analysis menu's command that opens the workbench, and the activation it drives. Before the
// main window closes over unsaved changes in the workbench, it asks whether to save them.
class CalibrationCommands : public QObject {
    Q_OBJECT
public:
    CalibrationCommands(QMainWindow* window, QMenu* menu, WorkbenchHooks hooks);

    void Retitle();
    QAction* Command() const { return command_; }
    CalibrationActivation& Activation() const { return *activation_; }
    CalibrationWindow* Window(); // made on first use

signals:
    // The workbench's `saved`.
    void saved(const vyz::analysis::CalibrationRecord& record, const QString& path);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QMainWindow* mainWindow_;
    WorkbenchHooks hooks_;
    CalibrationActivation* activation_;
    QAction* command_;
    CalibrationWindow* window_ = nullptr;
};

} // namespace vyz::analysis
