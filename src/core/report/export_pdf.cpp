// PDF of our own: each page's texts in one text object, a line a string of glyphs in the font
// the report measured it in, every font embedded as a subset with the characters behind its
// glyphs (the text stays searchable and selectable), the frames one path, pictures as images.
// Qt's PDF engine, which the printer path still uses, places every glyph on its own and sets
// the pen anew for every text and frame: for a full archive that was ten times the page content
// to write and compress. Places and sizes are those of the painter (PlaceLines, the measured
// widths, the font engine's size).
#include "core/report/export_support.h"
#include "core/report/pdf_file.h"
#include "core/report/report_fonts.h"
#include "core/report/report_painter.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QHash>
#include <QImage>
#include <algorithm>
#include <memory>
#include <vector>

namespace vyz::report {
namespace {

constexpr double PtPerMm = 72 / 25.4;

// The size in points of a font Qt measured at the measuring resolution.
double pointsOf(const QRawFont& raw) {
    return raw.pixelSize() * 72 / MeasureDpi;
}

// A font the file embeds: which glyphs the pages use, and the character behind each.
struct EmbeddedFont {
    explicit EmbeddedFont(const QRawFont& raw) : face(raw), used(size_t(face.GlyphCount()), 0) {}
    FontFace face;
    QByteArray resource;        // "F0"
    int object = 0;             // the font dictionary
    std::vector<char16_t> used; // by glyph: the character it stands for (0xFFFF: unknown)
};

void appendHex(QByteArray& out, quint32 glyph) {
    static constexpr char digits[] = "0123456789ABCDEF";
    const char hex[4] = {digits[(glyph >> 12) & 15], digits[(glyph >> 8) & 15],
                         digits[(glyph >> 4) & 15], digits[glyph & 15]};
    out.append(hex, 4);
}

class Writer {
public:
    ExportResult Run(const PreparedReport& report, Progress* progress, QByteArray& out);

private:
    void page(const PreparedPage& page);
    void text(QByteArray& c, const PreparedObject& o, double pageHeightPt);
    void directLine(QByteArray& c, EmbeddedFont& font, const QString& line,
                    const QVarLengthArray<quint32, 64>& glyphs, double size, QPointF at);
    void shapedLine(QByteArray& c, ReportFont& font, const QString& line, QPointF at);
    void moveTo(QByteArray& c, QPointF at);
    void selectFont(QByteArray& c, const EmbeddedFont& font, double size);
    EmbeddedFont& embedded(const QRawFont& raw);
    QByteArray image(const QImage& picture);
    bool finishFonts(QString* error);

