/*
 * Runs one exchange between this computer's history and the team server: projects and lots, then
 * sampling plans, calibrations and rule sets, then records' lots are pushed from the local pending
 * queue to the server, then pulled back from the server. After that, read-outs of records that sit
 * in followed lots but are missing locally are fetched. Pushes write under one server-wide lock so
 * that server_seq follows commit order. Pulls resume from per-table bookmarks in sync_state, named
 * by the server key and the table. Each step commits on its own, so a failed round keeps the work
 * already committed, and the next round carries on from the bookmarks.
 */
#include "core/history/history_sync.h"

#include "core/history/history_rows.h"
#include "core/history/history_sql.h"

#include <QSqlQuery>
#include <set>

namespace vyz::history {
namespace {

// Every write of projects, lots, plans and records' lots on the server takes this lock first, so
// the server's order of changes (server_seq) is the order in which they were committed and an
// office that has read up to one number never misses a change committed later with a lower one.
bool lockChanges(HistoryDb& server) {
    // pg_advisory_xact_lock is a transaction-scoped advisory lock. PostgreSQL releases it at
    // commit or rollback, so it must be taken inside the transaction that writes.
    QSqlQuery q(server.Database());
    return server.Run(q, QStringLiteral("SELECT pg_advisory_xact_lock(7392)"));
}

// Opens the server transaction and takes the lock inside it. If the lock fails, the transaction is
// rolled back so none is left open.
bool beginChanges(HistoryDb& server) {
    if (!server.Begin()) return false;
    if (lockChanges(server)) return true;
    server.Rollback();
    return false;
}

// How far this history has read the server's changes of `table`.
qint64 readUpTo(HistoryDb& local, const QString& name) {
    // A bookmark that is absent and a query that fails both give 0. The pull then starts over from
    // the server's first change, which the merges tolerate.
    QSqlQuery q(local.Database());
    return local.Run(q, QStringLiteral("SELECT value FROM sync_state WHERE name = ?"), {name}) &&
                   q.next()
               ? q.value(0).toLongLong()
               : 0;
}
// Inserts or overwrites the bookmark. Callers run it inside the transaction that writes the page
// it marks, so the rows and the bookmark commit together.
bool setReadUpTo(HistoryDb& local, const QString& name, qint64 seq) {
    QSqlQuery q(local.Database());
    return local.Run(q,
                     QStringLiteral("INSERT INTO sync_state (name, value) VALUES (?, ?) ON "
                                    "CONFLICT (name) DO UPDATE SET value = excluded.value"),
                     {name, seq});
}

// One object per round over both open histories. Its counts and first error accumulate in out_ and
// are returned by Run.
class Round {
public:
    Round(HistoryDb& local, HistoryDb& server, const QString& key)
        : local_(local), server_(server), key_(key) {}

    // The && chain stops at the first step that fails. Steps already committed stay committed, and
    // out_.ok is false.
    SyncOutcome Run() {
        const bool ok = pushRows(ProjectEntity()) && pushRows(LotEntity()) && pushKept(Plans) &&
                        pushKept(Calibrations) && pushKept(RuleSets) && pushAssignments() &&
                        pullRows(ProjectEntity()) && pullRows(LotEntity()) && pullKept(Plans) &&
                        pullKept(Calibrations) && pullKept(RuleSets) && pullAssignments() &&
                        fetchReadouts();
        out_.ok = ok;
        return out_;
    }

private:
    // Rolls back whatever transaction `db` has open. Only the first error of the round is kept, so
    // a later rollback cannot hide the cause.
    bool failed(HistoryDb& db) {
        db.Rollback();
        if (out_.error.isEmpty()) out_.error = db.Error();
        return false;
    }
    // Starts no rollback and overwrites any earlier error. It is used where the side that failed
    // has no transaction of this step open.
    bool failedWith(const QString& error) {
        out_.error = error;
        return false;
    }

