// Lines from files through GDAL/OGR's C API: every vector format GDAL reads, the line strings of
// every layer (multi-part lines as their parts, curves as GDAL draws them in straight pieces), or,
// in a file of points only (a CSV of x/y or longitude/latitude columns, a layer of waypoints),
// the points in their order. GDAL's own messages are kept from standard error and come back in
// RoadError.
#include "core/road/geodata_backend.h"

#include <cerrno>
#include <cpl_conv.h>
#include <cpl_error.h>
#include <cstring>
#include <fcntl.h>
#include <gdal.h>
#include <memory>
#include <mutex>
#include <ogr_api.h>
#include <ogr_srs_api.h>
#include <strings.h>
#include <unistd.h>

namespace vyz::road {

namespace {

// GDAL's messages while a file is read go to its error state, not to standard error.
class QuietGdal {
public:
    QuietGdal() {
        CPLPushErrorHandler(CPLQuietErrorHandler);
        CPLErrorReset();
    }
    ~QuietGdal() { CPLPopErrorHandler(); }
    QuietGdal(const QuietGdal&) = delete;
    QuietGdal& operator=(const QuietGdal&) = delete;
};

using Dataset = std::unique_ptr<void, decltype(&GDALClose)>;

void addLines(OGRGeometryH g, std::vector<std::vector<Xy>>& lines, std::vector<Xy>& points) {
    switch (wkbFlatten(OGR_G_GetGeometryType(g))) {
    case wkbPoint:
        points.push_back({OGR_G_GetX(g, 0), OGR_G_GetY(g, 0)});
        return;
    case wkbLineString:
    case wkbLinearRing: {
        std::vector<Xy> part(size_t(OGR_G_GetPointCount(g)));
        for (int i = 0; i < int(part.size()); ++i)
            part[size_t(i)] = {OGR_G_GetX(g, i), OGR_G_GetY(g, i)};
        lines.push_back(std::move(part));
        return;
    }
    case wkbCircularString:
    case wkbCompoundCurve: {
        OGRGeometryH straight = OGR_G_GetLinearGeometry(g, 0, nullptr);
        if (straight) addLines(straight, lines, points);
        OGR_G_DestroyGeometry(straight);
        return;
    }
    case wkbMultiPoint:
    case wkbMultiLineString:
    case wkbMultiCurve:
    case wkbGeometryCollection:
        for (int i = 0; i < OGR_G_GetGeometryCount(g); ++i)
            addLines(OGR_G_GetGeometryRef(g, i), lines, points);
        return;
    default: // surfaces and the like are no centreline
        return;
    }
}

std::string wktOf(OGRSpatialReferenceH srs) {
    if (!srs) return {};
    char* wkt = nullptr;
    const char* options[] = {"FORMAT=WKT2_2019", nullptr};
    std::string out;
    if (OSRExportToWktEx(srs, &wkt, options) == OGRERR_NONE && wkt) out = wkt;
    CPLFree(wkt);
    return out;
}

// A CSV's columns that give points: longitude and latitude (WGS 84), or x and y in a system the
// file does not declare.
const char* const CsvOptions[] = {
    "X_POSSIBLE_NAMES=lon,long,longitude,lng,x,easting,east",
    "Y_POSSIBLE_NAMES=lat,latitude,y,northing,north",
    nullptr,
};

bool degreeColumns(OGRLayerH layer) {
    OGRFeatureDefnH definition = OGR_L_GetLayerDefn(layer);
    for (int i = 0; i < OGR_FD_GetFieldCount(definition); ++i) {
        const char* name = OGR_Fld_GetNameRef(OGR_FD_GetFieldDefn(definition, i));
        for (const char* degrees : {"lon", "long", "longitude", "lng"})
            if (strcasecmp(name, degrees) == 0) return true;
    }
    return false;
}

} // namespace

bool ReadLinesThroughGdal(const std::string& path, LineFile& out, RoadError& error) {
    out = {};
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = {RoadFault::CannotRead, path, std::strerror(errno)};
        return false;
    }
    ::close(fd);
    static std::once_flag registered;
    std::call_once(registered, GDALAllRegister);
    const QuietGdal quiet;
    const unsigned flags = GDAL_OF_VECTOR | GDAL_OF_READONLY;
    Dataset data(GDALOpenEx(path.c_str(), flags, nullptr, nullptr, nullptr), GDALClose);
    if (!data) {
        error = {RoadFault::UnknownFormat, path, CPLGetLastErrorMsg()};
        return false;
    }
    out.format = GDALGetDriverShortName(GDALGetDatasetDriver(data.get()));
    const bool csv = out.format == "CSV";
    if (csv) {
        data.reset(GDALOpenEx(path.c_str(), flags, nullptr, CsvOptions, nullptr));
        if (!data) {
            error = {RoadFault::UnknownFormat, path, CPLGetLastErrorMsg()};
            return false;
        }
    }

    // The lines of every layer; the points of the first layer that has any, for a file of points.
    std::vector<Xy> points;
    OGRLayerH pointLayer = nullptr, lineLayer = nullptr;
    for (int k = 0; k < GDALDatasetGetLayerCount(data.get()); ++k) {
        OGRLayerH layer = GDALDatasetGetLayer(data.get(), k);
        std::vector<Xy> layerPoints;
        const size_t linesBefore = out.parts.size();
        OGR_L_ResetReading(layer);
        while (OGRFeatureH feature = OGR_L_GetNextFeature(layer)) {
            if (OGRGeometryH g = OGR_F_GetGeometryRef(feature)) addLines(g, out.parts, layerPoints);
            OGR_F_Destroy(feature);
        }
        if (!lineLayer && out.parts.size() > linesBefore) lineLayer = layer;
        if (!pointLayer && !layerPoints.empty()) {
            pointLayer = layer;
            points = std::move(layerPoints);
        }
    }
    OGRLayerH source = lineLayer;
    if (out.parts.empty() && points.size() >= 2) {
        out.parts.push_back(std::move(points));
        source = pointLayer;
    }
    if (out.parts.empty()) {
        error = {RoadFault::NoLine, path, {}};
        return false;
    }
    out.crs = wktOf(OGR_L_GetSpatialRef(source));
    if (out.crs.empty() && csv && degreeColumns(source)) out.crs = "EPSG:4326";
    return true;
}

} // namespace vyz::road
