/*
 * Builds a RoadFrame from a line file, from projected vertices or from two WGS 84 points. Each
 * path first fixes the project's coordinate system, then hands parts in that system's units to
 * Assemble. Assemble rejects non-finite vertices, scales to metres, joins the parts into a
 * Centreline and makes the one WGS 84 → project transform that Locate, Metres, ToWgs84, Plan and
 * Match all reuse. RoadErrorText turns each RoadError into one line in either language.
 */
#include "core/road/road_frame.h"

#include "core/record/record_text.h"
#include "core/record/text_pair.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace vyz::road {

namespace {

// Transforms to and from this system take longitude in x and latitude in y, because PROJ's
// operation is normalised for visualisation (see Between's and Open's swaps).
constexpr char Wgs84[] = "EPSG:4326";

// The module hands over a raw owner, or null on failure; a null pointer becomes an empty
// shared_ptr, which callers test. Copies of a frame share the one transform.
std::shared_ptr<const CrsTransform> transformOf(const GeodataModule& geo, const std::string& from,
                                                const std::string& to, RoadError& error) {
    return std::shared_ptr<const CrsTransform>(geo.transform(from, to, error));
}

// The project's system as given, which must be projected.
bool givenCrs(const GeodataModule& geo, const std::string& text, CrsInfo& crs, RoadError& error) {
    if (!geo.describeCrs(text, crs, error)) return false;
    if (crs.projected) return true;
    error = {RoadFault::NotProjected, text, crs.name};
    return false;
}

// A point PROJ could not transform comes back as NaN, so this is how a failed transform is
// detected.
bool allFinite(const std::vector<Xy>& points) {
    for (const Xy& p : points)
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;
    return true;
}

} // namespace

// Example: longitude 37.6, latitude 55.75 gives floor(217.6 / 6) + 1 = 37, north, so "EPSG:32637".
// The clamp puts longitude 180 (which would be zone 61) into zone 60; latitude 0 counts as north.
std::string UtmZoneOf(LatLon p) {
    const int zone = std::clamp(int(std::floor((p.longitude + 180.0) / 6.0)) + 1, 1, 60);
    return "EPSG:" + std::to_string((p.latitude < 0 ? 32700 : 32600) + zone);
}

// Nullopt when either coordinate fails to convert, so a record never has half a position.
std::optional<LatLon> RecordPosition(const ArchiveRecord& r) {
    LatLon p;
    if (!CoordinateDegrees(r.Latitude, false, p.latitude) ||
        !CoordinateDegrees(r.Longitude, true, p.longitude))
        return std::nullopt;
    return p;
}

// Order of choice: the given system, else the file's own when projected, else the UTM zone of the
// file's first vertex. A given system is checked before the file's is looked at. A file without a
// system is taken to be in the given one and its parts are not transformed.
std::optional<RoadFrame> RoadFrame::Open(const std::string& path, const std::string& crs,
                                         double startStation, RoadError& error) {
    const GeodataModule* geo = Geodata(error);
    if (!geo) return std::nullopt;
    LineFile file;
    if (!geo->readLines(path, file, error)) return std::nullopt;
    CrsInfo project;
    if (!crs.empty() && !givenCrs(*geo, crs, project, error)) return std::nullopt;
    if (file.crs.empty() && crs.empty()) {
        error = {RoadFault::NoCrs, path, {}};
        return std::nullopt;
    }
    if (!file.crs.empty()) {
        CrsInfo own;
        if (!geo->describeCrs(file.crs, own, error)) {
            // The file's path replaces its WKT as the subject, so the message names the file.
            error.subject = path;
            return std::nullopt;
        }
        if (crs.empty() && own.projected) project = own;
        if (crs.empty() && !own.projected) {
            const auto toWgs84 = transformOf(*geo, own.definition, Wgs84, error);
            if (!toWgs84) return std::nullopt;
            // readLines succeeds only with at least one part, so front() of parts exists; this
            // vertex, in WGS 84, picks the UTM zone, with y as latitude.
            std::vector<Xy> first{file.parts.front().front()};
            toWgs84->Forward(first);
            if (!allFinite(first) ||
                !geo->describeCrs(UtmZoneOf({first[0].y, first[0].x}), project, error))
                return std::nullopt;
        }
        // Runs even when the project system is the file's own, so every part passes the same
        // normalised operation.
        const auto toProject = transformOf(*geo, own.definition, project.definition, error);
        if (!toProject) return std::nullopt;
        for (std::vector<Xy>& part : file.parts)
            toProject->Forward(part);
    }
    std::optional<RoadFrame> frame =
        Assemble(*geo, std::move(file.parts), std::move(project), startStation, path, error);
    // Only frames read from a file carry a format; Between and FromVertices leave it empty.
    if (frame) frame->format_ = file.format;
    return frame;
}

