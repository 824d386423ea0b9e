// The measurement session: the one road records take. Every reader of the instrument or of a file
// (USB, serial line, measurement file, the history) commits its records here, on the
// user-interface thread; every consumer (the table, the lot analysis, the history, and the derived
// values computed from the records) listens to the session's announcements instead of being
// called by name. The records committed are the instrument's evidence: nothing changes them
// afterwards, derived values are computed beside them.
#pragma once

#include "core/record/archive_record.h"
#include "core/session/columns.h"

#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace vyz {

// Where the records of a commit came from: read-outs and opened files go into the measurement
// history; anything else (the history itself, an empty table) does not.
struct ArchiveSource {
    enum Kind { Other, Usb, Serial, File } kind = Other;
    ArchiveSource() = default;
    ArchiveSource(Kind from, QString at, QString identity = {})
        : kind(from), where(std::move(at)), instrument(std::move(identity)) {}
    QString where;      // the port's device name or the file's path
    QString instrument; // the instrument's identity as it named itself (read-outs only)
    // Records loaded from the history: each one's instrument, in archive order.
    std::vector<QString> instruments;
};

// The instrument of the committed record at archive index `index`: the history's for a record
// loaded from it, the read-out's for a read-out, none for a file's.
QString InstrumentOf(const ArchiveSource& source, size_t index);

class MeasurementSession : public QObject {
    Q_OBJECT
public:
    // The process's session: it owns the process-wide archive (MeasurementArchive, RecordCount,
    // GPSModeFlag), so there is one.
    static MeasurementSession& Instance();

    // Replaces the archive with `count` records (at most ArchiveCapacity): Replacing is announced
    // first (with the layout the records need, when they bring one), then the records are stored,
    // `afterReplace` runs, the derived values come up to date with them (Deriving), and Committed
    // is announced. Save, report and clipboard only ever see a whole archive, and every consumer
    // of Committed sees the records with their derived values, whatever order they listen in.
    void Commit(const ArchiveRecord* records, int count, std::optional<bool> coordinates,
                const ArchiveSource& source = {}, const std::function<void()>& afterReplace = {});

    // Counts the commits: a command that waited in a dialog sees whether the archive changed.
    uint64_t Generation() const { return generation_; }
    const ArchiveSource& Source() const { return source_; }
    // The committed records, in archive order.
    std::span<const ArchiveRecord> Records() const;
    // The archive's whole storage, beyond the committed records too: a serial read-out keeps what
    // the slots it overwrites held in the bytes its records do not bring.
    std::span<const ArchiveRecord> Slots() const;
    // Whether the records are shown in the layout with coordinates.
    bool Coordinates() const;

    // The values derived from the records that the outputs show beside them, as their sources set
    // them (none: every output as the records alone give it). Announced by DerivedColumnsChanged,
    // except while a commit derives its values: its Committed says it then.
    void SetDerivedColumns(std::vector<DerivedColumn> columns);
    const std::vector<DerivedColumn>& DerivedColumns() const { return derived_; }

signals:
    // The archive is about to be replaced; `coordinates` is the layout of the records coming,
    // when they bring one (the table clears and switches its layout here).
    void Replacing(std::optional<bool> coordinates);
    // The archive holds the records of a commit, not yet announced: the sources of derived values
    // (a lot's stations) bring their columns up to date with them here, and only here.
    void Deriving(const ArchiveSource& source, uint64_t generation);
    // The archive holds the records of a commit and their derived values (the table fills, the
    // history stores a read-out).
    void Committed(const ArchiveSource& source, uint64_t generation);
    // The derived columns changed (the table shows them anew).
    void DerivedColumnsChanged();

private:
    MeasurementSession() = default;
    uint64_t generation_ = 0;
    bool deriving_ = false;
    ArchiveSource source_;
    std::vector<DerivedColumn> derived_;
};

} // namespace vyz
