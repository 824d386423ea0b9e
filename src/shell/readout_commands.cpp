#include "shell/readout_commands.h"

#include "shell/main_window.h"
#include "shell/readout_stop.h"
#include "shell/status_line.h"
#include "shell/usb_readout.h"

#include "core/device/serial/serial_line_check.h"
#include "core/device/serial/serial_ports.h"
#include "core/device/serial/serial_readout.h"
#include "core/device/usb/usb_shared.h"
#include "core/platform/ini_file.h"
#include "core/platform/text_string.h"
#include "core/record/archive_record.h"
#include "core/record/instrument_bytes.h"
#include "core/record/text_pair.h"
#include "core/session/measurement_session.h"
#include "gui/common/message_box.h"

#include <QApplication>
#include <QMenu>
#include <QProgressBar>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace vyz {

namespace {

const TextPair kReading{"Чтение данных из прибора", "Data read from instrument"};
const TextPair kNoRecords{"Прибор не содержит записей", "The instrument does not contain records"};
const TextPair kRecordsRead{"Считано из прибора записей: ", "Read from the instrument records: "};
const TextPair kPortError{"Ошибка COM-порта. Порт не работает или занят другой программой",
                          "Error COM-port. The port is failure or occupied by another program"};
const TextPair kPortErrorBox{
    "Ошибка COM-порта. Порт не работает или занят другой программой.\nПроверьте настройку "
    "параметров\nили закройте программу, использующую выбранный COM-порт.",
    "Error COM-port. The port is failure or occupied by another program\nCheck the settings, or "
    "close the program that uses the chosen COM-port"};
const TextPair kWriteFailed{"Ошибка записи команды в COM-порт",
                            "Failed to write commands COM-port"};
const TextPair kPortLost{
    "Связь с COM-портом (%1) потеряна: адаптер отключен. Чтение прервано, "
    "таблица и архив не изменены. Подключите адаптер и выберите порт заново",
    "The COM-port (%1) was lost: the adapter was disconnected. The read-out "
    "ended, the table and the archive are unchanged. Reconnect the adapter and "
    "choose the port again"};
const TextPair kTooMany{"Прибор содержит записей: %1. Программа вмещает не более %2, считаны "
                        "первые %2 записей, остальные не считаны",
                        "The instrument holds %1 records. The program holds at most %2: the first "
                        "%2 records were read, the others were not"};

const TextPair kNoPortStatus{
    "Выбранный COM-порт (%1) не существует. Связь с прибором невозможна",
    "The selected COM-port (%1) does not exist. Communication with the instrument is not possible"};
const TextPair kNoPortAsk{"Выбранный COM-порт (%1) не существует.\nСвязь с прибором "
                          "невозможна.\nПродолжить выполнение?",
                          "The selected COM-port (%1) does not exist.\nCommunication with the "
                          "instrument is not possible.\nContinue running?"};
const TextPair kBusyStatus{"Выбранный COM-порт (%1) открыт другой программой. Связь с прибором "
                           "невозможна",
                           "The selected COM-port (%1) is opened by another program. "
                           "Communication with the instrument is not possible"};
const TextPair kBusyAsk{"Выбранный COM-порт (%1) открыт другой программой. \nСвязь с прибором "
                        "невозможна.\nПродолжить выполнение?",
                        "The selected COM-port (%1) is opened by another program.\nCommunication "
                        "with the instrument is not possible.\nContinue running?"};
// Linux: the port exists but the user may not open it.
const TextPair kNoAccessStatus{
    "Нет доступа к COM-порту (%1): пользователь не входит в группу dialout. Связь с прибором "
    "невозможна",
    "No access to the COM-port (%1): your user is not in the dialout group. Communication with "
    "the instrument is not possible"};
const TextPair kNoAccessAsk{
    "Нет доступа к COM-порту (%1).\nДобавьте пользователя в группу dialout командой\n"
    "sudo adduser $USER dialout\nи войдите в систему заново.\nПродолжить выполнение?",
    "No access to the COM-port (%1).\nAdd your user to the dialout group with\n"
    "sudo adduser $USER dialout\nthen log out and in again.\nContinue running?"};
const TextPair kAbsentStatus{"Прибор не подключен к выбранному COM-порту (%1). Связь с прибором "
                             "невозможна",
                             "The instrument is not connected to the selected COM-port (%1). "
                             "Communication with the instrument is not possible"};
const TextPair kAbsentAsk{"Прибор не подключен к выбранному COM-порту (%1).\nСвязь с прибором "
                          "невозможна.\nПродолжить выполнение?",
                          "The instrument is not connected to the selected COM-port (%1).\n"
                          "Communication with the instrument is not possible.\nContinue running?"};
const TextPair kPortSet{"Выбран порт %1", "%1 is set"};
const TextPair kUsbSet{"Выбран USB-порт", "USB-port is set"};

QString DeviceName(int number) {
    return QString::fromStdString(PortDeviceName(number));
}

void SleepMs(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void WarningBox(QWidget* owner, const QString& text) {
    ShowMessageBox(owner, QMessageBox::Warning, owner->windowTitle(), text, QMessageBox::Ok,
                   QMessageBox::Ok);
}

// The port question; Abort ends the program at once with exit code 1. True means Retry.
bool AskRetry(TForm1* form, const QString& status, const QString& question) {
    form->SetStatusBarGeneral(status);
    const int answer = ShowMessageBox(form, QMessageBox::Question, form->windowTitle(), question,
                                      QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore,
                                      QMessageBox::Retry);
    if (answer == QMessageBox::Abort) std::_Exit(1);
    return answer == QMessageBox::Retry;
}

} // namespace

// The read-out's surroundings in the window: pumping events, the stop command, the reports.
class WindowReadoutHost final : public RealTimeHost {
public:
    WindowReadoutHost(TForm1* form, const ReadoutStop& stop) : form_(form), stop_(stop) {}
    void Pump() override { QCoreApplication::processEvents(); }
    bool StopRequested() override { return stop_.Requested(); }
    void Identified(const uint8_t* id) override {
        std::memcpy(DeviceIdText, id, 6);
        const char* chars = reinterpret_cast<const char*>(id);
        instrument_ = QString::fromStdString(Cp1251ToUtf8(std::string(chars, ::strnlen(chars, 6))));
        const std::string text = IdentificationText(id);
        form_->SetStatusBarGeneral(QString::fromStdString(Cp1251ToUtf8(text)));
    }
    void CountKnown(int, int toRead) override { form_->ProgressBar1()->setMaximum(toRead); }
    void RecordProgress(int stored) override { form_->ProgressBar1()->setValue(stored); }
    void RecordStored(int stored) override {
        form_->SetStatusBarGeneral(Text(kRecordsRead) + QString::number(stored));
    }
    void WriteFailed() override {
        form_->SetStatusBarGeneral(Text(kWriteFailed));
        WarningBox(form_, Text(kWriteFailed));
    }
    void WaitMs(int ms) {
        const int64_t start = NowUs();
        while (NowUs() - start < ms * 1000LL)
            Idle(ms * 1000LL - (NowUs() - start));
    }

