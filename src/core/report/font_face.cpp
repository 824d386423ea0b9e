#include "core/report/font_face.h"

#include <QtEndian>
#include <hb-aat.h>
#include <hb-ot.h>
#include <hb-subset.h>

#include <cctype>
#include <cstring>

namespace vyz::report {
namespace {

QByteArray tagName(hb_tag_t tag) {
    const char name[4] = {char(tag >> 24), char(tag >> 16), char(tag >> 8), char(tag)};
    return QByteArray(name, 4);
}

// HarfBuzz asks for the font's tables one by one; Qt hands them out from the font it uses.
hb_blob_t* referenceTable(hb_face_t*, hb_tag_t tag, void* user) {
    if (tag == 0) return nullptr; // the whole file: Qt does not give it
    auto* bytes = new QByteArray(static_cast<const QRawFont*>(user)->fontTable(tagName(tag)));
    if (bytes->isEmpty()) {
        delete bytes;
        return nullptr;
    }
    return hb_blob_create(bytes->constData(), unsigned(bytes->size()), HB_MEMORY_MODE_READONLY,
                          bytes, [](void* p) { delete static_cast<QByteArray*>(p); });
}

// Big-endian words of a font table, zero beyond its end.
quint16 word(const QByteArray& t, qsizetype at) {
    return at >= 0 && at + 2 <= t.size() ? qFromBigEndian<quint16>(t.constData() + at) : 0;
}

// The glyphs of the coverage table at `at` of `t`.
void addCoverage(const QByteArray& t, qsizetype at, hb_set_t* glyphs) {
    const int format = word(t, at), count = word(t, at + 2);
    for (int i = 0; i < count; ++i) {
        if (format == 1) hb_set_add(glyphs, word(t, at + 4 + 2 * i));
        if (format == 2) hb_set_add_range(glyphs, word(t, at + 4 + 6 * i), word(t, at + 6 + 6 * i));
    }
}

// When lookup `index` of the positioning table `gpos` attaches marks (to a base, a ligature or
// another mark), adds the glyphs it moves, the marks, and returns true. Such a lookup leaves
// alone a text without those glyphs, whichever bases it names.
bool addMarkCoverage(const QByteArray& gpos, unsigned index, hb_set_t* glyphs) {
    const qsizetype list = word(gpos, 8);
    const qsizetype lookup = list + word(gpos, list + 2 + 2 * qsizetype(index));
    if (list == 0 || index >= word(gpos, list)) return false;
    const int subtables = word(gpos, lookup + 4);
    QList<qsizetype> marks;
    for (int i = 0; i < subtables; ++i) {
        qsizetype sub = lookup + word(gpos, lookup + 6 + 2 * i);
        int type = word(gpos, lookup);
        if (type == 9) { // an extension: the subtable proper lies at a 32-bit offset
            type = word(gpos, sub + 2);
            sub += qsizetype(word(gpos, sub + 4)) << 16 | word(gpos, sub + 6);
        }
        if (type < 4 || type > 6 || word(gpos, sub) != 1) return false;
        marks.append(sub + word(gpos, sub + 2));
    }
    for (qsizetype coverage : marks)
        addCoverage(gpos, coverage, glyphs);
    return !marks.isEmpty();
}

quint32 checksum(const QByteArray& table) {
    quint32 sum = 0;
    QByteArray padded = table;
    padded.append(QByteArray((4 - padded.size() % 4) % 4, '\0'));
    for (qsizetype i = 0; i < padded.size(); i += 4)
        sum += qFromBigEndian<quint32>(padded.constData() + i);
    return sum;
}

// An sfnt file of the tables `tags` (sorted, as the table directory must be) that the font has.
QByteArray sfntOf(const QRawFont& raw, quint32 version, std::initializer_list<const char*> tags) {
    QList<std::pair<QByteArray, QByteArray>> tables;
    for (const char* tag : tags)
        if (QByteArray t = raw.fontTable(tag); !t.isEmpty()) tables.append({QByteArray(tag), t});
    const quint16 count = quint16(tables.size());
    quint16 power = 1, log = 0;
    while (power * 2 <= count)
        power *= 2, ++log;
    QByteArray out(12 + 16 * count, '\0');
    char* head = out.data();
    qToBigEndian<quint32>(version, head);
    qToBigEndian<quint16>(count, head + 4);
    qToBigEndian<quint16>(quint16(power * 16), head + 6);
    qToBigEndian<quint16>(log, head + 8);
    qToBigEndian<quint16>(quint16(count * 16 - power * 16), head + 10);
    for (int i = 0; i < count; ++i) {
        const auto& [tag, bytes] = tables[i];
        char* record = out.data() + 12 + 16 * i;
        std::memcpy(record, tag.constData(), 4);
        qToBigEndian<quint32>(checksum(bytes), record + 4);
        qToBigEndian<quint32>(quint32(out.size()), record + 8);
        qToBigEndian<quint32>(quint32(bytes.size()), record + 12);
        out += bytes;
        out.append(QByteArray((4 - bytes.size() % 4) % 4, '\0'));
    }
    return out;
}

} // namespace

FontFace::FontFace(const QRawFont& font) : raw_(font) {
    face_ = hb_face_create_for_tables(referenceTable, &raw_, nullptr);
    font_ = hb_font_create(face_);
    unitsPerEm_ = int(hb_face_get_upem(face_));
    trueType_ = !raw_.fontTable("glyf").isEmpty();
    const QByteArray head = raw_.fontTable("head");
    if (head.size() >= 44) {
        const auto at = [&](int offset) {
            return qFromBigEndian<qint16>(head.constData() + offset);
        };
        box_ = QRect(at(36), at(38), at(40) - at(36), at(42) - at(38));
    }
}

FontFace::~FontFace() {
    hb_set_destroy(touched_);
    hb_font_destroy(font_);
    hb_face_destroy(face_);
}

bool FontFace::ShapingMayTouch(quint32 glyph) const {
    if (!touched_) findTouched();
    return touchesAll_ || hb_set_has(touched_, glyph);
}

void FontFace::findTouched() const {
    touched_ = hb_set_create();
    touchesAll_ = hb_aat_layout_has_substitution(face_) || hb_aat_layout_has_positioning(face_) ||
                  hb_aat_layout_has_tracking(face_);
    // The features HarfBuzz applies to left-to-right text of the scripts without shaping rules
    // of their own, but kerning, which the report turns off. (Fractions around U+2044 and the
    // other scripts' features never meet a text of directly placed characters.)
    static constexpr hb_tag_t features[] = {HB_TAG('a', 'b', 'v', 'm'),
                                            HB_TAG('b', 'l', 'w', 'm'),
                                            HB_TAG('c', 'c', 'm', 'p'),
                                            HB_TAG('l', 'o', 'c', 'l'),
                                            HB_TAG('m', 'a', 'r', 'k'),
                                            HB_TAG('m', 'k', 'm', 'k'),
                                            HB_TAG('r', 'l', 'i', 'g'),
                                            HB_TAG('c', 'a', 'l', 't'),
                                            HB_TAG('c', 'l', 'i', 'g'),
                                            HB_TAG('c', 'u', 'r', 's'),
                                            HB_TAG('d', 'i', 's', 't'),
                                            HB_TAG('l', 'i', 'g', 'a'),
                                            HB_TAG('r', 'c', 'l', 't'),
                                            HB_TAG('r', 'v', 'r', 'n'),
                                            HB_TAG('l', 't', 'r', 'a'),
                                            HB_TAG('l', 't', 'r', 'm'),
                                            HB_TAG('r', 'a', 'n', 'd'),
                                            HB_TAG('t', 'r', 'a', 'k'),
                                            0};
    const QByteArray gpos = raw_.fontTable("GPOS");
    for (const hb_tag_t table : {HB_OT_TAG_GSUB, HB_OT_TAG_GPOS}) {
        hb_set_t* lookups = hb_set_create();
        hb_ot_layout_collect_lookups(face_, table, nullptr, nullptr, features, lookups);
        for (hb_codepoint_t i = HB_SET_VALUE_INVALID; hb_set_next(lookups, &i);)
            if (table != HB_OT_TAG_GPOS || !addMarkCoverage(gpos, i, touched_))
                hb_ot_layout_lookup_collect_glyphs(face_, table, i, touched_, touched_, touched_,
                                                   nullptr);
        hb_set_destroy(lookups);
    }
    // HarfBuzz takes the advance from the glyphs the font classes as marks.
    hb_ot_layout_get_glyphs_in_class(face_, HB_OT_LAYOUT_GLYPH_CLASS_MARK, touched_);
}

int FontFace::GlyphCount() const {
    return int(hb_face_get_glyph_count(face_));
}

int FontFace::Advance(quint32 glyph) const {
    return int(hb_font_get_glyph_h_advance(font_, glyph));
}

int FontFace::Ascent() const {
    hb_position_t v = 0;
    hb_ot_metrics_get_position_with_fallback(font_, HB_OT_METRICS_TAG_HORIZONTAL_ASCENDER, &v);
    return int(v);
}

int FontFace::Descent() const {
    hb_position_t v = 0;
    hb_ot_metrics_get_position_with_fallback(font_, HB_OT_METRICS_TAG_HORIZONTAL_DESCENDER, &v);
    return int(v);
}

int FontFace::CapHeight() const {
    hb_position_t v = 0;
    hb_ot_metrics_get_position_with_fallback(font_, HB_OT_METRICS_TAG_CAP_HEIGHT, &v);
    return int(v);
}

double FontFace::ItalicAngle() const {
    return hb_style_get_value(font_, HB_STYLE_TAG_SLANT_ANGLE);
}

QByteArray FontFace::PostScriptName() const {
    char name[128];
    unsigned size = sizeof name;
    hb_ot_name_get_utf8(face_, HB_OT_NAME_ID_POSTSCRIPT_NAME, HB_LANGUAGE_INVALID, &size, name);
    QByteArray out(name, int(size));
    if (out.isEmpty()) out = (raw_.familyName() + QLatin1Char('-') + raw_.styleName()).toLatin1();
    // A PDF name of letters, digits and hyphens.
    for (char& c : out)
        if (!std::isalnum(uchar(c)) && c != '-') c = '-';
    return out;
}

QByteArray FontFace::Subset(const QList<quint32>& glyphs) const {
    // The tables a PDF reader draws from: outlines, metrics and the hinting programs.
    const QByteArray sfnt =
        trueType_
            ? sfntOf(raw_, 0x00010000,
                     {"cvt ", "fpgm", "glyf", "head", "hhea", "hmtx", "loca", "maxp", "prep"})
            : sfntOf(raw_, 0x4F54544F /* OTTO */,
                     {"CFF ", "OS/2", "cmap", "head", "hhea", "hmtx", "maxp", "name", "post"});
    hb_blob_t* blob = hb_blob_create(sfnt.constData(), unsigned(sfnt.size()),
                                     HB_MEMORY_MODE_READONLY, nullptr, nullptr);
    hb_face_t* face = hb_face_create(blob, 0);
    hb_blob_destroy(blob);
    QByteArray out;
    if (hb_subset_input_t* input = hb_subset_input_create_or_fail()) {
        hb_set_t* keep = hb_subset_input_glyph_set(input);
        hb_set_add(keep, 0);
        for (quint32 g : glyphs)
            hb_set_add(keep, g);
        hb_subset_input_set_flags(input, HB_SUBSET_FLAGS_RETAIN_GIDS);
        if (hb_face_t* subset = hb_subset_or_fail(face, input)) {
            hb_blob_t* bytes = hb_face_reference_blob(subset);
            unsigned length = 0;
            const char* data = hb_blob_get_data(bytes, &length);
            out = QByteArray(data, qsizetype(length));
            hb_blob_destroy(bytes);
            hb_face_destroy(subset);
        }
        hb_subset_input_destroy(input);
    }
    hb_face_destroy(face);
    return out;
}

} // namespace vyz::report
