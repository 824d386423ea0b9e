/*
 * Runs the history as two halves: the user-interface thread owns the local database, its lot and
 * calibration stores, and a ServerLink moved to a thread of its own, which opens its own
 * connections to the same file and to the server. The window side never touches the server: it
 * hands work to the link through queued calls (Configure, Kick, Search, Stop), and the link
 * answers with signals that HistoryService passes on. Open must succeed before the link exists;
 * without a link, Store still writes locally, and Kick and SyncNow do nothing. Server settings
 * live in the settings file's History section.
 */
#include "core/history/history_service.h"

#include "core/history/history_sync.h"
#include "core/history/history_texts.h"
#include "core/platform/ini_file.h"
#include "core/platform/paths.h"
#include "core/platform/text_string.h"

#include <QDir>
#include <QFileInfo>
#include <QMetaObject>
#include <QSqlQuery>
#include <QTimer>
#include <atomic>

namespace vyz::history {
namespace {

// Set by SetService and cleared by the destructor of the service it names, so Service() never
// returns a destroyed service.
HistoryService* TheService = nullptr;

// The queue is retried this often while the server cannot be reached.
constexpr int RetryMs = 30000;

std::string readKey(const char* key, const char* fallback) {
    return IniRead("History", key, std::string(fallback), 256);
}

// The types the server thread's queued signals and calls carry.
void RegisterTypes() {
    // Queued connections copy these types across threads, which needs them registered under the
    // names the signals and slots spell out.
    qRegisterMetaType<ServerSettings>("vyz::history::ServerSettings");
    qRegisterMetaType<ServerState>("vyz::history::ServerState");
    qRegisterMetaType<RecordFilter>("vyz::history::RecordFilter");
    qRegisterMetaType<std::vector<FoundRecord>>("std::vector<vyz::history::FoundRecord>");
}

} // namespace

// Any value starting with 'Y' turns the server on; an unparsable or out-of-range port falls back
// to 5432, so "0" and "70000" both give 5432.
ServerSettings ReadServerSettings() {
    ServerSettings s;
    s.enabled = readKey("Server", "N").starts_with('Y');
    s.server.host = QString::fromStdString(readKey("ServerHost", ""));
    s.server.port = ParseInt(readKey("ServerPort", "5432")).value_or(5432);
    if (s.server.port <= 0 || s.server.port > 65535) s.server.port = 5432;
    s.server.database = QString::fromStdString(readKey("ServerDatabase", "vyz"));
    s.server.user = QString::fromStdString(readKey("ServerUser", ""));
    return s;
}

void WriteServerSettings(const ServerSettings& s) {
    IniWrite("History", "Server", s.enabled ? "Y" : "N");
    IniWrite("History", "ServerHost", s.server.host.toStdString());
    IniWrite("History", "ServerPort", std::to_string(s.server.port));
    IniWrite("History", "ServerDatabase", s.server.database.toStdString());
    IniWrite("History", "ServerUser", s.server.user.toStdString());
}

QString DefaultDatabasePath() {
    return QString::fromStdString(WritableDataDir()) + QStringLiteral("/History.sqlite");
}

HistoryService* Service() {
    return TheService;
}
void SetService(HistoryService* service) {
    TheService = service;
}

// --- the server thread ---------------------------------------------------------------------------

ServerLink::ServerLink(QString localPath) : localPath_(std::move(localPath)) {
    RegisterTypes();
    // Connections are named per link: a process may hold several (the tests do).
    static std::atomic<int> links{0};
    // A counter shared by all links gives each one distinct connection names, e.g.
    // "vyz-history-link-1-local" and "vyz-history-link-2-server".
    name_ = QStringLiteral("vyz-history-link-%1-").arg(++links);
}

ServerLink::~ServerLink() = default;

// The counts come from the link's own local connection; while it is closed they are reported as 0,
// and `encrypted` survives only while Connected.
void ServerLink::report(ServerState::Status status, const QString& error) {
    state_.status = status;
    state_.error = error;
    const bool open = local_ && local_->IsOpen();
    state_.queued = open ? int(local_->Queued().size()) : 0;
    state_.changes = open ? LotStore(*local_).PendingChanges() : 0;
    if (status != ServerState::Connected) state_.encrypted = false;
    emit StateChanged(state_);
}

void ServerLink::Configure(const ServerSettings& settings) {
    // Created on the first Configure, which runs on the server thread, so the timer lives and
    // fires there.
    if (!retry_) {
        retry_ = new QTimer(this);
        retry_->setSingleShot(true);
        connect(retry_, &QTimer::timeout, this, &ServerLink::Kick);
    }
    settings_ = settings;
    // Dropping the server connection makes the next Kick connect with the new settings.
    server_.reset();
    // Opened once; on failure it stays null, and Kick keeps retrying on the timer without a server
    // round.
    if (!local_) {
        local_ = std::make_unique<HistoryDb>(name_ + QStringLiteral("local"));
        if (local_->OpenLocal(localPath_) != HistoryDb::Open::Ok) local_.reset();
    }
    Kick();
}

bool ServerLink::connectServer() {
    if (server_ && server_->IsOpen()) {
        // A connection that broke (server restarted, network gone) is opened anew.
        if (server_->Database().exec(QStringLiteral("SELECT 1")).isActive()) return true;
        server_.reset();
    }
    report(ServerState::Connecting);
    server_ = std::make_unique<HistoryDb>(name_ + QStringLiteral("server"));
    // Set before OpenServer so the hook is in place for every transaction on this connection.
    server_->afterRecordHook = afterRecordHook;
    const HistoryDb::Open result = server_->OpenServer(settings_.server);
    if (result != HistoryDb::Open::Ok) {
        const QString error = server_->Error();
        server_.reset();
        // Newer and NotOwner keep their own states, which retrying cannot change; any other
        // failure reads as Unreachable.
        report(result == HistoryDb::Open::Newer      ? ServerState::Newer
               : result == HistoryDb::Open::NotOwner ? ServerState::NotOwner
                                                     : ServerState::Unreachable,
               error);
        return false;
    }
    state_.encrypted = server_->Encrypted();
    return true;
}

void ServerLink::Kick() {
    // Turning the server off also drops an open connection; no retry is scheduled.
    if (!settings_.enabled) {
        server_.reset();
        report(ServerState::Off);
        return;
    }
    if (!local_ || !connectServer()) {
        if (retry_) retry_->start(RetryMs);
        return;
    }
    // Oldest first; each read-out leaves the queue only after the server has committed it, and a
    // read-out the server already holds is recognised by its uid, so a transfer broken anywhere
    // is simply sent again. One whose records no longer match their SHA-256 stays here, counted.
    int withheld = 0;
    for (const qint64 id : local_->Queued()) {
        Readout readout;
        DigestCheck check = DigestCheck::Failed;
        // A read-out that cannot be read stays queued; only a digest mismatch is counted as
        // withheld, and other read failures pass uncounted.
        if (!local_->ReadReadout(id, readout, &check)) {
            withheld += check == DigestCheck::Differs;
            continue;
        }
        // The first failed transfer ends the round: the connection is dropped, and this read-out
        // and the ones after it stay queued for the retry 30 seconds later.
        if (server_->Store(readout, false) == 0) {
            const QString error = server_->Error();
            server_.reset();
            report(ServerState::Unreachable, error);
            if (retry_) retry_->start(RetryMs);
            return;
        }
        // Dequeued only after the server has committed the read-out, so a crash between the two
        // sends it again, which the server recognises by its uid.
        local_->Dequeue(id);
        report(ServerState::Connected);
    }
    const HistoryDb::Server& s = settings_.server;
    // Runs only once the whole queue has gone; the host:port/database text identifies the server
    // to SyncLots.
    const SyncOutcome sync = SyncLots(
        *local_, *server_, QStringLiteral("%1:%2/%3").arg(s.host).arg(s.port).arg(s.database));
    state_.withheld = withheld + sync.withheld;
    if (!sync.ok) {
        server_.reset();
        report(ServerState::Unreachable, sync.error);
        if (retry_) retry_->start(RetryMs);
        return;
    }
    // Both counts go into one signal, e.g. 2 received and 3 fetched emit Received(5).
    if (sync.received + sync.fetched > 0) emit Received(sync.received + sync.fetched);
    report(ServerState::Connected);
    // A successful round re-arms the timer at pollMs, so a connected link keeps looking for other
    // offices' changes.
    if (retry_) retry_->start(pollMs);
}

void ServerLink::Search(const RecordFilter& filter, int request) {
    if (!settings_.enabled) {
        emit SearchDone(request, {}, false, Text(ServerNotSetText));
        return;
    }
    if (!connectServer()) {
        emit SearchDone(request, {}, false, state_.error);
        return;
    }
    report(ServerState::Connected);
    bool more = false;
    std::vector<FoundRecord> found = server_->Search(filter, &more);
    // An empty result carries the server's error text, so an empty answer from a failing server is
    // not mistaken for no matches.
    emit SearchDone(request, found, more, found.empty() ? server_->Error() : QString());
}

void ServerLink::Stop() {
    server_.reset();
    local_.reset();
    if (retry_) retry_->stop();
}

// --- the user-interface side --------------------------------------------------------------------

HistoryService::HistoryService() {
    RegisterTypes();
}

HistoryService::~HistoryService() {
    if (link_) {
        // Blocks until Stop has run on the server thread, so the link's connections close on the
        // thread that opened them before the thread is told to quit.
        QMetaObject::invokeMethod(link_, &ServerLink::Stop, Qt::BlockingQueuedConnection);
        link_->deleteLater();
        thread_.quit();
        thread_.wait(3000);
    }
    if (TheService == this) TheService = nullptr;
}

// The folder is created first so a new file can be made; the message is set for every outcome but
// Ok.
HistoryDb::Open HistoryService::Open(const QString& path, QString* message) {
    path_ = path;
    QDir().mkpath(QFileInfo(path).absolutePath());
    QString movedTo;
    const HistoryDb::Open result = local_.OpenLocal(path, &movedTo);
    switch (result) {
    case HistoryDb::Open::Ok:
        break;
    case HistoryDb::Open::MovedAside:
        *message = Text(MovedAsideText).arg(path, movedTo);
        break;
    case HistoryDb::Open::Newer:
        *message = Text(NewerText).arg(path);
        break;
    case HistoryDb::Open::Failed:
    case HistoryDb::Open::NotOwner: // a server's answer only
        *message = Text(OpenFailedText).arg(path, local_.Error());
        break;
    }
    // The link, its thread and the settings are set up only when the file opened (MovedAside
    // included), so Open is meant to be called once.
    if (!local_.IsOpen()) return result;
    link_ = new ServerLink(path);
    link_->moveToThread(&thread_);
    connect(link_, &ServerLink::StateChanged, this, [this](const ServerState& s) {
        state_ = s;
        emit StateChanged(s);
    });
    connect(link_, &ServerLink::SearchDone, this, &HistoryService::SearchDone);
    connect(link_, &ServerLink::Received, this, &HistoryService::LotsChanged);
    thread_.setObjectName(QStringLiteral("HistoryServer"));
    thread_.start();
    // Sent after the thread starts; the queued Configure then runs on the server thread.
    ApplyServerSettings(ReadServerSettings());
    return result;
}

bool HistoryService::Store(const Readout& readout) {
    // Every read-out is queued, so setting up a server later sends what was kept before.
    if (local_.Store(readout, true) == 0) return false;
    emit Stored();
    // Kick is queued to the link's thread and returns at once; the window never waits for the
    // server.
    if (link_ && settings_.enabled) QMetaObject::invokeMethod(link_, &ServerLink::Kick);
    return true;
}

bool HistoryService::StoreCalibration(const analysis::CalibrationRecord& record, QString* message) {
    message->clear();
    // Already returns true and leaves the message empty; only a new version triggers a server
    // round.
    switch (calibrations_.StoreCalibration(record)) {
    case VersionStore::Stored:
        *message = Text(CalibrationStoredText).arg(record.id).arg(record.version);
        SyncNow();
        return true;
    case VersionStore::Already:
        return true;
    case VersionStore::Taken:
    case VersionStore::Refused:
    case VersionStore::Failed:
        break;
    }
    *message = Text(CalibrationNotStoredText).arg(calibrations_.Error());
    return false;
}

void HistoryService::LotsEdited() {
    emit LotsChanged();
    SyncNow();
}

void HistoryService::SyncNow() {
    if (link_ && settings_.enabled) QMetaObject::invokeMethod(link_, &ServerLink::Kick);
}

void HistoryService::ApplyServerSettings(const ServerSettings& settings) {
    // Kept even without a link, so Settings() and the enabled checks in Store and SyncNow reflect
    // what was applied.
    settings_ = settings;
    if (!link_) return;
    QMetaObject::invokeMethod(link_, [link = link_, settings] { link->Configure(settings); });
}

void HistoryService::SearchServer(const RecordFilter& filter, int request) {
    if (!link_) {
        emit SearchDone(request, {}, false, Text(ServerNotSetText));
        return;
    }
    // The filter is captured by value, so the caller's copy may change or go away before the
    // search runs.
    QMetaObject::invokeMethod(link_,
                              [link = link_, filter, request] { link->Search(filter, request); });
}

} // namespace vyz::history
