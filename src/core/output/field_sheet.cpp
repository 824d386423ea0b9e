/*
 * Fills the report engine's field sheet for a sampling plan by answering its named value requests.
 * The constructor gives the report a landscape titled-table layout and makes the user data set
 * report one row per planned point when it starts. It also sends every value request to value(),
 * which reads the plan, the input and the current row. PrepareFieldSheet ensures the font
 * substitutions, prepares the report once and moves its pages out. Each text is a Russian and
 * English pair chosen by `lang`.
 */
#include "core/output/field_sheet.h"

#include "core/output/record_export.h"
#include "core/record/text_pair.h"
#include "core/report/report_fonts.h"

#include <QStringList>

namespace vyz {

namespace {

// Russian and English pairs whose %n places are filled by QString::arg in value().
const TextPair Title{"План мест испытаний (стратифицированная случайная выборка, ASTM D3665)",
                     "Sampling plan (stratified random sampling, ASTM D3665)"};
const TextPair Project{"Объект: %1", "Project: %1"};
const TextPair Lot{"Лот: %1", "Lot: %1"};
const TextPair System{"Система координат: %1", "Coordinate system: %1"};
const TextPair Seed{"Начальное число: %1 (тот же план - с тем же числом)",
                    "Seed: %1 (the same seed gives the same plan)"};
const TextPair Extent{"Пикеты лота: %1 - %2, подучастков: %3",
                      "The lot's stations: %1 to %2, %3 sublots"};
const TextPair Strip{"Полоса: от %1 до %2 м от оси (вправо +, влево -), отступ от кромок %3 и %4 м",
                     "Strip: %1 to %2 m from the centreline (right +, left -), kept %3 and %4 m "
                     "clear of its edges"};

// The table's columns: heading and width in mm (A4 landscape: 272 mm between the margins).
struct Column {
    TextPair heading;
    double widthMm;
};
// The order here is the index n of the engine's "H<n>" and "C<n>" values; the widths add up to 23
// + 40 + 28 + 23 + 4 × 28 + 20 + 26 = 272 mm.
const Column Columns[] = {
    {{"Подучасток", "Sublot"}, 23},      {{"Пикеты подучастка", "Sublot's stations"}, 40},
    {{"Пикет", "Station"}, 28},          {{"Смещение, м", "Offset, m"}, 23},
    {{"X (восток)", "X (easting)"}, 28}, {{"Y (север)", "Y (northing)"}, 28},
    {{"Широта, °", "Latitude, °"}, 28},  {{"Долгота, °", "Longitude, °"}, 28},
    {{"№ записи", "Record No."}, 20},    {{"Отметка", "Note"}, 26},
};

// A4 turned sideways is 297 mm wide; less the 20 mm left and 5 mm right margins, that leaves 272
// mm, exactly the columns' total width.
report::ReportLayout layout() {
    report::PageSettings page;
    page.orientation = QPageLayout::Landscape;
    page.paperMm = QSizeF(297, 210);
    page.marginsMm = QMarginsF(20, 10, 5, 10);
    QList<double> widths;
    for (const Column& c : Columns)
        widths << c.widthMm;
    // Rows with room to write in by hand.
    return report::TitledTableLayout(QStringLiteral("frxFieldSheet"), page, widths, 8);
}

QString tr(const TextPair& pair, int lang) {
    return QString::fromUtf8(pair.in(lang));
}

// A number by the table's `picture`, with the language's decimal separator.
QString fixed(double v, const char* picture, int lang) {
    // Language 0 (Russian) gets a decimal comma and any other a point; NumberText shapes the
    // digits by `picture`.
    return QString::fromStdString(NumberText(v, picture, lang == 0 ? ',' : '.'));
}
// Two places for offsets in metres, three for projected coordinates and nine for degrees.
constexpr char Metres[] = "#0.00", Units[] = "#0.000", Degrees[] = "#0.000000000";

QString stationText(double station, const road::StationStyle& style, int lang) {
    return QString::fromStdString(road::StationText(station, style, lang));
}

QString crsText(const road::CrsInfo& crs) {
    // Gives "code (name)", or the name alone when the system has no code.
    return QString::fromStdString(crs.code.empty() ? crs.name : crs.code + " (" + crs.name + ")");
}

} // namespace

FieldSheet::FieldSheet(road::SamplingPlan plan, FieldSheetInput input, int lang)
    : plan_(std::move(plan)), input_(std::move(input)), lang_(lang) {
    report_.layout = layout();
    // The row count is taken from the plan held here when the engine starts the data set. The
    // lambdas keep `this`, so the sheet must outlive the report's use and is not copyable.
    rows_.OnFirst = [this] { rows_.RangeEndCount = int(plan_.points.size()); };
    report_.dataSet = &rows_;
    report_.OnGetValue = [this](const QString& name, QString& v) { value(name, v); };
}

void FieldSheet::value(const QString& name, QString& v) const {
    if (name == QLatin1String("Title")) {
        v = tr(Title, lang_);
    } else if (name == QLatin1String("Info")) {
        const road::PlanRequest& r = plan_.request;
        QStringList lines;
        // An empty project or lot prints no line.
        if (!input_.project.isEmpty()) lines << tr(Project, lang_).arg(input_.project);
        if (!input_.lot.isEmpty()) lines << tr(Lot, lang_).arg(input_.lot);
        // The number of planned points is printed as the sublot count.
        lines << tr(Extent, lang_)
                     .arg(stationText(plan_.lotStart, input_.style, lang_),
                          stationText(plan_.lotEnd, input_.style, lang_))
                     .arg(plan_.points.size());
        // The strip's four figures in order are the strip's start, its end and then the two edge
        // clearances, each with two places.
        lines << tr(Strip, lang_)
                     .arg(fixed(r.stripFrom, Metres, lang_), fixed(r.stripTo, Metres, lang_),
                          fixed(r.clearFrom, Metres, lang_), fixed(r.clearTo, Metres, lang_));
        lines << tr(System, lang_).arg(crsText(input_.crs));
        lines << tr(Seed, lang_).arg(r.seed);
        // Everything goes out as one text, one line per item, in the order built above.
        v = lines.join(QLatin1Char('\n'));
    } else if (name.startsWith(QLatin1Char('H'))) {
        // "H3", for example, reads Columns[3]'s heading, "Offset, m" in English.
        v = tr(Columns[name.mid(1).toUInt()].heading, lang_);
    } else if (name.startsWith(QLatin1Char('C'))) {
        // The engine's current record number picks the point; outside the plan the value is left
        // as it came.
        const int row = rows_.RecNo;
        if (row < 0 || row >= int(plan_.points.size())) return;
        const road::PlannedPoint& p = plan_.points[size_t(row)];
        // Cases 0 to 7 follow Columns; 8 and 9, the record number and the note, get no text.
        switch (name.mid(1).toInt()) {
        case 0:
            v = QString::number(p.sublot);
            break;
        case 1:
            // The sublot's first and last stations, joined by " - ".
            v = stationText(p.from, input_.style, lang_) + QStringLiteral(" - ") +
                stationText(p.to, input_.style, lang_);
            break;
        case 2:
            v = stationText(p.station, input_.style, lang_);
            break;
        case 3:
            v = fixed(p.offset, Metres, lang_);
            break;
        case 4:
            v = fixed(p.position.x, Units, lang_);
            break;
        case 5:
            v = fixed(p.position.y, Units, lang_);
            break;
        case 6:
            v = fixed(p.latitude, Degrees, lang_);
            break;
        case 7:
            v = fixed(p.longitude, Degrees, lang_);
            break;
        default:
            break; // filled in on the road
        }
    }
}

report::PreparedReport PrepareFieldSheet(const road::SamplingPlan& plan,
                                         const FieldSheetInput& input, int lang) {
    // Font substitutions come first so the prepared pages are laid out with them.
    report::EnsureFontSubstitutions();
    FieldSheet sheet(plan, input, lang);
    sheet.Report().PrepareReport();
    // The pages are moved out before `sheet`, which owns the report, is destroyed at return.
    return std::move(sheet.Report().Prepared());
}

} // namespace vyz
