/*
 * Keeps one ChannelQueue for each configured channel, keyed by monitorIdKey() of the channel's id,
 * and routes a monitor's notices to the queues its "Notify" text names. setChannels() reconciles
 * the list: queues of channels that stay are reused, new ones are created and wired up once, and
 * those no longer listed are abandoned. Each new queue's outcomeChanged and gaveUp are relayed
 * with the channel's id or name, and its idle only when no queue is busy. Secrets and the policy
 * are stored here and handed to every queue, including queues created later. sendTest() skips the
 * queues and sends one request at once.
 */
#include "channels/channel_dispatcher.h"

#include "channels/answer_text.h"
#include "channels/channel_client.h"
#include "channels/channel_request.h"
#include "channels/channel_texts.h"
#include "settings/monitor_ids.h"

#include <QDateTime>
#include <QSet>
#include <QStringTokenizer>

using corvane::monitorIdKey;

namespace corvane {

// Results follow the channel list's order, not the order in `notify`. A name given twice yields
// its channel once, because names are gathered into a set and each channel is checked once.
QStringList notifiedChannels(const QString &notify, const QList<ChannelSettings> &channels)
{
    QStringList ids;
    const QString wanted = notify.trimmed();
    if (wanted.compare(QStringLiteral("all"), Qt::CaseInsensitive) == 0) {
        for (const ChannelSettings &channel : channels) {
            if (channel.enabled)
                ids << channel.id;
        }
        return ids;
    }
    QSet<QString> named;
    // Empty pieces, as from "a,,b" or a trailing comma, are skipped. An empty `notify` therefore
    // names no channel.
    for (QStringView entry : QStringTokenizer(wanted, u',')) {
        if (!entry.trimmed().isEmpty())
            named.insert(monitorIdKey(entry.trimmed().toString()));
    }
    for (const ChannelSettings &channel : channels) {
        if (channel.enabled && named.contains(monitorIdKey(channel.id)))
            ids << channel.id;
    }
    return ids;
}

} // namespace corvane

ChannelDispatcher::ChannelDispatcher(NetworkThread &network, QObject *parent)
    : QObject(parent)
    , network_(network)
{
}

void ChannelDispatcher::setChannels(const QList<ChannelSettings> &channels)
{
    // Disabled channels are kept here and get queues too; only notifiedChannels() filters on
    // `enabled`.
    channels_ = channels;
    QHash<QString, ChannelQueue *> kept;
    for (const ChannelSettings &channel : channels) {
        const QString key = monitorIdKey(channel.id);
        // take() removes each surviving queue from queues_, so after the loop queues_ holds
        // exactly the queues of channels no longer listed.
        ChannelQueue *queue = queues_.take(key);
        if (!queue) {
            queue = new ChannelQueue(network_, channel, this);
            queue->setPolicy(policy_);
            // The connections are made only when the queue is created. The idle relay asks the
            // whole dispatcher, so idle() fires only once every queue is empty.
            connect(queue, &ChannelQueue::outcomeChanged, this, [this, id = channel.id] { Q_EMIT outcomeChanged(id); });
            connect(queue, &ChannelQueue::gaveUp, this, [this, queue](const ChannelNotice &notice) {
                // settings() is read when the signal fires, so the name reflects the latest
                // setSettings().
                Q_EMIT notDelivered(queue->settings().displayName(), notice);
            });
            connect(queue, &ChannelQueue::idle, this, [this] {
                if (!busy())
                    Q_EMIT idle();
            });
        }
        queue->setSettings(channel);
        // A channel with no stored secret gets an empty string.
        queue->setSecret(secrets_.value(key));
        kept.insert(key, queue);
    }
    for (ChannelQueue *gone : std::as_const(queues_)) {
        // abandon() drops the waiting notices without any notDelivered signal and makes a late
        // answer be ignored. Deletion is deferred to the event loop.
        gone->abandon();
        gone->deleteLater();
    }
    queues_ = kept;
    Q_EMIT channelsChanged();
}

