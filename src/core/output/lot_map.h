// The lot map: the road's centreline with station ticks, the lot's edges, the planned test points
// of a sampling plan and the readings coloured by their verdict, drawn by the program itself in
// the project's plane (no map tiles, no network), north up. The scene is plain data in metres of
// the project's projected system; a view maps it onto pixels; one painting serves the panel, its
// PNG and SVG copies and the lot acceptance report. The verdicts are given, never computed here.
#pragma once

#include "core/quality/lot_statistics.h"
#include "core/record/archive_record.h"
#include "core/road/centreline.h"
#include "core/road/road_frame.h"
#include "core/road/station_text.h"

#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QSize>
#include <QString>
#include <optional>
#include <span>
#include <vector>

class QPainter;

namespace vyz::road {
struct SamplingPlan;
}

namespace vyz::analysis {

struct LotMapScene {
    struct Reading {
        road::Xy at; // metres in the plane
        int archiveIndex = -1;
        Verdict verdict = Verdict::None;
        ArchiveRecord record{};                 // for its tool tip
        std::optional<road::Location> location; // against the centreline, when there is one
    };
    struct Planned {
        road::Xy at;
        int sublot = 0;
        double station = 0, offset = 0;
    };

    std::optional<road::Centreline> centreline;
    std::vector<road::Xy> leftEdge, rightEdge; // the lot's edges as lines; empty: not given
    std::vector<Planned> planned;
    std::vector<Reading> readings;
    road::StationStyle stationStyle;

    // What the scene covers, in metres (x east, y north); empty for an empty scene.
    QRectF Bounds() const;
    bool Empty() const { return !centreline && readings.empty() && planned.empty(); }
};

// The strip tested: a lane width centred on the line, or the offsets of its edges (right of the
// line positive); an edge offset given wins over the lane width.
struct LotEdges {
    std::optional<double> laneWidth, leftEdge, rightEdge;
};

// The scene of a lot. With a frame, the readings with a position are placed in the project's
// system and located against its centreline; without one, in east and north metres on the plane
// touching the WGS 84 ellipsoid at their mean (within millimetres of the ground's distances over a
// lot of some kilometres). Records without a position, or deleted, are left out. `verdicts` holds
// one per record (archive order) or is empty.
LotMapScene LotMapOf(const road::RoadFrame* frame, std::span<const ArchiveRecord> records,
                     std::span<const Verdict> verdicts, const LotEdges& edges = {},
                     const road::SamplingPlan* plan = nullptr);

// The line `offset` metres right of the centreline (left negative), its corners mitred.
std::vector<road::Xy> OffsetLine(const road::Centreline& line, double offset);

// Where the scene's metres fall on a picture of `size` pixels: `scale` pixels a metre, `centre`
// at the picture's middle.
struct LotMapView {
    QSize size;
    double scale = 1;
    road::Xy centre;

    QPointF ToPixel(road::Xy m) const {
        return {size.width() / 2.0 + (m.x - centre.x) * scale,
                size.height() / 2.0 - (m.y - centre.y) * scale};
    }
    road::Xy ToMetres(QPointF p) const {
        return {centre.x + (p.x() - size.width() / 2.0) / scale,
                centre.y - (p.y() - size.height() / 2.0) / scale};
    }
    // The whole scene in `size`, with a margin.
    static LotMapView Fit(const LotMapScene& scene, QSize size);
    // Zoomed by `factor` about pixel `at`, which stays over the same point.
    LotMapView Zoomed(double factor, QPointF at) const;
};

// The colours, kept apart in lightness too (the Okabe-Ito palette of the charts); a failing
// reading is also a square, told apart by shape.
inline constexpr QRgb PassColour = 0xff009e73;
inline constexpr QRgb FailColour = 0xffd55e00;
inline constexpr QRgb NoVerdictColour =
    0xff9696a5; // not a pure grey, which text and lines blend to
inline constexpr QRgb PlannedColour = 0xff0072b2;
inline constexpr QRgb CentrelineColour = 0xff404040;
inline constexpr QRgb EdgeColour = 0xffa0a0a0;
inline constexpr double ReadingRadius = 4.5; // pixels
inline constexpr double PlannedRadius = 7;

// The scene as the view shows it, on white, with the legend, scale bar and north arrow, texts in
// `lang` (0 Russian, 1 English). `highlighted`: the reading (archive index) drawn ringed.
void PaintLotMap(QPainter& painter, const LotMapScene& scene, const LotMapView& view, int lang,
                 int highlighted = -1);
// The whole scene as a picture of `size`.
QImage LotMapPicture(const LotMapScene& scene, QSize size, int lang);

// The reading nearest to pixel `at` within `reach` pixels (index into scene.readings), else -1;
// the same for the planned points.
int ReadingAt(const LotMapScene& scene, const LotMapView& view, QPointF at, double reach = 8);
int PlannedAt(const LotMapScene& scene, const LotMapView& view, QPointF at, double reach = 8);
// Tool tips: the record's number, date and time, density (porosity where it has one), station
// and offset, and the verdict; a planned point's sublot, station and offset.
QString ReadingTip(const LotMapScene& scene, const LotMapScene::Reading& reading, int lang);
QString PlannedTip(const LotMapScene& scene, const LotMapScene::Planned& point, int lang);

} // namespace vyz::analysis
