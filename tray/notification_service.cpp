/*
 * Shows balloons as desktop notifications over the session D-Bus on Unix other than macOS; in
 * other builds show() always returns false. The constructor watches who owns the notification
 * service and asks the bus once whether it is owned now and whether it can be activated. Whenever
 * an owner is known, askCapabilities() learns whether the server reads body markup. show() sends
 * Notify without waiting and keeps, per source, the id the server answers with, so that source's
 * next notification replaces its last one. Every answer arrives later, through callAsync, on this
 * object's thread.
 */
#include "tray/notification_service.h"

#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QGuiApplication>
#include <QStringList>

#include <functional>

namespace {
const QString serviceName = QStringLiteral("org.freedesktop.Notifications");
const QString servicePath = QStringLiteral("/org/freedesktop/Notifications");

QString iconName(QSystemTrayIcon::MessageIcon icon)
{
    switch (icon) {
    case QSystemTrayIcon::Information:
        return QStringLiteral("dialog-information");
    case QSystemTrayIcon::Warning:
        return QStringLiteral("dialog-warning");
    case QSystemTrayIcon::Critical:
        return QStringLiteral("dialog-error");
    case QSystemTrayIcon::NoIcon:
        break;
    }
    return QString();
}

// Sends a call and hands its answer to `answered` on this thread, later.
void callAsync(QObject *context, const QString &service, const QString &path, const QString &interface,
               const QString &method, const QVariantList &arguments, std::function<void(const QDBusMessage &)> answered)
{
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, method);
    call.setArguments(arguments);
    // Parenting the watcher to context means the watcher and its connection go away with context,
    // so a late answer never reaches a destroyed object.
    auto *pending = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call), context);
    QObject::connect(pending, &QDBusPendingCallWatcher::finished, context,
                     [answered = std::move(answered)](QDBusPendingCallWatcher *done) {
                         // The watcher frees itself once the answer is handed on, so each call
                         // leaves nothing behind.
                         answered(done->reply());
                         done->deleteLater();
                     });
}

void askBus(QObject *context, const QString &method, const QVariantList &arguments,
            std::function<void(const QDBusMessage &)> answered)
{
    callAsync(context, QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
              QStringLiteral("org.freedesktop.DBus"), method, arguments, std::move(answered));
}

bool answeredWith(const QDBusMessage &reply)
{
    // An error reply, or a reply with no arguments, is rejected, so callers may read constFirst()
    // after this check.
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty();
}
} // namespace

NotificationService::NotificationService(QObject *parent)
    : QObject(parent)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return; // no session bus: no notifications either
    auto *watcher = new QDBusServiceWatcher(serviceName, bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString &, const QString &, const QString &newOwner) {
                // An empty new owner means the service has left the bus.
                owned_ = !newOwner.isEmpty();
                // A new server knows nothing of the last one's notifications.
                shown_.clear();
                // Capabilities are reset with the ids, so show() escapes the text again until the
                // new server has answered.
                capabilitiesKnown_ = false;
                markup_ = false;
                if (owned_)
                    askCapabilities();
            });

    // The state before the first change.
    askBus(this, QStringLiteral("NameHasOwner"), {serviceName}, [this](const QDBusMessage &reply) {
        // This answer only ever sets owned_; if the service is not owned, the owner watcher stays
        // in charge of it.
        if (answeredWith(reply) && reply.arguments().constFirst().toBool()) {
            owned_ = true;
            askCapabilities();
        }
    });
    // The service counts as activatable when the bus can start it on demand, that is, when its
    // name is in the list.
    askBus(this, QStringLiteral("ListActivatableNames"), {}, [this](const QDBusMessage &reply) {
        if (answeredWith(reply))
            activatable_ = reply.arguments().constFirst().toStringList().contains(serviceName);
    });
}

void NotificationService::askCapabilities()
{
    callAsync(this, serviceName, servicePath, serviceName, QStringLiteral("GetCapabilities"), {},
              [this](const QDBusMessage &reply) {
                  if (!answeredWith(reply))
                      return;
                  capabilitiesKnown_ = true;
                  // Only the body-markup capability matters here; every other capability is
                  // ignored.
                  markup_ = reply.arguments().constFirst().toStringList().contains(QStringLiteral("body-markup"));
              });
}

bool NotificationService::show(const QString &title, const QString &text, QSystemTrayIcon::MessageIcon icon,
                               int timeoutMs, const QString &source)
{
    if (!available())
        return false;
    // Until the server has said whether it reads markup, escaping is the
    // safe guess: at worst an ampersand shows as "&amp;".
    const bool escape = markup_ || !capabilitiesKnown_;
    // With markup read or still unknown, "a & b" goes out as "a &amp; b", which a markup server
    // shows as "a & b".
    const QString body = escape ? text.toHtmlEscaped() : text;
    QVariantMap hints;
    if (!QGuiApplication::desktopFileName().isEmpty())
        hints.insert(QStringLiteral("desktop-entry"), QGuiApplication::desktopFileName());
    // operator[] creates the entry the first time a source shows, so its id starts out as a
    // default-constructed value.
    Shown &shown = shown_[source];
    // Each send gets a fresh number. If a source sends twice before the first answer arrives, only
    // the answer whose number still matches is kept, so a late answer cannot overwrite a newer id.
    const quint64 sent = ++showsSent_;
    shown.sent = sent;
    // The arguments follow the Notify signature: app name, the id to replace, icon name, summary,
    // body, actions (none), hints and the time-out in milliseconds.
    callAsync(this, serviceName, servicePath, serviceName, QStringLiteral("Notify"),
              {QStringLiteral("Corvane"), shown.id, iconName(icon), title, body, QStringList(), hints, timeoutMs},
              [this, sent, source](const QDBusMessage &reply) {
                  const auto it = shown_.find(source);
                  if (it != shown_.end() && it->sent == sent && answeredWith(reply))
                      it->id = reply.arguments().constFirst().toUInt();
              });
    // true means the call went out, not that the server showed it.
    return true;
}

#else

NotificationService::NotificationService(QObject *parent)
    : QObject(parent)
    , owned_(true)
{
}

void NotificationService::askCapabilities()
{
}

bool NotificationService::show(const QString &, const QString &, QSystemTrayIcon::MessageIcon, int, const QString &)
{
    return false;
}

#endif