    // This office's rows merged into the server's; a row leaves the queue only when it was not
    // edited again meanwhile.
    bool pushRows(const Entity& e) {
        // Pending rows are the ones this office changed since they were last pushed.
        std::vector<StoredRow> mine;
        if (!ReadRows(local_, e, QStringLiteral("pending = 1"), {}, mine))
            return failedWith(local_.Error());
        // With nothing pending, the server lock is never taken.
        if (mine.empty()) return true;
        // All rows of this table go to the server in one locked transaction, so other offices see
        // them under consecutive server_seq numbers.
        if (!beginChanges(server_)) return failed(server_);
        for (const StoredRow& row : mine) {
            std::vector<StoredRow> theirs;
            if (!ReadRows(server_, e, QStringLiteral("uid = ?"), {row.uid}, theirs))
                return failed(server_);
            const bool exists = !theirs.empty();
            // The local row is merged over the server's copy when one exists. Seq and revision are
            // left 0 because WriteRow with RowWrite::Server assigns the server's own.
            StoredRow merged{row.uid, exists ? MergeRows(theirs[0].fields, row.fields) : row.fields,
                             0, 0};
            // A server row that the merge leaves unchanged is not rewritten. This keeps it from
            // taking a new server_seq that every office would pull again.
            if ((!exists || !SameFields(merged.fields, theirs[0].fields)) &&
                !WriteRow(server_, e, merged, exists, RowWrite::Server))
                return failed(server_);
        }
        if (!server_.Commit()) return failed(server_);
        // Clearing happens only after the server commit, one statement at a time outside a
        // transaction. A failure midway leaves some rows pending, and those are pushed again next
        // round.
        for (const StoredRow& row : mine) {
            QSqlQuery q(local_.Database());
            // Matching the revision read earlier leaves a row that was edited after the read still
            // pending.
            if (!local_.Run(q,
                            QStringLiteral("UPDATE %1 SET pending = 0 WHERE uid = ? AND revision "
                                           "= ?")
                                .arg(e.table),
                            {row.uid, row.revision}))
                return failedWith(local_.Error());
        }
        // Counts every row pushed, including ones whose server copy needed no write.
        out_.sent += int(mine.size());
        return true;
    }

    // The other offices' rows since the last round, merged into this history's.
    bool pullRows(const Entity& e) {
        // The bookmark is per server key and table, e.g. key "k" gives "k/lots".
        const QString name = key_ + u'/' + e.table;
        for (;;) {
            std::vector<StoredRow> theirs;
            // Pages of 200 in server_seq order. The bookmark is re-read each pass, so each page
            // starts just after the last one committed.
            if (!ReadRows(server_, e,
                          QStringLiteral("server_seq > ? ORDER BY server_seq LIMIT 200"),
                          {readUpTo(local_, name)}, theirs))
                return failedWith(server_.Error());
            if (theirs.empty()) return true;
            if (!local_.Begin()) return failedWith(local_.Error());
            for (const StoredRow& row : theirs) {
                std::vector<StoredRow> mine;
                if (!ReadRows(local_, e, QStringLiteral("uid = ?"), {row.uid}, mine))
                    return failed(local_);
                const bool exists = !mine.empty();
                StoredRow merged{row.uid,
                                 exists ? MergeRows(mine[0].fields, row.fields) : row.fields, 0, 0};
                // A row whose merge changes nothing locally is neither written nor counted as
                // received.
                if (exists && SameFields(merged.fields, mine[0].fields)) continue;
                if (!WriteRow(local_, e, merged, exists, RowWrite::Merge)) return failed(local_);
                ++out_.received;
            }
            // The bookmark becomes the page's highest seq. It commits with the page's rows, so a
            // failure repeats only this page.
            if (!setReadUpTo(local_, name, theirs.back().seq) || !local_.Commit())
                return failed(local_);
        }
    }

    // Rows that are never changed once written: sampling plans, and the versions of calibrations
    // and rule sets. A row the other side holds already (by its key) stays as it is there.
    struct Kept {
        const char* table;
        // Because the key's columns lead, row.mid(0, keys) yields exactly the key values, e.g.
        // calibration_id, version and sha256 for Calibrations.
        const char* columns; // the key's columns first
        const char* key;
    };
    static constexpr Kept Plans{"plans", "uid, lot_uid, created_at, content", "uid"};
    static constexpr Kept Calibrations{"calibrations",
                                       "calibration_id, version, sha256, stored_at, content",
                                       "calibration_id, version, sha256"};
    static constexpr Kept RuleSets{"rule_sets", "name, version, sha256, stored_at, content",
                                   "name, version, sha256"};

