#pragma once
// A private system bus for one test process, with python3-dbusmock's stand-ins
// for systemd-logind and NetworkManager on it. The bus must be in place
// before the process first reaches for its system bus (Qt connects once per
// process), so tests that use it run in a child process (child_process.h).
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QThread>

#include <signal.h>

#include <list>

class PrivateSystemBus
{
public:
    static bool mockAvailable()
    {
        QProcess probe;
        probe.start(python(), {QStringLiteral("-c"), QStringLiteral("import dbusmock")});
        return probe.waitForFinished(10000) && probe.exitCode() == 0;
    }

    ~PrivateSystemBus()
    {
        for (QProcess &mock : mocks_)
            stop(mock);
        if (controlOpen_)
            QDBusConnection::disconnectFromBus(controlName());
        stop(daemon_);
    }

    // Starts the bus and makes it this process's system bus; false when the
    // daemon would not start.
    bool start()
    {
        daemon_.start(QStringLiteral("dbus-daemon"),
                      {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        if (!daemon_.waitForStarted(5000) || !daemon_.waitForReadyRead(5000))
            return false;
        address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
        if (address_.isEmpty())
            return false;
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", address_.toUtf8());
        controlOpen_ = true;
        return control().isConnected();
    }

    const QString &address() const { return address_; }

    // Starts dbusmock's template (`logind`, `networkmanager`) and waits until
    // its service is on the bus.
    bool startMock(const QString &templateName, const QString &service, const QString &parameters = QString())
    {
        QProcess &mock = mocks_.emplace_back();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), address_);
        mock.setProcessEnvironment(environment);
        mock.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QStringList arguments{QStringLiteral("-m"), QStringLiteral("dbusmock"), QStringLiteral("--system"),
                              QStringLiteral("--template"), templateName};
        if (!parameters.isEmpty())
            arguments << QStringLiteral("--parameters") << parameters;
        mock.start(python(), arguments);
        return mock.waitForStarted(5000) && waitForOwner(service, true);
    }

    // Ends the mock started last and waits until its service has left.
    bool stopLastMock(const QString &service)
    {
        stop(mocks_.back());
        return waitForOwner(service, false);
    }

    // Freezes every mock: the bus stays, its peers answer nothing.
    void freezeMocks()
    {
        for (QProcess &mock : mocks_)
            ::kill(static_cast<pid_t>(mock.processId()), SIGSTOP);
    }

    void thawMocks()
    {
        for (QProcess &mock : mocks_)
            ::kill(static_cast<pid_t>(mock.processId()), SIGCONT);
    }

    // Ends the bus daemon itself, its peers still running.
    void killDaemon() { stop(daemon_); }

    // Freezes the bus daemon: connections are accepted and then answered by
    // nobody, until thawDaemon().
    void freezeDaemon() { ::kill(static_cast<pid_t>(daemon_.processId()), SIGSTOP); }
    void thawDaemon() { ::kill(static_cast<pid_t>(daemon_.processId()), SIGCONT); }

    // Calls a method of the mock's own interface (org.freedesktop.DBus.Mock).
    bool callMock(const QString &service, const QString &path, const QString &method, const QVariantList &arguments)
    {
        QDBusMessage call
            = QDBusMessage::createMethodCall(service, path, QStringLiteral("org.freedesktop.DBus.Mock"), method);
        call.setArguments(arguments);
        const QDBusMessage reply = control().call(call, QDBus::Block, 5000);
        return reply.type() == QDBusMessage::ReplyMessage;
    }

    bool emitPrepareForSleep(bool sleeping)
    {
        return callMock(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                        QStringLiteral("EmitSignal"),
                        {QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"),
                         QStringLiteral("b"), QVariantList{sleeping}});
    }

    // NetworkManager's global state: 20 disconnected, 50 local, 70 global.
    bool setNetworkState(uint state)
    {
        return callMock(QStringLiteral("org.freedesktop.NetworkManager"),
                        QStringLiteral("/org/freedesktop/NetworkManager"), QStringLiteral("SetGlobalConnectionState"),
                        {state});
    }

private:
    static QString python()
    {
        // Debian's python3, which has Debian's python3-dbusmock, whatever
        // python3 comes first on the path.
        return QFileInfo::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3")
                                                                     : QStringLiteral("python3");
    }
    static QString controlName() { return QStringLiteral("test control"); }

    // The test's own connection, apart from the one the code under test makes.
    QDBusConnection control() { return QDBusConnection::connectToBus(address_, controlName()); }

    bool waitForOwner(const QString &service, bool owned)
    {
        QDeadlineTimer deadline(10000);
        while (!deadline.hasExpired()) {
            if (control().interface()->isServiceRegistered(service).value() == owned)
                return true;
            QThread::msleep(20);
        }
        return false;
    }

    static void stop(QProcess &process)
    {
        if (process.state() == QProcess::NotRunning)
            return;
        ::kill(static_cast<pid_t>(process.processId()), SIGCONT);
        process.terminate();
        if (!process.waitForFinished(3000)) {
            process.kill();
            process.waitForFinished(3000);
        }
    }

    QProcess daemon_;
    std::list<QProcess> mocks_;
    QString address_;
    bool controlOpen_ = false;
};
