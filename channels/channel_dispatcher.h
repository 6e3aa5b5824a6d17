#pragma once
// ChannelDispatcher: every channel of the program, each with its own queue,
// and the way a monitor's notice reaches the channels its "Notify" names.
// The window and the headless service each own one, on their GUI (or main)
// thread, over the one network thread.
#include "channels/channel_notice.h"
#include "channels/channel_queue.h"
#include "channels/channel_settings.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <utility>
#include <vector>

class NetworkThread;

// How a test notice ended, as its box says it.
struct ChannelTestResult
{
    bool delivered = false;
    QString text;
};

namespace corvane {

// The ids of the enabled channels a monitor's "Notify" names: "all" every
// one of them, empty none, otherwise the ids between commas (any letter
// case; unknown ids are passed over).
QStringList notifiedChannels(const QString &notify, const QList<ChannelSettings> &channels);

} // namespace corvane

class ChannelDispatcher : public QObject
{
    Q_OBJECT
public:
    explicit ChannelDispatcher(NetworkThread &network, QObject *parent = nullptr);

    // Takes the channels in list order. A channel that stays keeps its
    // queue (and what waits in it); one that goes loses what waits.
    void setChannels(const QList<ChannelSettings> &channels);
    const QList<ChannelSettings> &channels() const { return channels_; }
    void setSecret(const QString &id, const QString &secret);
    QString secret(const QString &id) const;
    // Tests shorten the waits.
    void setPolicy(const ChannelPolicy &policy);

    ChannelQueue *queue(const QString &id) const;

    // Queues `notice` for the channels `notify` names; returns how many.
    int dispatch(const ChannelNotice &notice, const QString &notify);

    bool busy() const;
    // For the end of the program (ChannelQueue::hurry()).
    void hurry();
    // Gives up on every notice not yet over: the channel's name and the notice.
    std::vector<std::pair<QString, ChannelNotice>> abandon();

    // Sends a test notice to `channel` at once, outside its queue and
    // without retries; `done` runs on `context`'s thread.
    void sendTest(const ChannelSettings &channel, const QString &secret, QObject *context,
                  std::function<void(const ChannelTestResult &)> done);

Q_SIGNALS:
    // The channel's last outcome changed.
    void outcomeChanged(const QString &id);
    // No channel has a notice waiting or under way.
    void idle();
    // The list of channels was set anew.
    void channelsChanged();
    // A notice did not reach the channel named `channelName` and never will;
    // those still waiting at the end come from abandon() instead.
    void notDelivered(const QString &channelName, const ChannelNotice &notice);

private:
    NetworkThread &network_;
    ChannelPolicy policy_;
    QList<ChannelSettings> channels_;
    QHash<QString, ChannelQueue *> queues_; // by monitorIdKey()
    QHash<QString, QString> secrets_;       // by monitorIdKey()
};
