/*
 * Holds the one session through which every commit replaces the process-wide archive. Commit
 * clamps the count, announces Replacing, copies the records, bumps the generation, stores the
 * source, runs the caller's step, then announces Deriving and Committed in that order. The
 * deriving_ flag, set only around Deriving, keeps SetDerivedColumns silent, so consumers learn of
 * those columns through Committed.
 */
#include "core/session/measurement_session.h"

#include <algorithm>
#include <cstring>

namespace vyz {

// An index inside the history's list wins; past it, only USB and serial read-outs give their
// instrument, trimmed, and a file gives an empty string.
QString InstrumentOf(const ArchiveSource& source, size_t index) {
    if (index < source.instruments.size()) return source.instruments[index];
    if (source.kind != ArchiveSource::Usb && source.kind != ArchiveSource::Serial) return {};
    return source.instrument.trimmed();
}

MeasurementSession& MeasurementSession::Instance() {
    static MeasurementSession* session = new MeasurementSession; // lives as long as the archive
    return *session;
}

void MeasurementSession::Commit(const ArchiveRecord* records, int count,
                                std::optional<bool> coordinates, const ArchiveSource& source,
                                const std::function<void()>& afterReplace) {
    // A negative count stores nothing; a count above ArchiveCapacity keeps only the first
    // ArchiveCapacity records.
    count = std::clamp(count, 0, ArchiveCapacity);
    emit Replacing(coordinates);
    if (count > 0) std::memcpy(MeasurementArchive, records, sizeof(ArchiveRecord) * size_t(count));
    RecordCount = count;
    ++generation_;
    source_ = source;
    if (afterReplace) afterReplace();
    deriving_ = true;
    emit Deriving(source_, generation_);
    deriving_ = false;
    emit Committed(source_, generation_);
}

void MeasurementSession::SetDerivedColumns(std::vector<DerivedColumn> columns) {
    derived_ = std::move(columns);
    if (!deriving_) emit DerivedColumnsChanged();
}

std::span<const ArchiveRecord> MeasurementSession::Records() const {
    return {MeasurementArchive, size_t(std::clamp<int>(RecordCount.load(), 0, ArchiveCapacity))};
}

std::span<const ArchiveRecord> MeasurementSession::Slots() const {
    return {MeasurementArchive, size_t(ArchiveCapacity)};
}

bool MeasurementSession::Coordinates() const {
    return GPSModeFlag.load();
}

} // namespace vyz
