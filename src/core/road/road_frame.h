// A road's frame of reference for one lot: its centreline in the project's coordinate system,
// the transformation from the instrument's WGS 84 positions into it, and the start station.
// Stations and offsets are computed here in the projected system, in metres, never in degrees.
//
// The project's coordinate system is the one given (an EPSG code, "EPSG:n", a PROJ string or
// WKT), else the file's own when it is projected, else the UTM zone (WGS 84) of the centreline's
// first point. A file that declares no coordinate system (DXF, a Shapefile without .prj, a CSV
// of x/y) is taken to be in the one given, and needs one.
#pragma once

#include "core/record/archive_record.h"
#include "core/road/centreline.h"
#include "core/road/geodata.h"
#include "core/road/sampling.h"

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vyz::road {

struct LatLon {
    double latitude = 0, longitude = 0; // WGS 84, degrees
};

// "EPSG:326zz" north of the equator, "EPSG:327zz" south: the UTM zone of `point` (zones of 6
// degrees from 180 W; the irregular zones of Norway and Svalbard are not applied).
std::string UtmZoneOf(LatLon point);

// The position an archive record holds, if any (as the table shows it); of each record.
std::optional<LatLon> RecordPosition(const ArchiveRecord& record);
std::vector<std::optional<LatLon>> RecordPositions(std::span<const ArchiveRecord> records);

// Copies share one transformation (PROJ's), so a frame and its copies are for one thread at a
// time.
class RoadFrame {
public:
    // The centreline read from the file at `path`; `crs` empty for the default above.
    static std::optional<RoadFrame> Open(const std::string& path, const std::string& crs,
                                         double startStation, RoadError& error);
    // A straight centreline between two points the operator typed, from `a` to `b`.
    static std::optional<RoadFrame> Between(LatLon a, LatLon b, const std::string& crs,
                                            double startStation, RoadError& error);
    // A centreline kept as vertices in the coordinate system `crs` (which must be given and
    // projected), in its units.
    static std::optional<RoadFrame> FromVertices(std::vector<Xy> vertices, const std::string& crs,
                                                 double startStation, RoadError& error);

    const Centreline& Line() const { return line_; }
    const CrsInfo& Crs() const { return crs_; }
    const std::string& FileFormat() const { return format_; } // GDAL's reader; empty for points

    // Where each point lies; nullopt for one that cannot be transformed.
    std::vector<std::optional<Location>> Locate(std::span<const LatLon> points) const;
    std::vector<std::optional<Location>>
    Locate(std::span<const std::optional<LatLon>> points) const;
    // The same for each record, in the archive's order; nullopt for a record without a position.
    std::vector<std::optional<Location>> Locate(std::span<const ArchiveRecord> records) const;
    // The same, but a record farther than FarFromLine is not on this road: it gets no location,
    // and its archive index and distance are added to `far`, for the operator to be told.
    struct OffRoad {
        size_t index;
        double distance; // metres from the line
    };
    std::vector<std::optional<Location>> LocateNear(std::span<const ArchiveRecord> records,
                                                    std::vector<OffRoad>& far) const;

    // A sampling plan of this road: stations and offsets drawn, positions in the project's
    // system and in WGS 84.
    bool Plan(const PlanRequest& request, SamplingPlan& plan, RoadError& error) const;
    // The records (archive order) against the plan's points; `tolerance` in metres.
    PlanMatch Match(const SamplingPlan& plan, std::span<const ArchiveRecord> records,
                    double tolerance = DefaultMatchTolerance) const;

    // Metres of the project's system (as Centreline holds them) into WGS 84, and back; nullopt
    // for a point not given or that cannot be transformed.
    std::vector<LatLon> ToWgs84(std::span<const Xy> metres) const;
    std::vector<std::optional<Xy>> Metres(std::span<const std::optional<LatLon>> points) const;

private:
    RoadFrame(Centreline line, CrsInfo crs, std::shared_ptr<const CrsTransform> fromWgs84)
        : line_(std::move(line)), crs_(std::move(crs)), fromWgs84_(std::move(fromWgs84)) {}
    // The frame of `parts` in the project's system `project` and its units.
    static std::optional<RoadFrame> Assemble(const GeodataModule& geo,
                                             std::vector<std::vector<Xy>> parts, CrsInfo project,
                                             double startStation, const std::string& subject,
                                             RoadError& error);

    Centreline line_;
    CrsInfo crs_;
    std::shared_ptr<const CrsTransform> fromWgs84_; // WGS 84 longitude, latitude -> project units
    std::string format_;
};

// `error` worded in language `lang` (0 Russian, 1 English), one line.
std::string RoadErrorText(const RoadError& error, int lang);

} // namespace vyz::road
