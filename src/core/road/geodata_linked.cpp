/*
 * Fills the geodata table with the GDAL and PROJ functions linked straight into this build.
 */
#include "core/road/geodata_backend.h"

namespace vyz::road {

const GeodataModule LinkedGeodata{GeodataAbi,          sizeof(LineFile),     sizeof(CrsInfo),
                                  sizeof(RoadError),   ReadLinesThroughGdal, DescribeCrsThroughProj,
                                  TransformThroughProj};

} // namespace vyz::road
