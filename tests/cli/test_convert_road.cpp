// vyz-convert's road run as processes: the plan command's CSV, GPX and KML (read back by gpsbabel
// and ogr2ogr) and its field sheet (read back by poppler), the station columns --centreline adds
// to a measurement file's CSV, maps and report (compared with the road's own computation of the
// same records, which test_road checks against independent figures), the exit codes and the
// words of every refusal, and the geodata module loaded only when a centreline is used.
#include "core/platform/paths.h"
#include "core/road/road_frame.h"
#include "core/road/station_text.h"
#include "core/session/measurement_file.h"
#include "support/records.h"
#include "support/reference_figures.h"
#include "support/test_files.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>

using namespace vyz;
using namespace vyz::road;
using namespace testsupport;
using namespace reference;

namespace {

// Builds a GeoJSON LineString from the first two points of the first straight part, each
// coordinate printed with 17 significant digits so the double reads back unchanged and the
// converter sees the same line as the in-process RoadFrame.
QByteArray straightLine() {
    const Part& p = straight_parts[0];
    return QStringLiteral("{\"type\":\"LineString\",\"coordinates\":[[%1,%2],[%3,%4]]}")
        .arg(p[0].x, 0, 'g', 17)
        .arg(p[0].y, 0, 'g', 17)
        .arg(p[1].x, 0, 'g', 17)
        .arg(p[1].y, 0, 'g', 17)
        .toUtf8();
}

// With -layout, pdftotext keeps each table row on one line of text, which the row patterns below
// rely on; "-" sends the text to standard output.
QString PdfText(const QString& pdf) {
    return RunProcess("pdftotext", {"-layout", pdf, "-"}).out;
}

// An empty or non-numeric cell gives NaN rather than 0, so a missing value can never pass as a
// zero station or offset, and any fabs(...) < tolerance check against it fails.
double numberOf(const QString& text) {
    bool ok = false;
    const double v = text.toDouble(&ok);
    return ok ? v : NAN;
}

} // namespace

// Runs the built converter as a separate process against files made in a temporary folder, and
// checks its output against RoadFrame computations and external readers.
class TestConvertRoad : public QObject {
    Q_OBJECT

    QTemporaryDir dir_, bare_;
    // Absolute paths of the copied converter, the GeoJSON centreline and the serialized lot, all
    // inside dir_.
    QString converter_, line_, lot_;
    // The lot's records in archive order: one per straight probe, numbered from 1, then record 50
    // with no position.
    std::vector<ArchiveRecord> records_;

    QString path(const QString& name) const { return dir_.filePath(name); }
    // Every run goes through the copy in dir_/bin, so the module and the settings file beside it
    // are the ones it finds.
    ProcessRun convert(const QStringList& args) const { return RunProcess(converter_, args); }

private slots:
    void initTestCase() {
        // bare_ stays empty until gdalNotLinked puts a lone converter there, away from the module.
        QVERIFY(dir_.isValid() && bare_.isValid());
        // The converter with its module, as installed beside each other in a portable folder.
        converter_ = path("bin/vyz-convert");
        QVERIFY(QDir().mkpath(path("bin")));
        // VYZ_CONVERT and VYZ_GDAL_MODULE name the built files; copying them side by side
        // reproduces the portable layout the converter searches for its module.
        QVERIFY(QFile::copy(VYZ_CONVERT, converter_));
        QVERIFY(QFile::copy(VYZ_GDAL_MODULE, path("bin/vyz_gdal.so")));
        // Points this process's program paths at the same bin folder the converter copy runs from.
        InitProgramPaths(path("bin").toStdString());
        line_ = path("line.geojson");
        QVERIFY(WriteFile(line_, straightLine()));
        // A record at each probe of the straight line, one without a position, one 1.5 km off.
        int number = 1;
        // Numbering starts at 1 and follows the probe order, so record number n belongs to
        // straight_probes[n - 1]; the map and GPX checks turn numbers back into indices this way.
        for (const Probe& p : straight_probes)
            records_.push_back(MakeRecord({.number = number++,
                                           .second = 5,
                                           .minute = 4,
                                           .hour = 3,
                                           .day = 2,
                                           .month = 1,
                                           .year = 24,
                                           .density = 2300,
                                           .refDensity = 2400,
                                           .latitude = CoordinateField(p.lat),
                                           .longitude = CoordinateField(p.lon)}));
        // Only a number and a date are set, so this record has no coordinates; every station check
        // expects its cells empty and the maps to leave it out.
        records_.push_back(MakeRecord({.number = 50, .day = 2, .month = 1, .year = 24}));
        // A file that already exists, for the "output exists" refusal, which must fail rather than
        // overwrite it.
        QVERIFY(WriteFile(path("exists.csv"), "kept\n"));
        lot_ = path("lot.vyz");
        // The whole lot, including the positionless record, is serialized into one archive that
        // most tests convert.
        const auto bytes = SerializeArchive(records_.data(), int(records_.size()), true);
        QVERIFY(WriteFile(lot_, QByteArray(reinterpret_cast<const char*>(bytes.data()),
                                           qsizetype(bytes.size()))));
    }