// Example of the scaling: with metresPerUnit 0.3048, a vertex at (1000, 2000) becomes (304.8,
// 609.6). The check precedes the scaling because NaN marks a vertex a transform could not reach.
// The WGS 84 transform is made last, after the line is known to have length.
std::optional<RoadFrame> RoadFrame::Assemble(const GeodataModule& geo,
                                             std::vector<std::vector<Xy>> parts, CrsInfo project,
                                             double startStation, const std::string& subject,
                                             RoadError& error) {
    for (std::vector<Xy>& part : parts) {
        if (!allFinite(part)) {
            error = {RoadFault::Transform, subject, "a vertex lies outside the coordinate system"};
            return std::nullopt;
        }
        for (Xy& p : part)
            p = {p.x * project.metresPerUnit, p.y * project.metresPerUnit};
    }
    std::optional<Centreline> line = Centreline::Join(std::move(parts), startStation);
    if (!line) {
        error = {RoadFault::ZeroLength, subject, {}};
        return std::nullopt;
    }
    auto fromWgs84 = transformOf(geo, Wgs84, project.definition, error);
    if (!fromWgs84) return std::nullopt;
    return RoadFrame(std::move(*line), std::move(project), std::move(fromWgs84));
}

// The vertices are taken as already in `crs` units, so no transform is applied to them before
// Assemble.
std::optional<RoadFrame> RoadFrame::FromVertices(std::vector<Xy> vertices, const std::string& crs,
                                                 double startStation, RoadError& error) {
    const GeodataModule* geo = Geodata(error);
    if (!geo) return std::nullopt;
    CrsInfo project;
    if (crs.empty()) {
        error = {RoadFault::NoCrs, "centreline", {}};
        return std::nullopt;
    }
    if (!givenCrs(*geo, crs, project, error)) return std::nullopt;
    return Assemble(*geo, {std::move(vertices)}, std::move(project), startStation, {}, error);
}

// Without a given system, the UTM zone of `a` is used. The ends are checked here, with their own
// message, before Assemble sees them.
std::optional<RoadFrame> RoadFrame::Between(LatLon a, LatLon b, const std::string& crs,
                                            double startStation, RoadError& error) {
    const GeodataModule* geo = Geodata(error);
    if (!geo) return std::nullopt;
    CrsInfo project;
    if (!givenCrs(*geo, crs.empty() ? UtmZoneOf(a) : crs, project, error)) return std::nullopt;
    auto fromWgs84 = transformOf(*geo, Wgs84, project.definition, error);
    if (!fromWgs84) return std::nullopt;
    std::vector<Xy> ends{{a.longitude, a.latitude}, {b.longitude, b.latitude}};
    fromWgs84->Forward(ends);
    if (!allFinite(ends)) {
        error = {RoadFault::Transform, project.definition, "a point lies outside the system"};
        return std::nullopt;
    }
    return Assemble(*geo, {ends}, std::move(project), startStation, {}, error);
}

// Present points are packed into one batch for a single Forward call; k then walks that batch in
// the same order, so each result returns to its own index. A point missing or not transformed
// stays nullopt. Units are scaled to metres as Centreline holds them.
std::vector<std::optional<Xy>>
RoadFrame::Metres(std::span<const std::optional<LatLon>> points) const {
    std::vector<Xy> plane;
    plane.reserve(points.size());
    for (const std::optional<LatLon>& p : points)
        if (p) plane.push_back({p->longitude, p->latitude});
    fromWgs84_->Forward(plane);
    std::vector<std::optional<Xy>> out(points.size());
    size_t k = 0;
    for (size_t i = 0; i < points.size(); ++i) {
        if (!points[i]) continue;
        const Xy q = plane[k++];
        if (std::isfinite(q.x) && std::isfinite(q.y))
            out[i] = Xy{q.x * crs_.metresPerUnit, q.y * crs_.metresPerUnit};
    }
    return out;
}

