// The read-outs of the main window: the read command (over USB through UsbReadout, or over the
// serial port), the stop command while a read-out runs, the port menu and the serial port's
// connection at start-up and when the operator chooses a port.
#pragma once

#include <QObject>
#include <exception>

class QMenu;

namespace vyz {

class TComm;
class ReadoutStop;
class TForm1;
class UsbReadout;

class ReadoutCommands : public QObject {
    Q_OBJECT
public:
    // Wires the window's read and port actions; the stop command joins `deviceMenu`.
    ReadoutCommands(TForm1& window, QMenu* deviceMenu);

    UsbReadout& Usb() const { return *usb_; }
    void Read();                 // the read command: USB or the chosen serial port
    void SelectPort(int number); // the operator's choice; 0 = USB
    // Lists the ports, checks that `number` is offered, opens it and checks the instrument,
    // asking Abort (ends the program, exit code 1) / Retry / Ignore at each failure.
    void ConnectPort(int number);
    void ClosePort();            // closes the serial port if it is open
    void FillPortMenu();         // the 20 port actions from PortNumbers / PortCount
    void StartupPortSelection(); // start-up: lists the ports, connects the stored port
    // A read-out of either kind is running (a history load must wait).
    bool Running() const;

    // The port's fixed settings, not read from the settings file; the port menu sets device and
    // rate.
    static void ApplyDefaultCommSettings(TComm& comm);

private:
    void readSerial();
    void showPortError(const std::exception& error);

    TForm1& window_;
    ReadoutStop* stop_;
    UsbReadout* usb_;
};

} // namespace vyz
