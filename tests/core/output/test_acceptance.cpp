// The lot acceptance report as the operator makes and checks it: vyz-convert accept and verify run
// as processes on a lot worked out by hand, the PDF read back by poppler (pdftotext, pdfinfo,
// pdftoppm, pdfimages) and its QR code by zbarimg, the other formats by LibreOffice, and the CSV
// with the calibration and the rules read back.
//
// The lot: six tests of reference density 2450 kg/m^3 and one deleted record; a calibration of
// five core sites whose core - gauge differences are +30, +28, +26, +32 and +28 kg/m^3 (offset
// +28.80, residual deviations 1.2, -0.8, -2.8, 3.2, -0.8: s = sqrt(20.8 / 4) = 2.2804, standard
// error s / sqrt(5) = 1.0198); rules: every test's corrected compaction at least 94.5 (test 6,
// 2308.80 / 2450 = 94.2 %, fails) and a pay factor 0.55 + 0.005 x PWL above a corrected
// compaction of 95, capped at 1.
// Corrected compaction of the six: mean 2336.5917 / 2450 = 95.3711 %, s = 22.2803 / 24.50 =
// 0.9094; Q = (95.3711 - 95) / 0.9094 = 0.4081; for n = 6 the estimate of the share below the
// limit is the regularized incomplete beta I_x(2, 2) = 3x^2 - 2x^3 at x = 1/2 - Q sqrt(6) / 10 =
// 0.40003: 0.35207, so PWL = 64.79 % and the pay factor 0.55 + 0.005 x 64.79 = 0.8740. Moved by
// -/+ one standard error the mean is 95.3295 / 95.4127 %: PWL 63.17 / 66.40, pay 0.8659 / 0.8820.
#include "core/history/history_calibrations.h"
#include "core/history/history_store.h"
#include "core/output/lot_map.h"
#include "core/output/record_export.h"
#include "core/quality/calibration.h"
#include "core/record/archive_record.h"
#include "core/session/measurement_file.h"
#include "support/records.h"
#include "support/test_files.h"

#include <QCryptographicHash>
#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <cstdlib>
#include <cstring>

using namespace vyz;
using namespace testsupport;

namespace {

// Path of the converter program, fixed at build time by the VYZ_CONVERT macro. Every run below
// starts it as a separate process, and programsOwnHistoryByDefault also copies this file.
const QString Convert = QStringLiteral(VYZ_CONVERT);

// One record of the lot. Date and time (09:30, day 3, month 3, year 20), material 1, depth 50,
// reference density 2450 and temperature 140 are the same for every record, so only number,
// seconds and density differ. lot() passes DeletedMark in the seconds field for record 5, which
// the report and the CSV then show as deleted.
ArchiveRecord test(int number, int second, float density) {
    return MakeRecord({.number = number,
                       .second = second,
                       .minute = 30,
                       .hour = 9,
                       .day = 3,
                       .month = 3,
                       .year = 20,
                       .material = 1,
                       .depth = 50,
                       .density = density,
                       .refDensity = 2450,
                       .temperature = 140,
                       .tail = 0x1234});
}

// Seven records numbered 1 to 7 in file order, and the tests below index into that order:
// records[2] is record 3 and records[3] is record 4. The six live densities sum to 13846.75, mean
// 2307.792, and with +28.80 each the corrected mean is 2336.592.
std::vector<ArchiveRecord> lot() {
    return {test(1, 10, 2310.0f), test(2, 11, 2325.5f),          test(3, 12, 2290.25f),
            test(4, 13, 2301.0f), test(5, DeletedMark, 2000.0f), test(6, 14, 2340.0f),
            test(7, 15, 2280.0f)};
}

// Serializes with false as the third argument (stationsAlongCentreline passes true for records
// with coordinates). fingerprintAsDefined reads this output as consecutive 24-byte records from
// byte 0. The bytes are copied into a QByteArray for WriteFile.
QByteArray fileBytes(const std::vector<ArchiveRecord>& records) {
    const auto bytes = SerializeArchive(records.data(), int(records.size()), false);
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}

// The calibration input for the calibrate command: a header and five sites. Site A, for example,
// gives 2330 - 2300 = 30 kg/m^3 core over gauge.
const char Sites[] = "site,gauge,core\nA,2300,2330\nB,2310,2338\nC,2295,2321\nD,2320,2352\n"
                     "E,2305,2333\n";

// A rule on corrected compaction with only a lower limit. The upper limit is written as an
// explicit JSON null, not left out.
QJsonObject rule(const char* kind, double lower) {
    return {{"kind", kind},
            {"quantity", "corrected-compaction"},
            {"lower", lower},
            {"upper", QJsonValue::Null}};
}

// The rule set: an every-test rule at everyTest and a pay-factor rule at pay. Their order in the
// array gives the numbers 1 and 2 under which the report and the VYZ-LOT lines name them. It is
// called with (94.5, 95) for rules.json and again in fingerprintAsDefined to rebuild the same
// object. (94.5, 95.5) and (94.0, 95) give a changed rule set for the verify tests.
QJsonObject rules(double everyTest, double pay) {
    QJsonObject payRule = rule("pay-factor", pay);
    payRule.insert("pay", QJsonObject{{"intercept", 0.55},
                                      {"slope", 0.005},
                                      {"cap", 1.0},
                                      {"floor", QJsonValue::Null},
                                      {"rejectBelowPwl", QJsonValue::Null}});
    // The name is what --rules looks up in a history and what verify quotes when rule sets differ.
    // The name and the description are removed before hashing in fingerprintAsDefined.
    return {{"format", "vyz-acceptance-rules"},
            {"formatVersion", 1},
            {"name", "Contract 7"},
            {"description", "the contract's special provisions"},
            {"rules", QJsonArray{rule("every-test", everyTest), payRule}}};
}

// The indented form, as written to disk. fingerprintAsDefined hashes the compact form of the same
// object and still matches the converter, so the file's whitespace does not enter the fingerprint.
QByteArray json(const QJsonObject& o) {
    return QJsonDocument(o).toJson();
}

// Owns the temporary directory shared by all slots. Every file the tests write or the converter
// produces lives there and goes when the test object is destroyed.
struct Lot {
    QTemporaryDir dir;
    QString path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
};

// Prepends --lang en so the messages asserted below are the English ones. The run's exit code,
// stdout and stderr are what the tests check.
ProcessRun convert(const QStringList& args) {
    return RunProcess(Convert, QStringList{QStringLiteral("--lang"), QStringLiteral("en")} + args,
                      300000);
}

// -layout keeps a table row's cells on one text line, and "-" sends the text to stdout. Callers
// simplify the text before matching rows.
QString pdfText(const QString& pdf) {
    return RunProcess(QStringLiteral("pdftotext"),
                      {QStringLiteral("-layout"), pdf, QStringLiteral("-")})
        .out;
}

} // namespace

// QtTest runs the slots in declaration order, and later slots rely on earlier ones. initTestCase
// writes lot.vyz, cal.json, rules.json and report.pdf and records the fingerprint.
// columnsInReportsAndMaps needs road.vyz and road.csv from stationsAlongCentreline. The last three
// slots share the history built once by makeHistory.
class TestAcceptance : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void reportHoldsTheFigures();
    void fingerprintAsDefined();
    void qrCodeCarriesTheFingerprint();
    void chartPaintedWithoutWidgets();
    void verifyNamesTheCause_data();
    void verifyNamesTheCause();
    void verifyRefusals_data();
    void verifyRefusals();
    void otherFormatsInLibreOffice();
    void csvWithCalibrationAndRules();
    void csvWithoutThemUnchanged();
    void acceptRefusals_data();
    void acceptRefusals();
    void stationsAlongCentreline();
    void columnsInReportsAndMaps();
    void fromHistorySameAsFromFiles();
    void verifyAgainstHistory_data();
    void verifyAgainstHistory();
    void programsOwnHistoryByDefault();

