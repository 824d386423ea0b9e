// Records and read-outs for the history tests.
#pragma once

#include "core/history/history_store.h"
#include "core/quality/calibration.h"
#include "support/records.h"

#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QUuid>
#include <cstring>

namespace vyz::test {

// Record `i` of an instrument's archive: numbers, dates and materials vary with i.
inline ArchiveRecord HistoryRecord(int i, int year = 24) {
    return testsupport::MakeRecord({.number = i + 1,
                                    .second = i % 60,
                                    .minute = i / 60 % 60,
                                    .hour = 8 + i / 3600 % 10,
                                    .day = 1 + i % 28,
                                    .month = 1 + i / 28 % 12,
                                    .year = year,
                                    .material = 1 + i % 16,
                                    .depth = 30 + i % 50,
                                    .density = 2300.0f + float(i % 100),
                                    .refDensity = 2450.0f,
                                    .temperature = 20.5f + float(i % 30),
                                    .latitude = 363410555 + i,
                                    .longitude = -244882496 - i,
                                    .tail = 0x5A5A});
}

inline history::Readout MakeReadout(int count,
                                    const QString& instrument = QStringLiteral("VYZ-1 #17"),
                                    bool coordinates = true, int first = 0, int year = 24) {
    history::Readout r;
    r.uid = QUuid::createUuid().toString(QUuid::WithoutBraces);
    r.takenAt = QDateTime::currentDateTimeUtc();
    r.kind = history::SourceKind::Usb;
    r.source = QStringLiteral("USB");
    r.instrument = instrument;
    r.coordinates = coordinates;
    for (int i = 0; i < count; ++i)
        r.records.push_back(HistoryRecord(first + i, year));
    return r;
}

// A calibration of three core sites (offset fit), version `version` of id `id` (new when empty);
// `shift` moves every core, so versions differ.
inline analysis::CalibrationRecord MakeCalibration(const QString& id = {}, int version = 1,
                                                   double shift = 0) {
    analysis::CalibrationRecord c = analysis::NewCalibration();
    if (!id.isEmpty()) c.id = id;
    c.version = version;
    c.instrument = QStringLiteral("VYZ-1 #17");
    c.material = QStringLiteral("ЩМА-20");
    c.date = QDate(2024, 5, 6);
    c.note = QStringLiteral("cores from the north lane");
    c.sites = {{QStringLiteral("A"), {2300, 2302}, 2330 + shift},
               {QStringLiteral("B"), {2310}, 2338 + shift},
               {QStringLiteral("C"), {2295}, 2321 + shift}};
    return c;
}

// A rule set file's text: every test's compaction at least `lower`.
inline QByteArray RuleSetText(const QString& name, double lower) {
    return QStringLiteral("{\"format\": \"vyz-acceptance-rules\", \"formatVersion\": 1, \"name\": "
                          "\"%1\", \"description\": \"the contract\", \"rules\": [{\"kind\": "
                          "\"every-test\", \"quantity\": \"compaction\", \"lower\": %2, \"upper\": "
                          "null}]}\n")
        .arg(name)
        .arg(lower)
        .toUtf8();
}

// The first value of a query's first row; -1 when it fails.
inline qint64 Scalar(const QSqlDatabase& db, const QString& sql) {
    QSqlQuery q(db);
    if (!q.exec(sql) || !q.next()) return -1;
    return q.value(0).toLongLong();
}

inline bool SameBytes(const ArchiveRecord& a, const ArchiveRecord& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

} // namespace vyz::test
