/*
 * Runs the scripted TCP peer and a few raw-socket helpers for tests of connection failures. An
 * AcceptLoop accepts each connection and gives it a record. The accept callback moves the front
 * queued script into that record, or a single long stall when none is queued. The coroutine play
 * then takes the script out, runs its steps in order and appends every byte read to the record
 * through loop.update, while the test thread reads or waits on records by connection index.
 * UnansweredListener and closedPort use plain sockets to make a port where a connect hangs and one
 * where it is refused.
 */
#include "tests/support/scripted_server.h"

#include "tests/support/accept_loop.h"

#include <asio/steady_timer.hpp>
#include <asio/write.hpp>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <deque>
#include <stdexcept>

using asio::ip::tcp;

struct ScriptedServer::Impl
{
    // Per-connection record, written from the session coroutine through loop.update and read from
    // the test thread through loop.read and loop.waitFor.
    struct Connection
    {
        Script script; // handed over on accept, taken by the session
        std::string received;
        // Set on any read error, not only an orderly close, so a reset by the client counts too.
        bool closedByClient = false;
        // Set once the step loop is over, whether the steps ran out or a step closed the
        // connection.
        bool scriptEnded = false;
    };

    // Scripts for connections not yet accepted; under the loop's lock.
    std::deque<Script> scripts;
    // Last, so its sessions end before the rest goes.
    AcceptLoop<Connection> loop;

    void start()
    {
        // The first callback runs play for each accepted socket; the second fills the new record,
        // taking scripts in arrival order: with two queued and three connections, connections 0
        // and 1 get them and connection 2 gets the stall.
        loop.start([this](tcp::socket socket, std::size_t index) { return play(std::move(socket), index); },
                   [this](Connection &connection) {
                       if (scripts.empty()) {
                           // One 24-hour stall keeps a connection beyond the queue open and
                           // silent.
                           connection.script = {ScriptedServer::stall()};
                       } else {
                           connection.script = std::move(scripts.front());
                           scripts.pop_front();
                       }
                   });
    }

    // Reads once; records what came. Returns false when the client closed
    // or the connection failed.
    asio::awaitable<bool> readOnce(tcp::socket &socket, std::size_t index, std::string &pending)
    {
        char buffer[65536];
        // The tuple token returns failures as an error value instead of throwing, so end of stream
        // and a reset both take the branch below.
        auto [error, count] = co_await socket.async_read_some(asio::buffer(buffer), corvane::kAwaitTuple);
        if (error) {
            loop.update(index, [](Connection &c) { c.closedByClient = true; });
            co_return false;
        }
        // The bytes go both to the shared record, which keeps everything for the test, and to the
        // local pending buffer, which ReadRequest consumes.
        loop.update(index, [&, got = count](Connection &c) { c.received.append(buffer, got); });
        pending.append(buffer, count);
        co_return true;
    }

    asio::awaitable<void> play(tcp::socket socket, std::size_t index)
    {
        Script script;
        // Moves the script out of the record, so from here the session alone holds its steps.
        loop.update(index, [&](Connection &c) { script = std::move(c.script); });
        std::string pending; // bytes read but not yet matched by a ReadRequest
        bool open = true;
        // Once a step leaves the connection closed, the remaining steps are skipped.
        for (const Step &step : script) {
            if (!open)
                break;
            switch (step.kind) {
            case Step::Kind::ReadRequest: {
                std::size_t end;
                // Reads until a blank line shows up; bytes past it stay for the next ReadRequest.
                // Example: "GET / HTTP/1.1\r\nHost: x\r\n\r\nGET /2" finds end at 23, erases 27
                // bytes and leaves "GET /2".
                while ((end = pending.find("\r\n\r\n")) == std::string::npos) {
                    if (!co_await readOnce(socket, index, pending)) {
                        open = false;
                        break;
                    }
                }
                // Skipped after a failed read, when end is still npos.
                if (open)
                    pending.erase(0, end + 4);
                break;
            }
            case Step::Kind::Send: {
                // Batches of the repeated bytes, so "a million header lines"
                // costs a few large writes rather than a million small ones.
                std::string batch;
                // A batch grows until it reaches 256 KiB, checked before each append: 20-byte
                // bytes repeated 1,000,000 times give batches of 13,108 copies (262,160 bytes), so
                // 77 writes.
                std::size_t left = step.repeat;
                while (left > 0 && open) {
                    batch.clear();
                    while (left > 0 && batch.size() < std::size_t{256} * 1024) {
                        batch += step.bytes;
                        --left;
                    }
                    auto [error, count] = co_await asio::async_write(socket, asio::buffer(batch), corvane::kAwaitTuple);
                    (void)count;
                    // A write error ends the loop and marks the connection closed, so later steps
                    // are skipped.
                    open = !error;
                }
                break;
            }
            case Step::Kind::Stall: {
                // The timer runs on the loop's io_context; nothing is read meanwhile, so whatever
                // the client sends waits in the socket.
                asio::steady_timer timer(loop.io(), step.duration);
                co_await timer.async_wait(corvane::kAwaitTuple);
                break;
            }
            case Step::Kind::Close: {
                std::error_code ignored;
                // An ordinary close, so the client sees FIN; errors are ignored because the client
                // may already have gone.
                socket.shutdown(tcp::socket::shutdown_send, ignored);
                socket.close(ignored);
                open = false;
                break;
            }
            case Step::Kind::Reset: {
                std::error_code ignored;
                // Linger on with a zero timeout makes close send RST and drop any unsent data.
                socket.set_option(asio::socket_base::linger(true, 0), ignored);
                socket.close(ignored);
                open = false;
                break;
            }
            }
        }
        // Marked before the tail read, so waitForScriptEnd can succeed while the connection is
        // still open.
        loop.update(index, [](Connection &c) { c.scriptEnded = true; });
        // Keep listening so the test sees everything the client sends later
        // and when it closes.
        while (open && co_await readOnce(socket, index, pending)) { }
    }
};

