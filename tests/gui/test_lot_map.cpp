// The lot map against places worked out by hand: the centreline, a planned point and passing and
// failing readings where they must be in the PNG read back (and their colours nowhere else), the
// same drawing through Qt SVG read back by Python's XML parser and QSvgRenderer, the station ticks
// and legend in the SVG's texts; the panel's hover, click, wheel zoom about the cursor, keys and
// Home; a lot without a centreline placed on the ellipsoid against pyproj's geodesic figures; one
// reading; records without a position or deleted left out; readings placed through a frame of a
// projected system.
#include "core/output/lot_map.h"
#include "core/quality/analysis_texts.h"
#include "core/road/road_frame.h"
#include "core/road/sampling.h"
#include "gui/analysis/chart_plot.h"
#include "gui/lots/lot_map_panel.h"
#include "support/modal_script.h"
#include "support/records.h"
#include "support/test_files.h"

#include <QApplication>
#include <QFileDialog>
#include <QHelpEvent>
#include <QPainter>
#include <QSignalSpy>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QTest>
#include <QToolTip>
#include <QWheelEvent>
#include <cmath>
#include <memory>

using namespace vyz;
using namespace vyz::analysis;
using road::Xy;

namespace {

ArchiveRecord record(int number, float density, double latitude = 0, double longitude = 0) {
    return testsupport::MakeRecord(
        {.number = number,
         .second = 7,
         .minute = 5,
         .hour = 9,
         .day = 3,
         .month = 3,
         .year = 24,
         .density = density,
         .latitude = latitude ? testsupport::CoordinateField(latitude) : 0,
         .longitude = longitude ? testsupport::CoordinateField(longitude) : 0});
}

// A straight centreline 1 km east from (0, 0), stations from 0; readings and a planned point at
// half pixels of the view below, so that their marks cover whole pixels.
LotMapScene handScene() {
    LotMapScene scene;
    scene.centreline = road::Centreline::Join({{{0, 0}, {1000, 0}}}, 0);
    scene.stationStyle = {road::StationNotation::Kilometre, road::FootDefinition::International};
    scene.leftEdge = OffsetLine(*scene.centreline, -3.5);
    scene.rightEdge = OffsetLine(*scene.centreline, 3.5);
    scene.planned.push_back({{400.625, 29.375}, 3, 400.625, -29.375});
    auto reading = [&](Xy at, int index, int number, Verdict v) {
        LotMapScene::Reading r;
        r.at = at;
        r.archiveIndex = index;
        r.verdict = v;
        r.record = record(number, 2300.0f + float(number));
        r.location = scene.centreline->Locate(at);
        scene.readings.push_back(r);
    };
    reading({250.625, 45.625}, 4, 17, Verdict::Pass);
    reading({650.625, -50.625}, 9, 42, Verdict::Fail);
    reading({850.625, 20.625}, 11, 43, Verdict::None);
    return scene;
}

// 0.8 pixels a metre, (500, 0) in the middle of 1000 x 700: metre (x, y) at pixel
// (500 + 0.8 (x - 500), 350 - 0.8 y).
LotMapView handView() {
    return {QSize(1000, 700), 0.8, {500, 0}};
}
QPoint pixelOf(Xy m) {
    return QPoint(int(std::floor(500 + 0.8 * (m.x - 500))), int(std::floor(350 - 0.8 * m.y)));
}

// Every pixel of exactly `colour`, outside the legend's corner.
QList<QPoint> pixelsOf(const QImage& image, QRgb colour) {
    QList<QPoint> out;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) == colour && !(x < 240 && y < 160)) out << QPoint(x, y);
    return out;
}

bool near(QPoint a, QPoint b, int reach) {
    return std::abs(a.x() - b.x()) <= reach && std::abs(a.y() - b.y()) <= reach;
}

