// The program's two report layouts and their binding to the measurement table: the value
// callback that answers every bracketed name from the table (read by column position, so a
// column the operator moved prints where it now stands; the window's table or the converter's
// table of decoded records) and the data set's callbacks that count
// the table's data rows.
#pragma once

#include "core/output/cell_reader.h"
#include "core/record/archive_record.h"
#include "core/report/report_engine.h"
#include "core/session/columns.h"
#include "core/session/measurement_session.h"

#include <span>
#include <vector>

namespace vyz {

// The plain layout (A4 portrait, 8 columns) and the coordinates layout (A4 landscape, 10). With
// derived columns (those whose report width is not 0) both are landscape: the derived columns
// follow the table's own, and every column's width is shared out of the page's in proportion to
// the widths of the layout without them and of the derived columns, the texts smaller as the
// columns narrow.
report::ReportLayout PlainReportLayout(std::span<const DerivedColumn> derived = {});
report::ReportLayout GpsReportLayout(std::span<const DerivedColumn> derived = {});

// The two halves of the table's date-and-time cell " 9:05:07 ( 3 мар 2020)": the time with the
// blank in front of the parenthesis (" 9:05:07 "), and the date inside the parentheses
// (" 3 мар 2020"). A deleted record's suffix after the parenthesis stays with the date
// (" 3 мар 2020 - удалена"), so the report still shows that the record was deleted.
QString ReportTimeOf(const QString& cell);
QString ReportDateOf(const QString& cell);

class ReportBinding {
public:
    // `derived`: the columns the table shows after its own (the session's derived columns);
    // their cells are read from the table's last columns, their headings are the columns' titles
    // and units in the report's language. None: the layouts are the program's two as they are.
    explicit ReportBinding(const CellReader& table, std::span<const DerivedColumn> derived = {});
    ReportBinding(const ReportBinding&) = delete;
    ReportBinding& operator=(const ReportBinding&) = delete;

    report::Report frxReport1;   // plain layout
    report::Report frxReportGPS; // coordinates layout
    report::UserDataSet frxUserDataSet1;

    // The layout of the table's current layout.
    report::Report& CurrentReport() {
        return ReportFor(MeasurementSession::Instance().Coordinates());
    }
    report::Report& ReportFor(bool coordinates) { return coordinates ? frxReportGPS : frxReport1; }

    void frxReport1GetValue(const QString& name, QString& value);
    void frxUserDataSet1First();
    void frxUserDataSet1CheckEOF(bool& eof);

private:
    const CellReader& grid_;
    std::vector<DerivedColumn> derived_;
};

} // namespace vyz
