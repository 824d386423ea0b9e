#!/usr/bin/python3
# The reference figures of the road's tests, computed independently of the program: PROJ through
# pyproj for the coordinates and GEOS through shapely for the distance along each line
# (python3-pyproj, python3-shapely from Debian 12). Run:
#   /usr/bin/python3 tests/core/road/reference_figures.py > tests/support/reference_figures.h &&
#       clang-format -i tests/support/reference_figures.h
#
# Each centreline is built in a projected system in metres, written in the file's own system to
# nine decimals (degrees) or four (metres); the probes are placed by construction (a station and
# an offset, right positive) and given in WGS 84 to ten decimals. The expected figures are then
# computed again from those printed numbers, as the program sees them.
import math
from pyproj import Transformer
from shapely.geometry import LineString, Point

UTM = "EPSG:32637"  # the UTM zone of the lines below (37 N), the default the program picks
GK = "EPSG:28407"   # Pulkovo 1942 / Gauss-Kruger zone 7: a projected system with its own datum


def tf(a, b):
    return Transformer.from_crs(a, b, always_xy=True)


def polyline_point(vs, s, o):
    """The point at distance s along vertices vs, o to the right; extended past the ends."""
    cum = [0.0]
    for a, b in zip(vs, vs[1:]):
        cum.append(cum[-1] + math.dist(a, b))
    i = 0
    while i < len(vs) - 2 and cum[i + 1] <= s:
        i += 1
    if s < 0:
        i = 0
    a, b = vs[i], vs[i + 1]
    L = math.dist(a, b)
    ux, uy = (b[0] - a[0]) / L, (b[1] - a[1]) / L
    t = s - cum[i]
    return (a[0] + t * ux + o * uy, a[1] + t * uy - o * ux)


def arc(cx, cy, r, a0, length, step):
    n = int(round(length / step))
    return [(cx + r * math.cos(a0 - k * step / r), cy + r * math.sin(a0 - k * step / r))
            for k in range(n + 1)]


def emit_case(name, parts_proj, crs_file, crs_project, start, probes, joined=None):
    """parts_proj: parts in crs_project metres; written in crs_file; probes: (s, o) on the
    joined line (s from its start, beyond the ends allowed)."""
    to_file = tf(crs_project, crs_file)
    file_geo = crs_file == "EPSG:4326"
    fmt = "%.9f" if file_geo else "%.4f"
    written = [[tuple(float(fmt % c) for c in to_file.transform(*p)) for p in part]
               for part in parts_proj]
    # The line as the program builds it: from the written numbers, in the project's system.
    back = tf(crs_file, crs_project)
    proj_parts = [[back.transform(*p) for p in part] for part in written]
    chain = joined(proj_parts) if joined else proj_parts[0]
    line = LineString(chain)
    to_wgs = tf(crs_project, "EPSG:4326")
    from_wgs = tf("EPSG:4326", crs_project)
    print("// %s: %d part(s), %d vertices, %.3f m long" % (name, len(written),
          sum(len(p) for p in written), line.length))
    print("const Part %s_parts[] = {" % name)
    for part in written:
        print("    {" + ", ".join("{%s, %s}" % (fmt % x, fmt % y) for x, y in part) + "},")
    print("};")
    print("const Probe %s_probes[] = {" % name)
    for s, o in probes:
        p = polyline_point(chain, s, o)
        lon, lat = to_wgs.transform(*p)
        lat, lon = float("%.10f" % lat), float("%.10f" % lon)
        q = Point(from_wgs.transform(lon, lat))
        if 0 <= s <= line.length:
            d = line.project(q)
            station = start + d
            offset = math.copysign(q.distance(line), o)
            reach, beyond = "Along", 0.0
        else:
            # Past an end: along the end piece continued, measured from that end.
            a, b = (chain[0], chain[1]) if s < 0 else (chain[-2], chain[-1])
            L = math.dist(a, b)
            ux, uy = (b[0] - a[0]) / L, (b[1] - a[1]) / L
            end = chain[0] if s < 0 else chain[-1]
            along = (q.x - end[0]) * ux + (q.y - end[1]) * uy
            across = (q.x - end[0]) * uy - (q.y - end[1]) * ux
            beyond = abs(along)
            station = start + (line.length + along if s > 0 else along)
            offset = across
            reach = "BeforeStart" if s < 0 else "BeyondEnd"
        print("    {%.10f, %.10f, %.4f, %.4f, Reach::%s, %.4f}," % (lat, lon, station, offset,
                                                                  reach, beyond))
    print("};")
    print()


