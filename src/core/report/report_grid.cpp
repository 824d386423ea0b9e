/*
 * Turns a prepared report into a grid of columns and rows for the exporters. The first pass
 * collects every object's left and right edge, measured from the left margin, keeps them sorted
 * and unique, and merges edges closer than the tolerance. The gaps between neighbouring edges
 * become the column widths. The second pass makes one GridRow per band, with cells running from
 * the object's left edge index to its right, sorted by column. Both passes remember the last place
 * seen at each object index, so the repeated bands are worked out only once.
 */
#include "core/report/report_grid.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vyz::report {
namespace {

// Edges closer than this are one edge.
constexpr double EdgeTolerance = 0.05;

// Finds the first edge not below x − 0.05, so x lands on a merged edge within the tolerance: with
// edges 0, 20, 50, x = 19.97 gives index 1.
int edgeIndex(const QVector<double>& edges, double x) {
    const auto it = std::lower_bound(edges.begin(), edges.end(), x - EdgeTolerance);
    return int(it - edges.begin());
}

} // namespace

// A column past the last one gives the full width of the grid.
double ReportGrid::ColumnLeftMm(int column) const {
    double x = 0;
    for (int c = 0; c < column && c < columnWidthsMm.size(); ++c)
        x += columnWidthsMm[c];
    return x;
}

// pageCount is set before the empty check, so an empty report gives 0 pages, no columns and no
// rows.
ReportGrid BuildGrid(const PreparedReport& report) {
    ReportGrid grid;
    grid.pageCount = int(report.pages.size());
    if (report.pages.isEmpty()) return grid;
    grid.page = report.pages.first().page;

    // The bands repeat their objects' places: what an object's place gives is worked out once
    // for its place in the band.
    struct Place {
        // Starting at NaN makes the first same() call always false, because NaN equals nothing.
        double left = std::numeric_limits<double>::quiet_NaN(), right = left;
        int first = 0, last = 0;
        bool same(double l, double r) {
            if (l == left && r == right) return true;
            left = l, right = r;
            return false;
        }
    };
    // The distinct edges in order (a report has a few dozen among its many objects), then
    // those closer than the tolerance taken as one: the first of them stands.
    QVector<double> raw;
    auto note = [&raw](double x) {
        const auto it = std::lower_bound(raw.begin(), raw.end(), x);
        if (it == raw.end() || *it != x) raw.insert(it, x);
    };
    {
        QVector<Place> seen;
        for (const PreparedPage& page : report.pages)
            for (const PreparedBand& band : page.bands) {
                if (seen.size() < band.objects.size()) seen.resize(band.objects.size());
                for (qsizetype i = 0; i < band.objects.size(); ++i) {
                    const QRectF& r = band.objects[i].rectMm;
                    const double left = r.left() - page.page.marginsMm.left();
                    const double right = r.right() - page.page.marginsMm.left();
                    if (seen[i].same(left, right)) continue;
                    note(left);
                    note(right);
                }
            }
    }
    QVector<double> edges;
    // Each edge is compared with the last edge kept, not with its raw neighbour: 0, 20, 20.03, 50
    // give edges 0, 20, 50 and columns 20 and 30.
    for (double x : raw)
        if (edges.isEmpty() || x - edges.last() > EdgeTolerance) edges.append(x);
    for (int i = 1; i < edges.size(); ++i)
        grid.columnWidthsMm.append(edges[i] - edges[i - 1]);

    QVector<Place> places;
    for (int p = 0; p < report.pages.size(); ++p) {
        const PreparedPage& page = report.pages[p];
        for (const PreparedBand& band : page.bands) {
            GridRow row{p, band.kind, band.heightMm, {}};
            row.cells.reserve(band.objects.size());
            if (places.size() < band.objects.size()) places.resize(band.objects.size());
            for (qsizetype i = 0; i < band.objects.size(); ++i) {
                const PreparedObject& o = band.objects[i];
                const double left = o.rectMm.left() - page.page.marginsMm.left();
                const double right = o.rectMm.right() - page.page.marginsMm.left();
                Place& place = places[i];
                if (!place.same(left, right)) {
                    place.first = edgeIndex(edges, left);
                    place.last = edgeIndex(edges, right);
                }
                // An object whose edges fall on the same index still spans one column.
                row.cells.append(GridCell{place.first, std::max(1, place.last - place.first), &o});
            }
            std::sort(row.cells.begin(), row.cells.end(),
                      [](const GridCell& a, const GridCell& b) { return a.column < b.column; });
            grid.rows.append(std::move(row));
        }
    }
    return grid;
}

} // namespace vyz::report
