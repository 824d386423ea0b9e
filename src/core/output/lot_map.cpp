/*
 * Builds, paints and queries the lot map. LotMapOf gathers the scene in plane metres. With a frame
 * it uses the frame's centreline and conversion; without one it projects WGS 84 positions through
 * LocalPlane onto a plane touching the ellipsoid at their mean. LotMapView::Fit and Zoomed choose
 * a scale and a centre, which map metres to pixels with y flipped so north is up. PaintLotMap
 * draws edges, centreline and ticks, planned points, readings by kind, the highlight ring, legend,
 * scale bar and north arrow in that order. ReadingAt, PlannedAt and the tip builders serve hit
 * tests and tool tips on the same scene and view.
 */
#include "core/output/lot_map.h"

#include "core/platform/text_string.h"
#include "core/quality/acceptance_texts.h"
#include "core/quality/analysis_texts.h"
#include "core/quality/lot_text.h"
#include "core/record/record_text.h"
#include "core/road/sampling.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <numbers>

namespace vyz::analysis {

using road::Xy;

namespace {

// A scene that covers less than this (one reading) is shown this wide.
constexpr double LeastSpan = 20; // metres
// Pixels kept clear on every side of the picture when Fit scales the scene.
constexpr double FitMargin = 28; // pixels
constexpr double TickLength = 7; // pixels each side of the line

// WGS 84's ellipsoid: semi-major axis and inverse flattening (NIMA TR8350.2, "Department of
// Defense World Geodetic System 1984", third edition, section 3.2, table 3.1).
constexpr double Wgs84A = 6378137.0;
constexpr double Wgs84InverseF = 298.257223563;

// East and north metres on the plane touching the ellipsoid at `origin` (each point through its
// earth-centred coordinates, at height 0): over a lot of kilometres within millimetres of the
// distances along the ground.
class LocalPlane {
public:
    // The origin's earth-centred point and the sines and cosines of its latitude and longitude are
    // computed once, for every later projection.
    explicit LocalPlane(road::LatLon origin) : origin_(centred(origin)) {
        const double phi = radians(origin.latitude), lambda = radians(origin.longitude);
        sinPhi_ = std::sin(phi), cosPhi_ = std::cos(phi);
        sinLambda_ = std::sin(lambda), cosLambda_ = std::cos(lambda);
    }
    Xy operator()(road::LatLon p) const {
        const Xyz q = centred(p);
        const double dx = q.x - origin_.x, dy = q.y - origin_.y, dz = q.z - origin_.z;
        // The earth-centred difference is turned onto the origin's east and north axes and its up
        // part is dropped; at origin 0°, 0°, east is just dy and north just dz.
        return {-sinLambda_ * dx + cosLambda_ * dy,
                -sinPhi_ * cosLambda_ * dx - sinPhi_ * sinLambda_ * dy + cosPhi_ * dz};
    }

private:
    struct Xyz {
        double x, y, z;
    };
    static double radians(double degrees) { return degrees * std::numbers::pi / 180; }
    static Xyz centred(road::LatLon p) {
        // e2 is the squared eccentricity from the flattening, and n is the prime vertical radius
        // at latitude phi.
        const double f = 1 / Wgs84InverseF, e2 = f * (2 - f);
        const double phi = radians(p.latitude), lambda = radians(p.longitude);
        const double n = Wgs84A / std::sqrt(1 - e2 * std::sin(phi) * std::sin(phi));
        return {n * std::cos(phi) * std::cos(lambda), n * std::cos(phi) * std::sin(lambda),
                n * (1 - e2) * std::sin(phi)};
    }
    Xyz origin_;
    double sinPhi_, cosPhi_, sinLambda_, cosLambda_;
};

QString tr(const TextPair& pair, int lang) {
    return QString::fromUtf8(pair.in(lang));
}

// Metres as the road's texts write them: the language's decimal separator.
QString metres(double v, int places, int lang) {
    // `places` is clamped to 0..2, so 3 gives two places and -1 gives none.
    static const char* const pictures[] = {"#0", "#0.0", "#0.00"};
    QString s = QString::fromStdString(FormatPicture(v, pictures[std::clamp(places, 0, 2)]));
    // Russian keeps the picture's text as it is; for other languages any comma is turned into a
    // point.
    if (lang != 0) s.replace(QLatin1Char(','), QLatin1Char('.'));
    return s;
}

QString stationText(double station, const road::StationStyle& style, int lang) {
    return QString::fromStdString(road::StationText(station, style, lang));
}

// 1, 2 or 5 times a power of ten, the least at or above `least` (at least `floor`).
double niceAtLeast(double least, double floor) {
    least = std::max(least, floor);
    // For least 37 the power is 10 and 5 × 10 = 50 is returned; for least 0.3 with floor 1, the
    // result is 1. The 1e-12 slack keeps an exact 20 from rounding up to 50.
    const double power = std::pow(10.0, std::floor(std::log10(least)));
    for (double m : {1.0, 2.0, 5.0, 10.0})
        if (m * power >= least * (1 - 1e-12)) return m * power;
    return 10 * power;
}

// The same, the greatest at or below `most`.
double niceAtMost(double most) {
    // For most 240 the power is 100 and 2 × 100 = 200 is returned; `most` must be positive for the
    // logarithm.
    const double power = std::pow(10.0, std::floor(std::log10(most)));
    for (double m : {5.0, 2.0, 1.0})
        if (m * power <= most * (1 + 1e-12)) return m * power;
    return power;
}

// Unknown shares the grey of no verdict.
QColor verdictColour(Verdict v) {
    switch (v) {
    case Verdict::Pass:
        return QColor::fromRgb(PassColour);
    case Verdict::Fail:
        return QColor::fromRgb(FailColour);
    case Verdict::None:
    case Verdict::Unknown:
        break;
    }
    return QColor::fromRgb(NoVerdictColour);
}

// The three kinds a reading is drawn as; Unknown (not every limit could be checked) has no verdict.
int kindOf(Verdict v) {
    // 0 means no verdict (None or Unknown), 1 pass and 2 fail. This is the index of the legend's
    // counts and sets the order readings are painted in.
    return v == Verdict::Pass ? 1 : v == Verdict::Fail ? 2 : 0;
}

void polyline(QPainter& p, const LotMapView& view, std::span<const Xy> line) {
    QPolygonF pixels;
    pixels.reserve(qsizetype(line.size()));
    for (const Xy& m : line)
        pixels << view.ToPixel(m);
    p.drawPolyline(pixels);
}

// A failing reading is a square of side 2r and any other a circle of radius r, both centred on
// `at`.
void readingMark(QPainter& p, QPointF at, Verdict v, double r) {
    if (v == Verdict::Fail)
        p.drawRect(QRectF(at.x() - r, at.y() - r, 2 * r, 2 * r));
    else
        p.drawEllipse(at, r, r);
}

void plannedMark(QPainter& p, QPointF at) {
    // A circle with a cross whose arms reach 3 pixels past it.
    p.drawEllipse(at, PlannedRadius, PlannedRadius);
    p.drawLine(at - QPointF(PlannedRadius + 3, 0), at + QPointF(PlannedRadius + 3, 0));
    p.drawLine(at - QPointF(0, PlannedRadius + 3), at + QPointF(0, PlannedRadius + 3));
}

const QPen PlannedPen(QColor::fromRgb(PlannedColour), 1.6);
const QPen ReadingEdge(QColor(40, 40, 40), 0.8);

// Ticks across the line at round stations (in the notation's unit: metres, or feet of the
// style's foot), far enough apart for their labels; only those in the picture.
void stationTicks(QPainter& p, const LotMapScene& scene, const LotMapView& view, int lang) {
    // Callers draw ticks only when the scene has a centreline, which is dereferenced here.
    const road::Centreline& line = *scene.centreline;
    const road::StationStyle& style = scene.stationStyle;
    const QFontMetricsF fm(p.font());
    // The wider of the start and end station labels stands in for every label's width.
    const double labelWidth =
        std::max(fm.horizontalAdvance(stationText(line.StartStation(), style, lang)),
                 fm.horizontalAdvance(stationText(line.EndStation(), style, lang)));
    // Metres in one notation unit: 1, or the chosen foot's length.
    const double unit =
        style.notation == road::StationNotation::Feet
            ? (style.foot == road::FootDefinition::UsSurvey ? road::UsSurveyFoot
                                                            : road::InternationalFoot)
            : 1.0;
    // Label width plus 24 pixels, turned into units and rounded up to 1, 2 or 5 × 10^n. With 60 px
    // labels at 2 px/m, 84 / 2 = 42 m gives 50 m; in international feet, 137.8 ft gives 200 ft, a
    // step of 60.96 m.
    const double step = unit * niceAtLeast((labelWidth + 24) / view.scale / unit, 1.0);
    // The picture is grown by a label's width sideways and 20 pixels up and down, so a tick just
    // outside can still put its label in view.
    const QRectF visible =
        QRectF(QPointF(0, 0), QSizeF(view.size)).adjusted(-labelWidth, -20, labelWidth, 20);
    // The first and last multiples of the step within the line's stations; the 1e-9 lets a station
    // a rounding error off a multiple still count.
    const double first = std::ceil(line.StartStation() / step - 1e-9);
    const double last = std::floor(line.EndStation() / step + 1e-9);
    // More than 100000 steps means no ticks are drawn at all.
    if (last - first > 100000) return;
    p.setBrush(Qt::NoBrush);
    QRectF lastLabel;
    for (double k = first; k <= last; ++k) {
        const double s = k * step;
        const QPointF at = view.ToPixel(line.PointAt(s, 0));
        if (!visible.contains(at)) continue;
        // Across the line: towards its left, where the label goes.
        const QPointF ahead = view.ToPixel(line.PointAt(s, -1)) - at;
        const double n = std::hypot(ahead.x(), ahead.y());
        if (n == 0) continue;
        const QPointF left = ahead / n;
        p.setPen(QPen(QColor::fromRgb(CentrelineColour), 1.2));
        p.drawLine(at - left * TickLength, at + left * TickLength);
        const QString label = stationText(s, style, lang);
        const QSizeF size(fm.horizontalAdvance(label) + 2, fm.height());
        // Half the label box is measured along `left`, then the tick and 2 pixels are added, so
        // the box just clears the tick. For a line heading east, left is straight up and reach is
        // half the text height plus 9.
        const double reach = std::abs(left.x()) * size.width() / 2 +
                             std::abs(left.y()) * size.height() / 2 + TickLength + 2;
        QRectF box(QPointF(0, 0), size);
        box.moveCenter(at + left * reach);
        // A label overlapping the last one drawn is dropped and its tick kept; only the last label
        // is compared.
        if (box.intersects(lastLabel)) continue;
        lastLabel = box;
        p.setPen(QColor(30, 30, 30));
        p.drawText(box, Qt::AlignCenter, label);
    }
}

void legend(QPainter& p, const LotMapScene& scene, int lang) {
    // Readings are counted by kind for the legend.
    int counts[3] = {0, 0, 0};
    for (const LotMapScene::Reading& r : scene.readings)
        ++counts[kindOf(r.verdict)];
    struct Entry {
        int mark; // 0 line, 1 edge, 2 planned, 3.. readings by kind
        QString text;
    };
    std::vector<Entry> entries;
    if (scene.centreline) entries.push_back({0, tr(text::MapCentreline, lang)});
    if (!scene.leftEdge.empty() || !scene.rightEdge.empty())
        entries.push_back({1, tr(text::MapEdges, lang)});
    if (!scene.planned.empty())
        entries.push_back({2, tr(text::MapPlanned, lang).arg(scene.planned.size())});
    const TextPair* names[] = {&text::MapNoVerdict, &text::MapPass, &text::MapFail};
    // Entries run passing, failing, then no verdict; a kind with no readings gets no entry.
    for (int k : {1, 2, 0})
        if (counts[k]) entries.push_back({3 + k, tr(*names[k], lang).arg(counts[k])});
    if (entries.empty()) return;

    const QFontMetricsF fm(p.font());
    double width = 0;
    for (const Entry& e : entries)
        width = std::max(width, fm.horizontalAdvance(e.text));
    // A row is the font's height or the planned mark's size plus 4 pixels, whichever is taller.
    const double line = std::max(fm.height(), 2 * PlannedRadius + 4);
    // 44 pixels beyond the widest text hold the mark column and its padding.
    const QRectF box(6, 6, width + 44, line * double(entries.size()) + 8);
    p.setPen(QPen(QColor(170, 170, 170), 1));
    p.setBrush(QColor(255, 255, 255, 225));
    p.drawRect(box);
    double y = box.top() + 4 + line / 2;
    for (const Entry& e : entries) {
        const QPointF mark(box.left() + 18, y);
        p.setBrush(Qt::NoBrush);
        if (e.mark == 0) {
            p.setPen(QPen(QColor::fromRgb(CentrelineColour), 2));
            p.drawLine(mark - QPointF(11, 0), mark + QPointF(11, 0));
        } else if (e.mark == 1) {
            p.setPen(QPen(QColor::fromRgb(EdgeColour), 1.2, Qt::DashLine));
            p.drawLine(mark - QPointF(11, 0), mark + QPointF(11, 0));
        } else if (e.mark == 2) {
            p.setPen(PlannedPen);
            plannedMark(p, mark);
        } else {
            // Marks 3, 4 and 5 are kinds 0, 1 and 2; Unknown readings, counted under mark 3, are
            // drawn as None.
            const Verdict v = e.mark == 4   ? Verdict::Pass
                              : e.mark == 5 ? Verdict::Fail
                                            : Verdict::None;
            p.setPen(ReadingEdge);
            p.setBrush(verdictColour(v));
            readingMark(p, mark, v, ReadingRadius);
        }
        p.setPen(QColor(30, 30, 30));
        p.drawText(QRectF(box.left() + 36, y - line / 2, width + 4, line),
                   Qt::AlignLeft | Qt::AlignVCenter, e.text);
        y += line;
    }
}

// A bar of a round length at the bottom left, and an arrow to grid north at the top right.
void scaleAndNorth(QPainter& p, const LotMapView& view, int lang) {
    const QFontMetricsF fm(p.font());
    // The bar's length is the roundest number of metres within 120 pixels; at 0.5 px/m, 240 m
    // becomes 200 m, a 100 px bar.
    const double length = niceAtMost(120 / view.scale);
    const double px = length * view.scale;
    const QPointF start(12, view.size.height() - 12.0);
    p.setPen(QPen(QColor(30, 30, 30), 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawLine(start, start + QPointF(px, 0));
    p.drawLine(start, start - QPointF(0, 5));
    p.drawLine(start + QPointF(px, 0), start + QPointF(px, -5));
    // Whole metres from 1 m up, one place from 0.1 m, two below that.
    const int places = length >= 1 ? 0 : length >= 0.1 ? 1 : 2;
    // The label's box is at least 120 pixels wide, whatever the bar's length.
    p.drawText(QRectF(start.x(), start.y() - 6 - fm.height(), std::max(px, 120.0), fm.height()),
               Qt::AlignLeft | Qt::AlignBottom,
               tr(text::MapMetres, lang).arg(metres(length, places, lang)));

    // The arrow points up the picture, which is north because ToPixel puts greater northings
    // higher.
    const QPointF tip(view.size.width() - 20.0, 10);
    QPolygonF arrow;
    arrow << tip << tip + QPointF(6, 16) << tip + QPointF(0, 12) << tip + QPointF(-6, 16);
    p.setBrush(QColor(30, 30, 30));
    p.setPen(Qt::NoPen);
    p.drawPolygon(arrow);
    p.setPen(QColor(30, 30, 30));
    p.drawText(QRectF(tip.x() - 20, tip.y() + 17, 40, fm.height()), Qt::AlignHCenter,
               tr(text::MapNorth, lang));
}

} // namespace

QRectF LotMapScene::Bounds() const {
    // Starting the extremes at infinity lets the first point set them; with no points at all, minX
    // stays above maxX and an empty rectangle is returned.
    double minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
    auto take = [&](const Xy& m) {
        minX = std::min(minX, m.x);
        maxX = std::max(maxX, m.x);
        minY = std::min(minY, m.y);
        maxY = std::max(maxY, m.y);
    };
    if (centreline)
        for (const Xy& m : centreline->Vertices())
            take(m);
    for (const auto* line : {&leftEdge, &rightEdge})
        for (const Xy& m : *line)
            take(m);
    for (const Planned& p : planned)
        take(p.at);
    for (const Reading& r : readings)
        take(r.at);
    if (minX > maxX) return {};
    return QRectF(QPointF(minX, minY), QPointF(maxX, maxY));
}

std::vector<Xy> OffsetLine(const road::Centreline& line, double offset) {
    const std::span<const Xy> v = line.Vertices();
    std::vector<Xy> normals; // right of each piece, unit length
    normals.reserve(v.size());
    for (size_t i = 0; i + 1 < v.size(); ++i) {
        const double dx = v[i + 1].x - v[i].x, dy = v[i + 1].y - v[i].y, n = std::hypot(dx, dy);
        // The right normal of a piece heading east (dx > 0, dy = 0) is (0, -1), south.
        normals.push_back({dy / n, -dx / n});
    }
    std::vector<Xy> out;
    out.reserve(v.size());
    for (size_t i = 0; i < v.size(); ++i) {
        // At the two ends only the one adjacent piece's normal counts; inside the line, the two
        // normals are summed, giving the corner's bisector.
        const Xy a = normals[i == 0 ? 0 : i - 1], b = normals[std::min(i, normals.size() - 1)];
        Xy m{a.x + b.x, a.y + b.y};
        const double n = std::hypot(m.x, m.y);
        // The corner's mitre, held to four times the offset at a sharp turn.
        double reach = offset;
        if (n > 1e-9) {
            m = {m.x / n, m.y / n};
            // Dividing by the cosine between bisector and normal keeps both pieces at the full
            // offset. A right-angle corner gives 0.707 and a reach of 1.41 × offset; below 0.25,
            // the reach stops at four times the offset.
            reach = offset / std::max(m.x * b.x + m.y * b.y, 0.25);
        } else {
            // Opposite normals, a full reversal, sum to nothing, so the next piece's normal is
            // used instead.
            m = b;
        }
        out.push_back({v[i].x + m.x * reach, v[i].y + m.y * reach});
    }
    return out;
}

LotMapScene LotMapOf(const road::RoadFrame* frame, std::span<const ArchiveRecord> records,
                     std::span<const Verdict> verdicts, const LotEdges& edges,
                     const road::SamplingPlan* plan) {
    LotMapScene scene;
    scene.stationStyle = road::ReadStationStyle();
    const std::vector<std::optional<road::LatLon>> positions = road::RecordPositions(records);
    // One slot per record, empty until a position is placed in it.
    std::vector<std::optional<Xy>> plane(records.size());
    if (frame) {
        const road::Centreline& line = frame->Line();
        scene.centreline = line;
        plane = frame->Metres(positions);
        auto edge = [&](const std::optional<double>& given, double side) {
            if (given) return OffsetLine(line, *given);
            // Each edge separately: its own offset wins, else half the lane width on its side. A
            // 3.5 m lane puts the edges 1.75 m left and right; with neither, the edge stays empty.
            if (edges.laneWidth) return OffsetLine(line, side * *edges.laneWidth / 2);
            return std::vector<Xy>();
        };
        scene.leftEdge = edge(edges.leftEdge, -1);
        scene.rightEdge = edge(edges.rightEdge, 1);
        // With a frame, planned points are placed along the centreline by station and offset, not
        // by their latitude and longitude.
        if (plan)
            for (const road::PlannedPoint& p : plan->points)
                scene.planned.push_back(
                    {line.PointAt(p.station, p.offset), p.sublot, p.station, p.offset});
    } else {
        // The readings' (and planned points') mean as the plane's origin.
        std::vector<road::LatLon> all;
        for (const auto& p : positions)
            if (p) all.push_back(*p);
        if (plan)
            for (const road::PlannedPoint& p : plan->points)
                all.push_back({p.latitude, p.longitude});
        // With no positions and no plan, no plane is made and every reading is left out below.
        if (!all.empty()) {
            // The mean longitude by its unit vector, so a lot across the 180th meridian works.
            double lat = 0, c = 0, s = 0;
            for (const road::LatLon& p : all) {
                lat += p.latitude;
                c += std::cos(p.longitude * std::numbers::pi / 180);
                s += std::sin(p.longitude * std::numbers::pi / 180);
            }
            const LocalPlane local(
                {lat / double(all.size()), std::atan2(s, c) * 180 / std::numbers::pi});
            for (size_t i = 0; i < positions.size(); ++i)
                if (positions[i]) plane[i] = local(*positions[i]);
            if (plan)
                for (const road::PlannedPoint& p : plan->points)
                    scene.planned.push_back(
                        {local({p.latitude, p.longitude}), p.sublot, p.station, p.offset});
        }
    }
    for (size_t i = 0; i < records.size(); ++i) {
        // Records without a place, or deleted, are skipped; archiveIndex keeps the record's index
        // in `records`, which is the number highlighting uses.
        if (!plane[i] || IsDeleted(records[i])) continue;
        LotMapScene::Reading r;
        r.at = *plane[i];
        r.archiveIndex = int(i);
        // A shorter or empty `verdicts` leaves the remaining readings at None.
        r.verdict = i < verdicts.size() ? verdicts[i] : Verdict::None;
        r.record = records[i];
        if (scene.centreline) r.location = scene.centreline->Locate(r.at);
        scene.readings.push_back(r);
    }
    return scene;
}

LotMapView LotMapView::Fit(const LotMapScene& scene, QSize size) {
    LotMapView view;
    view.size = size;
    const QRectF b = scene.Bounds();
    // An empty scene keeps scale 1 and the default centre.
    if (scene.Empty()) return view;
    // A single reading spans 0 m and is shown as 20 m. In 800 × 600 pixels, (800 − 56) / 20 = 37.2
    // and (600 − 56) / 20 = 27.2, so the tighter fit of 27.2 px/m is taken.
    const double w = std::max(b.width(), LeastSpan), h = std::max(b.height(), LeastSpan);
    view.scale = std::max(
        std::min((size.width() - 2 * FitMargin) / w, (size.height() - 2 * FitMargin) / h), 1e-6);
    view.centre = {b.center().x(), b.center().y()};
    return view;
}

LotMapView LotMapView::Zoomed(double factor, QPointF at) const {
    // The metres under `at` are found with the old scale, then the centre is moved so that ToPixel
    // maps them back to `at`.
    const Xy held = ToMetres(at);
    LotMapView view = *this;
    // The scale is held between 1e-5 and 1e4 pixels a metre.
    view.scale = std::clamp(scale * factor, 1e-5, 1e4);
    view.centre = {held.x - (at.x() - size.width() / 2.0) / view.scale,
                   held.y + (at.y() - size.height() / 2.0) / view.scale};
    return view;
}

void PaintLotMap(QPainter& p, const LotMapScene& scene, const LotMapView& view, int lang,
                 int highlighted) {
    // The painter's state is saved here and restored before each return, so the caller's pen,
    // brush and font come back.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // Texts in pixels as on a screen of 96 dpi, whatever the device's resolution (the SVG
    // generator's differs), so that every copy is laid out alike.
    QFont font = p.font();
    // A 9 pt font, for example, becomes 12 px; a font already sized in pixels reports no point
    // size and is left as it is.
    if (font.pointSizeF() > 0) font.setPixelSize(qRound(font.pointSizeF() * 96 / 72));
    p.setFont(font);
    const QRectF frame(QPointF(0, 0), QSizeF(view.size));
    p.fillRect(frame, Qt::white);
    // An empty scene shows only the wrapped message on white.
    if (scene.Empty()) {
        p.setPen(QColor(30, 30, 30));
        p.drawText(frame.adjusted(12, 12, -12, -12), Qt::AlignCenter | Qt::TextWordWrap,
                   tr(text::MapEmpty, lang));
        p.restore();
        return;
    }

    // Layers go from bottom to top: edges, centreline and ticks, planned points, readings,
    // highlight ring, legend, then scale and north arrow.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor::fromRgb(EdgeColour), 1.2, Qt::DashLine));
    for (const auto* edge : {&scene.leftEdge, &scene.rightEdge})
        if (!edge->empty()) polyline(p, view, *edge);
    if (scene.centreline) {
        p.setPen(
            QPen(QColor::fromRgb(CentrelineColour), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        polyline(p, view, scene.centreline->Vertices());
        stationTicks(p, scene, view, lang);
    }

    p.setPen(PlannedPen);
    p.setBrush(Qt::NoBrush);
    for (const LotMapScene::Planned& planned : scene.planned)
        plannedMark(p, view.ToPixel(planned.at));

    // Readings by kind, those without a verdict first and the failing ones on top; only those
    // in the picture.
    const QRectF visible = frame.adjusted(-8, -8, 8, 8);
    p.setPen(ReadingEdge);
    for (int kind : {0, 1, 2}) {
        bool first = true;
        for (const LotMapScene::Reading& r : scene.readings) {
            if (kindOf(r.verdict) != kind) continue;
            const QPointF at = view.ToPixel(r.at);
            if (!visible.contains(at)) continue;
            // All readings of a kind share one colour, so the brush is set once, at the kind's
            // first visible reading; the edge pen stays set throughout.
            if (first) p.setBrush(verdictColour(r.verdict)), first = false;
            readingMark(p, at, r.verdict, ReadingRadius);
        }
    }
    // The ring matches by archive index, not by position in scene.readings, and is drawn even off
    // the picture.
    for (const LotMapScene::Reading& r : scene.readings)
        if (r.archiveIndex == highlighted) {
            p.setPen(QPen(QColor(0, 0, 0), 2));
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(view.ToPixel(r.at), ReadingRadius + 4, ReadingRadius + 4);
        }

    legend(p, scene, lang);
    scaleAndNorth(p, view, lang);
    p.restore();
}

QImage LotMapPicture(const LotMapScene& scene, QSize size, int lang) {
    // No fill is needed here, because PaintLotMap paints the whole frame white first.
    QImage image(size, QImage::Format_RGB32);
    QPainter p(&image);
    PaintLotMap(p, scene, LotMapView::Fit(scene, size), lang);
    return image;
}

namespace {

template <class Points>
int nearest(const Points& points, const LotMapView& view, QPointF at, double reach) {
    int best = -1;
    // Distances are compared squared, and a point exactly `reach` away still counts.
    double bestDistance = reach * reach;
    for (size_t i = 0; i < points.size(); ++i) {
        const QPointF d = view.ToPixel(points[i].at) - at;
        const double dd = d.x() * d.x() + d.y() * d.y();
        // The later drawn (on top) wins a tie.
        if (dd <= bestDistance) best = int(i), bestDistance = dd;
    }
    // Returns an index into `points`, or -1 when none lies within reach.
    return best;
}

} // namespace

// The result indexes scene.readings; the reading's archiveIndex gives its place in the archive.
int ReadingAt(const LotMapScene& scene, const LotMapView& view, QPointF at, double reach) {
    return nearest(scene.readings, view, at, reach);
}

int PlannedAt(const LotMapScene& scene, const LotMapView& view, QPointF at, double reach) {
    return nearest(scene.planned, view, at, reach);
}

QString ReadingTip(const LotMapScene& scene, const LotMapScene::Reading& r, int lang) {
    const RecordValues v = ValuesOf(r.record);
    const QString date = QString::fromUtf8(DateTimeText(r.record, lang)).trimmed();
    // The tip with porosity is used when the record has a porosity value, else the shorter one; a
    // missing density is printed as 0 with two places.
    QString tip = v.value[Porosity] ? tr(text::PointTip, lang)
                                          .arg(r.record.RecordNo)
                                          .arg(date, Number(v.value[Density].value_or(0), 2),
                                               Number(*v.value[Porosity], 1))
                                    : tr(text::PointTipNoPorosity, lang)
                                          .arg(r.record.RecordNo)
                                          .arg(date, Number(v.value[Density].value_or(0), 2));
    if (r.location) {
        tip +=
            QLatin1Char('\n') + tr(text::MapStationTip, lang)
                                    .arg(stationText(r.location->station, scene.stationStyle, lang),
                                         metres(r.location->offset, 2, lang));
        // A reading located before the line's start or beyond its end adds how far, to one place.
        if (r.location->reach == road::Reach::BeforeStart)
            tip += QLatin1Char('\n') +
                   tr(text::MapBeforeStart, lang).arg(metres(r.location->beyond, 1, lang));
        else if (r.location->reach == road::Reach::BeyondEnd)
            tip += QLatin1Char('\n') +
                   tr(text::MapBeyondEnd, lang).arg(metres(r.location->beyond, 1, lang));
    }
    // A verdict of None adds no line, and Unknown reads as unchecked.
    const TextPair* verdict = r.verdict == Verdict::Pass      ? &acctext::TestPass
                              : r.verdict == Verdict::Fail    ? &acctext::TestFail
                              : r.verdict == Verdict::Unknown ? &acctext::TestUnchecked
                                                              : nullptr;
    if (verdict) tip += QLatin1Char('\n') + tr(text::MapVerdictTip, lang).arg(tr(*verdict, lang));
    return tip;
}

QString PlannedTip(const LotMapScene& scene, const LotMapScene::Planned& point, int lang) {
    // Shows the sublot number, then the point's station and its offset to two places.
    return tr(text::MapPlannedTip, lang)
        .arg(point.sublot)
        .arg(stationText(point.station, scene.stationStyle, lang), metres(point.offset, 2, lang));
}

} // namespace vyz::analysis
