#pragma once
// NetworkInformationListener: the bus side of OnlineWatcher. Qt's network
// information backend asks the system bus whether NetworkManager is there
// as it loads, and waits for the answer; so it is loaded here, on a thread
// of its own, and what it reports comes to the watcher as queued signals.
#include <QNetworkInformation>
#include <QObject>
#include <QString>

class NetworkInformationListener : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // Loads the platform's default backend; call on the listener's thread.
    Q_INVOKABLE void listen();

Q_SIGNALS:
    // The backend's view, first as it loads and then at each change.
    void reachability(QNetworkInformation::Reachability now);
    // No backend: nothing will come.
    void missing();
};
