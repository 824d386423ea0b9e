/*
 * Adds the history command once the window has started and keeps the history database in step with
 * the archive. Start inserts the menu action, creates and opens the service. Show builds the
 * history window on first use. Store, run on each session commit, records the archive while the
 * database is open. Before Start, Show and Store find no service and do nothing.
 */
#include "shell/history_commands.h"

#include "core/history/history_service.h"
#include "core/history/history_texts.h"
#include "core/platform/text_string.h"
#include "core/record/lang_texts.h"
#include "core/session/measurement_session.h"
#include "gui/common/message_box.h"
#include "gui/history/history_window.h"
#include "shell/main_window.h"

#include <QMenu>
#include <QPointer>

namespace vyz {

HistoryCommands::HistoryCommands(TForm1& window) : QObject(&window), window_(window) {
    connect(&window, &TForm1::started, this, &HistoryCommands::Start);
    connect(&window, &TForm1::languageChanged, this, &HistoryCommands::retitle);
    // A read-out or an opened file is stored in the history after it has reached the table.
    connect(&MeasurementSession::Instance(), &MeasurementSession::Committed, this,
            &HistoryCommands::Store);
}

void HistoryCommands::Start() {
    // A second started signal finds the service already set and adds no second action or service.
    if (history::Service()) return;
    command_ = new QAction(this);
    command_->setObjectName(QStringLiteral("AHistory"));
    connect(command_, &QAction::triggered, this, &HistoryCommands::Show);
    // After Open and Save, in their group.
    QMenu* menu = window_.FileMenu();
    const QList<QAction*> items = menu->actions();
    const qsizetype save = items.indexOf(window_.ASave);
    // Inserting before the action after Save puts the command right after Save. If Save is missing
    // or last, nullptr appends it at the menu's end.
    menu->insertAction(save >= 0 && save + 1 < items.size() ? items[save + 1] : nullptr, command_);
    retitle();

    auto* service = new history::HistoryService;
    service->setParent(&window_);
    history::SetService(service);
    QString message;
    service->Open(history::DefaultDatabasePath(), &message);
    // A non-empty message goes to both the status line and a box. The service stays set either
    // way, and Store checks IsOpen before each write.
    if (!message.isEmpty()) {
        window_.SetStatusBarGeneral(message);
        ShowMessageBox(&window_, QMessageBox::Warning, Text(LangTexts[0]), message);
    }
}

void HistoryCommands::retitle() {
    if (command_) command_->setText(Text(history::HistoryCommandText));
    if (form_) form_->Retranslate();
}

void HistoryCommands::Show() {
    history::HistoryService* service = history::Service();
    if (!service) return;
    // The window is created once and reused, so later calls only show, raise and activate it.
    if (!form_) {
        auto load = [this](const std::vector<history::FoundRecord>& records) {
            return window_.LoadHistoryRecords(records);
        };
        form_ = new history::HistoryWindow(
            *service, load, [this](const QString& t) { window_.SetStatusBarGeneral(t); }, &window_);
    }
    form_->show();
    form_->raise();
    form_->activateWindow();
}

void HistoryCommands::Store(const ArchiveSource& source) {
    history::HistoryService* service = history::Service();
    if (!service || !service->IsOpen()) return;
    const MeasurementSession& session = MeasurementSession::Instance();
    const std::optional<history::Readout> readout =
        history::ReadoutOf(source, session.Records(), session.Coordinates());
    // When ReadoutOf gives nothing, nothing is stored or reported.
    if (readout && !service->Store(*readout))
        window_.SetStatusBarGeneral(Text(history::StoreFailedText).arg(service->Error()));
}

} // namespace vyz
