/*
 * Keeps the engine's interface texts in one table that starts as a copy of the built-in English
 * texts and is shared by the three functions below. LoadLanguageFile lays a file's lines over a
 * copy of that table and swaps the copy in. Tr looks a key up and falls back to the key itself.
 * ResetLanguage copies the built-in table back. Only keys of the built-in table can be given a
 * text, so that table fixes the set of keys.
 */
#include "core/report/report_language.h"

#include <QFile>
#include <QHash>

namespace vyz::report {
namespace {

// The built-in texts: the engine's own, in English.
const QHash<QString, QString>& builtIn() {
    static const QHash<QString, QString> texts = {
        {"Preview", "Preview"},
        {"Print", "Print"},
        {"Open", "Open"},
        {"Save", "Save"},
        {"Export", "Export"},
        {"ZoomIn", "Zoom in"},
        {"ZoomOut", "Zoom out"},
        {"PageWidth", "Page width"},
        {"WholePage", "Whole page"},
        {"Find", "Find"},
        {"FindNext", "Find next"},
        {"FindText", "Text to find:"},
        {"NotFound", "Text not found."},
        {"PageSetup", "Page setup"},
        {"FirstPage", "First page"},
        {"PriorPage", "Previous page"},
        {"NextPage", "Next page"},
        {"LastPage", "Last page"},
        {"Close", "Close"},
        {"PageOf", "Page %1 of %2"},
        {"ExportText", "Plain text"},
        {"ExportXlsx", "Excel workbook"},
        {"ExportPdf", "PDF file"},
        {"ExportHtml", "HTML file"},
        {"ExportRtf", "RTF file"},
        {"ExportOds", "OpenDocument spreadsheet"},
        {"ExportOdt", "OpenDocument text"},
        {"PreparedFiles", "Prepared reports"},
        {"AllFiles", "All files"},
        {"Exporting", "Exporting..."},
        {"Printing", "Printing..."},
        {"Cancel", "Cancel"},
        {"ExportFailed", "The report could not be exported to %1:\n%2"},
        {"SaveFailed", "The report could not be saved to %1:\n%2"},
        {"OpenFailed", "The file %1 could not be opened as a prepared report:\n%2"},
        {"PrintFailed", "The report could not be printed."},
    };
    return texts;
}

QHash<QString, QString>& current() {
    // A function-local static, filled from builtIn() on the first call of any of the three
    // functions.
    static QHash<QString, QString> texts = builtIn();
    return texts;
}

} // namespace

void LoadLanguageFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return;
    // The file is read into a copy, and the copy replaces the table only at the end, so a file
    // that cannot be opened changes nothing.
    QHash<QString, QString> texts = current();
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
        const int eq = line.indexOf(QLatin1Char('='));
        // A negative result (no "=") and 0 (an empty key before "=") both skip the line.
        if (eq <= 0) continue;
        const QString key = line.left(eq).trimmed();
        // Keys the built-in table lacks are dropped, so a file can never add keys.
        if (!builtIn().contains(key)) continue;
        QString text = line.mid(eq + 1).trimmed();
        // The two characters backslash and n become a real line break, so a line such as
        // "SaveFailed=Not saved to %1:\n%2" keeps its two-line form.
        text.replace(QStringLiteral("\\n"), QStringLiteral("\n"));
        texts.insert(key, text);
    }
    current() = std::move(texts);
}

QString Tr(const char* key) {
    const QString k = QString::fromLatin1(key);
    const auto it = current().constFind(k);
    // An unknown key comes back as itself: Tr("Missing") gives "Missing".
    return it != current().constEnd() ? *it : k;
}

void ResetLanguage() {
    current() = builtIn();
}

} // namespace vyz::report
