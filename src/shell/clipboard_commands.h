// The two copy commands: the whole table or the selected rows as tab-separated text. The text goes
// to the clipboard as Unicode text, which every Linux program reads (a spreadsheet pastes it into
// cells); the line ends stay as they are built.
#pragma once

#include <QObject>

namespace vyz {

class TForm1;

class ClipboardCommands : public QObject {
    Q_OBJECT
public:
    explicit ClipboardCommands(TForm1& window); // wires both copy commands

    void CopyAll();
    void CopySelected();

private:
    TForm1& window_;
};

} // namespace vyz
