#pragma once
// NetFailure: the one error type of an exchange. Its text is what the user
// reads (in a balloon, on the window or in a mail notice), so it is built
// once where the failure is known and carried unchanged to the GUI thread.
#include <QString>

#include <stdexcept>
#include <system_error>

class NetFailure : public std::runtime_error
{
public:
    explicit NetFailure(const QString &message, std::error_code cause = {})
        : std::runtime_error(message.toStdString())
        , message_(message)
        , cause_(cause)
    {
    }

    const QString &message() const noexcept { return message_; }
    // The socket error behind the failure, if one was.
    const std::error_code &cause() const noexcept { return cause_; }

private:
    QString message_;
    std::error_code cause_;
};