    // Counts commas plus one: "uid, lot_uid, created_at, content" gives 4.
    static int columnCount(const Kept& kept) {
        return int(QString::fromLatin1(kept.columns).count(u',')) + 1;
    }

    bool pushKept(const Kept& kept) {
        const QString table = QLatin1String(kept.table), columns = QLatin1String(kept.columns);
        // The key count follows the same rule: 1 for Plans, 3 for Calibrations and RuleSets.
        const int n = columnCount(kept), keys = int(QString::fromLatin1(kept.key).count(u',')) + 1;
        QSqlQuery q(local_.Database());
        if (!local_.Run(q,
                        QStringLiteral("SELECT %1 FROM %2 WHERE pending = 1").arg(columns, table)))
            return failedWith(local_.Error());
        std::vector<QVariantList> rows;
        while (q.next()) {
            QVariantList row;
            for (int i = 0; i < n; ++i)
                row << q.value(i);
            rows.push_back(row);
        }
        if (rows.empty()) return true;
        if (!beginChanges(server_)) return failed(server_);
        for (const QVariantList& row : rows) {
            QSqlQuery s(server_.Database());
            // A row whose key the server already holds is left as it is. New rows take the next
            // vyz_changes number as their server_seq.
            if (!server_.Run(s,
                             QStringLiteral("INSERT INTO %1 (%2, server_seq) VALUES (%3, "
                                            "nextval('vyz_changes')) ON CONFLICT (%4) DO NOTHING")
                                 .arg(table, columns, Repeated(QStringLiteral("?"), n),
                                      QLatin1String(kept.key)),
                             row))
                return failed(server_);
        }
        if (!server_.Commit()) return failed(server_);
        QStringList match;
        // Builds "calibration_id = ? AND version = ? AND sha256 = ?" from the key list. The list
        // must therefore be separated by exactly ", ".
        for (const QString& column : QString::fromLatin1(kept.key).split(QStringLiteral(", ")))
            match << column + QStringLiteral(" = ?");
        // There is no revision check here because these rows are never changed once written.
        for (const QVariantList& row : rows)
            if (!local_.Run(q,
                            QStringLiteral("UPDATE %1 SET pending = 0 WHERE %2")
                                .arg(table, match.join(QStringLiteral(" AND "))),
                            row.mid(0, keys)))
                return failedWith(local_.Error());
        out_.sent += int(rows.size());
        return true;
    }

    bool pullKept(const Kept& kept) {
        const QString table = QLatin1String(kept.table), columns = QLatin1String(kept.columns);
        const int n = columnCount(kept);
        const QString name = key_ + u'/' + table;
        for (;;) {
            QSqlQuery s(server_.Database());
            if (!server_.Run(s,
                             QStringLiteral("SELECT %1, server_seq FROM %2 WHERE server_seq > ? "
                                            "ORDER BY server_seq LIMIT 200")
                                 .arg(columns, table),
                             {readUpTo(local_, name)}))
                return failedWith(server_.Error());
            std::vector<QVariantList> rows;
            while (s.next()) {
                QVariantList row;
                // `<=` reads one column past the listed ones, namely server_seq, which the SELECT
                // places last.
                for (int i = 0; i <= n; ++i)
                    row << s.value(i);
                rows.push_back(row);
            }
            if (rows.empty()) return true;
            if (!local_.Begin()) return failedWith(local_.Error());
            for (QVariantList row : rows) {
                // Drops server_seq before binding, so the values match the n listed columns.
                row.removeLast();
                QSqlQuery q(local_.Database());
                if (!local_.Run(q,
                                QStringLiteral("INSERT INTO %1 (%2, pending) VALUES (%3, 0) ON "
                                               "CONFLICT (%4) DO NOTHING")
                                    .arg(table, columns, Repeated(QStringLiteral("?"), n),
                                         QLatin1String(kept.key)),
                                row))
                    return failed(local_);
                // Only rows actually inserted count. Rows whose key this history already holds are
                // skipped by DO NOTHING.
                out_.received += q.numRowsAffected() > 0;
            }
            // The bookmark is the server_seq kept in the last column of the page's last row.
            if (!setReadUpTo(local_, name, rows.back().last().toLongLong()) || !local_.Commit())
                return failed(local_);
        }
    }

