#include "system/network_information_listener.h"

void NetworkInformationListener::listen()
{
    if (!QNetworkInformation::loadDefaultBackend()) {
        Q_EMIT missing();
        return;
    }
    QNetworkInformation *information = QNetworkInformation::instance();
    connect(information, &QNetworkInformation::reachabilityChanged, this, &NetworkInformationListener::reachability);
    Q_EMIT reachability(information->reachability());
}
