/*
 * Builds the density chart from an AnalysedRows model and hands the drawing to a chart module,
 * which is either linked into the program or loaded at run time through Drawing(). The constructor
 * routes the plot's shown, tip and click events back to drawn, PointText and RowAt. Without a
 * module, a plain label takes the plot's place and shows the reason kept in missing_. Redraw draws
 * only while the widget is visible and otherwise sets stale_; Plot and RowAt call drawn() first,
 * so the data catches up before it is read. draw keeps in pointRows_ the table row of each plotted
 * point, and RowAt searches that list to map an x back to a row.
 */
#include "gui/analysis/density_chart.h"

#include "core/platform/program_module.h"
#include "core/platform/staged_write.h"
#include "core/platform/text_string.h"
#include "core/quality/analysed_rows.h"
#include "core/quality/analysis_texts.h"
#include "core/quality/lot_text.h"
#include "core/record/record_text.h"

#include <QBuffer>
#include <QLabel>
#include <algorithm>
#include <cmath>
#include <mutex>

namespace vyz::analysis {
namespace {

// The chart itself is drawn at this size when the widget is not on screen.
constexpr QSize DefaultPictureSize(1200, 700);

const ChartPlotModule* Drawing(QString* error) {
    // A non-null address of LinkedChartPlot means the module is part of the program, so no load is
    // attempted.
    if (&LinkedChartPlot) return &LinkedChartPlot;
    // Only the window's thread makes charts; a failed load is tried again with the next chart.
    static const ChartPlotModule* loaded = nullptr;
    if (!loaded)
        loaded = static_cast<const ChartPlotModule*>(LoadProgramModule(
            ChartModuleName, ChartModuleEntry,
            [](const void* offered) {
                // The loaded entry is accepted only when its abi field equals ChartPlotAbi; a
                // module built for another interface is refused and nothing is cached.
                return static_cast<const ChartPlotModule*>(offered)->abi == ChartPlotAbi;
            },
            error));
    return loaded;
}

} // namespace

ChartPlot* MakeChartPlot(QWidget* parent, PlotEvents events, QString* error) {
    const ChartPlotModule* drawing = Drawing(error);
    // Returns nullptr when there is no module; Drawing has then put the reason in *error.
    return drawing ? drawing->make(parent, std::move(events)) : nullptr;
}

QByteArray PaintedSvg(QSize size, const QString& title, const SvgPainting& paint, QString* error) {
    const ChartPlotModule* drawing = Drawing(error);
    if (!drawing) return {};
    QByteArray bytes = drawing->svg(size, title, paint);
    // An empty SVG counts as a failure; the reason is set only when the caller passed an error
    // string.
    if (bytes.isEmpty() && error) *error = Text(text::PictureNotDrawn);
    return bytes;
}

// Encodes the image into memory first, so nothing reaches the path when PNG encoding fails;
// WriteStaged then writes the whole byte array.
bool WritePng(const QImage& image, const QString& path, QString* error) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG")) {
        if (error) *error = Text(text::PictureNotEncoded);
        return false;
    }
    return WriteStaged(path, bytes, error);
}

DensityChart::DensityChart(const AnalysedRows& model, QWidget* parent)
    : QObject(parent), model_(model) {
    PlotEvents events;
    // The events capture this, so the plot must not outlive the chart object that gave them.
    events.shown = [this] { drawn(); };
    events.tip = [this](double x) { return PointText(RowAt(x)); };
    events.clicked = [this](double x) {
        if (const int row = RowAt(x); row >= 0) emit rowClicked(row);
    };
    // On failure missing_ receives the load error, which Retitle and the Save methods show or
    // return.
    plot_ = MakeChartPlot(parent, std::move(events), &missing_);
    if (plot_) {
        widget_ = plot_->Widget();
    } else {
        // The fallback label is owned by parent like the plot's view would be; plain text so a
        // reason containing markup is shown as typed.
        auto* reason = new QLabel(parent);
        reason->setObjectName(QStringLiteral("DensityChart"));
        reason->setAlignment(Qt::AlignCenter);
        reason->setWordWrap(true);
        reason->setTextFormat(Qt::PlainText);
        widget_ = reason;
    }
    Retitle();
    // Redraw here only marks the chart stale when the widget is not yet visible, so the first fill
    // happens when it is shown.
    Redraw();
}

DensityChart::~DensityChart() {
    // widget_ is a QPointer, so it is null once Qt has deleted the view; the view is deleted here
    // only when nothing owns it, as when no parent was given.
    if (widget_ && !widget_->parent()) delete widget_.data();
}

void DensityChart::Retitle() {
    if (!widget_) return;
    if (!plot_) {
        // The label's text is rebuilt on each Retitle, so it follows a language change.
        static_cast<QLabel*>(widget_.data())->setText(Text(text::ChartMissing).arg(missing_));
        return;
    }
    PlotTexts t;
    t.title = Text(text::ChartTitle);
    t.rowAxis = Text(text::RowAxis);
    // The axis title and the series name share one text.
    t.densityAxis = t.density = Text(text::DensitySeries);
    t.porosityAxis = t.porosity = Text(text::PorositySeries);
    t.failing = Text(text::FailingSeries);
    t.porosityLow = Text(text::PorosityLowLine);
    t.porosityHigh = Text(text::PorosityHighLine);
    t.help = Text(text::ChartHelp);
    plot_->SetTexts(t);
}

void DensityChart::Redraw() {
    // A hidden chart is not drawn now; stale_ makes the next drawn() call do it.
    if (widget_ && widget_->isVisible())
        draw();
    else
        stale_ = true;
}

