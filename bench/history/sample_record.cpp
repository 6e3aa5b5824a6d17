/*
 * Writes synthetic history files for the benchmarks and the screenshots. Each writer first appends
 * one check through a HistoryStore, so that the store creates the file and its schema. It then
 * closes the store, opens the file directly with SQLite, and inserts the remaining rows through
 * one prepared statement inside a single transaction. writeSampleRecord fills one monitor at
 * 10-second steps with outages and a daily rhythm. writeMonitorsRecord fills many monitors,
 * interleaved in time order.
 */
#include "sample_record.h"

#include "check/check_result.h"
#include "history/history_store.h"

#include <QFile>

#include <cmath>
#include <random>
#include <sqlite3.h>
#include <vector>

bool writeSampleRecord(const QString &path, qint64 endMs, int checks, bool pause)
{
    // The store makes the file and its schema; the rows go in afterwards.
    {
        HistoryStore store(path);
        CheckResult first;
        // The first check is the oldest, at checks × 10 s before endMs. The loop continues the
        // same steps, placing check i at endMs − (checks − i) × 10 s, so the last lands 10 s
        // before endMs.
        first.time = QDateTime::fromMSecsSinceEpoch(endMs - qint64(checks) * 10'000, Qt::UTC);
        first.url = QStringLiteral("www.example.com/logo.gif");
        first.ok = true;
        first.httpStatus = 200;
        first.latencyMs = 80;
        if (!store.append(first))
            return false;
    }
    sqlite3 *db = nullptr;
    if (sqlite3_open(QFile::encodeName(path).constData(), &db) != SQLITE_OK)
        return false;
    // Only the result of the COMMIT decides the return value.
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt *insert = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO checks (time_ms, url, outcome, http_status, response_ms, message, notice_sent)"
                       " VALUES (?, 'www.example.com/logo.gif', ?, ?, ?, ?, ?)",
                       -1, &insert, nullptr);
    // The fixed seed makes every run draw the same jitter, with a standard deviation of 12 ms.
    std::mt19937 random(7);
    std::normal_distribution<double> jitter(0.0, 12.0);
    const QByteArray refused = "Socket Error # 10061\r\nConnection refused.";
    const QByteArray timedOut = "Socket Error # 10060\r\nConnection timed out.";
    for (int i = 1; i < checks; ++i) {
        const qint64 timeMs = endMs - qint64(checks - i) * 10'000;
        const int hourOfDay = static_cast<int>(timeMs / 3'600'000 % 24);
        // A pause of six hours: checking was off.
        if (pause && i > checks / 2 && i < checks / 2 + 2160)
            continue;
        // Outages: ten minutes refused every nine days, and short timeouts.
        const bool refusedNow = i % 77760 < 60;
        // Three checks time out in every 23000, which is about once every 64 hours at 10 s.
        const bool timeoutNow = i % 23000 < 3;
        const bool ok = !refusedNow && !timeoutNow;
        // busy runs from 0.4 to 1.6, so the base latency at 14:00 is 90 × 1.6 = 144 ms.
        const double busy = 1.0 + 0.6 * std::sin((hourOfDay - 8) * 3.14159 / 12.0);
        // Latency never drops below 20 ms, and every 4001st check adds a 600 ms spike. Failed
        // checks record 10000 ms.
        const double latency = ok ? std::max(20.0, 90.0 * busy + jitter(random) + (i % 4001 == 0 ? 600 : 0)) : 10000.0;
        sqlite3_bind_int64(insert, 1, timeMs);
        // When a refused outage and a timeout coincide, the check is labelled as the timeout.
        sqlite3_bind_text(insert, 2, ok ? "success" : timeoutNow ? "generic:110" : "generic:111", -1, SQLITE_STATIC);
        if (ok)
            sqlite3_bind_int(insert, 3, 200);
        else
            sqlite3_bind_null(insert, 3);
        sqlite3_bind_int64(insert, 4, static_cast<qint64>(latency));
        // SQLITE_STATIC is allowed here because both messages live until after sqlite3_step.
        const QByteArray &message = ok ? QByteArray() : timeoutNow ? timedOut : refused;
        sqlite3_bind_text(insert, 5, message.constData(), static_cast<int>(message.size()), SQLITE_STATIC);
        // Because i starts at 1, a notice is marked only at the first check of each refused outage
        // after the first.
        sqlite3_bind_int(insert, 6, !ok && (i % 77760 == 0) ? 1 : 0);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    const bool done = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return done;
}

bool writeMonitorsRecord(const QString &path, qint64 endMs, int monitors, int days, int intervalSeconds)
{
    {
        HistoryStore store(path);
        CheckResult first;
        first.time = QDateTime::fromMSecsSinceEpoch(endMs - qint64(days) * 86'400'000, Qt::UTC);
        first.url = QStringLiteral("site0.example.com/");
        first.ok = true;
        first.httpStatus = 200;
        first.latencyMs = 80;
        if (!store.append(QString(), first))
            return false;
    }
    sqlite3 *db = nullptr;
    if (sqlite3_open(QFile::encodeName(path).constData(), &db) != SQLITE_OK)
        return false;
    // With synchronous off, SQLite does not wait for the disk on the bulk write, which suits a
    // temporary file.
    sqlite3_exec(db, "PRAGMA synchronous=OFF; BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt *insert = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO checks (time_ms, url, outcome, http_status, response_ms, message, notice_sent,"
                       " monitor) VALUES (?, ?, ?, ?, ?, ?, 0, ?)",
                       -1, &insert, nullptr);
    std::mt19937 random(11);
    // The fixed seed gives the same latencies, uniform from 40 to 400 ms, on every run.
    std::uniform_int_distribution<int> latency(40, 400);
    const QByteArray refused = "Socket Error # 10061\r\nConnection refused.";
    const qint64 intervalMs = qint64(intervalSeconds) * 1000;
    // For example, 3 days at 60 s gives 259,200,000 / 60,000 = 4320 checks per monitor.
    const qint64 checksEach = qint64(days) * 86'400'000 / intervalMs;
    std::vector<QByteArray> ids;
    std::vector<QByteArray> urls;
    for (int m = 0; m < monitors; ++m) {
        // Monitor 0 gets the empty id and the others "m<n>", the same ids the history benchmark's
        // idOf gives.
        ids.push_back(m == 0 ? QByteArray() : "m" + QByteArray::number(m));
        urls.push_back("site" + QByteArray::number(m) + ".example.com/");
    }
    // In time order across the monitors, as they are written in use.
    for (qint64 i = 0; i < checksEach; ++i) {
        for (int m = 0; m < monitors; ++m) {
            // Each monitor is spread within the interval: with 1000 monitors at 60 s, monitor m
            // comes m × 60 ms later, so rows go in in rising time order.
            const qint64 timeMs = endMs - (checksEach - i) * intervalMs + intervalMs * m / monitors;
            // Outages of five checks, each monitor's at its own times.
            const bool ok = (i + m * 37) % 500 >= 5;
            sqlite3_bind_int64(insert, 1, timeMs);
            sqlite3_bind_text(insert, 2, urls[std::size_t(m)].constData(), -1, SQLITE_STATIC);
            sqlite3_bind_text(insert, 3, ok ? "success" : "generic:111", -1, SQLITE_STATIC);
            if (ok)
                sqlite3_bind_int(insert, 4, 200);
            else
                sqlite3_bind_null(insert, 4);
            sqlite3_bind_int(insert, 5, ok ? latency(random) : 10);
            const QByteArray &message = ok ? QByteArray() : refused;
            sqlite3_bind_text(insert, 6, message.constData(), static_cast<int>(message.size()), SQLITE_STATIC);
            const QByteArray &id = ids[std::size_t(m)];
            sqlite3_bind_text(insert, 7, id.constData(), static_cast<int>(id.size()), SQLITE_STATIC);
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
    }
    sqlite3_finalize(insert);
    const bool done
        = sqlite3_exec(db, "COMMIT; PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return done;
}
