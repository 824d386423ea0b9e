// The lot window (Lot menu): a tool window docked beside the main window where the operator
// chooses or creates a project (name, customer, road, coordinate system) and a lot (name, layer,
// mix, dates, a centreline read from a file or typed as two points, start station, width or
// edges, sublots), files the table's records into the lot (the read-out, the selected rows, or
// the history's records of the lot's dates and an area) with undo and redo until the window
// closes, makes the lot active for the table, and draws, prints and exports its sampling plan and
// matches the readings to it.
#pragma once

#include "history/history_lot_editor.h"
#include "history/history_lots.h"
#include "road/road_frame.h"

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
class LotCommands;
class TForm1;
struct TextPair;

class LotWindow : public QWidget {
    Q_OBJECT
public:
    LotWindow(LotCommands& commands, TForm1& window);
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

    LotCommands& commands_;
    TForm1& window_;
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
