// The calibration to cores against independent figures: the fits of hand-made and random site sets
// as NumPy and SciPy compute them (reference_figures.py beside this file prints the tables below;
// its studentized residuals come from refitting with each site left out, not from the closed form
// the program uses), the cases where no fit or no spread exists, the site lists read from CSV, the
// versioned record and its JSON, and vyz-convert calibrate run as a process.
#include "core/quality/calibration.h"
#include "core/quality/calibration_texts.h"
#include "support/near.h"
#include "support/records.h"
#include "support/test_files.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>

using namespace vyz;
using namespace vyz::analysis;

namespace {

// Expected value for figures a fit leaves undefined, such as slope_se and r2 of every offset row.
// It also serves as a bad reading or core in the degenerate cases.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
// Used only as an infinite core in degenerate_data, which the fit must refuse as BadValue like
// NaN.
constexpr double Inf = std::numeric_limits<double>::infinity();

// Site sets (reference_figures.py). Hand: six sites, the last one far off; Slope: the gauge reads
// low on dense spots; Random: 20 sites of a fixed seed, readings scattered 5 kg/m^3 about the
// spot and cores 8 about the line; Three: the fewest sites that give studentized offsets.
const std::vector<CalibrationSite> Hand = {{"1", {2301.5, 2299.0, 2303.1}, 2350.2},
                                           {"2", {2280.0, 2284.0}, 2331.0},
                                           {"3", {2320.0}, 2362.5},
                                           {"4", {2310.2}, 2360.0},
                                           {"5", {2295.5}, 2339.0},
                                           {"6", {2330.0}, 2400.0}};
// Offset residuals are core minus gauge mean minus the intercept. Site A: 2245 - (2210 + 2214) / 2
// = 33, and 33 - 57.5 = -24.5. Site H: 2416 - 2340 - 57.5 = +18.5. The residuals climb steadily
// from first to last, which a single offset cannot absorb.
const std::vector<CalibrationSite> Slope = {{"A", {2210.0, 2214.0}, 2245.0},
                                            {"B", {2236.0}, 2281.0},
                                            {"C", {2251.0, 2249.0}, 2300.5},
                                            {"D", {2268.0}, 2324.0},
                                            {"E", {2290.0, 2288.0, 2292.0}, 2352.0},
                                            {"F", {2305.0}, 2371.5},
                                            {"G", {2322.0}, 2393.0},
                                            {"H", {2341.0, 2339.0}, 2416.0}};
// Sites with one to three readings, so GaugeMean averages unequal counts. The spread about the
// line is near the offset's, so neither fit flags an outlier.
const std::vector<CalibrationSite> Random = {{"R1", {2334.3}, 2411.1},
                                             {"R2", {2257.5, 2261.7, 2254.7}, 2322.5},
                                             {"R3", {2293.9}, 2374.0},
                                             {"R4", {2336.8}, 2414.7},
                                             {"R5", {2318.2}, 2383.0},
                                             {"R6", {2271.6}, 2330.7},
                                             {"R7", {2325.1, 2329.2}, 2401.0},
                                             {"R8", {2269.6, 2277.1, 2257.3}, 2331.1},
                                             {"R9", {2350.6, 2358.9, 2348.4}, 2424.3},
                                             {"R10", {2349.5, 2357.3, 2355.5}, 2412.3},
                                             {"R11", {2265.3, 2267.5}, 2339.1},
                                             {"R12", {2306.6, 2316.7}, 2398.5},
                                             {"R13", {2282.9}, 2338.0},
                                             {"R14", {2347.9, 2347.3, 2344.7}, 2411.1},
                                             {"R15", {2265.5, 2267.4}, 2341.7},
                                             {"R16", {2310.4, 2315.2}, 2379.8},
                                             {"R17", {2283.4}, 2351.6},
                                             {"R18", {2306.3, 2302.7, 2311.4}, 2376.2},
                                             {"R19", {2322.3}, 2411.0},
                                             {"R20", {2206.6, 2208.8}, 2271.4}};
// Core minus gauge gives 40, 42 and 43. Leaving site a out leaves 42 and 43, mean 42.5, sd √0.5.
// The deleted residual -2.5 divided by √0.5·√(1+1/2) = 0.866 gives the -2.887 in ThreeOffset. Two
// remaining sites are the least that yield a spread.
const std::vector<CalibrationSite> Three = {
    {"a", {2300.0}, 2340.0}, {"b", {2310.0}, 2352.0}, {"c", {2290.0}, 2333.0}};

// What NumPy and SciPy give (stats.linregress for the line, stats.t.ppf for the quantile); pi is
// the prediction interval's half width at `at`.
struct Expected {
    double intercept, slope, sd, se, slope_se, r2, t, pi;
    std::vector<double> residuals, studentized;
};
// Hand: offset fit of 6 sites
const Expected HandOffset{.intercept = 50.63333333333329,
                          .slope = 1.0,
                          .sd = 9.98131587851356,
                          .se = 4.074855143982972,
                          .slope_se = NaN,
                          .r2 = NaN,
                          .t = 2.5705818366147395,
                          .pi = 27.713579894327918,
                          .residuals = {-1.633333333333745, -1.6333333333332902, -8.13333333333329,
                                        -0.8333333333331083, -7.13333333333329, 19.36666666666671},
                          .studentized = {-0.1608505969163272, -0.160850596916282,
                                          -0.8707846066440069, -0.08187100904546436,
                                          -0.7475438013515738, 6.12096311097545}};
// Hand: line fit of 6 sites, interval at the mean gauge value
const Expected HandLine{.intercept = -672.2924012567441,
                        .slope = 1.3134320218760496,
                        .sd = 9.367719845991994,
                        .se = 3.824355612670634,
                        .slope_se = 0.2420730098593601,
                        .r2 = 0.8803790541130214,
                        .t = 2.7764451051977987,
                        .pi = 28.092887505529895,
                        .residuals = {0.02263251557815238, 6.0405273355991085, -12.36988949569104,
                                      -1.9982556813051815, -3.690804959727757, 11.995790285548537},
                        .studentized = {0.002318103468810714, 0.9734336487592918,
                                        -2.1790576146383134, -0.20491498767066657,
                                        -0.40381050021268217, 4.768487545454035}};
// Slope: offset fit of 8 sites
const Expected SlopeOffset{.intercept = 57.5,
                           .slope = 1.0,
                           .sd = 14.310335924977942,
                           .se = 5.059467786804683,
                           .slope_se = NaN,
                           .r2 = NaN,
                           .t = 2.3646242510102993,
                           .pi = 35.89122067765128,
                           .residuals = {-24.5, -12.5, -7.0, -1.5, 4.5, 9.0, 13.5, 18.5},
                           .studentized = {-2.346562275979516, -0.9240002912449375,
                                           -0.49388272412644946, -0.1038374178924196,
                                           0.3137758836184547, 0.6435929614820599,
                                           1.009948762101132, 1.500496731293413}};
// Slope: line fit of 8 sites, interval at 2250 kg/m^3
const Expected SlopeLine{
    .intercept = -674.8893002608575,
    .slope = 1.3215230424236877,
    .sd = 1.9014170469060165,
    .se = 0.672252443865472,
    .slope_se = 0.016270530600895474,
    .r2 = 0.9990913212146848,
    .t = 2.4469118487916806,
    .pi = 5.0580749307580835,
    .residuals = {-3.3196695803399052, 0.963777401491825, 1.9624548075603343, 1.6750400439336772,
                  0.6015331106127633, 0.2786874742573673, -0.6872042469453845, -1.4746190105715868},
    .studentized = {-7.183579983733609, 0.5515560892059748, 1.1771988921466223, 0.9357873813236266,
                    0.3136951048392668, 0.14797683671917675, -0.3913686152326287,
                    -1.0091660230865958}};
// Random: offset fit of 20 sites
const Expected RandomOffset{
    .intercept = 70.07083333333333,
    .slope = 1.0,
    .sd = 9.073173740491583,
    .se = 2.0288233255405217,
    .slope_se = NaN,
    .r2 = NaN,
    .t = 2.093024054408263,
    .pi = 19.459339552355775,
    .residuals = {6.729166666666401,   -5.537500000000023,  10.029166666666583, 7.8291666666663104,
                  -5.270833333333144,  -10.970833333333417, 3.779166666667038,  -6.970833333333417,
                  1.595833333333644,   -11.870833333333053, 2.6291666666664923, 16.779166666667038,
                  -14.970833333333417, -5.6041666666670835, 5.179166666666674,  -3.0708333333333258,
                  -1.8708333333335077, -0.6708333333332348, 18.629166666666492, -6.370833333333053},
    .studentized = {
        0.7521768051983713,   -0.6158573938991978,  1.143203236350024,  0.8800381892556076,
        -0.5856202111333355,  -1.2595639444671392,  0.4179570918566241, -0.780086867658705,
        0.17579172882962862,  -1.3732691192799005,  0.2900474607487684, 2.0512793490318226,
        -1.7880836684046237,  -0.6234309023927491,  0.5752465902512165, -0.33906044631399407,
        -0.20615107560821339, -0.07384461498499088, 2.3420257271004563, -0.7109654481644323}};
// Random: line fit of 20 sites, interval at 2380 kg/m^3
const Expected RandomLine{
    .intercept = -64.30414582247249,
    .slope = 1.0583963772826528,
    .sd = 9.040475585323263,
    .se = 2.0215117957710014,
    .slope_se = 0.054748732019601086,
    .r2 = 0.9540490343107338,
    .t = 2.10092204024096,
    .pi = 21.475060528550376,
    .residuals = {4.789482331575982,   -3.0195942025147815, 10.448695973795111,
                  5.743491388368966,   -6.27033599417291,   -9.249064812801862,
                  2.25701642914737,    -5.038837854584017,  -1.4144512519387717,
                  -14.966765938620028, 4.654596349068015,   16.16216027702876,
                  -13.908943876095691, -8.264072988243697,  7.201676530204168,
                  -3.754995556847007,  -0.838142064736985,  -1.004617293150659,
                  17.390238858967678,  -0.9175363044396363},
    .studentized = {
        0.5445405593392332,   -0.34688678847614146, 1.2015148649308258, 0.6578634328553142,
        -0.7056088741844022,  -1.07214433902518,    0.2527294255917674, -0.5733227516954305,
        -0.16480606552348606, -1.9303700682406602,  0.5300326113919787, 1.982064715826931,
        -1.6650362766092746,  -0.9765858632897733,  0.8296270665672985, -0.4173610702562916,
        -0.09302524491260815, -0.11090902648329584, 2.1910860492681694, -0.12430448431161568}};
// Three: offset fit of 3 sites
const Expected ThreeOffset{
    .intercept = 41.666666666666664,
    .slope = 1.0,
    .sd = 1.5275252316519465,
    .se = 0.8819171036881969,
    .slope_se = NaN,
    .r2 = NaN,
    .t = 4.302652729911275,
    .pi = 7.589166067478929,
    .residuals = {-1.6666666666666643, 0.3333333333333357, 1.3333333333333357},
    .studentized = {-2.886751345948129, 0.1924500897298753, 1.1547005383792517}};
// Three: line fit of 3 sites (one degree of freedom: no site can be left out), at 2300 kg/m^3
const Expected ThreeLine{.intercept = 156.66666666666652,
                         .slope = 0.9500000000000001,
                         .sd = 2.0412414523193148,
                         .se = 1.178511301977579,
                         .slope_se = 0.14433756729740677,
                         .r2 = 0.977436823104693,
                         .t = 12.706204736432095,
                         .pi = 29.948811774252537,
                         .residuals = {-1.666666666666515, 0.8333333333334849, 0.8333333333334849},
                         .studentized = {NaN, NaN, NaN}};

// Outcome of one converter run: exit code, standard output and standard error. The -1 default
// remains only if nothing is assigned.
struct Run {
    int code = -1;
    QString out, err;
};

} // namespace

