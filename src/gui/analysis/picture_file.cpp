/*
 * Asks for a file name in a Save dialog and calls the given writer with the chosen path and
 * format. The starting folder is kept in a static across calls and starts at the documents folder.
 * The format comes from the name's suffix first and from the chosen filter second, and a missing
 * suffix is added. A writer failure is reported in a warning box together with its reason.
 */
#include "gui/analysis/picture_file.h"

#include "core/platform/text_string.h"
#include "core/quality/analysis_texts.h"
#include "core/record/lang_texts.h"
#include "gui/common/message_box.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>

namespace vyz::analysis {

void SavePicture(QWidget* parent, const TextPair& title, const PictureWriter& save) {
    static QString lastFolder;
    if (lastFolder.isEmpty())
        lastFolder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const QString png = Text(text::PngFilter), svg = Text(text::SvgFilter);
    QString filter = png;
    // PNG is the preselected filter, and the dialog writes the chosen one back into filter.
    QString path = QFileDialog::getSaveFileName(parent, Text(title), lastFolder,
                                                png + QStringLiteral(";;") + svg, &filter);
    if (path.isEmpty()) return;
    // A ".svg" name always means SVG. The SVG filter means SVG only when the name does not end in
    // ".png", so "map.png" with the SVG filter is still saved as PNG.
    const bool asSvg =
        path.endsWith(QLatin1String(".svg"), Qt::CaseInsensitive) ||
        (filter == svg && !path.endsWith(QLatin1String(".png"), Qt::CaseInsensitive));
    // A suffix is appended only when the name has none; an unrelated suffix is kept as typed.
    if (QFileInfo(path).suffix().isEmpty())
        path += asSvg ? QStringLiteral(".svg") : QStringLiteral(".png");
    // The folder is remembered before writing, so it is kept even when the write fails.
    lastFolder = QFileInfo(path).absolutePath();
    QString error;
    if (!save(path, asSvg, &error))
        ShowMessageBox(parent, QMessageBox::Warning, QString::fromUtf8(AppTitle()),
                       Text(text::SaveFailed).arg(path) + QLatin1Char('\n') + error);
}

} // namespace vyz::analysis
