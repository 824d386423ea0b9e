/*
 * Hands out the office exporters: the linked-in set when the build has one, otherwise the set of
 * the loaded module. Routes the three public office exports through whichever set is found. The
 * module is loaded once under a mutex and kept in an atomic pointer; a failed load is not
 * remembered.
 */
#include "core/report/office_formats.h"

#include "core/platform/program_module.h"
#include "core/report/export_support.h"

#include <atomic>
#include <mutex>

namespace vyz::report {
namespace {

std::mutex loading;
std::atomic<const OfficeExporters*> loaded{nullptr};

const OfficeExporters* Load(QString* error) {
    return static_cast<const OfficeExporters*>(LoadProgramModule(
        OfficeModuleName, OfficeModuleEntry,
        [](const void* offered) {
            const auto* exporters = static_cast<const OfficeExporters*>(offered);
            // A module built with another ABI number or another PreparedReport size is refused
            // rather than called.
            return exporters->abi == OfficeAbi && exporters->reportSize == sizeof(PreparedReport);
        },
        error));
}

} // namespace

const OfficeExporters* Office(QString* error) {
    // The weak symbol's address is non-null only when the exporters are linked into this binary.
    if (&LinkedOffice) return &LinkedOffice;
    if (const OfficeExporters* ready = loaded.load()) return ready;
    const std::lock_guard lock(loading);
    // Checked again under the lock so that two threads never both load the module; a null result
    // leaves the pointer null, so the next call tries the load again.
    if (!loaded.load()) loaded = Load(error);
    return loaded.load();
}

namespace {

ExportResult Through(ExportFunction OfficeExporters::*which, const PreparedReport& report,
                     const QString& path, Progress* progress) {
    QString error;
    const OfficeExporters* office = Office(&error);
    if (!office) return detail::Failed(error);
    // The member pointer picks which of the three exporters runs.
    return (office->*which)(report, path, progress);
}

} // namespace

ExportResult OfficeXlsx(const PreparedReport& report, const QString& path, Progress* progress) {
    return Through(&OfficeExporters::xlsx, report, path, progress);
}

ExportResult OfficeOds(const PreparedReport& report, const QString& path, Progress* progress) {
    return Through(&OfficeExporters::ods, report, path, progress);
}

ExportResult OfficeOdt(const PreparedReport& report, const QString& path, Progress* progress) {
    return Through(&OfficeExporters::odt, report, path, progress);
}

} // namespace vyz::report
