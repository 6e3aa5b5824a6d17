#pragma once
// Helpers the history tests share: checks to append, a second connection to
// a record (another program's, or the test's own look inside), and the file
// as bytes.
#include "check/check_result.h"
#include "history/history.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QFile>
#include <QString>

#include <sqlite3.h>

#include <string>

inline CheckResult checkAt(qint64 timeMs, bool ok, const QString &message = {}, qint64 latencyMs = 42)
{
    CheckResult result;
    result.time = QDateTime::fromMSecsSinceEpoch(timeMs, Qt::UTC);
    result.url = QStringLiteral("www.example.com/logo.gif");
    result.ok = ok;
    if (!ok)
        result.kind = std::make_error_code(std::errc::connection_refused);
    result.message = ok ? QString() : message;
    result.httpStatus = ok ? 200 : 0;
    result.latencyMs = latencyMs;
    return result;
}

// The monitor's rows from `fromMs` on, as its History window reads them.
inline std::shared_ptr<const MonitorRecord> readRecordNow(History &history, const QString &monitorId = {},
                                                          qint64 fromMs = 0)
{
    std::shared_ptr<const MonitorRecord> read;
    QObject context;
    history.readRecord(monitorId, fromMs, &context,
                       [&](std::shared_ptr<const MonitorRecord> record) { read = std::move(record); });
    history.waitForIdle();
    return read;
}

// A plain SQLite connection, as another program would hold one.
class OtherConnection
{
public:
    explicit OtherConnection(const QString &path) { sqlite3_open(QFile::encodeName(path).constData(), &db_); }
    ~OtherConnection() { sqlite3_close(db_); }
    OtherConnection(const OtherConnection &) = delete;
    OtherConnection &operator=(const OtherConnection &) = delete;

    bool exec(const std::string &sql) { return sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK; }
    // The first column of the first row, as text ("" when none).
    std::string value(const std::string &sql)
    {
        sqlite3_stmt *stmt = nullptr;
        std::string text;
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW) {
            if (const unsigned char *column = sqlite3_column_text(stmt, 0))
                text = reinterpret_cast<const char *>(column);
        }
        sqlite3_finalize(stmt);
        return text;
    }

private:
    sqlite3 *db_ = nullptr;
};

inline QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}