    PdfFile file_;
    TextMeasurer measurer_;
    int pages_ = 0, resources_ = 0;
    QList<int> kids_;
    std::vector<std::unique_ptr<EmbeddedFont>> fonts_;
    QHash<QByteArray, EmbeddedFont*> byKey_;
    QHash<const ReportFont*, EmbeddedFont*> byStyle_;
    QByteArray images_; // the resource entries of the pictures
    int imageCount_ = 0;
    // The text state within the current text object.
    QPointF line_;
    const EmbeddedFont* font_ = nullptr;
    double size_ = 0;
    QColor color_;
};

ExportResult Writer::Run(const PreparedReport& report, Progress* progress, QByteArray& out) {
    const int catalog = file_.Reserve();
    pages_ = file_.Reserve();
    resources_ = file_.Reserve();
    const int info = file_.Reserve();
    if (progress) progress->Begin(int(report.pages.size()));
    for (int i = 0; i < report.pages.size(); ++i) {
        page(report.pages[i]);
        if (progress && !progress->Step(i + 1)) return detail::Cancelled();
    }
    QString error;
    if (!finishFonts(&error)) return detail::Failed(error);

    QByteArray kids;
    for (const int kid : kids_)
        kids += QByteArray::number(kid) + " 0 R ";
    file_.Object(pages_, "<< /Type /Pages /Kids [" + kids + "] /Count " +
                             QByteArray::number(kids_.size()) + " >>");
    QByteArray fonts;
    for (const auto& f : fonts_)
        fonts += '/' + f->resource + ' ' + QByteArray::number(f->object) + " 0 R ";
    file_.Object(resources_, "<< /ProcSet [/PDF /Text /ImageC] /Font << " + fonts +
                                 ">> /XObject << " + images_ + ">> >>");
    QByteArray metadata;
    if (!report.documentMetadata.isEmpty()) {
        // Not deflated, as XMP asks, so a reader finds the packet without a PDF parser.
        const int id = file_.Reserve();
        file_.Stream(id, "/Type /Metadata /Subtype /XML", report.documentMetadata, false);
        metadata = " /Metadata " + QByteArray::number(id) + " 0 R";
    }
    file_.Object(catalog, "<< /Type /Catalog /Pages " + QByteArray::number(pages_) + " 0 R" +
                              metadata + " >>");
    const QByteArray date =
        QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddHHmmss")).toLatin1();
    file_.Object(info, "<< /Title () /Creator (VYZ report engine) /Producer (VYZ report engine) "
                       "/CreationDate (D:" +
                           date + "Z) >>");
    out = file_.Finish(catalog, info);
    return {};
}

void Writer::page(const PreparedPage& page) {
    const double heightPt = page.page.paperMm.height() * PtPerMm;
    QByteArray pictures, frames, texts = "BT\n";
    font_ = nullptr;
    line_ = {};
    color_ = Qt::black;
    for (const PreparedBand& band : page.bands)
        for (const PreparedObject& o : band.objects) {
            const QRectF r(o.rectMm.left() * PtPerMm, heightPt - o.rectMm.bottom() * PtPerMm,
                           o.rectMm.width() * PtPerMm, o.rectMm.height() * PtPerMm);
            if (!o.picture.isNull()) {
                pictures += "q ";
                for (const double v : {r.width(), 0.0, 0.0, r.height(), r.left(), r.top()})
                    AppendNumber(pictures, v);
                pictures += "cm /" + image(o.picture) + " Do Q\n";
            }
            if (o.style.frame) {
                for (const double v : {r.left(), r.top(), r.width(), r.height()})
                    AppendNumber(frames, v);
                frames += "re\n";
            }
            text(texts, o, heightPt);
        }
    texts += "ET\n";
    QByteArray content = pictures + texts;
    if (!frames.isEmpty()) {
        // Frame lines 0.265 mm wide (a pixel of a 96 dpi screen), black, mitred as Qt's pen.
        content += "0 G ";
        AppendNumber(content, FrameLineMm * PtPerMm);
        content += "w 0 j 2 J 2 M\n" + frames + "S\n";
    }
    const int contents = file_.Reserve();
    file_.Stream(contents, {}, content);
    const int id = file_.Reserve();
    QByteArray box = "[0 0 ";
    AppendNumber(box, page.page.paperMm.width() * PtPerMm);
    AppendNumber(box, heightPt);
    file_.Object(id, "<< /Type /Page /Parent " + QByteArray::number(pages_) + " 0 R /MediaBox " +
                         box + "] /Resources " + QByteArray::number(resources_) +
                         " 0 R /Contents " + QByteArray::number(contents) + " 0 R >>");
    kids_.append(id);
}

void Writer::text(QByteArray& c, const PreparedObject& o, double pageHeightPt) {
    if (o.lines.isEmpty()) return;
    ReportFont& font = measurer_.FontOf(o.style);
    QVarLengthArray<double, 4> widths;
    for (int i = 0; i < o.lines.size(); ++i)
        widths.append(i < o.lineWidthsMm.size() ? o.lineWidthsMm[i] : font.WidthMm(o.lines[i]));
    QVarLengthArray<QPointF, 4> origins;
    const bool clip = PlaceLines(o.rectMm, o.style.align, widths, font.LineHeightMm(),
                                 font.AscentMm(), GapXMm, GapYMm, origins);
    if (clip) {
        // A text that overflows its box is cut at the box: a text object of its own inside
        // a clipping path.
        c += "ET q ";
        for (const double v :
             {o.rectMm.left() * PtPerMm, pageHeightPt - o.rectMm.bottom() * PtPerMm,
              o.rectMm.width() * PtPerMm, o.rectMm.height() * PtPerMm})
            AppendNumber(c, v);
        c += "re W n BT\n";
        font_ = nullptr;
        line_ = {};
    }
    // The colour outside the clipping path comes back with it.
    const QColor outside = color_;
    if (o.style.color != color_) {
        color_ = o.style.color;
        for (const double v : {color_.redF(), color_.greenF(), color_.blueF()})
            AppendNumber(c, v);
        c += "rg\n";
    }
    EmbeddedFont*& direct = byStyle_[&font];
    if (!direct) direct = &embedded(font.Raw());
    QVarLengthArray<quint32, 64> glyphs;
    for (int i = 0; i < o.lines.size(); ++i) {
        const QPointF at(origins[i].x() * PtPerMm, pageHeightPt - origins[i].y() * PtPerMm);
        if (o.lines[i].isEmpty()) continue;
        if (font.DirectGlyphs(o.lines[i], glyphs))
            directLine(c, *direct, o.lines[i], glyphs, pointsOf(font.Raw()), at);
        else
            shapedLine(c, font, o.lines[i], at);
    }
    if (clip) {
        c += "ET Q BT\n";
        font_ = nullptr;
        line_ = {};
        color_ = outside;
    }
}

void Writer::moveTo(QByteArray& c, QPointF at) {
    AppendNumber(c, at.x() - line_.x());
    AppendNumber(c, at.y() - line_.y());
    c += "Td ";
    line_ = at;
}

void Writer::selectFont(QByteArray& c, const EmbeddedFont& font, double size) {
    if (&font == font_ && size == size_) return;
    font_ = &font;
    size_ = size;
    c += '/' + font.resource + ' ';
    AppendNumber(c, size);
    c += "Tf ";
}

void Writer::directLine(QByteArray& c, EmbeddedFont& font, const QString& line,
                        const QVarLengthArray<quint32, 64>& glyphs, double size, QPointF at) {
    // The character behind each glyph goes into the font's character map; a glyph that stands
    // for two characters in the file (a blank and a no-break space) needs the line's own text.
    bool ambiguous = false;
    for (int i = 0; i < glyphs.size(); ++i) {
        char16_t& known = font.used[glyphs[i]];
        if (known == 0) known = line[i].unicode();
        ambiguous = ambiguous || known != line[i].unicode();
    }
    if (ambiguous) c += "/Span << /ActualText " + PdfTextString(line) + " >> BDC ";
    selectFont(c, font, size);
    moveTo(c, at);
    c += '<';
    for (const quint32 g : glyphs)
        appendHex(c, g);
    c += "> Tj\n";
    if (ambiguous) c += "EMC\n";
}

void Writer::shapedLine(QByteArray& c, ReportFont& font, const QString& line, QPointF at) {
    // Qt's layout, which may take glyphs from other fonts and combine characters: each glyph at
    // its place, the line's text beside them for searching and copying.
    c += "/Span << /ActualText " + PdfTextString(line) + " >> BDC\n";
    for (const QGlyphRun& run : font.ShapedLine(line)) {
        EmbeddedFont& f = embedded(run.rawFont());
        selectFont(c, f, pointsOf(run.rawFont()));
        const QList<quint32> glyphs = run.glyphIndexes();
        const QList<QPointF> places = run.positions();
        for (int i = 0; i < glyphs.size() && i < places.size(); ++i) {
            if (glyphs[i] >= f.used.size()) continue;
            if (f.used[glyphs[i]] == 0) f.used[glyphs[i]] = 0xFFFF;
            moveTo(c, at + QPointF(places[i].x(), -places[i].y()) * PtPerMm);
            c += '<';
            appendHex(c, glyphs[i]);
            c += "> Tj ";
        }
    }
    c += "\nEMC\n";
}

EmbeddedFont& Writer::embedded(const QRawFont& raw) {
    // One font file, one embedded font, whatever size it is drawn at.
    const QByteArray key =
        raw.familyName().toUtf8() + '\0' + raw.styleName().toUtf8() + '\0' + raw.fontTable("head");
    EmbeddedFont*& f = byKey_[key];
    if (!f) {
        fonts_.push_back(std::make_unique<EmbeddedFont>(raw));
        f = fonts_.back().get();
        f->resource = 'F' + QByteArray::number(int(fonts_.size()) - 1);
        f->object = file_.Reserve();
    }
    return *f;
}

QByteArray Writer::image(const QImage& picture) {
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
    QByteArray pixels, alpha;
    for (int y = 0; y < rgb.height(); ++y)
        pixels.append(reinterpret_cast<const char*>(rgb.constScanLine(y)), rgb.width() * 3);
    QByteArray dictionary =
        "/Type /XObject /Subtype /Image /Width " + QByteArray::number(rgb.width()) + " /Height " +
        QByteArray::number(rgb.height()) + " /BitsPerComponent 8 /Interpolate true";
    // A soft mask only where the picture lets something show through.
    if (picture.hasAlphaChannel()) {
        const QImage mask = picture.convertToFormat(QImage::Format_Alpha8);
        for (int y = 0; y < mask.height(); ++y)
            alpha.append(reinterpret_cast<const char*>(mask.constScanLine(y)), mask.width());
    }
    if (std::any_of(alpha.cbegin(), alpha.cend(), [](char a) { return uchar(a) != 255; })) {
        const int id = file_.Reserve();
        file_.Stream(id, dictionary + " /ColorSpace /DeviceGray", alpha);
        dictionary += " /SMask " + QByteArray::number(id) + " 0 R";
    }
    const int id = file_.Reserve();
    file_.Stream(id, dictionary + " /ColorSpace /DeviceRGB", pixels);
    const QByteArray name = "Im" + QByteArray::number(imageCount_++);
    images_ += '/' + name + ' ' + QByteArray::number(id) + " 0 R ";
    return name;
}

// The character map that turns the glyphs back into text.
QByteArray toUnicode(const EmbeddedFont& font) {
    QList<QByteArray> entries;
    for (quint32 g = 0; g < font.used.size(); ++g) {
        const char16_t u = font.used[g];
        if (u == 0 || u == 0xFFFF) continue;
        QByteArray e = "<";
        appendHex(e, g);
        e += "> <";
        appendHex(e, u);
        entries.append(e + ">\n");
    }
    QByteArray map = "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
                     "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
                     "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
                     "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
    for (qsizetype i = 0; i < entries.size(); i += 100) {
        const qsizetype n = std::min<qsizetype>(100, entries.size() - i);
        map += QByteArray::number(n) + " beginbfchar\n";
        for (qsizetype k = i; k < i + n; ++k)
            map += entries[k];
        map += "endbfchar\n";
    }
    return map + "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
}

bool Writer::finishFonts(QString* error) {
    for (const auto& f : fonts_) {
        QList<quint32> glyphs;
        for (quint32 g = 0; g < f->used.size(); ++g)
            if (f->used[g]) glyphs.append(g);
        const QByteArray program = f->face.Subset(glyphs);
        const QByteArray psName = f->face.PostScriptName();
        if (program.isEmpty()) {
            *error = QStringLiteral("the font %1 could not be embedded")
                         .arg(QString::fromLatin1(psName));
            return false;
        }
        // A subset is named with six capitals of its own before the font's name.
        const QByteArray digest =
            QCryptographicHash::hash(psName + f->resource + program, QCryptographicHash::Md5);
        QByteArray name = "/";
        for (int i = 0; i < 6; ++i)
            name += char('A' + uchar(digest[i]) % 26);
        name += '+' + psName;

        const bool trueType = f->face.TrueTypeOutlines();
        if (!trueType) file_.RequireVersion('6'); // an OpenType font program
        const int programId = file_.Reserve();
        file_.Stream(programId,
                     trueType ? "/Length1 " + QByteArray::number(program.size())
                              : QByteArray("/Subtype /OpenType"),
                     program);
        const double scale = 1000.0 / f->face.UnitsPerEm();
        const QRect box = f->face.BoundingBox();
        QByteArray descriptor =
            "<< /Type /FontDescriptor /FontName " + name + " /Flags 4 /FontBBox [";
        for (const int v :
             {box.left(), box.top(), box.left() + box.width(), box.top() + box.height()})
            AppendNumber(descriptor, v * scale);
        descriptor += "] /ItalicAngle ";
        AppendNumber(descriptor, f->face.ItalicAngle());
        descriptor += "/Ascent ";
        AppendNumber(descriptor, f->face.Ascent() * scale);
        descriptor += "/Descent ";
        AppendNumber(descriptor, f->face.Descent() * scale);
        descriptor += "/CapHeight ";
        AppendNumber(descriptor, f->face.CapHeight() * scale);
        descriptor += "/StemV 80 " + QByteArray(trueType ? "/FontFile2 " : "/FontFile3 ") +
                      QByteArray::number(programId) + " 0 R >>";
        const int descriptorId = file_.Reserve();
        file_.Object(descriptorId, descriptor);

        // The advances of the glyphs used, in thousandths of the size: runs of neighbours.
        QByteArray widths = "[";
        for (qsizetype i = 0; i < glyphs.size();) {
            widths += QByteArray::number(glyphs[i]) + " [";
            qsizetype k = i;
            do
                AppendNumber(widths, f->face.Advance(glyphs[k]) * scale);
            while (++k < glyphs.size() && glyphs[k] == glyphs[k - 1] + 1);
            widths += "] ";
            i = k;
        }
        widths += ']';
        const int cid = file_.Reserve();
        file_.Object(cid, "<< /Type /Font /Subtype " +
                              QByteArray(trueType ? "/CIDFontType2" : "/CIDFontType0") +
                              " /BaseFont " + name +
                              " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) "
                              "/Supplement 0 >> /FontDescriptor " +
                              QByteArray::number(descriptorId) + " 0 R /W " + widths +
                              (trueType ? " /CIDToGIDMap /Identity" : "") + " >>");
        const int unicode = file_.Reserve();
        file_.Stream(unicode, {}, toUnicode(*f));
        file_.Object(f->object, "<< /Type /Font /Subtype /Type0 /BaseFont " + name +
                                    " /Encoding /Identity-H /DescendantFonts [" +
                                    QByteArray::number(cid) + " 0 R] /ToUnicode " +
                                    QByteArray::number(unicode) + " 0 R >>");
    }
    return true;
}

} // namespace

ExportResult ExportPdf(const PreparedReport& report, const QString& path, Progress* progress) {
    QByteArray bytes;
    const ExportResult result = Writer().Run(report, progress, bytes);
    if (!result.ok()) return result;
    return detail::WriteWholeFile(path, bytes);
}

} // namespace vyz::report
