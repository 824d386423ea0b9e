// The field sheet of a sampling plan, printed by the report engine: the project, the lot, the
// plan's seed and coordinate system, and one row per sublot with its stations, the planned test's
// station and offset, its position in the project's coordinate system and in WGS 84, and blank
// boxes for the reading's number and a note, filled in on the road.
#pragma once

#include "core/report/prepared_report.h"
#include "core/report/report_engine.h"
#include "core/road/geodata.h"
#include "core/road/sampling.h"
#include "core/road/station_text.h"

#include <QString>

namespace vyz {

struct FieldSheetInput {
    QString project, lot;     // empty: not printed
    road::CrsInfo crs;        // the project's coordinate system (the road frame's)
    road::StationStyle style; // the station notation (the settings file's: ReadStationStyle())
};

// The field sheet as a report of the engine (A4 landscape), for the preview window, whose page
// setup prepares it anew, and the exporters: `Report().PrepareReport()` first.
class FieldSheet {
public:
    FieldSheet(road::SamplingPlan plan, FieldSheetInput input, int lang);
    FieldSheet(const FieldSheet&) = delete;
    FieldSheet& operator=(const FieldSheet&) = delete;

    report::Report& Report() { return report_; }

private:
    void value(const QString& name, QString& value) const;

    road::SamplingPlan plan_;
    FieldSheetInput input_;
    int lang_;
    report::UserDataSet rows_;
    report::Report report_;
};

// The field sheet's pages in language `lang` (0 Russian, 1 English), for ExportReport or a
// Report's prepared pages.
report::PreparedReport PrepareFieldSheet(const road::SamplingPlan& plan,
                                         const FieldSheetInput& input, int lang);

} // namespace vyz
