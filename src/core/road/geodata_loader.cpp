/*
 * Finds the geodata function table: the linked one when present, else a program module loaded
 * once, guarded by a mutex and published through an atomic.
 */
#include "core/road/geodata.h"

#include "core/platform/program_module.h"

#include <atomic>
#include <mutex>

namespace vyz::road {

namespace {

std::mutex loading;
std::atomic<const GeodataModule*> loaded{nullptr};

// The module is taken only if its table's version number and the sizes of all three shared structs
// match this build's; otherwise `error` names the module and the loader's reason.
const GeodataModule* Load(RoadError& error) {
    QString why;
    const void* module = LoadProgramModule(
        GeodataModuleName, GeodataModuleEntry,
        [](const void* offered) {
            const auto* m = static_cast<const GeodataModule*>(offered);
            return m->abi == GeodataAbi && m->lineFileSize == sizeof(LineFile) &&
                   m->crsInfoSize == sizeof(CrsInfo) && m->errorSize == sizeof(RoadError);
        },
        &why);
    if (!module) error = {RoadFault::ModuleMissing, GeodataModuleName, why.toStdString()};
    return static_cast<const GeodataModule*>(module);
}

} // namespace

const GeodataModule* Geodata(RoadError& error) {
    // A non-null address of the linked table means no module is loaded. A failed load leaves
    // `loaded` null, so the next call tries again under the lock. `error` is written only on
    // failure.
    if (&LinkedGeodata) return &LinkedGeodata;
    if (const GeodataModule* ready = loaded.load()) return ready;
    const std::lock_guard lock(loading);
    if (!loaded.load()) loaded = Load(error);
    return loaded.load();
}

} // namespace vyz::road
