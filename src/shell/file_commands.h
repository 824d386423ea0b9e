// The Open and Save commands: measurement files in and out of the archive, and a file named on
// the command line, opened once the start-up has shown the window.
#pragma once

#include <QObject>
#include <QString>

namespace vyz {

class TForm1;

class FileCommands : public QObject {
    Q_OBJECT
public:
    explicit FileCommands(TForm1& window); // wires Open and Save

    void Open();
    void Save();
    // Opens `path` as Open would, without the dialog.
    void OpenFile(const QString& path);
    // A file named on the command line: opened when the window has started (at once if it has).
    void OpenWhenStarted(const QString& path, bool startupPending);

private:
    TForm1& window_;
    QString startupFile_;
};

} // namespace vyz
