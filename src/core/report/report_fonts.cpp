/*
 * Makes the report's fonts, measures text widths at the fixed MeasureDpi resolution and breaks
 * texts into lines. ReportFontOf keeps one ReportFont per family, size and boldness until the
 * application ends. Each ReportFont sorts characters lazily into Direct ones (own glyph, summed
 * advance) and Shaped ones. A single Shaped character sends the whole text to Qt's measuring.
 * TextMeasurer reuses the font of the last style asked for and caches wrapped results. MakeFont
 * registers the Times New Roman substitution before building any font.
 */
#include "core/report/report_fonts.h"

#include <QCoreApplication>
#include <QFontDatabase>
#include <QImage>
#include <QTextLayout>
#include <mutex>

namespace vyz::report {
namespace {

// 1200 / 25.4 ≈ 47.24 pixels per millimetre.
constexpr double PxPerMm = MeasureDpi / 25.4;

// The dots per metre make QFontMetricsF and QTextLayout measure as if on a MeasureDpi device: 1200
// / 0.0254 ≈ 47244. The image is built once, on the first call.
const QImage& measureDevice() {
    static const QImage image = [] {
        QImage i(1, 1, QImage::Format_ARGB32);
        i.setDotsPerMeterX(qRound(MeasureDpi / 0.0254));
        i.setDotsPerMeterY(qRound(MeasureDpi / 0.0254));
        return i;
    }();
    return image;
}

// Characters that shaping passes through as they are when the font has a glyph for them that
// no rule of the font touches: letters, digits, punctuation, symbols and blanks of the scripts
// laid out one character after another. Marks, controls, format characters, surrogates, the
// fraction slash and the scripts with shaping rules of their own always go through the shaping.
bool directByNature(QChar c) {
    if (c == QChar(0x2044)) return false; // a fraction slash turns the digits around it
    // Characters outside these four scripts are always shaped; the categories below then exclude
    // marks, controls and the like within them.
    switch (c.script()) {
    case QChar::Script_Common:
    case QChar::Script_Latin:
    case QChar::Script_Cyrillic:
    case QChar::Script_Greek:
        break;
    default:
        return false;
    }
    switch (c.category()) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_Surrogate:
    case QChar::Other_PrivateUse:
    case QChar::Other_NotAssigned:
        return false;
    default:
        return true;
    }
}

} // namespace

void EnsureFontSubstitutions() {
    static std::once_flag once;
    // call_once makes the check and the insertion happen once, even when several threads call
    // this.
    std::call_once(once, [] {
        const QString times = QStringLiteral("Times New Roman");
        if (!QFontDatabase::hasFamily(times))
            QFont::insertSubstitution(times, QStringLiteral("Liberation Serif"));
    });
}

// Without hinting and kerning, the advances do not snap to device pixels and do not depend on the
// neighbouring glyph, so summed widths equal the laid-out width.
QFont MakeFont(const TextStyle& style, double scale) {
    EnsureFontSubstitutions();
    QFont font(style.family);
    font.setPointSizeF(style.pointSize * scale);
    font.setBold(style.bold);
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setKerning(false);
    font.setStyleStrategy(QFont::PreferOutline);
    return font;
}

// The raw font is taken from a QFont bound to the measuring device, so its glyph size is in pixels
// at MeasureDpi. low_ holds one entry per code below 0x500 for direct indexing, and line height
// and ascent are converted from pixels to millimetres.
ReportFont::ReportFont(const TextStyle& style)
    : font_(MakeFont(style)), metrics_(font_, &measureDevice()),
      raw_(QRawFont::fromFont(QFont(font_, &measureDevice()))), face_(raw_),
      lineHeightMm_(metrics_.height() / PxPerMm), ascentMm_(metrics_.ascent() / PxPerMm),
      low_(0x500) {}

// The state is set to Shaped before any test, so each early return leaves the character Shaped for
// good. It becomes Direct only when it passes directByNature, maps to exactly one non-zero glyph
// and no rule of the face touches that glyph. Characters above the low table get an entry in high_
// on first lookup.
const ReportFont::Char& ReportFont::charOf(char16_t c) {
    Char& e = c < low_.size() ? low_[c] : high_[c];
    if (e.state != Char::Unknown) return e;
    e.state = Char::Shaped;
    const QChar ch(c);
    if (!directByNature(ch)) return e;
    int count = 1;
    if (!raw_.glyphIndexesForChars(&ch, 1, &e.glyph, &count) || count != 1 || e.glyph == 0 ||
        face_.ShapingMayTouch(e.glyph))
        return e;
    e.state = Char::Direct;
    e.advancePx = metrics_.horizontalAdvance(ch);
    return e;
}

double ReportFont::WidthMm(QStringView text) {
    return WidthPx(text) / PxPerMm;
}

// Empty text gives 0. A mix of direct and shaped characters is measured whole by Qt, so shaping
// across neighbours counts.
double ReportFont::WidthPx(QStringView text) {
    // Qt adds the glyphs' advances in 1/64 pixel steps; so does this sum, exactly.
    double width = 0;
    for (const QChar c : text) {
        const Char& e = charOf(c.unicode());
        if (e.state != Char::Direct) return metrics_.horizontalAdvance(text.toString());
        width += e.advancePx;
    }
    return width;
}

