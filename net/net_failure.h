#pragma once
// NetFailure: the one error type of an exchange. Its text is what the user
// reads (in a balloon, on the window or in a mail notice), so it is built
// once where the failure is known and carried unchanged to the GUI thread.
#include <QString>

#include <stdexcept>

class NetFailure : public std::runtime_error
{
public:
    explicit NetFailure(const QString &message)
        : std::runtime_error(message.toStdString()), message_(message)
    {
    }

    const QString &message() const noexcept { return message_; }

private:
    QString message_;
};
