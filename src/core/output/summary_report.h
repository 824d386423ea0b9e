// The lot summary at the end of the printed report: the figures, the limits, the percent within
// limits and the chart on pages of their own, after the table's pages and numbered on from them.
#pragma once

#include "core/quality/lot_text.h"
#include "core/report/prepared_report.h"
#include "core/report/report_fonts.h"

#include <QImage>

namespace vyz::analysis {

// Pages of rows of boxes and pictures appended to a prepared report, in the page settings of its
// last page (A4 portrait when it is empty), numbered on from its pages: the lot summary's and the
// lot acceptance report's.
class SummaryPages {
public:
    explicit SummaryPages(report::PreparedReport& out);

    enum class Look { Title, Heading, TableHead, TableCell, Text };
    // One row of boxes; widths as fractions of the printable width.
    void Row(report::BandKind kind, const QStringList& texts, const QList<double>& fractions,
             Look look);
    // A block: its heading, its table (the first column a third of the width and the rest
    // sharing the others, unless `fractions` says) and its notes.
    void Block(const TextBlock& block, const QList<double>& fractions = {});
    // A picture `widthMm` wide (0: the printable width), at the left margin.
    void Picture(const QImage& image, double widthMm = 0);
    // A picture the printable width under its heading, on a new page unless both fit here.
    void HeadedPicture(const QString& heading, const QImage& image);
    void Gap();
    // Starts a new page unless `heightMm` more fit on this one (a heading kept with its picture).
    void Need(double heightMm);
    // Closes the last page with its number.
    void Finish();

    double WidthMm() const { return width_; }

private:
    double lineHeight(const report::TextStyle& s) { return measurer_.LineHeightMm(s); }
    double limit() const;
    void place(report::PreparedBand& band, double height);
    void startPage();
    void finishPage();

    report::PreparedReport& out_;
    report::PageSettings page_;
    report::TextMeasurer measurer_;
    double left_ = 0, width_ = 0, y_ = 0;
    int bandsOnPage_ = 0;
};

// Appends the summary of `blocks` (and `chart`, and `lotMap` under its heading, unless null) to
// `report`, in the page settings of the report's last page (A4 portrait when the report is empty).
void AppendLotSummary(report::PreparedReport& report, const QString& title,
                      const QVector<TextBlock>& blocks, const QImage& chart,
                      const QImage& lotMap = {}, int lang = 0);

} // namespace vyz::analysis
