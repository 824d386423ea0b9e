// The lot map's redraw into a 1000 x 700 picture: a full archive (2677 readings, a third of them
// failing, some without a verdict) within 6 m of a 5 km curved centreline of 501 vertices, with
// the lane's edges, station ticks and a plan of 100 sublots; the whole lot, and zoomed in eight
// times about its middle. Also the reading under the cursor, as hovering asks for it. Runs on
// Qt's offscreen platform unless another one is set.
#include "core/output/lot_map.h"
#include "support/records.h"

#include <QGuiApplication>
#include <QPainter>
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdlib>
#include <cstring>

using namespace vyz;
using namespace vyz::analysis;

namespace {

LotMapScene fullLot() {
    std::vector<road::Xy> vertices;
    for (int k = 0; k < 501; ++k) {
        const double a = -5000.0 / 1500.0 * k / 500;
        vertices.push_back({1500.0 * std::cos(a) - 1500.0, 1500.0 * std::sin(a)});
    }
    LotMapScene scene;
    scene.centreline = road::Centreline::Join({vertices}, 0);
    if (!scene.centreline) std::abort();
    const road::Centreline& line = *scene.centreline;
    scene.leftEdge = OffsetLine(line, -3.5);
    scene.rightEdge = OffsetLine(line, 3.5);
    for (int s = 0; s < 100; ++s) {
        const double station = line.Length() * (s + 0.5) / 100, offset = -3 + 6.0 * (s % 7) / 6;
        scene.planned.push_back({line.PointAt(station, offset), s + 1, station, offset});
    }
    for (int i = 0; i < ArchiveCapacity; ++i) {
        LotMapScene::Reading r;
        const double station = line.Length() * i / ArchiveCapacity;
        const double offset = -6.0 + 12.0 * (i % 97) / 96.0;
        r.at = line.PointAt(station, offset);
        r.archiveIndex = i;
        r.verdict = i % 3 == 0 ? Verdict::Fail : i % 11 == 0 ? Verdict::None : Verdict::Pass;
        r.record = testsupport::MakeRecord(
            {.number = i + 1, .day = 1, .month = 1, .density = 2300.0f + float(i % 50)});
        r.location = line.Locate(r.at);
        scene.readings.push_back(r);
    }
    return scene;
}

const LotMapScene& scene() {
    static const LotMapScene s = fullLot();
    return s;
}

void redraw(benchmark::State& state, double zoom) {
    const QSize size(1000, 700);
    LotMapView view = LotMapView::Fit(scene(), size);
    view = view.Zoomed(zoom, QPointF(500, 350));
    QImage image(size, QImage::Format_RGB32);
    for (auto _ : state) {
        QPainter p(&image);
        PaintLotMap(p, scene(), view, 1);
    }
    state.counters["readings"] = double(scene().readings.size());
}

void redrawWhole(benchmark::State& state) {
    redraw(state, 1);
}
BENCHMARK(redrawWhole)->Unit(benchmark::kMillisecond);

void redrawZoomed(benchmark::State& state) {
    redraw(state, 8);
}
BENCHMARK(redrawZoomed)->Unit(benchmark::kMillisecond);

void readingUnderCursor(benchmark::State& state) {
    const LotMapView view = LotMapView::Fit(scene(), QSize(1000, 700));
    for (auto _ : state)
        benchmark::DoNotOptimize(ReadingAt(scene(), view, QPointF(500, 350)));
}
BENCHMARK(readingUnderCursor)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
