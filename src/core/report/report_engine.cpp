/*
 * Builds the titled-table layout and turns a Report's layout and user data set into prepared
 * pages. PrepareReport clears the old pages, runs a Preparer and then passes the result to
 * OnPrepared. The Preparer places the title, then one data band per record from First until Eof.
 * It starts a new page when the next band would reach the footer's reserved space. Each new page
 * opens with the column headings (on the first page they follow the title instead) and closes with
 * the footer. Building a band replaces bracketed names through OnGetValue, breaks texts into lines
 * with a TextMeasurer and grows stretching bands to fit their tallest text.
 */
#include "core/report/report_engine.h"

#include "core/report/report_fonts.h"

#include <QHash>

#include <algorithm>

namespace vyz::report {

// RecNo is reset before OnFirst runs, so the callback sees record 0 and can set RangeEndCount for
// this pass.
void UserDataSet::First() {
    RecNo = 0;
    if (OnFirst) OnFirst();
}

// OnCheckEOF may overwrite the computed answer; with RangeEndCount 3 and no callback, records 0, 1
// and 2 are walked.
bool UserDataSet::Eof() const {
    bool eof = RecNo >= RangeEndCount;
    if (OnCheckEOF) OnCheckEOF(eof);
    return eof;
}

// Columns sit side by side from a running sum: widths 20 and 30 put [H0]/[C0] at 0 mm and
// [H1]/[C1] at 20 mm. The title, info and footer span the whole printable width whether or not the
// columns fill it.
ReportLayout TitledTableLayout(const QString& name, const PageSettings& page,
                               const QList<double>& widthsMm, double rowMm) {
    // 21 and 13 pixels at 96 dpi, as the table's report.
    constexpr double TitlePoints = 15.75, BodyPoints = 9.75;
    // Every style wraps, so a long cell text adds lines, and a stretching band grows to hold them.
    auto style = [](double points, bool bold, bool frame, Qt::Alignment align) {
        TextStyle s;
        s.pointSize = points;
        s.bold = bold;
        s.frame = frame;
        s.align = align;
        s.wordWrap = true;
        return s;
    };
    ReportLayout layout;
    layout.name = name;
    layout.page = page;
    const double width = page.PrintableWidthMm();
    Band title{BandKind::ReportTitle, 16, true, true, {}};
    title.objects.append(TextObject{0, 0, width, 9, QStringLiteral("[Title]"),
                                    style(TitlePoints, true, false, Qt::AlignHCenter)});
    title.objects.append(TextObject{0, 10, width, 5, QStringLiteral("[Info]"),
                                    style(BodyPoints, false, false, Qt::AlignLeft)});
    Band header{BandKind::PageHeader, 5, true, true, {}};
    Band data{BandKind::MasterData, rowMm, true, true, {}};
    double x = 0;
    for (qsizetype c = 0; c < widthsMm.size(); ++c) {
        const double w = widthsMm[c];
        header.objects.append(TextObject{x, 0, w, 5, QStringLiteral("[H%1]").arg(c),
                                         style(BodyPoints, true, true, Qt::AlignCenter)});
        data.objects.append(TextObject{x, 0, w, rowMm, QStringLiteral("[C%1]").arg(c),
                                       style(BodyPoints, false, true, Qt::AlignCenter)});
        x += w;
    }
    Band footer{BandKind::PageFooter, 6, true, false, {}};
    footer.objects.append(TextObject{0, 1, width, 5, QStringLiteral("- [Page#] -"),
                                     style(BodyPoints, false, false, Qt::AlignCenter)});
    layout.bands = {title, header, data, footer};
    return layout;
}

namespace {

// Lays the bands out page by page.
class Preparer {
public:
    // Holds references only; the report and the output must outlive the Preparer.
    Preparer(Report& report, PreparedReport& out) : report_(report), out_(out) {}

    // When several bands share a kind, the last one in the layout wins.
    void Run() {
        const ReportLayout& layout = report_.layout;
        for (const Band& band : layout.bands) {
            switch (band.kind) {
            case BandKind::ReportTitle:
                title_ = &band;
                break;
            case BandKind::PageHeader:
                header_ = &band;
                break;
            case BandKind::MasterData:
                data_ = &band;
                break;
            case BandKind::PageFooter:
                footer_ = &band;
                break;
            }
        }
        // The first page exists before the title is placed; startPage leaves out the headings
        // there when a title exists, and place() adds them right after it.
        startPage();
        if (title_) place(*title_);
        if (data_ && report_.dataSet) {
            UserDataSet& ds = *report_.dataSet;
            for (ds.First(); !ds.Eof(); ds.Next())
                place(*data_);
        }
        finishPage();
    }

private:
    // The page is appended before its bands are built, so the count is the 1-based number of the
    // page being filled: 2 while page 2 is laid out.
    int pageNumber() const { return int(out_.pages.size()); }
    bool footerOnPage() const {
        return footer_ && (out_.pages.size() > 1 || footer_->printOnFirstPage);
    }
    // Unlike footerOnPage, this counts the footer on the first page too, so limit() reserves its
    // space there even when it is not printed.
    double footerHeight() const { return footer_ ? footer_->heightMm : 0; }

    // The headings go in with mayBreak false: they never force a break and do not count in
    // bandsOnPage_. A data band that does not fit below the headings alone therefore still lands
    // on this page.
    void startPage() {
        out_.pages.append(PreparedPage{report_.layout.page, {}});
        y_ = report_.layout.page.marginsMm.top();
        bandsOnPage_ = 0;
        if (header_ && !(title_ && out_.pages.size() == 1)) place(*header_, false);
    }