// The SVG's title and the texts of its <text> elements, one a line, as Python's XML parser reads
// them.
QStringList svgTexts(const QString& path) {
    const QString script =
        QStringLiteral("import sys, xml.etree.ElementTree as ET\n"
                       "root = ET.parse(sys.argv[1]).getroot()\n"
                       "ns = '{http://www.w3.org/2000/svg}'\n"
                       "print(root.find(ns + 'title').text)\n"
                       "for t in root.iter(ns + 'text'): print(''.join(t.itertext()).strip())\n");
    const testsupport::ProcessRun run =
        testsupport::RunProcess(QStringLiteral("python3"), {QStringLiteral("-c"), script, path});
    return run.code == 0 ? run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                         : QStringList{QStringLiteral("python3: ") + run.err};
}

// The panel shown offscreen at `size` with `scene`; null when it could not be shown.
std::unique_ptr<LotMapPanel> shown(LotMapScene scene, QSize size = {800, 500}) {
    auto panel = std::make_unique<LotMapPanel>();
    panel->resize(size);
    panel->SetScene(std::move(scene));
    panel->show();
    if (!QTest::qWaitForWindowExposed(panel.get())) return nullptr;
    return panel;
}

} // namespace

class TestLotMap : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void placesInThePng();
    void svgReadBack();
    void offsetLines_data();
    void offsetLines();
    void hoverShowsTheRecord();
    void clickSelectsTheRecord();
    void wheelKeepsThePointUnderTheCursor();
    void keysAndHome();
    void withoutCentreline();
    void singleReading();
    void recordsLeftOut();
    void throughAProjectedFrame();
    void emptyScene();
    void saveThroughTheDialog();

private:
    QTemporaryDir dir_;
};

void TestLotMap::initTestCase() {
    LangIndex = 1;
    QVERIFY(dir_.isValid());
}

void TestLotMap::placesInThePng() {
    const LotMapScene scene = handScene();
    QImage drawn(1000, 700, QImage::Format_RGB32);
    {
        QPainter p(&drawn);
        PaintLotMap(p, scene, handView(), 1);
    }
    QString error;
    const QString path = dir_.filePath("hand.png");
    QVERIFY2(WritePng(drawn, path, &error), qPrintable(error));
    const QImage image = QImage(path).convertToFormat(QImage::Format_RGB32);
    QCOMPARE(image.size(), QSize(1000, 700));

    const QPoint pass = pixelOf({250.625, 45.625}), fail = pixelOf({650.625, -50.625});
    const QPoint none = pixelOf({850.625, 20.625}), planned = pixelOf({400.625, 29.375});
    QCOMPARE(pass, QPoint(300, 313));
    QCOMPARE(image.pixel(pass), PassColour);
    QCOMPARE(image.pixel(fail), FailColour);
    QCOMPARE(image.pixel(none), NoVerdictColour);
    QCOMPARE(image.pixel(planned), PlannedColour);
    // The failing reading is a square: its corner is filled, a circle's would not be.
    QCOMPARE(image.pixel(fail + QPoint(3, 3)), FailColour);
    QVERIFY(image.pixel(pass + QPoint(3, 3)) != PassColour);
    // The centreline, 2 pixels wide on y = 350, at a station without a tick (62.5 m, 737.5 m).
    QCOMPARE(image.pixel(150, 349), CentrelineColour);
    QCOMPARE(image.pixel(690, 350), CentrelineColour);
    // Beyond its ends nothing: the line runs from pixel 100 to 900.
    QCOMPARE(image.pixel(60, 349), qRgb(255, 255, 255));
    QCOMPARE(image.pixel(940, 350), qRgb(255, 255, 255));
    // An edge 3.5 m (2.8 pixels) either side, dashed: somewhere along each, its colour.
    for (int y : {347, 352}) {
        bool seen = false;
        for (int x = 150; x < 250 && !seen; ++x)
            seen = qGray(image.pixel(x, y)) < 245 && image.pixel(x, y) != CentrelineColour;
        QVERIFY2(seen, qPrintable(QString::number(y)));
    }
    QCOMPARE(image.pixel(500, 600), qRgb(255, 255, 255));
    // The verdicts' colours nowhere but at their readings (and the legend).
    for (const auto& [colour, at] : {std::pair{PassColour, pass}, std::pair{FailColour, fail},
                                     std::pair{NoVerdictColour, none}}) {
        const QList<QPoint> found = pixelsOf(image, colour);
        QVERIFY(!found.isEmpty());
        for (const QPoint& p : found)
            QVERIFY2(near(p, at, 5), qPrintable(QStringLiteral("%1,%2").arg(p.x()).arg(p.y())));
    }
    for (const QPoint& p : pixelsOf(image, PlannedColour))
        QVERIFY2(near(p, planned, 11), qPrintable(QStringLiteral("%1,%2").arg(p.x()).arg(p.y())));
}

