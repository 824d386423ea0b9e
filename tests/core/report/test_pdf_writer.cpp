// The report's own PDF writer read back by real readers: poppler draws its pages as it draws Qt's
// PDF of the same pages (what the printer path and the writer before it made) and finds every
// text, every font embedded as a subset with its character map, without a complaint; LibreOffice
// reads the rows back. The pages: a table in both languages, and a page of what the table has
// not (texts that need shaping or another font, a font of compact outlines, colour, sizes,
// alignments, a text cut at its box, a picture with transparent parts).
#include "core/output/report_binding.h"
#include "core/report/report_export.h"
#include "core/report/report_fonts.h"
#include "core/report/report_painter.h"
#include "support/table_fixture.h"

#include <QDir>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>

using namespace vyz;
using namespace vyz::report;

namespace {

QString u(const char* s) {
    return QString::fromUtf8(s);
}

struct Run {
    int exitCode = -1;
    QString out, err;
};

Run run(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    Run r;
    if (!p.waitForFinished(240000)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

PreparedObject textObject(TextMeasurer& m, const QRectF& mm, const QString& text,
                          const TextStyle& s) {
    PreparedObject o;
    o.rectMm = mm;
    o.text = text;
    o.style = s;
    o.lines = m.BreakLines(text, s, mm.width() - 2 * GapXMm, &o.lineWidthsMm);
    return o;
}

const QString Shaped = u("Ωμέγα, cafe\u0301, шёлк е\u0301");
const QString Hebrew = u("שלום עולם");
const QString Arabic = u("مرحبا بالعالم");
const QString Coloured = u("Цвет и размер");
const QString Cut = u("Этот текст шире своей рамки и обрезается по ней");
const QString Wrapped = u("Длинный текст в несколько строк, прижатый к низу своей рамки");
// A font of compact outlines (CFF) rather than TrueType ones.
const QString Compact = u("Inconsolata 0123456789");

PreparedPage oddPage() {
    TextMeasurer m;
    PreparedPage page;
    PreparedBand band;
    TextStyle s;
    s.frame = true;
    s.align = Qt::AlignLeft | Qt::AlignTop;
    band.objects << textObject(m, {20, 20, 120, 8}, Shaped, s);
    s.align = Qt::AlignRight | Qt::AlignVCenter;
    band.objects << textObject(m, {20, 30, 60, 8}, Hebrew, s);
    band.objects << textObject(m, {80, 30, 60, 8}, Arabic, s);
    s.align = Qt::AlignCenter;
    s.pointSize = 15.75;
    s.bold = true;
    s.color = QColor(200, 20, 20);
    band.objects << textObject(m, {20, 40, 120, 12}, Coloured, s);
    s = TextStyle();
    s.wordWrap = false;
    s.frame = true;
    band.objects << textObject(m, {20, 55, 30, 6}, Cut, s);
    s.wordWrap = true;
    s.align = Qt::AlignHCenter | Qt::AlignBottom;
    band.objects << textObject(m, {60, 55, 40, 30}, Wrapped, s);
    s = TextStyle();
    s.family = QStringLiteral("Inconsolata");
    band.objects << textObject(m, {20, 90, 120, 8}, Compact, s);
    QImage picture(300, 150, QImage::Format_ARGB32);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixelColor(
                x, y,
                QColor(x * 255 / 300, y * 255 / 150, 120,
                       (x - 150) * (x - 150) + (y - 75) * (y - 75) < 2500 ? 0 : 255));
    PreparedObject image;
    image.rectMm = QRectF(20, 100, 100, 50);
    image.picture = picture;
    band.objects << image;
    page.bands << band;
    return page;
}

// How many rows of `table` appear, in order, each on a line of `lines` with its cells in order
// (blanks folded on both sides, as text extraction folds them).
int rowsInOrder(const QStringList& lines, const QList<QStringList>& table) {
    int next = 0;
    for (const QString& raw : lines) {
        if (next >= table.size()) break;
        const QString line = raw.simplified();
        qsizetype from = 0;
        bool all = true;
        for (const QString& cell : test::ReportCells(table[next])) {
            const QString c = cell.simplified();
            if (c.isEmpty()) continue;
            const qsizetype at = line.indexOf(c, from);
            if (at < 0) {
                all = false;
                break;
            }
            from = at + c.size();
        }
        if (all) ++next;
    }
    return next;
}

// A page of `pdf` drawn by poppler at 100 dpi.
QImage draw(const QString& pdf, int page, const QString& dir) {
    const QString out = QStringLiteral("%1/%2-%3").arg(dir, QFileInfo(pdf).baseName()).arg(page);
    run(QStringLiteral("pdftoppm"),
        {QStringLiteral("-r"), QStringLiteral("100"), QStringLiteral("-f"), QString::number(page),
         QStringLiteral("-l"), QString::number(page), QStringLiteral("-singlefile"), pdf, out});
    return QImage(out + QStringLiteral(".ppm"));
}

} // namespace

class TestPdfWriter : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void drawsLikeQtsEngine();
    void popplerFindsEveryText();
    void libreOfficeReadsTheRows();

private:
    QTemporaryDir dir_;
    QList<QStringList> table_;
    PreparedReport report_;
    QString ours_, qts_;
};

void TestPdfWriter::initTestCase() {
    LangIndex = 0;
    for (int i = 150; i > 0; --i)
        table_ << test::MakeCells(i, i % 2, false);
    StringGrid grid;
    test::FillGrid(grid, table_, false, 0);
    ReportBinding binding(grid);
    binding.frxReport1.PrepareReport();
    report_ = binding.frxReport1.Prepared();
    report_.pages << oddPage();

    ours_ = dir_.filePath(QStringLiteral("ours.pdf"));
    const ExportResult r = ExportReport(ExportFormat::Pdf, report_, ours_);
    QVERIFY2(r.ok(), qPrintable(r.error));
    // The same pages through Qt's PDF engine, as the printer path draws them.
    qts_ = dir_.filePath(QStringLiteral("qts.pdf"));
    QPdfWriter writer(qts_);
    writer.setResolution(MeasureDpi);
    QCOMPARE(PaintReport(report_, writer, 0, int(report_.pages.size()) - 1), PaintResult::Done);
}

void TestPdfWriter::drawsLikeQtsEngine() {
    for (int p = 1; p <= report_.pages.size(); ++p) {
        const QImage ours = draw(ours_, p, dir_.path()), qts = draw(qts_, p, dir_.path());
        QVERIFY(!ours.isNull() && !qts.isNull());
        QCOMPARE(ours.size(), qts.size());
        // Glyphs placed a hundredth of a pixel apart may fall on neighbouring pixels; anything
        // missing, moved, of another size or colour shows in more than a hundredth of what is
        // drawn.
        qsizetype differ = 0, ink = 0;
        for (int y = 0; y < ours.height(); ++y)
            for (int x = 0; x < ours.width(); ++x) {
                const QRgb a = ours.pixel(x, y), b = qts.pixel(x, y);
                differ += std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                    std::abs(qBlue(a) - qBlue(b))}) > 64;
                ink += qGray(b) < 128;
            }
        const qsizetype pixels = qsizetype(ours.width()) * ours.height();
        QVERIFY2(ink > pixels / 200, qPrintable(QStringLiteral("page %1 is empty").arg(p)));
        QVERIFY2(differ * 100 < ink,
                 qPrintable(QStringLiteral("page %1: %2 of %3 inked pixels differ")
                                .arg(p)
                                .arg(differ)
                                .arg(ink)));
    }
}

