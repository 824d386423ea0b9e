/*
 * Shows a lot's map scene in a widget the operator can zoom, pan, click and save as PNG or SVG.
 * The panel holds a scene and a view (middle, scale and size), and painting, tool-tip and click
 * hit tests, and picture export all go through that view. While fitted_ is set, a resize refits
 * the whole scene. A wheel turn, a drag, or a zoom or arrow key clears fitted_, and Home or the
 * menu's whole-map entry sets it again.
 */
#include "gui/lots/lot_map_panel.h"

#include "core/platform/staged_write.h"
#include "core/platform/text_string.h"
#include "core/quality/analysis_texts.h"
#include "gui/analysis/chart_plot.h"
#include "gui/analysis/picture_file.h"

#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <QWheelEvent>
#include <cmath>

namespace vyz::analysis {

namespace {

// Two wheel notches zoom by 1.25² = 1.5625.
constexpr double ZoomStep = 1.25;     // a wheel notch or a key press
constexpr double DragThreshold = 4;   // pixels a press may move and still be a click
constexpr double PanFraction = 0.125; // of the panel, an arrow key

// Read at each use, so painting and tips follow a language change.
int lang() {
    return LangIndex.load();
}

} // namespace

LotMapPanel::LotMapPanel(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("LotMap"));
    setMinimumSize(240, 160);
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
    view_.size = size();
}

void LotMapPanel::SetScene(LotMapScene scene) {
    scene_ = std::move(scene);
    FitAll();
}

// Repaints only when the highlighted archive index changes.
void LotMapPanel::Highlight(int archiveIndex) {
    if (highlighted_ == archiveIndex) return;
    highlighted_ = archiveIndex;
    update();
}

void LotMapPanel::FitAll() {
    fitted_ = true;
    setView(LotMapView::Fit(scene_, size()));
}

void LotMapPanel::setView(const LotMapView& view) {
    view_ = view;
    update();
}

// A reading under the point wins over a planned point; an empty string means neither is there.
QString LotMapPanel::TipAt(QPointF at) const {
    if (const int r = ReadingAt(scene_, view_, at); r >= 0)
        return ReadingTip(scene_, scene_.readings[size_t(r)], lang());
    if (const int p = PlannedAt(scene_, view_, at); p >= 0)
        return PlannedTip(scene_, scene_.planned[size_t(p)], lang());
    return {};
}

// Over empty map the tip is the help text. The event is always consumed, so the base class shows
// no tip of its own.
bool LotMapPanel::event(QEvent* e) {
    if (e->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(e);
        const QString tip = TipAt(help->pos());
        if (tip.isEmpty()) {
            QToolTip::showText(help->globalPos(), Text(text::MapHelp), this);
        } else {
            QToolTip::showText(help->globalPos(), tip, this);
        }
        return true;
    }
    return QWidget::event(e);
}

void LotMapPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    PaintLotMap(p, scene_, view_, lang(), highlighted_);
}

void LotMapPanel::resizeEvent(QResizeEvent*) {
    if (fitted_) {
        FitAll();
    } else {
        // Without a fit, the panel keeps its middle and scale and only shows more or less of the
        // map.
        view_.size = size(); // the same middle and scale
        update();
    }
}

void LotMapPanel::wheelEvent(QWheelEvent* e) {
    // A standard notch is 120. A delta of −240 gives −2 notches and a factor of 1.25⁻² = 0.64,
    // passed to Zoomed with the cursor position.
    const double notches = e->angleDelta().y() / 120.0;
    if (notches == 0) return;
    fitted_ = false;
    setView(view_.Zoomed(std::pow(ZoomStep, notches), e->position()));
    e->accept();
}

void LotMapPanel::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return QWidget::mousePressEvent(e);
    pressed_ = true;
    dragging_ = false;
    pressedAt_ = lastAt_ = e->position();
}