std::vector<std::optional<Location>>
RoadFrame::Locate(std::span<const std::optional<LatLon>> points) const {
    const std::vector<std::optional<Xy>> plane = Metres(points);
    std::vector<std::optional<Location>> out(plane.size());
    for (size_t i = 0; i < plane.size(); ++i)
        if (plane[i]) out[i] = line_.Locate(*plane[i]);
    return out;
}

// Copied into optionals so that both overloads share one path through Metres.
std::vector<std::optional<Location>> RoadFrame::Locate(std::span<const LatLon> points) const {
    const std::vector<std::optional<LatLon>> given(points.begin(), points.end());
    return Locate(given);
}

// One entry per record, at the record's archive index.
std::vector<std::optional<LatLon>> RecordPositions(std::span<const ArchiveRecord> records) {
    std::vector<std::optional<LatLon>> given(records.size());
    for (size_t i = 0; i < records.size(); ++i)
        given[i] = RecordPosition(records[i]);
    return given;
}

std::vector<std::optional<Location>>
RoadFrame::Locate(std::span<const ArchiveRecord> records) const {
    return Locate(RecordPositions(records));
}

// `far` is appended to, not cleared; each entry's index is the record's archive index and its
// distance is the Location's distance, in metres.
std::vector<std::optional<Location>> RoadFrame::LocateNear(std::span<const ArchiveRecord> records,
                                                           std::vector<OffRoad>& far) const {
    std::vector<std::optional<Location>> at = Locate(records);
    for (size_t i = 0; i < at.size(); ++i)
        if (at[i] && at[i]->Far()) {
            far.push_back({i, at[i]->distance});
            at[i].reset();
        }
    return at;
}

// Metres go back to project units before the inverse transform, and x, y (longitude, latitude) are
// swapped into LatLon. A point that cannot be transformed comes back as NaN.
std::vector<LatLon> RoadFrame::ToWgs84(std::span<const Xy> metres) const {
    std::vector<Xy> plane(metres.size());
    for (size_t i = 0; i < metres.size(); ++i)
        plane[i] = {metres[i].x / crs_.metresPerUnit, metres[i].y / crs_.metresPerUnit};
    fromWgs84_->Inverse(plane);
    std::vector<LatLon> out(plane.size());
    for (size_t i = 0; i < plane.size(); ++i)
        out[i] = {plane[i].y, plane[i].x};
    return out;
}

// Points are stored in project units, not metres; Match multiplies them back by the same
// metresPerUnit, so both must use the frame's system.
bool RoadFrame::Plan(const PlanRequest& request, SamplingPlan& plan, RoadError& error) const {
    if (!DrawPlan(request, line_.StartStation(), line_.EndStation(), plan, error)) return false;
    std::vector<Xy> metres(plan.points.size());
    for (size_t i = 0; i < metres.size(); ++i)
        metres[i] = line_.PointAt(plan.points[i].station, plan.points[i].offset);
    const std::vector<LatLon> wgs84 = ToWgs84(metres);
    for (size_t i = 0; i < metres.size(); ++i) {
        PlannedPoint& p = plan.points[i];
        p.position = {metres[i].x / crs_.metresPerUnit, metres[i].y / crs_.metresPerUnit};
        p.latitude = wgs84[i].latitude;
        p.longitude = wgs84[i].longitude;
    }
    return true;
}

// Records are located like Metres does it, so a record without a position or outside the system
// reaches MatchReadings as nullopt.
PlanMatch RoadFrame::Match(const SamplingPlan& plan, std::span<const ArchiveRecord> records,
                           double tolerance) const {
    std::vector<Xy> planned(plan.points.size());
    for (size_t i = 0; i < planned.size(); ++i)
        planned[i] = {plan.points[i].position.x * crs_.metresPerUnit,
                      plan.points[i].position.y * crs_.metresPerUnit};
    return MatchReadings(planned, Metres(RecordPositions(records)), tolerance);
}