// These declarations let QTest data columns carry site vectors and pointers to the constant
// tables. The rows can then name a site set without copying it.
Q_DECLARE_METATYPE(std::vector<CalibrationSite>)
Q_DECLARE_METATYPE(const std::vector<CalibrationSite>*)
Q_DECLARE_METATYPE(const Expected*)

class TestCalibration : public QObject {
    Q_OBJECT
private slots:
    // QtTest calls private slots in the order declared. Each x_data slot fills the rows that its
    // slot x then runs once per row.
    void initTestCase();
    void fitsAgainstNumpy_data();
    void fitsAgainstNumpy();
    void outliers();
    void siteOfTableRows();
    void degenerate_data();
    void degenerate();
    void exactFits();
    void advice();
    void reportText();
    void sitesFromCsv_data();
    void sitesFromCsv();
    void badCsv_data();
    void badCsv();
    void versions();
    void jsonRoundTrip();
    void badJson_data();
    void badJson();
    void converter();
    void converterFailures_data();
    void converterFailures();

private:
    // Runs the copied converter as "vyz-convert calibrate" followed by args, feeding input on
    // standard input.
    Run convert(const QStringList& args, const QByteArray& input = {});
    // Holds the converter's copy under bin/ plus the CSV and JSON files the process tests write.
    // QTemporaryDir removes it when the test object is destroyed.
    QTemporaryDir dir_;
    // Path of the converter copy made in initTestCase; every convert() call runs this file.
    QString converter_;
};

void TestCalibration::initTestCase() {
    // Every later test writes into this folder, so nothing can go on without it.
    QVERIFY(dir_.isValid());
    // A copy in a folder of its own, so it keeps its settings file there.
    converter_ = dir_.filePath(QStringLiteral("bin/vyz-convert"));
    // QFile::copy creates no missing folders, so bin must exist before the copy.
    QVERIFY(QDir().mkpath(dir_.filePath(QStringLiteral("bin"))));
    // VYZ_CONVERT must expand to a string path of the built converter. QFile::copy refuses to
    // overwrite, so this only works in a fresh folder, as dir_ is.
    QVERIFY(QFile::copy(QStringLiteral(VYZ_CONVERT), converter_));
}

// One row per site set and fit kind. Each row pairs a table of reference figures with the gauge
// value `at` where the prediction half width is checked.
void TestCalibration::fitsAgainstNumpy_data() {
    QTest::addColumn<const std::vector<CalibrationSite>*>("sites");
    // The kind travels as int and is cast back to FitKind in the test, since only the types
    // declared above are registered for columns.
    QTest::addColumn<int>("kind");
    QTest::addColumn<const Expected*>("expected");
    QTest::addColumn<double>("at");
    // Mean of the six Hand gauge means, (2301.2 + 2282 + 2320 + 2310.2 + 2295.5 + 2330) / 6 =
    // 2306.48. At this value the line's interval has no term for distance from the mean, so it
    // reduces to t·sd·√(1+1/n) = 2.7764 × 9.3677 × 1.0801 = 28.09.
    const double handMean = (2301.2 + 2282 + 2320 + 2310.2 + 2295.5 + 2330) / 6;
    // For the offset, the expected half width holds no term for `at`. Hand gives t·sd·√(1+1/6) =
    // 2.5706 × 9.9813 × 1.0801 = 27.71, so 2250 is only a placeholder gauge value.
    QTest::newRow("hand, offset") << &Hand << int(FitKind::Offset) << &HandOffset << 2250.0;
    QTest::newRow("hand, line") << &Hand << int(FitKind::Line) << &HandLine << handMean;
    QTest::newRow("slope, offset") << &Slope << int(FitKind::Offset) << &SlopeOffset << 2250.0;
    QTest::newRow("slope, line") << &Slope << int(FitKind::Line) << &SlopeLine << 2250.0;
    QTest::newRow("random, offset") << &Random << int(FitKind::Offset) << &RandomOffset << 2380.0;
    QTest::newRow("random, line") << &Random << int(FitKind::Line) << &RandomLine << 2380.0;
    QTest::newRow("three, offset") << &Three << int(FitKind::Offset) << &ThreeOffset << 2300.0;
    QTest::newRow("three, line") << &Three << int(FitKind::Line) << &ThreeLine << 2300.0;
}

