#include "tray/notification_service.h"

#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QStringList>

namespace {
const QString serviceName = QStringLiteral("org.freedesktop.Notifications");
}

NotificationService::NotificationService(QObject *parent)
    : QObject(parent)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return; // no session bus: no notifications either
    auto *watcher = new QDBusServiceWatcher(serviceName, bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString &, const QString &, const QString &newOwner) { owned_ = !newOwner.isEmpty(); });

    // The state before the first change, asked without waiting for it.
    const auto ask = [&](const QString &method, const QVariantList &arguments, auto answered) {
        QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                           QStringLiteral("/org/freedesktop/DBus"),
                                                           QStringLiteral("org.freedesktop.DBus"), method);
        call.setArguments(arguments);
        auto *pending = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
        connect(pending, &QDBusPendingCallWatcher::finished, this, [answered](QDBusPendingCallWatcher *done) {
            answered(*done);
            done->deleteLater();
        });
    };
    ask(QStringLiteral("NameHasOwner"), {serviceName}, [this](QDBusPendingCallWatcher &done) {
        const QDBusPendingReply<bool> reply = done;
        if (!reply.isError())
            owned_ = owned_ || reply.value();
    });
    ask(QStringLiteral("ListActivatableNames"), {}, [this](QDBusPendingCallWatcher &done) {
        const QDBusPendingReply<QStringList> reply = done;
        if (!reply.isError())
            activatable_ = reply.value().contains(serviceName);
    });
}

#else

NotificationService::NotificationService(QObject *parent)
    : QObject(parent)
    , owned_(true)
{
}

#endif