void TestPdfWriter::popplerFindsEveryText() {
    const Run info = run(QStringLiteral("pdfinfo"), {ours_});
    QVERIFY2(info.exitCode == 0 && info.err.isEmpty(), qPrintable(info.err));
    QVERIFY(info.out.contains(
        QRegularExpression(QStringLiteral("Pages:\\s+%1\\n").arg(report_.pages.size()))));

    // Every font embedded as a subset, with its character map; the report's font, the one Qt
    // takes for the Arabic text and the compact one.
    const Run fonts = run(QStringLiteral("pdffonts"), {ours_});
    QVERIFY2(fonts.exitCode == 0 && fonts.err.isEmpty(), qPrintable(fonts.err));
    const QStringList lines = fonts.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts).mid(2);
    QVERIFY2(lines.size() >= 3, qPrintable(fonts.out));
    for (const QString& line : lines)
        QVERIFY2(line.contains(
                     QRegularExpression(QStringLiteral("^[A-Z]{6}\\+\\S+\\s+CID (TrueType|Type 0C "
                                                       "\\(OT\\))\\s+Identity-H\\s+yes yes yes"))),
                 qPrintable(line));
    QVERIFY(fonts.out.contains(QStringLiteral("+LiberationSerif ")));
    QVERIFY(fonts.out.contains(QStringLiteral("+LiberationSerif-Bold ")));
    QVERIFY(
        fonts.out.contains(QRegularExpression(QStringLiteral("\\+Inconsolata\\s+CID Type 0C"))));

    const Run layout =
        run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), QStringLiteral("-enc"),
                                          QStringLiteral("UTF-8"), ours_, QStringLiteral("-")});
    QVERIFY2(layout.exitCode == 0 && layout.err.isEmpty(), qPrintable(layout.err));
    QCOMPARE(rowsInOrder(layout.out.split(QLatin1Char('\n')), table_), table_.size());

    // Poppler gives right-to-left words as they stand on the page, between direction marks.
    const Run text = run(QStringLiteral("pdftotext"),
                         {QStringLiteral("-enc"), QStringLiteral("UTF-8"), QStringLiteral("-f"),
                          QString::number(report_.pages.size()), ours_, QStringLiteral("-")});
    QVERIFY2(text.exitCode == 0 && text.err.isEmpty(), qPrintable(text.err));
    QString odd = text.out;
    odd.remove(QRegularExpression(QStringLiteral("[\u202A-\u202E]")));
    odd = odd.simplified();
    auto reversed = [](QString t) {
        std::reverse(t.begin(), t.end());
        return t;
    };
    for (const QString& t :
         {Shaped, reversed(Hebrew), reversed(Arabic), Coloured, Cut, Wrapped, Compact})
        QVERIFY2(odd.contains(t), qPrintable(t + QStringLiteral(" in ") + odd));

    // The picture whole, with its transparency as a soft mask.
    const Run images = run(QStringLiteral("pdfimages"), {QStringLiteral("-list"), ours_});
    QVERIFY2(images.exitCode == 0 && images.err.isEmpty(), qPrintable(images.err));
    const QString last = QString::number(report_.pages.size());
    QVERIFY2(
        images.out.contains(QRegularExpression(
            QStringLiteral("\\n\\s*%1\\s+\\d+\\s+image\\s+300\\s+150\\s+rgb\\s").arg(last))) &&
            images.out.contains(QRegularExpression(
                QStringLiteral("\\n\\s*%1\\s+\\d+\\s+smask\\s+300\\s+150\\s+gray\\s").arg(last))),
        qPrintable(images.out));
}