// Checks every figure of a successful fit and then each site's row against the reference tables,
// in input order.
void TestCalibration::fitsAgainstNumpy() {
    QFETCH(const std::vector<CalibrationSite>*, sites);
    QFETCH(int, kind);
    QFETCH(const Expected*, expected);
    QFETCH(double, at);
    const CalibrationFit f = FitCalibration(*sites, FitKind(kind));
    // Statuses are compared as int so a mismatch prints numbers rather than failing to compare
    // enum types.
    QCOMPARE(int(f.status), int(FitStatus::Ok));
    // n counts sites, not readings. Hand has 6 sites but 9 readings.
    QCOMPARE(f.n, int(sites->size()));
    QNEAR(f.intercept, expected->intercept);
    QNEAR(f.slope, expected->slope);
    QNEAR(f.residualSd, expected->sd);
    QNEAR(f.standardError, expected->se);
    QNEAR(f.slopeStandardError, expected->slope_se);
    QNEAR(f.rSquared, expected->r2);
    QNEAR(f.tQuantile, expected->t);
    QNEAR(f.PredictionHalfWidth(at), expected->pi);
    // The fit keeps one SiteFit per input site, in the same order, so index i matches (*sites)[i].
    QCOMPARE(f.sites.size(), expected->residuals.size());
    for (size_t i = 0; i < f.sites.size(); ++i) {
        const SiteFit& s = f.sites[i];
        // A site's gauge value is the mean of its readings. Hand site 1 gives (2301.5 + 2299 +
        // 2303.1) / 3 = 2301.2.
        QNEAR(s.gauge, (*sites)[i].GaugeMean());
        QCOMPARE(s.readings, int((*sites)[i].readings.size()));
        QNEAR(s.residual, expected->residuals[i]);
        // Checks that residual is core minus fitted, not fitted minus core. Hand site 6: 2400 -
        // 2380.63 = +19.37.
        QNEAR(s.core - s.fitted, expected->residuals[i]);
        QNEAR(s.studentized, expected->studentized[i]);
        // The outlier limit is an absolute studentized residual above 2.5. Hand offset site 6 at
        // 6.12 and Slope line site A at -7.18 are flagged. Slope offset site A at -2.35 is not. A
        // NaN fails the comparison, so ThreeLine's sites are never outliers.
        QCOMPARE(s.outlier, std::fabs(expected->studentized[i]) > 2.5);
    }
}

// The far site of each hand set is the one flagged; the random set has none; Three's offset
// residual of -2.89 is flagged as well (the others agree within 1.2 kg/m^3).
// The workbench's site from the table's rows: the instrument's floats as their shortest decimals,
// deleted rows and rows without a density left out and counted, the first free number as name.
void TestCalibration::siteOfTableRows() {
    using testsupport::MakeRecord;
    // Row 1 and row 5 are kept. Row 2 is marked deleted, row 3 has density 0 and row 4 has a NaN
    // density, so three rows are left out.
    const std::vector<ArchiveRecord> rows{
        MakeRecord({.number = 1, .density = 2345.67f}),
        MakeRecord({.number = 2, .second = DeletedMark, .density = 2400.0f}),
        MakeRecord({.number = 3, .density = 0}),
        MakeRecord({.number = 4, .density = std::nanf("")}),
        MakeRecord({.number = 5, .density = 2301.1f})};
    // Names "1" and "3" are already taken, so the first free number is "2".
    std::vector<CalibrationSite> sites(2);
    sites[0].name = "1";
    sites[1].name = "3";
    // Starts at -1 so the check below proves SiteOfRecords assigns the count rather than leaving
    // it.
    int leftOut = -1;
    const CalibrationSite site = SiteOfRecords(rows, sites, leftOut);
    QCOMPARE(site.name, QString("2"));
    QCOMPARE(leftOut, 3);
    // 2345.67f widens to 2345.669921875 as a double. The site must hold the shortest decimal that
    // round-trips the float, so exact comparison with 2345.67 works.
    QCOMPARE(site.readings, (std::vector<double>{2345.67, 2301.1}));
    // Table rows carry gauge readings only, so the new site's core stays NaN until entered.
    QVERIFY(std::isnan(site.core));
    // With no sites at all, numbering starts at "1".
    QCOMPARE(NextSiteName({}), QString("1"));
}

// Each line refits from scratch; Outliers() counts flagged sites of that one fit.
void TestCalibration::outliers() {
    QCOMPARE(FitCalibration(Hand, FitKind::Offset).Outliers(), 1);
    QVERIFY(FitCalibration(Hand, FitKind::Offset).sites[5].outlier);
    QCOMPARE(FitCalibration(Hand, FitKind::Line).Outliers(), 1);
    // The far site of Slope is its first. Against the line its deleted residual is -7.18, well
    // past 2.5.
    QVERIFY(FitCalibration(Slope, FitKind::Line).sites[0].outlier);
    QCOMPARE(FitCalibration(Slope, FitKind::Line).Outliers(), 1);
    // The offset cannot follow the slope: its largest residual is 2.35 spreads, under the limit.
    QCOMPARE(FitCalibration(Slope, FitKind::Offset).Outliers(), 0);
    // Largest absolute studentized residuals are 2.34 for the offset and 2.19 for the line, both
    // under the limit.
    QCOMPARE(FitCalibration(Random, FitKind::Offset).Outliers(), 0);
    QCOMPARE(FitCalibration(Random, FitKind::Line).Outliers(), 0);
    // Site a's -2.887, worked out at the Three table, is the only one over 2.5.
    QCOMPARE(FitCalibration(Three, FitKind::Offset).Outliers(), 1);
}

// badSite is the index of the offending site, or -1 when the fault belongs to the set as a whole.
void TestCalibration::degenerate_data() {
    QTest::addColumn<std::vector<CalibrationSite>>("sites");
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("badSite");
    // Two valid sites placed around each faulty one, so the reported index shows the check stops
    // at the right position.
    const CalibrationSite a{"a", {2300}, 2350}, b{"b", {2310}, 2362};
    QTest::newRow("no sites") << std::vector<CalibrationSite>{} << int(FitKind::Offset)
                              << int(FitStatus::NoSites) << -1;
    QTest::newRow("no sites, line")
        << std::vector<CalibrationSite>{} << int(FitKind::Line) << int(FitStatus::NoSites) << -1;
    QTest::newRow("one site, line") << std::vector<CalibrationSite>{a} << int(FitKind::Line)
                                    << int(FitStatus::TooFewForLine) << -1;
    // Gauge means are 2301, 2301 and 2301, so a line has no slope to fit. The offset still works:
    // core differences of 49, 61 and 39 average 49.67, as checked at the end of degenerate().
    QTest::newRow("equal gauge means, line")
        << std::vector<CalibrationSite>{{"a", {2300, 2302}, 2350},
                                        {"b", {2301}, 2362},
                                        {"c", {2299, 2303}, 2340}}
        << int(FitKind::Line) << int(FitStatus::NoGaugeSpread) << -1;
    // An empty readings list is its own status, distinct from a bad value, and points at index 1.
    QTest::newRow("a site without readings")
        << std::vector<CalibrationSite>{a, {"b", {}, 2350}, b} << int(FitKind::Offset)
        << int(FitStatus::NoReadings) << 1;
    QTest::newRow("a reading not a number")
        << std::vector<CalibrationSite>{a, b, {"c", {2300, NaN}, 2350}} << int(FitKind::Offset)
        << int(FitStatus::BadValue) << 2;
    // The bad core is at index 0 of a line fit. Values are rejected before any check of
    // line-specific conditions.
    QTest::newRow("an infinite core") << std::vector<CalibrationSite>{{"c", {2300}, Inf}, a, b}
                                      << int(FitKind::Line) << int(FitStatus::BadValue) << 0;
    QTest::newRow("a core not a number") << std::vector<CalibrationSite>{a, {"c", {2300}, NaN}}
                                         << int(FitKind::Offset) << int(FitStatus::BadValue) << 1;
    // Zero is not a usable density, so a zero reading counts as BadValue like NaN.
    QTest::newRow("a reading of zero") << std::vector<CalibrationSite>{a, b, {"c", {0}, 2300}}
                                       << int(FitKind::Offset) << int(FitStatus::BadValue) << 2;
    // Cores must be positive as well as finite.
    QTest::newRow("a negative core") << std::vector<CalibrationSite>{a, {"c", {2300}, -2300}}
                                     << int(FitKind::Offset) << int(FitStatus::BadValue) << 1;
}