private:
    // A history holding the lot's file as a read-out, the calibration and the rule set, and the
    // report made with the calibration's id and the rule set's name from it.
    void makeHistory();
    // The temporary directory every slot reads from and writes into.
    Lot lot_;
    // report_ is the PDF made by initTestCase and read or verified by most slots. fingerprint_
    // holds the 64 hex digits the accept run printed. calibrationId_ is the id read from cal.json.
    QString report_, fingerprint_, calibrationId_;
    // history_ stays empty until makeHistory has fully succeeded and so guards against building
    // the history twice. historyReport_ is the report made from the history's calibration and rule
    // set.
    QString history_, historyReport_;
};

void TestAcceptance::initTestCase() {
    QVERIFY(lot_.dir.isValid());
    // The archive of the seven records as a plain file.
    QVERIFY(WriteFile(lot_.path("lot.vyz"), fileBytes(lot())));
    QVERIFY(WriteFile(lot_.path("sites.csv"), Sites));
    // The rule set with every test at 94.5 and the pay factor above 95, the same object
    // fingerprintAsDefined rebuilds.
    QVERIFY(WriteFile(lot_.path("rules.json"), json(rules(94.5, 95))));
    // The calibrate command turns sites.csv into cal.json. Its id, read back here, is later passed
    // as --calibration against the history and appears in the VYZ-LOT calibration line.
    const ProcessRun cal = convert({QStringLiteral("calibrate"), lot_.path("sites.csv"),
                                    QStringLiteral("-o"), lot_.path("cal.json")});
    QVERIFY2(cal.code == 0, qPrintable(cal.err));
    calibrationId_ =
        QJsonDocument::fromJson(ReadAll(lot_.path("cal.json"))).object()["id"].toString();
    QVERIFY(!calibrationId_.isEmpty());

    report_ = lot_.path("report.pdf");
    // The project and lot names given here must reappear on the report's first page
    // (reportHoldsTheFigures).
    const ProcessRun run =
        convert({QStringLiteral("accept"), QStringLiteral("--calibration"), lot_.path("cal.json"),
                 QStringLiteral("--rules"), lot_.path("rules.json"), QStringLiteral("--project"),
                 QStringLiteral("Ring road 7"), QStringLiteral("--lot"), QStringLiteral("Lot 12"),
                 lot_.path("lot.vyz"), QStringLiteral("-o"), report_});
    QVERIFY2(run.code == 0, qPrintable(run.err));
    // The fingerprint is a stdout line of its own: MultilineOption lets ^ and $ match at each
    // line, and 64 lowercase hex digits are a SHA-256.
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("^fingerprint ([0-9a-f]{64})$"),
                           QRegularExpression::MultilineOption)
            .match(run.out);
    QVERIFY2(m.hasMatch(), qPrintable(run.out));
    fingerprint_ = m.captured(1);
    // Not accepted although the pay-factor rule passes: the every-test rule fails on record 7,
    // whose 2280 + 28.80 = 2308.80 is 94.2 % of 2450.
    QVERIFY(run.out.contains(QStringLiteral("lot verdict: not accepted")));
}

void TestAcceptance::reportHoldsTheFigures() {
    if (!HaveProgram("pdftotext")) QSKIP("poppler-utils is not installed");
    // The English report prints decimal commas (0,8740), while the VYZ-LOT lines further down use
    // points.
    const QString text = pdfText(report_);
    // What a reader looks for first, on the first page.
    for (const QString& line :
         {QStringLiteral("Project: Ring road 7"), QStringLiteral("Lot: Lot 12"),
          QStringLiteral("Records: 7, deleted: 1"), QStringLiteral("Lot verdict: not accepted"),
          QStringLiteral("Lot pay factor: 0,8740"), QStringLiteral("Rule set: Contract 7"),
          QStringLiteral("Source: the contract's special provisions"),
          QStringLiteral("Fingerprint (SHA-256): ") + fingerprint_,
          QStringLiteral("Offset (core - gauge): +28,80 kg/m^3"),
          QStringLiteral("Standard error of the offset: 1,02 kg/m^3")})
        QVERIFY2(text.contains(line), qPrintable(line));
    // Each test: raw density, corrected density, corrected porosity and compaction, verdict.
    const QString rows = text.simplified();
    // Record 1: 2310.00 + 28.80 = 2338.80, porosity (1 - 2338.80 / 2450) x 100 = 4.54 -> 4,5,
    // compaction 95.46 -> 95,5. The deleted record 5 is matched only by its raw and corrected
    // density.
    for (const QString& row :
         {QStringLiteral("2310,00 2338,80 4,5 95,5 pass"),
          QStringLiteral("2290,25 2319,05 5,3 94,7 pass"), QStringLiteral("2000,00 2028,80"),
          QStringLiteral("2280,00 2308,80 5,8 94,2 fail")})
        QVERIFY2(rows.contains(row), qPrintable(row));
    // The deleted record's verdict in place of pass or fail.
    QVERIFY(rows.contains(QStringLiteral("deleted")));
    // The statistics and the results by rule.
    for (const QString& row :
         {QStringLiteral("density, kg/m^3 6 2307,792 22,280 2280,000 2340,000"),
          QStringLiteral("corrected compaction, % 6 95,37 0,91 94,24 96,69"),
          QStringLiteral("1 not accepted 6 95,37 0,91 1"),
          QStringLiteral("2 accepted 6 95,37 0,91 2 64,79 0,8740"),
          QStringLiteral("Shift, kg/m³ -1,02 0,00 1,02"),
          QStringLiteral("Pay factor 0,8659 0,8740 0,8820"),
          QStringLiteral("PWL of rule 2, % 63,17 64,79 66,40")})
        QVERIFY2(rows.contains(row), qPrintable(row));
    // The lines for programs, each on a line of its own.
    QStringList lines = text.split('\n');
    for (QString& line : lines)
        line = line.trimmed();
    // These lines use decimal points and "-" for the PWL and pay factor that rule 1 does not have.
    // The calibration line ends with its version, 1.
    for (const QString& line :
         {QStringLiteral("VYZ-LOT 1 fingerprint ") + fingerprint_,
          QStringLiteral("VYZ-LOT 1 records 7 deleted 1 verdict fail pay-factor 0.8740"),
          QStringLiteral("VYZ-LOT 1 calibration ") + calibrationId_ + QStringLiteral(" 1"),
          QStringLiteral("VYZ-LOT 1 rule 1 status fail n 6 mean 95.37 sd 0.91 pwl - pay-factor -"),
          QStringLiteral(
              "VYZ-LOT 1 rule 2 status pass n 6 mean 95.37 sd 0.91 pwl 64.79 pay-factor 0.8740")})
        QVERIFY2(lines.contains(line), qPrintable(line));
    // The metadata as another reader sees it.
    const ProcessRun meta = RunProcess(QStringLiteral("pdfinfo"), {"-meta", report_});
    QVERIFY(meta.out.contains(QStringLiteral("<vyz:fingerprint>") + fingerprint_));
    QVERIFY(meta.out.contains(QStringLiteral(">Lot acceptance report</rdf:li>")));
}

