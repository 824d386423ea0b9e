/*
 * Docks tool windows to their main window. Each ToolWindowDock filters its tool window's move,
 * resize and show events, recomputes the state with ComputeDockState and restarts a one-second
 * timer. When the timer fires on a docked window, SnapGeometry gives the flush bounds and
 * PlaceTool moves there, marking the move as its own so the filter skips the events it causes.
 * WindowPlacement walks the file-wide registry on each main-window move so docked windows follow
 * by the same offset.
 */
#include "shell/docking.h"

#include "shell/window_system.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QWidget>
#include <cstdlib>
#include <utility>

namespace vyz {

namespace {

bool Touch(int a, int b) {
    return std::abs(a - b) < SnapDistance;
}

// Docks add themselves here when built, but only where windows can be placed, and remove
// themselves when destroyed.
std::vector<ToolWindowDock*>& docks() {
    static std::vector<ToolWindowDock*> list;
    return list;
}

// How long a move of our own may take to be reported before the window's moves count as the
// operator's again (a window manager may place the window elsewhere than asked).
constexpr int PlacingGraceMs = 500;

} // namespace

int ComputeDockState(const QRect& tool, const QRect& main) {
    const int l = tool.x(), t = tool.y(), w = tool.width(), h = tool.height();
    const int L = main.x(), T = main.y(), W = main.width(), H = main.height();
    int state;
    // Example: a 100×50 tool at (0,0) beside a 200×100 main window at (0,55). The tool's bottom,
    // 50, is 5 from the main window's top, 55, so the state is DockAbove. The left edges are both
    // 0, which adds DockFirstAligned; the right edges, 100 and 200, are not aligned. The result is
    // 0x84.
    if (Touch(t + h, T))
        state = DockAbove;
    else if (Touch(t, T + H))
        state = DockBelow;
    else if (Touch(l + w, L))
        state = DockLeft;
    else if (Touch(l, L + W))
        state = DockRight;
    else
        return 0;
    // Sides 2 and 3 are left and right, so overlap and alignment are checked vertically. A tool on
    // the line of an edge but wholly past its ends stays free.
    if ((state & DockSideMask) >= 2) {
        if (t + h < T || t > T + H) return 0;
        if (Touch(t, T)) state |= DockFirstAligned;
        if (Touch(t + h, T + H)) state |= DockSecondAligned;
    } else {
        if (l + w < L || l > L + W) return 0;
        if (Touch(l, L)) state |= DockFirstAligned;
        if (Touch(l + w, L + W)) state |= DockSecondAligned;
    }
    return state;
}

QRect SnapGeometry(const QRect& tool, const QRect& main, int dockState) {
    if (!(dockState & DockDocked)) return tool;
    QRect r = tool;
    const int L = main.x(), T = main.y(), W = main.width(), H = main.height();
    const bool first = dockState & DockFirstAligned;
    const bool second = dockState & DockSecondAligned;
    switch (dockState & DockSideMask) {
    case 0:
        r.moveTop(T - r.height());
        break;
    case 1:
        r.moveTop(T + H);
        break;
    case 2:
        r.moveLeft(L - r.width());
        break;
    case 3:
        r.moveLeft(L + W);
        break;
    }
    // setWidth and setHeight keep the left and top edges, so after moveLeft or moveTop the stretch
    // spans the whole main edge.
    if ((dockState & DockSideMask) < 2) {
        if (first) {
            r.moveLeft(L);
            if (second) r.setWidth(W);
        } else if (second) {
            r.moveLeft(L + W - r.width());
        }
    } else {
        if (first) {
            r.moveTop(T);
            if (second) r.setHeight(H);
        } else if (second) {
            r.moveTop(T + H - r.height());
        }
    }
    return r;
}

QRect OuterBounds(const QWidget* window) {
    return window->frameGeometry();
}

ToolWindowDock::ToolWindowDock(QWidget* toolWindow, QWidget* mainWindow)
    : QObject(toolWindow), tool_(toolWindow), main_(mainWindow) {
    if (!WindowsPlaceable()) return; // never docked: the window stays where it was put
    timer_.setInterval(1000);
    connect(&timer_, &QTimer::timeout, this, &ToolWindowDock::TimerSaveFormParamTimer);
    timer_.start();
    tool_->installEventFilter(this);
    docks().push_back(this);
}

ToolWindowDock::~ToolWindowDock() {
    std::erase(docks(), this);
}

const std::vector<ToolWindowDock*>& ToolWindowDock::All() {
    return docks();
}

// Stopping first makes the wait count again from now, so the snap comes a second after the last
// move.
void ToolWindowDock::RestartTimer() {
    timer_.stop();
    timer_.setInterval(1000);
    timer_.start();
}

void ToolWindowDock::CheckDockedState() {
    RestartTimer();
    dockState_ = ComputeDockState(OuterBounds(tool_), OuterBounds(main_));
}

void ToolWindowDock::PlaceTool(const QRect& outer) {
    const QRect now = OuterBounds(tool_);
    if (outer == now) return;
    placing_ = outer;
    placingSince_.start();
    if (outer.size() != now.size()) {
        // The frame adds the same to the width and height of any size of the window.
        tool_->resize(tool_->size() + outer.size() - now.size());
    }
    tool_->move(outer.topLeft());
}

void ToolWindowDock::TimerSaveFormParamTimer() {
    // A free window leaves the timer running, so the check repeats every second. A docked one
    // stops it until CheckDockedState or FollowMainWindow restarts it.
    if (dockState_ == 0) return;
    timer_.stop();
    PlaceTool(SnapGeometry(OuterBounds(tool_), OuterBounds(main_), dockState_));
}

void ToolWindowDock::FollowMainWindow(const QPoint& offset) {
    RestartTimer();
    if (dockState_ != 0) {
        const QRect now = OuterBounds(tool_);
        PlaceTool(now.translated(offset));
    } else {
        CheckDockedState();
    }
}

bool ToolWindowDock::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (watched == tool_ &&
        (type == QEvent::Move || type == QEvent::Resize || type == QEvent::Show) &&
        tool_->isVisible()) {
        // These events come from our own PlaceTool. The event with the asked bounds ends the wait.
        // Others within the grace time, such as a resize reported before the move, are ignored.
        // After the grace time the window manager's placement counts as the operator's.
        if (placing_) {
            if (OuterBounds(tool_) == *placing_) {
                placing_.reset();
                return false;
            }
            if (placingSince_.elapsed() < PlacingGraceMs) return false;
            placing_.reset();
        }
        CheckDockedState();
    }
    return QObject::eventFilter(watched, event);
}

WindowPlacement::WindowPlacement(QWidget* mainWindow) : QObject(mainWindow), main_(mainWindow) {}

void WindowPlacement::Shown() {
    lastFramePos_ = main_->frameGeometry().topLeft();
}

void WindowPlacement::Resized() {
    if (main_->windowState() == Qt::WindowNoState && main_->isVisible())
        normalFrame_ = QRect(main_->pos(), main_->size());
}

void WindowPlacement::Moved() {
    const QPoint now = main_->frameGeometry().topLeft();
    if (main_->windowState() == Qt::WindowNoState && main_->isVisible())
        normalFrame_ = QRect(now, main_->size());
    // std::exchange stores the new position and passes the old one, so each offset is measured
    // from the previous reported move.
    if (now != lastFramePos_) CatchDrag(std::exchange(lastFramePos_, now), now);
}

void WindowPlacement::CatchDrag(const QPoint& oldTopLeft, const QPoint& newTopLeft) {
    const QPoint offset = newTopLeft - oldTopLeft;
    for (ToolWindowDock* dock : ToolWindowDock::All())
        if (dock->MainWindow() == main_) dock->FollowMainWindow(offset);
}

} // namespace vyz