void TestCalibration::degenerate() {
    QFETCH(std::vector<CalibrationSite>, sites);
    QFETCH(int, kind);
    QFETCH(int, status);
    QFETCH(int, badSite);
    const CalibrationFit f = FitCalibration(sites, FitKind(kind));
    QCOMPARE(int(f.status), status);
    QCOMPARE(f.badSite, badSite);
    // Any failure status makes the fit unusable, with no partial figures: n is zero, there are no
    // site rows and no interval.
    QVERIFY(!f.Usable());
    QCOMPARE(f.n, 0);
    QVERIFY(f.sites.empty());
    QVERIFY(std::isnan(f.PredictionHalfWidth(2300)));
    // Each reason is said in both languages, naming the site where there is one.
    for (int lang : {0, 1}) {
        const QString text = FitStatusText(f, sites, lang);
        QVERIFY(!text.isEmpty());
        if (badSite >= 0) QVERIFY2(text.contains(sites[size_t(badSite)].name), qPrintable(text));
        // For a failed fit the whole report is the status text with one newline, without the site
        // table.
        QCOMPARE(FitReportText(f, sites, lang), text + QLatin1Char('\n'));
    }
    // The offset needs no spread of gauge values.
    if (status == int(FitStatus::NoGaugeSpread)) {
        const CalibrationFit offset = FitCalibration(sites, FitKind::Offset);
        QVERIFY(offset.Usable());
        QNEAR(offset.intercept, (49.0 + 61 + 39) / 3);
    }
}

// One and two sites give a correction but no or a poorly known spread; a set the fit passes
// through exactly has residuals of zero; a site alone on its side of the others' single gauge
// value decides the line by itself and cannot be studentized.
void TestCalibration::exactFits() {
    // One site with readings 2300 and 2310 has mean 2305. Core 2350 gives offset 45, so
    // Corrected(2000) = 2045. With no degrees of freedom, spread, error, interval and studentized
    // residual are all NaN.
    const CalibrationFit one = FitCalibration({{"a", {2300, 2310}, 2350}}, FitKind::Offset);
    QVERIFY(one.Usable());
    QCOMPARE(one.n, 1);
    QNEAR(one.intercept, 45.0);
    QNEAR(one.Corrected(2000), 2045.0);
    QVERIFY(std::isnan(one.residualSd) && std::isnan(one.standardError));
    QVERIFY(std::isnan(one.PredictionHalfWidth(2300)));
    QVERIFY(std::isnan(one.sites[0].studentized) && !one.sites[0].outlier);

    // Core minus gauge gives 50 and 46, mean 48, residuals ±2. So sd = √((4 + 4) / 1) = √8 and se
    // = √8 / √2 = 2. Leaving either site out leaves one, which has no spread, so the studentized
    // residuals are NaN.
    const std::vector<CalibrationSite> two = {{"a", {2300}, 2350}, {"b", {2320}, 2366}};
    const CalibrationFit offset2 = FitCalibration(two, FitKind::Offset);
    QNEAR(offset2.intercept, 48.0);
    QNEAR(offset2.residualSd, std::sqrt(8.0)); // residuals +-2, one degree of freedom
    QNEAR(offset2.standardError, 2.0);
    QNEAR(offset2.tQuantile, 12.706204736432095); // scipy.stats.t.ppf(0.975, 1)
    QVERIFY(std::isnan(offset2.sites[0].studentized));
    // Two sites fix the line: slope (2366 - 2350) / (2320 - 2300) = 0.8 and R² = 1. Zero degrees
    // of freedom leave the spread and the interval NaN.
    const CalibrationFit line2 = FitCalibration(two, FitKind::Line);
    QVERIFY(line2.Usable());
    QNEAR(line2.slope, 0.8);
    QNEAR(line2.intercept, 2350 - 0.8 * 2300);
    QNEAR(line2.rSquared, 1.0);
    QVERIFY(std::isnan(line2.residualSd) && std::isnan(line2.PredictionHalfWidth(2310)));

    // Every site on the offset: no spread, studentized residuals of zero, no outlier.
    std::vector<CalibrationSite> exact;
    // Gauge 2250 + 17i against core 2300 + 17i: every site lies exactly 50 above its gauge value.
    for (int i = 0; i < 5; ++i)
        exact.push_back({QString::number(i), {2250.0 + 17 * i}, 2300.0 + 17 * i});
    const CalibrationFit flat = FitCalibration(exact, FitKind::Offset);
    QNEAR(flat.intercept, 50.0);
    // Checked against a bound rather than zero so rounding in the sums cannot fail the test. The
    // studentized values below must still be exactly 0.
    QVERIFY(flat.residualSd < 1e-9);
    for (const SiteFit& s : flat.sites)
        QVERIFY(s.studentized == 0 && !s.outlier);
    // One site off a line the other four lie on exactly: an infinite deleted residual.
    exact[2].core += 6;
    const CalibrationFit line = FitCalibration(exact, FitKind::Line);
    QVERIFY(std::isinf(line.sites[2].studentized) && line.sites[2].studentized > 0);
    QVERIFY(line.sites[2].outlier);
    QCOMPARE(line.Outliers(), 1);

    // Three sites share one gauge value and a fourth stands alone: the line runs through it
    // whatever its core, so it has no deleted residual.
    const std::vector<CalibrationSite> lever = {
        {"a", {2300}, 2350}, {"b", {2300}, 2354}, {"c", {2300}, 2346}, {"d", {2400}, 2470}};
    // Site d at 2400 is the only gauge value off 2300, so the line passes through d and through
    // the 2350 mean of a, b and c. Its residual is zero, and leaving it out leaves no spread of
    // gauge values to fit.
    const CalibrationFit levered = FitCalibration(lever, FitKind::Line);
    QVERIFY(levered.Usable());
    QVERIFY(std::fabs(levered.sites[3].residual) < 1e-9);
    QVERIFY(std::isnan(levered.sites[3].studentized) && !levered.sites[3].outlier);
    QVERIFY(std::isfinite(levered.sites[0].studentized));
}

// The set grows from one to six sites. The expected advice is a warning for 1 to 2 sites, a note
// for 3 to 4 and nothing from 5.
void TestCalibration::advice() {
    std::vector<CalibrationSite> sites;
    const SiteAdvice expected[] = {SiteAdvice::Warning, SiteAdvice::Warning, SiteAdvice::Note,
                                   SiteAdvice::Note,    SiteAdvice::None,    SiteAdvice::None};
    for (int n = 1; n <= 6; ++n) {
        // Core is gauge + 50, plus 1 for odd n, so the residuals are not all zero.
        sites.push_back({QString::number(n), {2300.0 + n * 3}, 2350.0 + n * 3 + (n % 2)});
        const CalibrationFit f = FitCalibration(sites, FitKind::Offset);
        QCOMPARE(int(f.Advice()), int(expected[n - 1]));
        for (int lang : {0, 1}) {
            const QString report = FitReportText(f, sites, lang);
            // The report must contain the warning text exactly when Advice() is Warning, and the
            // note exactly when it is Note, in both languages.
            QCOMPARE(report.contains(QString::fromUtf8(caltext::FewSitesWarningText.in(lang))),
                     f.Advice() == SiteAdvice::Warning);
            QCOMPARE(report.contains(QString::fromUtf8(caltext::FewSitesNoteText.in(lang))),
                     f.Advice() == SiteAdvice::Note);
        }
    }
}