void TestLotMap::svgReadBack() {
    const LotMapScene scene = handScene();
    QString error;
    const QByteArray svg = LotMapSvg(scene, handView(), 1, &error);
    QVERIFY2(!svg.isEmpty(), qPrintable(error));
    const QString path = dir_.filePath("hand.svg");
    QVERIFY(testsupport::WriteFile(path, svg));
    // The texts: ticks every 200 m on the 1 km line as in the picture (the texts are sized alike
    // on every device), none beyond it, the legend, the scale, north; nothing else.
    const QStringList texts = svgTexts(path);
    QCOMPARE(texts.value(0), QStringLiteral("Lot map"));
    for (const char* t : {"km 0+000.0", "km 0+200.0", "km 0+400.0", "km 0+600.0", "km 0+800.0",
                          "km 1+000.0", "Centreline", "Lot edges", "Planned test points: 1",
                          "Pass: 1", "Fail: 1", "No verdict: 1", "100 m", "N"})
        QVERIFY2(texts.contains(QLatin1String(t)), qPrintable(t + texts.join('|')));
    QVERIFY2(texts.size() == 1 + 6 + 6 + 2, qPrintable(texts.join(QLatin1Char('|'))));
    // Drawn by Qt SVG's own renderer, the marks at their places.
    QSvgRenderer renderer(svg);
    QVERIFY(renderer.isValid());
    QImage image(1000, 700, QImage::Format_RGB32);
    image.fill(Qt::black);
    {
        QPainter p(&image);
        renderer.render(&p);
    }
    QCOMPARE(image.pixel(pixelOf({250.625, 45.625})), PassColour);
    QCOMPARE(image.pixel(pixelOf({650.625, -50.625})), FailColour);
    QCOMPARE(image.pixel(pixelOf({400.625, 29.375})), PlannedColour);
    QCOMPARE(image.pixel(150, 349), CentrelineColour);
    QCOMPARE(image.pixel(500, 600), qRgb(255, 255, 255));

    // In Russian.
    const QString ru = QString::fromUtf8(LotMapSvg(scene, handView(), 0, &error));
    for (const char* t : {"км 0+200,0", "Годно: 1", "Не годно: 1", "Ось дороги"})
        QVERIFY2(ru.contains(QString::fromUtf8(t)), t);
}

// The edges against the line's own points: at each vertex of a straight piece the edge lies
// `offset` across; at a corner on the bisector, `offset` from both pieces.
void TestLotMap::offsetLines_data() {
    QTest::addColumn<std::vector<Xy>>("line");
    QTest::addColumn<double>("offset");
    QTest::addColumn<std::vector<Xy>>("edge");
    QTest::newRow("east, left") << std::vector<Xy>{{0, 0}, {100, 0}} << -3.5
                                << std::vector<Xy>{{0, 3.5}, {100, 3.5}};
    QTest::newRow("north, right") << std::vector<Xy>{{0, 0}, {0, 50}} << 2.0
                                  << std::vector<Xy>{{2, 0}, {2, 50}};
    // East then north: the left edge's corner (inside the turn) at (100 - 3, 3).
    QTest::newRow("corner inside") << std::vector<Xy>{{0, 0}, {100, 0}, {100, 100}} << -3.0
                                   << std::vector<Xy>{{0, 3}, {97, 3}, {97, 100}};
    QTest::newRow("corner outside") << std::vector<Xy>{{0, 0}, {100, 0}, {100, 100}} << 3.0
                                    << std::vector<Xy>{{0, -3}, {103, -3}, {103, 100}};
}

