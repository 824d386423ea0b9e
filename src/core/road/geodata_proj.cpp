// Coordinate systems and transformations through PROJ's C API. Every call has a context of its
// own whose log goes to it rather than to standard error: its errors come back in RoadError,
// worded by the program.
#include "core/road/geodata_backend.h"

#include <cmath>
#include <memory>
#include <proj.h>
#include <strings.h>

namespace vyz::road {

namespace {

// PROJ's own words for a failure come through its log: the last message is kept.
struct Context {
    PJ_CONTEXT* ctx = proj_context_create();
    std::string said;
    Context() {
        proj_log_level(ctx, PJ_LOG_ERROR);
        proj_log_func(ctx, this, [](void* self, int, const char* message) {
            static_cast<Context*>(self)->said = message ? message : "";
        });
    }
    ~Context() { proj_context_destroy(ctx); }
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;
    std::string Error() const {
        if (!said.empty()) return said;
        const char* text = proj_context_errno_string(ctx, proj_context_errno(ctx));
        return text ? text : "";
    }
};

using Object = std::unique_ptr<PJ, decltype(&proj_destroy)>;

// The operator's text as PROJ reads it: a bare number is an EPSG code, and a PROJ string is
// taken as a coordinate system rather than as an operation.
std::string definitionOf(std::string text) {
    const size_t first = text.find_first_not_of(" \t\r\n");
    const size_t last = text.find_last_not_of(" \t\r\n");
    text = first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
    if (!text.empty() && text.find_first_not_of("0123456789") == std::string::npos)
        return "EPSG:" + text;
    if ((text.rfind('+', 0) == 0 || text.rfind("proj=", 0) == 0) &&
        text.find("type=crs") == std::string::npos)
        text += " +type=crs";
    return text;
}

} // namespace

bool DescribeCrsThroughProj(const std::string& text, CrsInfo& out, RoadError& error) {
    const Context c;
    const std::string definition = definitionOf(text);
    Object crs(definition.empty() ? nullptr : proj_create(c.ctx, definition.c_str()), proj_destroy);
    if (!crs || !proj_is_crs(crs.get())) {
        error = {RoadFault::UnknownCrs, text,
                 crs ? std::string("not a coordinate system") : c.Error()};
        return false;
    }
    // PROJ also takes a system's name and matches it loosely ("foo" finds "Amersfoort"): a name
    // must be the system's own.
    const bool named = definition.find_first_of(":+=[{") == std::string::npos;
    const char* own = proj_get_name(crs.get());
    if (named && (!own || strcasecmp(own, definition.c_str()) != 0)) {
        error = {RoadFault::UnknownCrs, text, {}};
        return false;
    }
    // The horizontal part of a compound system, and the system itself of one bound to WGS 84.
    Object horizontal(nullptr, proj_destroy);
    if (proj_get_type(crs.get()) == PJ_TYPE_COMPOUND_CRS)
        horizontal.reset(proj_crs_get_sub_crs(c.ctx, crs.get(), 0));
    if (proj_get_type(horizontal ? horizontal.get() : crs.get()) == PJ_TYPE_BOUND_CRS)
        horizontal.reset(proj_get_source_crs(c.ctx, horizontal ? horizontal.get() : crs.get()));
    PJ* plane = horizontal ? horizontal.get() : crs.get();
    out = {};
    out.projected = proj_get_type(plane) == PJ_TYPE_PROJECTED_CRS;
    if (const char* name = proj_get_name(crs.get())) out.name = name;
    const char* authority = proj_get_id_auth_name(crs.get(), 0);
    const char* code = proj_get_id_code(crs.get(), 0);
    if (authority && code) out.code = std::string(authority) + ":" + code;
    out.definition = out.code.empty() ? definition : out.code;
    Object cs(proj_crs_get_coordinate_system(c.ctx, plane), proj_destroy);
    double factor = 1;
    if (cs &&
        proj_cs_get_axis_info(c.ctx, cs.get(), 0, nullptr, nullptr, nullptr, &factor, nullptr,
                              nullptr, nullptr) &&
        factor > 0)
        out.metresPerUnit = factor;
    return true;
}

namespace {

class ProjTransform final : public CrsTransform {
public:
    ProjTransform(Context* context, PJ* operation) : context_(context), operation_(operation) {}
    ~ProjTransform() override {
        proj_destroy(operation_);
        delete context_;
    }
    ProjTransform(const ProjTransform&) = delete;
    ProjTransform& operator=(const ProjTransform&) = delete;
    void Forward(std::span<Xy> points) const override { run(PJ_FWD, points); }
    void Inverse(std::span<Xy> points) const override { run(PJ_INV, points); }

private:
    void run(PJ_DIRECTION direction, std::span<Xy> points) const {
        if (points.empty()) return;
        proj_trans_generic(operation_, direction, &points[0].x, sizeof(Xy), points.size(),
                           &points[0].y, sizeof(Xy), points.size(), nullptr, 0, 0, nullptr, 0, 0);
        for (Xy& p : points)
            if (!std::isfinite(p.x) || !std::isfinite(p.y) || p.x == HUGE_VAL || p.y == HUGE_VAL)
                p = {NAN, NAN};
    }
    Context* context_;
    PJ* operation_;
};

} // namespace

CrsTransform* TransformThroughProj(const std::string& from, const std::string& to,
                                   RoadError& error) {
    auto c = std::make_unique<Context>();
    const std::string source = definitionOf(from), target = definitionOf(to);
    Object raw(proj_create_crs_to_crs(c->ctx, source.c_str(), target.c_str(), nullptr),
               proj_destroy);
    PJ* normal = raw ? proj_normalize_for_visualization(c->ctx, raw.get()) : nullptr;
    if (!normal) {
        error = {RoadFault::Transform, to, c->Error()};
        return nullptr;
    }
    return new ProjTransform(c.release(), normal);
}

} // namespace vyz::road
