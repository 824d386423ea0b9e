// Paints prepared pages. One code path for every device: the preview widget, the printer and PDF.
#pragma once

#include "core/report/prepared_report.h"
#include "core/report/report_progress.h"

#include <QPageLayout>
#include <QVarLengthArray>

class QPainter;
class QPagedPaintDevice;

namespace vyz::report {

// The frames' lines: a pixel of a 96 dpi screen wide.
inline constexpr double FrameLineMm = 0.265;

// Where the lines of a text object stand in its box `box`, in any unit (y downwards): the start
// of each line's baseline, from the object's alignment, the line height and ascent of its font,
// the inner gaps and the width of each line (`widths`). Returns true when the text overflows the
// box and is to be clipped to it.
bool PlaceLines(const QRectF& box, Qt::Alignment align, const QVarLengthArray<double, 4>& widths,
                double lineHeight, double ascent, double gapX, double gapY,
                QVarLengthArray<QPointF, 4>& origins);

// Paints `page` with its top-left paper corner at the painter's origin. `zoom` 1 paints at the
// device's true size (its logical resolution). `highlight`, when not null, is an object of the
// page to mark (a found text).
void PaintPage(QPainter& painter, const PreparedPage& page, double zoom,
               const PreparedObject* highlight = nullptr);

// The device page layout for `page`: its paper and orientation, no margins (the page's own
// margins are part of its objects' places).
QPageLayout DevicePageLayout(const PageSettings& page);

// Paints pages [from, to] (0-based, inclusive) onto `device`, one device page each, with the
// painter begun and ended here.
enum class PaintResult { Done, Cancelled, DeviceFailed };
PaintResult PaintReport(const PreparedReport& report, QPagedPaintDevice& device, int from, int to,
                        Progress* progress = nullptr);

} // namespace vyz::report
