/*
 * Exporters are found through the ExportFormats table, and their bytes reach the target through
 * the staged writer. StagedTarget opens its staging file when constructed and commits it later;
 * PageSteps reports progress once per page as grid rows pass; XmlEscape and Mm format text and
 * lengths for XML.
 */
#include "core/report/export_support.h"

#include "core/platform/staged_write.h"

#include <QFile>

namespace vyz::report {

const ExportFormatEntry& ExportFormatOf(ExportFormat format) {
    // Linear search; a value with no entry falls back to the first entry.
    for (const ExportFormatEntry& entry : ExportFormats)
        if (entry.format == format) return entry;
    return ExportFormats[0]; // every value of the enumeration has its entry
}

QString ExportSuffix(ExportFormat format) {
    return QString::fromLatin1(ExportFormatOf(format).suffix);
}

ExportResult ExportReport(ExportFormat format, const PreparedReport& report, const QString& path,
                          Progress* progress) {
    // An empty report is refused here, before any exporter runs.
    if (report.IsEmpty()) return detail::Failed(QStringLiteral("the report has no pages"));
    return ExportFormatOf(format).exporter(report, path, progress);
}

namespace detail {

StagedTarget::StagedTarget(const QString& target) : file_(QFile::encodeName(target).toStdString()) {
    // On failure path_ stays empty, so ok() is false, and error_ holds the system's message.
    if (file_.Create())
        path_ = QFile::decodeName(file_.StagingPath().c_str());
    else
        error_ = SystemErrorText(file_.Error());
}

bool StagedTarget::Commit(QString* error) {
    // Commit is tried only after AdoptWritten succeeds.
    if (file_.AdoptWritten() && file_.Commit()) return true;
    if (error) *error = SystemErrorText(file_.Error());
    return false;
}

ExportResult WriteWholeFile(const QString& path, const QByteArray& bytes) {
    QString error;
    if (!WriteStaged(path, bytes, &error)) return Failed(error);
    return {};
}

ExportResult Failed(const QString& error) {
    return {ExportResult::Failed, error};
}
ExportResult Cancelled() {
    return {ExportResult::Cancelled, {}};
}

PageSteps::PageSteps(Progress* progress, int pages) : progress_(progress) {
    if (progress_) progress_->Begin(pages);
}

bool PageSteps::AtRow(const GridRow& row) {
    // Rows of one page pass without a call; page_ starts at -1, so the first row always steps.
    if (row.page == page_) return true;
    page_ = row.page;
    // Step gets the page index itself: the first page gives Step(0).
    return !progress_ || progress_->Step(row.page);
}

QString XmlEscape(const QString& text) {
    // What Qt's toHtmlEscaped gives, in runs between the characters it replaces.
    QString out;
    // Start of the text not yet copied. For "a<b": at i=1 out becomes "a&lt;" and run=2, then "b"
    // follows.
    qsizetype run = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        const char* entity = c == '<'   ? "&lt;"
                             : c == '>' ? "&gt;"
                             : c == '&' ? "&amp;"
                             : c == '"' ? "&quot;"
                                        : nullptr;
        if (!entity) continue;
        out += QStringView(text).mid(run, i - run);
        out += QLatin1String(entity);
        run = i + 1;
    }
    // Nothing replaced: the input is returned without building a copy.
    if (run == 0) return text;
    out += QStringView(text).mid(run);
    return out;
}

QString Mm(double mm) {
    // Always two decimals: 16 gives "16.00mm".
    return QString::number(mm, 'f', 2) + QStringLiteral("mm");
}

} // namespace detail
} // namespace vyz::report
