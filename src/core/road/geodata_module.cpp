// The entry of the geodata module: the only symbol it offers.
#include "core/road/geodata.h"

extern "C" __attribute__((visibility("default"))) const vyz::road::GeodataModule* vyz_geodata() {
    return &vyz::road::LinkedGeodata;
}
