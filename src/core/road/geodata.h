// The road's geodata: reading centreline files (GDAL/OGR) and transforming coordinates between
// coordinate reference systems (PROJ). libgdal and libproj take a noticeable time to load (GDAL
// about 60-110 ms, PROJ about 10 ms on a two-core machine, with some 110 and 40 libraries under
// them), and most sessions never use them, so the program and the converter keep both in a
// module of their own (vyz_gdal.so) that the first centreline loads; the tests link them in.
// The module gives coordinates and definitions; what they mean along the road is computed by the
// program's own code (centreline.h, road_frame.h).
#pragma once

#include "core/road/centreline.h"

#include <cstddef>
#include <span>
#include <string>
#include <vector>

namespace vyz::road {

// What went wrong; the program words it in both languages (RoadErrorText).
enum class RoadFault {
    None,
    ModuleMissing,  // the geodata module cannot be loaded (detail: why)
    CannotRead,     // the file cannot be read (detail: the system's reason)
    UnknownFormat,  // no reader of lines knows the file (detail: GDAL's words, if any)
    NoLine,         // the file holds no line, nor points to join into one
    ZeroLength,     // the line has no length
    NoCrs,          // the file declares no coordinate system and none was given
    UnknownCrs,     // PROJ does not know the coordinate system (subject: as given)
    NotProjected,   // the coordinate system is not a projected one (subject: as given)
    Transform,      // coordinates cannot be transformed (detail: PROJ's words)
    BadSublots,     // fewer than one sublot
    LotOutsideLine, // the lot's stations are not on the centreline
    NoWidth,        // the clearances leave no width to place a test in
};

struct RoadError {
    RoadFault fault = RoadFault::None;
    std::string subject; // the file or the coordinate system concerned
    std::string detail;  // the system's own words
};

// The lines of a file as it stores them.
struct LineFile {
    // Parts of one or more vertices, in the file's order: x easting or longitude, y northing or
    // latitude, in the units of the file's coordinate system.
    // A file of points only (a CSV of x/y, a layer of points) gives them as one part, in order.
    std::vector<std::vector<Xy>> parts;
    std::string crs;    // its coordinate system as WKT; empty when the file declares none
    std::string format; // the name of GDAL's reader
};

struct CrsInfo {
    std::string definition; // what PROJ reads back: "EPSG:n", a PROJ string or WKT
    std::string name;       // its own name, for example "WGS 84 / UTM zone 37N"
    std::string code;       // "EPSG:32637" where it has one, else empty
    bool projected = false;
    double metresPerUnit = 1; // of its first axis (0.3048 for the foot)
};

// A transformation between two coordinate systems; points are x east/longitude first whatever
// the systems' own axis order. Not for use from two threads at once.
class CrsTransform {
public:
    virtual ~CrsTransform() = default;
    // In place; a point that cannot be transformed becomes NaN, NaN.
    virtual void Forward(std::span<Xy> points) const = 0;
    virtual void Inverse(std::span<Xy> points) const = 0;
};

struct GeodataModule {
    int abi;                                     // GeodataAbi of the build that made it
    size_t lineFileSize, crsInfoSize, errorSize; // sizeof of those there
    // The lines of the file at `path` (GeoJSON, KML, GPX, Shapefile, GeoPackage, DXF, CSV and
    // whatever else GDAL reads as vectors).
    bool (*readLines)(const std::string& path, LineFile& out, RoadError& error);
    // A coordinate system from the operator's text: "EPSG:n", a bare EPSG number, a PROJ string
    // or WKT.
    bool (*describeCrs)(const std::string& text, CrsInfo& out, RoadError& error);
    // The transformation from one coordinate system to another (definitions as describeCrs
    // gives); the caller owns it.
    CrsTransform* (*transform)(const std::string& from, const std::string& to, RoadError& error);
};

// Changes whenever what the module shares with the program changes in a way sizeof misses.
inline constexpr int GeodataAbi = 1;
inline constexpr char GeodataModuleName[] = "vyz_gdal.so";
inline constexpr char GeodataModuleEntry[] = "vyz_geodata";

// The geodata linked in, or else the module's, loaded on first use; nullptr with
// RoadFault::ModuleMissing in `error` when it cannot be loaded (the next call tries again).
const GeodataModule* Geodata(RoadError& error);

// The geodata of this build (geodata_linked.cpp); only where it is linked in.
extern const GeodataModule LinkedGeodata __attribute__((weak));

} // namespace vyz::road
