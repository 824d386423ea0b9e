// The functions behind the geodata module's table (geodata.h): GDAL's reading of lines and
// PROJ's coordinate systems. Only the module and builds that link them in see these.
#pragma once

#include "core/road/geodata.h"

namespace vyz::road {

bool ReadLinesThroughGdal(const std::string& path, LineFile& out, RoadError& error);
bool DescribeCrsThroughProj(const std::string& text, CrsInfo& out, RoadError& error);
CrsTransform* TransformThroughProj(const std::string& from, const std::string& to,
                                   RoadError& error);

} // namespace vyz::road