// The fingerprint computed here from its definition: the file's records (bytes 0..21 of a plain
// file's records and ten zero bytes), the calibration's id and version, the rules file without
// name and description, compact and sorted.
void TestAcceptance::fingerprintAsDefined() {
    // The file exactly as initTestCase wrote it.
    const QByteArray file = ReadAll(lot_.path("lot.vyz"));
    QCryptographicHash h(QCryptographicHash::Sha256);
    // A header with the record count, 7, which counts the deleted record too.
    h.addData(QByteArray("vyz-lot-fingerprint 1 plain 7\n"));
    // Each full 24-byte slot from byte 0 gives 22 bytes and ten zeros, 32 bytes per record and 224
    // bytes for the seven. A trailing piece shorter than 24 bytes fails the at + 24 <= size test
    // and is not hashed.
    for (qsizetype at = 0; at + 24 <= file.size(); at += 24)
        h.addData(file.mid(at, 22) + QByteArray(10, '\0'));
    // The calibration enters by id and version only, not by its sites, which is why the verify
    // tests change the version to make another calibration.
    h.addData(QStringLiteral("calibration %1 1\n").arg(calibrationId_).toUtf8());
    QJsonObject r = rules(94.5, 95);
    r.remove("name");
    r.remove("description");
    // QJsonObject keeps its keys sorted, so its compact form is the sorted, compact text the
    // definition asks for.
    h.addData(QJsonDocument(r).toJson(QJsonDocument::Compact));
    // toHex gives lowercase digits, the form the regular expression in initTestCase accepted.
    QCOMPARE(QString::fromLatin1(h.result().toHex()), fingerprint_);
}

// The converter paints the density chart without widgets (pdfimages): the density line in its
// colour and the failing test's square in its own, on white.
void TestAcceptance::chartPaintedWithoutWidgets() {
    if (!HaveProgram("pdfimages")) QSKIP("poppler-utils is not installed");
    const QString prefix = lot_.path("chart-image");
    // pdfimages writes each embedded image as prefix-NNN.png in the lot's directory.
    QCOMPARE(RunProcess(QStringLiteral("pdfimages"), {"-png", report_, prefix}).code, 0);
    QImage chart;
    // The chart is recognised by its size, 1060 x 590. If several images had that size, the last
    // one listed would be kept.
    for (const QString& name : QDir(lot_.dir.path()).entryList({"chart-image-*.png"}))
        if (const QImage i(lot_.dir.filePath(name)); i.size() == QSize(1060, 590)) chart = i;
    QVERIFY(!chart.isNull());
    // RGB32 gives pixel() comparable values whatever format the PNG was read in.
    chart = chart.convertToFormat(QImage::Format_RGB32);
    // A tolerance of under 24 in the summed channel differences lets antialiased and compressed
    // pixels of the line and the square still count.
    auto near = [](QRgb c, int r, int g, int b) {
        return std::abs(qRed(c) - r) + std::abs(qGreen(c) - g) + std::abs(qBlue(c) - b) < 24;
    };
    int density = 0, failing = 0, white = 0;
    for (int y = 0; y < chart.height(); ++y)
        for (int x = 0; x < chart.width(); ++x) {
            const QRgb c = chart.pixel(x, y);
            density += near(c, 0, 114, 178);
            failing += near(c, 230, 159, 0);
            // White is counted only as an exact match.
            white += c == qRgb(255, 255, 255);
        }
    QVERIFY2(density > 500, qPrintable(QString::number(density)));
    QVERIFY2(failing >= 16, qPrintable(QString::number(failing))); // test 6's square
    // More than half the image must be white background.
    QVERIFY(white > chart.width() * chart.height() / 2);
}

void TestAcceptance::qrCodeCarriesTheFingerprint() {
    // pdfinfo and pdftoppm come from poppler, zbarimg from zbar-tools. The skip fires if either
    // pdftoppm or zbarimg is missing.
    if (!HaveProgram("zbarimg") || !HaveProgram("pdftoppm")) QSKIP("zbar-tools is not installed");
    const QString prefix = lot_.path("page");
    // The count is the first line after "Pages:". If that label were absent, toInt would give 0
    // and the check below would fail.
    const int pages = RunProcess(QStringLiteral("pdfinfo"), {report_})
                          .out.section(QStringLiteral("Pages:"), 1)
                          .trimmed()
                          .section('\n', 0, 0)
                          .toInt();
    // The QR code is looked for on the last page, and the test asks for the report to run past one
    // page.
    QVERIFY(pages > 1);
    const QString page = QString::number(pages);
    // -f and -l select only that page, and -singlefile writes prefix.png with no page number in
    // its name.
    QCOMPARE(RunProcess(QStringLiteral("pdftoppm"), {"-r", "150", "-f", page, "-l", page, "-png",
                                                     "-singlefile", report_, prefix})
                 .code,
             0);
    // -q and --raw make zbarimg print only the decoded text, with no symbol type before it.
    const ProcessRun qr = RunProcess(QStringLiteral("zbarimg"), {"-q", "--raw", prefix + ".png"});
    QCOMPARE(qr.out.trimmed(), QStringLiteral("vyz-lot-fingerprint 1 ") + fingerprint_);
}

// Each row names a change, the exit code verify must give (0 match, 1 differs) and a text its
// stdout must hold.
void TestAcceptance::verifyNamesTheCause_data() {
    QTest::addColumn<QString>("change");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("said");
    // No change: the unchanged lot is written to check.vyz and compared.
    QTest::newRow("untouched") << "none" << 0 << "match";
    // --own-records: the report is checked against its own stored records, with no measurement
    // file.
    QTest::newRow("report's own records") << "own" << 0 << "match";
    QTest::newRow("density changed")
        << "density" << 1 << "record 3 changed: density: 2290.25 in the report, 2291.25 now";
    QTest::newRow("record removed") << "remove" << 1 << "record 4 of the report is missing";
    QTest::newRow("record added") << "add" << 1 << "record 8 was added (it is not in the report)";
    QTest::newRow("records reordered") << "order" << 1 << "the same records in another order";
    // The test appends the calibration id and both versions to this text.
    QTest::newRow("another calibration version") << "calibration" << 1 << "another calibration";
    QTest::newRow("another rule set") << "rules" << 1
                                      << "another rule set: \"Contract 7\" in the report, "
                                         "\"Contract 7b\" given";
    QTest::newRow("the report's figure edited")
        << "figure" << 1 << "figure payFactor: 0.9740 in the report, 0.8740 recomputed";
    QTest::newRow("the report's fingerprint edited")
        << "seal" << 1 << "does not match its own data";
}

