// Projects, lots, sampling plans, the lots of records, calibrations and rule sets between this
// computer's history and the team server: this office's changes are sent and merged there
// (history_lots.h states the rule), the other offices' changes since the last time are fetched and
// merged here, and the read-outs of records another office put in a lot are fetched too, so that
// the lot loads whole here.
#pragma once

#include "core/history/history_store.h"

#include <QString>

namespace vyz::history {

struct SyncOutcome {
    bool ok = true;   // false: the server or the local file failed (error says why)
    int sent = 0;     // this office's changes sent
    int received = 0; // other offices' changes merged here
    int fetched = 0;  // read-outs fetched for records of lots
    int withheld = 0; // read-outs on the server whose records differ from their SHA-256
    QString error;
};

// One round both ways. Each step is one transaction on either side, so a round broken anywhere
// is simply run again: merging the same change twice changes nothing. `serverKey` names the
// server (host, port, database), so that how far this history has read one server's changes is
// never taken for another's.
SyncOutcome SyncLots(HistoryDb& local, HistoryDb& server, const QString& serverKey);

} // namespace vyz::history
