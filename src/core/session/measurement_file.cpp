/*
 * Reads measurement files into archive records and writes archives back as file bytes.
 * LoadMeasurementFile reads a capped prefix of the file and lets DetectLayout pick the variant. It
 * copies whole records through a staging record, then compares the file's full length with what
 * was read to count stray bytes and records past capacity. RefusalText and FindingTexts turn the
 * result into messages; SerializeArchive builds a file's content for either layout.
 */
#include "core/session/measurement_file.h"

#include "core/record/record_text.h"
#include "core/record/text_pair.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vyz {

namespace {

const TextPair CannotReadText{"не удается прочитать: %s", "cannot read: %s"};
const TextPair EmptyText{"файл пуст", "the file is empty"};
const TextPair NotMeasurementText{"это не файл измерений прибора",
                                  "not a measurement file of the instrument"};
const TextPair NoWholeRecordText{" (в нем нет ни одной целой записи)", " (no whole record)"};
const TextPair NoPlausibleText{" (ни одна из %d записей не могла быть записана прибором)",
                               " (none of its %d records could come from the instrument)"};
const TextPair StrayBytesText{"байт после последней целой записи, не прочитаны: %llu",
                              "bytes after the last whole record, not read: %llu"};
const TextPair BeyondCapacityText{"записей сверх емкости архива (%d), не прочитаны: %llu",
                                  "records beyond the archive's capacity (%d), not read: %llu"};
const TextPair ImplausibleText{
    "записей, которых прибор не мог записать (время, материал или значения вне пределов): %d из %d",
    "records the instrument could not have written (time, material or values out of range): %d "
    "of %d"};

// Formats into a 512-byte buffer, so a longer message is cut short; the arguments must match the
// specifiers of both languages' texts.
template <typename... A> std::string printed(const TextPair& pair, int lang, A... args) {
    char text[512];
    std::snprintf(text, sizeof text, pair.in(lang), args...);
    return text;
}

} // namespace

ArchiveRecord StagingRecord;

// A record carrying DeletedMark in its seconds still counts. The day is checked only against
// 1..31, whatever the month.
bool PlausibleRecord(const ArchiveRecord& r) {
    return (r.Second < 60 || r.Second == DeletedMark) && r.Minute < 60 && r.Hour < 24 &&
           r.Day >= 1 && r.Day <= 31 && r.MaterialIndex < MaterialCount &&
           std::isfinite(r.Density) && std::isfinite(r.RefDensity) && std::isfinite(r.Temperature);
}

LoadedFile LoadMeasurementFile(const std::string& path, ArchiveRecord& staging,
                               const std::function<void(int)>& onRecord) {
    LoadedFile file;
    std::vector<uint8_t> bytes;
    uint64_t length = 0;
    // On a read failure the outcome stays at its CannotRead default, with the errno in error.
    if ((file.error = ReadMeasurementFileBytes(path, bytes, &length)) != 0) return file;
    file.layout = DetectLayout(bytes);
    // Sized to the capacity for ReadRecords to fill, then shrunk to the count it stored.
    file.records.resize(ArchiveCapacity);
    file.records.resize(size_t(
        ReadRecords(bytes, file.layout, staging, file.records.data(), ArchiveCapacity, onRecord)));
    // The length is the file's whole length: the bytes read stop at a full archive.
    const uint64_t data = length > file.layout.dataOffset ? length - file.layout.dataOffset : 0;
    // Example: with a 16-byte data offset, 32-byte records and a length of 16 + 32*10 + 5, data is
    // 325, giving 10 whole records and 5 stray bytes.
    const uint64_t whole = data / file.layout.recordSize;
    file.found.strayBytes = data % file.layout.recordSize;
    file.found.beyondCapacity = whole - std::min<uint64_t>(whole, file.records.size());
    for (const ArchiveRecord& r : file.records)
        file.found.implausible += !PlausibleRecord(r);
    const int count = int(file.records.size());
    // NoWholeRecord is tested before NoPlausibleRecord because, with no records, implausible and
    // count are both 0. A file of fewer bytes than one record therefore gives NoWholeRecord.
    file.outcome = length == 0                       ? LoadOutcome::Empty
                   : count == 0                      ? LoadOutcome::NoWholeRecord
                   : file.found.implausible == count ? LoadOutcome::NoPlausibleRecord
                                                     : LoadOutcome::Loaded;
    return file;
}

std::string RefusalText(const LoadedFile& file, int lang) {
    switch (file.outcome) {
    case LoadOutcome::Loaded:
        return {};
    case LoadOutcome::CannotRead:
        return printed(CannotReadText, lang, std::strerror(file.error));
    case LoadOutcome::Empty:
        return EmptyText.in(lang);
    case LoadOutcome::NoWholeRecord:
        return NotMeasurementText.in(lang) + std::string(NoWholeRecordText.in(lang));
    case LoadOutcome::NoPlausibleRecord:
        return NotMeasurementText.in(lang) +
               printed(NoPlausibleText, lang, int(file.records.size()));
    }
    // Reached only for a value outside the enumerators.
    return {};
}

