// The one message box of the program: warnings, errors, questions. Header only: the small area of
// what every part with widgets shares (the report's preview, the viewer, the analysis, the shell),
// above the platform layer, which links no widgets.
#pragma once

#include "core/record/lang_texts.h"

#include <QMessageBox>

namespace vyz {

// Shows a box modal for the whole program, as QMessageBox's own warning() and the like do, and
// returns the button pressed.
inline QMessageBox::StandardButton
ShowMessageBox(QWidget* parent, QMessageBox::Icon icon, const QString& caption, const QString& text,
               QMessageBox::StandardButtons buttons = QMessageBox::Ok,
               QMessageBox::StandardButton defaultButton = QMessageBox::NoButton) {
    QMessageBox box(icon, caption, text, buttons, parent);
    if (defaultButton != QMessageBox::NoButton) box.setDefaultButton(defaultButton);
    box.setWindowModality(Qt::ApplicationModal);
    return QMessageBox::StandardButton(box.exec());
}

// A warning under the program's title, in the language of the moment.
inline void ShowWarning(QWidget* parent, const QString& text) {
    ShowMessageBox(parent, QMessageBox::Warning, QString::fromUtf8(AppTitle()), text);
}

} // namespace vyz
