#pragma once
// Helpers for the tests on a private desktop session
// (scripts/with-desktop-env.sh): running the session's own tools without
// blocking the program's event loop, and the bits of the session they read.
#include "tests/support/event_wait.h"

#include <QByteArray>
#include <QHostAddress>
#include <QProcess>
#include <QStringList>
#include <QTcpServer>

struct ToolResult
{
    bool finished = false;
    int exitCode = -1;
    QByteArray output;
};

// Runs a tool and turns the event loop while it runs: the tool may be
// talking to this very program over D-Bus, which answers from that loop.
inline ToolResult runTool(const QString &program, const QStringList &arguments, int limitMs = 10000)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    ToolResult result;
    if (!process.waitForStarted(limitMs))
        return result;
    result.finished
        = waitUntil([&] { return process.state() == QProcess::NotRunning; }, std::chrono::milliseconds(limitMs));
    if (!result.finished) {
        process.kill();
        process.waitForFinished(1000);
        return result;
    }
    result.exitCode = process.exitCode();
    result.output = process.readAll();
    return result;
}

// A method call on the session bus through gdbus; its printed reply.
inline ToolResult busCall(const QString &destination, const QString &path, const QString &method,
                          const QStringList &arguments = {})
{
    return runTool("gdbus",
                   QStringList{"call", "--session", "--dest", destination, "--object-path", path, "--method", method}
                       + arguments);
}

inline ToolResult busProperty(const QString &destination, const QString &path, const QString &interface,
                              const QString &name)
{
    return busCall(destination, path, "org.freedesktop.DBus.Properties.Get", {interface, name});
}

// The environment promises what it started; a test run elsewhere skips.
inline bool insideDesktopEnvironment()
{
    return qEnvironmentVariable("CORVANE_DESKTOP_ENV") == QLatin1String("inner");
}

// A loopback port that nothing listens on: a check against it is refused.
inline quint16 closedPort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    const quint16 port = server.serverPort();
    server.close();
    return port;
}
