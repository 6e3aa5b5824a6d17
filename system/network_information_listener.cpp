/*
 * Loads Qt's default network information backend on the listener's thread once the system bus has
 * answered the probe or cannot be probed, and forwards its reachability as signals. A silent or
 * unreachable bus emits missing() and retries after the retry interval; a backend that fails to
 * load emits missing() with no retry.
 */
#include "system/network_information_listener.h"

#include "system/bus_probe.h"
#include "system/this_computer_limits.h"

#include <QDBusConnection>
#include <QDBusServiceWatcher>
#include <QTimer>

NetworkInformationListener::NetworkInformationListener(std::chrono::milliseconds retryInterval, QObject *parent)
    : QObject(parent)
    , retryInterval_(retryInterval)
{
}

void NetworkInformationListener::listen()
{
    // Qt's backend would wait without a limit for a bus that hangs.
    const auto bus = corvane::probeSystemBus(corvane::kBusCallLimit);
    if (bus == corvane::BusAnswer::Silent || bus == corvane::BusAnswer::Unreachable) {
        Q_EMIT missing();
        QTimer::singleShot(retryInterval_, this, &NetworkInformationListener::listen);
        return;
    }
    if (!QNetworkInformation::loadDefaultBackend()) {
        Q_EMIT missing();
        return;
    }
    QNetworkInformation *information = QNetworkInformation::instance();
    // Only the NetworkManager backend gets the departure watch; with any other backend the
    // reported reachability is forwarded as it comes.
    if (information->backendName() == QStringLiteral("networkmanager")) {
        auto *watcher
            = new QDBusServiceWatcher(QStringLiteral("org.freedesktop.NetworkManager"), QDBusConnection::systemBus(),
                                      QDBusServiceWatcher::WatchForUnregistration, this);
        connect(watcher, &QDBusServiceWatcher::serviceUnregistered, this,
                [this] { Q_EMIT reachability(QNetworkInformation::Reachability::Unknown); });
    }
    connect(information, &QNetworkInformation::reachabilityChanged, this, &NetworkInformationListener::reachability);
    // The current value is sent at once, since reachabilityChanged reports only later changes.
    Q_EMIT reachability(information->reachability());
}
