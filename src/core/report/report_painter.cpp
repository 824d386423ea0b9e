/*
 * Paints prepared pages by turning each object's millimetre rectangle into device units and then
 * drawing, in this order, the highlight, the picture, the text lines and the frame. PlaceLines
 * finds each line's baseline start and reports whether the text overflows, so PaintPage clips only
 * then. PaintReport walks a range of pages on a paged device. It gives each device page the paper
 * of its own prepared page and reports progress after every page.
 */
#include "core/report/report_painter.h"

#include "core/report/report_fonts.h"

#include <QFontMetricsF>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QVarLengthArray>
#include <optional>

namespace vyz::report {

bool PlaceLines(const QRectF& box, Qt::Alignment align, const QVarLengthArray<double, 4>& widths,
                double lineHeight, double ascent, double gapX, double gapY,
                QVarLengthArray<QPointF, 4>& origins) {
    const double block = lineHeight * widths.size();
    // Top alignment keeps the gap and so does bottom alignment, while vertical centring ignores
    // gapY. Example: box top 0, height 40, two lines of height 12 give a block of 24, and centring
    // puts y at 8. Each origin is y plus the ascent.
    double y = box.top() + gapY;
    if (align & Qt::AlignVCenter)
        y = box.top() + (box.height() - block) / 2;
    else if (align & Qt::AlignBottom)
        y = box.bottom() - gapY - block;
    // Clipping costs time on every device; only a text that overflows its box needs it.
    bool clipped = block > box.height();
    origins.clear();
    for (const double w : widths) {
        double x = box.left() + gapX;
        if (align & Qt::AlignHCenter)
            x = box.left() + (box.width() - w) / 2;
        else if (align & Qt::AlignRight)
            x = box.right() - gapX - w;
        // A single line wider than the box is also enough to clip.
        clipped = clipped || w > box.width();
        origins.append(QPointF(x, y + ascent));
        y += lineHeight;
    }
    return clipped;
}

void PaintPage(QPainter& painter, const PreparedPage& page, double zoom,
               const PreparedObject* highlight) {
    QPaintDevice* device = painter.device();
    // Device units per millimetre are zoom times dots per inch over 25.4. At 96 dpi and zoom 1
    // this is about 3.78, so the 0.265 mm frame comes to about one pixel, and std::max never lets
    // it fall below one.
    const double pxPerMm = zoom * device->logicalDpiX() / 25.4;
    const double pyPerMm = zoom * device->logicalDpiY() / 25.4;
    auto toDevice = [&](const QRectF& mm) {
        return QRectF(mm.left() * pxPerMm, mm.top() * pyPerMm, mm.width() * pxPerMm,
                      mm.height() * pyPerMm);
    };
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    QPen framePen(Qt::black, std::max(1.0, FrameLineMm * pxPerMm));
    framePen.setJoinStyle(Qt::MiterJoin);
    TextStyle lastStyle;
    QFont font;
    std::optional<QFontMetricsF> fm;
    const double gapX = GapXMm * pxPerMm, gapY = GapYMm * pyPerMm;
    for (const PreparedBand& band : page.bands) {
        for (const PreparedObject& o : band.objects) {
            const QRectF r = toDevice(o.rectMm);
            if (&o == highlight) painter.fillRect(r, QColor(255, 230, 0, 160));
            if (!o.picture.isNull()) {
                painter.save();
                painter.setRenderHint(QPainter::SmoothPixmapTransform);
                painter.drawImage(r, o.picture);
                painter.restore();
            }
            // The font and metrics are rebuilt only when the style differs from the previous
            // object's style. An empty fm forces a build for the first object, so the default
            // lastStyle is never trusted.
            if (!fm || !(o.style == lastStyle)) {
                font = MakeFont(o.style, zoom);
                lastStyle = o.style;
                painter.setFont(font);
                fm.emplace(font, device);
            }
            painter.setPen(o.style.color);
            QVarLengthArray<double, 4> widths;
            for (int i = 0; i < o.lines.size(); ++i)
                // Unhinted widths scale with the resolution: the width measured once holds here.
                widths.append(i < o.lineWidthsMm.size() ? o.lineWidthsMm[i] * pxPerMm
                                                        : fm->horizontalAdvance(o.lines[i]));
            QVarLengthArray<QPointF, 4> origins;
            const bool clipped = PlaceLines(r, o.style.align, widths, fm->height(), fm->ascent(),
                                            gapX, gapY, origins);
            if (clipped) {
                // The save/restore pair keeps this object's clip from reaching the objects painted
                // after it.
                painter.save();
                painter.setClipRect(r);
            }
            for (int i = 0; i < o.lines.size(); ++i)
                painter.drawText(origins[i], o.lines[i]);
            if (clipped) painter.restore();
            // The frame is drawn last, over the text, with a pen at least one device unit wide.
            if (o.style.frame) {
                painter.setPen(framePen);
                painter.setBrush(Qt::NoBrush);
                painter.drawRect(r);
            }
        }
    }
    painter.restore();
}

QPageLayout DevicePageLayout(const PageSettings& page) {
    // paperMm is already turned, so the shorter side is taken as the width and the orientation is
    // passed on separately. Example: 297x210 in landscape becomes a 210x297 page size with
    // Landscape.
    const double w = std::min(page.paperMm.width(), page.paperMm.height());
    const double h = std::max(page.paperMm.width(), page.paperMm.height());
    return QPageLayout(QPageSize(QSizeF(w, h), QPageSize::Millimeter), page.orientation,
                       QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
}

PaintResult PaintReport(const PreparedReport& report, QPagedPaintDevice& device, int from, int to,
                        Progress* progress) {
    // The range is clamped to the pages that exist. An empty report makes `to` equal -1, so from >
    // to and nothing is painted.
    from = std::max(from, 0);
    to = std::min(to, int(report.pages.size()) - 1);
    if (from > to) return PaintResult::DeviceFailed;
    if (progress) progress->Begin(to - from + 1);
    // The first page's layout is set before begin and each later one before newPage, so every
    // device page gets its own page's paper.
    device.setPageLayout(DevicePageLayout(report.pages[from].page));
    QPainter painter;
    if (!painter.begin(&device)) return PaintResult::DeviceFailed;
    for (int i = from; i <= to; ++i) {
        if (i > from) {
            device.setPageLayout(DevicePageLayout(report.pages[i].page));
            device.newPage();
        }
        PaintPage(painter, report.pages[i], 1.0);
        // Step gets the count of pages done, starting at 1. On cancel the painter is ended and the
        // pages already painted stay on the device.
        if (progress && !progress->Step(i - from + 1)) {
            painter.end();
            return PaintResult::Cancelled;
        }
    }
    return painter.end() ? PaintResult::Done : PaintResult::DeviceFailed;
}

} // namespace vyz::report