    // A record's lot, merged into `db`: the later change wins, at the same millisecond the lot
    // whose id sorts higher (no lot sorting lowest).
    static QString upsertAssignments(const HistoryDb& db, int rows, bool server) {
        // Server rows take a fresh vyz_changes number. Local rows are written with pending 0, so
        // what was pulled is not pushed back.
        const QString tuple = server ? QStringLiteral("(?, ?, ?, ?, ?, ?, nextval('vyz_changes'))")
                                     : QStringLiteral("(?, ?, ?, ?, ?, ?, 0)");
        // On a conflicting key the update runs only if the incoming row wins: a later stamp, or an
        // equal stamp with a greater lot_uid. COALESCE turns a null lot into '', so at equal
        // stamps lot "A" beats no lot. A losing row changes nothing and is not counted.
        return db.Dialect(
            QStringLiteral("INSERT INTO assignments (instrument, record_no, measured_at, raw, "
                           "lot_uid, stamp, %1) VALUES ")
                .arg(server ? QStringLiteral("server_seq") : QStringLiteral("pending")) +
            Repeated(tuple, rows) +
            QStringLiteral(" ON CONFLICT (instrument, record_no, measured_at, raw) DO UPDATE SET "
                           "lot_uid = excluded.lot_uid, stamp = excluded.stamp%1 WHERE "
                           "excluded.stamp > assignments.stamp OR (excluded.stamp = "
                           "assignments.stamp AND COALESCE(excluded.lot_uid, '') > "
                           "COALESCE(assignments.lot_uid, ''))")
                .arg(server ? QStringLiteral(", server_seq = excluded.server_seq") : QString()));
    }

    // Writes rows of (instrument, record_no, measured_at, raw, lot_uid, stamp) in statements of
    // a hundred; the number of rows changed.
    static bool upsert(HistoryDb& db, const std::vector<QVariantList>& rows, bool server,
                       int* changed) {
        // Each row binds 6 values, so one statement of 100 rows binds 600 parameters.
        constexpr int Batch = 100;
        for (size_t first = 0; first < rows.size(); first += Batch) {
            const int n = int(std::min<size_t>(Batch, rows.size() - first));
            QVariantList values;
            for (size_t i = first; i < first + size_t(n); ++i)
                values << rows[i].mid(0, 6);
            QSqlQuery q(db.Database());
            if (!db.Run(q, upsertAssignments(db, n, server), values)) return false;
            // numRowsAffected can be -1 when the driver does not know the count. The clamp keeps
            // that from lowering the count.
            if (changed) *changed += std::max(0, q.numRowsAffected());
        }
        return true;
    }

    bool pushAssignments() {
        // Pages of 1000 pending rows. Each page is pushed in one server transaction and then
        // cleared in one local one.
        constexpr int PerRound = 1000;
        for (;;) {
            QSqlQuery q(local_.Database());
            if (!local_.Run(q, QStringLiteral("SELECT instrument, record_no, measured_at, raw, "
                                              "lot_uid, stamp, revision FROM assignments WHERE "
                                              "pending = 1 LIMIT %1")
                                   .arg(PerRound)))
                return failedWith(local_.Error());
            std::vector<QVariantList> rows;
            while (q.next()) {
                QVariantList row;
                for (int i = 0; i < 7; ++i)
                    row << q.value(i);
                // An empty lot becomes null on the server, which the COALESCE ordering treats the
                // same as ''.
                if (row[4].toString().isEmpty()) row[4] = Null<QString>();
                rows.push_back(row);
            }
            // Ends the SELECT so `q` can be reused for the updates below.
            q.finish();
            if (rows.empty()) return true;
            if (!beginChanges(server_)) return failed(server_);
            if (!upsert(server_, rows, true, nullptr)) return failed(server_);
            if (!server_.Commit()) return failed(server_);
            if (!local_.Begin()) return failedWith(local_.Error());
            int cleared = 0;
            for (const QVariantList& row : rows) {
                // As with rows, only assignments whose revision is unchanged since the read leave
                // the queue.
                if (!local_.Run(q,
                                QStringLiteral("UPDATE assignments SET pending = 0 WHERE "
                                               "instrument = ? AND record_no = ? AND measured_at "
                                               "= ? AND raw = ? AND revision = ?"),
                                {row[0], row[1], row[2], row[3], row[6]}))
                    return failed(local_);
                cleared += q.numRowsAffected() > 0;
            }
            if (!local_.Commit()) return failed(local_);
            out_.sent += cleared;
            // Rows edited again meanwhile go in the next round.
            if (int(rows.size()) < PerRound || cleared == 0) return true;
        }
    }

