/*
 * Turns the system bus and systemd-logind into present, absent and prepareForSleep signals on the
 * listener's thread. listen() first probes the bus with a time limit; a silent or unreachable bus
 * is reported absent and listen() runs again after the retry interval. An answering or unprobed
 * bus is connected through Qt, the subscriptions and the owner watch are set up, and last a single
 * NameHasOwner call tells whether logind is already there.
 */
#include "system/logind_listener.h"

#include "system/bus_probe.h"
#include "system/system_messages.h"
#include "system/this_computer_limits.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QTimer>

namespace {
const QString logindService = QStringLiteral("org.freedesktop.login1");
const QString logindPath = QStringLiteral("/org/freedesktop/login1");
const QString logindManager = QStringLiteral("org.freedesktop.login1.Manager");
} // namespace

LogindListener::LogindListener(std::chrono::milliseconds retryInterval, QObject *parent)
    : QObject(parent)
    , retryInterval_(retryInterval)
{
}

void LogindListener::listen()
{
    switch (corvane::probeSystemBus(corvane::kBusCallLimit)) {
    case corvane::BusAnswer::Silent:
        Q_EMIT absent(corvane::SystemMessages::busTooSlow());
        QTimer::singleShot(retryInterval_, this, &LogindListener::listen);
        return;
    case corvane::BusAnswer::Unreachable:
        Q_EMIT absent(corvane::SystemMessages::noSystemBus(corvane::SystemMessages::nothingAtBusAddress()));
        QTimer::singleShot(retryInterval_, this, &LogindListener::listen);
        return;
    case corvane::BusAnswer::Answers:
    case corvane::BusAnswer::NotProbed:
        break;
    }
    QDBusConnection bus = QDBusConnection::systemBus();
    // No retry is scheduled on this path, unlike a probe that failed.
    if (!bus.isConnected()) {
        Q_EMIT absent(corvane::SystemMessages::noSystemBus(bus.lastError().message()));
        return;
    }
    // The bus daemon tells every client it drops; that is the one word a
    // dead bus still says.
    bus.connect(QString(), QStringLiteral("/org/freedesktop/DBus/Local"), QStringLiteral("org.freedesktop.DBus.Local"),
                QStringLiteral("Disconnected"), this, SLOT(onBusDisconnected()));
    // Subscribed before logind is asked for, so that no signal falls between
    // the answer and the subscription.
    bus.connect(logindService, logindPath, logindManager, QStringLiteral("PrepareForSleep"), this,
                SLOT(onPrepareForSleep(bool)));
    auto *watcher = new QDBusServiceWatcher(logindService, bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString &, const QString &, const QString &newOwner) {
                // An empty new owner means logind's name was released; any new owner, such as a
                // restarted logind, reports presence again.
                if (newOwner.isEmpty())
                    Q_EMIT absent(corvane::SystemMessages::logindLeft());
                else
                    Q_EMIT present();
            });
    askWhetherPresent();
}

void LogindListener::askWhetherPresent()
{
    QDBusMessage ask = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
    ask.setArguments({logindService});
    // The call gets the probe's limit, so a reply that never comes ends as an error within it.
    const int limitMs = static_cast<int>(corvane::kBusCallLimit.count());
    auto *pending = new QDBusPendingCallWatcher(QDBusConnection::systemBus().asyncCall(ask, limitMs), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *done) {
        // deleteLater, not delete: the watcher is still read below and is the sender of this
        // signal.
        done->deleteLater();
        const QDBusError error = done->error();
        const QDBusMessage reply = done->reply();
        if (error.isValid() || reply.arguments().isEmpty()) {
            // NoReply and Timeout mean the bus was reached but slow, so they get the too-slow
            // text; any other error, or a reply without arguments, is named by the error's
            // message.
            const bool late = error.type() == QDBusError::NoReply || error.type() == QDBusError::Timeout;
            Q_EMIT absent(late ? corvane::SystemMessages::busTooSlow()
                               : corvane::SystemMessages::noSystemBus(error.message()));
            return;
        }
        // NameHasOwner answers with one boolean: true when some client owns logind's name.
        if (reply.arguments().constFirst().toBool())
            Q_EMIT present();
        else
            Q_EMIT absent(corvane::SystemMessages::noLogind());
    });
}

void LogindListener::onPrepareForSleep(bool sleeping)
{
    Q_EMIT prepareForSleep(sleeping);
}

void LogindListener::onBusDisconnected()
{
    // Reported as absent, so a sleep announced before the loss is treated as over by the watcher.
    Q_EMIT absent(corvane::SystemMessages::busLost());
}
