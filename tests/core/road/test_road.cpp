// The road's geometry against figures computed without the program: stations and offsets of
// probes beside straight, curved and multi-part centrelines, in WGS 84 and in projected systems,
// read from files GDAL reads (made here by hand and by ogr2ogr); the station notation; sampling
// plans (reproducible, inside their sublots and the usable width, uniform); readings matched to
// a plan; and the clear words for files and systems that cannot be used.
#include "core/platform/ini_file.h"
#include "core/platform/paths.h"
#include "core/road/centreline.h"
#include "core/road/geodata.h"
#include "core/road/road_frame.h"
#include "core/road/sampling.h"
#include "core/road/station_text.h"
#include "support/records.h"
#include "support/reference_figures.h"
#include "support/test_files.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <random>

using namespace vyz;
using namespace vyz::road;
using namespace testsupport;

namespace {

using namespace reference;

// --- helpers ---------------------------------------------------------------------------------

constexpr double Centimetre = 0.01;

// Copies a fixed-size table of parts into a vector, with N deduced from the array, so the
// reference tables can be passed to geoJson, csvPoints and Centreline::Join without stating their
// length.
template <size_t N> std::vector<Part> partsOf(const Part (&parts)[N]) {
    return {std::begin(parts), std::end(parts)};
}

// The same copy for a table of probes, so a whole reference set can travel in one QTest column of
// std::vector<Probe>.
template <size_t N> std::vector<Probe> probesOf(const Probe (&probes)[N]) {
    return {std::begin(probes), std::end(probes)};
}

// 17 significant digits are enough for any double to be read back as the same value, so the
// coordinates GDAL reads from the written file are exactly the reference figures.
QString numberText(double v) {
    return QString::number(v, 'g', 17);
}

// A GeoJSON LineString (one part) or MultiLineString; `crs` names a system other than WGS 84.
QByteArray geoJson(const std::vector<Part>& parts, const QString& crs = {}) {
    // Each part becomes a JSON array of [x,y] pairs, in the order the part lists its vertices.
    QStringList lines;
    for (const Part& part : parts) {
        QStringList points;
        for (const Xy& p : part)
            points << "[" + numberText(p.x) + "," + numberText(p.y) + "]";
        lines << "[" + points.join(',') + "]";
    }
    // One part is written as a LineString and several as a MultiLineString; partsOf(multi_parts),
    // for example, gives one coordinate array per part inside the MultiLineString.
    const QString geometry =
        parts.size() == 1
            ? "{\"type\":\"LineString\",\"coordinates\":" + lines[0] + "}"
            : "{\"type\":\"MultiLineString\",\"coordinates\":[" + lines.join(',') + "]}";
    QString text = "{\"type\":\"FeatureCollection\",";
    // The named crs member is written only when a system is given; the rows pass names such as
    // urn:ogc:def:crs:EPSG::32637.
    if (!crs.isEmpty())
        text += QStringLiteral("\"crs\":{\"type\":\"name\",\"properties\":{\"name\":\"%1\"}},")
                    .arg(crs);
    // One feature holds the geometry, so a reader finds exactly one line in the collection.
    text += "\"features\":[{\"type\":\"Feature\",\"properties\":{\"name\":\"axis\"},\"geometry\":" +
            geometry + "}]}\n";
    return text.toUtf8();
}

// The vertices as a CSV of points, under the given column names.
QByteArray csvPoints(const std::vector<Part>& parts, const char* x, const char* y) {
    // A header row of the given column names, then every vertex of every part in order: the part
    // boundaries are not marked, so the points run on as one list.
    QByteArray text = QByteArray(x) + "," + y + "\n";
    for (const Part& part : parts)
        for (const Xy& p : part)
            text += numberText(p.x).toUtf8() + "," + numberText(p.y).toUtf8() + "\n";
    return text;
}

// What went wrong running `program`, empty when it ran well.
QString failure(const QString& program, const QStringList& args) {
    // Exit code 0 counts as success whatever the program printed; otherwise its standard error
    // goes into the message, which the caller shows through QVERIFY2.
    const ProcessRun r = RunProcess(program, args);
    return r.code == 0 ? QString() : QStringLiteral("%1 failed: %2").arg(program, r.err);
}

// Each probe is located on its own, in latitude and longitude, and its result is checked against
// every figure the reference gives for it.
void compareProbes(const RoadFrame& frame, const std::vector<Probe>& probes) {
    for (size_t i = 0; i < probes.size(); ++i) {
        const Probe& p = probes[i];
        const LatLon at{p.lat, p.lon};
        // Locate takes a span of points and returns one optional result per point; [0] is this
        // probe's result, and an empty optional means it was not located at all.
        const std::optional<Location> l = frame.Locate(std::span(&at, 1))[0];
        QVERIFY2(l, qPrintable(QStringLiteral("probe %1 not located").arg(i)));
        const QString what = QStringLiteral("probe %1: station %2 offset %3 (expected %4, %5)")
                                 .arg(i)
                                 .arg(l->station, 0, 'f', 4)
                                 .arg(l->offset, 0, 'f', 4)
                                 .arg(p.station, 0, 'f', 4)
                                 .arg(p.offset, 0, 'f', 4);
        // Station and offset must each lie within Centimetre, 0.01 m, of the reference figure.
        QVERIFY2(std::fabs(l->station - p.station) <= Centimetre, qPrintable(what));
        QVERIFY2(std::fabs(l->offset - p.offset) <= Centimetre, qPrintable(what));
        // The reach (along the line, before its start or beyond its end) must match exactly, not
        // within a tolerance.
        QVERIFY2(l->reach == p.reach, qPrintable(what + " reach"));
        QVERIFY2(std::fabs(l->beyond - p.beyond) <= Centimetre, qPrintable(what + " beyond"));
        // For a point alongside the line, its distance from the line must be the size of its
        // offset to 1e-9; points before the start or beyond the end skip this check.
        QVERIFY2(std::fabs(l->distance - std::fabs(l->offset)) <= 1e-9 || l->reach != Reach::Along,
                 qPrintable(what + " distance"));
        // Every reference probe lies near its road, so none may be reported as far from it.
        QVERIFY(!l->Far());
    }
}

// Time, date and densities are the same in every record; only the record number and the position
// vary. The position passes through CoordinateField, the form the record's latitude and longitude
// fields take.
ArchiveRecord recordAt(int number, double lat, double lon) {
    return MakeRecord({.number = number,
                       .second = 1,
                       .minute = 2,
                       .hour = 3,
                       .day = 4,
                       .month = 5,
                       .year = 24,
                       .density = 2300,
                       .refDensity = 2400,
                       .latitude = CoordinateField(lat),
                       .longitude = CoordinateField(lon)});
}

// A plane curve: radius 1500 m, 5 km, a vertex every 100 m, turning right.
Part planeCurve() {
    // Vertex k lies at the angle -k/15 rad on a 1500 m circle, so one step sweeps 100 m of arc and
    // k = 0 to 50 gives 51 vertices over 5000 m of arc. The angle falls as k grows, so the curve
    // runs clockwise from (1500, 0): a right turn. Each chord is 2 × 1500 × sin(1/30) ≈ 99.98 m,
    // so the polyline is slightly shorter than the arc.
    Part c;
    for (int k = 0; k <= 50; ++k)
        c.push_back({1500.0 * std::cos(-k / 15.0), 1500.0 * std::sin(-k / 15.0)});
    return c;
}

} // namespace

