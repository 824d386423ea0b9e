// The main window's tool bar: a bevel under the menu and a row of flat buttons in panels, the
// help and exit buttons kept at the right end as the window's width changes.
#pragma once

#include <QWidget>

class QAction;
class QFrame;

namespace vyz {

class ToolPanel {
public:
    struct Buttons {
        QAction *read, *screenshot, *print, *copyAll, *open, *save, *help, *exit;
    };
    ToolPanel(QWidget* area, const Buttons& buttons);
    void Layout(); // after the area's width changed

private:
    QWidget* area_;
    QFrame* bevel_;
    QWidget* panel_;      // Panel1
    QWidget* panelRight_; // Panel6 (help)
    QWidget* panelExit_;  // Panel7 (exit)
};

} // namespace vyz