// The expected exit codes here are 0 and 1; exit code 2 is what verifyRefusals expects.
void TestAcceptance::verifyNamesTheCause() {
    QFETCH(QString, change);
    QFETCH(int, code);
    QFETCH(QString, said);
    // A fresh copy of the lot for each row, changed below before it is written to check.vyz.
    std::vector<ArchiveRecord> records = lot();
    QString report = report_;
    QStringList extra;
    if (change == "density") {
        // Record 3, the expected text's density, raised by 1 kg/m^3.
        records[2].Density = 2291.25f;
    } else if (change == "remove") {
        // Drops record 4, so the file holds 1-3 and 5-7.
        records.erase(records.begin() + 3);
    } else if (change == "add") {
        // A new record 8 after record 7.
        records.push_back(test(8, 16, 2333.0f));
    } else if (change == "order") {
        // Records 1 and 2 change places; their contents stay the same.
        std::swap(records[0], records[1]);
    } else if (change == "calibration") {
        // The same calibration with only its version changed to 2, given with --calibration after
        // the report and the file.
        QJsonObject c = QJsonDocument::fromJson(ReadAll(lot_.path("cal.json"))).object();
        c["version"] = 2;
        QVERIFY(WriteFile(lot_.path("cal2.json"), json(c)));
        extra << "--calibration" << lot_.path("cal2.json");
        said += QStringLiteral(": %1 v1 in the report, %1 v2 given").arg(calibrationId_);
    } else if (change == "rules") {
        // The pay limit raised to 95.5 and the name changed, so verify sees both another name and
        // other rules.
        QJsonObject r = rules(94.5, 95.5);
        r["name"] = "Contract 7b";
        QVERIFY(WriteFile(lot_.path("rules2.json"), json(r)));
        extra << "--rules" << lot_.path("rules2.json");
    } else if (change == "figure" || change == "seal") {
        // The report's data edited in place, as a hand with a text editor would.
        QByteArray pdf = ReadAll(report_);
        // The seal is JSON inside XML: its quotes stand escaped.
        const QByteArray from = change == "figure"
                                    ? QByteArray("&quot;payFactor&quot;:&quot;0.8740&quot;")
                                    : fingerprint_.left(8).toLatin1();
        const QByteArray to = change == "figure"
                                  ? QByteArray("&quot;payFactor&quot;:&quot;0.9740&quot;")
                                  : QByteArray("00000000");
        // Without this check a failed search would leave the PDF unedited and the row would test
        // nothing.
        QVERIFY(pdf.contains(from));
        pdf.replace(from, to);
        // The edit goes to edited.pdf, so report_ stays intact for the later slots.
        report = lot_.path("edited.pdf");
        QVERIFY(WriteFile(report, pdf));
    }
    QStringList args{QStringLiteral("verify"), report};
    if (change != "own") {
        // For every row but "own", including "none", the records are written to check.vyz and
        // named after the report.
        QVERIFY(WriteFile(lot_.path("check.vyz"), fileBytes(records)));
        args << lot_.path("check.vyz");
    } else {
        args << QStringLiteral("--own-records");
    }
    const ProcessRun run = convert(args + extra);
    QVERIFY2(run.code == code, qPrintable(run.out + run.err));
    QVERIFY2(run.out.contains(said), qPrintable(run.out));
    // On a match stdout is exactly two lines, "match" and the fingerprint.
    if (code == 0) {
        QCOMPARE(run.out, QStringLiteral("match\nfingerprint %1\n").arg(fingerprint_));
    } else if (change != "figure" && change != "seal") {
        // Any change of what the report was computed from changes the fingerprint.
        QVERIFY2(
            run.out.contains(QStringLiteral("fingerprint: %1 in the report").arg(fingerprint_)),
            qPrintable(run.out));
    }
}

// Each row's arguments after "verify"; the test replaces "REPORT" with the report's path and file
// names with paths in the lot's directory. Every row must end with exit code 2.
void TestAcceptance::verifyRefusals_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("said");
    QTest::newRow("no report") << QStringList{} << "a report and at most one measurement file";
    QTest::newRow("missing report") << QStringList{"nowhere.pdf"} << "cannot read";
    QTest::newRow("not an acceptance report")
        << QStringList{"plain.pdf"} << "carries no lot acceptance data";
    QTest::newRow("not a measurement file") << QStringList{"REPORT", "empty.vyz"} << "empty.vyz";
    // rules.json given as the calibration, so the file named in the error is the rules file.
    QTest::newRow("damaged calibration")
        << QStringList{"REPORT", "--calibration", "rules.json"} << "rules.json";
    QTest::newRow("unknown option") << QStringList{"REPORT", "--bogus"} << "unknown option --bogus";
}

void TestAcceptance::verifyRefusals() {
    QFETCH(QStringList, args);
    QFETCH(QString, said);
    // An empty file, written again before each row, as the non-measurement file.
    QVERIFY(WriteFile(lot_.path("empty.vyz"), QByteArray()));
    // plain.pdf is made once, by an ordinary conversion without accept, as a PDF with no
    // acceptance data.
    if (!QFile::exists(lot_.path("plain.pdf")))
        QCOMPARE(convert({lot_.path("lot.vyz"), "-o", lot_.path("plain.pdf")}).code, 0);
    // Names with a dot that do not start with '-' become paths in the lot's directory; nowhere.pdf
    // so becomes a path to no file, and --bogus is left as it stands.
    for (QString& a : args) {
        if (a == "REPORT")
            a = report_;
        else if (a.contains('.') && !a.startsWith('-'))
            a = lot_.path(a.toLatin1().constData());
    }
    const ProcessRun run = convert(QStringList{QStringLiteral("verify")} + args);
    // Every refusal is exit code 2 with its reason on stderr, and no "match" reaches stdout.
    QCOMPARE(run.code, 2);
    QVERIFY2(run.err.contains(said), qPrintable(run.err));
    QVERIFY(!run.out.contains(QStringLiteral("match")));
}

void TestAcceptance::otherFormatsInLibreOffice() {
    if (!HaveProgram("soffice")) QSKIP("LibreOffice is not installed");
    const QString out = lot_.path("lo");
    QVERIFY(QDir().mkpath(out));
    QStringList sheets, texts;
    // The report format follows the target's extension. Each run writes report.<suffix> next to
    // report.pdf.
    for (const char* suffix : {"xlsx", "ods", "odt", "rtf", "html", "txt"}) {
        const QString target = lot_.path("report.") + suffix;
        const ProcessRun run =
            convert({"accept", "--calibration", lot_.path("cal.json"), "--rules",
                     lot_.path("rules.json"), lot_.path("lot.vyz"), "-o", target});
        QVERIFY2(run.code == 0, qPrintable(run.err));
        (QByteArray(suffix) == "xlsx" || QByteArray(suffix) == "ods" ? sheets : texts) << target;
    }
    // A LibreOffice profile inside the temporary directory, so the headless runs use neither the
    // user's own profile nor one left from an earlier run.
    const QString env = QStringLiteral("-env:UserInstallation=file://") + lot_.path("profile");
    // Runs a headless LibreOffice conversion of the given files into the lo directory with the
    // given filter.
    auto lo = [&](const QString& filter, const QStringList& files) {
        const ProcessRun run = RunProcess(
            QStringLiteral("soffice"),
            QStringList{env, "--headless", "--norestore", "--convert-to", filter, "--outdir", out} +
                files,
            240000);
        QCOMPARE(run.code, 0);
    };
    // report.txt was pushed last and is dropped; it is read directly below without LibreOffice.
    texts.removeLast(); // the text export is read as it stands
    QVERIFY(QString::fromUtf8(ReadAll(lot_.path("report.txt")))
                .contains(QStringLiteral("VYZ-LOT 1 fingerprint ") + fingerprint_));
    // Each format read alone (xlsx and ods both become report.csv, the others report.txt).
    for (const QString& file : sheets + texts) {
        const bool sheet = sheets.contains(file);
        lo(sheet ? QStringLiteral("csv:Text - txt - csv (StarCalc):44,34,76")
                 : QStringLiteral("txt:Text (encoded):UTF8"),
           {file});
        const QString text =
            QString::fromUtf8(ReadAll(out + (sheet ? "/report.csv" : "/report.txt")));
        // Every format carries the rule 2 line with its decimal points and record 7's corrected
        // density with the report's comma.
        QVERIFY2(text.contains(QStringLiteral("VYZ-LOT 1 rule 2 status pass n 6 mean 95.37 sd "
                                              "0.91 pwl 64.79 pay-factor 0.8740")),
                 qPrintable(file));
        QVERIFY2(text.contains(QStringLiteral("2308,80")), qPrintable(file));
    }
}

