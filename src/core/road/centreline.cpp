/*
 * Joins ordered polyline parts into one line, keeps the distance along the line at each vertex,
 * and maps points to station and offset and back. Join cleans the parts, turns them round and
 * bridges the gaps, computes cumulative_, and then calls Index. Index builds boxes around blocks
 * of 32 segments and around groups of 32 blocks. Locate uses those boxes to skip distant runs
 * while it searches for the nearest segment. PointAt finds a station's segment by a binary search
 * over cumulative_. Reversed flips the vertices, recomputes the distances and indexes again,
 * because the boxes are tied to segment positions.
 */
#include "core/road/centreline.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vyz::road {

namespace {

// Runs of this many segments share a box; a polyline's neighbouring segments lie close together,
// so a handful of runs holds every candidate for a point's nearest segment.
constexpr int BlockSegments = 32;

double distance(Xy a, Xy b) {
    return std::hypot(b.x - a.x, b.y - a.y);
}

double cross(Xy u, Xy v) {
    return u.x * v.y - u.y * v.x;
}

} // namespace

std::optional<Centreline> Centreline::Join(std::vector<std::vector<Xy>> parts,
                                           double startStation) {
    // Each part without repeated vertices; parts of less than two vertices have no length.
    std::vector<std::vector<Xy>> kept;
    for (std::vector<Xy>& part : parts) {
        std::vector<Xy> clean;
        for (const Xy& p : part) {
            // A non-finite coordinate in any part rejects the whole line, even in a part that
            // would otherwise be dropped.
            if (!std::isfinite(p.x) || !std::isfinite(p.y)) return std::nullopt;
            // Only consecutive repeats are removed: (0,0),(0,0),(1,0) becomes (0,0),(1,0). A part
            // whose vertices are all one point shrinks to a single vertex and is dropped.
            if (clean.empty() || p.x != clean.back().x || p.y != clean.back().y) clean.push_back(p);
        }
        if (clean.size() >= 2) kept.push_back(std::move(clean));
    }
    if (kept.empty()) return std::nullopt;

    Centreline line;
    line.start_ = startStation;
    line.parts_ = int(kept.size());
    std::vector<Xy>& chain = line.vertices_;
    chain = std::move(kept[0]);
    if (kept.size() > 1) {
        const Xy a = kept[1].front(), b = kept[1].back();
        // Example: first part (0,0)-(10,0), second part starting at (-1,0). Its nearer end is 1
        // from the front and 11 from the back, so the first part is reversed to end at (0,0).
        if (std::min(distance(chain.front(), a), distance(chain.front(), b)) <
            std::min(distance(chain.back(), a), distance(chain.back(), b)))
            std::reverse(chain.begin(), chain.end());
    }
    for (size_t k = 1; k < kept.size(); ++k) {
        std::vector<Xy>& part = kept[k];
        // Each later part is turned so that its nearer end meets the chain's current end.
        if (distance(chain.back(), part.back()) < distance(chain.back(), part.front()))
            std::reverse(part.begin(), part.end());
        const double gap = distance(chain.back(), part.front());
        line.largestGap_ = std::max(line.largestGap_, gap);
        // When the gap is 0 the shared vertex is skipped, so no zero-length segment arises. Any
        // other gap becomes a straight segment counted in the stations.
        chain.insert(chain.end(), part.begin() + (gap == 0 ? 1 : 0), part.end());
    }
    line.cumulative_.assign(chain.size(), 0.0);
    for (size_t i = 1; i < chain.size(); ++i)
        line.cumulative_[i] = line.cumulative_[i - 1] + distance(chain[i - 1], chain[i]);
    if (!(line.Length() > 0)) return std::nullopt;
    line.Index();
    return line;
}

