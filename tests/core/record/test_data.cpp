// Record decoding: number pictures, porosity, coordinates, dates, whole rows, column widths.
#include "core/record/record_text.h"
#include "core/record/table_layout.h"
#include "support/records.h"

#include <QProcess>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

using namespace vyz;

namespace {

// Builds a record with only the clock and calendar fields set; the parameters follow the hour,
// minute, second, day, month, year byte order of the dateTime rows, while the designated
// initialisers must follow the declaration order of the fields MakeRecord takes.
ArchiveRecord record(uint8_t hour, uint8_t minute, uint8_t second, uint8_t day, uint8_t month,
                     uint8_t year) {
    return testsupport::MakeRecord({.second = second,
                                    .minute = minute,
                                    .hour = hour,
                                    .day = day,
                                    .month = month,
                                    .year = year});
}

// Converts the decoder's std::string to QString so that QCOMPARE prints both texts when a row
// fails.
QString q(const std::string& s) {
    return QString::fromStdString(s);
}

} // namespace

// Each slot ending in _data fills a table of rows, and QTest then runs the slot of the same name
// once per row, fetching the columns with QFETCH.
class TestData : public QObject {
    Q_OBJECT
private slots:
    void picture_data();
    void picture();
    void pictureAgainstDecimalArithmetic();
    void porosity_data();
    void porosity();
    void porosityBoundaries_data();
    void porosityBoundaries();
    void coordinate_data();
    void coordinate();
    void dateTime_data();
    void dateTime();
    void wholeRow();
    void monthRepair();
    void columnWidths_data();
    void columnWidths();
    void columnWidthsByNeed_data();
    void columnWidthsByNeed();
};

// The rows fix the picture rules: a comma separates the places, '#' is a digit shown only when
// needed and '0' one always shown, halves round away from zero, and a value that rounds to zero
// loses its minus sign.
void TestData::picture_data() {
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("picture");
    QTest::addColumn<QString>("expected");
    // The float is widened first, so the case checks the stored value, which is not exactly
    // 2345.678, and it still rounds to ,68.
    QTest::newRow("density") << double(2345.678f) << "#0.00"
                             << "2345,68";
    // 0.125 is exact in binary, so this is a true half; rounding to even would give 0,12.
    QTest::newRow("half away, not to even") << 0.125 << "#0.00"
                                            << "0,13";
    QTest::newRow("negative half away") << -0.125 << "#0.00"
                                        << "-0,13";
    QTest::newRow("no leading zero") << 0.5 << "#.0"
                                     << ",5";
    QTest::newRow("zero, optional digit") << 0.0 << "#.0"
                                          << ",0";
    QTest::newRow("zero, mandatory digit") << 0.0 << "#0.00"
                                           << "0,00";
    // -0.04 rounds to 0,0, and no "-0,0" may appear.
    QTest::newRow("rounds to zero: no sign") << -0.04 << "#0.0"
                                             << "0,0";
    QTest::newRow("negative temperature") << double(-12.25f) << "#.0"
                                          << "-12,3";
    // The double nearest -0.35 lies slightly above it, but rounded first to 15 significant digits
    // it reads -0.350000000000000, and that half goes away from zero to -,4.
    QTest::newRow("small negative, optional digit") << -0.35 << "#.0"
                                                    << "-,4";
    QTest::newRow("carry into a new digit") << 9.96 << "#0.0"
                                            << "10,0";
    // 999.995 is stored a little below itself; at 15 digits it is 999.995000000000, so it rounds
    // up and the carry runs through every nine, adding a digit.
    QTest::newRow("carry through all nines") << 999.995 << "#0.00"
                                             << "1000,00";
    // 0.35f is 0.3499999940... even at 15 digits, so it rounds down to ,3, unlike the double in
    // the row above.
    QTest::newRow("float just below a half") << double(0.35f) << "#.0"
                                             << ",3";
    QTest::newRow("integer") << 255.0 << "#0"
                             << "255";
    QTest::newRow("integer half") << 2.5 << "#0"
                                  << "3";
    QTest::newRow("two mandatory digits") << 0.5 << "00.0"
                                          << "00,5";
    QTest::newRow("tenths of coordinate") << 123 * 0.1 << "00.0"
                                          << "12,3";
    QTest::newRow("sixty") << 600 * 0.1 << "00.0"
                           << "60,0";
    QTest::newRow("tiny") << 1e-30 << "#0.00"
                          << "0,00";
    // Large values are written out in full, with no exponent form.
    QTest::newRow("huge") << 1e20 << "#0.00"
                          << "100000000000000000000,00";
    // Only 15 significant digits come from the value and the rest are zeros, as the 15-digit
    // rounding step gives.
    QTest::newRow("largest float") << double(std::numeric_limits<float>::max()) << "#0"
                                   << "340282346638529000000000000000000000000";
    // Not-a-number and the infinities give fixed texts in place of digits, and minus infinity
    // keeps its sign.
    QTest::newRow("not a number") << std::nan("") << "#0.00"
                                  << "NAN";
    QTest::newRow("infinity") << HUGE_VAL << "#.0"
                              << "INF";
    QTest::newRow("minus infinity") << -HUGE_VAL << "#.0"
                                    << "-INF";
}

