#include "shell/usb_readout.h"

#include "core/device/usb/libusb_transport.h"
#include "core/device/usb/usb_shared.h"
#include "core/device/usb/usb_worker.h"
#include "core/platform/answer_wait.h"
#include "core/platform/events.h"
#include "core/platform/ini_file.h"
#include "core/platform/text_string.h"
#include "core/record/screen_image.h"
#include "core/record/text_pair.h"
#include "gui/common/message_box.h"
#include "shell/main_window.h"
#include "shell/readout_stop.h"
#include "shell/status_line.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMetaObject>
#include <QProgressBar>
#include <QTimer>
#include <atomic>
#include <thread>

namespace vyz {
namespace {

const TextPair UsbOpenText{"USB-порт открыт", "USB-port is open"};
const TextPair UsbDriverErrorText{"USB-ошибка драйвера", "Error USB-driver"};
const TextPair UsbNotReadyText{"USB-канал ещё не готов, повторите чтение",
                               "The USB link is not ready yet, read again"};
const TextPair UsbReadEndedText{"Чтение по USB прервано", "The USB read was interrupted"};
const TextPair UsbWaitingText{
    "Подключите прибор к USB-порту компьютера и включите его (ожидание до %1 с, Esc - "
    "остановить)",
    "Connect the instrument to a USB port of the computer and switch it on (waiting up to %1 s, "
    "Esc stops)"};
const TextPair UsbTimedOutText{
    "Прибор не подключен к USB-порту: чтение остановлено через %1 с, таблица не изменена",
    "No instrument on the USB port: the read stopped after %1 s, the table is unchanged"};
const TextPair UsbWithdrawnText{"Чтение по USB отменено: выбран другой порт",
                                "The USB read was cancelled: another port was chosen"};
const TextPair UsbRefusedEndText{
    "Нет доступа к прибору на USB-порту: чтение остановлено через %1 с, таблица не изменена",
    "No access to the instrument on the USB port: the read stopped after %1 s, the table is "
    "unchanged"};
const TextPair UsbUnreadableEndText{
    "Прибор на USB-порту не найден, а файл устройства там недоступен для чтения: чтение "
    "остановлено через %1 с, таблица не изменена",
    "No instrument on the USB port, and a device file there may not be read: the read stopped "
    "after %1 s, the table is unchanged"};
// The start-up's watch for an instrument on USB: quiet, it holds no command back while it waits.
const TextPair UsbWatchText{"Ожидание прибора на USB-порту до %1 с: он будет считан, когда его "
                            "подключат",
                            "Waiting up to %1 s for an instrument on the USB port: it is read when "
                            "it is attached"};
const TextPair UsbWatchEndText{
    "Ожидание прибора на USB-порту после запуска окончено через %1 с: прибор не подключен, "
    "таблица не изменена",
    "The wait for an instrument on the USB port after the start ended after %1 s: none was "
    "attached, the table is unchanged"};
const TextPair UsbWatchWithdrawnText{"Ожидание прибора на USB-порту после запуска отменено",
                                     "The wait for an instrument on the USB port after the start "
                                     "was withdrawn"};

// How long the read waits for a worker that cannot bind the library (it starts binding one
// second after its start).
constexpr uint32_t UsbBindWaitMs = 3000;

// How long a read waits for the instrument to appear on the bus (Config/UsbWaitSeconds, 1..600):
// by default long enough to take the instrument out, switch it on and plug it in, short enough
// that a forgotten request never replaces the table long after.
int UsbWaitSeconds() {
    const std::optional<int> stored = ParseInt(IniRead("Config", "UsbWaitSeconds", "30"));
    return stored && *stored >= 1 && *stored <= 600 ? *stored : 30;
}

class MainWindowUsbHost : public UsbHost {
public:
    MainWindowUsbHost(TForm1* form, UsbReadout* readout) : form_(form), readout_(readout) {}
    // Set when the program closes: the window no longer serves the worker, which then runs to
    // its end without waiting for it.
    std::atomic<bool> closing{false};

