// Stratified random sampling of a lot along the road: the lot is split into equal sublots and
// each gets one test at a random station inside it and a random offset across the usable width
// (ASTM D3665, Standard Practice for Random Sampling of Construction Materials, section 4.5: divide
// the lot into the desired number of equal sublots and sample each sublot at random). The plan is
// reproducible: it is fully given by its request, seed included, on every machine: the numbers
// are the raw output of std::mt19937_64, whose sequence the C++ standard fixes, mapped to [0, 1)
// by this file (the library's distributions are not fixed by the standard). Standard C++ only.
#pragma once

#include "core/road/centreline.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace vyz::road {

struct RoadError;

struct PlanRequest {
    int sublots = 0;
    uint64_t seed = 0;
    // The lot's stations; by default the whole centreline. A length counts from the start.
    std::optional<double> lotStart, lotEnd, lotLength;
    // The paved strip tested, as offsets from the centreline (right positive, left negative),
    // and how far from each of its edges no test goes. The operator sets them: the program ships
    // no clearance, as agencies differ (none: a test may fall anywhere on the strip).
    double stripFrom = 0, stripTo = 0;
    double clearFrom = 0, clearTo = 0;
};

struct PlannedPoint {
    int sublot = 0;          // from 1
    double from = 0, to = 0; // the sublot's stations
    double station = 0, offset = 0;
    Xy position;                        // in the project's coordinate system, in its units
    double latitude = 0, longitude = 0; // WGS 84, degrees
};

struct SamplingPlan {
    PlanRequest request;
    double lotStart = 0, lotEnd = 0;
    std::vector<PlannedPoint> points; // one per sublot, in order
};

// A number in [0, 1) from a raw 64-bit output: its top 53 bits over 2^53, every double of that
// grid equally likely.
inline double UnitInterval(uint64_t raw) {
    return double(raw >> 11) * 0x1.0p-53;
}

// The stations and offsets of `request` on a line from `lineStart` to `lineEnd` (positions are
// left to the caller). Per sublot two numbers are drawn in turn, station then offset. False with
// the reason in `error` when the request cannot be met.
//
// A plan is given by its seed; one the operator does not give is drawn here, and told and stored
// with the plan.
uint64_t DrawSeed();
bool DrawPlan(const PlanRequest& request, double lineStart, double lineEnd, SamplingPlan& plan,
              RoadError& error);

// --- readings against a plan -----------------------------------------------------------------

inline constexpr double DefaultMatchTolerance = 1.0; // metres; the program's own, operator-set
// The matching tolerance (metres) kept in the settings file, [Road] MatchTolerance; the default
// where none or a bad one is kept.
double ReadMatchTolerance();
void StoreMatchTolerance(double metres);

struct ReadingMatch {
    int planned = -1;    // index of the nearest planned point; -1 for a reading with no position
    double distance = 0; // metres to it
    bool within = false; // no farther than the tolerance
};

struct PlanMatch {
    std::vector<ReadingMatch> readings; // one per reading, in their order
    std::vector<int> missing; // planned points no reading lies within the tolerance of, in order
};

// Each reading matched to its nearest planned point (the lower on a tie); positions in metres
// of one plane.
PlanMatch MatchReadings(std::span<const Xy> planned, std::span<const std::optional<Xy>> readings,
                        double tolerance);

} // namespace vyz::road