// The workbench's text: one row per site with its figures, then the fit's figures, in the
// program's number format (decimal comma).
void TestCalibration::reportText() {
    // Uses the Hand offset fit so the printed figures can be read off HandOffset.
    const CalibrationFit f = FitCalibration(Hand, FitKind::Offset);
    const QString en = FitReportText(f, Hand, 1);
    const QStringList lines = en.split(QLatin1Char('\n'));
    // The first line names the fit kind and site count. The site table's header is the third line,
    // and the six sites follow in lines[3] to lines[8].
    QCOMPARE(lines[0], QStringLiteral("Calibration to cores: offset, core sites: 6"));
    QVERIFY(lines[2].startsWith(QStringLiteral("Site")));
    // Site 1's row: name, reading count 3, gauge mean 2301,20, core 2350,20, fitted 2301.2 +
    // 50.633 = 2351,83, residual -1,63, studentized -0,16. Fields are separated by runs of spaces.
    QVERIFY2(lines[3].contains(QRegularExpression(
                 QStringLiteral("^1 +3 +2301,20 +2350,20 +2351,83 +-1,63 +-0,16$"))),
             qPrintable(lines[3]));
    // Site 6's row carries explicit plus signs on the residual and studentized value, and ends
    // with the word outlier.
    QVERIFY2(lines[8].contains(QRegularExpression(
                 QStringLiteral("^6 +1 +2330,00 +2400,00 +2380,63 +\\+19,37 +\\+6,12 +outlier$"))),
             qPrintable(lines[8]));
    QVERIFY(en.contains(QStringLiteral("Offset (core - gauge): +50,63 kg/m^3")));
    QVERIFY(en.contains(QStringLiteral("Std. dev. of the residuals: 9,98 kg/m^3 (degrees of "
                                       "freedom: 5)")));
    QVERIFY(en.contains(QStringLiteral("Standard error of the offset: 4,07 kg/m^3")));
    QVERIFY(en.contains(QStringLiteral("± 27,71 kg/m^3")));
    QVERIFY(en.contains(QStringLiteral("Site \"6\": residual of 6,12 standard deviations")));
    // The Russian report of the line fit. The slope and R² print with four decimals, the intercept
    // with two.
    const QString ru = FitReportText(FitCalibration(Hand, FitKind::Line), Hand, 0);
    QVERIFY(ru.startsWith(QStringLiteral("Калибровка по кернам: прямая")));
    QVERIFY(ru.contains(QStringLiteral("a = -672,29 кг/м^3, b = 1,3134 (ст. ошибка b: 0,2421)")));
    QVERIFY(ru.contains(QStringLiteral("R^2 = 0,8804")));
    QVERIFY(ru.contains(QStringLiteral("выброс")));
}

// Each CSV row is one reading of a site. The core may repeat on that site's rows or be left blank
// on all but one.
void TestCalibration::sitesFromCsv_data() {
    QTest::addColumn<QByteArray>("csv");
    QTest::addColumn<std::vector<CalibrationSite>>("sites");
    // Site 1 is read from two rows and site 2 from one, whatever the separator.
    const std::vector<CalibrationSite> two = {{"1", {2301.5, 2299}, 2350.2}, {"2", {2280}, 2331}};
    // Comma separators with a heading row, which is skipped.
    QTest::newRow("comma, heading") << QByteArray("site,gauge,core\n1,2301.5,2350.2\n"
                                                  "1,2299,2350.2\n2,2280,2331\n")
                                    << two;
    // Semicolon separators allow the decimal comma. The second row's blank core takes site 1's
    // core from its first row.
    QTest::newRow("semicolon, decimal comma, no heading, CRLF")
        << QByteArray("1;2301,5;2350,2\r\n1;2299;\r\n2;2280;2331\r\n") << two;
    // A UTF-8 byte order mark, a Cyrillic heading, empty lines and trailing separators must all be
    // ignored. Here site 1's core arrives on its second row.
    QTest::newRow("tab, BOM, blank lines, trailing separators")
        << QByteArray("\xEF\xBB\xBFМесто\tПрибор\tКерн\n\n1\t2301,5\t\t\n1\t2299\t2350,2\t\n"
                      "\n2\t2280\t2331\n")
        << two;
    // Quoted fields may hold commas and doubled quotes; the quoted core uses a decimal comma. The
    // file may end without a final line break.
    QTest::newRow("quoted names, core on a later row, no last line end")
        << QByteArray("\"km 1+200, left\",2301.5,\n\"km 1+200, left\",2299,\"2350,2\"\n"
                      "\"say \"\"B\"\"\",2280,2331")
        << std::vector<CalibrationSite>{{"km 1+200, left", {2301.5, 2299}, 2350.2},
                                        {"say \"B\"", {2280}, 2331}};
    // Names are trimmed but keep their case: " b " joins "b", while "B" is a different site. Sites
    // keep the order in which they first appear.
    QTest::newRow("names kept apart, order of first appearance")
        << QByteArray("b,2300,2350\nB,2310,2360\n b ,2302,2350\n")
        << std::vector<CalibrationSite>{{"b", {2300, 2302}, 2350}, {"B", {2310}, 2360}};
}

void TestCalibration::sitesFromCsv() {
    QFETCH(QByteArray, csv);
    QFETCH(std::vector<CalibrationSite>, sites);
    const SitesFromCsv read = ReadSitesCsv(csv);
    // A problem converts to true when set. On failure its English text is printed.
    QVERIFY2(!read.problem, qPrintable(read.problem.Text(1)));
    QCOMPARE(read.sites.size(), sites.size());
    for (size_t i = 0; i < sites.size(); ++i) {
        QCOMPARE(read.sites[i].name, sites[i].name);
        QCOMPARE(read.sites[i].readings, sites[i].readings);
        QCOMPARE(read.sites[i].core, sites[i].core);
    }
}

