// The stop command of a read-out (Esc, a button in the status bar), shown only while a read-out
// runs, over USB or the serial port; while one runs, the commands that would touch the archive
// (and, for a serial read-out, the port menu) are held back.
#pragma once

#include <QObject>
#include <QString>

class QAction;
class QMenu;
class QToolButton;

namespace vyz {

class TForm1;

class ReadoutStop : public QObject {
    Q_OBJECT
public:
    ReadoutStop(TForm1& window, QMenu* deviceMenu);

    bool Requested() const { return requested_; }
    QString StoppedText() const; // the status line's text of a stopped read-out
    void SetRunning(bool running, bool lockPorts);

private:
    TForm1& window_;
    QMenu* deviceMenu_;
    QAction* stop_ = nullptr; // made with the first read-out
    QToolButton* button_ = nullptr;
    bool requested_ = false;
};

} // namespace vyz