// Lets QTest columns and QFETCH hold a std::vector<Probe>.
Q_DECLARE_METATYPE(std::vector<Probe>)

class TestRoad : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    // Files live in one temporary folder owned by the test object, so they stay on disk from one
    // row to the next until the test ends.
    QString path(const QString& name) const { return dir_.filePath(name); }

private slots:
    // Runs once, before every other test in this class.
    void initTestCase() {
        QVERIFY(dir_.isValid());
        // The program's paths are set from the temporary folder before any row runs.
        InitProgramPaths(dir_.path().toStdString());
    }

    // Every probe of every reference line, from a GeoJSON file (or a CSV of x/y in a system the
    // operator gives): station, offset, reach and distance beyond the ends within 1 cm.
    void stationsAgainstReference_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("crs");
        QTest::addColumn<double>("start");
        QTest::addColumn<std::vector<Probe>>("probes");
        QTest::addColumn<QString>("projectCrs");
        // The projected systems the rows expect the frame to work in: UTM zone 37 north and
        // Gauss-Kruger zone 7.
        const QString utm = QStringLiteral("EPSG:32637"), gk = QStringLiteral("EPSG:28407");
        // Stations on this line are counted from 1200 m, so the probes' stations include that
        // start.
        QTest::newRow("straight, WGS 84")
            << "straight.geojson" << geoJson(partsOf(straight_parts)) << QString() << 1200.0
            << probesOf(straight_probes) << utm;
        QTest::newRow("curve, WGS 84") << "curve.geojson" << geoJson(partsOf(curve_parts))
                                       << QString() << 0.0 << probesOf(curve_probes) << utm;
        QTest::newRow("curve, UTM declared")
            << "curve_utm.geojson"
            << geoJson(partsOf(curve_utm_parts), "urn:ogc:def:crs:EPSG::32637") << QString() << 0.0
            << probesOf(curve_utm_probes) << utm;
        // The system is given separately for a file that is in degrees; the expected working
        // system and stations are the same as in the plain WGS 84 row above.
        QTest::newRow("curve, UTM given to WGS 84 file")
            << "curve_given.geojson" << geoJson(partsOf(curve_parts)) << utm << 0.0
            << probesOf(curve_probes) << utm;
        QTest::newRow("curve, Gauss-Kruger declared")
            << "curve_gk.geojson" << geoJson(partsOf(curve_gk_parts), "urn:ogc:def:crs:EPSG::28407")
            << QString() << 500.0 << probesOf(curve_gk_probes) << gk;
        // A bare number is given as the system, and the frame must report it back as "EPSG:28407".
        QTest::newRow("curve, Gauss-Kruger given to x/y CSV")
            << "curve_gk.csv" << csvPoints(partsOf(curve_gk_parts), "x", "y")
            << QStringLiteral("28407") << 500.0 << probesOf(curve_gk_probes) << gk;
        // Three parts with a gap between two of them and one part digitised the other way.
        QTest::newRow("three parts, a gap, one backwards")
            << "multi.geojson" << geoJson(partsOf(multi_parts)) << QString() << 0.0
            << probesOf(multi_probes) << utm;
    }
    void stationsAgainstReference() {
        QFETCH(QString, file);
        QFETCH(QByteArray, content);
        QFETCH(QString, crs);
        QFETCH(double, start);
        QFETCH(std::vector<Probe>, probes);
        QFETCH(QString, projectCrs);
        QVERIFY(WriteFile(path(file), content));
        RoadError error;
        // Open takes the file, the system given by the operator (empty for none) and the start
        // station; on failure it returns nothing and fills error. Language index 1 gives the
        // message in English.
        const auto frame =
            RoadFrame::Open(path(file).toStdString(), crs.toStdString(), start, error);
        QVERIFY2(frame, RoadErrorText(error, 1).c_str());
        // Even a file in degrees must end up in the projected system the row names.
        QCOMPARE(QString::fromStdString(frame->Crs().code), projectCrs);
        // The start station must come through exactly as it was given, with no tolerance.
        QCOMPARE(frame->Line().StartStation(), start);
        compareProbes(*frame, probes);
    }

    // The curve through every format GDAL reads that a centreline comes in: the same stations.
    void formatsThroughGdal_data() {
        QTest::addColumn<QString>("file");
        // ogr2ogr takes its options, then the destination, then the source; an empty list means
        // the file is written here directly.
        QTest::addColumn<QStringList>("ogr2ogr"); // arguments before the output and the input
        QTest::addColumn<QString>("crs");
        QTest::addColumn<QString>("format"); // GDAL's reader that must have read it
        // The expected name is the reader GDAL used on the result, which need not match the -f
        // driver that wrote it: KML written by the KML driver is read by LIBKML.
        QTest::newRow("KML") << "curve.kml" << QStringList{"-f", "KML"} << QString() << "LIBKML";
        // GPX holds lines only in its tracks or routes layer, so -nln names the layer; a track is
        // written as a multi-line string.
        QTest::newRow("GPX track")
            << "track.gpx" << QStringList{"-f", "GPX", "-nln", "tracks", "-nlt", "MULTILINESTRING"}
            << QString() << "GPX";
        QTest::newRow("GPX route")
            << "route.gpx" << QStringList{"-f", "GPX", "-nln", "routes"} << QString() << "GPX";
        QTest::newRow("Shapefile")
            << "curve.shp" << QStringList{"-f", "ESRI Shapefile"} << QString() << "ESRI Shapefile";
        QTest::newRow("GeoPackage")
            << "curve.gpkg" << QStringList{"-f", "GPKG"} << QString() << "GPKG";
        // The line is reprojected to UTM as it is written, and the same system is passed to Open.
        QTest::newRow("DXF in UTM")
            << "curve.dxf" << QStringList{"-f", "DXF", "-t_srs", "EPSG:32637"} << "EPSG:32637"
            << "DXF";
        // No conversion: the CSV is written straight from the reference vertices, under the column
        // names Longitude and Latitude.
        QTest::newRow("CSV of longitude, latitude")
            << "curve_lonlat.csv" << QStringList() << QString() << "CSV";
    }
    void formatsThroughGdal() {
        QFETCH(QString, file);
        QFETCH(QStringList, ogr2ogr);
        QFETCH(QString, crs);
        QFETCH(QString, format);
        if (ogr2ogr.isEmpty()) {
            QVERIFY(
                WriteFile(path(file), csvPoints(partsOf(curve_parts), "Longitude", "Latitude")));
        } else {
            // Rows that need ogr2ogr are skipped rather than failed when it is not installed.
            if (!HaveProgram("ogr2ogr")) QSKIP("gdal-bin is not installed");
            const QString source = path("source.geojson");
            QVERIFY(WriteFile(source, geoJson(partsOf(curve_parts))));
            // An output left by an earlier row or run is removed first, so ogr2ogr creates the
            // file anew.
            QFile::remove(path(file));
            // The options come first, then the destination, then the GeoJSON source, in the order
            // ogr2ogr expects.
            const QString failed = failure("ogr2ogr", ogr2ogr + QStringList{path(file), source});
            QVERIFY2(failed.isEmpty(), qPrintable(failed));
        }
        RoadError error;
        const auto frame = RoadFrame::Open(path(file).toStdString(), crs.toStdString(), 0, error);
        QVERIFY2(frame, RoadErrorText(error, 1).c_str());
        // The reader GDAL actually used must be the one the row names.
        QCOMPARE(QString::fromStdString(frame->FileFormat()), format);
        // Every format must carry the curve's 51 vertices through, none dropped or added by the
        // conversion.
        QCOMPARE(frame->Line().Vertices().size(), size_t(51));
        // The probes are the ones from the WGS 84 curve row, so every format must give the same
        // stations as the plain GeoJSON.
        compareProbes(*frame, probesOf(curve_probes));
    }

    // Files and systems that cannot give a centreline: the fault, and words in both languages
    // that name the file or the system.
    void unusable_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("content"); // none: no file at all
        QTest::addColumn<QString>("crs");
        QTest::addColumn<int>("fault");
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("russian");
        // A valid two-point line in degrees: in the rows that use it, only the system is at fault.
        const QByteArray line = geoJson({{{37.6, 55.75}, {37.61, 55.76}}});
        // Empty content means no file is written at all, so Open meets a missing path.
        QTest::newRow("no file") << "missing.geojson" << QByteArray() << QString()
                                 << int(RoadFault::CannotRead)
                                 << "cannot read %1: No such file or directory"
                                 << "не удается прочитать %1";
        QTest::newRow("not a map file")
            << "notes.geojson" << QByteArray("the road runs north\n") << QString()
            << int(RoadFault::UnknownFormat) << "%1: format not recognised"
            << "формат не распознан";
        QTest::newRow("a point only")
            << "point.geojson" << QByteArray("{\"type\":\"Point\",\"coordinates\":[37.6,55.75]}")
            << QString() << int(RoadFault::NoLine) << "%1 holds no line"
            << "нет линии";
        QTest::newRow("no features")
            << "empty.geojson" << QByteArray("{\"type\":\"FeatureCollection\",\"features\":[]}")
            << QString() << int(RoadFault::NoLine) << "%1 holds no line"
            << "нет линии";
        // Two identical points make a line, but one of no length.
        QTest::newRow("a line of one place")
            << "zero.geojson" << geoJson({{{37.6, 55.75}, {37.6, 55.75}}}) << QString()
            << int(RoadFault::ZeroLength) << "the line of %1 has no length"
            << "нет длины";
        // Plain x/y columns with no system given: unlike the Gauss-Kruger CSV row above, nothing
        // says what the numbers are in.
        QTest::newRow("x, y without a system")
            << "xy.csv" << QByteArray("x,y\n1000,2000\n1100,2000\n") << QString()
            << int(RoadFault::NoCrs) << "%1 declares no coordinate system: give one"
            << "не указана система координат";
        QTest::newRow("EPSG code PROJ does not know")
            << "line.geojson" << line << "EPSG:999999" << int(RoadFault::UnknownCrs)
            << "unknown coordinate system \"EPSG:999999\""
            << "неизвестная система координат";
        QTest::newRow("PROJ string PROJ does not know")
            << "line.geojson" << line << "+proj=nowhere +ellps=GRS80" << int(RoadFault::UnknownCrs)
            << "unknown coordinate system \"+proj=nowhere"
            << "неизвестная система координат";
        // A name PROJ accepts only in part still has to be refused as unknown.
        QTest::newRow("a name PROJ only half knows")
            << "line.geojson" << line << "foo" << int(RoadFault::UnknownCrs)
            << "unknown coordinate system \"foo\""
            << "неизвестная система координат";
        // A geographic system in degrees is refused for the working system, and the message names
        // it as WGS 84.
        QTest::newRow("degrees, not a projection")
            << "line.geojson" << line << "EPSG:4326" << int(RoadFault::NotProjected)
            << "\"EPSG:4326\" (WGS 84) is not a projected coordinate system"
            << "не прямоугольная (проекционная)";
    }
    void unusable() {
        QFETCH(QString, file);
        QFETCH(QByteArray, content);
        QFETCH(QString, crs);
        QFETCH(int, fault);
        QFETCH(QString, english);
        QFETCH(QString, russian);
        // The "no file" row has no content, so nothing is written and the path stays missing.
        if (!content.isEmpty()) QVERIFY(WriteFile(path(file), content));
        RoadError error;
        const auto frame = RoadFrame::Open(path(file).toStdString(), crs.toStdString(), 0, error);
        QVERIFY(!frame);
        QCOMPARE(int(error.fault), fault);
        // Language index 1 is English and 0 is Russian, as in the other calls to RoadErrorText.
        const QString en = QString::fromStdString(RoadErrorText(error, 1));
        const QString ru = QString::fromStdString(RoadErrorText(error, 0));
        // %1 stands for the full path, so each message must name the file; the copy keeps the
        // fetched text unchanged, since replace works in place.
        QVERIFY2(en.contains(QString(english).replace("%1", path(file))), qPrintable(en));
        QVERIFY2(ru.contains(QString(russian).replace("%1", path(file))), qPrintable(ru));
        // Each message must be a single line in both languages.
        QVERIFY(!en.contains('\n') && !ru.contains('\n'));
    }

    // A centreline between two typed points is the straight reference line.
    void betweenTwoPoints() {
        // The straight reference line's two vertices; Xy holds longitude as x and latitude as y,
        // so they are swapped into the {latitude, longitude} order Between takes.
        const Part& ends = straight_parts[0];
        RoadError error;
        // No system is given and stations start at 1200 m.
        const auto frame =
            RoadFrame::Between({ends[0].y, ends[0].x}, {ends[1].y, ends[1].x}, {}, 1200.0, error);
        QVERIFY2(frame, RoadErrorText(error, 1).c_str());
        // With no system given, the frame works in EPSG:32637, the zone utmZones expects for
        // 55.75° N, 37.6° E.
        QCOMPARE(frame->Crs().code, std::string("EPSG:32637"));
        compareProbes(*frame, probesOf(straight_probes));
        // A point 1.5 km aside is no point of this road.
        const LatLon aside{55.7616453166 + 1500.0 / 111300.0, 37.6340589288};
        const std::optional<Location> far = frame->Locate(std::span(&aside, 1))[0];
        // The point is still located, but it is marked far and its distance is over a kilometre.
        QVERIFY(far && far->Far() && far->distance > 1000);
    }

    // The UTM zone of a point, on both sides of the equator and of a zone's edge.
    void utmZones() {
        // Zone = floor((longitude + 180) / 6) + 1, with codes 326xx for the north and 327xx for
        // the south: 37.6° E gives floor(217.6 / 6) + 1 = 37.
        QCOMPARE(UtmZoneOf({55.75, 37.6}), std::string("EPSG:32637"));
        // South of the equator: 18.4° E gives zone 34, with the southern code 32734.
        QCOMPARE(UtmZoneOf({-33.9, 18.4}), std::string("EPSG:32734"));
        QCOMPARE(UtmZoneOf({40.0, -74.0}), std::string("EPSG:32618"));
        // Longitude -180 is the west edge of zone 1.
        QCOMPARE(UtmZoneOf({10.0, -180.0}), std::string("EPSG:32601"));
        // Longitude +180 would compute to zone 61 and must stay in zone 60.
        QCOMPARE(UtmZoneOf({10.0, 180.0}), std::string("EPSG:32660"));
        // A zone edge belongs to the zone east of it (36° E gives 216 / 6 + 1 = 37), and latitude
        // 0 counts as north.
        QCOMPARE(UtmZoneOf({0.0, 36.0}), std::string("EPSG:32637"));
    }

    // Parts joined in order, turned where digitised the other way; the gap counted.
    void joinedParts() {
        // The second argument is the start station, 10. The first part, digitised from 100 to 0,
        // is turned to run from 0 to 100; the gap to x = 110 is 10 m, then the second part adds 90
        // + 50. Length 240 + 10 = 250, so the gap is counted, and EndStation is 10 + 250 = 260.
        const auto line =
            Centreline::Join({{{100, 0}, {0, 0}}, {{110, 0}, {200, 0}, {200, 50}}}, 10);
        QVERIFY(line);
        QCOMPARE(line->Parts(), 2);
        QCOMPARE(line->LargestGap(), 10.0);
        QCOMPARE(line->Length(), 250.0);
        QCOMPARE(line->EndStation(), 260.0);
        QCOMPARE(line->Vertices().front().x, 0.0);
        // (105, -2) lies over the gap: 105 m along plus the start 10 gives station 115.
        const Location l = line->Locate({105, -2});
        QCOMPARE(l.station, 115.0);
        QCOMPARE(l.offset, 2.0); // south of an eastward line: right
        // A part of one vertex alongside a part of two identical points cannot form a line.
        QVERIFY(!Centreline::Join({{{1, 1}}, {{2, 2}, {2, 2}}}, 0));
        // A NaN coordinate is refused rather than carried into the line.
        QVERIFY(!Centreline::Join({{{1, 1}, {NAN, 2}}}, 0));
    }

    // A point placed at a station and offset is located there again, on a curve and on the curve
    // run the other way.
    void placeAndLocate() {
        // The curve starts at station 300; the reversed line keeps that start station.
        const auto line = Centreline::Join({planeCurve()}, 300);
        QVERIFY(line);
        const Centreline back = line->Reversed();
        QCOMPARE(back.StartStation(), 300.0);
        // A fixed seed makes the 2000 drawn points the same on every run.
        std::mt19937_64 random(7);
        for (int i = 0; i < 2000; ++i) {
            // Away from the vertices, where an offset point lies nearest its own piece.
            const double s =
                100.0 * int(UnitInterval(random()) * 50) + 20 + 60 * UnitInterval(random());
            // Offsets from -5 to 5 m, on both sides of the line.
            const double o = -5 + 10 * UnitInterval(random());
            // A point built at a station and offset must be located back at the same station and
            // offset to 1e-7.
            const Location l = line->Locate(line->PointAt(300 + s, o));
            QVERIFY(std::fabs(l.station - (300 + s)) < 1e-7 && std::fabs(l.offset - o) < 1e-7);
            // On the reversed line the station is counted from the other end, 300 + Length - s,
            // where Length is the sum of the chords (about 4999 m), and left and right swap, so
            // the offset changes sign.
            const Location r = back.Locate(line->PointAt(300 + s, o));
            QVERIFY(std::fabs(r.station - (300 + line->Length() - s)) < 1e-7);
            QVERIFY(std::fabs(r.offset + o) < 1e-7);
        }
        // Before the start and past the end, along the end pieces continued.
        const Location before = line->Locate(line->PointAt(290, -1.5));
        QVERIFY(before.reach == Reach::BeforeStart && std::fabs(before.beyond - 10) < 1e-9 &&
                std::fabs(before.station - 290) < 1e-9 && std::fabs(before.offset + 1.5) < 1e-9);
        // 25 m past the end, along the last piece continued.
        const Location after = line->Locate(line->PointAt(line->EndStation() + 25, 2));
        QVERIFY(after.reach == Reach::BeyondEnd && std::fabs(after.beyond - 25) < 1e-9 &&
                std::fabs(after.offset - 2) < 1e-9);
    }

    // On a long line that winds back near itself (a spiral of 3000 vertices, far more than one
    // group of boxes), every point finds the nearest piece a search of every segment finds.
    void nearestPieceOfLongLine() {
        // The radius grows by 3 m per radian, so neighbouring turns lie about 3 × 2π ≈ 18.85 m
        // apart. 3000 steps of 0.02 rad make about 9.5 turns, out to a radius of about 200 m.
        Part spiral;
        for (int k = 0; k < 3000; ++k) {
            const double a = k * 0.02;
            spiral.push_back({(20 + 3 * a) * std::cos(a), (20 + 3 * a) * std::sin(a)});
        }
        // Stations on the spiral start at 0, so the brute-force stations below need no offset.
        const auto line = Centreline::Join({spiral}, 0);
        QVERIFY(line);
        std::mt19937_64 random(11);
        for (int n = 0; n < 3000; ++n) {
            // Random points over a 400 m square, which covers the spiral and the space around it.
            const Xy p{-200 + 400 * UnitInterval(random()), -200 + 400 * UnitInterval(random())};
            double best = INFINITY, station = 0, along = 0;
            // The search over every segment: project p onto the segment, clamp t to [0, 1] so the
            // foot stays on it, and measure the distance.
            for (size_t i = 0; i + 1 < spiral.size(); ++i) {
                const Xy a = spiral[i], b = spiral[i + 1];
                const double length = std::hypot(b.x - a.x, b.y - a.y);
                const double t = std::clamp(
                    ((p.x - a.x) * (b.x - a.x) + (p.y - a.y) * (b.y - a.y)) / (length * length),
                    0.0, 1.0);
                const double d =
                    std::hypot(a.x + t * (b.x - a.x) - p.x, a.y + t * (b.y - a.y) - p.y);
                // Only a segment nearer by more than 1e-12 replaces the best, so of equally near
                // segments the earlier one keeps the station.
                if (d < best - 1e-12) {
                    best = d;
                    station = along + t * length;
                }
                // along is the line's length up to the next segment, so station is the arc length
                // to the foot of the perpendicular.
                along += length;
            }
            const Location l = line->Locate(p);
            // The distance must match the search over every segment to 1e-9, wherever p lies.
            QVERIFY2(std::fabs(l.distance - best) < 1e-9,
                     qPrintable(QStringLiteral("%1 against %2").arg(l.distance).arg(best)));
            // Stations are compared only alongside the line: past either end, Locate gives a
            // station on the continued end piece, which the clamped search does not.
            if (l.reach == Reach::Along) QVERIFY(std::fabs(l.station - station) < 1e-6);
        }
    }

    // --- station notation --------------------------------------------------------------------

    void stationText_data() {
        QTest::addColumn<double>("station");
        QTest::addColumn<int>("notation");
        QTest::addColumn<int>("foot");
        QTest::addColumn<QString>("russian");
        QTest::addColumn<QString>("english");
        const int picket = int(StationNotation::Picket), km = int(StationNotation::Kilometre),
                  feet = int(StationNotation::Feet);
        const int intl = int(FootDefinition::International), us = int(FootDefinition::UsSurvey);
        // Pickets of 100 m: 1235.4 is picket 12 plus 35.4 m, with a comma in Russian and a point
        // in English.
        QTest::newRow("picket") << 1235.4 << picket << intl << "ПК 12+35,4"
                                << "PK 12+35.4";
        // The plus is padded to two whole digits and given to one decimal: 5.04 m shows as 05,0.
        QTest::newRow("picket, small plus") << 1205.04 << picket << intl << "ПК 12+05,0"
                                            << "PK 12+05.0";
        // 199.96 rounds to 200.0, which carries into the next picket instead of showing 1+100,0.
        QTest::newRow("picket, rounds up to the next") << 199.96 << picket << intl << "ПК 2+00,0"
                                                       << "PK 2+00.0";
        QTest::newRow("picket, zero") << 0.0 << picket << intl << "ПК 0+00,0"
                                      << "PK 0+00.0";
        // A station before zero takes a minus before the whole text.
        QTest::newRow("picket, before zero") << -12.34 << picket << intl << "ПК -0+12,3"
                                             << "PK -0+12.3";
        // -0.04 rounds to zero and shows without a minus.
        QTest::newRow("picket, rounds to zero") << -0.04 << picket << intl << "ПК 0+00,0"
                                                << "PK 0+00.0";
        // Kilometre notation pads the plus to three whole digits: 235.4 m, or 7 m as 007,0.
        QTest::newRow("km") << 1235.44 << km << intl << "км 1+235,4"
                            << "km 1+235.4";
        QTest::newRow("km, small plus") << 12007.0 << km << intl << "км 12+007,0"
                                        << "km 12+007.0";
        // 1235.4 m: 4053.149606 international feet, 4053.141499 U.S. survey feet.
        QTest::newRow("feet") << 1235.4 << feet << intl << "40+53,15"
                              << "40+53.15";
        // The U.S. survey foot is slightly longer, so the same 1235.4 m gives 4053.141499 feet and
        // rounds to 40+53.14.
        QTest::newRow("survey feet") << 1235.4 << feet << us << "40+53,14"
                                     << "40+53.14";
        // 30.48 m is 100 international feet exactly.
        QTest::newRow("feet, whole station") << 30.48 << feet << intl << "1+00,00"
                                             << "1+00.00";
        // NaN gives an empty text in both languages.
        QTest::newRow("not a number") << double(NAN) << km << intl << ""
                                      << "";
    }
    void stationText() {
        QFETCH(double, station);
        QFETCH(int, notation);
        QFETCH(int, foot);
        QFETCH(QString, russian);
        QFETCH(QString, english);
        const StationStyle style{StationNotation(notation), FootDefinition(foot)};
        // Language index 0 is Russian and 1 is English.
        QCOMPARE(QString::fromStdString(StationText(station, style, 0)), russian);
        QCOMPARE(QString::fromStdString(StationText(station, style, 1)), english);
    }

    // The notation comes from the settings file; unknown values take the defaults.
    void stationSettings() {
        // With no settings file, the defaults are pickets and international feet.
        QFile::remove(QString::fromStdString(IniFileName()));
        StationStyle style = ReadStationStyle();
        QVERIFY(style.notation == StationNotation::Picket &&
                style.foot == FootDefinition::International);
        StoreStationStyle({StationNotation::Feet, FootDefinition::UsSurvey});
        // The stored notation is written to the file under the text value feet.
        QVERIFY(ReadAll(QString::fromStdString(IniFileName())).contains("StationNotation=feet"));
        style = ReadStationStyle();
        QVERIFY(style.notation == StationNotation::Feet && style.foot == FootDefinition::UsSurvey);
        // The value km is read as Kilometre notation.
        IniWrite("Road", "StationNotation", "km");
        QVERIFY(ReadStationStyle().notation == StationNotation::Kilometre);
        // Unknown values for both keys fall back to the defaults, each on its own.
        IniWrite("Road", "StationNotation", "chains");
        IniWrite("Road", "StationFoot", "roman");
        style = ReadStationStyle();
        QVERIFY(style.notation == StationNotation::Picket &&
                style.foot == FootDefinition::International);
    }

    // --- sampling ----------------------------------------------------------------------------

    // [0, 1) from the top 53 bits.
    void unitInterval() {
        // The top 53 bits scaled by 2^-53: 0 gives 0.
        QCOMPARE(UnitInterval(0), 0.0);
        // 2^63 keeps 2^52 in the top 53 bits, and 2^52 × 2^-53 = 0.5.
        QCOMPARE(UnitInterval(uint64_t(1) << 63), 0.5);
        // All ones give (2^53 - 1) / 2^53, the largest value below 1, so 1 itself is never
        // returned.
        QCOMPARE(UnitInterval(~uint64_t(0)), 1.0 - 0x1.0p-53);
        // 2047 is 2^11 - 1, all in the 11 bits that are dropped.
        QCOMPARE(UnitInterval(2047), 0.0); // the bits below the top 53 do not count
    }

    // The C++ standard fixes the generator's 10000th number from the default seed 5489
    // (9981545732273789042); a plan of 5000 sublots draws it as its last offset.
    void planFollowsTheStandardSequence() {
        // 10000 numbers for 5000 sublots: the last one drawn is the last sublot's offset.
        PlanRequest request;
        request.sublots = 5000;
        request.seed = 5489;
        // A strip from 0 to 1 with no clearances makes the offset the unit number itself, so it
        // can be compared to UnitInterval directly.
        request.stripFrom = 0;
        request.stripTo = 1;
        SamplingPlan plan;
        RoadError error;
        // The line runs from station 0 to 5000.
        QVERIFY(DrawPlan(request, 0, 5000, plan, error));
        QCOMPARE(plan.points.back().offset, UnitInterval(9981545732273789042ull));
    }

    void sameSeedSamePlan() {
        RoadError error;
        const Part& ends = straight_parts[0];
        const auto frame =
            RoadFrame::Between({ends[0].y, ends[0].x}, {ends[1].y, ends[1].x}, {}, 1200.0, error);
        QVERIFY(frame);
        PlanRequest request;
        // Seven sublots over a strip of 7 m centred on the line, 0.3 m and 0.5 m clear of its
        // edges.
        request.sublots = 7;
        request.seed = 20240917;
        request.stripFrom = -3.5;
        request.stripTo = 3.5;
        request.clearFrom = 0.3;
        request.clearTo = 0.5;
        SamplingPlan a, b, c;
        // Two plans from the same request must agree in every station, offset and latitude.
        QVERIFY(frame->Plan(request, a, error));
        QVERIFY(frame->Plan(request, b, error));
        QCOMPARE(a.points.size(), size_t(7));
        for (size_t i = 0; i < a.points.size(); ++i) {
            QCOMPARE(a.points[i].station, b.points[i].station);
            QCOMPARE(a.points[i].offset, b.points[i].offset);
            QCOMPARE(a.points[i].latitude, b.points[i].latitude);
            // Each planned position lies at its station and offset.
            const LatLon at{a.points[i].latitude, a.points[i].longitude};
            const std::optional<Location> l = frame->Locate(std::span(&at, 1))[0];
            // Each planned latitude and longitude is located back at its station and offset within
            // 0.1 mm.
            QVERIFY(l && std::fabs(l->station - a.points[i].station) < 1e-4 &&
                    std::fabs(l->offset - a.points[i].offset) < 1e-4);
        }
        // A different seed must move at least the first point.
        request.seed += 1;
        QVERIFY(frame->Plan(request, c, error));
        QVERIFY(c.points[0].station != a.points[0].station);
        // The plan keeps the request it was drawn from, seed included.
        QCOMPARE(a.request.seed, uint64_t(20240917)); // the seed is kept with the plan
    }

    // Every point inside its sublot and the usable width, for lots given every way.
    void pointsInsideTheirSublots_data() {
        QTest::addColumn<int>("sublots");
        QTest::addColumn<double>("lotStart"); // NaN: not given
        QTest::addColumn<double>("lotEnd");
        QTest::addColumn<double>("lotLength");
        QTest::addColumn<double>("from"); // the lot's stations expected
        QTest::addColumn<double>("to");
        // The line given to DrawPlan runs from 1200 to 6200; a lot with no bounds covers all of
        // it.
        QTest::newRow("whole line, 1 sublot")
            << 1 << double(NAN) << double(NAN) << double(NAN) << 1200.0 << 6200.0;
        QTest::newRow("whole line, 10 sublots")
            << 10 << double(NAN) << double(NAN) << double(NAN) << 1200.0 << 6200.0;
        QTest::newRow("start and end") << 5 << 2000.0 << 2750.0 << double(NAN) << 2000.0 << 2750.0;
        // Start plus length: 3000 + 900 ends the lot at 3900.
        QTest::newRow("start and length")
            << 3 << 3000.0 << double(NAN) << 900.0 << 3000.0 << 3900.0;
        // With only the end given, the lot starts where the line starts, at 1200.
        QTest::newRow("end only") << 4 << double(NAN) << 1600.0 << double(NAN) << 1200.0 << 1600.0;
        QTest::newRow("100 sublots")
            << 100 << double(NAN) << double(NAN) << double(NAN) << 1200.0 << 6200.0;
    }
    void pointsInsideTheirSublots() {
        QFETCH(int, sublots);
        QFETCH(double, lotStart);
        QFETCH(double, lotEnd);
        QFETCH(double, lotLength);
        QFETCH(double, from);
        QFETCH(double, to);
        PlanRequest request;
        request.sublots = sublots;
        if (!std::isnan(lotStart)) request.lotStart = lotStart;
        if (!std::isnan(lotEnd)) request.lotEnd = lotEnd;
        if (!std::isnan(lotLength)) request.lotLength = lotLength;
        // The offsets must land between 0.3 and 3.25: the edge at 0 plus 0.3 and the edge at 3.75
        // less 0.5, though the far edge is given first.
        request.stripFrom = 3.75; // a lane right of the line, given edge first the far one
        request.stripTo = 0;
        request.clearFrom = 0.3;
        request.clearTo = 0.5;
        // 200 seeds per row, so the bounds hold over many draws, not just one.
        for (uint64_t seed = 1; seed <= 200; ++seed) {
            request.seed = seed;
            SamplingPlan plan;
            RoadError error;
            QVERIFY(DrawPlan(request, 1200, 6200, plan, error));
            QCOMPARE(plan.lotStart, from);
            QCOMPARE(plan.lotEnd, to);
            QCOMPARE(int(plan.points.size()), sublots);
            for (int i = 0; i < sublots; ++i) {
                const PlannedPoint& p = plan.points[size_t(i)];
                QCOMPARE(p.sublot, i + 1);
                // Sublot i spans from + (to - from) × i / n to the next such mark: with 5 sublots
                // over 2000 to 2750, sublot 2 (i = 1) spans 2150 to 2300.
                QVERIFY(std::fabs(p.from - (from + (to - from) * i / sublots)) < 1e-9);
                QVERIFY(std::fabs(p.to - (from + (to - from) * (i + 1) / sublots)) < 1e-9);
                QVERIFY(p.station >= p.from && p.station <= p.to);
                QVERIFY(p.offset >= 0.3 && p.offset <= 3.25);
            }
        }
    }

    // Over 10,000 plans (seeds 1 to 10,000) each sublot's stations and the offsets fall evenly in
    // ten equal bins: Pearson's chi-square with 9 degrees of freedom stays below 27.877, its
    // critical value at the 0.001 level (NIST/SEMATECH e-Handbook of Statistical Methods, table
    // 1.3.6.7.4). The seeds are fixed, so the outcome is too.
    void uniformWithinSublots() {
        // 10000 plans give 10000 stations per sublot (1000 expected per bin) and 40000 offsets
        // (4000 per bin).
        constexpr int Plans = 10000, Sublots = 4, Bins = 10;
        constexpr double Critical = 27.877;
        std::vector<std::vector<int>> stations(Sublots, std::vector<int>(Bins, 0));
        std::vector<int> offsets(Bins, 0);
        PlanRequest request;
        request.sublots = Sublots;
        request.stripFrom = -2;
        request.stripTo = 2;
        for (int seed = 1; seed <= Plans; ++seed) {
            request.seed = uint64_t(seed);
            SamplingPlan plan;
            RoadError error;
            QVERIFY(DrawPlan(request, 0, 1000, plan, error));
            for (const PlannedPoint& p : plan.points) {
                // The station's place within its own sublot, from 0 to 1.
                const double u = (p.station - p.from) / (p.to - p.from);
                // min keeps u = 1, a station exactly on the sublot's end, in the last bin.
                stations[size_t(p.sublot - 1)][std::min(Bins - 1, int(u * Bins))]++;
                // (offset + 2) / 4 maps the strip -2 to 2 onto 0 to 1 before binning.
                offsets[std::min(Bins - 1, int((p.offset + 2) / 4 * Bins))]++;
            }
        }
        // Pearson's statistic: the sum of (count - expected)² / expected, with the expected count
        // the total split evenly over the bins.
        auto chiSquare = [](const std::vector<int>& counts) {
            double total = 0;
            for (int c : counts)
                total += c;
            const double expected = total / double(counts.size());
            double chi = 0;
            for (int c : counts)
                chi += (c - expected) * (c - expected) / expected;
            return chi;
        };
        for (int s = 0; s < Sublots; ++s) {
            const double chi = chiSquare(stations[size_t(s)]);
            QVERIFY2(chi < Critical,
                     qPrintable(QStringLiteral("sublot %1: %2").arg(s + 1).arg(chi)));
        }
        const double chi = chiSquare(offsets);
        QVERIFY2(chi < Critical, qPrintable(QStringLiteral("offsets: %1").arg(chi)));
    }

    void planRefused_data() {
        QTest::addColumn<int>("sublots");
        QTest::addColumn<double>("lotStart");
        QTest::addColumn<double>("lotEnd");
        QTest::addColumn<double>("clear");
        QTest::addColumn<int>("fault");
        QTest::addColumn<QString>("english");
        // The line given to DrawPlan runs from 0 to 1000; zero sublots is refused, and the message
        // names the number given.
        QTest::newRow("no sublots") << 0 << 0.0 << 100.0 << 0.0 << int(RoadFault::BadSublots)
                                    << "the number of sublots must be at least 1, not 0";
        QTest::newRow("before the line")
            << 2 << -10.0 << 100.0 << 0.0 << int(RoadFault::LotOutsideLine)
            << "the lot reaches beyond the centreline";
        // Half a metre past the line's end is already outside.
        QTest::newRow("past the line")
            << 2 << 0.0 << 1000.5 << 0.0 << int(RoadFault::LotOutsideLine)
            << "the lot reaches beyond the centreline";
        // An end before the start is refused with the same fault as a lot outside the line.
        QTest::newRow("end before start")
            << 2 << 500.0 << 400.0 << 0.0 << int(RoadFault::LotOutsideLine)
            << "the lot reaches beyond the centreline";
        // 1.8 m clear of each edge is 3.6 m, more than the 3.5 m strip.
        QTest::newRow("clearances wider than the strip")
            << 2 << 0.0 << 100.0 << 1.8 << int(RoadFault::NoWidth)
            << "the clearances from the edges leave no width for tests";
    }
    void planRefused() {
        QFETCH(int, sublots);
        QFETCH(double, lotStart);
        QFETCH(double, lotEnd);
        QFETCH(double, clear);
        QFETCH(int, fault);
        QFETCH(QString, english);
        PlanRequest request;
        request.sublots = sublots;
        request.lotStart = lotStart;
        request.lotEnd = lotEnd;
        request.stripFrom = -1.75;
        request.stripTo = 1.75;
        request.clearFrom = request.clearTo = clear;
        SamplingPlan plan;
        RoadError error;
        QVERIFY(!DrawPlan(request, 0, 1000, plan, error));
        QCOMPARE(int(error.fault), fault);
        QCOMPARE(QString::fromStdString(RoadErrorText(error, 1)), english);
        // The Russian text only has to exist; its wording is not checked.
        QVERIFY(!RoadErrorText(error, 0).empty());
    }

    // --- readings against a plan -------------------------------------------------------------

    void matchReadings() {
        // Planned points 10 m apart on the x axis, with a tolerance of 1 m in the first call.
        const std::vector<Xy> planned{{0, 0}, {10, 0}, {20, 0}};
        const std::vector<std::optional<Xy>> readings{Xy{0.3, 0.4}, Xy{10, 3}, std::nullopt,
                                                      Xy{14.9, 0}, Xy{5, 0}};
        PlanMatch m = MatchReadings(planned, readings, 1.0);
        QCOMPARE(m.readings.size(), size_t(5));
        // (0.3, 0.4) is 0.5 from planned point 0, within the tolerance.
        QCOMPARE(m.readings[0].planned, 0);
        QCOMPARE(m.readings[0].distance, 0.5);
        QVERIFY(m.readings[0].within);
        // (10, 3) belongs to planned point 1 but lies 3 m from it, outside the tolerance.
        QCOMPARE(m.readings[1].planned, 1);
        QCOMPARE(m.readings[1].distance, 3.0);
        QVERIFY(!m.readings[1].within);
        // A reading without a position matches no planned point.
        QCOMPARE(m.readings[2].planned, -1);
        QVERIFY(!m.readings[2].within);
        // (14.9, 0) is 4.9 from point 1 and 5.1 from point 2.
        QCOMPARE(m.readings[3].planned, 1);
        QCOMPARE(m.readings[4].planned, 0); // as near to two: the lower
        // A planned point is missing when no reading matched to it lies within the tolerance:
        // point 1 has only readings at 3 and 4.9 m, and point 2 has none.
        QCOMPARE(m.missing, std::vector<int>({1, 2}));
        // With a 5 m tolerance the reading 3 m from point 1 counts, while point 2 still has no
        // reading matched to it.
        m = MatchReadings(planned, readings, 5.0);
        QCOMPARE(m.missing, std::vector<int>({2}));
    }

    // The instrument's records (positions to 1/65536 minute) against a plan on the road.
    void matchRecords() {
        RoadError error;
        const Part& ends = straight_parts[0];
        const auto frame =
            RoadFrame::Between({ends[0].y, ends[0].x}, {ends[1].y, ends[1].x}, {}, 0, error);
        QVERIFY(frame);
        PlanRequest request;
        request.sublots = 5;
        request.seed = 3;
        request.stripFrom = -3;
        request.stripTo = 3;
        SamplingPlan plan;
        QVERIFY(frame->Plan(request, plan, error));
        std::vector<ArchiveRecord> records;
        // Records for plan points 0, 1 and 3 sit at exactly the planned positions.
        for (int i : {0, 1, 3}) // sublot 3 (index 2) and 5 untested
            records.push_back(
                recordAt(i + 1, plan.points[size_t(i)].latitude, plan.points[size_t(i)].longitude));
        // Sublot 5's test taken 3 m north of its place; and a record without a position.
        records.push_back(
            recordAt(9, plan.points[4].latitude + 3 / 111300.0, plan.points[4].longitude));
        // Only the number and date are set, so this record carries no position.
        records.push_back(MakeRecord({.number = 10, .day = 1, .month = 1}));
        const PlanMatch m = frame->Match(plan, records);
        QCOMPARE(m.readings.size(), size_t(5));
        QCOMPARE(m.readings[0].planned, 0);
        QCOMPARE(m.readings[1].planned, 1);
        QCOMPARE(m.readings[2].planned, 3);
        for (int i = 0; i < 3; ++i)
            QVERIFY(m.readings[size_t(i)].within && m.readings[size_t(i)].distance < 0.05);
        QCOMPARE(m.readings[3].planned, 4);
        // The test 3 m north still belongs to sublot 5 (index 4), but it lies outside the plan's
        // tolerance.
        QVERIFY(!m.readings[3].within && std::fabs(m.readings[3].distance - 3) < 0.1);
        QCOMPARE(m.readings[4].planned, -1);
        // Sublot 3 has no record and sublot 5 only one outside the tolerance, so indices 2 and 4
        // are missing.
        QCOMPARE(m.missing, std::vector<int>({2, 4}));
    }
};

// Runs the tests with a core application and no GUI.
QTEST_GUILESS_MAIN(TestRoad)
#include "test_road.moc"