ScriptedServer::ScriptedServer()
    : ScriptedServer(std::vector<Script>{})
{
}

ScriptedServer::ScriptedServer(std::vector<Script> scripts)
    : impl_(std::make_unique<Impl>())
{
    for (auto &script : scripts)
        impl_->scripts.push_back(std::move(script));
    port_ = impl_->loop.port();
    impl_->start();
}

ScriptedServer::~ScriptedServer() = default;

void ScriptedServer::addScript(Script script)
{
    // Under the loop's lock because the accept callback pops from the same deque on the loop
    // thread.
    impl_->loop.underLock([&] { impl_->scripts.push_back(std::move(script)); });
}

QString ScriptedServer::urlText(const QString &path) const
{
    return QStringLiteral("127.0.0.1:%1").arg(port_) + path;
}

int ScriptedServer::connectionCount() const
{
    return impl_->loop.connectionCount();
}

std::string ScriptedServer::received(int index) const
{
    return impl_->loop.read(index, [](const Impl::Connection &c) { return c.received; });
}

bool ScriptedServer::closedByClient(int index) const
{
    return impl_->loop.read(index, [](const Impl::Connection &c) { return c.closedByClient; });
}

bool ScriptedServer::waitForConnections(int count, std::chrono::milliseconds limit) const
{
    return impl_->loop.waitForConnections(count, limit);
}

bool ScriptedServer::waitForClientClose(int index, std::chrono::milliseconds limit) const
{
    return impl_->loop.waitFor(
        index, [](const Impl::Connection &c) { return c.closedByClient; }, limit);
}

bool ScriptedServer::waitForScriptEnd(int index, std::chrono::milliseconds limit) const
{
    return impl_->loop.waitFor(
        index, [](const Impl::Connection &c) { return c.scriptEnded; }, limit);
}

namespace {

// Port 0 asks the kernel for a free port at bind.
sockaddr_in loopback(std::uint16_t port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// Reads back the port the kernel chose for a socket bound to port 0.
std::uint16_t boundPort(int fd)
{
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        throw std::runtime_error("getsockname failed");
    return ntohs(address.sin_port);
}

// Starts a connection and tells whether it completed within `limitMs`.
bool connectCompletes(int fd, std::uint16_t port, int limitMs)
{
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    const sockaddr_in address = loopback(port);
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0)
        return true;
    pollfd p{fd, POLLOUT, 0};
    // Returns false when the limit passes with the connect still pending, which is what a dropped
    // SYN produces.
    return ::poll(&p, 1, limitMs) == 1;
}

} // namespace

UnansweredListener::UnansweredListener()
{
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = loopback(0);
    // Backlog 0 asks for the smallest accept queue the kernel allows.
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0
        || ::listen(listener_, 0) != 0)
        throw std::runtime_error("cannot listen on 127.0.0.1");
    port_ = boundPort(listener_);
    // Nobody accepts, so the queue fills after a connection or two; from
    // then on the kernel drops further SYNs and a connect just waits.
    for (int i = 0; i < 8; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // A connect taken into the queue completes at once on loopback, so a 200 ms wait means the
        // SYN was dropped.
        if (!connectCompletes(fd, port_, 200)) {
            ::close(fd);
            // The filler that hung is closed; the ones kept hold the queue full for the listener's
            // lifetime.
            return;
        }
        fillers_.push_back(fd);
    }
    // Eight completed connects mean the queue never filled, so the listener would not hang a
    // client.
    throw std::runtime_error("accept queue never filled");
}

UnansweredListener::~UnansweredListener()
{
    for (int fd : fillers_)
        ::close(fd);
    ::close(listener_);
}

QString UnansweredListener::urlText(const QString &path) const
{
    return QStringLiteral("127.0.0.1:%1").arg(port_) + path;
}

std::uint16_t closedPort()
{
    // Bind to get a free port, then close it: nothing listens there any more.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = loopback(0);
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0)
        throw std::runtime_error("cannot bind on 127.0.0.1");
    // Read before close; once closed, nothing listens on that port and connecting to it is
    // refused.
    const std::uint16_t port = boundPort(fd);
    ::close(fd);
    return port;
}