    // What the worker shows is posted: it goes on at once, and the window shows each in turn.
    void ShowStatus(const std::string& text) override {
        post([form = form_, t = QString::fromStdString(text)] { form->SetStatusBarGeneral(t); });
    }
    void ShowPlain(const std::string& text) override {
        post([form = form_, t = QString::fromStdString(text)] { form->SetStatusBarPlain(t); });
    }
    void ProgressStart() override {
        post([form = form_] {
            form->ProgressBar1()->setValue(0);
            form->ProgressBar1()->show();
            form->Status().SetPanel1Text(QString());
        });
    }
    // Posted without waiting, and at most one at a time: the bar shows the latest position. A
    // blocking call per record would tie every record to the window's next look at its queue.
    void ProgressSet(int position) override {
        progress_ = position;
        if (closing || progressPosted_.exchange(true)) return;
        QMetaObject::invokeMethod(
            form_,
            [this] {
                progressPosted_ = false;
                form_->ProgressBar1()->setValue(progress_.load());
            },
            Qt::QueuedConnection);
    }
    void ProgressHide() override {
        post([form = form_] { form->ProgressBar1()->hide(); });
    }
    void ShowLink(LinkState state) override {
        // Grey, green, red.
        const QColor colour = state == LinkState::Busy    ? QColor(0, 255, 0)
                              : state == LinkState::Error ? QColor(255, 0, 0)
                                                          : QColor(128, 128, 128);
        post([form = form_, colour] { form->Status().SetLinkColour(colour); });
    }
    void ClearPanel() override {
        post([form = form_] { form->Status().SetPanel1Text(QString()); });
    }
    bool CommitArchive(const ArchiveRecord* records, int count, std::optional<bool> coordinates,
                       const std::string& instrument) override {
        bool taken = false;
        onUi([&] { taken = readout_->Commit(records, count, coordinates, instrument); });
        return taken;
    }
    UsbEvents Events() override {
        UsbEvents events;
        onUi([&] {
            const WorkerEvents& shared = readout_->Events();
            events = {shared.hDataRdEvent, shared.hDataReadedEvent, shared.hScreenRdEvent,
                      shared.hScrReadedEvent};
        });
        return events;
    }

private:
    // Runs `f` on the window's thread after what was posted before it, without waiting.
    template <class F> void post(F f) {
        if (closing) return;
        QMetaObject::invokeMethod(
            form_,
            [this, f = std::move(f)] {
                if (!closing) f();
            },
            Qt::QueuedConnection);
    }
    // Runs `f` on the window's thread and returns when it has run.
    template <class F> void onUi(F&& f) {
        if (closing) return;
        QMetaObject::invokeMethod(
            form_,
            [&] {
                if (!closing) f();
            },
            Qt::BlockingQueuedConnection);
    }

