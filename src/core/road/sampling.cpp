/*
 * Builds a reproducible stratified sampling plan for a lot and checks readings against one.
 * DrawPlan validates the request against the line's stations, then walks the sublots in order,
 * drawing from a single std::mt19937_64 seeded by the request. MatchReadings pairs each reading
 * with its nearest planned position, using a tolerance kept in the settings file.
 */
#include "core/road/sampling.h"

#include "core/platform/ini_file.h"
#include "core/road/geodata.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <random>

namespace vyz::road {

// The first draw fills the upper 32 bits and the second is OR-ed into the lower ones.
uint64_t DrawSeed() {
    std::random_device device;
    return (uint64_t(device()) << 32) | device();
}

bool DrawPlan(const PlanRequest& r, double lineStart, double lineEnd, SamplingPlan& plan,
              RoadError& error) {
    if (r.sublots < 1) {
        error = {RoadFault::BadSublots, std::to_string(r.sublots), {}};
        return false;
    }
    const double from = r.lotStart.value_or(lineStart);
    // The end is lotEnd when given, else the start plus lotLength, else the line's end.
    const double to = r.lotEnd ? *r.lotEnd : r.lotLength ? from + *r.lotLength : lineEnd;
    // A lot off the line would place tests off the road; a small slack absorbs the rounding of
    // stations the operator typed from a printed line.
    const double slack = 1e-6 * std::max(1.0, std::fabs(lineEnd));
    // Example: a line ending at 2500 gets 0.0025 of slack. The negated test also rejects NaN,
    // infinities, and an empty or reversed lot.
    if (!(std::isfinite(from) && std::isfinite(to) && from < to && from >= lineStart - slack &&
          to <= lineEnd + slack)) {
        error = {RoadFault::LotOutsideLine, {}, {}};
        return false;
    }
    // clearFrom always trims the lower edge and clearTo the higher, whichever of stripFrom and
    // stripTo is lower: strip 3.5..-3.5 with clearances 0.5 and 0.3 gives -3.0..3.2.
    const double low = std::min(r.stripFrom, r.stripTo) + r.clearFrom;
    const double high = std::max(r.stripFrom, r.stripTo) - r.clearTo;
    if (!(std::isfinite(low) && std::isfinite(high) && low <= high && r.clearFrom >= 0 &&
          r.clearTo >= 0)) {
        error = {RoadFault::NoWidth, {}, {}};
        return false;
    }
    plan.request = r;
    plan.lotStart = from;
    plan.lotEnd = to;
    plan.points.assign(size_t(r.sublots), {});
    std::mt19937_64 random(r.seed);
    for (int i = 0; i < r.sublots; ++i) {
        PlannedPoint& p = plan.points[size_t(i)];
        p.sublot = i + 1;
        // Example: stations 0..1000 in 3 sublots give 0..333.33, 333.33..666.67 and 666.67..1000.
        // Each boundary comes from the same expression on both sides, and the last sublot ends
        // exactly at `to`.
        p.from = from + (to - from) * i / r.sublots;
        p.to = i + 1 == r.sublots ? to : from + (to - from) * (i + 1) / r.sublots;
        // The station draw must precede the offset draw; swapping them would change every plan
        // made from a stored seed.
        p.station = p.from + UnitInterval(random()) * (p.to - p.from);
        p.offset = low + UnitInterval(random()) * (high - low);
    }
    return true;
}

PlanMatch MatchReadings(std::span<const Xy> planned, std::span<const std::optional<Xy>> readings,
                        double tolerance) {
    PlanMatch match;
    std::vector<bool> visited(planned.size(), false);
    for (const std::optional<Xy>& reading : readings) {
        ReadingMatch m;
        if (reading) {
            double best = std::numeric_limits<double>::infinity();
            for (size_t k = 0; k < planned.size(); ++k) {
                const double d = std::hypot(planned[k].x - reading->x, planned[k].y - reading->y);
                // Strict < keeps the lower index on a tie. With no planned points, best stays
                // infinite and planned stays -1, so within is false.
                if (d < best) {
                    best = d;
                    m.planned = int(k);
                }
            }
            m.distance = best;
            m.within = m.planned >= 0 && best <= tolerance;
            // Several readings may claim one planned point. A point is missing only when no
            // reading lies within tolerance of it.
            if (m.within) visited[size_t(m.planned)] = true;
        }
        match.readings.push_back(m);
    }
    for (size_t k = 0; k < planned.size(); ++k)
        if (!visited[k]) match.missing.push_back(int(k));
    return match;
}

double ReadMatchTolerance() {
    const std::string text = IniRead("Road", "MatchTolerance", "", 32);
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    // The whole text must parse: "1.5m", an empty value, and zero, negative or non-finite numbers
    // all give the default.
    return !text.empty() && *end == '\0' && std::isfinite(v) && v > 0 ? v : DefaultMatchTolerance;
}

void StoreMatchTolerance(double metres) {
    char text[64];
    const auto written =
        std::to_chars(text, text + sizeof text, metres, std::chars_format::fixed, 2);
    IniWrite("Road", "MatchTolerance", std::string(text, written.ptr));
}

} // namespace vyz::road
