// Speed of the road's computations on the sizes that occur: the stations and offsets of a full
// archive (2677 records) beside a 5 km curved centreline of 501 vertices and of 10,000 vertices,
// a sampling plan of 100 sublots, and importing a centreline of 10,000 vertices from GeoJSON
// (the first import also registers GDAL's drivers).
#include "core/road/road_frame.h"
#include "support/records.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cmath>
#include <fstream>

using namespace vyz;
using namespace vyz::road;

namespace {

QTemporaryDir& folder() {
    static QTemporaryDir dir;
    return dir;
}

// A GeoJSON curve of `vertices` vertices over 5 km near Moscow (radius 1500 m), in degrees.
std::string curveFile(int vertices) {
    const std::string path =
        folder().filePath(QString("curve%1.geojson").arg(vertices)).toStdString();
    std::ofstream out(path);
    out.precision(12);
    out << "{\"type\":\"LineString\",\"coordinates\":[";
    for (int k = 0; k < vertices; ++k) {
        const double a = -5000.0 / 1500.0 * k / (vertices - 1);
        const double x = 1500.0 * std::cos(a) - 1500.0, y = 1500.0 * std::sin(a);
        out << (k ? "," : "") << "[" << 37.6 + x / 62700.0 << "," << 55.75 + y / 111300.0 << "]";
    }
    out << "]}\n";
    return path;
}

RoadFrame frameOf(int vertices) {
    RoadError error;
    std::optional<RoadFrame> frame = RoadFrame::Open(curveFile(vertices), {}, 0, error);
    if (!frame) std::abort();
    return std::move(*frame);
}

// A full archive spread along the line, up to 6 m either side.
std::vector<ArchiveRecord> archiveAlong(const RoadFrame& frame) {
    std::vector<Xy> metres;
    for (int i = 0; i < ArchiveCapacity; ++i)
        metres.push_back(frame.Line().PointAt(frame.Line().Length() * i / ArchiveCapacity,
                                              -6.0 + 12.0 * (i % 97) / 96.0));
    std::vector<ArchiveRecord> records;
    int number = 1;
    for (const LatLon& p : frame.ToWgs84(metres))
        records.push_back(
            testsupport::MakeRecord({.number = number++,
                                     .day = 1,
                                     .month = 1,
                                     .latitude = testsupport::CoordinateField(p.latitude),
                                     .longitude = testsupport::CoordinateField(p.longitude)}));
    return records;
}

void stations(benchmark::State& state) {
    const RoadFrame frame = frameOf(int(state.range(0)));
    const std::vector<ArchiveRecord> records = archiveAlong(frame);
    for (auto _ : state)
        benchmark::DoNotOptimize(frame.Locate(records));
    state.counters["records"] = double(records.size());
}
BENCHMARK(stations)->Arg(501)->Arg(10000)->Unit(benchmark::kMillisecond);

void plan100(benchmark::State& state) {
    const RoadFrame frame = frameOf(501);
    PlanRequest request;
    request.sublots = 100;
    request.stripFrom = -3.5;
    request.stripTo = 3.5;
    request.clearFrom = request.clearTo = 0.3;
    SamplingPlan plan;
    RoadError error;
    for (auto _ : state) {
        ++request.seed;
        benchmark::DoNotOptimize(frame.Plan(request, plan, error));
    }
}
BENCHMARK(plan100)->Unit(benchmark::kMicrosecond);

void import10000(benchmark::State& state) {
    const std::string path = curveFile(10000);
    RoadError error;
    for (auto _ : state)
        benchmark::DoNotOptimize(RoadFrame::Open(path, {}, 0, error));
}
// The first import alone (GDAL registers its drivers then), and then as usual.
BENCHMARK(import10000)->Name("import10000/first")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(import10000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
