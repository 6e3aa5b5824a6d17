#pragma once
// HeadlessRun: the real program started headless, as a service manager
// starts it: no display, its log read line by line from standard error,
// its metrics scraped on loopback, its signals sent for real.
#include "tests/metrics/metrics_test_support.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>

#include <chrono>
#include <csignal>

class HeadlessRun
{
public:
    explicit HeadlessRun(const QString &settingsPath, QStringList extraArguments = {},
                         const QProcessEnvironment &extra = {})
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "CREDENTIALS_DIRECTORY",
                                 "STATE_DIRECTORY", "DBUS_SESSION_BUS_ADDRESS"})
            environment.remove(QString::fromLatin1(name));
        // No session bus: the credential store is not asked.
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), QStringLiteral("/nonexistent"));
        for (const QString &key : extra.keys())
            environment.insert(key, extra.value(key));
        process_.setProcessEnvironment(environment);
        process_.setProcessChannelMode(QProcess::SeparateChannels);
        process_.start(QStringLiteral(CORVANE_PROGRAM),
                       QStringList{QStringLiteral("--headless"), QStringLiteral("--settings"), settingsPath}
                           + extraArguments);
        process_.waitForStarted();
    }
    ~HeadlessRun()
    {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished();
        }
    }

    void signal(int number) { ::kill(static_cast<pid_t>(process_.processId()), number); }

    // Waits until a log line matches `pattern`; the lines read so far stay.
    bool waitForLog(const QString &pattern, std::chrono::milliseconds limit = std::chrono::seconds(20))
    {
        const QRegularExpression wanted(pattern);
        QDeadlineTimer deadline(limit);
        for (;;) {
            log_ += QString::fromUtf8(process_.readAllStandardError());
            if (wanted.match(log_).hasMatch())
                return true;
            if (deadline.hasExpired() || process_.state() == QProcess::NotRunning)
                return false;
            process_.waitForReadyRead(100);
        }
    }

    // Waits for the program's end; its exit code, or -1 when it did not end.
    int waitForExit(std::chrono::milliseconds limit)
    {
        if (!process_.waitForFinished(static_cast<int>(limit.count())))
            return -1;
        log_ += QString::fromUtf8(process_.readAllStandardError());
        return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
    }

    const QString &log() const { return log_; }

private:
    QProcess process_;
    QString log_;
};

// A settings file written as a configuration tool would write it.
inline void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(bytes);
}

inline QByteArray readFile(const QString &path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

// A free loopback port, for the metrics endpoint of a child process.
inline unsigned short freePort()
{
    asio::io_context io;
    asio::ip::tcp::acceptor acceptor(io, {asio::ip::make_address("127.0.0.1"), 0});
    return acceptor.local_endpoint().port();
}
