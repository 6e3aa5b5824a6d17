#pragma once
// Socket errors as the user reads them: the Windows Sockets code and text
// that match a system error (errno, Asio or resolver code), in the two-line
// form "Socket Error # <code>" CR LF "<text>". An error without a match is
// written with the system's own code and text.
#include <QString>

#include <system_error>

namespace corvane {

struct SocketErrorText
{
    int code = 0;
    QString text;
};

// The Windows Sockets code and text for `error`, or the system's own ones.
SocketErrorText socketErrorText(const std::error_code &error);

// "Socket Error # %d" CR LF "%s" for `error`.
QString socketErrorMessage(const std::error_code &error);

// The same two lines for a code and text already known.
QString socketErrorMessage(int code, const QString &text);

// The message of a name that does not exist (11001, "Host not found.").
QString hostNotFoundMessage();

} // namespace corvane
