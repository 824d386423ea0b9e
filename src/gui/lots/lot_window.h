// The lot window (Lot menu): a tool window docked beside the main window where the operator
// chooses or creates a project (name, customer, road, coordinate system) and a lot (name, layer,
// mix, dates, a centreline read from a file or typed as two points, start station, width or
// edges, sublots), files the table's records into the lot (the read-out, the selected rows, or
// the history's records of the lot's dates and an area) with undo and redo until the window
// closes, makes the lot active for the table, and draws, prints and exports its sampling plan and
// matches the readings to it.
#pragma once

#include "core/history/history_lot_editor.h"
#include "core/history/history_lots.h"
#include "core/road/road_frame.h"

#include <QString>
#include <QWidget>
#include <limits>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QAbstractButton;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QToolButton;

namespace vyz {

class FieldSheet;
struct TextPair;

// What the lot window asks of the program around it: the table's records, the active lot and the
// status line.
class LotWindowHost {
public:
    virtual ~LotWindowHost() = default;
    // The committed records and the table's selected ones, each with its instrument's identity.
    virtual std::vector<history::FoundRecord> CommittedRecords() const = 0;
    virtual std::vector<history::FoundRecord> SelectedRecords() const = 0;
    // Of `records`, those the measurement history holds; `notHeld` counts the others.
    virtual std::vector<history::FoundRecord>
    HeldRecords(const std::vector<history::FoundRecord>& records, int* notHeld = nullptr) const = 0;
    // Loads records from the history into the table; false while a read-out or a fill holds it.
    virtual bool LoadRecords(const std::vector<history::FoundRecord>& records) = 0;
    virtual bool Activate(const history::Project& project, const history::Lot& lot) = 0;
    virtual const history::Lot* ActiveLot() const = 0;
    virtual void SetActivePlan(const road::SamplingPlan& plan) = 0;
    virtual void ShowStatus(const QString& text) = 0;
};

class LotWindow : public QWidget {
    Q_OBJECT
public:
    // A tool window of `owner`.
    LotWindow(LotWindowHost& host, QWidget* owner);
    ~LotWindow() override;

    void Retranslate();

    // The operator's commands (the buttons), for the tests too.
    void NewProject();
    void NewLot();
    bool ImportCentreline(const QString& path); // empty: asks for the file
    bool TypedCentreline();                     // from the two points typed
    bool Save();                                // the project and the lot
    void AddReadout();                          // the table's records
    void AddSelection();
    void AddArea();
    void RemoveSelection();
    bool LoadIntoTable();
    bool Activate();
    bool DrawPlan();
    bool ShowFieldSheet();
    bool ExportPlan(const QString& path); // empty: asks for the file; by its suffix gpx/kml/csv
    void ShowMatch();

    const history::Project& CurrentProject() const { return project_; }
    const history::Lot& CurrentLot() const { return lot_; }
    history::LotEditor* Editor() const { return editor_.get(); }
    const std::optional<road::SamplingPlan>& Plan() const { return plan_; }
    FieldSheet* Sheet() const { return sheet_.get(); }
    QString Message() const;                  // what the last command did
    QString MatchText() const;                // the plan's points and the readings matched to them
    QLineEdit* Field(const char* name) const; // a field by its object name
    QSpinBox* Sublots() const { return sublots_; }

private:
    void fillProjects(const QString& select);
    void fillLots(const QString& select);
    void refreshLists();
    void projectChosen();
    void lotChosen();
    void showLot();
    void showLineSource();
    bool readFields(); // the fields into project_ and lot_; false, said, on a bad value
    // The number in field `name` (empty: none); false, said, when it is not one or below `least`.
    bool number(const char* name, const TextPair& what, std::optional<double>& out,
                double least = -std::numeric_limits<double>::infinity());
    void say(const QString& text, bool warn = false);
    // What filing did, said; records the history does not hold (`notHeld`) in a message box too.
    void assigned(const history::AssignResult& result, bool removal, int notHeld = 0);
    void add(const std::vector<history::FoundRecord>& records);
    void newEditor();
    std::optional<road::RoadFrame> frame(); // the saved lot's, said when it has none

    LotWindowHost& commands_;
    history::Project project_;
    history::Lot lot_;
    std::optional<road::RoadFrame> pendingLine_; // imported or typed, not yet saved
    QString pendingSource_;
    std::unique_ptr<history::LotEditor> editor_;
    std::optional<road::SamplingPlan> plan_;
    std::unique_ptr<FieldSheet> sheet_;
    bool filling_ = false;

    QComboBox* projects_;
    QComboBox* lots_;
    QLabel* lineSource_;
    QLabel* message_;
    QSpinBox* sublots_;
    QPlainTextEdit* match_;
    QToolButton* undo_;
    QToolButton* redo_;
    std::vector<std::pair<QWidget*, const TextPair*>> texts_; // labels and buttons
};

} // namespace vyz
