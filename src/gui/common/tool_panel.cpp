/*
 * Builds the tool bar's bevel and its row of button panels as children of the given area, and
 * stretches them to the area's width in Layout. Each button sits in its own 33-pixel panel except
 * copy, open and save, which share one panel. Layout has to run after every width change of the
 * area, because nothing else moves the help and exit panels to the right end.
 */
#include "gui/common/tool_panel.h"

#include <QFrame>
#include <QToolButton>

namespace vyz {

ToolPanel::ToolPanel(QWidget* area, const Buttons& buttons) : area_(area) {
    bevel_ = new QFrame(area);
    bevel_->setFrameStyle(QFrame::HLine | QFrame::Sunken);
    panel_ = new QWidget(area);
    panel_->setObjectName("Panel1");
    // The 400-pixel width holds only until the first Layout call, which sets it to the area's
    // width less 14.
    panel_->setGeometry(8, 4, 400, 33);
    // The buttons show their action's caption as tool tip and accessible name.
    auto button = [](QWidget* parent, int x, QAction* action, const char* name) {
        auto* b = new QToolButton(parent);
        b->setObjectName(name);
        b->setDefaultAction(action);
        b->setAutoRaise(true);
        b->setGeometry(x, 6, 23, 22);
        b->setIconSize(QSize(16, 16));
        b->setFocusPolicy(Qt::NoFocus);
        return b;
    };
    auto panel = [this](const char* name, int x, int width) {
        auto* p = new QWidget(panel_);
        p->setObjectName(name);
        p->setGeometry(x, 0, width, 33);
        return p;
    };
    button(panel("Panel2", 0, 33), 5, buttons.read, "SpeedButtonRead");
    button(panel("Panel5", 33, 33), 5, buttons.screenshot, "SpeedButton2");
    button(panel("Panel3", 66, 33), 5, buttons.print, "SpeedButtonPrint");
    QWidget* p4 = panel("Panel4", 99, 93);
    button(p4, 5, buttons.copyAll, "SpeedButton1");
    button(p4, 33, buttons.open, "SpeedButtonOpen");
    button(p4, 61, buttons.save, "SpeedButtonSave");
    panelRight_ = panel("Panel6", 300, 33);
    button(panelRight_, 5, buttons.help, "SpeedButtonAbout");
    panelExit_ = panel("Panel7", 340, 33);
    button(panelExit_, 5, buttons.exit, "SpeedButtonExit");
}

void ToolPanel::Layout() {
    const int width = area_->width() - 14;
    bevel_->setGeometry(0, 0, area_->width(), 2);
    panel_->setGeometry(8, 4, width, 33);
    // Exit ends flush with the panel's right edge, and help sits 20 pixels to its left. For an
    // area 800 wide the panel is 786 wide, exit goes to 786 − 33 = 753, and help goes to 753 − 33
    // − 20 = 700.
    panelExit_->move(width - panelExit_->width(), 0);
    panelRight_->move(panelExit_->x() - panelRight_->width() - 20, 0);
}

} // namespace vyz
