// The lot map's panel: the map of lot_map.h in a widget. Hovering a reading or a planned point
// shows what it is; a click on a reading says which record (its index in the archive), for the
// window to select its row; the wheel zooms about the cursor, a drag or the arrow keys pan, + and
// - zoom about the middle, Home shows the whole lot. Saved as PNG or SVG as shown; its context menu
// offers both.
#pragma once

#include "core/output/lot_map.h"

#include <QWidget>

namespace vyz::analysis {

// The lot map as an SVG document (through the chart module's Qt SVG, which the program's start
// does not load); empty with the reason in *error when it cannot be written.
QByteArray LotMapSvg(const LotMapScene& scene, const LotMapView& view, int lang, QString* error);

class LotMapPanel : public QWidget {
    Q_OBJECT
public:
    explicit LotMapPanel(QWidget* parent = nullptr);

    // A new scene, shown whole.
    void SetScene(LotMapScene scene);
    const LotMapScene& Scene() const { return scene_; }
    const LotMapView& View() const { return view_; }
    // The reading of record `archiveIndex` ringed (-1: none), as the window's selection moves.
    void Highlight(int archiveIndex);
    // The whole lot in the panel (Home).
    void FitAll();

    // The tool tip at pixel `at`: of a reading, else of a planned point; empty elsewhere.
    QString TipAt(QPointF at) const;

    // The map as shown (the panel's size; `fallback` while it has none), as a picture and as
    // files; false with the reason in *error.
    QImage Picture(QSize fallback = {1000, 700}) const;
    bool SavePng(const QString& path, QString* error) const;
    bool SaveSvg(const QString& path, QString* error) const;
    // Asks where, through the Save dialog, and saves.
    void SaveDialog();

    QSize sizeHint() const override { return {640, 420}; }

signals:
    void recordClicked(int archiveIndex);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void setView(const LotMapView& view);
    LotMapView shownView(QSize fallback) const;

    LotMapScene scene_;
    LotMapView view_;
    bool fitted_ = true; // the view follows the panel's size until the operator zooms or pans
    int highlighted_ = -1;
    QPointF pressedAt_, lastAt_;
    bool dragging_ = false, pressed_ = false;
};

} // namespace vyz::analysis