bool ReportFont::DirectGlyphs(QStringView text, QVarLengthArray<quint32, 64>& glyphs) {
    glyphs.resize(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const Char& e = charOf(text[i].unicode());
        if (e.state != Char::Direct) return false;
        glyphs[i] = e.glyph;
    }
    return true;
}

// setNumColumns with the full length keeps the whole text on one line. The positions are moved so
// the start of the baseline is the origin, then converted to millimetres.
QList<QGlyphRun> ReportFont::ShapedLine(const QString& text) const {
    QTextLayout layout(text, font_, &measureDevice());
    QTextOption option(Qt::AlignLeft | Qt::AlignAbsolute); // right to left text starts at 0 too
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setNumColumns(int(text.size()));
    layout.endLayout();
    QList<QGlyphRun> runs = layout.glyphRuns();
    const QPointF baseline(0, line.ascent());
    for (QGlyphRun& run : runs) {
        QList<QPointF> places = run.positions();
        for (QPointF& p : places)
            p = (p - baseline) / PxPerMm;
        run.setPositions(places);
    }
    return runs;
}

// Only family, point size and boldness pick a font; alignment and frame do not. Each entry owns
// its font through unique_ptr, so the returned references and TextMeasurer's lastFont_ stay valid
// as the vector grows.
ReportFont& ReportFontOf(const TextStyle& style) {
    struct Entry {
        QString family;
        double pointSize;
        bool bold;
        std::unique_ptr<ReportFont> font;
    };
    // Fonts cannot outlive the application: the list goes with it.
    static std::vector<Entry> fonts;
    if (fonts.empty()) qAddPostRoutine([] { fonts.clear(); });
    for (Entry& e : fonts)
        if (e.pointSize == style.pointSize && e.bold == style.bold && e.family == style.family)
            return *e.font;
    fonts.push_back(
        {style.family, style.pointSize, style.bold, std::make_unique<ReportFont>(style)});
    return *fonts.back().font;
}

void LoadReportFonts(const ReportLayout& layout) {
    for (const Band& band : layout.bands)
        for (const TextObject& o : band.objects)
            ReportFontOf(o.style).WidthPx(QStringLiteral("0")); // reads the font's rules too
}

// Compares the same three fields as ReportFontOf, so a style differing only in alignment or frame
// keeps the cached font.
ReportFont& TextMeasurer::FontOf(const TextStyle& style) {
    if (!lastFont_ || style.pointSize != lastStyle_.pointSize || style.bold != lastStyle_.bold ||
        style.family != lastStyle_.family) {
        lastFont_ = &ReportFontOf(style);
        lastStyle_ = style;
    }
    return *lastFont_;
}

double TextMeasurer::LineHeightMm(const TextStyle& style) {
    return FontOf(style).LineHeightMm();
}

// lineWidthsMm is emptied first. A single line that fits, or is not wrapped, is returned without
// caching. Other texts are split at each '\n', so "a\n" gives "a" and an empty line. Each
// paragraph is kept whole if it fits, else wrapped at word boundaries, or inside a word wider than
// the box.
QStringList TextMeasurer::BreakLines(const QString& text, const TextStyle& style, double widthMm,
                                     QList<double>* lineWidthsMm) {
    ReportFont& font = FontOf(style);
    const double widthPx = widthMm * PxPerMm;
    lineWidthsMm->clear();
    // Most texts are one line that fits.
    if (!text.contains(QLatin1Char('\n'))) {
        const double whole = font.WidthPx(text);
        if (!style.wordWrap || whole <= widthPx) {
            *lineWidthsMm = {whole / PxPerMm};
            return {text};
        }
    }
    // Wrapped texts (the column headings of every page) are broken once.
    const WrapKey key{&font, widthPx, style.wordWrap, text};
    if (const auto it = wrapped_.constFind(key); it != wrapped_.constEnd()) {
        *lineWidthsMm = it->second;
        return it->first;
    }
    QStringList lines;
    for (qsizetype start = 0;;) {
        const qsizetype newline = text.indexOf(QLatin1Char('\n'), start);
        const QString paragraph = text.mid(start, newline < 0 ? -1 : newline - start);
        const double whole = font.WidthPx(paragraph);
        if (!style.wordWrap || whole <= widthPx) {
            lines.append(paragraph);
            lineWidthsMm->append(whole / PxPerMm);
        } else {
            QTextLayout layout(paragraph, font.Font(), &measureDevice());
            QTextOption option;
            option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
            layout.setTextOption(option);
            layout.beginLayout();
            for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
                line.setLineWidth(widthPx);
                // The blank where a line was broken belongs to neither line.
                QString part = paragraph.mid(line.textStart(), line.textLength());
                // The width is measured after trimming, so it covers only the visible text.
                while (part.endsWith(QLatin1Char(' ')))
                    part.chop(1);
                lines.append(part);
                lineWidthsMm->append(font.WidthPx(part) / PxPerMm);
            }
            layout.endLayout();
        }
        if (newline < 0) break;
        start = newline + 1;
    }
    wrapped_.insert(key, {lines, *lineWidthsMm});
    return lines;
}

} // namespace vyz::report