void Centreline::Index() {
    auto around = [](Box box, const Box& other) {
        return Box{std::min(box.minX, other.minX), std::min(box.minY, other.minY),
                   std::max(box.maxX, other.maxX), std::max(box.maxY, other.maxY)};
    };
    blocks_.clear();
    groups_.clear();
    const int segments = int(vertices_.size()) - 1;
    // Block k covers segments 32k to 32k+31, and its box includes the end vertex of its last
    // segment. A new group starts every 1024 segments. Example: 100 segments give blocks starting
    // at 0, 32, 64 and 96, all in one group.
    for (int first = 0; first < segments; first += BlockSegments) {
        const int last = std::min(segments, first + BlockSegments); // its last vertex
        Box box{vertices_[first].x, vertices_[first].y, vertices_[first].x, vertices_[first].y};
        for (int i = first + 1; i <= last; ++i)
            box = around(box, {vertices_[i].x, vertices_[i].y, vertices_[i].x, vertices_[i].y});
        if (first % (BlockSegments * BlockSegments) == 0)
            groups_.push_back(box);
        else
            groups_.back() = around(groups_.back(), box);
        blocks_.push_back(box);
    }
}

Location Centreline::Locate(Xy p) const {
    const int segments = int(vertices_.size()) - 1;
    // The nearest segment: the lowest squared distance, the lower segment on a tie (so a point
    // as near to two pieces takes the lower station).
    double best = std::numeric_limits<double>::infinity();
    int bestSegment = -1;
    // The projection parameter t, clamped to [0,1], gives the nearest point on the segment. The
    // divisor is never zero because Join leaves no two equal consecutive vertices.
    auto scan = [&](int block) {
        const int first = block * BlockSegments;
        const int last = std::min(segments, first + BlockSegments);
        for (int i = first; i < last; ++i) {
            const Xy a = vertices_[i], b = vertices_[i + 1];
            const double dx = b.x - a.x, dy = b.y - a.y;
            const double t =
                std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
            const double ex = a.x + t * dx - p.x, ey = a.y + t * dy - p.y;
            const double d2 = ex * ex + ey * ey;
            if (d2 < best || (d2 == best && i < bestSegment)) {
                best = d2;
                bestSegment = i;
            }
        }
    };
    auto boxDistance = [&](const Box& b) {
        // This is the squared distance from p to the box, and it is 0 inside the box.
        const double dx = std::max({b.minX - p.x, 0.0, p.x - b.maxX});
        const double dy = std::max({b.minY - p.y, 0.0, p.y - b.maxY});
        return dx * dx + dy * dy;
    };
    auto nearestOf = [&](const std::vector<Box>& boxes, int first, int last) {
        int nearest = first;
        double distance = std::numeric_limits<double>::infinity();
        for (int k = first; k < last; ++k)
            if (const double d = boxDistance(boxes[k]); d < distance) {
                distance = d;
                nearest = k;
            }
        return nearest;
    };
    // First the run in the nearest box of the nearest group, then every run whose box (and its
    // group's) is no farther than the best.
    const int blocks = int(blocks_.size());
    // Scanning the likeliest run first gives a small `best` early, which lets the loop below skip
    // most boxes. Boxes at exactly `best` are still scanned, so the tie rule toward the lower
    // segment holds.
    const int group = nearestOf(groups_, 0, int(groups_.size()));
    const int start =
        nearestOf(blocks_, group * BlockSegments, std::min(blocks, (group + 1) * BlockSegments));
    scan(start);
    for (int g = 0; g < int(groups_.size()); ++g) {
        if (boxDistance(groups_[g]) > best) continue;
        for (int k = g * BlockSegments; k < std::min(blocks, (g + 1) * BlockSegments); ++k)
            if (k != start && boxDistance(blocks_[k]) <= best) scan(k);
    }

    const int i = bestSegment;
    const Xy a = vertices_[i], b = vertices_[i + 1];
    const double length = cumulative_[i + 1] - cumulative_[i];
    const Xy u{(b.x - a.x) / length, (b.y - a.y) / length};
    const Xy ap{p.x - a.x, p.y - a.y};
    const double along = ap.x * u.x + ap.y * u.y; // from a, along the segment
    Location at;
    at.distance = std::sqrt(best);
    // This applies only when the nearest segment is the first and the point projects before vertex
    // 0. Example: start station 100 and along -3 give station 97 and beyond 3. The cross product
    // is positive on the left, so negating it makes the right side positive.
    if (i == 0 && along < 0) {
        at.reach = Reach::BeforeStart;
        at.beyond = -along;
        at.station = start_ - at.beyond;
        at.offset = -cross(u, ap);
        return at;
    }
    // Past the end, the station continues from the end station by the overshoot along the last
    // segment.
    if (i == segments - 1 && along > length) {
        at.reach = Reach::BeyondEnd;
        at.beyond = along - length;
        at.station = start_ + Length() + at.beyond;
        at.offset = -cross(u, ap);
        return at;
    }
    const double t = std::clamp(along, 0.0, length);
    at.station = start_ + cumulative_[i] + t;
    // The side: against the segment, or at a vertex against the mean of the two pieces that meet
    // there (a point outside a bend lies beyond both).
    Xy direction = u;
    Xy from = {p.x - (a.x + t * u.x), p.y - (a.y + t * u.y)};
    // vertex is the segment end that the nearest point sits on, or -1 inside the segment. Only
    // inner vertices use the averaged direction.
    const int vertex = t <= 0 ? i : t >= length ? i + 1 : -1;
    if (vertex > 0 && vertex < segments) {
        const Xy v0 = vertices_[vertex - 1], v1 = vertices_[vertex], v2 = vertices_[vertex + 1];
        const double l0 = cumulative_[vertex] - cumulative_[vertex - 1];
        const double l1 = cumulative_[vertex + 1] - cumulative_[vertex];
        const Xy mean{(v1.x - v0.x) / l0 + (v2.x - v1.x) / l1,
                      (v1.y - v0.y) / l0 + (v2.y - v1.y) / l1};
        // The sum of the two unit directions is zero only where the line doubles back exactly; the
        // segment's own direction is then kept.
        if (mean.x != 0 || mean.y != 0) direction = mean;
        from = {p.x - v1.x, p.y - v1.y};
    }
    // Example: direction (1,0) and from (0,-3), a point to the south, give a cross product of -3.
    // The offset is then +3, to the right.
    at.offset = cross(direction, from) > 0 ? -at.distance : at.distance;
    return at;
}

