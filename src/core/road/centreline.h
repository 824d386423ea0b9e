// A road's centreline in the project's projected coordinate system, in metres, and where points
// lie along it: station (chainage) and offset. Plain geometry in the plane; the coordinates come
// from road_frame.h, which reads and transforms them. Standard C++ only.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace vyz::road {

struct Xy {
    double x = 0, y = 0; // easting, northing (or longitude, latitude where so said)
    bool operator==(const Xy&) const = default;
};

// Where a point lies against the centreline.
enum class Reach {
    Along,       // its nearest point of the line is between the ends
    BeforeStart, // nearest to the start, before it: the station runs on back along the first piece
    BeyondEnd,   // nearest to the end, past it: the station runs on along the last piece
};

// A point farther than this from the line is no point of this road (the program's own bound).
inline constexpr double FarFromLine = 1000.0; // metres

struct Location {
    // The start station plus the distance along the line to the point's nearest point of it;
    // before the start or past the end, continued along the first or last piece (never held at
    // the ends).
    double station = 0;
    // Across the line: right of it positive, left negative, looking towards rising stations.
    double offset = 0;
    double distance = 0; // metres from the point to the line
    Reach reach = Reach::Along;
    double beyond = 0; // metres before the start or past the end; 0 along the line
    bool Far() const { return distance > FarFromLine; }
};

class Centreline {
public:
    // The parts joined into one line, in their order: each part is turned round where its end
    // lies nearer the line so far than its start (the first where the second part lies nearer
    // its start), and the gap between two parts is bridged straight and counted in the stations.
    // Repeated vertices are dropped. nullopt when no part has a length.
    static std::optional<Centreline> Join(std::vector<std::vector<Xy>> parts, double startStation);

    double StartStation() const { return start_; }
    double EndStation() const { return start_ + Length(); }
    double Length() const { return cumulative_.back(); }
    std::span<const Xy> Vertices() const { return vertices_; }
    int Parts() const { return parts_; }
    double LargestGap() const { return largestGap_; } // metres bridged between two parts

    Location Locate(Xy point) const;
    // The point at `station`, `offset` right of the line (left negative); before the start or
    // past the end along the first or last piece continued.
    Xy PointAt(double station, double offset) const;
    // The same line run the other way, from the same start station.
    Centreline Reversed() const;

private:
    Centreline() = default;
    void Index();
    int SegmentAt(double distance) const;

    std::vector<Xy> vertices_;
    std::vector<double> cumulative_; // distance along the line at each vertex
    double start_ = 0;
    int parts_ = 1;
    double largestGap_ = 0;
    // Boxes around runs of BlockSegments segments, and around runs of as many such boxes: a
    // point's nearest segment is looked for only in the runs whose box is no farther than the best
    // found so far.
    struct Box {
        double minX, minY, maxX, maxY;
    };
    std::vector<Box> blocks_, groups_;
};

} // namespace vyz::road
