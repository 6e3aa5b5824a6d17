#pragma once
// OnlineWatcher: whether this computer is offline by its desktop's network
// service (Qt's QNetworkInformation: NetworkManager on Linux), so that a
// check failing while it is does not alarm anyone.
//
// start() returns at once: the backend loads on a thread of its own
// (network_information_listener.h). Until it has answered, and for good when
// there is no backend, the computer counts as online: only a service that
// says "disconnected" holds a check (online_state.h).
#include "system/this_computer_limits.h"

#include <QNetworkInformation>
#include <QObject>

#include <chrono>

class NetworkInformationListener;
class QThread;

class OnlineWatcher : public QObject
{
    Q_OBJECT
public:
    explicit OnlineWatcher(QObject *parent = nullptr);
    ~OnlineWatcher() override;
    OnlineWatcher(const OnlineWatcher &) = delete;
    OnlineWatcher &operator=(const OnlineWatcher &) = delete;

    void start();
    // How soon a bus that did not answer is asked again
    // (this_computer_limits.h); shorter in tests. Set before start().
    void setBusRetryInterval(std::chrono::milliseconds interval) { retryInterval_ = interval; }

    // Whether a check ending now ends as not checked.
    bool offline() const;
    QNetworkInformation::Reachability reachability() const { return reachability_; }
    // Whether a backend is loaded and has answered.
    bool hasNetworkInformation() const { return informed_; }

Q_SIGNALS:
    void wentOffline();
    // Each checking monitor that was held runs one check at once.
    void cameBackOnline();
    // No backend; logged once.
    void networkInformationMissing();

private:
    void onReachability(QNetworkInformation::Reachability now);
    void onMissing();

    QNetworkInformation::Reachability reachability_ = QNetworkInformation::Reachability::Unknown;
    bool informed_ = false;
    bool missingLogged_ = false;
    std::chrono::milliseconds retryInterval_ = corvane::kBusRetryInterval;
    QThread *thread_ = nullptr;
    NetworkInformationListener *listener_ = nullptr;
};
