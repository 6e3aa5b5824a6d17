#pragma once
// MailNotifier: sends mail notices one mail at a time. A notice asked for
// while a mail is under way waits its turn; none is dropped. Notices that
// name their monitor and go the same way share the mail that waits last in
// the queue (notice_batch.h), so a burst of failures gives a mail or two,
// not one per monitor. Each exchange runs on the network thread and its end
// comes back to this object's thread, where the outcome of the last mail is
// kept.
#include "mail/mail_notice.h"
#include "mail/mail_outcome.h"
#include "mail/smtp_client.h"

#include <QObject>

#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class NetworkThread;

class MailNotifier : public QObject
{
    Q_OBJECT
public:
    // Called once the notice is over, delivered or not.
    using Done = std::function<void(const MailOutcome &outcome)>;

    explicit MailNotifier(NetworkThread &network, QObject *parent = nullptr);

    // Tests shorten the waits and pin the clock.
    void setLimits(const SmtpLimits &limits) { limits_ = limits; }
    void setClock(SmtpClient::Clock clock) { clock_ = std::move(clock); }

    // Queues `notice`, in the mail that waits last when it may share it;
    // `done` runs on this object's thread when that mail is over, after the
    // `done` of every notice listed before it.
    void send(MailNotice notice, Done done);
    // Queues a notice that failed before it could be sent (`error`, for the
    // server the box named): it ends in its turn like any other.
    void sendFailed(const QString &server, std::exception_ptr error, Done done);

    // A mail is under way or waiting.
    bool busy() const { return current_ != nullptr || !queue_.empty(); }

    // Gives up on every notice not yet over, those of the mail under way
    // first, and returns each of them as it was asked for (a mail that lists
    // several gives each one of its own): their ends are no longer waited
    // for and none of their `done` runs. For the end of the program, once its
    // time is up; the exchange under way ends when the network thread stops.
    std::vector<MailNotice> abandon();

    // How the last mail ended; nothing before the first has.
    const std::optional<MailOutcome> &lastOutcome() const { return last_; }

signals:
    // A mail is over, with every notice it listed; lastOutcome() says how.
    void noticeOver();
    // The last mail in the queue is over and none waits.
    void idle();

private:
    // One mail: the notices it lists, in the order asked for.
    struct Pending
    {
        std::vector<MailNotice> notices;
        std::vector<Done> dones;
        std::exception_ptr failedEarly;
        // Filled in on the network thread while the exchange runs.
        std::shared_ptr<SmtpDelivery> learned = std::make_shared<SmtpDelivery>();
    };

    void startNext();
    void finish(const std::shared_ptr<Pending> &mail, const std::exception_ptr &error, const SmtpDelivery &delivery);

    NetworkThread &network_;
    SmtpLimits limits_;
    SmtpClient::Clock clock_ = &QDateTime::currentDateTime;
    std::deque<Pending> queue_;
    // The mail under way; an end that is not its own is ignored.
    std::shared_ptr<Pending> current_;
    std::optional<MailOutcome> last_;
    // Touched on the network thread only; shared so that a notice's TLS
    // session is resumed by the next one to the same server.
    std::shared_ptr<SmtpTlsContexts> tls_ = std::make_shared<SmtpTlsContexts>();
};
