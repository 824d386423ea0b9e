// The road's outputs that the converter and the window share: the station and offset columns of
// records located along a centreline (the session's derived columns), and a sampling plan as CSV,
// GPX and KML waypoints for a handheld GNSS.
#pragma once

#include "core/record/archive_record.h"
#include "core/record/text_pair.h"
#include "core/road/road_frame.h"
#include "core/road/station_text.h"
#include "core/session/columns.h"

#include <QString>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vyz {

// `pair` in `lang` with its "%s" filled in order.
std::string FormatText(const TextPair& pair, int lang, const std::string& a = {},
                       const std::string& b = {}, const std::string& c = {},
                       const std::string& d = {}, const std::string& e = {});
// `v` with `places` decimals (0..3) and `decimal` as the separator.
std::string FixedText(double v, int places, char decimal = '.');
// The decimal separator of the language's texts.
char DecimalOf(int lang);
// "EPSG:32637 (WGS 84 / UTM zone 37N)", or the system's name when it has no code.
std::string CrsText(const road::CrsInfo& crs);

// The station in metres (not printed in the report, which prints its notation), the station's
// notation, the offset and how far beyond the line's ends, of each record at its archive index in
// `at` (none: empty cells).
std::vector<DerivedColumn>
StationColumns(std::shared_ptr<const std::vector<std::optional<road::Location>>> at,
               const road::StationStyle& style);
// Whether a derived column is one of StationColumns' (the session may hold others').
bool IsStationColumn(const DerivedColumn& column);

// The plan with one row or waypoint per sublot: its stations, the planned station and offset, the
// position in the project's system and in WGS 84, the seed; GPX and KML add the centreline.
std::string PlanCsv(const road::SamplingPlan& plan, const road::RoadFrame& frame, int lang);
std::string PlanGpx(const road::SamplingPlan& plan, const road::RoadFrame& frame, int lang);
std::string PlanKml(const road::SamplingPlan& plan, const road::RoadFrame& frame, int lang);

// The plan's points and, with the lot's line (none while it is not stored), the readings matched
// to them within `tolerance` metres and the sublots no reading is near; one line each, in `lang`.
// Without a plan, the text saying so.
QString PlanMatchText(const road::SamplingPlan* plan, const road::RoadFrame* frame,
                      std::span<const ArchiveRecord> records, double tolerance,
                      const road::StationStyle& style, int lang);
// "There is no sampling plan".
QString NoPlanText(int lang);

} // namespace vyz