std::vector<std::string> FindingTexts(const LoadedFile& file, int lang) {
    std::vector<std::string> texts;
    const FileFindings& f = file.found;
    // The cast makes each value match %llu whatever type uint64_t is on the platform.
    const auto llu = [](uint64_t v) { return static_cast<unsigned long long>(v); };
    // Findings come out in a fixed order: stray bytes, records past capacity, then implausible
    // records.
    if (f.strayBytes) texts.push_back(printed(StrayBytesText, lang, llu(f.strayBytes)));
    if (f.beyondCapacity)
        texts.push_back(printed(BeyondCapacityText, lang, ArchiveCapacity, llu(f.beyondCapacity)));
    if (f.implausible)
        texts.push_back(printed(ImplausibleText, lang, f.implausible, int(file.records.size())));
    return texts;
}

int ReadRecords(std::span<const uint8_t> bytes, const FileLayout& layout, ArchiveRecord& staging,
                ArchiveRecord* archive, int capacity, const std::function<void(int)>& onRecord) {
    // Done once, before the loop. Plain records never overwrite these fields, so every record
    // keeps the zeros.
    if (!layout.coordinates) {
        staging.Latitude = 0;
        staging.Longitude = 0;
    }
    // Clamped so that a buffer shorter than the data offset leaves no room for a record, instead
    // of making bytes.size() - offset wrap.
    size_t offset = std::min(layout.dataOffset, bytes.size());
    int count = 0;
    while (count < capacity && bytes.size() - offset >= layout.recordSize) {
        std::memcpy(&staging, bytes.data() + offset, layout.recordSize);
        offset += layout.recordSize;
        archive[count] = staging;
        ++count;
        if (onRecord) onRecord(count);
    }
    return count;
}

int ReadMeasurementFileBytes(const std::string& path, std::vector<uint8_t>& bytes,
                             uint64_t* length) {
    bytes.clear();
    // O_NONBLOCK: opening a pipe without a writer must not hang; a regular file ignores it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return errno;
    struct stat st {};
    int error = 0;
    // Type checks are made on the opened descriptor, so they describe the file actually read.
    if (::fstat(fd, &st) != 0)
        error = errno;
    else if (S_ISDIR(st.st_mode))
        error = EISDIR;
    else if (!S_ISREG(st.st_mode))
        error = EINVAL;
    // The length is the size on disk, which may exceed the bytes read; it is 0 when the file was
    // rejected.
    if (length) *length = error ? 0 : uint64_t(st.st_size);
    if (!error) {
        bytes.resize(MaxMeasurementFileBytes);
        size_t got = 0;
        // Reads until the buffer is full, at end of file, or on an error. EINTR retries, and any
        // other error empties bytes.
        while (got < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                error = errno;
                break;
            }
            if (n == 0) break;
            got += size_t(n);
        }
        bytes.resize(error ? 0 : got);
    }
    ::close(fd);
    return error;
}

std::vector<uint8_t> SerializeArchive(const ArchiveRecord* records, int count, bool coordinates) {
    // Counts below 0 or above ArchiveCapacity are clamped, so at most a full archive is written.
    count = std::clamp(count, 0, ArchiveCapacity);
    const auto* base = reinterpret_cast<const uint8_t*>(records);
    std::vector<uint8_t> out;
    if (coordinates) {
        out.reserve(MarkerSize + size_t(count) * sizeof(ArchiveRecord));
        out.insert(out.end(), CoordinatesMarker, CoordinatesMarker + MarkerSize);
        // The coordinates variant writes all sizeof(ArchiveRecord) bytes of each record; the plain
        // variant below takes only the first PlainRecordSize bytes of each.
        out.insert(out.end(), base, base + size_t(count) * sizeof(ArchiveRecord));
    } else {
        out.reserve(size_t(count) * PlainRecordSize);
        for (int i = 0; i < count; ++i) {
            const uint8_t* record = base + size_t(i) * sizeof(ArchiveRecord);
            out.insert(out.end(), record, record + PlainRecordSize);
        }
    }
    return out;
}

std::string WithVyzExtension(const std::string& name) {
    const size_t slash = name.rfind('/');
    const size_t dot = name.rfind('.');
    // Only a dot after the last '/' begins an extension. "dir.v/data" gains ".Vyz", and
    // "data.vyz.txt" is checked as ".txt" and gains it too.
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
        const std::string ext = name.substr(dot);
        auto upper = [](char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; };
        std::string u(ext.size(), 0);
        std::transform(ext.begin(), ext.end(), u.begin(), upper);
        if (u == ".VYZ") return name;
    }
    return name + ".Vyz";
}

} // namespace vyz
