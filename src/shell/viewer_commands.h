// The display viewer and About commands.
#pragma once

#include <QObject>

namespace vyz {

class TForm1;

class ViewerCommands : public QObject {
    Q_OBJECT
public:
    explicit ViewerCommands(TForm1& window); // wires the screenshot and About commands

    void Screenshot(); // a viewer docked to the window, asking for the first image at once
    void About();

private:
    TForm1& window_;
};

} // namespace vyz
