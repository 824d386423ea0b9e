// The main window's status line: the message button (its click shows the message history), the
// second panel with the progress bar, the round link indicator, and the message history window
// placed below (or above) the main window.
#pragma once

#include <QColor>
#include <QObject>
#include <QPoint>
#include <array>

class QFrame;
class QLabel;
class QMainWindow;
class QProgressBar;
class QString;

namespace vyz {

class LinkIndicator;
class StatusButton;
class TfrmStatus;

class StatusLine : public QObject {
    Q_OBJECT
public:
    explicit StatusLine(QMainWindow& window);

    // Shows `message` and appends a time-stamped line to the history, letting the window draw it.
    void General(const QString& message);
    // Shows `message` only and hides the progress bar.
    void Plain(const QString& message);
    void Layout(); // the four panels by their pixel rule, after the window's width changed
    // Places the history window below the main window (above when there is no room below).
    void PlaceHistory();
    void ToggleHistory();
    void MouseMoved(); // the history follows the window the pointer moved
    QProgressBar* Progress() const { return progress_; }
    TfrmStatus* History() const { return history_; }
    void SetHistory(TfrmStatus* window) { history_ = window; }
    void SetLinkColour(const QColor& colour);
    QColor LinkColour() const;
    void SetPanel1Text(const QString& text); // emptied when a USB transfer starts

private:
    QMainWindow& window_;
    std::array<QFrame*, 4> panels_{};
    StatusButton* message_ = nullptr;
    QLabel* panel1_ = nullptr;
    QProgressBar* progress_ = nullptr;
    LinkIndicator* link_ = nullptr;
    TfrmStatus* history_ = nullptr;
    QPoint lastMouseMovePos_{-1, -1};
};

} // namespace vyz
