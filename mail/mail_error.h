#pragma once
// The errors of the mail notice. Their text is what a caller shows: the
// Test E-mail box, and the outcome kept for the status of the alerts.
#include <QString>

#include <stdexcept>
#include <string>

class MailError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The server answered a step with a code other than the one it needed. The
// text is the server's reply (code and words) as it came; step() says what
// was refused ("the login", "the recipient <a@x.org>"), for the user.
class SmtpRefusal : public MailError
{
public:
    SmtpRefusal(const std::string &reply, int code, QString step)
        : MailError(reply)
        , code_(code)
        , step_(std::move(step))
    {
    }

    int code() const noexcept { return code_; }
    const QString &step() const noexcept { return step_; }

private:
    int code_;
    QString step_;
};
