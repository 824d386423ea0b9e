/*
 * Lays out summary pages by hand on a prepared report. Each row, block or picture becomes a band
 * whose height comes from its wrapped lines or the picture's aspect ratio. Bands are placed at a
 * running vertical position and moved to a new page when they would cross the footer line. Pages
 * reuse the paper and margins of the report's last page. Each closed page gets a centred "- n -"
 * footer counted over all pages so far, so the numbering continues from the table's. Finish must
 * follow the last band, or the last page gets no footer.
 */
#include "core/output/summary_report.h"

#include "core/platform/text_string.h"
#include "core/quality/acceptance_texts.h"
#include "core/report/report_fonts.h"

#include <algorithm>

namespace vyz::analysis {

using report::BandKind;
using report::PreparedBand;
using report::PreparedObject;
using report::PreparedPage;
using report::TextStyle;

namespace {

// The sizes of the table's report: 21 and 13 pixels at 96 dpi; headings in between.
constexpr double TitlePoints = 15.75;
constexpr double HeadingPoints = 11.25;
constexpr double BodyPoints = 9.75;
constexpr double FooterHeightMm = 6;
constexpr double GapMm = 2;     // between blocks
// HeadedPicture reserves this for the gap and heading row it puts above a picture.
constexpr double HeadingMm = 8; // a block's gap and heading

TextStyle style(double points, bool bold, bool frame, Qt::Alignment align) {
    TextStyle s;
    s.pointSize = points;
    s.bold = bold;
    s.frame = frame;
    // Every look is centred vertically and wraps words; only the size, weight, frame and
    // horizontal alignment differ.
    s.align = align | Qt::AlignVCenter;
    s.wordWrap = true;
    return s;
}

TextStyle lookOf(SummaryPages::Look look) {
    switch (look) {
    case SummaryPages::Look::Title:
        return style(TitlePoints, true, false, Qt::AlignHCenter);
    case SummaryPages::Look::Heading:
        return style(HeadingPoints, true, false, Qt::AlignLeft);
    case SummaryPages::Look::TableHead:
        return style(BodyPoints, true, true, Qt::AlignHCenter);
    case SummaryPages::Look::TableCell:
        return style(BodyPoints, false, true, Qt::AlignHCenter);
    case SummaryPages::Look::Text:
        break;
    }
    // Look::Text falls out of the switch to this unframed, left-aligned body style.
    return style(BodyPoints, false, false, Qt::AlignLeft);
}

} // namespace

SummaryPages::SummaryPages(report::PreparedReport& out) : out_(out) {
    // Font substitutions are set up before the measurer breaks any lines.
    report::EnsureFontSubstitutions();
    // An empty report leaves page_ with its default settings; otherwise the last page's paper and
    // margins carry over.
    if (!out.pages.isEmpty()) page_ = out.pages.last().page;
    left_ = page_.marginsMm.left();
    width_ = page_.PrintableWidthMm();
    // The summary's first band always starts on a fresh page after the existing ones.
    startPage();
}

void SummaryPages::Row(BandKind kind, const QStringList& texts, const QList<double>& fractions,
                       Look look) {
    const TextStyle s = lookOf(look);
    PreparedBand band{kind, y_, 0, {}};
    double x = left_;
    double height = 0;
    for (int i = 0; i < texts.size(); ++i) {
        // A missing fraction counts as the full width, so a one-text row can pass {1.0} or fewer.
        const double w = width_ * fractions.value(i, 1.0);
        PreparedObject o;
        o.text = texts[i];
        o.style = s;
        // Lines are broken to the box's width less both horizontal gaps, clamped at 0 for a box
        // narrower than the gaps.
        o.lines =
            measurer_.BreakLines(o.text, s, std::max(0.0, w - 2 * report::GapXMm), &o.lineWidthsMm);
        // The box's top and height are provisional; place sets them once the band's page and
        // height are known.
        o.rectMm = QRectF(x, y_, w, 0);
        // The row is as tall as its tallest box: three lines of 4 mm give 12 mm plus twice the
        // vertical gap.
        height = std::max(height, o.lines.size() * lineHeight(s) + 2 * report::GapYMm);
        band.objects.append(std::move(o));
        x += w;
    }
    place(band, height);
}

void SummaryPages::Block(const TextBlock& b, const QList<double>& given) {
    Gap();
    if (!b.heading.isEmpty()) Row(BandKind::MasterData, {b.heading}, {1.0}, Look::Heading);
    if (!b.columns.isEmpty()) {
        // The first column (names) takes a third, the figures share the rest.
        QList<double> fractions = given;
        // With no fractions given, four columns get 1/3 followed by 2/9 each; a single column gets
        // only its third.
        if (fractions.isEmpty()) {
            fractions << 1.0 / 3;
            for (int i = 1; i < b.columns.size(); ++i)
                fractions << (2.0 / 3) / (b.columns.size() - 1);
        }
        Row(BandKind::PageHeader, b.columns, fractions, Look::TableHead);
        for (const QStringList& row : b.rows)
            Row(BandKind::MasterData, row, fractions, Look::TableCell);
    }
    for (const QString& note : b.notes)
        Row(BandKind::MasterData, {note}, {1.0}, Look::Text);
}

void SummaryPages::Picture(const QImage& image, double widthMm) {
    const double w = widthMm > 0 ? std::min(widthMm, width_) : width_;
    // The height keeps the image's aspect ratio: a 1000 × 500 image 180 mm wide is 90 mm high. A
    // zero width is divided as 1.
    const double height = w * image.height() / std::max(1, image.width());
    PreparedBand band{BandKind::MasterData, y_, 0, {}};
    PreparedObject o;
    o.picture = image;
    o.rectMm = QRectF(left_, y_, w, height);
    band.objects.append(std::move(o));
    place(band, height);
}

void SummaryPages::Gap() {
    y_ += GapMm;
}

void SummaryPages::Need(double heightMm) {
    // A page break happens only when the page already holds a band; the 1e-9 margin keeps a band
    // that fills the page exactly from moving because of rounding.
    if (y_ + heightMm > limit() + 1e-9 && bandsOnPage_ > 0) {
        finishPage();
        startPage();
    }
}

void SummaryPages::Finish() {
    finishPage();
}

double SummaryPages::limit() const {
    // The lowest edge for bands: the paper height less the bottom margin and the footer's 6 mm.
    return page_.paperMm.height() - page_.marginsMm.bottom() - FooterHeightMm;
}

void SummaryPages::place(PreparedBand& band, double height) {
    if (y_ + height > limit() + 1e-9 && bandsOnPage_ > 0) {
        finishPage();
        startPage();
    }
    band.topMm = y_;
    band.heightMm = height;
    for (PreparedObject& o : band.objects)
        o.rectMm = QRectF(o.rectMm.left(), y_, o.rectMm.width(), height);
    out_.pages.last().bands.append(std::move(band));
    y_ += height;
    ++bandsOnPage_;
}

void SummaryPages::startPage() {
    out_.pages.append(PreparedPage{page_, {}});
    y_ = page_.marginsMm.top();
    bandsOnPage_ = 0;
}

// The page number at the foot, as on the table's pages.
void SummaryPages::finishPage() {
    const double top = page_.paperMm.height() - page_.marginsMm.bottom() - FooterHeightMm;
    const TextStyle s = style(BodyPoints, false, false, Qt::AlignHCenter);
    PreparedObject o;
    // The count includes the pages before the summary, so after 3 table pages the summary's first
    // page reads "- 4 -".
    o.text = QStringLiteral("- %1 -").arg(int(out_.pages.size()));
    o.style = s;
    o.lines = measurer_.BreakLines(o.text, s, width_ - 2 * report::GapXMm, &o.lineWidthsMm);
    o.rectMm = QRectF(left_, top + 1, width_, 5);
    out_.pages.last().bands.append(
        PreparedBand{BandKind::PageFooter, top, FooterHeightMm, {std::move(o)}});
}

void SummaryPages::HeadedPicture(const QString& heading, const QImage& image) {
    // Reserves room for the heading and the full-width picture together, so the heading is never
    // left alone at the foot of a page.
    Need(HeadingMm + width_ * image.height() / std::max(image.width(), 1));
    Block({heading, {}, {}, {}});
    Picture(image);
}

void AppendLotSummary(report::PreparedReport& report, const QString& title,
                      const QVector<TextBlock>& blocks, const QImage& chart, const QImage& lotMap,
                      int lang) {
    SummaryPages w(report);
    w.Row(BandKind::ReportTitle, {title}, {1.0}, SummaryPages::Look::Title);
    for (const TextBlock& b : blocks)
        w.Block(b);
    if (!chart.isNull()) {
        // The chart gets only a gap above it, no heading.
        w.Gap();
        w.Picture(chart);
    }
    if (!lotMap.isNull()) w.HeadedPicture(Text(acctext::MapHeading, lang), lotMap);
    w.Finish();
}

} // namespace vyz::analysis