// `line` is the reported line number, or 0 when the problem belongs to the whole file. `mentions`
// must appear in the English text.
void TestCalibration::badCsv_data() {
    QTest::addColumn<QByteArray>("csv");
    QTest::addColumn<QString>("text"); // the problem's English text
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("mentions");
    QTest::newRow("empty") << QByteArray() << QString::fromUtf8(caltext::CsvEmpty.en) << 0 << "";
    QTest::newRow("heading only") << QByteArray("site,gauge,core\n")
                                  << QString::fromUtf8(caltext::CsvEmpty.en) << 0 << "";
    QTest::newRow("cores disagree")
        << QByteArray("site,gauge,core\nA,2300,2350\nA,2301,2350\nB,2310,2360\nA,2302,2351\n")
        << QString::fromUtf8(caltext::CsvCoreConflict.en) << 5 << "line 2";
    // B gives no core on any row, so the problem has no line and names the site.
    QTest::newRow("no core for a site") << QByteArray("A,2300,2350\nB,2310,\nB,2312\n")
                                        << QString::fromUtf8(caltext::CsvNoCore.en) << 0 << "\"B\"";
    QTest::newRow("gauge not a number") << QByteArray("A,2300,2350\nA,23OO,2350\n")
                                        << QString::fromUtf8(caltext::CsvGauge.en) << 2 << "23OO";
    QTest::newRow("gauge zero") << QByteArray("A,0,2350\n")
                                << QString::fromUtf8(caltext::CsvGauge.en) << 1 << "0";
    QTest::newRow("core negative")
        << QByteArray("A,2300,-2350\n") << QString::fromUtf8(caltext::CsvCore.en) << 1 << "-2350";
    QTest::newRow("core infinite")
        << QByteArray("A,2300,inf\n") << QString::fromUtf8(caltext::CsvCore.en) << 1 << "inf";
    // Under semicolon separators the comma is decimal, so "2,300.5" is no number and is rejected.
    QTest::newRow("thousands separators")
        << QByteArray("A;2,300.5;2350\n") << QString::fromUtf8(caltext::CsvGauge.en) << 1
        << "2,300.5";
    QTest::newRow("four fields") << QByteArray("A,2300,2350,note\n")
                                 << QString::fromUtf8(caltext::CsvFields.en) << 1 << "";
    QTest::newRow("one field") << QByteArray("A,2300,2350\nA\n")
                               << QString::fromUtf8(caltext::CsvFields.en) << 2 << "";
    QTest::newRow("no site") << QByteArray("A,2300,2350\n,2300,2350\n")
                             << QString::fromUtf8(caltext::CsvNoSite.en) << 2 << "";
    QTest::newRow("quote left open") << QByteArray("A,2300,2350\n\"B,2300,2350\nC,1,2\n")
                                     << QString::fromUtf8(caltext::CsvQuote.en) << 2 << "";
    // Bytes that are not valid UTF-8 make the whole file unreadable as text, so no line is given.
    QTest::newRow("not UTF-8") << QByteArray("\xcc\xe5\xf1\xf2\xee,2300,2350\n")
                               << QString::fromUtf8(caltext::CsvNotText.en) << 0 << "";
    // One byte over MaxInputBytes is refused before any parsing.
    QTest::newRow("too large") << QByteArray(MaxInputBytes + 1, '1')
                               << QString::fromUtf8(caltext::TooLarge.en) << 0 << "";
    QByteArray many;
    for (int i = 0; i < 1001; ++i)
        many += QByteArray::number(i) + ",2300,2350\n";
    QTest::newRow("1001 sites") << many << QString::fromUtf8(caltext::CsvTooMany.en) << 1001 << "";
}

void TestCalibration::badCsv() {
    QFETCH(QByteArray, csv);
    QFETCH(QString, text);
    QFETCH(int, line);
    QFETCH(QString, mentions);
    const SitesFromCsv read = ReadSitesCsv(csv);
    // Every row must fail. The English text is compared against the caltext entry itself, so
    // wording changes need no test edits.
    QVERIFY(read.problem);
    QCOMPARE(QString::fromUtf8(read.problem.text.en), text);
    QCOMPARE(read.problem.line, line);
    // A failed read returns no sites at all, never the ones read before the fault.
    QVERIFY(read.sites.empty());
    const QString en = read.problem.Text(1), ru = read.problem.Text(0);
    QVERIFY2(en.contains(mentions), qPrintable(en));
    QVERIFY(!ru.isEmpty() && ru != en);
    // Problems tied to a line begin their English text with "line N: ".
    if (line) QVERIFY2(en.startsWith(QStringLiteral("line %1: ").arg(line)), qPrintable(en));
}

// Checks that a calibration keeps one id across versions and that only a change of content makes a
// new version.
void TestCalibration::versions() {
    CalibrationRecord first = NewCalibration();
    QCOMPARE(first.version, 1);
    QVERIFY(!first.id.isEmpty());
    // Each NewCalibration draws a fresh id.
    QVERIFY(NewCalibration().id != first.id);
    first.sites = Hand;
    first.material = QStringLiteral("ЩМА-16");

    // Nothing changed: no new version.
    QVERIFY(!Revise(first, first));
    CalibrationRecord edited = first;
    edited.id = QStringLiteral("ignored");
    edited.version = 77;
    // Revise compares content only, so a changed id or version alone yields nothing.
    QVERIFY(!Revise(first, edited)); // id and version are not content

    edited.sites[5].core = 2380; // the core of site 6 weighed again
    // The new version takes the old record's id and its version plus one, not the edited record's
    // 77.
    const std::optional<CalibrationRecord> second = Revise(first, edited);
    QVERIFY(second);
    QCOMPARE(second->id, first.id);
    QCOMPARE(second->version, 2);
    QCOMPARE(second->sites[5].core, 2380.0);
    QCOMPARE(first.sites[5].core, 2400.0); // the first version stays as it was
    // Replaces holds only for the same id and a higher version. Equal versions, a lower version,
    // or another id with version 9 all fail.
    QVERIFY(Replaces(*second, first));
    QVERIFY(!Replaces(first, *second));
    QVERIFY(!Replaces(first, first));
    CalibrationRecord other = NewCalibration();
    other.version = 9;
    QVERIFY(!Replaces(other, first));

    // Both the fit kind and the note are content. Each edit made from version 2 gives version 3.
    edited = *second;
    edited.kind = FitKind::Line;
    QCOMPARE(Revise(*second, edited)->version, 3);
    edited = *second;
    edited.note = QStringLiteral("cores 3 and 5 re-weighed");
    QCOMPARE(Revise(*second, edited)->version, 3);
}

void TestCalibration::jsonRoundTrip() {
    CalibrationRecord r = NewCalibration();
    r.version = 4;
    r.instrument = QStringLiteral("ВИЗ-1 № 0417");
    r.material = QStringLiteral("A16ВН \"верхний слой\"");
    r.date = QDate(2024, 5, 15);
    // The note mixes Cyrillic, a line break, guillemets, a backslash and a slash, all of which
    // must survive JSON escaping.
    r.note = QStringLiteral("Керны 3 и 5 повторно.\nSecond line, «quotes», \\ and /.");
    r.kind = FitKind::Line;
    r.sites = Random;
    r.sites[0].name = QStringLiteral("ПК 12+40, ось");
    const QByteArray json = CalibrationToJson(r);
    Problem problem;
    const std::optional<CalibrationRecord> back = CalibrationFromJson(json, &problem);
    QVERIFY2(back, qPrintable(problem.Text(1)));
    QVERIFY(!problem);
    QCOMPARE(back->id, r.id);
    QCOMPARE(back->version, 4);
    QVERIFY(back->SameContent(r));
    // The sites must come back exactly, every double equal, not merely near.
    QCOMPARE(back->sites, r.sites); // every double as it was
    // The figures stand in the file for its readers.
    const QJsonObject figures =
        QJsonDocument::fromJson(json).object().value(QStringLiteral("figures")).toObject();
    QCOMPARE(figures.value(QStringLiteral("sites")).toInt(), 20);
    QNEAR(figures.value(QStringLiteral("slope")).toDouble(), RandomLine.slope);
    QNEAR(figures.value(QStringLiteral("rSquared")).toDouble(), RandomLine.r2);
    // An offset record without a date writes null figures where a line's are undefined.
    CalibrationRecord plain = NewCalibration();
    plain.sites = Three;
    const QByteArray plainJson = CalibrationToJson(plain);
    QVERIFY(QJsonDocument::fromJson(plainJson)
                .object()
                .value(QStringLiteral("figures"))
                .toObject()
                .value(QStringLiteral("rSquared"))
                .isNull());
    QVERIFY(QJsonDocument::fromJson(plainJson).object().value(QStringLiteral("date")).isNull());
    // A null problem pointer is accepted when the caller needs no message.
    const std::optional<CalibrationRecord> plainBack = CalibrationFromJson(plainJson, nullptr);
    QVERIFY(plainBack && plainBack->SameContent(plain) && !plainBack->date.isValid());
}

