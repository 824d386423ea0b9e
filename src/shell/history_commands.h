// The measurement history's side of the main window: the history opens when the window has
// started, every committed read-out and opened file is stored after it has reached the table (a
// failure there is shown and never keeps the records from the table), and the history window
// loads records back through the same commit.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class QAction;

namespace vyz {

namespace history {
class HistoryWindow;
}
struct ArchiveSource;
class TForm1;

class HistoryCommands : public QObject {
    Q_OBJECT
public:
    explicit HistoryCommands(TForm1& window);

    void Start(); // opens the history and adds its command to the File menu
    void Show();  // the history window
    void Store(const ArchiveSource& source); // the committed archive, after the table has it

private:
    void retitle();

    TForm1& window_;
    QAction* command_ = nullptr;
    QPointer<history::HistoryWindow> form_;
};

} // namespace vyz