// --- texts -----------------------------------------------------------------------------------

namespace {

// Each text is Russian first, English second, with at most two %s; line() always passes two
// strings, and a text with fewer ignores the rest.
const TextPair ModuleMissingText{"не удается загрузить модуль геоданных %s: %s",
                                 "cannot load the geodata module %s: %s"};
const TextPair CannotReadText{"не удается прочитать %s: %s", "cannot read %s: %s"};
const TextPair UnknownFormatText{
    "%s: формат не распознан (читаются GeoJSON, KML, GPX, Shapefile, GeoPackage, DXF, CSV)",
    "%s: format not recognised (GeoJSON, KML, GPX, Shapefile, GeoPackage, DXF, CSV are read)"};
const TextPair NoLineText{"в %s нет линии (ни линий, ни двух точек)",
                          "%s holds no line (neither lines nor two points)"};
const TextPair ZeroLengthText{"у линии %s нет длины", "the line of %s has no length"};
const TextPair NoCrsText{"в %s не указана система координат: задайте ее",
                         "%s declares no coordinate system: give one"};
const TextPair UnknownCrsText{"неизвестная система координат \"%s\"",
                              "unknown coordinate system \"%s\""};
const TextPair NotProjectedText{
    "\"%s\" (%s) - не прямоугольная (проекционная) система координат: пикеты считаются в метрах",
    "\"%s\" (%s) is not a projected coordinate system: stations are measured in metres"};
const TextPair TransformText{"не удается пересчитать координаты (%s)",
                             "cannot transform the coordinates (%s)"};
const TextPair BadSublotsText{"число подучастков должно быть не меньше 1, а не %s",
                              "the number of sublots must be at least 1, not %s"};
const TextPair LotOutsideText{"участок выходит за пределы оси дороги",
                              "the lot reaches beyond the centreline"};
const TextPair NoWidthText{"после отступов от кромок не остается ширины для испытаний",
                           "the clearances from the edges leave no width for tests"};

} // namespace

std::string RoadErrorText(const RoadError& e, int lang) {
    auto line = [&](const TextPair& pair, const std::string& a, const std::string& b = {}) {
        // A message longer than the buffer is cut by snprintf, never overrun.
        char text[2048];
        std::snprintf(text, sizeof text, pair.in(lang), a.c_str(), b.c_str());
        return std::string(text);
    };
    // GDAL's and PROJ's own words, where they add something, follow ours.
    auto withDetail = [&](std::string text) {
        return e.detail.empty() ? text : text + ": " + e.detail;
    };
    switch (e.fault) {
    case RoadFault::None:
        return {};
    case RoadFault::ModuleMissing:
        return line(ModuleMissingText, e.subject, e.detail);
    case RoadFault::CannotRead:
        return line(CannotReadText, e.subject, e.detail);
    case RoadFault::UnknownFormat:
        return withDetail(line(UnknownFormatText, e.subject));
    case RoadFault::NoLine:
        return line(NoLineText, e.subject);
    case RoadFault::ZeroLength:
        return line(ZeroLengthText, e.subject);
    case RoadFault::NoCrs:
        return line(NoCrsText, e.subject);
    case RoadFault::UnknownCrs:
        return withDetail(line(UnknownCrsText, e.subject));
    case RoadFault::NotProjected:
        return line(NotProjectedText, e.subject, e.detail);
    case RoadFault::Transform:
        // PROJ's words, when there are any, replace the subject rather than following it.
        return line(TransformText, e.detail.empty() ? e.subject : e.detail);
    case RoadFault::BadSublots:
        return line(BadSublotsText, e.subject);
    case RoadFault::LotOutsideLine:
        return line(LotOutsideText, {});
    case RoadFault::NoWidth:
        return line(NoWidthText, {});
    }
    // Reached only for a fault value outside the enumerators listed.
    return {};
}

} // namespace vyz::road
