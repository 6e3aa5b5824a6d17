#pragma once
// MailNotifier: sends mail notices one at a time. A notice asked for while
// another is under way waits its turn; none is dropped. Each exchange runs
// on the network thread and its end comes back to this object's thread.
#include "mail/mail_notice.h"
#include "mail/smtp_client.h"

#include <QObject>

#include <cstdint>
#include <deque>
#include <exception>
#include <functional>

class NetworkThread;

class MailNotifier : public QObject
{
    Q_OBJECT
public:
    // Called once the notice is over, delivered or not. The error is null
    // when the server took the message; nobody is told either way, but
    // tests look.
    using Done = std::function<void(std::exception_ptr error)>;

    explicit MailNotifier(NetworkThread &network, QObject *parent = nullptr);

    // Tests shorten the waits and pin the clock.
    void setLimits(const SmtpLimits &limits) { limits_ = limits; }
    void setClock(SmtpClient::Clock clock) { clock_ = std::move(clock); }

    // Queues `notice` for `port`; `done` runs on this object's thread.
    void send(MailNotice notice, std::uint16_t port, Done done);

    // A notice is under way or waiting.
    bool busy() const { return running_ || !queue_.empty(); }

private:
    void startNext();

    struct Pending
    {
        MailNotice notice;
        std::uint16_t port;
        Done done;
    };

    NetworkThread &network_;
    SmtpLimits limits_;
    SmtpClient::Clock clock_ = &QDateTime::currentDateTime;
    std::deque<Pending> queue_;
    bool running_ = false;
};
