#include "loopback_web_server.h"

#include "net/completion_token.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/read_until.hpp>
#include <asio/write.hpp>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <stdexcept>
#include <string>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

using asio::ip::tcp;

namespace {

// The smallest GIF: one transparent pixel.
const std::string ok = std::string("HTTP/1.1 200 OK\r\nContent-Type: image/gif\r\nContent-Length: 43\r\n\r\n")
    + std::string("GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff\x21\xf9\x04\x01"
                  "\x00\x00\x00\x00\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00\x3b",
                  43);
const std::string notFound = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n";

// A bound and listening socket on 127.0.0.1, port chosen by the system.
int listenOnLoopback(std::uint16_t &port, bool listen)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw std::runtime_error("cannot make a socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The address's port is zero from the initializer, so bind picks a free port and getsockname
    // reads it back.
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || (listen && ::listen(fd, 64) != 0)
        || ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        ::close(fd);
        throw std::runtime_error("cannot listen on 127.0.0.1");
    }
    port = ntohs(address.sin_port);
    return fd;
}

asio::awaitable<void> answer(tcp::socket socket)
{
    std::string pending;
    while (true) {
        auto [readError, headLength]
            = co_await asio::async_read_until(socket, asio::dynamic_buffer(pending), "\r\n\r\n", corvane::kAwaitTuple);
        if (readError)
            co_return; // the client closed or reset: nothing more to answer
        // Only the first 12 characters are compared, so every path beginning with /missing, such
        // as /missing.gif, gets the 404.
        const bool missing = pending.compare(0, 12, "GET /missing") == 0;
        pending.erase(0, headLength);
        auto [writeError, written]
            = co_await asio::async_write(socket, asio::buffer(missing ? notFound : ok), corvane::kAwaitTuple);
        (void)written;
        if (writeError)
            co_return;
    }
}

asio::awaitable<void> acceptAll(tcp::acceptor &acceptor)
{
    while (true) {
        auto [error, socket] = co_await acceptor.async_accept(corvane::kAwaitTuple);
        // A failed accept drops only that attempt; the loop goes on accepting.
        if (!error)
            asio::co_spawn(acceptor.get_executor(), answer(std::move(socket)), asio::detached);
    }
}

[[noreturn]] void serve(int listener, pid_t parent)
{
    // The server must not outlive the benchmark, also when that one crashes.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the parent died before prctl took effect, no death signal will come, so the child quits
    // on its own.
    if (::getppid() != parent)
        ::_exit(0);
    // Any exception ends the child too, through _exit, which skips the destructors and exit
    // handlers copied from the parent.
    try {
        asio::io_context io;
        tcp::acceptor acceptor(io, tcp::v4(), listener);
        asio::co_spawn(io, acceptAll(acceptor), asio::detached);
        io.run();
    } catch (...) {
    }
    ::_exit(0);
}

} // namespace

LoopbackWebServer::LoopbackWebServer()
{
    const int listener = listenOnLoopback(port_, true);
    const pid_t parent = ::getpid();
    child_ = ::fork();
    if (child_ < 0) {
        ::close(listener);
        throw std::runtime_error("cannot start the web server");
    }
    // serve never returns, so only the parent closes its copy of the listener here; the child
    // keeps the only open one.
    if (child_ == 0)
        serve(listener, parent);
    ::close(listener);
}

LoopbackWebServer::~LoopbackWebServer()
{
    ::kill(child_, SIGTERM);
    ::waitpid(child_, nullptr, 0);
}

QString LoopbackWebServer::urlText(const QString &path) const
{
    return QStringLiteral("127.0.0.1:%1%2").arg(port_).arg(path);
}

std::uint16_t refusingPort()
{
    std::uint16_t port = 0;
    // Bound but never listening, then closed: the port is free and refuses.
    ::close(listenOnLoopback(port, false));
    return port;
}
