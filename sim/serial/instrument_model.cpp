/*
 * Plays the instrument's side of the serial exchange. `Receive` collects incoming bytes,
 * resynchronises on well-formed frames and passes each complete request to `Answer`. `Answer`
 * builds the identification, count or record reply, logs it and applies the configured silence,
 * corruption and next-index overrides. `Plan` then cuts the reply into timed chunks. The pending
 * bytes, log, answer count, one-shot corruption flag and the handed-out next indexes persist
 * across calls. `TakeLog` hands over the log and empties it.
 */
#include "instrument_model.h"

#include "core/device/serial/frame_checksum.h"
#include "core/record/instrument_bytes.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>

namespace vyzsim {

using vyz::FrameChecksum;
using vyz::Le16;

namespace {

// Grows the frame by two bytes and writes the value little-endian into them.
void AppendLe16(std::vector<uint8_t>& frame, uint16_t value) {
    frame.resize(frame.size() + 2);
    vyz::PutLe16(frame.data() + frame.size() - 2, value);
}

// Writes each byte as two uppercase hex digits. A buffer of 4 holds the two digits and the
// terminator.
std::string Hex(const std::vector<uint8_t>& bytes) {
    std::string s;
    char b[4];
    for (uint8_t v : bytes) {
        std::snprintf(b, sizeof b, "%02X", v);
        s += b;
    }
    return s;
}

} // namespace

InstrumentModel::InstrumentModel(InstrumentOptions options) : o_(std::move(options)) {
    // A negative announce means "announce what is loaded": 40 records give 40.
    if (o_.announce < 0) o_.announce = static_cast<int>(o_.records.size());
}

std::vector<std::string> InstrumentModel::TakeLog() {
    std::vector<std::string> out;
    // The swap leaves `log_` empty, and the caller gets the entries in the order they were logged.
    out.swap(log_);
    return out;
}

bool InstrumentModel::Receive(const uint8_t* data, size_t count, std::vector<Chunk>& plan) {
    // Requests may arrive split across calls. A 6-byte record request sent as 3 + 3 bytes is kept
    // in `pending_` and answered on the second call.
    pending_.insert(pending_.end(), data, data + count);
    bool completed = false;
    // Frames start with a code byte and its complement; anything else is skipped.
    while (pending_.size() >= 2) {
        const uint8_t code = pending_[0];
        // A byte that cannot start a frame is dropped alone, so the scan resynchronises one byte
        // at a time.
        if (code < vyz::CmdIdentity || code > vyz::CmdRecords ||
            !vyz::IsCommandFrame(&pending_[0])) {
            log_.push_back("bad " + Hex({pending_[0]}));
            pending_.erase(pending_.begin());
            continue;
        }
        // A record request is 6 bytes (code, complement, 16-bit index, 16-bit checksum); the
        // others are 2 bytes. An incomplete frame waits for more bytes.
        const size_t size = code == vyz::CmdRecords ? 6 : 2;
        if (pending_.size() < size) break;
        std::vector<uint8_t> request(pending_.begin(), pending_.begin() + size);
        pending_.erase(pending_.begin(), pending_.begin() + size);
        // A record request with a bad checksum is logged and dropped without a reply.
        if (code == vyz::CmdRecords && FrameChecksum(request.data(), 4) != Le16(&request[4])) {
            log_.push_back("bad " + Hex(request));
            continue;
        }
        std::vector<uint8_t> reply = Answer(request);
        // Each completed request overwrites `plan`, so when several complete in one call only the
        // last one's chunks remain. An empty reply gives an empty plan. Count replies are shifted
        // later by `countDelayUs`.
        plan = reply.empty() ? std::vector<Chunk>{} : Plan(std::move(reply), size);
        if (code == vyz::CmdArchiveState)
            for (Chunk& c : plan)
                c.atUs += o_.countDelayUs;
        completed = true;
    }
    // Returns true whenever a request was taken, even if it got no reply.
    return completed;
}

std::vector<uint8_t> InstrumentModel::Answer(const std::vector<uint8_t>& request) {
    std::vector<uint8_t> reply;
    std::string kind;
    switch (request[0]) {
    case vyz::CmdIdentity:
        log_.push_back(kind = "ident");
        reply.assign(o_.id.begin(), o_.id.end());
        // The identification and count checksums are seeded with the request's own checksum; the
        // record checksum uses the default start.
        AppendLe16(reply, FrameChecksum(reply.data(), 6, FrameChecksum(request.data(), 2)));
        break;
    case vyz::CmdArchiveState: {
        log_.push_back(kind = "count");
        AppendLe16(reply, static_cast<uint16_t>(o_.announce));
        AppendLe16(reply, FrameChecksum(reply.data(), 2, FrameChecksum(request.data(), 2)));
        break;
    }
    default: {
        const int index = Le16(&request[2]);
        log_.push_back("record " + std::to_string(index));
        // Index 0xFFFF asks for record 0. The default next index is the following record, or
        // 0xFFFF after the last one: record 39 of 40 gives 0xFFFF.
        const int record = index == 0xFFFF ? 0 : index;
        if (record >= static_cast<int>(o_.records.size())) return {}; // no such record
        kind = "record:" + std::to_string(record);
        int next = record + 1 < static_cast<int>(o_.records.size()) ? record + 1 : 0xFFFF;
        // The listed next indexes go to the records in the order they are first asked for.
        auto given = nextGiven_.find(record);
        if (given == nextGiven_.end() && nextUsed_ < o_.nextIndexes.size())
            given = nextGiven_.emplace(record, o_.nextIndexes[nextUsed_++]).first;
        if (given != nextGiven_.end()) next = given->second;
        // `endAfter` overrides both the default and the listed next index.
        if (record == o_.endAfter) next = 0xFFFF;
        reply.assign(o_.records[record].begin(), o_.records[record].end());
        AppendLe16(reply, static_cast<uint16_t>(next));
        AppendLe16(reply, FrameChecksum(reply.data(), 26));
        break;
    }
    }
    // Silence is decided after logging, so unanswered requests still appear in the log. Only
    // replies actually sent count towards `silentAfter`.
    if (o_.silent || (o_.silentAfter >= 0 && answered_ >= o_.silentAfter)) return {};
    ++answered_;
    // Only the first reply of the matching kind, such as "count" or "record:3", is corrupted. For
    // the 4-byte count reply, bit 0x10 of byte 2, its checksum's low byte, is flipped.
    if (!corrupted_ && !o_.corrupt.empty() && o_.corrupt == kind) {
        corrupted_ = true;
        reply[reply.size() / 2] ^= 0x10;
    }
    return reply;
}

std::vector<Chunk> InstrumentModel::Plan(std::vector<uint8_t> reply, size_t requestSize) {
    std::vector<Chunk> plan;
    // Slow pieces are a fault of record replies: the program waits for those while bytes keep
    // coming, but gives the identification and count replies a fixed time.
    const int64_t pause = requestSize == 6 ? o_.piecePauseUs : 0;
    // The instrument keeps quiet for 5 ms after the request has arrived: the program discards
    // whatever comes earlier.
    int64_t at = QuietWindowUs + o_.turnaroundUs;
    if (o_.realTiming) at += ByteTimeUs(static_cast<int>(requestSize));
    // Each byte is its own chunk under real timing; pieces are `pieceSize` bytes when pausing;
    // otherwise the reply goes as one chunk. A 28-byte record reply with `pieceSize` 10 goes as
    // 10, 10 and 8 bytes, one pause apart.
    const size_t piece = o_.realTiming ? 1
                         : pause > 0   ? static_cast<size_t>(o_.pieceSize)
                                       : reply.size();
    for (size_t i = 0; i < reply.size(); i += piece) {
        Chunk c;
        c.bytes.assign(reply.begin() + static_cast<long>(i),
                       reply.begin() + static_cast<long>(std::min(reply.size(), i + piece)));
        if (o_.realTiming) at += ByteTimeUs(static_cast<int>(c.bytes.size()));
        c.atUs = at;
        plan.push_back(std::move(c));
        at += pause;
    }
    return plan;
}

bool LoadMeasurementFile(const std::string& path, std::vector<Payload>& records,
                         std::string& error) {
    // Records are cleared only once the file has opened, so a failed open leaves them as they
    // were.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open " + path;
        return false;
    }
    const std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), {});
    const vyz::FileLayout layout = vyz::DetectLayout(data);
    records.clear();
    // A trailing partial record is ignored, and a file with no whole record loads as empty and
    // still returns true.
    for (size_t at = layout.dataOffset; at + layout.recordSize <= data.size();
         at += layout.recordSize) {
        Payload p{};
        if (layout.coordinates) {
            // The line carries the record's plain form: bytes 0..21 and the TailWord.
            vyz::ArchiveRecord r;
            vyz::PlaceCoordinatesRecord(r, data.data() + at);
            p = vyz::PlainRecordOf(r);
        } else {
            std::copy_n(data.data() + at, p.size(), p.begin()); // kept as the line's bytes
        }
        records.push_back(p);
    }
    return true;
}

} // namespace vyzsim
