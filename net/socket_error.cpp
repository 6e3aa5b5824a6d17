/*
 * Turns a system error into the Windows Sockets code and text the user reads, then into the
 * two-line message. socketErrorText() chooses the pair: host_not_found first, then the errno table
 * for system and generic errors, and otherwise the error's own value and message. The
 * socketErrorMessage() overloads and hostNotFoundMessage() all end in the one formatter, so every
 * socket failure text has the same shape.
 */
#include "net/socket_error.h"

#include <asio/error.hpp>

#include <cerrno>

namespace corvane {

namespace {

// One table entry. The scan stops at the first row with a matching errno, so a later row that
// repeated an errno would never be reached.
struct Row
{
    int errnoValue;
    int code;
    const char *text;
};

// Windows numbers its socket errors 10000 + the BSD errno, so each row pairs
// the local errno with the Windows code and text the user is used to.
constexpr Row kRows[] = {
    {EINTR, 10004, "Interrupted system call."},
    {EBADF, 10009, "Bad file number."},
    {EACCES, 10013, "Access denied."},
    {EFAULT, 10014, "Bad address."},
    {EINVAL, 10022, "Invalid argument."},
    {EMFILE, 10024, "Too many open files."},
    {EWOULDBLOCK, 10035, "Operation would block. "},
    {EINPROGRESS, 10036, "Operation now in progress."},
    {EALREADY, 10037, "Operation already in progress."},
    {ENOTSOCK, 10038, "Socket operation on non-socket."},
    {EDESTADDRREQ, 10039, "Destination address required."},
    {EMSGSIZE, 10040, "Message too long."},
    {EPROTOTYPE, 10041, "Protocol wrong type for socket."},
    {ENOPROTOOPT, 10042, "Bad protocol option."},
    {EPROTONOSUPPORT, 10043, "Protocol not supported."},
    {ESOCKTNOSUPPORT, 10044, "Socket type not supported."},
    {EOPNOTSUPP, 10045, "Operation not supported on socket."},
    {EPFNOSUPPORT, 10046, "Protocol family not supported."},
    {EAFNOSUPPORT, 10047, "Address family not supported by protocol family."},
    {EADDRINUSE, 10048, "Address already in use."},
    {EADDRNOTAVAIL, 10049, "Cannot assign requested address."},
    {ENETDOWN, 10050, "Network is down."},
    {ENETUNREACH, 10051, "Network is unreachable."},
    {ENETRESET, 10052, "Net dropped connection or reset."},
    {ECONNABORTED, 10053, "Software caused connection abort."},
    {ECONNRESET, 10054, "Connection reset by peer."},
    // Linux reports a send to a peer that reset the connection as EPIPE
    // where Windows says WSAECONNRESET.
    {EPIPE, 10054, "Connection reset by peer."},
    {ENOBUFS, 10055, "No buffer space available."},
    {EISCONN, 10056, "Socket is already connected."},
    {ENOTCONN, 10057, "Socket is not connected."},
    {ESHUTDOWN, 10058, "Cannot send or receive after socket is closed."},
    {ETOOMANYREFS, 10059, "Too many references, cannot splice."},
    {ETIMEDOUT, 10060, "Connection timed out."},
    {ECONNREFUSED, 10061, "Connection refused."},
    {ELOOP, 10062, "Too many levels of symbolic links."},
    {ENAMETOOLONG, 10063, "File name too long."},
    {EHOSTDOWN, 10064, "Host is down."},
    {EHOSTUNREACH, 10065, "No route to host."},
    {ENOTEMPTY, 10066, "Directory not empty"},
};

// Shared by socketErrorText() and hostNotFoundMessage(), so both give the same code and text for a
// missing name.
constexpr int kHostNotFound = 11001;
const char *const kHostNotFoundText = "Host not found.";

} // namespace

SocketErrorText socketErrorText(const std::error_code &error)
{
    // Tested before the table because Asio puts host_not_found in its netdb category, not the
    // system one, so the errno scan could never match it.
    if (error == asio::error::host_not_found)
        return {kHostNotFound, QString::fromLatin1(kHostNotFoundText)};
    // Asio's own system errors share the generic category's numbers.
    if (error.category() == asio::error::get_system_category() || error.category() == std::generic_category()) {
        // A linear scan over about forty rows. Only the errno is compared, so EPIPE and ECONNRESET
        // both come out as 10054.
        for (const Row &row : kRows) {
            if (row.errnoValue == error.value())
                return {row.code, QString::fromLatin1(row.text)};
        }
    }
    // Reached by errors from other categories, and by system errors with no row. These keep their
    // own value, and their message is read in the locale's encoding.
    return {error.value(), QString::fromLocal8Bit(error.message())};
}

QString socketErrorMessage(const std::error_code &error)
{
    const SocketErrorText e = socketErrorText(error);
    return socketErrorMessage(e.code, e.text);
}

// For example, code 10061 with "Connection refused." gives "Socket Error # 10061", CR LF,
// "Connection refused.".
QString socketErrorMessage(int code, const QString &text)
{
    return QStringLiteral("Socket Error # %1\r\n%2").arg(QString::number(code), text);
}

QString hostNotFoundMessage()
{
    return socketErrorMessage(kHostNotFound, QString::fromLatin1(kHostNotFoundText));
}

} // namespace corvane
