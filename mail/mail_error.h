#pragma once
// The errors of the mail notice. Like every failure of an exchange they are
// a NetFailure: a text that a caller shows (the Test E-mail box, the status
// of the alerts) and a kind (std::error_code) that code decides by.
#include "mail/mail_failure_messages.h"
#include "net/failure_kind.h"
#include "net/net_failure.h"

#include <QString>

#include <system_error>

class MailError : public NetFailure
{
public:
    MailError(const QString &message, std::error_code kind)
        : NetFailure(message, kind)
    {
    }
};

// The server answered a step with a code other than the one it needed. Its
// kind is FailureKind::Refused; the text names the step ("the login", "the
// recipient <a@x.org>") and quotes the server's reply.
class SmtpRefusal : public MailError
{
public:
    // `reply` is the server's reply (code and words), fit to be shown.
    SmtpRefusal(const QString &step, const QString &reply, int code)
        : MailError(corvane::MailTexts::serverRefused(step, reply), corvane::FailureKind::Refused)
        , code_(code)
        , step_(step)
        , reply_(reply)
    {
    }

    int replyCode() const noexcept { return code_; }
    const QString &step() const noexcept { return step_; }
    const QString &reply() const noexcept { return reply_; }

private:
    int code_;
    QString step_;
    QString reply_;
};
