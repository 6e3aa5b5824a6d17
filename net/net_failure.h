#pragma once
// NetFailure: the one error type of an exchange. Its text is what the user
// reads (in a balloon, on the window or in a mail notice), so it is built
// once where the failure is known and carried unchanged to the GUI thread.
// Its code is the failure's kind (failure_kind.h): a timeout is
// std::errc::timed_out, a socket error keeps the system's code. Callers
// decide by the code, never by the text.
#include "net/failure_kind.h"

#include <QString>

#include <stdexcept>
#include <system_error>

class NetFailure : public std::runtime_error
{
public:
    // A failure given no code is FailureKind::Unclassified, so that a
    // failure's code is never the empty code that means success.
    explicit NetFailure(const QString &message, std::error_code code = {})
        : std::runtime_error(message.toStdString())
        , message_(message)
        , code_(code ? code : make_error_code(corvane::FailureKind::Unclassified))
    {
    }

    const QString &message() const noexcept { return message_; }
    const std::error_code &code() const noexcept { return code_; }
    bool timedOut() const noexcept { return code_ == std::errc::timed_out; }

private:
    QString message_;
    std::error_code code_;
};