void DensityChart::draw() {
    // Cleared first so a draw started from drawn() does not run again.
    stale_ = false;
    const auto& rows = model_.Rows();
    const auto& verdicts = model_.Verdicts();
    PlotData data;
    // Reserved for the worst case of one point per row; deleted rows and rows without density are
    // skipped below.
    data.density.reserve(int(rows.size()));
    data.porosity.reserve(int(rows.size()));
    pointRows_.clear();
    for (size_t i = 0; i < rows.size(); ++i) {
        if (IsDeleted(rows[i])) continue;
        const RecordValues v = ValuesOf(rows[i]);
        if (!v.value[Density]) continue;
        // x is the row index plus one. For example, rows [deleted, density 2.31, no density] give
        // one density point (2, 2.31) and pointRows_ = {1}.
        const double x = double(i + 1);
        const double d = *v.value[Density];
        data.density.append(QPointF(x, d));
        // pointRows_ grows in increasing row order, which RowAt's binary search relies on.
        pointRows_.push_back(int(i));
        if (v.value[Porosity]) data.porosity.append(QPointF(x, *v.value[Porosity]));
        // A failing row is marked again at its density value, on top of its density point.
        if (verdicts[i].verdict == Verdict::Fail) data.failing.append(QPointF(x, d));
    }

    // A limit line only for a limit that is drawn: not for inverted limits.
    const Limits& l = model_.CurrentLimits();
    // Without the limit fields set, no limit lines are drawn.
    if (!l.PorosityInverted()) {
        data.porosityLow = l.porosityLow;
        data.porosityHigh = l.porosityHigh;
    }
    // Gets the full row count, skipped rows included, not the number of points.
    data.FitRanges(rows.size());
    // The data is still built without a plot, so pointRows_ stays current.
    if (plot_ && widget_) plot_->SetData(data);
}

void DensityChart::ResetZoom() {
    if (ChartPlot* plot = Plot()) plot->ResetZoom();
}

// Works on the row index rather than x. For example, with pointRows_ {1, 4, 9} and x = 7, row is
// 6; lower_bound finds 9, and since 6 - 4 = 2 is less than 9 - 6 = 3, row 4 is returned. A tie
// goes to the later row.
int DensityChart::RowAt(double x) const {
    drawn();
    if (pointRows_.empty()) return -1;
    // Points are in row order with x = row + 1: the nearest is next to the lower bound.
    const double row = x - 1;
    auto it = std::lower_bound(pointRows_.begin(), pointRows_.end(), row,
                               [](int r, double v) { return r < v; });
    // A position past the last point maps to the last plotted row.
    if (it == pointRows_.end()) return pointRows_.back();
    if (it != pointRows_.begin() && row - *(it - 1) < *it - row) --it;
    return *it;
}

QString DensityChart::PointText(int row) const {
    const auto& rows = model_.Rows();
    // A row outside the model's rows gives an empty tip.
    if (row < 0 || row >= int(rows.size())) return {};
    const ArchiveRecord& r = rows[size_t(row)];
    // Uses the language index current at the time of hovering, not the one used when the chart was
    // drawn.
    const int lang = LangIndex.load();
    const RecordValues v = ValuesOf(r);
    const QString date = QString::fromUtf8(DateTimeText(r, lang)).trimmed();
    QString tip = v.value[Porosity] ? Text(text::PointTip, lang)
                                          .arg(r.RecordNo)
                                          .arg(date, Number(v.value[Density].value_or(0), 2),
                                               Number(*v.value[Porosity], 1))
                                    : Text(text::PointTipNoPorosity, lang)
                                          .arg(r.RecordNo)
                                          .arg(date, Number(v.value[Density].value_or(0), 2));
    const QString verdict =
        VerdictText(r, model_.Verdicts()[size_t(row)], model_.CurrentLimits(), lang);
    // The verdict text goes on its own line, and only when there is one.
    if (!verdict.isEmpty()) tip += QLatin1Char('\n') + verdict;
    return tip;
}

QSize DensityChart::pictureSize(QSize size) const {
    // A valid, non-empty size wins. Otherwise the shown widget's own size is used if it is at
    // least 200 wide, else 1200x700. For example, an empty size with a 150-wide visible widget
    // gives 1200x700.
    if (size.isValid() && !size.isEmpty()) return size;
    return widget_ && widget_->isVisible() && widget_->width() >= 200 ? widget_->size()
                                                                      : DefaultPictureSize;
}

QImage DensityChart::Picture(QSize size) const {
    ChartPlot* plot = Plot();
    return plot ? plot->Picture(pictureSize(size)) : QImage();
}

bool DensityChart::SavePng(const QString& path, QString* error) const {
    ChartPlot* plot = Plot();
    if (!plot) {
        // The load error kept at construction is what the caller receives.
        if (error) *error = missing_;
        return false;
    }
    // An empty size makes pictureSize pick the on-screen or default size.
    return WritePng(plot->Picture(pictureSize({})), path, error);
}

bool DensityChart::SaveSvg(const QString& path, QString* error) const {
    ChartPlot* plot = Plot();
    if (!plot) {
        if (error) *error = missing_;
        return false;
    }
    const QByteArray bytes = plot->Svg(pictureSize({}));
    // An empty SVG counts as a failure and is not written.
    if (bytes.isEmpty()) {
        if (error) *error = Text(text::PictureNotDrawn);
        return false;
    }
    return WriteStaged(path, bytes, error);
}

} // namespace vyz::analysis
