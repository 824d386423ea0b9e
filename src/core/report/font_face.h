// A font's own tables, read through HarfBuzz: which glyphs text shaping may replace or move (any
// other glyph keeps its character's place and advance, so a text of such glyphs is as wide as the
// sum of its characters), the metrics a PDF font description names, and the subset of the font
// that a PDF file embeds.
#pragma once

#include <QByteArray>
#include <QList>
#include <QRawFont>
#include <QRect>

struct hb_face_t;
struct hb_font_t;
struct hb_set_t;

namespace vyz::report {

class FontFace {
public:
    explicit FontFace(const QRawFont& font);
    ~FontFace();
    FontFace(const FontFace&) = delete;
    FontFace& operator=(const FontFace&) = delete;

    // True when a rule that shaping may apply to left-to-right text reads, replaces or moves
    // `glyph`, or HarfBuzz takes its advance (a mark): any substitution, any positioning but
    // kerning (the report turns kerning off), and of a mark attachment the marks it moves. A font
    // laid out by its own state tables counts every glyph.
    bool ShapingMayTouch(quint32 glyph) const;

    // Metrics in the font's design units.
    int UnitsPerEm() const { return unitsPerEm_; }
    int GlyphCount() const;
    int Advance(quint32 glyph) const;
    QRect BoundingBox() const { return box_; } // x, y up: left, bottom, width, height
    int Ascent() const;
    int Descent() const; // negative below the baseline
    int CapHeight() const;
    double ItalicAngle() const;
    QByteArray PostScriptName() const;
    // Outlines in the TrueType form (a glyf table) rather than the compact form (CFF).
    bool TrueTypeOutlines() const { return trueType_; }

    // The font reduced to `glyphs` (and glyph 0), the glyph numbers kept; empty when it cannot
    // be reduced.
    QByteArray Subset(const QList<quint32>& glyphs) const;

private:
    void findTouched() const;

    QRawFont raw_;
    hb_face_t* face_ = nullptr;
    hb_font_t* font_ = nullptr;
    mutable hb_set_t* touched_ = nullptr; // found with the first question
    mutable bool touchesAll_ = false;
    bool trueType_ = false;
    int unitsPerEm_ = 1000;
    QRect box_;
};

} // namespace vyz::report
