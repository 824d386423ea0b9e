// Fonts of the report and the measuring of texts. The layouts name Times New Roman; where it is
// not installed, Liberation Serif (same widths) stands in, so line breaks stay those of the
// original. Texts are measured unhinted at a fixed fine resolution, so the breaks found once
// hold on the screen at any zoom, on paper and in PDF alike.
#pragma once

#include "core/report/font_face.h"
#include "core/report/report_layout.h"

#include <QFont>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QHash>
#include <QRawFont>
#include <QStringList>
#include <QVarLengthArray>
#include <memory>
#include <vector>

namespace vyz::report {

// Texts are measured as they would be on a device of this resolution (dots an inch).
inline constexpr int MeasureDpi = 1200;

// Registers the metric-compatible stand-in for Times New Roman when the font itself is missing.
// Safe to call often; does its work once.
void EnsureFontSubstitutions();

// The font of `style` scaled by `scale` (1 = its nominal point size on the target device).
QFont MakeFont(const TextStyle& style, double scale = 1.0);

// The font of one style as the report measures and embeds it. A text whose every character has a
// glyph of its own in the font, which no shaping rule touches (see FontFace), is as wide as the
// sum of its characters' advances; it is measured from a table of those and written into PDF
// glyph by glyph. Any other text is laid out by Qt's shaping.
class ReportFont {
public:
    explicit ReportFont(const TextStyle& style);

    const QFont& Font() const { return font_; }
    // The font Qt draws the style's text in (its first choice, before any fallback font), at the
    // size of the measured glyphs: Qt's font engine takes whole pixels of the measuring
    // resolution (9.75 points: 163 pixels at 1200 dpi, 9.78 points).
    const QRawFont& Raw() const { return raw_; }
    const FontFace& Face() const { return face_; }
    double LineHeightMm() const { return lineHeightMm_; }
    double AscentMm() const { return ascentMm_; }

    // The width of `text` (one line) in millimetres, exactly as Qt's text layout measures it,
    // and in pixels of the measuring resolution.
    double WidthMm(QStringView text);
    double WidthPx(QStringView text);
    // The glyphs of `text`, one per character, when shaping leaves each of them as it is; false
    // (and `glyphs` undefined) when the text needs Qt's shaping.
    bool DirectGlyphs(QStringView text, QVarLengthArray<quint32, 64>& glyphs);
    // `text` (one line) laid out by Qt: its glyph runs, in whichever fonts Qt takes, with the
    // glyphs' places in millimetres from the start of the line's baseline.
    QList<QGlyphRun> ShapedLine(const QString& text) const;

private:
    struct Char {
        enum State : quint8 { Unknown, Direct, Shaped } state = Unknown;
        quint32 glyph = 0;
        double advancePx = 0; // at the measuring resolution
    };
    const Char& charOf(char16_t c);

    QFont font_;
    QFontMetricsF metrics_;
    QRawFont raw_;
    FontFace face_;
    double lineHeightMm_ = 0, ascentMm_ = 0;
    std::vector<Char> low_; // the characters below U+0500 (Latin, Greek, Cyrillic), by code
    QHash<char16_t, Char> high_;
};

// The font of `style`, made with its first use and kept until the application ends (on the
// thread of the application's windows, as every font of the report).
ReportFont& ReportFontOf(const TextStyle& style);
// Makes the fonts of the styles of `layout` ahead of its first preparation.
void LoadReportFonts(const ReportLayout& layout);

// Measures texts in millimetres.
class TextMeasurer {
public:
    // The lines `text` takes in a box `widthMm` wide (explicit line breaks kept; words wrapped
    // when the style wraps), and the width of each line in `lineWidthsMm`.
    QStringList BreakLines(const QString& text, const TextStyle& style, double widthMm,
                           QList<double>* lineWidthsMm);
    // The height of one line of `style`.
    double LineHeightMm(const TextStyle& style);
    ReportFont& FontOf(const TextStyle& style);

private:
    struct WrapKey {
        const ReportFont* font;
        double widthPx;
        bool wordWrap;
        QString text;
        bool operator==(const WrapKey&) const = default;
        friend size_t qHash(const WrapKey& k, size_t seed) {
            return qHashMulti(seed, k.font, k.widthPx, k.wordWrap, k.text);
        }
    };
    QHash<WrapKey, std::pair<QStringList, QList<double>>> wrapped_;
    // The style asked for last (a band's objects ask in turn for few styles) and its font.
    TextStyle lastStyle_;
    ReportFont* lastFont_ = nullptr;
};

// The inner gaps of a text object between its frame and its text.
inline constexpr double GapXMm = 0.5;
inline constexpr double GapYMm = 0.25;

} // namespace vyz::report