// Hand-worked: corrected density = raw + 28.80; corrected porosity = (1 - corrected / 2450) x 100
// to one place; corrected compaction = corrected / 2450 x 100 to one place; the verdict of the
// every-test rule (at least 94.5 %).
void TestAcceptance::csvWithCalibrationAndRules() {
    // Plain CSV options, so that the values below can be compared as fixed strings with decimal
    // points.
    const QString csv = lot_.path("lot.csv");
    const ProcessRun run =
        convert({"--calibration", lot_.path("cal.json"), "--rules", lot_.path("rules.json"),
                 "--csv-separator", "comma", "--csv-decimal", "point", "--csv-bom", "no",
                 "--csv-dates", "iso", lot_.path("lot.vyz"), "-o", csv});
    QVERIFY2(run.code == 0, qPrintable(run.err));
    QList<QStringList> rows = ParseCsv(QString::fromUtf8(ReadAll(csv)));
    QVERIFY(!rows.isEmpty());
    const QStringList head = rows.takeFirst();
    // The first seven columns are the raw ones; the five that follow exist only because the
    // calibration and the rules are given.
    QCOMPARE(head.mid(7), (QStringList{"Corrected density, kg/m³", "Corrected porosity, %",
                                       "Corrected compaction, %", "Verdict", "Deleted"}));
    struct Row {
        const char *number, *raw, *corrected, *porosity, *compaction, *verdict;
    };
    // Newest first, as the table shows them.
    const Row expected[] = {
        {"7", "2280.00", "2308.80", "5.8", "94.2", "fail"},
        {"6", "2340.00", "2368.80", "3.3", "96.7", "pass"},
        {"5", "2000.00", "2028.80", "17.2", "82.8", "deleted"},
        {"4", "2301.00", "2329.80", "4.9", "95.1", "pass"},
        {"3", "2290.25", "2319.05", "5.3", "94.7", "pass"},
        {"2", "2325.50", "2354.30", "3.9", "96.1", "pass"},
        {"1", "2310.00", "2338.80", "4.5", "95.5", "pass"},
    };
    // All seven rows, the deleted one included.
    QCOMPARE(rows.size(), qsizetype(std::size(expected)));
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const Row& e = expected[i];
        // Each row is as wide as the header, so a missing trailing cell fails here.
        QCOMPARE(rows[i].size(), head.size());
        QCOMPARE(rows[i][0], QString::fromLatin1(e.number));
        QCOMPARE(rows[i][2], QString::fromLatin1(e.raw));
        // Columns 7 to 10; the Deleted column, number 11, is not compared.
        QCOMPARE(rows[i].mid(7, 4),
                 (QStringList{e.corrected, e.porosity, e.compaction, e.verdict}));
    }
}

// Without --calibration and --rules the CSV stays what it was, byte for byte; with the rules alone
// only the verdict follows the raw columns.
void TestAcceptance::csvWithoutThemUnchanged() {
    // The same CSV options for both runs, so the two files differ only by what --rules adds.
    const QStringList csvOptions{"--csv-separator", "comma", "--csv-decimal", "point",
                                 "--csv-bom",       "no",    "--csv-dates",   "iso"};
    QCOMPARE(convert(csvOptions + QStringList{lot_.path("lot.vyz"), "-o", lot_.path("a.csv")}).code,
             0);
    QCOMPARE(convert(csvOptions + QStringList{"--rules", lot_.path("rules.json"),
                                              lot_.path("lot.vyz"), "-o", lot_.path("b.csv")})
                 .code,
             0);
    const QList<QStringList> plain = ParseCsv(QString::fromUtf8(ReadAll(lot_.path("a.csv"))));
    const QList<QStringList> judged = ParseCsv(QString::fromUtf8(ReadAll(lot_.path("b.csv"))));
    QCOMPARE(plain.size(), judged.size());
    // The rules alone add exactly one column, the verdict.
    QCOMPARE(plain[0].size() + 1, judged[0].size());
    // Corrected quantities need the calibration: the every-test rule cannot judge any test.
    for (qsizetype i = 1; i < plain.size(); ++i) {
        QCOMPARE(judged[i].mid(0, 7), plain[i].mid(0, 7));
        // Live records read "unchecked", and record 5 reads "deleted".
        QCOMPARE(judged[i][7],
                 plain[i][0] == "5" ? QStringLiteral("deleted") : QStringLiteral("unchecked"));
    }
    // The same bytes as the window's CSV export of these records writes.
    const auto records = lot();
    CsvOptions o;
    QCOMPARE(ReadAll(lot_.path("a.csv")), QByteArray::fromStdString(CsvText(records, false, 1, o)));
}

void TestAcceptance::acceptRefusals_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("said");
    // Exit code 2 is expected for wrong usage, 1 for input that cannot be read or used.
    QTest::newRow("no calibration")
        << QStringList{"--rules", "rules.json", "lot.vyz", "-o", "x.pdf"} << 2
        << "no calibration given";
    QTest::newRow("no rules") << QStringList{"--calibration", "cal.json", "lot.vyz", "-o", "x.pdf"}
                              << 2 << "no rules given";
    QTest::newRow("not a report format")
        << QStringList{"--calibration", "cal.json", "--rules", "rules.json",
                       "lot.vyz",       "-o",       "x.gpx"}
        << 2 << "a report is written as pdf";
    QTest::newRow("rules neither file nor preset")
        << QStringList{"--calibration", "cal.json", "--rules", "no-such-rules",
                       "lot.vyz",       "-o",       "x.pdf"}
        << 1 << "cannot read";
    QTest::newRow("a calibration that is not one")
        << QStringList{"--calibration", "rules.json", "--rules", "rules.json",
                       "lot.vyz",       "-o",         "x.pdf"}
        << 1 << "not a file of a calibration to cores";
    // A preset name is accepted for --rules, and the refusal is of the limits value "95".
    QTest::newRow("bad limits") << QStringList{"--calibration", "cal.json",
                                               "--rules",       "fdot-334-density-pay",
                                               "--limits",      "95",
                                               "lot.vyz",       "-o",
                                               "x.pdf"}
                                << 2 << "invalid value \"95\" for --limits";
    QTest::newRow("not a measurement file")
        << QStringList{"--calibration", "cal.json", "--rules", "rules.json",
                       "empty.vyz",     "-o",       "x.pdf"}
        << 1 << "empty.vyz";
    // report.pdf exists since initTestCase, so accept refuses to write over it without --force.
    QTest::newRow("existing report")
        << QStringList{"--calibration", "cal.json", "--rules",   "rules.json",
                       "lot.vyz",       "-o",       "report.pdf"}
        << 1 << "exists (--force replaces it)";
    // Run without the accept command, as a plain conversion.
    QTest::newRow("limits without rules")
        << QStringList{"--calibration", "cal.json", "--limits", "92:", "lot.vyz", "-o", "x.pdf"}
        << 2 << "--limits goes with --rules";
}

void TestAcceptance::acceptRefusals() {
    QFETCH(QStringList, args);
    QFETCH(int, code);
    QFETCH(QString, said);
    QVERIFY(WriteFile(lot_.path("empty.vyz"), QByteArray()));
    // Only the last row omits the accept command.
    const bool accept = !(QTest::currentDataTag() == QByteArray("limits without rules"));
    // no-such-rules, the preset name, 95 and 92: have no dot and stay as they are.
    for (QString& a : args)
        if (a.contains('.') && !a.startsWith('-')) a = lot_.path(a.toLatin1().constData());
    const ProcessRun run = convert((accept ? QStringList{"accept"} : QStringList{}) + args);
    QCOMPARE(run.code, code);
    QVERIFY2(run.err.contains(said), qPrintable(run.err));
    // No refusal may leave x.pdf behind.
    QVERIFY(!QFile::exists(lot_.path("x.pdf")));
}

