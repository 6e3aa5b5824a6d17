/*
 * Sends one channel's notices one at a time. push() appends a notice and starts sending when
 * nothing is under way. startNext() builds the front entry's request and sends it. finish()
 * receives the answer: it pops the entry on success, gives up, or arms the retry timer, whose
 * timeout re-enters startNext(). inFlight_ and an active retryTimer_ together mark the front entry
 * as started, so push() never starts a second request. generation_ lets abandon() disown an answer
 * already on its way.
 */
#include "channels/channel_queue.h"

#include "channels/channel_request.h"
#include "channels/channel_texts.h"

#include <QTimer>

#include <algorithm>

using std::chrono::milliseconds;

namespace {

bool retryable(const ChannelAnswer &answer)
{
    // Status 0 is no answer at all (a network failure or the time limit). A 404 or 401, for
    // example, is given up at once.
    return answer.status == 0 || answer.status == 429 || (answer.status >= 500 && answer.status <= 599);
}

QString outcomeText(const ChannelAnswer &answer)
{
    if (answer.status == 0)
        return answer.failure;
    if (answer.delivered())
        return corvane::ChannelTexts::delivered(answer.status);
    return corvane::ChannelTexts::refused(answer.status, answer.reason);
}

} // namespace

ChannelQueue::ChannelQueue(NetworkThread &network, ChannelSettings settings, QObject *parent)
    : QObject(parent)
    , network_(network)
    , settings_(std::move(settings))
    , retryTimer_(new QTimer(this))
{
    retryTimer_->setSingleShot(true);
    // A Retry-After is a promise to the service: never a little early.
    retryTimer_->setTimerType(Qt::PreciseTimer);
    connect(retryTimer_, &QTimer::timeout, this, &ChannelQueue::startNext);
}

void ChannelQueue::push(const ChannelNotice &notice)
{
    // A capacity of 0 is treated as 1. Example: capacity 2, with the front in flight and one
    // notice waiting; a third push erases the waiting one at index 1, counts it in dropped_, and
    // appends. With capacity 1 and the front started, the new notice is discarded and is not
    // counted.
    if (queue_.size() >= std::max<std::size_t>(policy_.capacity, 1)) {
        // The oldest that waits goes; one under way is already on the wire.
        const bool frontStarted = inFlight_ || retryTimer_->isActive();
        if (frontStarted && queue_.size() == 1)
            return;
        queue_.erase(queue_.begin() + (frontStarted ? 1 : 0));
        ++dropped_;
    }
    // droppedBefore starts at -1, meaning "not yet sent". The transaction id is fixed for the
    // entry, so each retry reuses it.
    queue_.push_back({notice, corvane::newTransactionId(), 0, -1});
    if (!inFlight_ && !retryTimer_->isActive())
        startNext();
}

void ChannelQueue::startNext()
{
    while (!queue_.empty()) {
        Entry &entry = queue_.front();
        // The dropped count is taken only on the first attempt. Retries carry the same count, and
        // drops after that wait for a later notice.
        if (entry.droppedBefore < 0) {
            entry.droppedBefore = dropped_;
            dropped_ = 0;
        }
        const BuiltRequest built
            = corvane::buildChannelRequest(settings_, secret_, entry.notice, entry.transactionId, entry.droppedBefore);
        // An unbuildable notice is given up at once and the loop moves on, so idle() fires only
        // once the queue is truly empty.
        if (!built.request) {
            giveUp(built.error);
            continue;
        }
        inFlight_ = true;
        ++entry.attempts;
        const quint64 generation = generation_;
        // Passing `this` as the context drops the answer if the queue is deleted first.
        corvane::sendChannelRequest(network_, *built.request, policy_.limits, this,
                                    [this, generation](const ChannelAnswer &answer) { finish(generation, answer); });
        return;
    }
    Q_EMIT idle();
}

void ChannelQueue::finish(quint64 generation, const ChannelAnswer &answer)
{
    // A generation mismatch marks an answer to a request sent before abandon().
    if (generation != generation_ || queue_.empty())
        return;
    inFlight_ = false;
    const QString text = outcomeText(answer);
    if (answer.delivered()) {
        const QString monitorId = queue_.front().notice.monitorId;
        queue_.pop_front();
        report(true, true, text, monitorId);
        startNext();
        return;
    }
    Entry &entry = queue_.front();
    // attempts counts the sends made, so the first failure uses retryDelays[0]. With the three
    // default delays, a notice gets at most 4 attempts: at attempts 4, retry is 3, which is not
    // below 3, so it is given up.
    const auto retry = static_cast<std::size_t>(entry.attempts - 1);
    if (!retryable(answer) || hurrying_ || retry >= policy_.retryDelays.size()) {
        giveUp(text);
        startNext();
        return;
    }
    milliseconds delay = policy_.retryDelays[retry];
    if (answer.retryAfter)
        delay = std::min<milliseconds>(std::max<milliseconds>(*answer.retryAfter, delay), policy_.maxRetryAfter);
    // This report is not final, and the delay is rounded up to whole seconds: 1500ms is shown as
    // 2.
    report(false, false,
           corvane::ChannelTexts::willRetry(text,
                                            static_cast<int>(std::chrono::ceil<std::chrono::seconds>(delay).count())),
           entry.notice.monitorId);
    // While the timer runs, push() does not start anything; the timeout resends the same front
    // entry.
    retryTimer_->start(delay);
}

void ChannelQueue::giveUp(const QString &why)
{
    // The dropped notices were never told of: the next one tells.
    dropped_ += std::max(queue_.front().droppedBefore, 0);
    const ChannelNotice notice = std::move(queue_.front().notice);
    queue_.pop_front();
    // outcomeChanged is emitted before gaveUp.
    report(false, true, corvane::ChannelTexts::notDelivered(why), notice.monitorId);
    Q_EMIT gaveUp(notice);
}

void ChannelQueue::report(bool delivered, bool final, const QString &text, const QString &monitorId)
{
    last_ = ChannelOutcome{delivered, final, text, QDateTime::currentDateTimeUtc(), monitorId};
    Q_EMIT outcomeChanged();
}

void ChannelQueue::hurry()
{
    // hurrying_ is never cleared: from now on, any failure is final.
    hurrying_ = true;
    if (retryTimer_->isActive()) {
        retryTimer_->stop();
        startNext();
    }
}

std::vector<ChannelNotice> ChannelQueue::abandon()
{
    std::vector<ChannelNotice> left;
    for (const Entry &entry : queue_)
        left.push_back(entry.notice);
    queue_.clear();
    retryTimer_->stop();
    inFlight_ = false;
    // Bumping generation_ makes finish() ignore the answer to the request already on the wire.
    // inFlight_ is cleared so the next push() sends at once.
    ++generation_;
    return left;
}
