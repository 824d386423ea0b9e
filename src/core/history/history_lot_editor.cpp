/*
 * Moves history records into and out of one lot (lot_) through the store's MoveRecords, and pushes
 * each move that changed anything onto stack_ as a MoveStep, so it can be undone and redone.
 * Adding moves only records that are in no lot; removing moves them to no lot. Each change emits
 * Changed, and a replayed step that moves fewer records than it holds emits Incomplete.
 */
#include "core/history/history_lot_editor.h"

#include "core/history/history_texts.h"
#include "core/platform/text_string.h"

#include <QUndoCommand>

namespace vyz::history {

// One step: the keys it moved, from one lot to another; undone by moving them back.
class MoveStep : public QUndoCommand {
public:
    // keys are the records that actually moved; from and to are lot uids, where an empty string
    // means no lot.
    MoveStep(LotEditor& editor, std::vector<RecordKey> keys, QString from, QString to,
             const QString& text)
        : QUndoCommand(text), editor_(editor), keys_(std::move(keys)), from_(std::move(from)),
          to_(std::move(to)) {}

    // The first redo is the step itself, already done when it is pushed.
    void redo() override {
        // QUndoStack::push calls redo once; done_ swallows that call so the move is not run twice,
        // and every later redo runs it.
        if (done_) {
            done_ = false;
            return;
        }
        run(from_, to_);
    }
    void undo() override { run(to_, from_); }

private:
    // Example: undoing a step of 4 keys, one of which has since left to, moves 3, then emits
    // Changed and Incomplete(1) with an empty error.
    void run(const QString& from, const QString& to) {
        bool ok = true;
        const size_t moved = editor_.move(keys_, from, to, &ok).size();
        if (moved > 0) emit editor_.Changed();
        if (!ok || moved < keys_.size())
            emit editor_.Incomplete(int(keys_.size() - moved), ok ? QString() : editor_.Error());
    }

    LotEditor& editor_;
    std::vector<RecordKey> keys_;
    QString from_, to_;
    bool done_ = true;
};

LotEditor::LotEditor(HistoryDb& db, QString lotUid, QObject* parent)
    : QObject(parent), store_(db), lot_(std::move(lotUid)) {}

LotEditor::~LotEditor() = default;

// MoveRecords sets one flag per key; the result is the flagged keys in their given order.
std::vector<RecordKey> LotEditor::move(const std::vector<RecordKey>& keys, const QString& from,
                                       const QString& to, bool* ok) {
    std::vector<bool> moved;
    *ok = store_.MoveRecords(keys, from, to, moved);
    std::vector<RecordKey> out;
    for (size_t i = 0; i < keys.size(); ++i)
        if (moved[i]) out.push_back(keys[i]);
    return out;
}

AssignResult LotEditor::AddRecords(const std::vector<FoundRecord>& records) {
    AssignResult result;
    std::vector<RecordKey> keys;
    for (const FoundRecord& f : records)
        keys.push_back(f.Key());
    const std::vector<QString> lots = store_.LotsOf(keys);
    // LotsOf gives one lot uid per key, empty for none; a result of another length counts as a
    // failed look-up, and nothing moves.
    if (lots.size() != keys.size()) return {0, 0, 0, false};
    std::vector<RecordKey> free;
    // Example: 5 records, 2 in no lot, 2 here, 1 in another lot → moved 2, already 2, elsewhere 1.
    // A record in another lot is never taken from it.
    for (size_t i = 0; i < keys.size(); ++i) {
        if (lots[i].isEmpty())
            free.push_back(keys[i]);
        else if (lots[i] == lot_)
            ++result.already;
        else
            ++result.elsewhere;
    }
    std::vector<RecordKey> moved = move(free, {}, lot_, &result.ok);
    if (!result.ok) return {0, 0, 0, false};
    result.moved = int(moved.size());
    // A record given twice, or moved meanwhile, was not moved again.
    result.already += int(free.size() - moved.size());
    if (!moved.empty()) {
        const QString text = Text(AddStepText).arg(moved.size());
        stack_.push(new MoveStep(*this, std::move(moved), {}, lot_, text));
        emit Changed();
    }
    return result;
}

AssignResult LotEditor::AddReadout(qint64 readoutId) {
    // Records changed after they were stored join no lot.
    std::vector<FoundRecord> records;
    // Matches and NoDigest both let the records in; only a mismatch is recorded through Fail. Both
    // failures return zero counts with ok false.
    switch (store_.Db().VerifiedRecordsOf(readoutId, records)) {
    case DigestCheck::Matches:
    case DigestCheck::NoDigest:
        return AddRecords(records);
    case DigestCheck::Differs:
        store_.Db().Fail(QStringLiteral("readout %1").arg(readoutId),
                         QStringLiteral("the records differ from their SHA-256"));
        break;
    case DigestCheck::Failed:
        break;
    }
    return {0, 0, 0, false};
}

AssignResult LotEditor::AddArea(const AreaFilter& filter) {
    std::vector<FoundRecord> records;
    if (!store_.RecordsInArea(filter, records)) return {0, 0, 0, false};
    return AddRecords(records);
}

AssignResult LotEditor::RemoveRecords(const std::vector<FoundRecord>& records) {
    AssignResult result;
    std::vector<RecordKey> keys;
    for (const FoundRecord& f : records)
        keys.push_back(f.Key());
    std::vector<RecordKey> moved = move(keys, lot_, {}, &result.ok);
    if (!result.ok) return {0, 0, 0, false};
    result.moved = int(moved.size());
    // Records not in this lot, or given twice, count as already; elsewhere stays 0 for a removal.
    result.already = int(keys.size() - moved.size());
    if (!moved.empty()) {
        const QString text = Text(RemoveStepText).arg(moved.size());
        stack_.push(new MoveStep(*this, std::move(moved), lot_, {}, text));
        emit Changed();
    }
    return result;
}

QString AddResultText(const AssignResult& r, int lang) {
    return Text(AddedToLotText, lang).arg(r.moved).arg(r.already).arg(r.elsewhere);
}

QString RemoveResultText(const AssignResult& r, int lang) {
    return Text(RemovedFromLotText, lang).arg(r.moved).arg(r.already);
}

} // namespace vyz::history