void TestLotMap::offsetLines() {
    QFETCH(std::vector<Xy>, line);
    QFETCH(double, offset);
    QFETCH(std::vector<Xy>, edge);
    const std::optional<road::Centreline> c = road::Centreline::Join({line}, 0);
    QVERIFY(c);
    const std::vector<Xy> got = OffsetLine(*c, offset);
    QCOMPARE(got.size(), edge.size());
    for (size_t i = 0; i < got.size(); ++i) {
        QVERIFY2(std::abs(got[i].x - edge[i].x) < 1e-9 && std::abs(got[i].y - edge[i].y) < 1e-9,
                 qPrintable(QStringLiteral("%1: %2,%3").arg(i).arg(got[i].x).arg(got[i].y)));
        // The line's own offset point agrees at the ends.
        if (i == 0 || i + 1 == got.size()) {
            const Xy p = c->PointAt(i == 0 ? 0 : c->Length(), offset);
            QVERIFY(std::hypot(p.x - got[i].x, p.y - got[i].y) < 1e-9);
        }
    }
}

void TestLotMap::hoverShowsTheRecord() {
    const auto panel = shown(handScene());
    QVERIFY(panel);
    const QPoint at = panel->View().ToPixel({650.625, -50.625}).toPoint();
    QHelpEvent help(QEvent::ToolTip, at + QPoint(2, -1), panel->mapToGlobal(at));
    QApplication::sendEvent(panel.get(), &help);
    QTRY_VERIFY(QToolTip::isVisible());
    const QString tip = QToolTip::text();
    QVERIFY2(tip.startsWith(QStringLiteral("Record № 42, 9:05:07 (Mar  3, 2024)\nDensity 2342,00")),
             qPrintable(tip));
    // 650.625 m along, 50.625 m right of the line (south of an eastbound line), as the km
    // notation writes it.
    QVERIFY2(tip.contains(QStringLiteral("km 0+650.6, offset 50.63 m")), qPrintable(tip));
    QVERIFY2(tip.endsWith(QStringLiteral("Verdict: fail")), qPrintable(tip));
    // A planned point names its sublot; the empty map says how to use it.
    const QPoint plan = panel->View().ToPixel({400.625, 29.375}).toPoint();
    QCOMPARE(panel->TipAt(plan),
             QStringLiteral("Planned test, sublot 3\nkm 0+400.6, offset -29.38 m"));
    QVERIFY(panel->TipAt(QPointF(400, 480)).isEmpty());
    QHelpEvent elsewhere(QEvent::ToolTip, QPoint(400, 480), panel->mapToGlobal(QPoint(400, 480)));
    QApplication::sendEvent(panel.get(), &elsewhere);
    QTRY_COMPARE(QToolTip::text(), QString::fromUtf8(text::MapHelp.en));
    // In Russian.
    LangIndex = 0;
    QVERIFY(panel->TipAt(at).startsWith(QStringLiteral("Запись № 42")));
    QVERIFY(panel->TipAt(at).endsWith(QStringLiteral("Оценка: не годно")));
    LangIndex = 1;
}