void TestData::picture() {
    QFETCH(double, value);
    QFETCH(QString, picture);
    QFETCH(QString, expected);
    // The picture goes in as a Latin-1 C string because FormatPicture takes a const char*.
    QCOMPARE(q(FormatPicture(value, picture.toLatin1().constData())), expected);
}

// The pictures of every value the table shows, against Python's decimal arithmetic: the exact
// value rounded to 15 significant digits (to even, as the shortest text of a double is), then half
// away from zero at the picture's places.
void TestData::pictureAgainstDecimalArithmetic() {
    struct Case {
        double value;
        const char* picture;
    };
    // The first groups are float values widened to double, so each carries the float's own
    // rounding error into the picture rounding.
    std::vector<Case> cases;
    for (int i = 150000; i <= 280000; i += 7)
        cases.push_back({double(float(i) / 100.0f), "#0.00"});
    for (int d = 1800; d < 2600; d += 3)
        cases.push_back({double(Porosity(float(d) + 0.37f, 2400.0f)), "#0.0"});
    for (int t = -4000; t <= 25000; t += 3)
        cases.push_back({double(float(t) * 0.01f), "#.0"});
    for (int tenths = 0; tenths <= 600; ++tenths)
        cases.push_back({tenths * 0.1, "00.0"});
    for (int depth = 0; depth < 256; ++depth)
        cases.push_back({double(depth), "#0"});
    // A fixed seed gives the same random cases on every run, so a failure can be repeated.
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> spread(-3000, 3000);
    for (const char* picture : {"#0.00", "#0.0", "#.0", "#0", "00.0"})
        for (int i = 0; i < 4000; ++i)
            cases.push_back({spread(random), picture});

    QByteArray input;
    char line[64];
    for (const Case& c : cases) {
        // %a writes the exact bits in hexadecimal, which Python reads back unchanged with
        // float.fromhex; 64 bytes hold the longest line.
        std::snprintf(line, sizeof line, "%a %s\n", c.value, c.picture);
        input += line;
    }
    QProcess python;
    // The script zero-pads the integer part to the count of '0's before the point ("#." allows
    // none, "00.0" needs two) and adds the comma part only when the picture has places; zero,
    // including -0.0, skips the 15-digit step.
    python.start(QStringLiteral("python3"), {QStringLiteral("-c"), QStringLiteral(R"(
import sys
from decimal import Decimal, Context, ROUND_HALF_EVEN, ROUND_HALF_UP
for line in sys.stdin:
    value, picture = line.split()
    v = float.fromhex(value)
    whole, _, places = picture.partition('.')
    r = Context(prec=15, rounding=ROUND_HALF_EVEN).plus(Decimal(v)) if v else Decimal(0)
    q = abs(r).quantize(Decimal(1).scaleb(-len(places)), rounding=ROUND_HALF_UP)
    i, _, f = f'{q:f}'.partition('.')
    text = i.lstrip('0').rjust(whole.count('0'), '0') + (',' + f if places else '')
    print(('-' if v < 0 and q != 0 else '') + text)
)")});
    // The test needs python3 on the path; without it this check fails.
    QVERIFY(python.waitForStarted());
    python.write(input);
    python.closeWriteChannel();
    QVERIFY(python.waitForFinished(120000));
    QCOMPARE(python.exitCode(), 0);
    const QList<QByteArray> expected = python.readAllStandardOutput().split('\n');
    // Splitting after the last newline leaves one empty trailing element, hence the +1.
    QCOMPARE(expected.size(), qsizetype(cases.size()) + 1);
    for (size_t i = 0; i < cases.size(); ++i)
        QCOMPARE(q(FormatPicture(cases[i].value, cases[i].picture)),
                 QString::fromLatin1(expected[qsizetype(i)]));
}

void TestData::porosity_data() {
    QTest::addColumn<float>("density");
    QTest::addColumn<float>("ref");
    QTest::addColumn<QString>("expected");
    // 1 - 2300 / 2400 is 0.041666..., times 100 is 4.1666..., which shows as 4,2.
    QTest::newRow("worked example") << 2300.0f << 2400.0f << "4,2";
    // Every other row shows the result held to the range 0 to 100, including a zero or
    // not-a-number reference, which give 0,0.
    QTest::newRow("denser than reference") << 2500.0f << 2400.0f << "0,0";
    QTest::newRow("reference zero") << 2300.0f << 0.0f << "0,0";
    QTest::newRow("both zero (not a number)") << 0.0f << 0.0f << "0,0";
    QTest::newRow("negative reference: above 100") << 2300.0f << -2400.0f << "100,0";
    QTest::newRow("nothing measured") << 0.0f << 2400.0f << "100,0";
    QTest::newRow("reference not a number") << 2300.0f << std::nanf("") << "0,0";
}

void TestData::porosity() {
    QFETCH(float, density);
    QFETCH(float, ref);
    QFETCH(QString, expected);
    QCOMPARE(q(FormatPicture(Porosity(density, ref), "#0.0")), expected);
}

// The porosity text as a double-precision computation gives it: the quotient in double, the result
// held in 32 bits, then rounded half away from zero to tenths. A float times 10 is exact in a
// double, so llround sees the stored value itself.
static QString porosityByDouble(float density, float ref) {
    // The quotient and the scaling are done in double and only the result is narrowed to float,
    // matching the precision Porosity is expected to keep.
    float p = static_cast<float>((1.0 - static_cast<double>(density) / ref) * 100.0);
    // Held to 0..100, so tenths below is never negative and the division and remainder below need
    // no sign handling.
    p = std::clamp(p, 0.0f, 100.0f);
    const long long tenths = std::llround(static_cast<double>(p) * 10.0);
    // Splits the tenths into whole and place: 42 gives "4,2" and 3 gives "0,3", the same as the
    // "#0.0" picture for values from 0 to 100.
    return QStringLiteral("%1,%2").arg(tenths / 10).arg(tenths % 10);
}

void TestData::porosityBoundaries_data() {
    QTest::addColumn<float>("density");
    QTest::addColumn<float>("ref");
    QTest::addColumn<QString>("expected");
    // Values on a rounding boundary, which single precision at every step gets wrong.
    QTest::newRow("0,25 rounds up") << 1995.0f << 2000.0f << "0,3";
    QTest::newRow("9,55 rounds up") << 1809.0f << 2000.0f << "9,6";
    QTest::newRow("34,25 rounds up") << 1578.0f << 2400.0f << "34,3";
    QTest::newRow("24,75 rounds up") << 1505.0f << 2000.0f << "24,8";
    QTest::newRow("fractional density") << 2345.5f << 2400.0f << "2,3";
    // One row for each density from 1500 to 2500 against 2000, 1001 rows, each expected from the
    // double computation above; densities over 2000 give 0,0.
    for (int density = 1500; density <= 2500; ++density) {
        const float d = static_cast<float>(density);
        QTest::addRow("sweep %d/2000", density) << d << 2000.0f << porosityByDouble(d, 2000.0f);
    }
}

void TestData::porosityBoundaries() {
    QFETCH(float, density);
    QFETCH(float, ref);
    QFETCH(QString, expected);
    QCOMPARE(q(FormatPicture(Porosity(density, ref), "#0.0")), expected);
}

// As the rows show, the high 16 bits hold degrees times 100 plus minutes and the low 16 bits the
// fraction of a minute in 65536ths: 5461 * 60 / 65536 is 4.9997 seconds, printed 05,0.
void TestData::coordinate_data() {
    QTest::addColumn<int>("value");
    QTest::addColumn<bool>("longitude");
    QTest::addColumn<int>("lang");
    QTest::addColumn<QString>("expected");
    // The sign picks the hemisphere, and lang 0 gives the Cyrillic letters while lang 1 gives N,
    // S, E, W.
    QTest::newRow("latitude ru") << 363410555 << false << 0 << "55°45'12,3\" СШ";
    QTest::newRow("latitude en") << 363410555 << false << 1 << "55°45'12,3\" N";
    QTest::newRow("longitude ru") << -244882496 << true << 0 << "37°36'36,6\" ЗД";
    QTest::newRow("longitude en") << -244882496 << true << 1 << "37°36'36,6\" W";
    QTest::newRow("south") << -363410555 << false << 0 << "55°45'12,3\" ЮШ";
    QTest::newRow("east") << 244882496 << true << 1 << "37°36'36,6\" E";
    // Zero, a latitude over 90 or a longitude over 180 degrees gives "-" in place of a position.
    QTest::newRow("no position") << 0 << false << 1 << "-";
    QTest::newRow("latitude 91 degrees") << (9100 << 16) << false << 1 << "-";
    QTest::newRow("latitude 90 degrees") << (9000 << 16) << false << 1 << "90°00'00,0\" N";
    QTest::newRow("longitude 180 degrees") << (18000 << 16) << true << 1 << "180°00'00,0\" E";
    QTest::newRow("longitude 181 degrees") << (18100 << 16) << true << 1 << "-";
    // 65535 65536ths of a minute is 59.999 seconds, which prints as 60,0 without carrying into the
    // minutes.
    QTest::newRow("fraction 65535: no carry")
        << ((5545 << 16) | 65535) << false << 1 << "55°45'60,0\" N";
    QTest::newRow("minutes 75 printed as stored") << (1275 << 16) << false << 1 << "12°75'00,0\" N";
    QTest::newRow("single-digit degrees") << ((512 << 16) | 5461) << true << 1 << "05°12'05,0\" E";
    // The most negative int, whose magnitude no int can hold, also gives "-".
    QTest::newRow("most negative value") << std::numeric_limits<int>::min() << true << 1 << "-";
}

void TestData::coordinate() {
    QFETCH(int, value);
    QFETCH(bool, longitude);
    QFETCH(int, lang);
    QFETCH(QString, expected);
    QCOMPARE(QString::fromUtf8(FormatCoordinate(value, longitude, lang).c_str()), expected);
}

// The year byte is printed after "20" in at least two digits: 20 gives 2020, 5 gives 2005 and 123
// gives 20123.
void TestData::dateTime_data() {
    QTest::addColumn<QByteArray>("bytes"); // hour, minute, second, day, month, year
    QTest::addColumn<QString>("ru");
    QTest::addColumn<QString>("en");
    QTest::newRow("padding") << QByteArray("\x09\x05\x07\x03\x03\x14", 6)
                             << " 9:05:07 ( 3 мар 2020)"
                             << " 9:05:07 (Mar  3, 2020)";
    // Here the second byte 0xAA prints as 170, and the text ends with the deleted note in each
    // language.
    QTest::newRow("deleted") << QByteArray("\x0a\x0f\xaa\x0c\x01\x14", 6)
                             << "10:15:170 (12 янв 2020) - удалена"
                             << "10:15:170 (Jan 12, 2020) - deleted";
    QTest::newRow("year 5") << QByteArray("\x17\x3b\x3b\x1f\x0c\x05", 6) << "23:59:59 (31 дек 2005)"
                            << "23:59:59 (Dec 31, 2005)";
    QTest::newRow("year 123") << QByteArray("\x00\x00\x00\x01\x02\x7b", 6)
                              << " 0:00:00 ( 1 фев 20123)"
                              << " 0:00:00 (Feb  1, 20123)";
    // Month 0 has no name, so the name is empty and the spaces around it stay.
    QTest::newRow("month 0") << QByteArray("\x0c\x00\x00\x0f\x00\x14", 6) << "12:00:00 (15  2020)"
                             << "12:00:00 ( 15, 2020)";
    QTest::newRow("month 13 reads January")
        << QByteArray("\x0c\x00\x00\x0f\x0d\x14", 6) << "12:00:00 (15 янв 2020)"
        << "12:00:00 (Jan 15, 2020)";
}

void TestData::dateTime() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, ru);
    QFETCH(QString, en);
    // QByteArray yields char, which may be signed, so each byte is cast to uint8_t; 0xAA would
    // otherwise become negative.
    const auto b = [&](int i) { return static_cast<uint8_t>(bytes[i]); };
    const ArchiveRecord r = record(b(0), b(1), b(2), b(3), b(4), b(5));
    QCOMPARE(QString::fromUtf8(DateTimeText(r, 0).c_str()), ru);
    QCOMPARE(QString::fromUtf8(DateTimeText(r, 1).c_str()), en);
}