int Centreline::SegmentAt(double s) const {
    const auto after = std::upper_bound(cumulative_.begin(), cumulative_.end(), s);
    // Example with cumulative {0,10,25}: s=10 gives segment 1, s=-5 gives -1 clamped to 0, and
    // s=30 gives 2 clamped to 1. Stations outside the line therefore extrapolate along the end
    // segments.
    return std::clamp(int(after - cumulative_.begin()) - 1, 0, int(vertices_.size()) - 2);
}

Xy Centreline::PointAt(double station, double offset) const {
    const double s = station - start_;
    const int i = SegmentAt(s);
    const Xy a = vertices_[i], b = vertices_[i + 1];
    const double length = cumulative_[i + 1] - cumulative_[i];
    const Xy u{(b.x - a.x) / length, (b.y - a.y) / length};
    const double along = s - cumulative_[i];
    // Right of the direction u is u turned a quarter clockwise: (u.y, -u.x).
    return {a.x + along * u.x + offset * u.y, a.y + along * u.y - offset * u.x};
}

Centreline Centreline::Reversed() const {
    Centreline line = *this;
    std::reverse(line.vertices_.begin(), line.vertices_.end());
    for (size_t i = 0; i < line.cumulative_.size(); ++i)
        line.cumulative_[i] = Length() - cumulative_[cumulative_.size() - 1 - i];
    line.Index();
    return line;
}

} // namespace vyz::road
