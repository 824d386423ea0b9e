#include "gui/common/status_button.h"

#include <QPainter>
#include <QStyle>

namespace vyz {

StatusButton::StatusButton(QWidget* parent) : QPushButton(parent) {}

void StatusButton::SetMessage(const QString& text) {
    setText(text);
    setShortcut(QKeySequence()); // drops the mnemonic shortcut setText took from an "&"
    setAccessibleName(text);     // read out as it stands, not with the "&" removed
}

void StatusButton::paintEvent(QPaintEvent*) {
    // Only the text, 2 pixels from the left, over the status bar: no button face or frame, pressed
    // or not. Painted here rather than through a style sheet, whose style made the window's first
    // frame come about a millisecond later. Drawn without the mnemonic flags, so "&" is an
    // ordinary character.
    QPainter painter(this);
    style()->drawItemText(&painter, rect().adjusted(2, 0, 0, 0),
                          Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, palette(),
                          isEnabled(), text(), QPalette::ButtonText);
}

} // namespace vyz