void TestLotMap::clickSelectsTheRecord() {
    const auto panel = shown(handScene());
    QVERIFY(panel);
    QSignalSpy clicked(panel.get(), &LotMapPanel::recordClicked);
    const QPoint pass = panel->View().ToPixel({250.625, 45.625}).toPoint();
    const QPoint none = panel->View().ToPixel({850.625, 20.625}).toPoint();
    QTest::mouseClick(panel.get(), Qt::LeftButton, {}, pass + QPoint(3, 2));
    QTest::mouseClick(panel.get(), Qt::LeftButton, {}, none);
    QTest::mouseClick(panel.get(), Qt::LeftButton, {}, QPoint(400, 480)); // nothing there
    QCOMPARE(clicked.size(), 2);
    QCOMPARE(clicked[0][0].toInt(), 4);
    QCOMPARE(clicked[1][0].toInt(), 11);
    // A drag pans and selects nothing, even when it starts on a reading.
    const Xy before = panel->View().centre;
    QTest::mousePress(panel.get(), Qt::LeftButton, {}, pass);
    QMouseEvent move(QEvent::MouseMove, QPointF(pass + QPoint(60, 20)),
                     panel->mapToGlobal(QPointF(pass + QPoint(60, 20))), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(panel.get(), &move);
    QTest::mouseRelease(panel.get(), Qt::LeftButton, {}, pass + QPoint(60, 20));
    QCOMPARE(clicked.size(), 2);
    const double scale = panel->View().scale;
    QVERIFY(std::abs((before.x - panel->View().centre.x) * scale - 60) < 1e-6);
    QVERIFY(std::abs((panel->View().centre.y - before.y) * scale - 20) < 1e-6);
}

void TestLotMap::wheelKeepsThePointUnderTheCursor() {
    const auto panel = shown(handScene());
    QVERIFY(panel);
    const QPointF cursor(613, 187);
    const Xy held = panel->View().ToMetres(cursor);
    const double scale = panel->View().scale;
    for (int notches : {2, 1, -1}) {
        QWheelEvent wheel(cursor, panel->mapToGlobal(cursor), {}, QPoint(0, 120 * notches),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(panel.get(), &wheel);
        const Xy now = panel->View().ToMetres(cursor);
        QVERIFY2(std::hypot(now.x - held.x, now.y - held.y) < 1e-9,
                 qPrintable(QStringLiteral("%1 %2").arg(now.x).arg(now.y)));
    }
    QVERIFY(std::abs(panel->View().scale - scale * 1.25 * 1.25) < 1e-9 * scale);
    // The reading under a point stays under it: zoomed in, the same one is hit.
    const QPoint pass = panel->View().ToPixel({250.625, 45.625}).toPoint();
    QVERIFY(panel->TipAt(pass).startsWith(QStringLiteral("Record № 17")));
}

void TestLotMap::keysAndHome() {
    const auto panel = shown(handScene());
    QVERIFY(panel);
    const LotMapView fitted = panel->View();
    // Home's view holds every mark of the scene inside the panel, and fills its width or height.
    const QRectF inside(0, 0, 800, 500);
    for (const LotMapScene::Reading& r : panel->Scene().readings)
        QVERIFY(inside.contains(fitted.ToPixel(r.at)));
    for (const Xy& v : panel->Scene().centreline->Vertices())
        QVERIFY(inside.contains(fitted.ToPixel(v)));
    const QRectF b = panel->Scene().Bounds();
    QVERIFY(b.width() * fitted.scale > 700 || b.height() * fitted.scale > 400);

    QTest::keyClick(panel.get(), Qt::Key_Plus);
    QVERIFY(std::abs(panel->View().scale / fitted.scale - 1.25) < 1e-9);
    QTest::keyClick(panel.get(), Qt::Key_Minus);
    QTest::keyClick(panel.get(), Qt::Key_Minus);
    QVERIFY(std::abs(panel->View().scale * 1.25 / fitted.scale - 1) < 1e-9);
    const Xy centre = panel->View().centre;
    QTest::keyClick(panel.get(), Qt::Key_Right);
    QVERIFY(panel->View().centre.x > centre.x);
    QTest::keyClick(panel.get(), Qt::Key_Up);
    QVERIFY(panel->View().centre.y > centre.y);
    // Zoomed, a resize keeps the scale; Home fits again.
    panel->resize(900, 600);
    QVERIFY(std::abs(panel->View().scale * 1.25 / fitted.scale - 1) < 1e-9);
    QTest::keyClick(panel.get(), Qt::Key_Home);
    const LotMapView home = LotMapView::Fit(panel->Scene(), QSize(900, 600));
    QCOMPARE(panel->View().scale, home.scale);
    QCOMPARE(panel->View().centre, home.centre);
    // Fitted, the view follows the panel's size.
    panel->resize(700, 450);
    QCOMPARE(panel->View().scale, LotMapView::Fit(panel->Scene(), QSize(700, 450)).scale);
}

// Without a centreline the readings lie on the plane touching the ellipsoid at their mean: the
// distances east and north between them as PROJ's ellipsoidal orthographic projection about the
// same point gives them (python3, pyproj 3.4.1 on PROJ 9.1.1: Transformer.from_crs("EPSG:4326",
// "+proj=ortho +lat_0=LAT +lon_0=LON +ellps=WGS84"), the mean latitude and the mean of the
// longitudes' unit vectors), to a millimetre. The positions are whole 1/65536 minutes, which the
// instrument's fields hold exactly.
void TestLotMap::withoutCentreline() {
    const std::vector<ArchiveRecord> records{record(1, 2300, 55 + 45.0 / 60, 37 + 36.0 / 60),
                                             record(2, 2310, 55 + 45.25 / 60, 37 + 36.5 / 60),
                                             record(3, 2320, 55 + 44.875 / 60, 37 + 35.625 / 60)};
    const std::vector<Verdict> verdicts{Verdict::Pass, Verdict::Fail, Verdict::Unknown};
    const LotMapScene scene = LotMapOf(nullptr, records, verdicts);
    QVERIFY(!scene.centreline);
    QCOMPARE(scene.readings.size(), size_t(3));
    struct Pair {
        int a, b;
        double east, north;
    };
    for (const Pair& p : {Pair{0, 1, 523.2400, 463.9317}, Pair{0, 2, -392.4916, -231.9310},
                          Pair{1, 2, -915.7315, -695.8627}}) {
        const Xy a = scene.readings[size_t(p.a)].at, b = scene.readings[size_t(p.b)].at;
        QVERIFY2(std::abs(b.x - a.x - p.east) < 0.001 && std::abs(b.y - a.y - p.north) < 0.001,
                 qPrintable(QStringLiteral("%1-%2: %3 %4")
                                .arg(p.a)
                                .arg(p.b)
                                .arg(b.x - a.x, 0, 'f', 4)
                                .arg(b.y - a.y, 0, 'f', 4)));
    }
    QCOMPARE(scene.readings[2].verdict, Verdict::Unknown);
    QVERIFY(!scene.readings[0].location);
    // Drawn: the readings, no line anywhere.
    const QImage image = LotMapPicture(scene, QSize(600, 400), 1);
    const LotMapView view = LotMapView::Fit(scene, QSize(600, 400));
    QCOMPARE(image.pixel(view.ToPixel(scene.readings[0].at).toPoint()), PassColour);
    QCOMPARE(image.pixel(view.ToPixel(scene.readings[1].at).toPoint()), FailColour);
    QCOMPARE(image.pixel(view.ToPixel(scene.readings[2].at).toPoint()), NoVerdictColour);
    QString error;
    const QString svg = QString::fromUtf8(LotMapSvg(scene, view, 1, &error));
    QVERIFY2(!svg.isEmpty(), qPrintable(error));
    QVERIFY(!svg.contains(QLatin1String("stroke=\"#404040\"")));
    QVERIFY(!svg.contains(QLatin1String("Centreline")));
    QVERIFY(svg.contains(QLatin1String("Pass: 1")));
    // The tool tip has no station without a line.
    QVERIFY(!ReadingTip(scene, scene.readings[0], 1).contains(QStringLiteral("offset")));
}

void TestLotMap::singleReading() {
    const std::vector<ArchiveRecord> records{record(5, 2350, 55.75, 37.6)};
    const LotMapScene scene = LotMapOf(nullptr, records, std::vector<Verdict>{Verdict::Pass});
    QCOMPARE(scene.readings.size(), size_t(1));
    const LotMapView view = LotMapView::Fit(scene, QSize(400, 300));
    QVERIFY(std::isfinite(view.scale) && view.scale > 0);
    QCOMPARE(view.ToPixel(scene.readings[0].at), QPointF(200, 150));
    const QImage image = LotMapPicture(scene, QSize(400, 300), 1);
    QCOMPARE(image.pixel(200, 150), PassColour);
    const auto panel = shown(scene, QSize(400, 300));
    QVERIFY(panel);
    QSignalSpy clicked(panel.get(), &LotMapPanel::recordClicked);
    QTest::mouseClick(panel.get(), Qt::LeftButton, {}, QPoint(200, 150));
    QCOMPARE(clicked.size(), 1);
    QCOMPARE(clicked[0][0].toInt(), 0);
}

// Records without a position, or deleted, are not on the map; the others keep their archive index
// and their own verdict.
void TestLotMap::recordsLeftOut() {
    ArchiveRecord deleted = record(4, 2330, 55.7510, 37.6010);
    deleted.Second = DeletedMark;
    const std::vector<ArchiveRecord> records{record(1, 2300), record(2, 2310, 55.7500, 37.6000),
                                             record(3, 2320, 55.7505, 0), deleted,
                                             record(5, 2340, 55.7520, 37.6020)};
    const std::vector<Verdict> verdicts{Verdict::Fail, Verdict::Pass, Verdict::Fail, Verdict::Fail,
                                        Verdict::None};
    const LotMapScene scene = LotMapOf(nullptr, records, verdicts);
    QCOMPARE(scene.readings.size(), size_t(2));
    QCOMPARE(scene.readings[0].archiveIndex, 1);
    QCOMPARE(scene.readings[0].verdict, Verdict::Pass);
    QCOMPARE(scene.readings[0].record.RecordNo, 2);
    QCOMPARE(scene.readings[1].archiveIndex, 4);
    QCOMPARE(scene.readings[1].verdict, Verdict::None);
    // No verdicts given: none.
    const LotMapScene plain = LotMapOf(nullptr, records, {});
    QCOMPARE(plain.readings.size(), size_t(2));
    QCOMPARE(plain.readings[0].verdict, Verdict::None);
}

// Through a frame of a projected system (UTM zone 37N): the readings at the metres they were put
// at, located against the line, the lane's edges and the plan's points on it.
void TestLotMap::throughAProjectedFrame() {
    road::RoadError error;
    const Xy start{413000, 6179000};
    std::optional<road::RoadFrame> frame = road::RoadFrame::FromVertices(
        {start, {start.x + 800, start.y}, {start.x + 800, start.y + 600}}, "EPSG:32637", 1000,
        error);
    QVERIFY2(frame, qPrintable(QString::fromStdString(road::RoadErrorText(error, 1))));
    const std::vector<Xy> at{{start.x + 300, start.y + 2.5}, {start.x + 797, start.y + 400}};
    const std::vector<road::LatLon> wgs84 = frame->ToWgs84(at);
    std::vector<ArchiveRecord> records;
    for (size_t i = 0; i < at.size(); ++i)
        records.push_back(record(int(i + 1), 2300, wgs84[i].latitude, wgs84[i].longitude));
    road::PlanRequest request;
    request.sublots = 4;
    request.seed = 7;
    request.stripFrom = -3.5;
    request.stripTo = 3.5;
    road::SamplingPlan plan;
    QVERIFY(frame->Plan(request, plan, error));
    const LotMapScene scene =
        LotMapOf(&*frame, records, std::vector<Verdict>{Verdict::Pass, Verdict::Fail},
                 LotEdges{.laneWidth = 7.0, .leftEdge = {}, .rightEdge = {}}, &plan);
    QVERIFY(scene.centreline);
    QCOMPARE(scene.readings.size(), size_t(2));
    // The instrument's coordinate field keeps 1/65536 of a minute: some 3 cm.
    for (size_t i = 0; i < at.size(); ++i)
        QVERIFY2(std::hypot(scene.readings[i].at.x - at[i].x, scene.readings[i].at.y - at[i].y) <
                     0.05,
                 qPrintable(QString::number(i)));
    QVERIFY(std::abs(scene.readings[0].location->station - 1300) < 0.05);
    QVERIFY(std::abs(scene.readings[0].location->offset + 2.5) < 0.05);
    QVERIFY(std::abs(scene.readings[1].location->station - 2200) < 0.05);
    QVERIFY(std::abs(scene.readings[1].location->offset + 3) < 0.05);
    QCOMPARE(scene.leftEdge.front(), (Xy{start.x, start.y + 3.5}));
    QCOMPARE(scene.rightEdge.back(), (Xy{start.x + 803.5, start.y + 600}));
    QCOMPARE(scene.planned.size(), size_t(4));
    for (size_t i = 0; i < 4; ++i) {
        const Xy p = scene.planned[i].at;
        QVERIFY(std::hypot(p.x - plan.points[i].position.x, p.y - plan.points[i].position.y) <
                1e-6);
        QCOMPARE(scene.planned[i].sublot, int(i + 1));
    }
}

void TestLotMap::emptyScene() {
    const auto panel = shown(LotMapScene{}, QSize(400, 300));
    QVERIFY(panel);
    QTest::keyClick(panel.get(), Qt::Key_Plus);
    QTest::keyClick(panel.get(), Qt::Key_Home);
    QVERIFY(panel->TipAt(QPointF(200, 150)).isEmpty());
    const QImage image = panel->Picture();
    QCOMPARE(image.size(), QSize(400, 300));
    QCOMPARE(image.pixel(5, 5), qRgb(255, 255, 255));
    QString error;
    const QString svg = dir_.filePath("empty.svg");
    QVERIFY2(panel->SaveSvg(svg, &error), qPrintable(error));
    QVERIFY(QString::fromUtf8(testsupport::ReadAll(svg))
                .contains(QString::fromUtf8(text::MapEmpty.en)));
    QVERIFY2(panel->SavePng(dir_.filePath("empty.png"), &error), qPrintable(error));
    QCOMPARE(QImage(dir_.filePath("empty.png")).size(), QSize(400, 300));
}

// The Save dialog as the operator answers it: a name without a suffix and the SVG filter gives an
// SVG drawing, a name ending in .png a picture of the panel's size.
void TestLotMap::saveThroughTheDialog() {
    const auto panel = shown(handScene(), QSize(640, 420));
    QVERIFY(panel);
    const QString svg = dir_.filePath("saved"), png = dir_.filePath("saved.png");
    {
        testsupport::ModalScript script({[&](QWidget* w) {
            if (auto* dialog = qobject_cast<QFileDialog*>(w))
                dialog->selectNameFilter(QString::fromUtf8(text::SvgFilter.en));
            testsupport::choose(svg)(w);
        }});
        panel->SaveDialog();
        QCOMPARE(script.left(), 0);
        QCOMPARE(script.unexpected, 0);
        QCOMPARE(script.seen.value(0).title, QStringLiteral("Save lot map"));
    }
    QSvgRenderer renderer(testsupport::ReadAll(svg + ".svg"));
    QVERIFY(renderer.isValid());
    QCOMPARE(renderer.viewBoxF(), QRectF(0, 0, 640, 420));
    {
        testsupport::ModalScript script({testsupport::choose(png)});
        panel->SaveDialog();
        QCOMPARE(script.unexpected, 0);
    }
    const QImage saved(png);
    QCOMPARE(saved.size(), QSize(640, 420));
    QCOMPARE(saved.pixel(panel->View().ToPixel({650.625, -50.625}).toPoint()), FailColour);
}

QTEST_MAIN(TestLotMap)
#include "test_lot_map.moc"