    // The identity the instrument gave, for the records it sends.
    const QString& Instrument() const { return instrument_; }

private:
    TForm1* form_;
    const ReadoutStop& stop_;
    QString instrument_;
};

ReadoutCommands::ReadoutCommands(TForm1& window, QMenu* deviceMenu)
    : QObject(&window), window_(window), stop_(new ReadoutStop(window, deviceMenu)),
      usb_(new UsbReadout(window, *stop_)) {
    ApplyDefaultCommSettings(window.Comm1);
    connect(window.ARead, &QAction::triggered, this, &ReadoutCommands::Read);
    connect(window.AUSB, &QAction::triggered, this, [this] { SelectPort(0); });
    for (QAction* a : window.ACOM)
        connect(a, &QAction::triggered, this, [this, a] { SelectPort(a->data().toInt()); });
}

void ReadoutCommands::ApplyDefaultCommSettings(TComm& comm) {
    comm.SetDeviceName("Com1");
    comm.SetReadBufSize(40960);
    comm.SetWriteBufSize(32);
    comm.SetMonitorEvents(SetOf(evRxChar) | SetOf(evTxEmpty));
    comm.SetBaudRate(br19200);
    comm.SetStopBits(sb20);
    comm.SetFlowControl(fcNone);
}

void ReadoutCommands::Read() {
    window_.SetStatusBarGeneral(Text(kReading));
    if (window_.AUSB->isChecked()) {
        usb_->HandOff();
        return;
    }
    if (ReadBusy) return;
    ReadBusy = true;
    readSerial();
    ReadBusy = false;
}

bool ReadoutCommands::Running() const {
    return ReadBusy || usb_->Running();
}

void ReadoutCommands::readSerial() {
    TComm& Comm1 = window_.Comm1;
    QProgressBar* progress = window_.ProgressBar1();
    if (!Comm1.Enabled()) {
        window_.SetStatusBarGeneral(Text(kPortError));
        WarningBox(&window_, Text(kPortErrorBox));
        return;
    }
    stop_->SetRunning(true, true);
    progress->setRange(0, 1000);
    progress->setValue(0);

    // The records are staged and reach the archive and the table only when the read-out ends,
    // so a stopped read-out leaves both as they were.
    static SerialPayload staging[ArchiveCapacity];
    WindowReadoutHost host(&window_, *stop_);
    CommLine line(Comm1);
    const ReadoutResult result = RunSerialReadout(line, host, staging, ArchiveCapacity);
    switch (result.outcome) {
    case ReadoutOutcome::Stopped:
        window_.SetStatusBarGeneral(stop_->StoppedText());
        break;
    case ReadoutOutcome::PortLost: {
        // The handle of a hung-up port never works again: close it, so the next read reports the
        // port as not open until the operator chooses it again.
        const QString text =
            Text(kPortLost).arg(QString::fromStdString(Comm1.DeviceName()).section('/', -1));
        ClosePort();
        window_.SetStatusBarGeneral(text);
        WarningBox(&window_, text);
        break;
    }
    case ReadoutOutcome::NoRecords:
        // The table and the archive both show the instrument's empty archive, so a later save
        // cannot write records the table no longer shows.
        window_.CommitArchive(nullptr, 0, false);
        progress->setValue(0);
        window_.SetStatusBarGeneral(Text(kNoRecords));
        host.WaitMs(500);
        break;
    case ReadoutOutcome::Done: {
        static ArchiveRecord records[ArchiveCapacity];
        SerialRecords(MeasurementSession::Instance().Slots().data(), staging, result.stored,
                      records);
        progress->setValue(progress->maximum());
        window_.CommitArchive(
            records, result.stored, false,
            {ArchiveSource::Serial,
             QString::fromStdString(Comm1.DeviceName().substr(Comm1.DeviceName().rfind('/') + 1)),
             host.Instrument()});
        break;
    }
    }
    stop_->SetRunning(false, true);
    if (result.outcome == ReadoutOutcome::Done && result.announced > ArchiveCapacity) {
        const QString text = Text(kTooMany).arg(result.announced).arg(ArchiveCapacity);
        window_.SetStatusBarGeneral(text);
        WarningBox(&window_, text);
    }
}

void ReadoutCommands::FillPortMenu() {
    for (int k = 0; k < MaxListedPorts; ++k) {
        QAction* action = window_.ACOM[k];
        if (k >= PortCount) {
            action->setVisible(false);
            continue;
        }
        action->setVisible(true);
        action->setData(PortNumbers[k]);
        action->setText(QString::fromStdString(PortDisplayName(PortNumbers[k])).replace("&", "&&"));
    }
}

void ReadoutCommands::ConnectPort(int number) {
    const QString name = DeviceName(number);
    for (;;) {
        PortCount = EnumerateSerialPorts(PortNumbers);
        window_.AUSB->setChecked(number == 0);
        FillPortMenu();
        bool offered = number == 0;
        for (int k = 0; k < PortCount; ++k) {
            if (PortNumbers[k] != number) continue;
            window_.ACOM[k]->setChecked(true);
            offered = true;
        }
        if (offered) break;
        if (!AskRetry(&window_, Text(kNoPortStatus).arg(name), Text(kNoPortAsk).arg(name))) return;
    }
    if (number == 0) return;
    for (;;) {
        ClosePort();
        window_.Comm1.SetDeviceName(PortDevicePath(number));
        window_.Comm1.SetBaudRate(br115200);
        if (!window_.Comm1.Enabled()) window_.Comm1.Open();
        if (window_.Comm1.Enabled()) break;
        const int error = window_.Comm1.LastOpenError();
        const bool noAccess = error == EACCES || error == EPERM;
        if (!AskRetry(&window_, Text(noAccess ? kNoAccessStatus : kBusyStatus).arg(name),
                      Text(noAccess ? kNoAccessAsk : kBusyAsk).arg(name)))
            return;
    }
    while (!CheckInstrumentLines(window_.Comm1, SleepMs)) {
        if (!AskRetry(&window_, Text(kAbsentStatus).arg(name), Text(kAbsentAsk).arg(name))) return;
    }
}

void ReadoutCommands::ClosePort() {
    if (window_.Comm1.Enabled()) window_.Comm1.Close();
}

// What the framework's default handler shows for an error of the port component; the port is
// left closed.
void ReadoutCommands::showPortError(const std::exception& error) {
    ClosePort();
    const QString text = QString::fromUtf8(error.what());
    window_.SetStatusBarGeneral(text);
    ShowMessageBox(&window_, QMessageBox::Critical, window_.windowTitle(), text, QMessageBox::Ok,
                   QMessageBox::Ok);
}

void ReadoutCommands::SelectPort(int number) {
    usb_->WithdrawWatch();
    if (number != 0) {
        usb_->Leave();
        window_.SetStatusBarGeneral(
            Text(kPortSet).arg(QString::fromStdString(PortDisplayName(number))));
        ClosePort();
        try {
            ConnectPort(number);
        } catch (const std::exception& error) {
            showPortError(error);
        }
        IniWrite("Config", "COMPortNumber", std::to_string(number));
        window_.AUSB->setChecked(false);
        for (QAction* a : window_.ACOM)
            a->setChecked(a->isVisible() && a->data().toInt() == number);
        return;
    }
    window_.SetStatusBarGeneral(Text(kUsbSet));
    ClosePort();
    IniWrite("Config", "COMPortNumber", "USB");
    window_.Comm1.SetDeviceName("USB");
    usb_->Select();
    window_.AUSB->setChecked(true);
    for (QAction* a : window_.ACOM)
        a->setChecked(false);
}

void ReadoutCommands::StartupPortSelection() {
    // The ports are listed and the port menu filled by ConnectPort, which every path below takes.
    const std::string stored = IniRead("Config", "COMPortNumber", std::nullopt);
    if (stored.empty()) IniWrite("Config", "COMPortNumber", "1");
    if (!stored.empty() && stored[0] == 'U') {
        // The worker starts with the start-up read, once the window is on the screen.
        ConnectPort(0);
        return;
    }
    int number = ParseInt(stored).value_or(1);
    if (number < 1 || number > MaxPortNumber) {
        number = 1;
        IniWrite("Config", "COMPortNumber", "1");
    }
    try {
        ConnectPort(number);
    } catch (const std::exception& error) {
        // Start-up goes on with the port closed; the error is shown once the window is up.
        ClosePort();
        const QString text = QString::fromUtf8(error.what());
        window_.SetStatusBarGeneral(text);
        QTimer::singleShot(0, this, [this, text] {
            ShowMessageBox(&window_, QMessageBox::Critical, window_.windowTitle(), text,
                           QMessageBox::Ok, QMessageBox::Ok);
        });
    }
}

} // namespace vyz
