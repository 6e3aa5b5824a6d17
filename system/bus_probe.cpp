/*
 * Checks, within a time limit, whether a system message bus daemon answers, without a D-Bus
 * library. probeSystemBus takes the bus address from DBUS_SYSTEM_BUS_ADDRESS or the default socket
 * path, picks a unix entry through unixAddressOf, connects a non-blocking socket, sends the first
 * line of the authentication handshake and waits for any reply. One deadline, set before the
 * socket is made, bounds both waits through waitFor. An address it cannot use gives NotProbed, a
 * refused or broken connection Unreachable, a passed deadline Silent, and reply bytes Answers.
 */
#include "system/bus_probe.h"

#include <QByteArray>
#include <QList>
#include <QtGlobal>

#include <cerrno>
#include <cstring>
#include <optional>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace corvane {

namespace {

struct UnixAddress
{
    QByteArray path;
    // True for a name in Linux's abstract socket namespace, which has no file and begins with a
    // nul byte in sun_path.
    bool abstract = false;
};

// The first unix: entry of a bus address ("unix:path=/run/dbus/system_bus_socket"),
// values unescaped as D-Bus bus addresses are written ("%2f" for "/").
std::optional<UnixAddress> unixAddressOf(const QByteArray &address)
{
    for (const QByteArray &entry : address.split(';')) {
        if (!entry.startsWith("unix:"))
            continue;
        for (const QByteArray &pair : entry.mid(5).split(',')) {
            const qsizetype equals = pair.indexOf('=');
            if (equals < 0)
                continue;
            const QByteArray key = pair.left(equals);
            // For example "unix:path=%2frun%2fbus" gives the path "/run/bus".
            const QByteArray value = QByteArray::fromPercentEncoding(pair.mid(equals + 1));
            if (key == "path")
                return UnixAddress{value, false};
            if (key == "abstract")
                return UnixAddress{value, true};
        }
        // Only the first unix: entry is looked at: one without a path or abstract key, such as
        // "unix:tmpdir=/tmp", gives nullopt even when a later entry would do.
        return std::nullopt;
    }
    return std::nullopt;
}

QByteArray systemBusAddress()
{
    const QByteArray configured = qgetenv("DBUS_SYSTEM_BUS_ADDRESS");
    return configured.isEmpty() ? QByteArrayLiteral("unix:path=/var/run/dbus/system_bus_socket") : configured;
}

// Closes its descriptor on every return path; fd() is -1 when socket() failed, and non-blocking
// mode keeps connect from waiting past the deadline.
class Socket
{
public:
    Socket()
        : fd_(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0))
    {
    }
    ~Socket()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Socket(const Socket &) = delete;
    Socket &operator=(const Socket &) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

// Recomputes the time left on each pass, so a poll cut short by a signal resumes with less; under
// 1 ms left counts as expired, and a reported hang-up or error also returns true.
bool waitFor(int fd, short events, std::chrono::steady_clock::time_point deadline)
{
    for (;;) {
        const auto left
            = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left <= std::chrono::milliseconds::zero())
            return false;
        pollfd waiting{fd, events, 0};
        const int ready = ::poll(&waiting, 1, static_cast<int>(left.count()));
        if (ready > 0)
            return true;
        if (ready < 0 && errno != EINTR)
            return false;
    }
}

} // namespace

BusAnswer probeSystemBus(std::chrono::milliseconds limit)
{
    const auto address = unixAddressOf(systemBusAddress());
    if (!address)
        return BusAnswer::NotProbed;
    sockaddr_un peer{};
    peer.sun_family = AF_UNIX;
    // One byte stays free for the trailing nul of a path or the leading nul of an abstract name.
    const qsizetype room = static_cast<qsizetype>(sizeof(peer.sun_path)) - 1;
    if (address->path.isEmpty() || address->path.size() > room)
        return BusAnswer::NotProbed;
    char *at = peer.sun_path + (address->abstract ? 1 : 0);
    std::memcpy(at, address->path.constData(), static_cast<std::size_t>(address->path.size()));
    // The length counts the name bytes plus an abstract name's leading nul, so an abstract name
    // carries no trailing nul.
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + (address->abstract ? 1 : 0)
                                               + static_cast<std::size_t>(address->path.size()));

    const auto deadline = std::chrono::steady_clock::now() + limit;
    Socket socket;
    if (socket.fd() < 0)
        return BusAnswer::NotProbed;
    if (::connect(socket.fd(), reinterpret_cast<const sockaddr *>(&peer), length) != 0) {
        if (errno == ENOENT || errno == ECONNREFUSED)
            return BusAnswer::Unreachable;
        // A full accept queue: the daemon takes no one in.
        if (errno != EINPROGRESS && errno != EAGAIN)
            return BusAnswer::Unreachable;
        if (!waitFor(socket.fd(), POLLOUT, deadline))
            return BusAnswer::Silent;
    }
    // A nul byte, then AUTH EXTERNAL with our uid in hex-encoded ASCII.
    const QByteArray auth = QByteArray(1, '\0') + "AUTH EXTERNAL "
        + QByteArray::number(static_cast<qulonglong>(::getuid())).toHex() + "\r\n";
    // For uid 1000 the line carries "31303030"; a short send counts as Unreachable.
    if (::send(socket.fd(), auth.constData(), static_cast<std::size_t>(auth.size()), MSG_NOSIGNAL)
        != static_cast<ssize_t>(auth.size()))
        return BusAnswer::Unreachable;
    // Any line back (OK, REJECTED, ERROR) is a daemon at work.
    if (!waitFor(socket.fd(), POLLIN, deadline))
        return BusAnswer::Silent;
    char reply[64];
    const ssize_t got = ::recv(socket.fd(), reply, sizeof(reply), 0);
    // A closed connection (0) or a read error counts as Unreachable.
    return got > 0 ? BusAnswer::Answers : BusAnswer::Unreachable;
}

} // namespace corvane
