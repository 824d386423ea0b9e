// The archive read over USB and the worker behind it: starting and stopping the worker, the read
// the read command asks for (shown while it waits, stoppable, bounded, ending with a box at its
// bound), the start-up's quiet watch for the instrument, choosing USB from the port menu, and the
// host through which the worker reaches the window (each call runs on the user-interface thread
// and the worker waits until it has run).
#pragma once

#include "core/record/archive_record.h"

#include <QObject>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>

namespace vyz {

class AutoResetEvent;
class ReadoutStop;
class TForm1;
class USBThread;
class UsbHost;

// The four events the window shares with the USB worker: the archive request and its answer, the
// display image request and its answer. Made at start-up, let go at exit.
struct WorkerEvents {
    std::shared_ptr<AutoResetEvent> hDataRdEvent;
    std::shared_ptr<AutoResetEvent> hDataReadedEvent;
    std::shared_ptr<AutoResetEvent> hScreenRdEvent;
    std::shared_ptr<AutoResetEvent> hScrReadedEvent;
};

class UsbReadout : public QObject {
    Q_OBJECT
public:
    // The window shows the read: its status lines, progress bar, link colour and the archive
    // commands held back; the records go into the archive through it.
    UsbReadout(TForm1& window, ReadoutStop& stop);
    ~UsbReadout() override;

    WorkerEvents& Events() { return events_; }
    void CreateEvents();  // start-up
    void ReleaseEvents(); // exit, once the worker was asked to stop

    void StartWorker();       // the worker runs (start-up with USB stored, USB chosen)
    void RequestWorkerStop(); // at exit, first: asks the worker to stop
    void ReleaseOnExit();     // then waits up to 500 ms for the worker to unload libusb
    void WaitWorkerEnd();     // at exit, last: waits up to 1000 ms for the worker thread
    void ShutdownWorker();    // the window goes away without the exit sequence

    // The read command while USB is the selected link: returns at the read's end.
    void HandOff();
    // The archive read over USB: shown while it waits for the instrument, ended by Stop, by the
    // time bound, or by leaving USB. Read and the archive commands are held back from the request
    // to its end. A watch waiting is taken over as this read.
    void BeginRead();
    // The start-up on USB: a quiet watch for the instrument. While it waits every command stays
    // usable; an instrument that appears is read (the archive commands held back during the
    // transfer only); its bound ends it with a status line text, without a box.
    void BeginWatch();
    // Open, a load from the history, or a port chosen: a watch still waiting is given up first.
    void WithdrawWatch();
    // A file named on the command line: the watch ends even in its transfer.
    void EndWatch();
    // Looks at the read once, waiting up to `waitMs` for the worker's answer.
    void Poll(int waitMs);
    bool Running() const { return read_.active; }
    void Leave();  // another port is chosen: a pending request is withdrawn
    void Select(); // choosing USB from the port menu: re-binds the transport
    // The worker's hand-over at the end of a read; false when the read was withdrawn.
    bool Commit(const ArchiveRecord* records, int count, std::optional<bool> coordinates,
                const std::string& instrument);

private:
    void request(bool watch);
    void holdArchiveCommands();
    void end(const QString& text);
    void withdraw();

    TForm1& window_;
    ReadoutStop& stop_;
    WorkerEvents events_;
    struct Read {
        bool active = false;
        bool watch = false;   // the start-up's watch: no command is held back while it waits
        bool holding = false; // the archive commands are held back (a read, a watch's transfer)
        bool polling = false; // Poll is running (it may pump events)
        int shownSearch = 0;  // the worker's search answer the status line has told
        uint32_t start = 0;   // tick of the request
        int waitSeconds = 30; // the bound on waiting for the instrument
    } read_;
    // The worker and the host through which it reaches the window, freed when the worker has
    // ended (a worker stuck in a transfer at the end is left running).
    USBThread* thread_ = nullptr;
    UsbHost* host_ = nullptr;
};

} // namespace vyz