// With a centreline each test carries its station and offset, the same texts the CSV's station
// columns hold for those records (whose figures the road's tests check against PROJ and GEOS).
void TestAcceptance::stationsAlongCentreline() {
    std::vector<ArchiveRecord> records;
    // Four records with densities 2300, 2310, 2320 and 2330; each lies 0.0015 degree further north
    // and slightly further west. With +28.80 the lowest is 2328.80 / 2450 = 95.05 %, so all four
    // pass.
    for (int i = 0; i < 4; ++i) {
        ArchiveRecord r = test(i + 1, 10 + i, 2300.0f + float(10 * i));
        r.Latitude = CoordinateField(55.7510 + 0.0015 * i);
        r.Longitude = CoordinateField(37.6001 - 0.00005 * i);
        records.push_back(r);
    }
    // true as the third argument, for records that carry coordinates.
    const auto bytes = SerializeArchive(records.data(), int(records.size()), true);
    QVERIFY(WriteFile(lot_.path("road.vyz"), QByteArray(reinterpret_cast<const char*>(bytes.data()),
                                                        qsizetype(bytes.size()))));
    // A straight centreline along longitude 37.6 from latitude 55.75 to 55.76. GeoJSON puts
    // longitude first. The records' latitudes 55.7510 to 55.7555 lie along it.
    QVERIFY(WriteFile(lot_.path("line.geojson"),
                      R"({"type": "FeatureCollection", "features": [{"type": "Feature",
                          "properties": {}, "geometry": {"type": "LineString",
                          "coordinates": [[37.6, 55.75], [37.6, 55.76]]}}]})"));
    // The same centreline and start station of 1000 for the report, and for the CSV below.
    const QStringList road{"--centreline", lot_.path("line.geojson"), "--start-station", "1000"};
    const ProcessRun accept = convert(
        QStringList{"accept", "--calibration", lot_.path("cal.json"), "--rules",
                    lot_.path("rules.json"), lot_.path("road.vyz"), "-o", lot_.path("road.pdf")} +
        road);
    QVERIFY2(accept.code == 0, qPrintable(accept.err));
    // The CSV with the calibration and the rules too: their columns after the raw ones, the
    // stations after those.
    const ProcessRun csv =
        convert(QStringList{"--csv-decimal", "point", "--csv-separator", "comma", "--calibration",
                            lot_.path("cal.json"), "--rules", lot_.path("rules.json"),
                            lot_.path("road.vyz"), "-o", lot_.path("road.csv")} +
                road);
    QVERIFY2(csv.code == 0, qPrintable(csv.err));
    QList<QStringList> rows = ParseCsv(QString::fromUtf8(ReadAll(lot_.path("road.csv"))));
    const QStringList head = rows.takeFirst();
    // The two coordinate columns move the added columns from 7 to 9. The station columns follow
    // the verdict.
    QCOMPARE(head.mid(9, 6),
             (QStringList{"Corrected density, kg/m³", "Corrected porosity, %",
                          "Corrected compaction, %", "Verdict", "Station, m", "Station"}));
    const int station = int(head.indexOf("Station")), offset = int(head.indexOf("Offset, m"));
    // Both columns must exist and cannot be the first one.
    QVERIFY(station > 0 && offset > 0);
    const QString text = pdfText(lot_.path("road.pdf")).simplified();
    QVERIFY(text.contains("Road centreline"));
    QVERIFY(text.contains("line.geojson"));
    for (const QStringList& row : rows) {
        // Each of the four records' station text must begin with "PK 1".
        QVERIFY2(row[station].startsWith("PK 1"), qPrintable(row[station]));
        // The PDF must hold the CSV's station and offset texts, with the verdict after them, on
        // one line.
        const QString cells = row[station] + ' ' + row[offset] + " pass";
        QVERIFY2(text.contains(cells), qPrintable(cells));
    }

    // The lot map after the chart, as the report embeds it (pdfimages): the centreline and the
    // four passing tests, none failing. A report without a centreline has none.
    QVERIFY(text.contains("Lot map"));
    // The report of initTestCase, made without a centreline, has no map.
    QVERIFY(!pdfText(report_).contains("Lot map"));
    const QString prefix = lot_.path("road-image");
    QCOMPARE(RunProcess(QStringLiteral("pdfimages"), {"-png", lot_.path("road.pdf"), prefix}).code,
             0);
    QImage map;
    for (const QString& name : QDir(lot_.dir.path()).entryList({"road-image-*.png"}))
        if (const QImage i(lot_.dir.filePath(name)); i.size() == QSize(1060, 740)) map = i;
    QVERIFY(!map.isNull());
    map = map.convertToFormat(QImage::Format_RGB32);
    int pass = 0, fail = 0, line = 0;
    for (int y = 0; y < map.height(); ++y)
        for (int x = 0; x < map.width(); ++x) {
            const QRgb c = map.pixel(x, y);
            // Exact matches with the colours the analysis code defines; there is no tolerance as
            // in the chart test.
            pass += c == analysis::PassColour;
            fail += c == analysis::FailColour;
            line += c == analysis::CentrelineColour;
        }
    // Four marks of some 40 pixels each inside their edges, and the legend's one.
    QVERIFY2(pass > 5 * 30 && pass < 5 * 60, qPrintable(QString::number(pass)));
    QCOMPARE(fail, 0);
    QVERIFY2(line > 500, qPrintable(QString::number(line)));
}