    // The lots this office follows, and whether each has been fetched whole.
    bool followed(std::vector<std::pair<QString, bool>>& out) {
        // fetched is stored as an integer; any non-zero value counts as fetched whole.
        QSqlQuery q(local_.Database());
        if (!local_.Run(q, QStringLiteral("SELECT lot_uid, fetched FROM followed_lots")))
            return failedWith(local_.Error());
        while (q.next())
            out.emplace_back(q.value(0).toString(), q.value(1).toInt() != 0);
        return true;
    }

    static std::vector<QVariantList> assignmentRows(QSqlQuery& q, int columns) {
        std::vector<QVariantList> rows;
        while (q.next()) {
            QVariantList row;
            for (int i = 0; i < columns; ++i)
                row << q.value(i);
            rows.push_back(row);
        }
        return rows;
    }

    // The records' lots of the lots this office follows: a lot followed anew whole, then the
    // changes logged since the last round that put a record in a followed lot or took it out.
    bool pullAssignments() {
        std::vector<std::pair<QString, bool>> lots;
        if (!followed(lots)) return false;
        // A newly followed lot is copied whole from the server. Its rows and the fetched flag
        // commit together, so a failure fetches it again next round.
        for (const auto& [lot, fetched] : lots) {
            if (fetched) continue;
            QSqlQuery s(server_.Database());
            if (!server_.Run(s,
                             QStringLiteral("SELECT instrument, record_no, measured_at, raw, "
                                            "lot_uid, stamp FROM assignments WHERE lot_uid = ?"),
                             {lot}))
                return failedWith(server_.Error());
            const std::vector<QVariantList> rows = assignmentRows(s, 6);
            QSqlQuery q(local_.Database());
            if (!local_.Begin()) return failedWith(local_.Error());
            if (!upsert(local_, rows, false, &out_.received) ||
                !local_.Run(
                    q, QStringLiteral("UPDATE followed_lots SET fetched = 1 WHERE lot_uid = ?"),
                    {lot}) ||
                !local_.Commit())
                return failed(local_);
        }
        // Every change up to `top` is committed: the server's writers take their numbers in turn.
        QSqlQuery s(server_.Database());
        if (!server_.Run(s,
                         QStringLiteral("SELECT COALESCE(MAX(seq), 0) FROM assignment_changes")) ||
            !s.next())
            return failedWith(server_.Error());
        // `top` is read once, so the loop below ends even while other offices keep committing.
        // Their later changes wait for the next round.
        const qint64 top = s.value(0).toLongLong();
        const QString name = key_ + QStringLiteral("/assignment_changes");
        QVariantList ids;
        for (const auto& lot : lots)
            ids << lot.first;
        // One placeholder per followed lot. The list appears twice in the query, so `ids` is bound
        // twice.
        const QString in = Repeated(QStringLiteral("?"), int(ids.size()));
        constexpr int Limit = 2000;
        for (qint64 from = readUpTo(local_, name); from < top;) {
            std::vector<QVariantList> rows;
            // With no followed lots nothing is queried. The bookmark then jumps to `top`, and
            // later follows start from the whole-lot fetch above.
            if (!ids.isEmpty()) {
                // Matching previous_lot_uid also brings changes that took a record out of a
                // followed lot, so the local row learns its new lot.
                if (!server_.Run(
                        s,
                        QStringLiteral("SELECT instrument, record_no, measured_at, raw, "
                                       "lot_uid, stamp, seq FROM assignment_changes "
                                       "WHERE seq > ? AND seq <= ? AND (lot_uid IN (%1) "
                                       "OR previous_lot_uid IN (%1)) ORDER BY seq LIMIT %2")
                            .arg(in)
                            .arg(Limit),
                        QVariantList{from, top} + ids + ids))
                    return failedWith(server_.Error());
                rows = assignmentRows(s, 7);
            }
            // A page shorter than 2000 means every change up to `top` was read. Otherwise the next
            // page resumes after the last seq read, e.g. 5100.
            from = int(rows.size()) < Limit ? top : rows.back()[6].toLongLong();
            if (!local_.Begin()) return failedWith(local_.Error());
            // The seq column of each row is dropped by upsert. The page's rows and the bookmark
            // commit in one local transaction.
            if (!upsert(local_, rows, false, &out_.received) || !setReadUpTo(local_, name, from) ||
                !local_.Commit())
                return failed(local_);
        }
        return true;
    }