// Every row is the valid JSON of a Hand record with one change, paired with the expected problem's
// English text and a fragment it must mention.
void TestCalibration::badJson_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("mentions");
    CalibrationRecord r = NewCalibration();
    r.sites = Hand;
    const QJsonObject good = QJsonDocument::fromJson(CalibrationToJson(r)).object();
    // Replaces one top-level key, or removes it when given QJsonValue::Undefined, and returns the
    // whole document as JSON.
    auto with = [&](const QString& key, const QJsonValue& v) {
        QJsonObject o = good;
        if (v.isUndefined())
            o.remove(key);
        else
            o.insert(key, v);
        return QJsonDocument(o).toJson();
    };
    // Changes a field of the third site, named "3", so error paths read sites[2].
    auto withSite = [&](const QString& key, const QJsonValue& v) {
        QJsonArray sites = good.value(QStringLiteral("sites")).toArray();
        QJsonObject s = sites[2].toObject();
        s.insert(key, v);
        sites[2] = s;
        return with(QStringLiteral("sites"), sites);
    };
    // Changes one stored figure while leaving the sites alone, so the figure no longer matches the
    // fit.
    auto withFigure = [&](const QString& key, const QJsonValue& v) {
        QJsonObject f = good.value(QStringLiteral("figures")).toObject();
        f.insert(key, v);
        return with(QStringLiteral("figures"), f);
    };
    // JSON cut off mid-object; the message reports a byte position.
    QTest::newRow("not JSON") << QByteArray("{\"format\": \"vyz-calibration\",")
                              << QString::fromUtf8(caltext::NotJson.en) << "byte";
    // NaN is no JSON literal, so this fails as unreadable JSON rather than as a bad core.
    QTest::newRow("NaN literal") << QByteArray("{\"core\": NaN}")
                                 << QString::fromUtf8(caltext::NotJson.en) << "";
    QTest::newRow("a list") << QByteArray("[1, 2]") << QString::fromUtf8(caltext::NotCalibration.en)
                            << "";
    QTest::newRow("another format") << with(QStringLiteral("format"), QStringLiteral("vyz-rules"))
                                    << QString::fromUtf8(caltext::NotCalibration.en) << "";
    QTest::newRow("newer format") << with(QStringLiteral("formatVersion"), 2)
                                  << QString::fromUtf8(caltext::NewerFormat.en) << "(2)";
    // A formatVersion given as a string is the wrong kind, not a newer format.
    QTest::newRow("format version text")
        << with(QStringLiteral("formatVersion"), QStringLiteral("1"))
        << QString::fromUtf8(caltext::FieldKind.en) << "formatVersion";
    QTest::newRow("no id") << with(QStringLiteral("id"), QJsonValue::Undefined)
                           << QString::fromUtf8(caltext::FieldMissing.en) << "\"id\"";
    // An id of blanks counts as missing.
    QTest::newRow("blank id") << with(QStringLiteral("id"), QStringLiteral("  "))
                              << QString::fromUtf8(caltext::FieldMissing.en) << "\"id\"";
    QTest::newRow("version 0") << with(QStringLiteral("version"), 0)
                               << QString::fromUtf8(caltext::FieldRange.en) << "version";
    // A version of 1.5 is refused as the wrong kind, not rounded to 1.
    QTest::newRow("version 1.5") << with(QStringLiteral("version"), 1.5)
                                 << QString::fromUtf8(caltext::FieldKind.en) << "version";
    // 4001 characters is one past the note length this row probes.
    QTest::newRow("note too long") << with(QStringLiteral("note"), QString(4001, QLatin1Char('x')))
                                   << QString::fromUtf8(caltext::FieldTooLong.en) << "note";
    // 30 February parses as a pattern but is no valid date.
    QTest::newRow("bad date") << with(QStringLiteral("date"), QStringLiteral("2024-02-30"))
                              << QString::fromUtf8(caltext::BadDate.en) << "2024-02-30";
    QTest::newRow("unknown fit") << with(QStringLiteral("fit"), QStringLiteral("spline"))
                                 << QString::fromUtf8(caltext::UnknownValue.en) << "spline";
    QTest::newRow("sites not a list")
        << with(QStringLiteral("sites"), 3) << QString::fromUtf8(caltext::FieldKind.en) << "sites";
    QTest::newRow("a site not an object") << with(QStringLiteral("sites"), QJsonArray{1})
                                          << QString::fromUtf8(caltext::FieldKind.en) << "sites[0]";
    QTest::newRow("negative reading")
        << withSite(QStringLiteral("readings"), QJsonArray{-2300})
        << QString::fromUtf8(caltext::FieldRange.en) << "sites[2].readings[0]";
    QTest::newRow("reading as text")
        << withSite(QStringLiteral("readings"), QJsonArray{"2300"})
        << QString::fromUtf8(caltext::FieldKind.en) << "sites[2].readings[0]";
    // 101 readings for one site are too many; the message names the readings list.
    QTest::newRow("101 readings") << withSite(QStringLiteral("readings"),
                                              QJsonArray::fromVariantList(QVariantList(101, 2300)))
                                  << QString::fromUtf8(caltext::TooMany.en) << "sites[2].readings";
    QTest::newRow("core null") << withSite(QStringLiteral("core"), QJsonValue::Null)
                               << QString::fromUtf8(caltext::FieldMissing.en) << "sites[2].core";
    QTest::newRow("core zero") << withSite(QStringLiteral("core"), 0)
                               << QString::fromUtf8(caltext::FieldRange.en) << "sites[2].core";
    // A site without readings passes field checks but no fit can be made. The message names the
    // site by its name "3", not by index.
    QTest::newRow("no readings") << withSite(QStringLiteral("readings"), QJsonArray{})
                                 << QString::fromUtf8(caltext::NoCalibration.en) << "\"3\"";
    QTest::newRow("no sites") << with(QStringLiteral("sites"), QJsonArray{})
                              << QString::fromUtf8(caltext::NoCalibration.en) << "no core sites";
    QTest::newRow("figures missing") << with(QStringLiteral("figures"), QJsonValue::Undefined)
                                     << QString::fromUtf8(caltext::FieldMissing.en) << "figures";
    // Stored figures are checked against a refit of the stored sites. An intercept of 45 against
    // the fitted 50.63 is refused.
    QTest::newRow("offset changed")
        << withFigure(QStringLiteral("intercept"), 45.0)
        << QString::fromUtf8(caltext::FigureMismatch.en) << "figures.intercept";
    QTest::newRow("site count changed")
        << withFigure(QStringLiteral("sites"), 5) << QString::fromUtf8(caltext::FigureMismatch.en)
        << "figures.sites";
    // Hand's offset has a residual spread, so a null there is a mismatch too.
    QTest::newRow("spread dropped")
        << withFigure(QStringLiteral("residualSd"), QJsonValue::Null)
        << QString::fromUtf8(caltext::FigureMismatch.en) << "residualSd";
    QTest::newRow("too large") << QByteArray(MaxInputBytes + 1, ' ')
                               << QString::fromUtf8(caltext::TooLarge.en) << "";
}

void TestCalibration::badJson() {
    QFETCH(QByteArray, json);
    QFETCH(QString, text);
    QFETCH(QString, mentions);
    Problem problem;
    QVERIFY(!CalibrationFromJson(json, &problem));
    QVERIFY(problem);
    QCOMPARE(QString::fromUtf8(problem.text.en), text);
    const QString en = problem.Text(1), ru = problem.Text(0);
    QVERIFY2(en.contains(mentions), qPrintable(en));
    // The Russian text must differ from the English and have every placeholder filled.
    QVERIFY2(!ru.isEmpty() && ru != en && !ru.contains(QStringLiteral("%")), qPrintable(ru));
}

Run TestCalibration::convert(const QStringList& args, const QByteArray& input) {
    // Each run has 60 seconds, starts in dir_ so relative paths resolve there, and receives input
    // on standard input.
    const testsupport::ProcessRun p = testsupport::RunProcess(
        converter_, QStringList{QStringLiteral("calibrate")} + args, 60000, dir_.path(), input);
    return {p.code, p.out, p.err};
}

