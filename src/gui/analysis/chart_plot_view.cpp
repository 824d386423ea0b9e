// The density chart's drawing on Qt Charts (see chart_plot.h); built into the chart module and,
// for the tests, linked in.
#include "gui/analysis/chart_plot.h"

#include <QBuffer>
#include <QChartView>
#include <QLegendMarker>
#include <QLineSeries>
#include <QMouseEvent>
#include <QPainter>
#include <QScatterSeries>
#include <QSvgGenerator>
#include <QToolTip>
#include <QValueAxis>
#include <QWheelEvent>
#include <cmath>

namespace vyz::analysis {
namespace {

// Colours that stay apart for colour-blind readers (blue, vermilion, orange).
const QColor DensityColour(0, 114, 178);
const QColor PorosityColour(213, 94, 0);
const QColor FailColour(230, 159, 0);

// One object is both the Qt Charts view and the ChartPlot interface handed to the program, so
// Widget() returns the object itself.
class ChartPlotView : public QChartView, public ChartPlot {
public:
    ChartPlotView(QWidget* parent, PlotEvents events);

    QWidget* Widget() override { return this; }
    void SetTexts(const PlotTexts& texts) override;
    void SetData(const PlotData& data) override;
    // Returns to the ranges SetData set, undoing wheel, key and rubber-band zoom.
    void ResetZoom() override { chart()->zoomReset(); }
    QImage Picture(QSize size) override;
    QByteArray Svg(QSize size) override;
    QList<QPointF> Points(PlotLine line) const override { return series(line)->points(); }
    QString Name(PlotLine line) const override { return series(line)->name(); }
    QString Title() const override { return chart()->title(); }

protected:
    void showEvent(QShowEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QXYSeries* series(PlotLine line) const;
    void drawAt(QPainter& painter, QSize size);

    PlotEvents events_;
    QLineSeries* density_;
    QLineSeries* porosity_;
    QScatterSeries* failing_;
    QLineSeries* porosityLow_;
    QLineSeries* porosityHigh_;
    QValueAxis* rowAxis_;
    QValueAxis* densityAxis_;
    QValueAxis* porosityAxis_;
    QPoint pressedAt_;
};

// Builds the chart once, with five series, three axes and hover tool tips; SetTexts and SetData
// later change only names, points and ranges.
ChartPlotView::ChartPlotView(QWidget* parent, PlotEvents events)
    : QChartView(parent), events_(std::move(events)) {
    setObjectName(QStringLiteral("DensityChart"));
    setRenderHint(QPainter::Antialiasing);
    // A left-button drag draws a rectangle that zooms in; mouseReleaseEvent tells a click apart
    // from such a drag.
    setRubberBand(QChartView::RectangleRubberBand);
    // Strong focus lets the arrow, Home, plus and minus keys reach keyPressEvent once the view is
    // clicked.
    setFocusPolicy(Qt::StrongFocus);
    setMinimumSize(240, 160);
    auto* c = new QChart;
    c->legend()->setAlignment(Qt::AlignBottom);
    c->setMargins(QMargins(4, 4, 4, 4));
    setChart(c);

    density_ = new QLineSeries(c);
    density_->setPen(QPen(DensityColour, 1.5));
    porosity_ = new QLineSeries(c);
    porosity_->setPen(QPen(PorosityColour, 1.2, Qt::DashLine));
    failing_ = new QScatterSeries(c);
    // A square marker with a dark edge: told apart by shape, not only by colour.
    failing_->setMarkerShape(QScatterSeries::MarkerShapeRectangle);
    failing_->setMarkerSize(6);
    failing_->setColor(FailColour);
    failing_->setBorderColor(Qt::black);
    porosityLow_ = new QLineSeries(c);
    porosityHigh_ = new QLineSeries(c);
    for (QLineSeries* s : {porosityLow_, porosityHigh_})
        s->setPen(QPen(PorosityColour, 1, Qt::DotLine));
    for (QAbstractSeries* s : std::initializer_list<QAbstractSeries*>{density_, failing_, porosity_,
                                                                      porosityLow_, porosityHigh_})
        c->addSeries(s);

    rowAxis_ = new QValueAxis(c);
    rowAxis_->setLabelFormat(QStringLiteral("%d"));
    densityAxis_ = new QValueAxis(c);
    porosityAxis_ = new QValueAxis(c);
    c->addAxis(rowAxis_, Qt::AlignBottom);
    c->addAxis(densityAxis_, Qt::AlignLeft);
    c->addAxis(porosityAxis_, Qt::AlignRight);
    // Every series shares the row axis at the bottom. Density and failing rows use the left
    // density axis, and porosity and its limits use the right one, so each line keeps its own
    // scale.
    for (QAbstractSeries* s : c->series())
        s->attachAxis(rowAxis_);
    density_->attachAxis(densityAxis_);
    failing_->attachAxis(densityAxis_);
    for (QLineSeries* s : {porosity_, porosityLow_, porosityHigh_})
        s->attachAxis(porosityAxis_);
    densityAxis_->setLinePenColor(DensityColour);
    porosityAxis_->setLinePenColor(PorosityColour);

    // Only the three data series show tool tips, not the flat limit lines; the text comes from
    // events_.tip for the hovered point's row position.
    for (QXYSeries* s : std::initializer_list<QXYSeries*>{density_, porosity_, failing_})
        connect(s, &QXYSeries::hovered, this, [this](const QPointF& point, bool state) {
            if (state)
                QToolTip::showText(QCursor::pos(), events_.tip(point.x()), this);
            else
                QToolTip::hideText();
        });
}

QXYSeries* ChartPlotView::series(PlotLine line) const {
    switch (line) {
    case PlotLine::Density:
        return density_;
    case PlotLine::Porosity:
        return porosity_;
    case PlotLine::Failing:
        return failing_;
    case PlotLine::PorosityLow:
        return porosityLow_;
    case PlotLine::PorosityHigh:
        return porosityHigh_;
    }
    // Falls back to the density series for a value outside the enum, so callers get a series
    // either way.
    return density_;
}

void ChartPlotView::SetTexts(const PlotTexts& texts) {
    chart()->setTitle(texts.title);
    rowAxis_->setTitleText(texts.rowAxis);
    densityAxis_->setTitleText(texts.densityAxis);
    porosityAxis_->setTitleText(texts.porosityAxis);
    density_->setName(texts.density);
    porosity_->setName(texts.porosity);
    failing_->setName(texts.failing);
    porosityLow_->setName(texts.porosityLow);
    porosityHigh_->setName(texts.porosityHigh);
    // The help text is the view's own tool tip, apart from the per-point tips shown on hover.
    setToolTip(texts.help);
}

void ChartPlotView::SetData(const PlotData& data) {
    density_->replace(data.density);
    porosity_->replace(data.porosity);
    failing_->replace(data.failing);
    // A limit is drawn as a flat two-point line from row 1 to the last row. A low porosity limit
    // of 12 with 40 rows, for example, gives (1,12) to (40,12), and an absent limit empties the
    // series.
    auto limitLine = [&](QLineSeries* s, const std::optional<double>& v) {
        s->replace(v ? QList<QPointF>{{1, *v}, {data.lastRow, *v}} : QList<QPointF>{});
        // A legend entry only for a limit that is drawn.
        if (const auto markers = chart()->legend()->markers(s); !markers.isEmpty())
            markers.first()->setVisible(v.has_value());
    };
    limitLine(porosityLow_, data.porosityLow);
    limitLine(porosityHigh_, data.porosityHigh);
    // The row axis starts at 1, like the row positions; density takes the data's range, and
    // porosity always starts at 0.
    rowAxis_->setRange(1, data.lastRow);
    densityAxis_->setRange(data.densityMin, data.densityMax);
    porosityAxis_->setRange(0, data.porosityMax);
}

void ChartPlotView::showEvent(QShowEvent* event) {
    // The program hears of the show before Qt shows the view, so it can bring the data up to date
    // first.
    if (events_.shown) events_.shown();
    QChartView::showEvent(event);
}

// The rubber band takes the left button inside the plot area before the series see it, so a
// click (a press and release without a drag) is told from a drawn frame here.
void ChartPlotView::mousePressEvent(QMouseEvent* event) {
    // Kept so that the release can measure how far the pointer moved.
    pressedAt_ = event->position().toPoint();
    QChartView::mousePressEvent(event);
}

void ChartPlotView::mouseReleaseEvent(QMouseEvent* event) {
    QChartView::mouseReleaseEvent(event);
    const QPoint at = event->position().toPoint();
    // A release more than 3 pixels (Manhattan distance) from the press is a rubber-band drag. A
    // press at (100,50) and a release at (102,51) move 3, which still counts as a click. Releases
    // of any other button are ignored.
    if (event->button() != Qt::LeftButton || (at - pressedAt_).manhattanLength() > 3) return;
    // The widget point maps to scene and then chart coordinates; clicks outside the plot area,
    // such as on the axes, legend or title, are dropped.
    const QPointF inChart = chart()->mapFromScene(mapToScene(at));
    if (!chart()->plotArea().contains(inChart)) return;
    // Mapping through the density series uses its axes; only x is kept, which is the position on
    // the row axis all series share.
    events_.clicked(chart()->mapToValue(inChart, density_).x());
}

void ChartPlotView::wheelEvent(QWheelEvent* event) {
    // A standard wheel notch is 120 units, so one notch zooms by 1.25 and one notch back by 0.8; a
    // purely horizontal wheel gives 0 steps and no zoom.
    const double steps = event->angleDelta().y() / 120.0;
    if (steps != 0) chart()->zoom(std::pow(1.25, steps));
    // Accepted even when nothing zooms, so the wheel event does not go on to a parent widget.
    event->accept();
}

void ChartPlotView::keyPressEvent(QKeyEvent* event) {
    // Each arrow key scrolls a tenth of the plot area; in a 400-pixel-wide area, for example, Left
    // and Right move 40 pixels.
    const QRectF area = chart()->plotArea();
    switch (event->key()) {
    case Qt::Key_Left:
        chart()->scroll(-area.width() / 10, 0);
        break;
    case Qt::Key_Right:
        chart()->scroll(area.width() / 10, 0);
        break;
    case Qt::Key_Up:
        chart()->scroll(0, area.height() / 10);
        break;
    case Qt::Key_Down:
        chart()->scroll(0, -area.height() / 10);
        break;
    case Qt::Key_Home:
        ResetZoom();
        break;
    case Qt::Key_Plus:
        chart()->zoomIn();
        break;
    case Qt::Key_Minus:
        chart()->zoomOut();
        break;
    default:
        // Other keys go to QChartView and return before the accept below, which leaves their
        // handling to it.
        QChartView::keyPressEvent(event);
        return;
    }
    event->accept();
}

// The scene is drawn at the wanted size on its own, and the chart then returns to the widget's
// size, so the chart on screen keeps its shape.
void ChartPlotView::drawAt(QPainter& painter, QSize size) {
    const QRectF before = chart()->geometry();
    chart()->resize(size);
    // Source and target are the same rectangle from the origin, so the scene maps one to one onto
    // the painter.
    scene()->render(&painter, QRectF(QPointF(0, 0), size), QRectF(QPointF(0, 0), size));
    chart()->setGeometry(before);
}

QImage ChartPlotView::Picture(QSize size) {
    // RGB32 has no alpha, so the white fill is the background wherever the chart does not paint.
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    drawAt(painter, size);
    return image;
}

// Used by the view's Svg and also given to the program as the module's svg entry, so other
// pictures are written through the same generator. The buffer collects the document as the painter
// writes it, and painter.end() finishes it before the bytes are returned.
QByteArray PaintSvg(QSize size, const QString& title, const SvgPainting& paint) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QSvgGenerator svg;
    svg.setOutputDevice(&buffer);
    svg.setSize(size);
    svg.setViewBox(QRect(QPoint(0, 0), size));
    svg.setTitle(title);
    QPainter painter;
    // If the painter cannot start on the generator, the result is an empty byte array.
    if (!painter.begin(&svg)) return {};
    paint(painter);
    painter.end();
    return bytes;
}

QByteArray ChartPlotView::Svg(QSize size) {
    return PaintSvg(size, chart()->title(), [&](QPainter& p) { drawAt(p, size); });
}

ChartPlot* Make(QWidget* parent, PlotEvents events) {
    return new ChartPlotView(parent, std::move(events));
}

} // namespace

// The table this build offers: the ABI number the program compares with its own, the view factory
// and the SVG painter.
const ChartPlotModule LinkedChartPlot{ChartPlotAbi, Make, PaintSvg};

} // namespace vyz::analysis
