#pragma once
// NetworkInformationListener: the bus side of OnlineWatcher. Qt's network
// information backend asks the system bus whether NetworkManager is there
// as it loads, and waits for the answer; so it is loaded here, on a thread
// of its own, and what it reports comes to the watcher as queued signals.
//
// A NetworkManager that leaves the bus (stopped, crashed) takes its word
// with it: Qt's backend would keep the last state it heard, and a computer
// last seen disconnected would hold every check for good. So its departure
// reads as Unknown, which holds none.
#include <QNetworkInformation>
#include <QObject>
#include <QString>

#include <chrono>

class NetworkInformationListener : public QObject
{
    Q_OBJECT
public:
    explicit NetworkInformationListener(std::chrono::milliseconds retryInterval, QObject *parent = nullptr);

    // Loads the platform's default backend; call on the listener's thread.
    // While the system bus does not answer, asks it again after the retry
    // interval.
    Q_INVOKABLE void listen();

Q_SIGNALS:
    // The backend's view, first as it loads and then at each change.
    void reachability(QNetworkInformation::Reachability now);
    // No backend: nothing will come.
    void missing();

private:
    std::chrono::milliseconds retryInterval_;
};