void TestData::wholeRow() {
    ArchiveRecord r = record(9, 5, 7, 3, 3, 20);
    r.RecordNo = 65535;
    r.MaterialIndex = 1;
    r.LayerThickness = 50;
    r.Density = 2300.0f;
    r.RefDensity = 2400.0f;
    r.Temperature = 0.5f;
    r.Latitude = 363410555;
    r.Longitude = -244882496;
    RowTexts row;
    // Language 1 with the flag set gives nine cells: number, date, density, porosity, material,
    // temperature, thickness and the two coordinates.
    RecordRowTexts(r, 1, true, row);
    QCOMPARE(row.count, 9);
    const QStringList expected = {
        "65535", " 9:05:07 (Mar  3, 2020)", "2300,00",       "4,2", "Asphalt base", ",5",
        "50",    "55°45'12,3\" N",          "37°36'36,6\" W"};
    for (int c = 0; c < 9; ++c)
        QCOMPARE(QString::fromUtf8(row.cell[c].c_str()), expected[c]);

    // The plain layout leaves the coordinates out; a material index beyond the table is empty.
    r.MaterialIndex = 17;
    // The same row object is reused, and count drops to 7 for the layout without coordinates.
    RecordRowTexts(r, 0, false, row);
    QCOMPARE(row.count, 7);
    QCOMPARE(QString::fromUtf8(row.cell[4].c_str()), QString());
    QCOMPARE(QString::fromUtf8(row.cell[1].c_str()), QString(" 9:05:07 ( 3 мар 2020)"));
    r.MaterialIndex = 16;
    RecordRowTexts(r, 0, false, row);
    QCOMPARE(QString::fromUtf8(row.cell[4].c_str()), QString("Материал 8"));
}

