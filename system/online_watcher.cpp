#include "system/online_watcher.h"

#include "system/network_information_listener.h"
#include "system/online_state.h"
#include "system/system_messages.h"
#include "system/this_computer_limits.h"

#include <QDeadlineTimer>
#include <QThread>

OnlineWatcher::OnlineWatcher(QObject *parent)
    : QObject(parent)
{
}

OnlineWatcher::~OnlineWatcher()
{
    if (!thread_)
        return;
    thread_->quit();
    // A backend stuck in a hung bus cannot hear quit(); the process is
    // ending, so it is left running rather than waited for.
    if (thread_->wait(QDeadlineTimer(corvane::kBusCallLimit)))
        delete thread_;
}

void OnlineWatcher::start()
{
    if (thread_)
        return;
    thread_ = new QThread;
    thread_->setObjectName(QStringLiteral("network state"));
    listener_ = new NetworkInformationListener(retryInterval_);
    listener_->moveToThread(thread_);
    connect(thread_, &QThread::finished, listener_, &QObject::deleteLater);
    connect(listener_, &NetworkInformationListener::reachability, this, &OnlineWatcher::onReachability);
    connect(listener_, &NetworkInformationListener::missing, this, &OnlineWatcher::onMissing);
    thread_->start();
    QMetaObject::invokeMethod(listener_, &NetworkInformationListener::listen, Qt::QueuedConnection);
}

bool OnlineWatcher::offline() const
{
    return corvane::isOffline(reachability_);
}

void OnlineWatcher::onReachability(QNetworkInformation::Reachability now)
{
    informed_ = true;
    const auto before = reachability_;
    reachability_ = now;
    if (corvane::cameBackOnline(before, now))
        Q_EMIT cameBackOnline();
    else if (!corvane::isOffline(before) && corvane::isOffline(now))
        Q_EMIT wentOffline();
}

void OnlineWatcher::onMissing()
{
    // A bus that stays away is asked again and again; the log hears it once.
    if (missingLogged_)
        return;
    missingLogged_ = true;
    qWarning("Corvane: %s", qUtf8Printable(corvane::SystemMessages::noNetworkInformation()));
    Q_EMIT networkInformationMissing();
}
