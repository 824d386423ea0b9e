// The converter's road: sampling plans of a lot ("vyz-convert plan ...") and the station and
// offset columns of a measurement file's CSV ("--centreline FILE"). Without --centreline no
// conversion changes by a byte.
#pragma once

#include "core/output/record_export.h"
#include "core/record/archive_record.h"
#include "core/road/road_frame.h"
#include "core/session/columns.h"

#include <optional>
#include <span>
#include <string>

namespace vyz {

// Where the command line names `command` ("plan", "accept"): its index when it is the first
// argument but for --lang and its value, else 0.
int CommandAt(int argc, char** argv, const char* command);
// "vyz-convert plan OPTIONS": `argv[0]` is "plan". Exit code 0 written, 1 failed, 2 wrong
// command line.
int RunPlan(int argc, char** argv, int lang);

// The suffix of a file name without the dot, in lower case; empty without one.
std::string SuffixOf(const std::string& path);

// The lines the converter's help adds for the road.
const char* RoadHelp(int lang);

// The road options of a measurement conversion.
class RoadColumns {
public:
    // Takes `arg` (and its value, argv[++i]) when it is a road option; a bad value ends the
    // program with exit code 2.
    bool Take(const std::string& arg, int& i, int argc, char** argv, int lang);
    // 0 when no centreline is given or it is read; else the exit code, the reason said: 2 for
    // --crs or --start-station without a centreline, 1 for a centreline that cannot be used.
    int Prepare(int lang);
    bool Active() const { return frame_.has_value(); }
    // The derived columns of `records` (archive order), appended to `out`: the station in metres
    // (not printed in the report, which prints its notation), the station's notation, the offset
    // and how far beyond the line's ends; nothing without a centreline. False, said with `input`,
    // when a record lies farther than road::FarFromLine from the line (its cells stay empty).
    bool Columns(std::span<const ArchiveRecord> records, const std::string& input,
                 std::vector<DerivedColumn>& out) const;
    // Where each record lies for the report (none: no station; none at all without a
    // centreline), and a line saying which centreline, system and stations. False, said with
    // `input`, when a record lies farther than road::FarFromLine from the line.
    bool Stations(std::span<const ArchiveRecord> records, const std::string& input,
                  std::vector<std::optional<road::Location>>& out,
                  std::vector<std::string>& description) const;
    // The road of the centreline given; nullptr without one.
    const road::RoadFrame* Frame() const { return frame_ ? &*frame_ : nullptr; }

private:
    std::vector<std::optional<road::Location>> located(std::span<const ArchiveRecord> records,
                                                       const std::string& input, bool& near) const;

    std::string centreline_, crs_;
    double startStation_ = 0;
    bool startGiven_ = false, crsGiven_ = false;
    int lang_ = 1;
    std::optional<road::RoadFrame> frame_;
};

} // namespace vyz