// The table's report and the map files of a conversion with a calibration, rules and a
// centreline: each record's corrected values and verdict follow its own, then its station and
// offset, as the CSV of the same conversion holds them (read by poppler and ogr2ogr).
void TestAcceptance::columnsInReportsAndMaps() {
    // These files come from stationsAlongCentreline, which runs before this slot.
    QVERIFY(QFile::exists(lot_.path("road.vyz")) && QFile::exists(lot_.path("road.csv")));
    // The options end with -o; each run appends its own output path, and that path's extension
    // picks the format.
    const QStringList options{"--calibration",
                              lot_.path("cal.json"),
                              "--rules",
                              lot_.path("rules.json"),
                              "--centreline",
                              lot_.path("line.geojson"),
                              "--start-station",
                              "1000",
                              lot_.path("road.vyz"),
                              "-o"};
    QList<QStringList> rows = ParseCsv(QString::fromUtf8(ReadAll(lot_.path("road.csv"))));
    const QStringList head = rows.takeFirst();
    const int corrected = int(head.indexOf("Corrected density, kg/m³")),
              verdict = int(head.indexOf("Verdict")), station = int(head.indexOf("Station")),
              offset = int(head.indexOf("Offset, m"));
    QVERIFY(corrected > 0 && verdict > 0 && station > 0 && offset > 0);
    // The four records of road.vyz.
    QCOMPARE(rows.size(), 4);

    if (!HaveProgram("pdftotext")) QSKIP("poppler-utils is not installed");
    for (const char* lang : {"ru", "en"}) {
        const QString pdf = lot_.dir.filePath(QString("road_table_%1.pdf").arg(lang));
        // Not through convert(), which chooses English.
        const ProcessRun run =
            RunProcess(Convert, QStringList{"--lang", lang} + options + QStringList{pdf}, 300000);
        QVERIFY2(run.code == 0, qPrintable(run.err));
        const QString text = pdfText(pdf);
        const bool en = QByteArray(lang) == "en";
        // Eighteen columns share the landscape page: the long headings wrap, these do not.
        for (const QString& heading : en ? QStringList{"Verdict", "Station", "Offset"}
                                         : QStringList{"Оценка", "Пикет", "Смещение"})
            QVERIFY2(text.contains(heading), qPrintable(text));
        for (const QStringList& row : rows) {
            // The record's line: its number, then the corrected density, the verdict, the
            // station and the offset in that order (numbers with the table's decimal comma).
            QString pattern = QString("(^|\\n)\\s*%1\\s").arg(row[0]);
            for (QString cell : {row[corrected], row[verdict], row[station], row[offset]}) {
                // The CSV is English: the Russian report writes "ПК 16+12,2" and "годно".
                if (cell != row[station] || !en) cell.replace('.', ',');
                if (!en) cell.replace("PK", "ПК").replace("pass", "годно");
                pattern += "[^\\n]*" + QRegularExpression::escape(cell);
            }
            QVERIFY2(QRegularExpression(pattern).match(text).hasMatch(),
                     qPrintable(pattern + "\n" + text));
        }
    }

    if (!HaveProgram("ogr2ogr")) QSKIP("gdal-bin is not installed");
    // Each run writes a map file of the same conversion, and ogr2ogr -f CSV turns its features'
    // attributes into a CSV.
    for (const char* format : {"geojson", "kml"}) {
        const QString map = lot_.dir.filePath(QString("road.%1").arg(format));
        const ProcessRun run = convert(options + QStringList{map});
        QVERIFY2(run.code == 0, qPrintable(run.err));
        const QString csv = lot_.dir.filePath(QString("road_%1.csv").arg(format));
        const ProcessRun read = RunProcess("ogr2ogr", {"-f", "CSV", csv, map});
        QVERIFY2(read.code == 0, qPrintable(read.err));
        QList<QStringList> points = ParseCsv(QString::fromUtf8(ReadAll(csv)));
        const QStringList fields = points.takeFirst();
        // Every field must exist; -1 from indexOf fails the check below.
        const int number = int(fields.indexOf("record")),
                  density = int(fields.indexOf("corrected_density")),
                  judged = int(fields.indexOf("rule_verdict")),
                  at = int(fields.indexOf("station_text")), off = int(fields.indexOf("offset"));
        QVERIFY2(number >= 0 && density >= 0 && judged >= 0 && at >= 0 && off >= 0,
                 qPrintable(fields.join(',')));
        QCOMPARE(points.size(), rows.size());
        for (const QStringList& point : points) {
            // A point is matched to the CSV row of the same record number.
            const QStringList* row = nullptr;
            for (const QStringList& r : rows)
                if (r[0] == point[number]) row = &r;
            QVERIFY2(row, qPrintable(point.join(',')));
            // Numbers are compared as doubles, so the two writers may format them differently; the
            // verdict and station texts must be identical.
            QCOMPARE(point[density].toDouble(), (*row)[corrected].toDouble());
            QCOMPARE(point[judged], (*row)[verdict]);
            QCOMPARE(point[at], (*row)[station]);
            QCOMPARE(point[off].toDouble(), (*row)[offset].toDouble());
        }
    }
}

void TestAcceptance::makeHistory() {
    // Built once; history_ is set only at the end, after everything has succeeded.
    if (!history_.isEmpty()) return;
    const QString path = lot_.path("History.sqlite");
    // The connection name "make-history" differs from the one verifyAgainstHistory opens.
    history::HistoryDb db(QStringLiteral("make-history"));
    QCOMPARE(db.OpenLocal(path), history::HistoryDb::Open::Ok);
    // The file as the window keeps an opened file: its records as read.
    ArchiveRecord staging{};
    // The lot read as the window reads a file. The staging record is needed only by the call
    // itself.
    const LoadedFile file = LoadMeasurementFile(lot_.path("lot.vyz").toStdString(), staging);
    history::Readout readout;
    readout.uid = QStringLiteral("lot-file");
    readout.takenAt = QDateTime::currentDateTimeUtc();
    readout.source = lot_.path("lot.vyz");
    readout.coordinates = file.layout.coordinates;
    readout.records = file.records;
    // The read-out must be stored with a positive result, or the database error is shown.
    QVERIFY2(db.Store(readout, true) > 0, qPrintable(db.Error()));
    history::CalibrationStore store(db);
    // Parsed from the same cal.json file the CSV and report runs use, so the history holds the
    // same calibration.
    const std::optional<analysis::CalibrationRecord> calibration =
        analysis::CalibrationFromJson(ReadAll(lot_.path("cal.json")), nullptr);
    QVERIFY(calibration);
    QCOMPARE(store.StoreCalibration(*calibration), history::VersionStore::Stored);
    // The rule set is stored from the bytes of rules.json, under its name "Contract 7".
    QCOMPARE(store.StoreRuleSet(ReadAll(lot_.path("rules.json"))), history::VersionStore::Stored);
    // Closed before the converter opens the same file in another process.
    db.Close();
    historyReport_ = lot_.path("history-report.pdf");
    // The calibration given by id and the rules by name, both looked up in the history.
    const ProcessRun run = convert({"accept", "--calibration", calibrationId_, "--rules",
                                    "Contract 7", "--history", path, "--project", "Ring road 7",
                                    "--lot", "Lot 12", lot_.path("lot.vyz"), "-o", historyReport_});
    QVERIFY2(run.code == 0, qPrintable(run.err));
    // The same basis as the calibration and the rules from their files.
    QVERIFY2(run.out.contains(QStringLiteral("fingerprint ") + fingerprint_), qPrintable(run.out));
    history_ = path;
}

// The calibration by its id and the rule set by its name from the history give the same CSV,
// byte for byte, as the same calibration and rule set from their files.
void TestAcceptance::fromHistorySameAsFromFiles() {
    makeHistory();
    const QString fromFiles = lot_.path("files.csv"), fromHistory = lot_.path("history.csv");
    // The reference CSV, made from the files.
    ProcessRun run = convert({"--calibration", lot_.path("cal.json"), "--rules",
                              lot_.path("rules.json"), lot_.path("lot.vyz"), "-o", fromFiles});
    QVERIFY2(run.code == 0, qPrintable(run.err));
    run = convert({"--calibration", calibrationId_, "--rules", "Contract 7", "--history", history_,
                   lot_.path("lot.vyz"), "-o", fromHistory});
    QVERIFY2(run.code == 0, qPrintable(run.err));
    // The file must hold the corrected columns, so the comparison below is not between two plain
    // CSVs.
    QVERIFY(ReadAll(fromFiles).contains("Corrected density"));
    QCOMPARE(ReadAll(fromHistory), ReadAll(fromFiles));
    // An id or a name the history does not hold, or no history there, is said.
    run = convert({"--calibration", "no-such-id", "--history", history_, lot_.path("lot.vyz"), "-o",
                   lot_.path("x.csv")});
    QCOMPARE(run.code, 1);
    QVERIFY2(run.err.contains(QStringLiteral("no-such-id: no such file, and no calibration of that "
                                             "id in the measurement history ")),
             qPrintable(run.err));
    run = convert({"--rules", "Contract 8", "--history", history_, lot_.path("lot.vyz"), "-o",
                   lot_.path("x.csv")});
    QCOMPARE(run.code, 1);
    QVERIFY2(run.err.contains(QStringLiteral("Contract 8: no such file, and no rule set of that "
                                             "name")),
             qPrintable(run.err));
    // The lot file given as the history; it must be refused and must not be changed.
    run = convert({"--calibration", calibrationId_, "--history", lot_.path("lot.vyz"),
                   lot_.path("lot.vyz"), "-o", lot_.path("x.csv")});
    QCOMPARE(run.code, 1);
    QVERIFY2(run.err.contains(QStringLiteral("not a measurement history of this program")),
             qPrintable(run.err));
    QCOMPARE(ReadAll(lot_.path("lot.vyz")), fileBytes(lot()));
    // None of the three refused runs may leave x.csv.
    QVERIFY(!QFile::exists(lot_.path("x.csv")));
}