    // The footer is pinned to the bottom margin, for example top 297 − 10 − 6 = 281 mm. It is
    // built only when the page closes, so [Page#] yields this page's number.
    void finishPage() {
        if (!footerOnPage()) return;
        const PageSettings& page = report_.layout.page;
        PreparedBand band =
            build(*footer_, page.paperMm.height() - page.marginsMm.bottom() - footer_->heightMm);
        out_.pages.last().bands.append(std::move(band));
    }

    // The bottom limit for ordinary bands: the footer's space is kept free on every page.
    double limit() const {
        const PageSettings& page = report_.layout.page;
        return page.paperMm.height() - page.marginsMm.bottom() - footerHeight();
    }

    // The band is built first at the current y to learn its grown height. After a break it is
    // rebuilt at the new page's top, because its positions and [Page#] depend on the page. The
    // 1e-9 lets a band ending exactly at the limit stay. bandsOnPage_ > 0 keeps a too-tall band
    // from breaking off an empty page.
    void place(const Band& band, bool mayBreak = true) {
        PreparedBand built = build(band, y_);
        // A band taller than a whole page still goes on a page of its own rather than nowhere.
        if (mayBreak && y_ + built.heightMm > limit() + 1e-9 && bandsOnPage_ > 0) {
            finishPage();
            startPage();
            built = build(band, y_);
        }
        y_ += built.heightMm;
        if (mayBreak) ++bandsOnPage_;
        out_.pages.last().bands.append(std::move(built));
        // The column headings follow the title on the first page.
        if (&band == title_ && header_) place(*header_, false);
    }

    // A text object's text cut into its literal runs and bracketed names, once a preparation.
    struct Piece {
        QString text;
        bool name = false;
    };
    // Results are cached by the object's address for the whole run. For example, "- [Page#] -"
    // gives "- ", the name "Page#" and " -". A '[' without a later ']' leaves the rest as literal
    // text, and "[]" gives an empty name.
    const QList<Piece>& piecesOf(const TextObject& o) {
        if (const auto it = pieces_.constFind(&o); it != pieces_.constEnd()) return *it;
        QList<Piece> pieces;
        const QString& text = o.text;
        for (qsizetype pos = 0; pos < text.size();) {
            const qsizetype open = text.indexOf(QLatin1Char('['), pos);
            const qsizetype close = open < 0 ? -1 : text.indexOf(QLatin1Char(']'), open + 1);
            if (close < 0) {
                pieces.append({text.mid(pos)});
                break;
            }
            if (open > pos) pieces.append({text.mid(pos, open - pos)});
            pieces.append({text.mid(open + 1, close - open - 1), true});
            pos = close + 1;
        }
        return *pieces_.insert(&o, pieces);
    }

    // A lone piece is returned directly; empty text has no pieces and yields an empty string.
    QString expand(const TextObject& o) {
        const QList<Piece>& pieces = piecesOf(o);
        if (pieces.size() == 1) return pieces[0].name ? value(pieces[0].text) : pieces[0].text;
        QString result;
        for (const Piece& p : pieces)
            result += p.name ? value(p.text) : p.text;
        return result;
    }

    // If there is no callback, or the callback leaves v alone, the name prints as an empty string.
    QString value(const QString& name) {
        if (name == QLatin1String("Page#")) return QString::number(pageNumber());
        QString v;
        if (report_.OnGetValue) report_.OnGetValue(name, v);
        return v;
    }

    // Each object is offset by the left margin and the band's top, and its text is broken within
    // its width less both side gaps. In a stretching band, 3 lines of 4 mm need 12.5 mm from the
    // object's top.
    PreparedBand build(const Band& band, double top) {
        const double left = report_.layout.page.marginsMm.left();
        PreparedBand out{band.kind, top, band.heightMm, {}};
        out.objects.reserve(band.objects.size());
        for (const TextObject& o : band.objects) {
            PreparedObject p;
            p.text = expand(o);
            p.style = o.style;
            // Clamping keeps the width non-negative for objects narrower than both gaps together.
            p.lines = measurer_.BreakLines(p.text, o.style, std::max(0.0, o.widthMm - 2 * GapXMm),
                                           &p.lineWidthsMm);
            p.rectMm = QRectF(left + o.leftMm, top + o.topMm, o.widthMm, o.heightMm);
            if (band.stretch) {
                const double need = p.lines.size() * lineHeight(o.style) + 2 * GapYMm;
                out.heightMm = std::max(out.heightMm, o.topMm + need);
            }
            out.objects.append(std::move(p));
        }
        // Each object is extended to the grown band's bottom: an object at 0 mm and 5 mm high in a
        // band grown to 12.5 mm becomes 12.5 mm high.
        if (band.stretch) {
            // Every object of a grown row takes the row's height.
            for (PreparedObject& p : out.objects)
                if (out.heightMm > band.heightMm)
                    p.rectMm.setHeight(
                        std::max(p.rectMm.height(), out.heightMm - (p.rectMm.top() - top)));
        }
        return out;
    }

    double lineHeight(const TextStyle& style) { return measurer_.LineHeightMm(style); }

    Report& report_;
    PreparedReport& out_;
    const Band* title_ = nullptr;
    const Band* header_ = nullptr;
    const Band* data_ = nullptr;
    const Band* footer_ = nullptr;
    double y_ = 0;
    int bandsOnPage_ = 0;
    // Lives for one preparation, so headings wrapped on page 1 are reused on later pages.
    TextMeasurer measurer_;
    QHash<const TextObject*, QList<Piece>> pieces_;
};

} // namespace

// Clear also drops documentMetadata, so OnPrepared always starts from empty pages and metadata.
void Report::PrepareReport() {
    prepared_.Clear();
    Preparer(*this, prepared_).Run();
    if (OnPrepared) OnPrepared(prepared_);
}

} // namespace vyz::report