void TestPdfWriter::libreOfficeReadsTheRows() {
    QTemporaryDir profile;
    const QString out = dir_.filePath(QStringLiteral("lo"));
    const Run lo =
        run(QStringLiteral("soffice"),
            {QStringLiteral("-env:UserInstallation=file://") + profile.path(),
             QStringLiteral("--headless"), QStringLiteral("--norestore"),
             QStringLiteral("--infilter=draw_pdf_import"), QStringLiteral("--convert-to"),
             QStringLiteral("odg"), QStringLiteral("--outdir"), out, ours_});
    QCOMPARE(lo.exitCode, 0);
    const Run xml =
        run(QStringLiteral("unzip"), {QStringLiteral("-p"), out + QStringLiteral("/ours.odg"),
                                      QStringLiteral("content.xml")});
    QCOMPARE(xml.exitCode, 0);
    QCOMPARE(xml.out.count(QStringLiteral("<draw:page ")), report_.pages.size());
    // The paragraphs of the drawing in order: their blanks, entities resolved, other markup gone.
    QString texts;
    static const QRegularExpression paragraph(QStringLiteral("<text:p[^>]*>(.*?)</text:p>"));
    static const QRegularExpression blanks(QStringLiteral("<text:s text:c=\"(\\d+)\"/>"));
    for (const QRegularExpressionMatch& m : paragraph.globalMatch(xml.out)) {
        QString p = m.captured(1);
        for (QRegularExpressionMatch b = blanks.match(p); b.hasMatch(); b = blanks.match(p))
            p.replace(b.capturedStart(), b.capturedLength(),
                      QString(b.captured(1).toInt(), QLatin1Char(' ')));
        p.replace(QStringLiteral("<text:s/>"), QStringLiteral(" "));
        p.remove(QRegularExpression(QStringLiteral("<[^>]*>")));
        texts += p.replace(QStringLiteral("&quot;"), QStringLiteral("\""))
                     .replace(QStringLiteral("&apos;"), QStringLiteral("'"))
                     .replace(QStringLiteral("&lt;"), QStringLiteral("<"))
                     .replace(QStringLiteral("&gt;"), QStringLiteral(">"))
                     .replace(QStringLiteral("&amp;"), QStringLiteral("&")) +
                 QLatin1Char(' ');
    }
    texts = texts.simplified();
    qsizetype from = 0;
    for (const QStringList& row : table_)
        for (const QString& cell : test::ReportCells(row)) {
            const QString c = cell.simplified();
            if (c.isEmpty()) continue;
            const qsizetype at = texts.indexOf(c, from);
            QVERIFY2(at >= 0, qPrintable(c));
            from = at + c.size();
        }
}

QTEST_MAIN(TestPdfWriter)
#include "test_pdf_writer.moc"
