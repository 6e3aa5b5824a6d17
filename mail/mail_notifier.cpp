#include "mail/mail_notifier.h"

#include "net/network_thread.h"

#include <memory>
#include <utility>

using corvane::deliveredOutcome;
using corvane::failedOutcome;

MailNotifier::MailNotifier(NetworkThread &network, QObject *parent)
    : QObject(parent)
    , network_(network)
{
}

void MailNotifier::send(MailNotice notice, Done done)
{
    queue_.push_back({std::move(notice), std::move(done), nullptr});
    startNext();
}

void MailNotifier::sendFailed(const QString &server, std::exception_ptr error, Done done)
{
    MailNotice notice;
    notice.server = server;
    queue_.push_back({std::move(notice), std::move(done), std::move(error)});
    startNext();
}

std::vector<MailNotice> MailNotifier::abandon()
{
    std::vector<MailNotice> left;
    if (current_)
        left.push_back(std::exchange(current_, nullptr)->notice);
    for (Pending &pending : queue_)
        left.push_back(std::move(pending.notice));
    queue_.clear();
    return left;
}

void MailNotifier::startNext()
{
    if (current_ || queue_.empty())
        return;
    auto next = std::make_shared<Pending>(std::move(queue_.front()));
    queue_.pop_front();
    current_ = next;

    if (next->failedEarly) {
        // Ended already, but the caller hears of it later, as of any notice.
        QMetaObject::invokeMethod(
            this, [this, next] { finish(next, next->failedEarly, {}); }, Qt::QueuedConnection);
        return;
    }
    const SmtpClient client(limits_, clock_, tls_);
    auto exchange = [client, notice = next->notice, learned = next->learned] { return client.send(notice, learned); };
    network_.start(std::function<asio::awaitable<SmtpDelivery>()>(std::move(exchange)), this,
                   std::function<void(std::exception_ptr, SmtpDelivery)>(
                       [this, next](const std::exception_ptr &error, const SmtpDelivery &delivery) {
                           finish(next, error, delivery);
                       }));
}

void MailNotifier::finish(const std::shared_ptr<Pending> &notice, const std::exception_ptr &error,
                          const SmtpDelivery &delivery)
{
    // Given up on (the program is ending): nobody waits for this end.
    if (notice != current_)
        return;
    current_ = nullptr;
    last_ = error ? failedOutcome(notice->notice.server, error, clock_(), *notice->learned)
                  : deliveredOutcome(delivery, clock_());
    const MailOutcome outcome = *last_;
    if (notice->done)
        notice->done(outcome);
    emit noticeOver();
    startNext();
    if (!busy())
        emit idle();
}