void ChannelDispatcher::setSecret(const QString &id, const QString &secret)
{
    secrets_.insert(monitorIdKey(id), secret);
    // A secret set before its channel exists is still stored, and setChannels() applies it when
    // the queue is created.
    if (ChannelQueue *queue = this->queue(id))
        queue->setSecret(secret);
}

QString ChannelDispatcher::secret(const QString &id) const
{
    return secrets_.value(monitorIdKey(id));
}

void ChannelDispatcher::setPolicy(const ChannelPolicy &policy)
{
    policy_ = policy;
    for (ChannelQueue *queue : std::as_const(queues_))
        queue->setPolicy(policy);
}

ChannelQueue *ChannelDispatcher::queue(const QString &id) const
{
    return queues_.value(monitorIdKey(id));
}

int ChannelDispatcher::dispatch(const ChannelNotice &notice, const QString &notify)
{
    const QStringList ids = corvane::notifiedChannels(notify, channels_);
    for (const QString &id : ids) {
        if (ChannelQueue *queue = this->queue(id))
            queue->push(notice);
    }
    // Counts every named enabled channel, even one whose queue lookup fails.
    return static_cast<int>(ids.size());
}

bool ChannelDispatcher::busy() const
{
    for (const ChannelQueue *queue : queues_) {
        if (queue->busy())
            return true;
    }
    return false;
}

void ChannelDispatcher::hurry()
{
    for (ChannelQueue *queue : std::as_const(queues_))
        queue->hurry();
}

std::vector<std::pair<QString, ChannelNotice>> ChannelDispatcher::abandon()
{
    std::vector<std::pair<QString, ChannelNotice>> left;
    // Walking channels_ rather than the hash keeps the returned pairs grouped by channel in list
    // order.
    for (const ChannelSettings &channel : std::as_const(channels_)) {
        if (ChannelQueue *queue = this->queue(channel.id)) {
            for (ChannelNotice &notice : queue->abandon())
                left.emplace_back(channel.displayName(), std::move(notice));
        }
    }
    return left;
}

void ChannelDispatcher::sendTest(const ChannelSettings &channel, const QString &secret, QObject *context,
                                 std::function<void(const ChannelTestResult &)> done)
{
    ChannelNotice notice;
    // Every test gets a fresh transaction id and the current UTC time.
    notice.kind = ChannelNoticeKind::Test;
    notice.title = corvane::ChannelTexts::testTitle();
    notice.text = corvane::ChannelTexts::testMessage();
    notice.monitorName = channel.name;
    notice.time = QDateTime::currentDateTimeUtc();
    const BuiltRequest built = corvane::buildChannelRequest(channel, secret, notice, corvane::newTransactionId());
    if (!built.request) {
        const QString text
            = corvane::ChannelTexts::testAnswer(channel.name, corvane::ChannelTexts::notDelivered(built.error), {});
        // A request that cannot be built is still reported through the event loop, so `done` never
        // runs inside sendTest() itself.
        QMetaObject::invokeMethod(
            context,
            [done, text] {
                done({false, text});
            },
            Qt::QueuedConnection);
        return;
    }
    corvane::sendChannelRequest(
        network_, *built.request, policy_.limits, context,
        [done = std::move(done), name = channel.name, secret](const ChannelAnswer &answer) {
            QString outcome;
            // Status 0 means no answer came, so the network failure text is shown; any other
            // status outside 2xx is a refusal with the server's reason.
            if (answer.status == 0)
                outcome = corvane::ChannelTexts::notDelivered(answer.failure);
            else if (answer.delivered())
                outcome = corvane::ChannelTexts::delivered(answer.status);
            else
                outcome = corvane::ChannelTexts::refused(answer.status, answer.reason);
            done({answer.delivered(),
                  corvane::ChannelTexts::testAnswer(name, corvane::maskSecret(outcome, secret),
                                                    corvane::answerExcerpt(answer.body, secret))});
        });
}