void TestData::monthRepair() {
    ArchiveRecord r = record(1, 2, 3, 4, 13, 20);
    // RepairMonth returns true only when it changes the month; 13 and 255 both become 1, and a
    // second call on a valid month changes nothing.
    QVERIFY(RepairMonth(r));
    QCOMPARE(int(r.Month), 1);
    QVERIFY(!RepairMonth(r));
    r.Month = 0;
    QVERIFY(!RepairMonth(r)); // 0 stays: it shows an empty month name
    QCOMPARE(int(r.Month), 0);
    r.Month = 255;
    QVERIFY(RepairMonth(r));
    QCOMPARE(int(r.Month), 1);
}

// In every row the first two columns keep 45 and 120, and the rest share the remaining width,
// differing by at most 1.
void TestData::columnWidths_data() {
    QTest::addColumn<int>("columns");
    QTest::addColumn<int>("width");
    QTest::addColumn<QList<int>>("expected");
    QTest::newRow("plain 600") << 7 << 600 << QList<int>{45, 120, 85, 85, 86, 85, 86};
    QTest::newRow("coordinates 600") << 9 << 600 << QList<int>{45, 120, 60, 61, 61, 60, 61, 61, 61};
    QTest::newRow("plain 1266") << 7 << 1266 << QList<int>{45, 120, 218, 219, 218, 219, 219};
    QTest::newRow("coordinates 1000")
        << 9 << 1000 << QList<int>{45, 120, 117, 118, 118, 118, 118, 118, 117};
    // 400 leaves 235 for seven columns, under 50 each, so every shared column gets 50 even though
    // the total, 515, passes the width.
    QTest::newRow("narrow: at least 50")
        << 9 << 400 << QList<int>{45, 120, 50, 50, 50, 50, 50, 50, 50};
    QTest::newRow("plain 440") << 7 << 440 << QList<int>{45, 120, 53, 53, 54, 53, 54};
}