    // The converter starts without GDAL and PROJ: they come with the module only.
    void gdalNotLinked() {
        // ldd lists the shared libraries the converter loads at start; libgdal or libproj there
        // would mean the geodata libraries are linked in rather than loaded with the module.
        const ProcessRun ldd = RunProcess("ldd", {converter_});
        QCOMPARE(ldd.code, 0);
        QVERIFY2(!ldd.out.contains("libgdal") && !ldd.out.contains("libproj"), qPrintable(ldd.out));
        // Without the module every conversion but the road's still runs.
        const QString alone = bare_.filePath("vyz-convert");
        QVERIFY(QFile::copy(converter_, alone));
        ProcessRun r = RunProcess(alone, {"--format", "csv", lot_, "-o", path("alone.csv")});
        QCOMPARE(r.code, 0);
        r = RunProcess(alone,
                       {"--lang", "en", "--centreline", line_, lot_, "-o", path("alone2.csv")});
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains("cannot load the geodata module vyz_gdal.so"), qPrintable(r.err));
        QVERIFY(!QFile::exists(path("alone2.csv")));
    }

    // Station, station text, offset and beyond-the-ends columns for each record, in the table's
    // order, as the road computes them; the settings choose the notation and the CSV's form.
    void stationColumns() {
        const QString csv = path("stations.csv");
        const ProcessRun r = convert(
            {"--lang", "en", "--centreline", line_, "--start-station", "1200", lot_, "-o", csv});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        // One record of the lot has no position: its coordinate and station cells stay empty.
        QCOMPARE(r.err, QString("vyz-convert: %1: records without a position, coordinate cells "
                                "left empty: 1\n")
                            .arg(lot_));
        // The first row is the header; the station columns are found by name, so their position
        // among the table's columns is not fixed.
        QList<QStringList> rows = ParseCsv(QString::fromUtf8(ReadAll(csv)));
        const QStringList head = rows.takeFirst();
        const int station = head.indexOf("Station, m");
        QVERIFY(station > 0);
        QCOMPARE(head.mid(station, 4),
                 QStringList({"Station, m", "Station", "Offset, m", "Beyond the line's ends, m"}));
        QCOMPARE(head.last(), QString("Deleted"));
        QCOMPARE(rows.size(), qsizetype(records_.size()));

        RoadError error;
        // The road is opened in this process with no second setting and start station 1200,
        // matching the converter's --start-station, so its Locate results are the figures each
        // converted cell must equal.
        const auto frame = RoadFrame::Open(line_.toStdString(), {}, 1200, error);
        QVERIFY(frame);
        const auto at = frame->Locate(records_);
        for (int row = 0; row < rows.size(); ++row) {
            // The CSV lists the newest record first, so row 0 is the last record in records_
            // (record 50, with no position) and the last row is record 1.
            const size_t i = records_.size() - 1 - size_t(row); // newest first
            const QStringList& cells = rows[row];
            QCOMPARE(cells[0], QString::number(records_[i].RecordNo));
            // at[i] is empty for a record the road cannot place; here that is record 50, whose
            // four station cells must all be blank.
            if (!at[i]) {
                QCOMPARE(cells.mid(station, 4), QStringList({"", "", "", ""}));
                continue;
            }
            // The CSV keeps two decimals, so the computed station is rounded the same way; for
            // example 1209.996 becomes 1210.00.
            QCOMPARE(numberOf(cells[station]), std::round(at[i]->station * 100) / 100);
            QCOMPARE(cells[station + 1].toStdString(),
                     StationText(at[i]->station, StationStyle{}, 1));
            QCOMPARE(numberOf(cells[station + 2]), std::round(at[i]->offset * 100) / 100);
            // The instrument keeps positions to 1/65536 minute: within 3 cm of the probes.
            const Probe& p = straight_probes[i];
            QVERIFY(std::fabs(at[i]->station - p.station) < 0.03);
            QVERIFY(std::fabs(at[i]->offset - p.offset) < 0.03);
            const QString beyond = cells[station + 3];
            // The beyond column is empty for a probe along the line and signed otherwise: negative
            // before the start, positive past the end.
            if (p.reach == Reach::Along)
                QCOMPARE(beyond, QString());
            else
                QVERIFY(std::fabs(numberOf(beyond) -
                                  (p.reach == Reach::BeforeStart ? -p.beyond : p.beyond)) < 0.03);
        }

        // Kilometre notation, semicolons and decimal commas from the settings file, in Russian.
        QVERIFY(WriteFile(path("bin/Vyz.ini"),
                          "[Export]\nCsvSeparator=semicolon\nCsvDecimal=comma\n"
                          "[Road]\nStationNotation=km\n"));
        // Same run as above but with the settings file in place, so only notation, separator,
        // decimal mark and language differ.
        const ProcessRun ru = convert({"--lang", "ru", "--centreline", line_, "--start-station",
                                       "1200", lot_, "-o", path("stations_ru.csv")});
        // Removed before the checks so a failing comparison cannot leave these settings to change
        // the later tests' output.
        QVERIFY(QFile::remove(path("bin/Vyz.ini")));
        QCOMPARE(ru.code, 0);
        const QString text = QString::fromUtf8(ReadAll(path("stations_ru.csv")));
        // Russian headings joined by semicolons, confirming both the separator setting and the
        // translated column names.
        QVERIFY(text.contains(";Пикетаж, м;Пикет;Смещение, м;За концами оси, м;"));
        // Record 2 (10 m from the start, 3.5 m right) as "км 1+210,0".
        QVERIFY2(text.contains(QRegularExpression(
                     "\r\n2;[^\r]*;(1209,9\\d|1210,0\\d);км 1\\+210,0;3,[45]\\d;;")),
                 qPrintable(text));
    }

    // A record far from the line has no station: said, its cells empty, the file still
    // written, and the exit code 1.
    void farRecord() {
        // A copy, so records_ keeps its positions for the tests that follow.
        std::vector<ArchiveRecord> records = records_;
        const Probe& p = straight_probes[2];
        // Adding 1500 / 111300 degrees moves record 3's latitude about 1.5 km north, since a
        // degree of latitude spans about 111.3 km.
        records[2].Latitude = CoordinateField(p.lat + 1500 / 111300.0);
        const auto bytes = SerializeArchive(records.data(), int(records.size()), true);
        const QString far = path("far.vyz");
        QVERIFY(WriteFile(
            far, QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()))));
        const ProcessRun r =
            convert({"--lang", "en", "--centreline", line_, far, "-o", path("far.csv")});
        QCOMPARE(r.code, 1);
        // The pattern accepts a reported distance from 1200 to 1399 m, a range narrower than the
        // shift itself, and requires the 1000 m limit and the record's number in the message.
        QVERIFY2(QRegularExpression("far.vyz: record 3 lies 1[23]\\d\\d m from the centreline, "
                                    "farther than 1000 m: it has no station")
                     .match(r.err)
                     .hasMatch(),
                 qPrintable(r.err));
        const QString text = QString::fromUtf8(ReadAll(path("far.csv")));
        // Record 3's row still appears, ending in a run of empty cells, so the file is written
        // despite exit code 1.
        QVERIFY(text.contains(QRegularExpression("\r\n3,[^\r]*,,,,,\r\n")));
    }

    // The report of the same file carries each record's station and offset after the table's
    // own columns, headed in the report's language, as poppler reads the PDF.
    void stationsInReport() {
        // Skipped rather than failed on machines without pdftotext.
        if (!HaveProgram("pdftotext")) QSKIP("poppler-utils is not installed");
        RoadError error;
        const auto frame = RoadFrame::Open(line_.toStdString(), {}, 1200, error);
        QVERIFY(frame);
        const auto at = frame->Locate(records_);
        // Pass 0 writes the Russian report and pass 1 the English one; the same index chooses the
        // station notation language below.
        for (int lang = 0; lang < 2; ++lang) {
            const QString pdf = path(QString("stations_%1.pdf").arg(lang));
            const ProcessRun r = convert({"--lang", lang ? "en" : "ru", "--centreline", line_,
                                          "--start-station", "1200", lot_, "-o", pdf});
            QVERIFY2(r.code == 0, qPrintable(r.err));
            const QString text = PdfText(pdf);
            // "Offset, m" may wrap in its narrow heading box: its words are there.
            const QStringList headings = lang ? QStringList{"Station", "Offset", "Beyond the"}
                                              : QStringList{"Пикет", "Смещение", "За концами"};
            for (const QString& heading : headings)
                QVERIFY2(text.contains(heading), qPrintable(text));
            // The station in metres is the CSV's: the report prints its notation only.
            QVERIFY(!text.contains(lang ? "Station, m" : "Пикетаж"));
            for (size_t i = 0; i < records_.size(); ++i) {
                if (!at[i]) continue;
                // The test expects a decimal comma in both languages' reports.
                const char decimal = ',';
                const QString station =
                    QString::fromStdString(StationText(at[i]->station, StationStyle{}, lang));
                QString offset = QString::number(at[i]->offset, 'f', 2);
                offset.replace('.', decimal);
                // A tiny negative offset formats as "-0,00"; the report is expected to print it as
                // "0,00".
                if (offset == "-0,00") offset = "0,00";
                // One line of the table: the record's number first, its station and offset later.
                const QRegularExpression row(QString("(^|\n)\\s*%1\\s[^\n]*%2\\s+%3(\\s|$)")
                                                 .arg(records_[i].RecordNo)
                                                 .arg(QRegularExpression::escape(station),
                                                      QRegularExpression::escape(offset)));
                QVERIFY2(row.match(text).hasMatch(), qPrintable(QString("record %1: %2 %3\n%4")
                                                                    .arg(records_[i].RecordNo)
                                                                    .arg(station, offset, text)));
            }
        }
    }

    // GeoJSON, KML and GPX carry each positioned record's station and offset: ogr2ogr reads the
    // GeoJSON's and KML's properties, gpsbabel the GPX waypoint's description.
    void stationsInMaps() {
        RoadError error;
        const auto frame = RoadFrame::Open(line_.toStdString(), {}, 1200, error);
        QVERIFY(frame);
        const auto at = frame->Locate(records_);
        // All three map formats are written before the checks so a missing ogr2ogr only skips the
        // reading, not the conversion.
        for (const char* f : {"geojson", "kml", "gpx"}) {
            const ProcessRun r = convert({"--lang", "en", "--centreline", line_, "--start-station",
                                          "1200", lot_, "-o", path(QString("stations.%1").arg(f))});
            QVERIFY2(r.code == 0, qPrintable(r.err));
        }
        if (!HaveProgram("ogr2ogr")) QSKIP("gdal-bin is not installed");
        for (const char* f : {"geojson", "kml"}) {
            const QString csv = path(QString("stations_%1.csv").arg(f));
            // Removed first, since the CSV driver does not overwrite an existing file.
            QFile::remove(csv);
            const ProcessRun r =
                RunProcess("ogr2ogr", {"-f", "CSV", csv, path(QString("stations.%1").arg(f))});
            QVERIFY2(r.code == 0, qPrintable(r.err));
            QList<QStringList> rows = ParseCsv(QString::fromUtf8(ReadAll(csv)));
            const QStringList head = rows.takeFirst();
            // ogr2ogr turns each feature's properties into columns, looked up by their names in
            // the converter's output.
            const int record = head.indexOf("record"), station = head.indexOf("station"),
                      text = head.indexOf("station_text"), offset = head.indexOf("offset"),
                      beyond = head.indexOf("beyond");
            QVERIFY2(record >= 0 && station >= 0 && text >= 0 && offset >= 0 && beyond >= 0,
                     qPrintable(head.join(',')));
            // The positionless record is left out of the map files, so one feature fewer than
            // records.
            QCOMPARE(rows.size(), qsizetype(records_.size() - 1)); // one has no position
            for (const QStringList& row : rows) {
                const int number = row[record].toInt();
                // The record property gives the number, and numbers start at 1, so number n is
                // index n - 1; the check on the next line fails for any number without a located
                // record.
                const size_t i = size_t(number - 1);
                QVERIFY(i < records_.size() && at[i]);
                QCOMPARE(numberOf(row[station]), std::round(at[i]->station * 100) / 100);
                QCOMPARE(row[text].toStdString(), StationText(at[i]->station, StationStyle{}, 1));
                QCOMPARE(numberOf(row[offset]), std::round(at[i]->offset * 100) / 100);
                const Probe& p = straight_probes[i];
                if (p.reach == Reach::Along)
                    QCOMPARE(row[beyond], QString());
                else
                    QVERIFY(std::fabs(numberOf(row[beyond]) -
                                      (p.reach == Reach::BeforeStart ? -p.beyond : p.beyond)) <
                            0.03);
            }
        }
        if (!HaveProgram("gpsbabel")) QSKIP("gpsbabel is not installed");
        // unicsv writes the waypoints as a CSV with named columns to standard output.
        const ProcessRun r = RunProcess(
            "gpsbabel", {"-i", "gpx", "-f", path("stations.gpx"), "-o", "unicsv", "-F", "-"});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QList<QStringList> points = ParseCsv(r.out);
        const QStringList head = points.takeFirst();
        const int name = head.indexOf("Name"), desc = head.indexOf("Description");
        QVERIFY2(name >= 0 && desc >= 0, qPrintable(head.join(',')));
        QCOMPARE(points.size(), qsizetype(records_.size() - 1));
        for (const QStringList& point : points) {
            const size_t i = size_t(point[name].toInt() - 1);
            QVERIFY(i < records_.size() && at[i]);
            // The GPX description uses decimal commas for both station and offset, and "-0,00"
            // becomes "0,00" as in the report; contains() lets other text precede this part.
            const QString expected =
                QString("; Station, m: %1; Station: %2; Offset, m: %3")
                    .arg(QString::number(std::round(at[i]->station * 100) / 100, 'f', 2)
                             .replace('.', ','),
                         QString::fromStdString(StationText(at[i]->station, StationStyle{}, 1)),
                         QString::number(std::round(at[i]->offset * 100) / 100, 'f', 2)
                             .replace('.', ',')
                             .replace("-0,00", "0,00"));
            QVERIFY2(point[desc].contains(expected), qPrintable(point[desc] + " / " + expected));
        }
    }

    // The plan's field sheet, written by the report engine: poppler reads from its PDF the
    // project, the lot, the seed, the coordinate system and every sublot's station, offset and
    // positions as the CSV plan of the same seed gives them, in both languages.
    void fieldSheet() {
        if (!HaveProgram("pdftotext")) QSKIP("poppler-utils is not installed");
        // Both languages share these arguments, so the CSV and the PDF of each pass come from the
        // same seed and give the same 12 sublots.
        const QStringList args{"plan",
                               "--centreline",
                               line_,
                               "--sublots",
                               "12",
                               "--seed",
                               "4242",
                               "--strip",
                               "-3.5:3.5",
                               "--clearance",
                               "0.3",
                               "--start-station",
                               "1200",
                               "--project",
                               "Ring road 7",
                               "--lot",
                               "Lot 12 / binder"};
        for (int lang = 0; lang < 2; ++lang) {
            const QString l = lang ? "en" : "ru";
            const QString csv = path("sheet_" + l + ".csv"), pdf = path("sheet_" + l + ".pdf");
            ProcessRun r = convert(QStringList{"--lang", l} + args + QStringList{"-o", csv});
            QVERIFY2(r.code == 0, qPrintable(r.err));
            r = convert(QStringList{"--lang", l} + args + QStringList{"-o", pdf});
            QVERIFY2(r.code == 0, qPrintable(r.err));
            const QString text = PdfText(pdf);
            // The coordinate system string is checked unchanged in both languages.
            for (const QString& words :
                 {QString(lang ? "Sampling plan" : "План мест испытаний"),
                  QString(lang ? "Project: Ring road 7" : "Объект: Ring road 7"),
                  QString(lang ? "Lot: Lot 12 / binder" : "Лот: Lot 12 / binder"),
                  QString(lang ? "Seed: 4242" : "Начальное число: 4242"),
                  QString("EPSG:32637 (WGS 84 / UTM zone 37N)")})
                QVERIFY2(text.contains(words), qPrintable(words + "\n" + text));
            QList<QStringList> plan = ParseCsv(QString::fromUtf8(ReadAll(csv)));
            // Drops the header; the remaining rows are the sublots the sheet must show.
            plan.removeFirst();
            QCOMPARE(plan.size(), 12);
            // The Russian sheet prints a decimal comma, so the CSV's points are changed to commas
            // before matching on pass 0.
            const QString decimal = lang ? "." : ",";
            for (const QStringList& c : plan) {
                // Sublot, its stations, the station, offset, X, Y, latitude and longitude.
                const QString station = c[4];
                const QString offset = QString(c[5]).replace(".", decimal);
                const QString x = QString(c[6]).replace(".", decimal);
                const QString y = QString(c[7]).replace(".", decimal);
                const QString lat = QString(c[8]).replace(".", decimal);
                const QString lon = QString(c[9]).replace(".", decimal);
                // Each cell is escaped and joined by "[^\n]*", so the sublot number must start a
                // line followed by its station, offset, X, Y, latitude and longitude in this order
                // on that one line.
                QString pattern = QString("(^|\n)\\s*%1\\s[^\n]*").arg(c[0]);
                for (const QString& cell : {station, offset, x, y, lat, lon})
                    pattern += QRegularExpression::escape(cell) + "[^\n]*";
                QVERIFY2(QRegularExpression(pattern).match(text).hasMatch(),
                         qPrintable(c.join(' ') + "\n" + text));
            }
        }
        // Another report format: the text export holds the same rows.
        const ProcessRun r =
            convert(QStringList{"--lang", "en"} + args + QStringList{"-o", path("sheet.txt")});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        const QString txt = QString::fromUtf8(ReadAll(path("sheet.txt")));
        // The text export carries the seed and a "Record No." heading.
        QVERIFY(txt.contains("Seed: 4242") && txt.contains("Record No."));
    }

    // The same seed gives the same plan, byte for byte; the CSV holds one row per sublot with
    // the seed and the system beside it.
    void planCsv() {
        // With --lot-start 2000 and --lot-length 1600 split into 8 sublots, each sublot spans 200
        // m: sublot 1 is 2000–2200, sublot 8 is 3400–3600.
        const QStringList args{"--lang",   "en",
                               "plan",     "--centreline",
                               line_,      "--sublots",
                               "8",        "--seed",
                               "77",       "--strip",
                               "-3.5:3.5", "--clearance",
                               "0.3:0.5",  "--start-station",
                               "1200",     "--lot-start",
                               "2000",     "--lot-length",
                               "1600"};
        ProcessRun r = convert(args + QStringList{"-o", path("plan1.csv")});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        r = convert(args + QStringList{"-o", path("plan2.csv")});
        QCOMPARE(r.code, 0);
        const QByteArray bytes = ReadAll(path("plan1.csv"));
        // Two runs with seed 77 must write identical bytes, which also rules out timestamps or
        // other run-dependent content in the CSV.
        QCOMPARE(ReadAll(path("plan2.csv")), bytes);
        QList<QStringList> rows = ParseCsv(QString::fromUtf8(bytes));
        QCOMPARE(rows.takeFirst(),
                 QStringList({"Sublot", "From, m", "To, m", "Station, m", "Station", "Offset, m",
                              "X (easting)", "Y (northing)", "Latitude, °", "Longitude, °", "Seed",
                              "Coordinate system"}));
        QCOMPARE(rows.size(), 8);
        // The same plan drawn here, on the same road.
        RoadError error;
        const auto frame = RoadFrame::Open(line_.toStdString(), {}, 1200, error);
        QVERIFY(frame);
        // Mirrors the command-line arguments field by field; the start station was already given
        // to Open.
        PlanRequest request;
        request.sublots = 8;
        request.seed = 77;
        request.stripFrom = -3.5;
        request.stripTo = 3.5;
        request.clearFrom = 0.3;
        request.clearTo = 0.5;
        request.lotStart = 2000;
        request.lotLength = 1600;
        SamplingPlan plan;
        // Plan fills plan.points in sublot order; these figures come from the same seed as the
        // converter's run.
        QVERIFY(frame->Plan(request, plan, error));
        for (int i = 0; i < 8; ++i) {
            const QStringList& c = rows[i];
            const PlannedPoint& p = plan.points[size_t(i)];
            QCOMPARE(c[0].toInt(), i + 1);
            QCOMPARE(numberOf(c[1]), 2000 + 200.0 * i);
            QCOMPARE(numberOf(c[2]), 2000 + 200.0 * (i + 1));
            QCOMPARE(numberOf(c[3]), std::round(p.station * 100) / 100);
            QVERIFY(numberOf(c[3]) >= numberOf(c[1]) && numberOf(c[3]) <= numberOf(c[2]));
            // The strip -3.5:3.5 narrowed by the clearance 0.3:0.5 leaves offsets from -3.5 + 0.3
            // = -3.2 to 3.5 - 0.5 = 3.0.
            QVERIFY(numberOf(c[5]) >= -3.2 && numberOf(c[5]) <= 3.0);
            QVERIFY(std::fabs(numberOf(c[6]) - p.position.x) < 0.001);
            // Latitude must match to 1e-9 degrees, a small fraction of a millimetre on the ground.
            QVERIFY(std::fabs(numberOf(c[8]) - p.latitude) < 1e-9);
            QCOMPARE(c[10], QString("77"));
            QCOMPARE(c[11], QString("EPSG:32637 (WGS 84 / UTM zone 37N)"));
        }
    }

    // The GPX and KML plans read back by the map programs' readers: a waypoint per sublot where
    // the CSV plan puts it, and the centreline.
    void planMaps() {
        // The centreline here is given by two latitude,longitude ends instead of a file.
        const QStringList args{"--lang", "en",          "plan",      "--from", "55.75,37.6",
                               "--to",   "55.76,37.62", "--sublots", "4",      "--seed",
                               "5",      "--strip",     "0:3.75"};
        for (const char* f : {"csv", "gpx", "kml"}) {
            const ProcessRun r = convert(args + QStringList{"-o", path(QString("map.%1").arg(f))});
            QVERIFY2(r.code == 0, qPrintable(r.err));
        }
        QList<QStringList> plan = ParseCsv(QString::fromUtf8(ReadAll(path("map.csv"))));
        plan.removeFirst();
        // The CSV plan is the reference the GPX and KML readings are compared with, columns 8 and
        // 9 being latitude and longitude.
        QCOMPARE(plan.size(), 4);

        if (!HaveProgram("gpsbabel")) QSKIP("gpsbabel is not installed");
        ProcessRun r =
            RunProcess("gpsbabel", {"-i", "gpx", "-f", path("map.gpx"), "-o", "unicsv", "-F", "-"});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QList<QStringList> points = ParseCsv(r.out);
        const QStringList head = points.takeFirst();
        const int lat = head.indexOf("Latitude"), lon = head.indexOf("Longitude"),
                  name = head.indexOf("Name");
        QVERIFY(lat >= 0 && lon >= 0 && name >= 0);
        QCOMPARE(points.size(), 4);
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(points[i][name], QString::number(i + 1));
            QVERIFY(std::fabs(numberOf(points[i][lat]) - numberOf(plan[i][8])) < 1e-6);
            QVERIFY(std::fabs(numberOf(points[i][lon]) - numberOf(plan[i][9])) < 1e-6);
        }
        // -t reads the GPX tracks instead of waypoints: a header plus one row per point of the
        // centreline.
        r = RunProcess("gpsbabel",
                       {"-t", "-i", "gpx", "-f", path("map.gpx"), "-o", "unicsv", "-F", "-"});
        QCOMPARE(r.code, 0);
        QCOMPARE(ParseCsv(r.out).size(), 1 + 2); // the centreline's two ends

        if (!HaveProgram("ogr2ogr")) QSKIP("gdal-bin is not installed");
        QFile::remove(path("map_kml.csv"));
        // -where keeps only features with a sublot, leaving the centreline out; GEOMETRY=AS_XY
        // adds X and Y columns, which for KML are longitude and latitude.
        r = RunProcess("ogr2ogr", {"-f", "CSV", "-lco", "GEOMETRY=AS_XY", "-where",
                                   "sublot IS NOT NULL", path("map_kml.csv"), path("map.kml")});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QList<QStringList> kml = ParseCsv(QString::fromUtf8(ReadAll(path("map_kml.csv"))));
        const QStringList kmlHead = kml.takeFirst();
        const int x = kmlHead.indexOf("X"), y = kmlHead.indexOf("Y"),
                  sublot = kmlHead.indexOf("sublot"), seed = kmlHead.indexOf("seed");
        QVERIFY2(x >= 0 && y >= 0 && sublot >= 0 && seed >= 0, qPrintable(kmlHead.join(',')));
        QCOMPARE(kml.size(), 4);
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(kml[i][sublot], QString::number(i + 1));
            QCOMPARE(kml[i][seed], QString("5"));
            // Y is compared with the plan's latitude and X with its longitude.
            QVERIFY(std::fabs(numberOf(kml[i][y]) - numberOf(plan[i][8])) < 1e-6);
            QVERIFY(std::fabs(numberOf(kml[i][x]) - numberOf(plan[i][9])) < 1e-6);
        }
    }

    // Every refusal: its exit code and its words in both languages.
    void refusals_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("russian");
        // "@" markers are replaced by real paths in refusals(); "@line" stands for the centreline
        // and "@lot" for the lot archive.
        const QString line = QStringLiteral("@line");
        // Argument errors end with code 2, while failures found while reading files, systems or
        // lots end with code 1.
        QTest::newRow("no sublots") << QStringList{"plan", "--centreline", line, "-o", "@out.csv"}
                                    << 2 << "the number of sublots is not given (--sublots)"
                                    << "не задано число подучастков (--sublots)";
        QTest::newRow("no centreline")
            << QStringList{"plan", "--sublots", "3", "-o", "@out.csv"} << 2 << "no centreline given"
            << "не задана ось";
        QTest::newRow("bad sublots")
            << QStringList{"plan", "--centreline", line, "--sublots", "2.5", "-o", "@out.csv"} << 2
            << "invalid value \"2.5\" for --sublots"
            << "недопустимое значение \"2.5\"";
        QTest::newRow("plan as geojson")
            << QStringList{"plan", "--centreline", line, "--sublots", "2", "-o", "@out.geojson"}
            << 2
            << "a plan is written as csv, gpx, kml or as a field sheet in pdf, xlsx, ods, odt, "
               "rtf, html, txt, not \"geojson\""
            << "план записывается в csv, gpx, kml";
        QTest::newRow("unknown option")
            << QStringList{"plan", "--centreline", line, "--sublot", "2", "-o", "@out.csv"} << 2
            << "unknown option --sublot"
            << "неизвестный ключ --sublot";
        // This message contains a path, so it is resolved the same way as the arguments before
        // matching.
        QTest::newRow("no such centreline")
            << QStringList{"plan", "--centreline", "@nowhere.kml", "--sublots",
                           "2",    "-o",           "@out.csv"}
            << 1 << "cannot read @nowhere.kml: No such file or directory"
            << "не удается прочитать @nowhere.kml";
        QTest::newRow("unknown system")
            << QStringList{"plan", "--centreline", line,      "--crs", "EPSG:12345678", "--sublots",
                           "2",    "-o",           "@out.csv"}
            << 1 << "unknown coordinate system \"EPSG:12345678\": proj_create: crs not found"
            << "неизвестная система координат \"EPSG:12345678\"";
        QTest::newRow("lot off the line")
            << QStringList{"plan", "--centreline", line, "--lot-start", "4000",    "--lot-length",
                           "2000", "--sublots",    "2",  "-o",          "@out.csv"}
            << 1 << "the lot reaches beyond the centreline"
            << "участок выходит за пределы оси";
        // exists.csv was written in initTestCase; without --force it must be kept.
        QTest::newRow("output exists")
            << QStringList{"plan", "--centreline", line, "--sublots", "2", "-o", "@exists.csv"} << 1
            << "exists (--force replaces it)"
            << "уже существует (--force заменяет)";
        // Not a plan run: converting a lot with --crs but no --centreline is refused too.
        QTest::newRow("system without centreline")
            << QStringList{"--crs", "EPSG:32637", "@lot", "-o", "@out.csv"} << 2
            << "--crs and --start-station go with --centreline"
            << "действуют только с --centreline";
    }
    void refusals() {
        QFETCH(QStringList, args);
        QFETCH(int, code);
        QFETCH(QString, english);
        QFETCH(QString, russian);
        // "@line" and "@lot" must be replaced before the bare "@", otherwise "@line" would turn
        // into the folder path followed by "line".
        auto resolve = [&](QString text) {
            return text.replace("@line", line_)
                .replace("@lot", lot_)
                .replace("@", dir_.path() + "/");
        };
        for (QString& a : args)
            a = resolve(a);
        for (int lang = 0; lang < 2; ++lang) {
            // Each row runs in Russian, then English, with the same arguments.
            const ProcessRun r = convert(QStringList{"--lang", lang ? "en" : "ru"} + args);
            QCOMPARE(r.code, code);
            // The expected words are resolved as well, since some messages repeat a path given on
            // the command line.
            const QString expected = resolve(lang ? english : russian);
            QVERIFY2(r.err.contains(expected), qPrintable(r.err));
            // Checked after each language, so a refused run in either language must leave no
            // output file.
            QVERIFY(!QFile::exists(path("out.csv")) && !QFile::exists(path("out.pdf")) &&
                    !QFile::exists(path("out.geojson")));
        }
    }

    // Without a seed one is drawn, told, and kept in the plan.
    void drawnSeed() {
        const ProcessRun r = convert({"--lang", "en", "plan", "--centreline", line_, "--sublots",
                                      "2", "-o", path("drawn.csv")});
        QCOMPARE(r.code, 0);
        // The drawn seed is reported on standard error as "seed: " followed by digits.
        const QRegularExpressionMatch m = QRegularExpression("seed: (\\d+)").match(r.err);
        QVERIFY2(m.hasMatch(), qPrintable(r.err));
        const QList<QStringList> rows = ParseCsv(QString::fromUtf8(ReadAll(path("drawn.csv"))));
        // Row 1 is the first sublot and column 10 the Seed column, which must hold the reported
        // seed.
        QCOMPARE(rows[1][10], m.captured(1));
    }

    // The help names the road's options in both languages.
    void help() {
        for (const char* lang : {"ru", "en"}) {
            ProcessRun r = convert({"--lang", lang, "--help"});
            QCOMPARE(r.code, 0);
            QVERIFY(r.out.contains("--centreline") && r.out.contains("plan --help"));
            r = convert({"--lang", lang, "plan", "--help"});
            QCOMPARE(r.code, 0);
            // The plan's own help must include the --clearance option and the text "D3665".
            QVERIFY(r.out.contains("D3665") && r.out.contains("--clearance"));
        }
    }
};

// Runs the tests without a GUI application; the moc include supplies the Q_OBJECT code for a class
// declared in this .cpp file.
QTEST_GUILESS_MAIN(TestConvertRoad)
#include "test_convert_road.moc"