// The report against the history: untouched it matches; each change made in the history (as an
// administrator would, in SQL) or a new version of the calibration or the rule set is named.
void TestAcceptance::verifyAgainstHistory_data() {
    // sql is "raw", "calibration", "rules" or SQL statements separated by "; ". Each said line has
    // %1 replaced by the calibration id.
    QTest::addColumn<QString>("sql");
    QTest::addColumn<int>("code");
    QTest::addColumn<QStringList>("said");
    // An empty string: split with SkipEmptyParts gives no statements, so the copy stays as it was.
    QTest::newRow("untouched") << QString() << 0 << QStringList{"match"};
    // The stored bytes are changed, so both the record's change and the broken SHA-256 are named.
    QTest::newRow("density changed in the record's bytes")
        << "raw" << 1
        << QStringList{"record 3 changed: density: 2290.25 in the report, 2291.25 now",
                       "no longer matches its SHA-256: its records were changed after they were "
                       "stored"};
    // Only the column changes; the bytes stay as stored, and verify names the disagreement between
    // the two.
    QTest::newRow("density changed in the history's column")
        << "UPDATE records SET density = 2291.25 WHERE record_no = 3" << 1
        << QStringList{"record 3 was changed in the history: density: 2290.25 in its bytes, "
                       "2291.25 in the history's columns"};
    // The link rows go first, then the record itself.
    QTest::newRow("record removed")
        << "DELETE FROM readout_records WHERE record_id = (SELECT id FROM records WHERE record_no "
           "= 4); DELETE FROM records WHERE record_no = 4"
        << 1 << QStringList{"record 4 of the report is missing", "no longer matches its SHA-256"};
    QTest::newRow("calibration replaced by a new version")
        << "calibration" << 1
        << QStringList{"another calibration: %1 v1 in the report, %1 v2 in the history"};
    QTest::newRow("rule set replaced by a new version")
        << "rules" << 1
        << QStringList{"another rule set: \"Contract 7\" in the report, \"Contract 7 v2\" in "
                       "the history"};
    // With every calibration gone, the report's calibration version is named as absent.
    QTest::newRow("calibration not in the history")
        << "DELETE FROM calibrations" << 1
        << QStringList{"calibration %1 v1 of the report is not in the history"};
}

void TestAcceptance::verifyAgainstHistory() {
    QFETCH(QString, sql);
    QFETCH(int, code);
    QFETCH(QStringList, said);
    makeHistory();
    // Each row changes a fresh copy, so history_ stays untouched for the other rows and slots.
    const QString path = lot_.path("changed.sqlite");
    // QFile::copy does not overwrite an existing file, so the previous row's copy is removed
    // first.
    QFile::remove(path);
    QVERIFY(QFile::copy(history_, path));
    {
        history::HistoryDb db(QStringLiteral("change"));
        QCOMPARE(db.OpenLocal(path), history::HistoryDb::Open::Ok);
        QSqlQuery q(db.Database());
        if (sql == "raw") {
            // The stored bytes of record 3.
            QVERIFY(q.exec("SELECT raw FROM records WHERE record_no = 3") && q.next());
            QByteArray raw = q.value(0).toByteArray();
            const float density = 2291.25f;
            // Writes the new density into the raw bytes at the Density member's offset in
            // ArchiveRecord, so the column keeps the old value.
            std::memcpy(raw.data() + offsetof(ArchiveRecord, Density), &density, sizeof density);
            // The SELECT is finished before the same query object is prepared again.
            q.finish();
            QVERIFY(q.prepare("UPDATE records SET raw = ? WHERE record_no = 3"));
            q.addBindValue(raw);
            QVERIFY(q.exec());
        } else if (sql == "calibration") {
            history::CalibrationStore store(db);
            analysis::CalibrationRecord c =
                *analysis::CalibrationFromJson(ReadAll(lot_.path("cal.json")), nullptr);
            // The first site's core raised by 4 kg/m^3, stored as version 2 of the same id.
            c.sites[0].core += 4;
            c.version = 2;
            QCOMPARE(store.StoreCalibration(c), history::VersionStore::Stored);
        } else if (sql == "rules") {
            history::CalibrationStore store(db);
            // Stored under the name "Contract 7" with its every-test limit lowered to 94.0.
            QCOMPARE(store.StoreRuleSet(json(rules(94.0, 95))), history::VersionStore::Stored);
        } else {
            // Executes one statement at a time, for the two DELETEs of the removal row.
            for (const QString& statement : sql.split(QStringLiteral("; "), Qt::SkipEmptyParts))
                QVERIFY2(q.exec(statement), qPrintable(statement));
        }
    }
    // The history report checked against the changed copy of the history.
    const ProcessRun run = convert({"verify", historyReport_, "--history", path});
    QVERIFY2(run.code == code, qPrintable(run.out + run.err));
    for (QString line : said) {
        line.replace(QStringLiteral("%1"), calibrationId_);
        QVERIFY2(run.out.contains(line), qPrintable(run.out));
    }
    if (code == 0) QCOMPARE(run.out, QStringLiteral("match\nfingerprint %1\n").arg(fingerprint_));
    // Every run, matching or not, names on stderr the history it read.
    QVERIFY2(run.err.contains(QStringLiteral("come from the measurement history ") + path),
             qPrintable(run.err));
}

// Without a measurement file or --history, verify reads the program's own history: the one beside
// a copy of the program outside the system's folders, as the window keeps it.
void TestAcceptance::programsOwnHistoryByDefault() {
    makeHistory();
    // A directory outside the system's folders, for a copy of the program that keeps its history
    // beside itself.
    QTemporaryDir portable;
    QVERIFY(portable.isValid());
    const QString program = portable.filePath(QStringLiteral("vyz-convert"));
    QVERIFY(QFile::copy(Convert, program));
    // No measurement file and no --history, so verify must find the history by itself.
    ProcessRun run = RunProcess(program, {"--lang", "en", "verify", historyReport_});
    QCOMPARE(run.code, 2); // no history there yet: nothing compared
    // The message names the History.sqlite it looked for beside the copy.
    QVERIFY2(run.err.contains(portable.filePath(QStringLiteral("History.sqlite"))),
             qPrintable(run.err));
    // Looking must not create a history there.
    QVERIFY(!QFile::exists(portable.filePath(QStringLiteral("History.sqlite"))));
    // With the history copied beside the program, the same command now matches.
    QVERIFY(QFile::copy(history_, portable.filePath(QStringLiteral("History.sqlite"))));
    run = RunProcess(program, {"--lang", "en", "verify", historyReport_});
    QVERIFY2(run.code == 0, qPrintable(run.out + run.err));
    QCOMPARE(run.out, QStringLiteral("match\nfingerprint %1\n").arg(fingerprint_));
}

// The tests run under a QCoreApplication, with no GUI application.
QTEST_GUILESS_MAIN(TestAcceptance)
#include "test_acceptance.moc"
