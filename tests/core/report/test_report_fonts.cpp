// The report measures most texts from a table of its fonts' character advances and lays out the
// rest with Qt's shaping: every width must be the one Qt's own text layout gives, to the last
// bit, since the line breaks, the row heights and the pages follow from it.
#include "core/output/report_binding.h"
#include "core/report/report_fonts.h"
#include "support/table_fixture.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QImage>
#include <QtTest>

using namespace vyz;
using namespace vyz::report;

namespace {

QString u(const char* s) {
    return QString::fromUtf8(s);
}

TextStyle style(double points, bool bold) {
    TextStyle s;
    s.pointSize = points;
    s.bold = bold;
    return s;
}

// Qt's width of `text` on a device of the measuring resolution.
double qtWidth(const TextStyle& s, const QString& text) {
    QImage device(1, 1, QImage::Format_ARGB32);
    device.setDotsPerMeterX(qRound(MeasureDpi / 0.0254));
    device.setDotsPerMeterY(qRound(MeasureDpi / 0.0254));
    return QFontMetricsF(MakeFont(s), &device).horizontalAdvance(text);
}

// Every text the two layouts print for a table in both languages: titles, headings, cells.
QStringList reportTexts() {
    QStringList texts;
    for (const int lang : {0, 1})
        for (const bool gps : {false, true}) {
            LangIndex = int8_t(lang);
            QList<QStringList> rows;
            for (int i = 0; i < 60; ++i)
                rows << test::MakeCells(i * 37, lang, gps);
            StringGrid grid;
            test::FillGrid(grid, rows, gps, lang);
            ReportBinding binding(grid);
            Report& report = gps ? binding.frxReportGPS : binding.frxReport1;
            report.PrepareReport();
            for (const PreparedPage& page : report.Prepared().pages)
                for (const PreparedBand& band : page.bands)
                    for (const PreparedObject& o : band.objects)
                        texts << o.text << o.lines;
        }
    LangIndex = 0;
    texts.removeDuplicates();
    return texts;
}

} // namespace

class TestReportFonts : public QObject {
    Q_OBJECT
private slots:
    void widthsAreQtsOwn_data();
    void widthsAreQtsOwn();
    void ordinaryTextsTakeTheTable_data();
    void ordinaryTextsTakeTheTable();
};

void TestReportFonts::widthsAreQtsOwn_data() {
    QTest::addColumn<double>("points");
    QTest::addColumn<bool>("bold");
    QTest::addColumn<QStringList>("texts");
    QStringList texts = reportTexts();
    // Every printable character of the two alphabets and the keyboard, and texts that shaping
    // changes: ligature candidates, a combining accent, the ohm and fraction signs, a tab, a
    // soft hyphen, right-to-left scripts, a character no report font has.
    QString latin, cyrillic;
    for (char16_t c = 0x20; c < 0x7F; ++c)
        latin += QChar(c);
    for (char16_t c = 0x400; c < 0x460; ++c)
        cyrillic += QChar(c);
    texts << latin << cyrillic << u("fi ffi fl ff") << u("Cafe\u0301 е\u0301") << u("10 \u2126")
          << u("1\u20442 3\u20444") << u("a\tb") << u("weg\u00ADgehen") << u("a\u00A0b  c")
          << u("Ωμέγα") << u("שלום") << u("مرحبا بالعالم") << u("\u4E2D\u6587")
          << u("№ 12, 55°45'12,3\" СШ") << u("\u02E5\u02E9 \u02C6");
    for (const auto& [points, bold] :
         {std::pair{9.75, false}, {9.75, true}, {15.75, true}, {11.25, true}})
        QTest::addRow("%g pt%s", points, bold ? " bold" : "") << points << bold << texts;
}

void TestReportFonts::widthsAreQtsOwn() {
    QFETCH(double, points);
    QFETCH(bool, bold);
    QFETCH(QStringList, texts);
    const TextStyle s = style(points, bold);
    ReportFont font(s);
    QVERIFY(texts.size() > 500);
    for (const QString& text : texts) {
        const double ours = font.WidthPx(text), qt = qtWidth(s, text);
        QVERIFY2(ours == qt, qPrintable(QStringLiteral("%1: %2 against Qt's %3")
                                            .arg(text)
                                            .arg(ours, 0, 'f', 6)
                                            .arg(qt, 0, 'f', 6)));
    }
}

void TestReportFonts::ordinaryTextsTakeTheTable_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("direct");
    QTest::newRow("record number") << u("2677") << true;
    QTest::newRow("English date") << u("Mar 27, 2024") << true;
    QTest::newRow("Russian date") << u("27 мар 2024") << true;
    QTest::newRow("time") << u("17:05:35") << true;
    QTest::newRow("coordinate") << u("55°45'30,6\" СШ") << true;
    QTest::newRow("material") << u("Асфальт базовый") << true;
    QTest::newRow("combining accent") << u("е\u0301") << false;
    QTest::newRow("fraction") << u("1\u20442") << false;
    QTest::newRow("Hebrew") << u("שלום") << false;
    QTest::newRow("Arabic") << u("مرحبا") << false;
    QTest::newRow("tab") << u("a\tb") << false;
}

// The table of advances serves the report's own texts; what shaping may change goes to Qt.
void TestReportFonts::ordinaryTextsTakeTheTable() {
    QFETCH(QString, text);
    QFETCH(bool, direct);
    ReportFont font(style(9.75, false));
    QVarLengthArray<quint32, 64> glyphs;
    QCOMPARE(font.DirectGlyphs(text, glyphs), direct);
    if (direct) {
        QCOMPARE(glyphs.size(), text.size());
        QVERIFY(!glyphs.contains(0u));
    }
}

QTEST_MAIN(TestReportFonts)
#include "test_report_fonts.moc"
