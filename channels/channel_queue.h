#pragma once
// ChannelQueue: one channel's notices, sent one at a time in order. A queue
// holds at most `capacity` notices; a notice pushed into a full queue drops
// the oldest one waiting, and the next notice sent counts the dropped ones.
// A 5xx, a 429 or a network failure is tried again after each of the retry
// delays in turn (a Retry-After is honoured up to its bound), then given up;
// any other answer outside 2xx is given up at once. Requests run on the
// network thread; a slow or silent service holds up this queue alone.
#include "channels/channel_client.h"
#include "channels/channel_notice.h"
#include "channels/channel_settings.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <chrono>
#include <deque>
#include <optional>
#include <vector>

class NetworkThread;
class QTimer;

struct ChannelPolicy
{
    std::size_t capacity = 100;
    std::vector<std::chrono::milliseconds> retryDelays{std::chrono::seconds(5), std::chrono::seconds(30),
                                                       std::chrono::minutes(2)};
    std::chrono::milliseconds maxRetryAfter = std::chrono::minutes(10);
    ChannelLimits limits;
};

// How the last delivery (or attempt) of a channel ended.
struct ChannelOutcome
{
    bool delivered = false;
    // Whether the notice is over; false while a retry waits.
    bool final = true;
    // The status band's and the list's words; never the secret.
    QString text;
    QDateTime time;
    // The monitor whose notice it was (ChannelNotice::monitorId).
    QString monitorId;
};

class ChannelQueue : public QObject
{
    Q_OBJECT
public:
    ChannelQueue(NetworkThread &network, ChannelSettings settings, QObject *parent = nullptr);

    void setPolicy(const ChannelPolicy &policy) { policy_ = policy; }
    void setSettings(const ChannelSettings &settings) { settings_ = settings; }
    void setSecret(const QString &secret) { secret_ = secret; }
    const ChannelSettings &settings() const { return settings_; }

    void push(const ChannelNotice &notice);

    // Notices waiting or under way.
    std::size_t size() const { return queue_.size(); }
    bool busy() const { return !queue_.empty(); }
    // Notices dropped and not yet counted in a notice sent.
    int dropped() const { return dropped_; }
    const std::optional<ChannelOutcome> &lastOutcome() const { return last_; }

    // For the end of the program: a retry that waits goes now, and a
    // notice that fails is not tried again.
    void hurry();
    // Gives up on every notice not yet over and returns them; no outcome
    // of theirs is reported any more.
    std::vector<ChannelNotice> abandon();

Q_SIGNALS:
    void outcomeChanged();
    // A notice is given up on for good (refused, or out of retries).
    void gaveUp(const ChannelNotice &notice);
    // The last notice is over and none waits.
    void idle();

private:
    struct Entry
    {
        ChannelNotice notice;
        QString transactionId;
        int attempts = 0;
        int droppedBefore = -1; // taken when first sent
    };

    void startNext();
    void finish(quint64 generation, const ChannelAnswer &answer);
    void giveUp(const QString &why);
    void report(bool delivered, bool final, const QString &text, const QString &monitorId);

    NetworkThread &network_;
    ChannelSettings settings_;
    QString secret_;
    ChannelPolicy policy_;
    std::deque<Entry> queue_;
    int dropped_ = 0;
    bool inFlight_ = false;
    bool hurrying_ = false;
    // Tells a late answer from the one awaited after an abandon().
    quint64 generation_ = 0;
    QTimer *retryTimer_ = nullptr;
    std::optional<ChannelOutcome> last_;
};