print("""// Stations and offsets of probes beside reference centrelines, computed without the program.
// Made by tests/core/road/reference_figures.py (pyproj %s, shapely %s, PROJ %s): do not edit.
#pragma once

#include "core/road/centreline.h"

#include <vector>

namespace reference {

using vyz::road::Reach;
using Part = std::vector<vyz::road::Xy>; // x longitude or easting, y latitude or northing

// A probe: where it is (WGS 84) and what the reference computation says of it.
struct Probe {
    double lat, lon;
    double station, offset;
    Reach reach;
    double beyond;
};
""" % (__import__("pyproj").__version__, __import__("shapely").__version__,
       __import__("pyproj").proj_version_str))

o_utm = tf("EPSG:4326", UTM).transform(37.60, 55.75)

# A straight line of 5 km bearing 60 degrees, start station 1200 m.
b = math.radians(60)
straight = [o_utm, (o_utm[0] + 5000 * math.sin(b), o_utm[1] + 5000 * math.cos(b))]
emit_case("straight", [straight], "EPSG:4326", UTM, 1200.0,
          [(0, 0), (10, 3.5), (2500, -3.75), (4999.99, 0.2), (5000, -1.0), (-12.5, 2.0),
           (5030.25, -4.0), (1234.5, 0.0)])

# A curve of radius 1500 m, 5 km long, a vertex every 100 m, turning right.
curve = arc(o_utm[0] - 1500, o_utm[1], 1500, 0.0, 5000, 100)
curve = [(x, y) for x, y in curve]
curve_probes = [(0, 1.0), (250, 3.0), (250, -3.0), (1999.0, 12.0), (2000, -0.5), (3333.3, 7.25),
                (4999.5, -2.0), (-40.0, -1.5), (5006.0, 0.75)]
emit_case("curve", [curve], "EPSG:4326", UTM, 0.0, curve_probes)

# The same curve written in the UTM system (the file declares it).
emit_case("curve_utm", [curve], UTM, UTM, 0.0, curve_probes)

# The curve in Gauss-Kruger zone 7 (Pulkovo 1942), written in it: stations in that system.
gk = [tf(UTM, GK).transform(*p) for p in curve]
emit_case("curve_gk", [gk], GK, GK, 500.0, [(100, 2.0), (2600, -3.0), (4900, 1.0), (-5, 0.5)])

# Three parts: straight 1.5 km, a 15 m gap, a curve of 2 km digitised backwards, then 1.5 km on
# from the curve's end with no gap. Joined as the program joins: in order, each part turned where
# its end lies nearer, gaps bridged straight.
p1 = [(o_utm[0] + 500 * k * math.sin(b), o_utm[1] + 500 * k * math.cos(b)) for k in range(4)]
e = p1[-1]
g = (e[0] + 15 * math.sin(b), e[1] + 15 * math.cos(b))
# A curve turning left from bearing 60: centre to the left of the direction of travel.
r = 900
cx, cy = g[0] - r * math.cos(b), g[1] + r * math.sin(b)
a0 = math.atan2(g[1] - cy, g[0] - cx)
p2 = [(cx + r * math.cos(a0 + k * 100 / r), cy + r * math.sin(a0 + k * 100 / r))
      for k in range(21)]
end2 = p2[-1]
h = math.atan2(end2[0] - p2[-2][0], end2[1] - p2[-2][1])  # bearing at the curve's end
p3 = [(end2[0] + 500 * k * math.sin(h), end2[1] + 500 * k * math.cos(h)) for k in range(4)]


def join(parts):
    a, c, d = parts
    return a + list(reversed(c)) + d[1:]


# Kept in the program's joined order for the probes, written with the curve reversed.
emit_case("multi", [p1, list(reversed(p2)), p3], "EPSG:4326", UTM, 0.0,
          [(100, -2.0), (1507.5, 1.0), (1600, -4.0), (2700, 3.0), (3600, -1.0), (4900, 2.5),
           (-3.0, 0.0), (5040.0, 1.0)], joined=join)

print("} // namespace reference")