void TestData::columnWidths() {
    QFETCH(int, columns);
    QFETCH(int, width);
    QFETCH(QList<int>, expected);
    const std::vector<int> got = DistributeColumnWidths(columns, width);
    QCOMPARE(QList<int>(got.begin(), got.end()), expected);
}

void TestData::columnWidthsByNeed_data() {
    QTest::addColumn<int>("columns");
    QTest::addColumn<int>("width");
    QTest::addColumn<QList<int>>("needs");
    QTest::addColumn<QList<int>>("expected");
    // The needs list has one text width per column; a need of 0 asks for nothing beyond the share.
    QTest::newRow("every text within the equal share: shared alike")
        << 7 << 600 << QList<int>{0, 0, 60, 60, 80, 70, 80}
        << QList<int>{45, 120, 85, 85, 86, 85, 86};
    // The shared columns still total 427 (85+85+86+85+86 before, 79+79+110+79+80 here): column 4
    // takes its 110 and the other four split the 317 left.
    QTest::newRow("one text wider than its share: it gets its need, the rest alike")
        << 7 << 600 << QList<int>{0, 0, 60, 60, 110, 70, 80}
        << QList<int>{45, 120, 79, 79, 110, 79, 80};
    // The seven shares total 425; the columns needing 40 and 45 get exactly that, and the
    // remaining 340 is split as 68 among the five wider texts.
    QTest::newRow("short of room: the widest cut alike, the narrow ones their need")
        << 9 << 600 << QList<int>{0, 0, 40, 80, 110, 90, 45, 100, 105}
        << QList<int>{45, 120, 40, 68, 68, 68, 45, 68, 68};
    // The date column needs only 100 of its 120, so 20 more joins the 425: 445 - 85 is 360, or 72
    // each for the five cut texts.
    QTest::newRow("short of room: the date column gives its unused width first")
        << 9 << 600 << QList<int>{0, 100, 40, 80, 110, 90, 45, 100, 105}
        << QList<int>{45, 100, 40, 72, 72, 72, 45, 72, 72};
    // The texts need 430 against a 427 share, so the date column gives up only the 3 missing and
    // keeps 117.
    QTest::newRow("the date column's unused width is enough: nothing cut")
        << 7 << 600 << QList<int>{0, 100, 60, 60, 110, 90, 110}
        << QList<int>{45, 117, 60, 60, 110, 90, 110};
    QTest::newRow("room enough: the date column keeps its width")
        << 7 << 700 << QList<int>{0, 100, 60, 60, 110, 90, 110}
        << QList<int>{45, 120, 103, 102, 110, 102, 110};
    // The minimum of 50 makes seven shares total 350; the column needing 30 takes 30, and 320 over
    // the six others gives 54, 54, 53, 53, 53, 53.
    QTest::newRow("narrow, at least 50 each: a narrower text's width goes to the cut ones")
        << 9 << 400 << QList<int>{0, 0, 30, 60, 60, 60, 60, 60, 60}
        << QList<int>{45, 120, 30, 54, 54, 53, 53, 53, 53};
}

// The widths add up to what the equal shares take (the date column's unused width included), a
// column never gets more than it needs while another text is cut, and every text fits when the
// room allows.
void TestData::columnWidthsByNeed() {
    QFETCH(int, columns);
    QFETCH(int, width);
    QFETCH(QList<int>, needs);
    QFETCH(QList<int>, expected);
    // 45 and 120 are passed here as the widths of the first two columns.
    const std::vector<int> got = DistributeColumnWidths(
        columns, width, 45, 120, std::vector<int>(needs.begin(), needs.end()));
    QCOMPARE(QList<int>(got.begin(), got.end()), expected);
}

// Runs the slots without creating an application object.
QTEST_APPLESS_MAIN(TestData)
#include "test_data.moc"