    TForm1* form_;
    UsbReadout* readout_;
    std::atomic<int> progress_{0};
    std::atomic<bool> progressPosted_{false};
};

MainWindowUsbHost* host(UsbHost* h) {
    return static_cast<MainWindowUsbHost*>(h);
}

} // namespace

UsbReadout::UsbReadout(TForm1& window, ReadoutStop& stop)
    : QObject(&window), window_(window), stop_(stop) {}

void UsbReadout::CreateEvents() {
    events_.hDataRdEvent = CreateMyEvent("DataRdEvent", true);
    events_.hDataReadedEvent = CreateMyEvent("DataReadedEvent", false);
    events_.hScreenRdEvent = CreateMyEvent("ScreenRdEvent", false);
    events_.hScrReadedEvent = CreateMyEvent("ScrReadedEvent", false);
}

void UsbReadout::ReleaseEvents() {
    events_ = {};
}

UsbReadout::~UsbReadout() {
    ShutdownWorker();
}

void UsbReadout::StartWorker() {
    if (thread_ && UsbWorkerRunning) return;
    if (thread_ && thread_->WaitFor(0)) { // an earlier worker has ended: replace it
        delete thread_;
        thread_ = nullptr;
    }
    if (thread_) return;
    if (!host_) host_ = new MainWindowUsbHost(&window_, this);
    host(host_)->closing = false;
    thread_ = new USBThread(*host_, LibUSB);
    thread_->Start();
}

void UsbReadout::RequestWorkerStop() {
    if (!thread_) return;
    host(host_)->closing = true;
    thread_->Terminate();
}

// While the program closes it handles no window messages, but a worker may have just handed the
// window a call and be waiting for it: such calls are run (they do nothing once closing is set),
// so the worker goes on to its end.
static void ReleaseWaitingWorker(TForm1& form) {
    QCoreApplication::sendPostedEvents(&form, QEvent::MetaCall);
}

void UsbReadout::ReleaseOnExit() {
    ReleaseUsbTransport(LibUSB, 500, 100, [this] { ReleaseWaitingWorker(window_); });
}

void UsbReadout::WaitWorkerEnd() {
    if (!thread_) return;
    const uint32_t start = TickCount();
    while (!thread_->WaitFor(5)) {
        ReleaseWaitingWorker(window_);
        if (TickCount() - start >= 1000) {
            // The process ends now and takes the worker with it; both objects stay allocated.
            thread_->Detach();
            thread_ = nullptr;
            host_ = nullptr;
            return;
        }
    }
}

void UsbReadout::ShutdownWorker() {
    if (!thread_) return;
    RequestWorkerStop();
    const uint32_t start = TickCount();
    while (!thread_->WaitFor(5)) {
        ReleaseWaitingWorker(window_);
        if (TickCount() - start >= 10000) { // stuck in a transfer: leave it, it calls nobody now
            // Both stay allocated: the worker may still call its host when its transfer returns.
            thread_->Detach();
            thread_ = nullptr;
            host_ = nullptr;
            return;
        }
    }
    delete thread_;
    thread_ = nullptr;
    // Calls the worker posted run first (they do nothing now): they use the host.
    ReleaseWaitingWorker(window_);
    delete host_;
    host_ = nullptr;
}

void UsbReadout::HandOff() {
    BeginRead();
    AnswerWait::Until([this] { return !read_.active; }, [this](int waitMs) { Poll(waitMs); });
}

void UsbReadout::BeginRead() {
    request(false);
}

void UsbReadout::BeginWatch() {
    request(true);
}

void UsbReadout::request(bool watch) {
    if (read_.active) {
        // The read command takes a waiting watch over as its own read, with its own bound; a
        // read under way is joined.
        if (!watch && read_.watch) {
            read_.watch = false;
            read_.start = TickCount();
            read_.waitSeconds = UsbWaitSeconds();
            read_.shownSearch = 0;
            holdArchiveCommands();
        }
        return;
    }
    if (!UsbWorkerRunning) StartWorker();
    const std::shared_ptr<AutoResetEvent> request = events_.hDataRdEvent;
    const std::shared_ptr<AutoResetEvent> answer = events_.hDataReadedEvent;
    if (!request || !answer) {
        window_.SetStatusBarGeneral(Text(UsbNotReadyText));
        return;
    }
    read_ = {};
    read_.active = true;
    read_.watch = watch;
    read_.start = TickCount();
    read_.waitSeconds = UsbWaitSeconds();
    if (watch)
        window_.SetStatusBarGeneral(Text(UsbWatchText).arg(read_.waitSeconds));
    else
        holdArchiveCommands();
    // An exchange still running (a read just withdrawn) goes on for this request; otherwise an
    // answer nobody waited for is dropped and a new read is requested.
    ArchiveReadWanted = true;
    if (UsbState.load() > usReadRecords) {
        answer->wait(0);
        DataReadResult = usbResultPending;
        request->set();
    }
    AnswerWait::Instance().Watch(this, [this](int waitMs) { Poll(waitMs); });
}

void UsbReadout::holdArchiveCommands() {
    if (read_.holding) return;
    read_.holding = true;
    stop_.SetRunning(true, false);
}

// Looks at the read once (waiting up to `waitMs` for the worker's answer) and ends it at its
// end, on Stop, when the worker stops, when the library cannot be bound, or at the time bound
// while no instrument has been found. While the worker searches, the status line says what its
// last search found: no instrument, or one the system refuses to open.
void UsbReadout::Poll(int waitMs) {
    if (!read_.active || read_.polling) return;
    read_.polling = true;
    const std::shared_ptr<AutoResetEvent> answer = events_.hDataReadedEvent;
    const uint32_t elapsed = TickCount() - read_.start;
    const uint8_t state = UsbState.load();
    const bool exchanging = state >= usReadIdentity && state <= usReadRecords;
    const int search = UsbArchiveSearch.load();
    if (answer && answer->wait(waitMs)) {
        if (DataReadResult.load() == usbResultCancelled && UsbWorkerRunning) {
            // The answer of a read withdrawn just before this one was asked for: ask again.
            DataReadResult = usbResultPending;
            events_.hDataRdEvent->set();
        } else {
            end(QString()); // the worker has shown how it ended
        }
    } else if (stop_.Requested()) {
        end(stop_.StoppedText());
    } else if (!UsbWorkerRunning) { // the worker stopped (the program is closing)
        end(Text(UsbReadEndedText));
    } else if (state == usBindLibrary && elapsed > UsbBindWaitMs) {
        // The library cannot be bound (not installed, or not the libusb 0.1 API).
        end(Text(UsbDriverErrorText));
    } else if (!exchanging && elapsed > uint32_t(read_.waitSeconds) * 1000) {
        const TextPair& ending = search == UsbRefused      ? UsbRefusedEndText
                                 : search == UsbUnreadable ? UsbUnreadableEndText
                                 : read_.watch             ? UsbWatchEndText
                                                           : UsbTimedOutText;
        const QString text = Text(ending).arg(read_.waitSeconds);
        const bool ask = !read_.watch; // the operator asked for this read
        end(text);
        if (ask)
            ShowMessageBox(&window_, QMessageBox::Warning, window_.windowTitle(),
                           search == UsbRefused || search == UsbUnreadable
                               ? text + "\n\n" + QString::fromStdString(LibUSB.SearchText())
                               : text);
    } else {
        // A watch's transfer holds the archive commands back, as a read's does.
        if (exchanging) holdArchiveCommands();
        if (search != 0 && search != read_.shownSearch) {
            read_.shownSearch = search;
            if (search != UsbAbsent)
                window_.SetStatusBarGeneral(QString::fromStdString(LibUSB.SearchText()));
            else if (read_.watch) // over the transport's "not connected"
                window_.SetStatusBarPlain(Text(UsbWatchText).arg(read_.waitSeconds));
            else
                window_.SetStatusBarGeneral(Text(UsbWaitingText).arg(read_.waitSeconds));
        }
    }
    read_.polling = false;
}

void UsbReadout::end(const QString& text) {
    if (!read_.active) return;
    // What the worker posted before its answer is shown before the read ends.
    QCoreApplication::sendPostedEvents(&window_, QEvent::MetaCall);
    read_.active = false;
    withdraw();
    AnswerWait::Instance().Unwatch(this);
    if (std::exchange(read_.holding, false)) stop_.SetRunning(false, false);
    window_.ProgressBar1()->hide();
    if (!text.isEmpty()) window_.SetStatusBarGeneral(text);
}

void UsbReadout::withdraw() {
    ArchiveReadWanted = false;
    if (events_.hDataRdEvent)
        events_.hDataRdEvent->wait(0); // a request the worker has not picked up yet
}

void UsbReadout::EndWatch() {
    if (read_.watch) end(QString());
}

void UsbReadout::WithdrawWatch() {
    if (read_.active && read_.watch && !read_.holding) end(Text(UsbWatchWithdrawnText));
}

void UsbReadout::Leave() {
    if (read_.active)
        end(Text(UsbWithdrawnText));
    else
        withdraw();
}

bool UsbReadout::Commit(const ArchiveRecord* records, int count, std::optional<bool> coordinates,
                        const std::string& instrument) {
    if (!read_.active || !ArchiveReadWanted) return false;
    window_.CommitArchive(
        records, count, coordinates,
        {ArchiveSource::Usb, QStringLiteral("USB"), QString::fromStdString(instrument)});
    return true;
}

void UsbReadout::Select() {
    // Choosing USB reads nothing: only the read command (or the start-up on USB) asks for it.
    if (!read_.active) withdraw();
    if (LibUSB.isDeviceOpened()) LibUSB.CloseLibUsb();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const int result = LibUSB.InitLibUsb();
    window_.SetStatusBarGeneral(
        QString::fromUtf8(result == 0 ? UsbOpenText() : UsbDriverErrorText()));
    StartWorker();
}

} // namespace vyz
