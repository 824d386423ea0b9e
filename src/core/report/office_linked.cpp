/*
 * Lists this build's three office exporters with the values the loader compares.
 */
#include "core/report/office_formats.h"

namespace vyz::report {

const OfficeExporters LinkedOffice{OfficeAbi, sizeof(PreparedReport), ExportXlsx, ExportOds,
                                   ExportOdt};

} // namespace vyz::report
