// Putting records in a lot and taking them out, each step undoable and redoable for as long as
// the editor lives (the lot's window holds one while it is open). A step, its undo and its redo
// each move records in one transaction and queue the change for the server; an undo moves back
// only the records the step moved that are still where it left them (another office may have
// moved some since), and says how many it could not.
#pragma once

#include "core/history/history_lots.h"

#include <QObject>
#include <QUndoStack>

namespace vyz::history {

class LotEditor : public QObject {
    Q_OBJECT
public:
    LotEditor(HistoryDb& db, QString lotUid, QObject* parent = nullptr);
    ~LotEditor() override;

    const QString& LotUid() const { return lot_; }
    // The steps; its undo and redo actions are the window's (QUndoStack::createUndoAction).
    QUndoStack* UndoStack() { return &stack_; }
    LotStore& Store() { return store_; }
    QString Error() const { return store_.Error(); }

    // Records join the lot: a selection, a read-out's records, or those of a date range and area.
    // A record in another lot stays there and is counted.
    AssignResult AddRecords(const std::vector<FoundRecord>& records);
    AssignResult AddReadout(qint64 readoutId);
    AssignResult AddArea(const AreaFilter& filter);
    // Records leave the lot; those not in it are counted.
    AssignResult RemoveRecords(const std::vector<FoundRecord>& records);

signals:
    void Changed(); // a step, an undo or a redo changed the lot's records
    // An undo or redo could not move every record back: `skipped` had been moved meanwhile, or
    // the history failed (`error`).
    void Incomplete(int skipped, const QString& error);

private:
    friend class MoveStep;
    // Moves keys from lot `from` to lot `to`; the keys that moved.
    std::vector<RecordKey> move(const std::vector<RecordKey>& keys, const QString& from,
                                const QString& to, bool* ok);

    LotStore store_;
    QString lot_;
    QUndoStack stack_;
};

// "Records added to the lot: 3; already in it: 1; in another lot (left there): 2", in `lang`.
QString AddResultText(const AssignResult& result, int lang);
QString RemoveResultText(const AssignResult& result, int lang);

} // namespace vyz::history