// The subcommand as the operator runs it: the fit on standard output in either language, the
// calibration file written and read back with its sites, an existing file kept unless --force.
void TestCalibration::converter() {
    // Hand's data as semicolon CSV with decimal commas. Site 1's second and site 2's second row
    // leave the core blank.
    const QString csv = dir_.filePath(QStringLiteral("sites.csv"));
    QVERIFY(testsupport::WriteFile(
        csv, "site;gauge;core\n1;2301,5;2350,2\n1;2299,0;\n1;2303,1;2350,2\n2;2280;2331\n"
             "2;2284;\n3;2320;2362,5\n4;2310,2;2360\n5;2295,5;2339\n6;2330;2400\n"));
    Run en = convert({QStringLiteral("--lang"), QStringLiteral("en"), csv});
    QCOMPARE(en.code, 0);
    // The converter's output must equal the library's own report for the same fit, so the two
    // cannot drift apart.
    QCOMPARE(en.out, FitReportText(FitCalibration(Hand, FitKind::Offset), Hand, 1));
    QVERIFY(en.err.isEmpty());
    // The --lang=ru form must work as well as --lang ru.
    Run ru = convert(
        {QStringLiteral("--lang=ru"), QStringLiteral("--fit"), QStringLiteral("line"), csv});
    QCOMPARE(ru.code, 0);
    QCOMPARE(ru.out, FitReportText(FitCalibration(Hand, FitKind::Line), Hand, 0));

    const QString out = dir_.filePath(QStringLiteral("cal.json"));
    // Writes a line calibration with every metadata option filled, then reads the file back
    // through CalibrationFromJson.
    Run written = convert(
        {QStringLiteral("--lang"), QStringLiteral("en"), csv, QStringLiteral("-o"), out,
         QStringLiteral("--fit=line"), QStringLiteral("--instrument"), QStringLiteral("0417"),
         QStringLiteral("--material"), QStringLiteral("SMA 16"), QStringLiteral("--date"),
         QStringLiteral("2024-05-15"), QStringLiteral("--note"), QStringLiteral("six cores")});
    QCOMPARE(written.code, 0);
    // The confirmation goes to standard error, leaving standard output for the report.
    QVERIFY2(written.err.contains(QStringLiteral("calibration written")), qPrintable(written.err));
    const QByteArray file = testsupport::ReadAll(out);
    Problem problem;
    const std::optional<CalibrationRecord> record = CalibrationFromJson(file, &problem);
    QVERIFY2(record, qPrintable(problem.Text(1)));
    // Decimal commas in the CSV must yield exactly Hand's values.
    QCOMPARE(record->sites, Hand);
    QCOMPARE(int(record->kind), int(FitKind::Line));
    QCOMPARE(record->instrument, QStringLiteral("0417"));
    QCOMPARE(record->material, QStringLiteral("SMA 16"));
    QCOMPARE(record->date, QDate(2024, 5, 15));
    QCOMPARE(record->note, QStringLiteral("six cores"));
    QCOMPARE(record->version, 1);

    // An existing file is left alone without --force, replaced with it.
    Run again =
        convert({QStringLiteral("--lang"), QStringLiteral("en"), csv, QStringLiteral("-o"), out});
    QCOMPARE(again.code, 1);
    QVERIFY(again.err.contains(QStringLiteral("--force")));
    QCOMPARE(testsupport::ReadAll(out), file);
    // The --output= form with --force replaces the file. With no --fit given the new record is an
    // offset.
    Run forced = convert({QStringLiteral("--lang"), QStringLiteral("en"), csv,
                          QStringLiteral("--output=") + out, QStringLiteral("--force")});
    QCOMPARE(forced.code, 0);
    QCOMPARE(int(CalibrationFromJson(testsupport::ReadAll(out), nullptr)->kind),
             int(FitKind::Offset));
    // Only sites.csv and cal.json may remain among the files, so writing leaves no temporary file
    // behind, hidden ones included.
    QCOMPARE(QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden).size(), 2); // no staging left

    // Standard input.
    Run piped = convert({QStringLiteral("--lang"), QStringLiteral("en"), QStringLiteral("-")},
                        testsupport::ReadAll(csv));
    QCOMPARE(piped.code, 0);
    QCOMPARE(piped.out, en.out);
    // Help exits 0 and goes to standard output.
    Run help = convert({QStringLiteral("--lang"), QStringLiteral("en"), QStringLiteral("--help")});
    QCOMPARE(help.code, 0);
    QVERIFY(help.out.contains(QStringLiteral("--fit offset|line")));
}

// Exit code 2 marks a usage error and 1 a failure while reading, fitting or writing. `says` is a
// fragment of the English error.
void TestCalibration::converterFailures_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("csv");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("says");
    // Three usable sites, so only the arguments can make these rows fail.
    const QByteArray good = "A,2300,2350\nB,2310,2359\nC,2290,2342\n";
    QTest::newRow("no input") << QStringList{} << good << 2 << "exactly one file";
    QTest::newRow("two inputs") << QStringList{"in.csv", "in.csv"} << good << 2
                                << "exactly one file";
    QTest::newRow("bad fit") << QStringList{"--fit", "spline", "in.csv"} << good << 2
                             << "invalid value \"spline\" for --fit";
    QTest::newRow("fit without value")
        << QStringList{"in.csv", "--fit"} << good << 2 << "option --fit needs a value";
    QTest::newRow("bad date") << QStringList{"--date", "15.05.2024", "in.csv"} << good << 2
                              << "15.05.2024";
    QTest::newRow("unknown option")
        << QStringList{"--lines", "in.csv"} << good << 2 << "unknown option --lines";
    QTest::newRow("missing file") << QStringList{"nowhere.csv"} << good << 1
                                  << "cannot read nowhere.csv";
    // A CSV problem is reported with the file name, the line, the site and both cores.
    QTest::newRow("cores disagree")
        << QStringList{"in.csv"} << QByteArray("A,2300,2350\nA,2301,2351\n") << 1
        << "in.csv: line 2: site \"A\": core density 2351 differs from 2350 on line 1";
    // Two sites at the same gauge value give no spread for a line.
    QTest::newRow("line through equal gauge values")
        << QStringList{"--fit", "line", "in.csv"} << QByteArray("A,2300,2350\nB,2300,2360\n") << 1
        << "no line can be fitted";
    // One site cannot make a line, so the fit fails and bad.json must not be created.
    QTest::newRow("not written without a fit")
        << QStringList{"--fit", "line", "in.csv", "-o", "bad.json"} << QByteArray("A,2300,2350\n")
        << 1 << "a line needs two core sites";
    QTest::newRow("output folder missing")
        << QStringList{"in.csv", "-o", "no/such/folder/cal.json"} << good << 1 << "cannot write";
}

void TestCalibration::converterFailures() {
    QFETCH(QStringList, args);
    QFETCH(QByteArray, csv);
    QFETCH(int, code);
    QFETCH(QString, says);
    // in.csv is rewritten for every row, so each starts from its own contents.
    QVERIFY(testsupport::WriteFile(dir_.filePath(QStringLiteral("in.csv")), csv));
    const Run r = convert(QStringList{QStringLiteral("--lang"), QStringLiteral("en")} + args);
    QCOMPARE(r.code, code);
    QVERIFY2(r.err.contains(says), qPrintable(r.err));
    QVERIFY(r.err.startsWith(QStringLiteral("vyz-convert: ")));
    // Usage errors also print the usage text.
    if (code == 2) QVERIFY(r.err.contains(QStringLiteral("Usage: vyz-convert calibrate")));
    // No row may leave bad.json behind, even one whose fit fails.
    QVERIFY(!QFile::exists(dir_.filePath(QStringLiteral("bad.json"))));
    // The Russian message says the same.
    const Run ru = convert(QStringList{QStringLiteral("--lang"), QStringLiteral("ru")} + args);
    QCOMPARE(ru.code, code);
    QVERIFY(ru.err.startsWith(QStringLiteral("vyz-convert: ")) && ru.err != r.err);
}

// Runs the tests under a QCoreApplication, with no GUI needed.
QTEST_GUILESS_MAIN(TestCalibration)
#include "test_calibration.moc"