void LotMapPanel::mouseMoveEvent(QMouseEvent* e) {
    if (!pressed_ || !(e->buttons() & Qt::LeftButton)) return QWidget::mouseMoveEvent(e);
    const QPointF moved = e->position() - pressedAt_;
    // Moves less than 4 pixels from the press are ignored until a drag starts; after that, every
    // move pans.
    if (!dragging_ && std::hypot(moved.x(), moved.y()) < DragThreshold) return;
    dragging_ = true;
    const QPointF step = e->position() - lastAt_;
    lastAt_ = e->position();
    LotMapView view = view_;
    // Pixels are divided by the scale to give map units, and y changes sign. A 10-pixel drag to
    // the right at scale 2 moves the middle 5 units left, so the map follows the cursor.
    view.centre.x -= step.x() / view.scale;
    view.centre.y += step.y() / view.scale;
    fitted_ = false;
    setCursor(Qt::ClosedHandCursor);
    setView(view);
}

// A release without a drag is a click: a reading under it is highlighted and its archive index is
// emitted.
void LotMapPanel::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton || !pressed_) return QWidget::mouseReleaseEvent(e);
    pressed_ = false;
    if (dragging_) {
        dragging_ = false;
        unsetCursor();
        return;
    }
    if (const int r = ReadingAt(scene_, view_, e->position()); r >= 0) {
        const int index = scene_.readings[size_t(r)].archiveIndex;
        Highlight(index);
        emit recordClicked(index);
    }
}

void LotMapPanel::keyPressEvent(QKeyEvent* e) {
    const QPointF middle(width() / 2.0, height() / 2.0);
    LotMapView view = view_;
    switch (e->key()) {
    case Qt::Key_Plus:
    case Qt::Key_Equal:
        view = view_.Zoomed(ZoomStep, middle);
        break;
    case Qt::Key_Minus:
        view = view_.Zoomed(1 / ZoomStep, middle);
        break;
    case Qt::Key_Left:
        // An arrow key pans an eighth of the panel: at width 800 and scale 2 that is 100 pixels,
        // or 50 map units.
        view.centre.x -= PanFraction * width() / view.scale;
        break;
    case Qt::Key_Right:
        view.centre.x += PanFraction * width() / view.scale;
        break;
    case Qt::Key_Up:
        view.centre.y += PanFraction * height() / view.scale;
        break;
    case Qt::Key_Down:
        view.centre.y -= PanFraction * height() / view.scale;
        break;
    case Qt::Key_Home:
        FitAll();
        return;
    default:
        return QWidget::keyPressEvent(e);
    }
    fitted_ = false;
    setView(view);
}

void LotMapPanel::contextMenuEvent(QContextMenuEvent* e) {
    QMenu menu(this);
    connect(menu.addAction(Text(text::MapWhole)), &QAction::triggered, this, &LotMapPanel::FitAll);
    connect(menu.addAction(Text(text::MapSave)), &QAction::triggered, this,
            &LotMapPanel::SaveDialog);
    menu.exec(e->globalPos());
}

void LotMapPanel::SaveDialog() {
    SavePicture(this, text::MapSaveTitle, [this](const QString& path, bool svg, QString* error) {
        return svg ? SaveSvg(path, error) : SavePng(path, error);
    });
}

// Uses the panel's own view while it is visible and has a size; otherwise it fits the scene to the
// fallback size.
LotMapView LotMapPanel::shownView(QSize fallback) const {
    if (isVisible() && !size().isEmpty()) return view_;
    return LotMapView::Fit(scene_, fallback);
}

QByteArray LotMapSvg(const LotMapScene& scene, const LotMapView& view, int lang, QString* error) {
    return PaintedSvg(
        view.size, QString::fromUtf8(text::MapTitle.in(lang)),
        [&](QPainter& p) { PaintLotMap(p, scene, view, lang); }, error);
}

QImage LotMapPanel::Picture(QSize fallback) const {
    const LotMapView view = shownView(fallback);
    QImage image(view.size, QImage::Format_RGB32);
    QPainter p(&image);
    PaintLotMap(p, scene_, view, lang());
    return image;
}

bool LotMapPanel::SavePng(const QString& path, QString* error) const {
    return WritePng(Picture(), path, error);
}

bool LotMapPanel::SaveSvg(const QString& path, QString* error) const {
    const QByteArray bytes = LotMapSvg(scene_, shownView({1000, 700}), lang(), error);
    // Empty bytes count as a failure and nothing is written.
    return !bytes.isEmpty() && WriteStaged(path, bytes, error);
}

} // namespace vyz::analysis
