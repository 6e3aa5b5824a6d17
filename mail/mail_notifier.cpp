#include "mail/mail_notifier.h"

#include "mail/notice_batch.h"
#include "net/network_thread.h"

#include <iterator>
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
    // Only the mail that waits last takes a notice, so that mails start in
    // the order their notices were asked for, and a monitor's notices, which
    // may share a mail too, reach the user in the order they came.
    if (!queue_.empty()) {
        Pending &last = queue_.back();
        if (!last.failedEarly && last.notices.size() < corvane::kMaxNoticesPerMail
            && corvane::mayShareMail(last.notices.back(), notice)) {
            last.notices.push_back(std::move(notice));
            last.dones.push_back(std::move(done));
            return;
        }
    }
    Pending mail;
    mail.notices.push_back(std::move(notice));
    mail.dones.push_back(std::move(done));
    queue_.push_back(std::move(mail));
    startNext();
}

void MailNotifier::sendFailed(const QString &server, std::exception_ptr error, Done done)
{
    Pending mail;
    mail.notices.emplace_back().server = server;
    mail.dones.push_back(std::move(done));
    mail.failedEarly = std::move(error);
    queue_.push_back(std::move(mail));
    startNext();
}

std::vector<MailNotice> MailNotifier::abandon()
{
    std::vector<MailNotice> left;
    const auto take = [&left](std::vector<MailNotice> &notices) {
        std::move(notices.begin(), notices.end(), std::back_inserter(left));
    };
    if (current_)
        take(std::exchange(current_, nullptr)->notices);
    for (Pending &pending : queue_)
        take(pending.notices);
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
    auto exchange = [client, mail = corvane::batchedMail(next->notices), learned = next->learned] {
        return client.send(mail, learned);
    };
    network_.start(std::function<asio::awaitable<SmtpDelivery>()>(std::move(exchange)), this,
                   std::function<void(std::exception_ptr, SmtpDelivery)>(
                       [this, next](const std::exception_ptr &error, const SmtpDelivery &delivery) {
                           finish(next, error, delivery);
                       }));
}

void MailNotifier::finish(const std::shared_ptr<Pending> &mail, const std::exception_ptr &error,
                          const SmtpDelivery &delivery)
{
    // Given up on (the program is ending): nobody waits for this end.
    if (mail != current_)
        return;
    current_ = nullptr;
    last_ = error ? failedOutcome(mail->notices.front().server, error, clock_(), *mail->learned)
                  : deliveredOutcome(delivery, clock_());
    const MailOutcome outcome = *last_;
    for (const Done &done : mail->dones) {
        if (done)
            done(outcome);
    }
    emit noticeOver();
    startNext();
    if (!busy())
        emit idle();
}
