#include "system/network_information_listener.h"

#include <QDBusConnection>
#include <QDBusServiceWatcher>

void NetworkInformationListener::listen()
{
    if (!QNetworkInformation::loadDefaultBackend()) {
        Q_EMIT missing();
        return;
    }
    QNetworkInformation *information = QNetworkInformation::instance();
    if (information->backendName() == QStringLiteral("networkmanager")) {
        auto *watcher
            = new QDBusServiceWatcher(QStringLiteral("org.freedesktop.NetworkManager"), QDBusConnection::systemBus(),
                                      QDBusServiceWatcher::WatchForUnregistration, this);
        connect(watcher, &QDBusServiceWatcher::serviceUnregistered, this,
                [this] { Q_EMIT reachability(QNetworkInformation::Reachability::Unknown); });
    }
    connect(information, &QNetworkInformation::reachabilityChanged, this, &NetworkInformationListener::reachability);
    Q_EMIT reachability(information->reachability());
}
