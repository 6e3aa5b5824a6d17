#include "mail/mail_notifier.h"

#include "net/network_thread.h"

MailNotifier::MailNotifier(NetworkThread &network, QObject *parent)
    : QObject(parent)
    , network_(network)
{
}

void MailNotifier::send(MailNotice notice, std::uint16_t port, Done done)
{
    queue_.push_back({std::move(notice), port, std::move(done)});
    startNext();
}

void MailNotifier::startNext()
{
    if (running_ || queue_.empty())
        return;
    Pending next = std::move(queue_.front());
    queue_.pop_front();
    running_ = true;

    const SmtpClient client(limits_, clock_);
    auto exchange = [client, notice = std::move(next.notice), port = next.port] { return client.send(notice, port); };
    network_.start(std::function<asio::awaitable<void>()>(std::move(exchange)), this,
                   [this, done = std::move(next.done)](std::exception_ptr error) {
                       running_ = false;
                       if (done)
                           done(error);
                       startNext();
                   });
}