    // The read-outs (from the server) of records in lots that this history does not hold, each
    // checked against its SHA-256 before it is kept.
    bool fetchReadouts() {
        // Lists distinct instrument and raw pairs that are assigned to followed lots but that no
        // local record matches, at most 2000 per round. The rest wait for the next round.
        QSqlQuery q(local_.Database());
        if (!local_.Run(q, QStringLiteral("SELECT DISTINCT a.instrument, a.raw FROM assignments a "
                                          "WHERE a.lot_uid IN (SELECT lot_uid FROM followed_lots) "
                                          "AND NOT EXISTS (SELECT 1 FROM records rec WHERE ") +
                               AssignedRecord + QStringLiteral(") LIMIT 2000")))
            return failedWith(local_.Error());
        std::vector<RecordKey> keys;
        while (q.next())
            keys.push_back({q.value(0).toString(), FromRaw(q.value(1).toByteArray())});
        q.finish();
        // A set, because several missing records can belong to the same read-out, which must be
        // fetched only once.
        std::set<qint64> readouts;
        // Keys go to the server 40 at a time, each batch in one statement.
        constexpr int Batch = 40;
        for (size_t first = 0; first < keys.size(); first += Batch) {
            const int rows = int(std::min<size_t>(Batch, keys.size() - first));
            QVariantList values;
            // KeyBatch yields the batch's keys as a table `v` and appends their values to
            // `values`. Each key the server holds yields the lowest id of a read-out listing that
            // record, or null when none does.
            const QString sql =
                KeyBatch(server_, keys, first, rows, values) +
                QStringLiteral("SELECT (SELECT MIN(rr.readout_id) FROM readout_records rr WHERE "
                               "rr.record_id = rec.id) FROM v JOIN records rec ON ") +
                KeyMatch(QStringLiteral("rec"));
            QSqlQuery s(server_.Database());
            if (!server_.Run(s, sql, values)) return failedWith(server_.Error());
            while (s.next())
                if (!s.value(0).isNull()) readouts.insert(s.value(0).toLongLong());
        }
        for (const qint64 id : readouts) {
            Readout readout;
            DigestCheck check = DigestCheck::Failed;
            // A read-out whose records differ from its digest is skipped and counted as withheld.
            // Any other read failure ends the round.
            if (!server_.ReadReadout(id, readout, &check)) {
                if (check != DigestCheck::Differs) return failedWith(server_.Error());
                ++out_.withheld;
                continue;
            }
            // Stored without queueing, since it came from the server. Store checks the records
            // against the digest they carry and returns 0 on failure.
            if (local_.Store(readout, false) == 0) return failedWith(local_.Error());
            ++out_.fetched;
        }
        return true;
    }

    HistoryDb& local_;
    HistoryDb& server_;
    QString key_;
    SyncOutcome out_;
};

} // namespace

// A fresh Round per call, so counts start at zero. serverKey keeps each server's bookmarks apart
// within one local history.
SyncOutcome SyncLots(HistoryDb& local, HistoryDb& server, const QString& serverKey) {
    return Round(local, server, serverKey).Run();
}

} // namespace vyz::history
