/*
 * Runs a scripted SMTP server on a background thread for tests. The constructor binds a listening
 * socket, queues an accept loop on a private io_context and runs that context on its own thread
 * until the destructor stops it. Each accepted client gets a numbered slot and a detached session
 * coroutine. The session reads lines, picks a reply per command from the script or a default
 * table, and writes it in the clear or, after STARTTLS, over TLS. Every received byte is appended
 * to the client's slot under a mutex, and a condition variable wakes test threads blocked in the
 * wait methods.
 */
#include "fake_smtp_server.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/read_until.hpp>
#include <asio/ssl.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {
// Completion token that makes each awaited operation hand back its error code in a tuple instead
// of throwing, so every failure below is checked by value.
constexpr auto kTuple = asio::experimental::as_tuple(asio::use_awaitable);
using asio::ip::tcp;

// One client's connection: in the clear, or inside TLS after STARTTLS.
struct Channel
{
    tcp::socket socket;
    // Declared after socket, so it is destroyed first and never outlives the socket it refers to;
    // once set, every read and write goes through it.
    std::unique_ptr<asio::ssl::stream<tcp::socket &>> tls;

    // Reads until a '\n'. n counts the bytes up to and including it, and buffer may keep further
    // bytes already received, which must stay there for the next call.
    asio::awaitable<std::tuple<std::error_code, std::size_t>> readLine(std::string &buffer)
    {
        if (tls)
            co_return co_await asio::async_read_until(*tls, asio::dynamic_buffer(buffer), '\n', kTuple);
        co_return co_await asio::async_read_until(socket, asio::dynamic_buffer(buffer), '\n', kTuple);
    }

    asio::awaitable<std::error_code> write(const std::string &bytes)
    {
        if (tls) {
            auto [error, n] = co_await asio::async_write(*tls, asio::buffer(bytes), kTuple);
            (void)n;
            co_return error;
        }
        auto [error, n] = co_await asio::async_write(socket, asio::buffer(bytes), kTuple);
        (void)n;
        co_return error;
    }
};
} // namespace

struct FakeSmtpServer::Impl
{
    struct Connection
    {
        // Every byte read from this client, commands and message data alike, in arrival order.
        std::string received;
        // Set when a read fails, whether the client closed or the connection broke.
        bool closedByClient = false;
    };

    explicit Impl(Script s)
        : script(std::move(s))
        , tlsContext(asio::ssl::context::tls_server)
        , acceptor(io)
    {
        // TLS material is loaded only when a chain is given; with none, startTls takes the branch
        // that never handshakes.
        if (!script.tlsChainPem.empty()) {
            tlsContext.use_certificate_chain(asio::buffer(script.tlsChainPem));
            tlsContext.use_private_key(asio::buffer(script.tlsKeyPem), asio::ssl::context::pem);
        }
    }

    Script script;
    asio::ssl::context tlsContext;
    // io is declared before acceptor so it is constructed first, which acceptor(io) in the
    // constructor relies on.
    asio::io_context io;
    tcp::acceptor acceptor;
    std::thread thread;
    // Guards connections; mutable so the const query methods can lock it.
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    // One slot per accepted client, in acceptance order; slots are only appended, so an index
    // stays valid.
    std::vector<Connection> connections;

    // Replies used when the script has none for a key: "?" answers any unknown command, and "."
    // answers the end of the message data.
    static const std::map<std::string, std::string> &defaults()
    {
        static const std::map<std::string, std::string> replies = {
            {"EHLO", "250-fake.test\r\n250-PIPELINING\r\n250 AUTH PLAIN LOGIN\r\n"},
            {"HELO", "250 fake.test\r\n"},
            {"STARTTLS", "220 2.0.0 Ready to start TLS\r\n"},
            {"RSET", "250 OK\r\n"},
            {"AUTH", "334 VXNlcm5hbWU6\r\n"},
            {"USER", "334 UGFzc3dvcmQ6\r\n"},
            {"PASS", "235 Authentication successful\r\n"},
            {"MAIL", "250 OK\r\n"},
            {"RCPT", "250 OK\r\n"},
            {"DATA", "354 End data with <CR><LF>.<CR><LF>\r\n"},
            {".", "250 OK queued\r\n"},
            {"QUIT", "221 Bye\r\n"},
            {"?", "500 Unknown command\r\n"},
        };
        return replies;
    }

    // Returns the scripted reply for the key's next use in this session, repeating the last once
    // the list runs out. With {"451 x", "250 OK"} for RCPT, the first RCPT gets 451 and every
    // later one gets 250. A missing or empty list falls back to the default table, and to the "?"
    // reply for keys the table lacks.
    std::string replyFor(const std::string &key, std::map<std::string, std::size_t> &used)
    {
        const auto it = script.replies.find(key);
        if (it == script.replies.end() || it->second.empty())
            return defaults().at(defaults().count(key) ? key : "?");
        const std::size_t n = used[key]++;
        return it->second[std::min(n, it->second.size() - 1)];
    }

    // Appends under the lock and wakes every waiter, so waitForClientClose and waitForConnections
    // recheck their conditions.
    void record(int index, const std::string &bytes, bool closed = false)
    {
        std::lock_guard lock(mutex);
        connections[static_cast<std::size_t>(index)].received += bytes;
        if (closed)
            connections[static_cast<std::size_t>(index)].closedByClient = true;
        changed.notify_all();
    }

    // Sends a reply; false when the session is to end here.
    asio::awaitable<bool> answer(Channel &channel, const std::string &reply)
    {
        tcp::socket &socket = channel.socket;
        // Waits a day without replying, keeping the connection open but silent, then ends the
        // session.
        if (reply == stall) {
            asio::steady_timer forever(io, std::chrono::hours(24));
            co_await forever.async_wait(kTuple);
            co_return false;
        }
        // Orderly close: the client's next read sees the end of the stream.
        if (reply == close) {
            std::error_code ignored;
            socket.shutdown(tcp::socket::shutdown_both, ignored);
            socket.close(ignored);
            co_return false;
        }
        // A linger of zero makes close abort the connection with a reset instead of an orderly
        // end.
        if (reply == reset) {
            std::error_code ignored;
            socket.set_option(asio::socket_base::linger(true, 0), ignored);
            socket.close(ignored);
            co_return false;
        }
        // "<pause><reply>": a slow server that answers in the end.
        if (reply.starts_with(pause)) {
            asio::steady_timer slow(io, std::chrono::seconds(1));
            co_await slow.async_wait(kTuple);
            // The rest is answered normally after the prefix is stripped, so it may itself be a
            // marker such as close.
            co_return co_await answer(channel, reply.substr(std::string_view(pause).size()));
        }
        // "<reply><stall>": answer, then go quiet (stop reading).
        if (reply.size() > std::string_view(stall).size() && reply.ends_with(stall)) {
            const std::string first = reply.substr(0, reply.size() - std::string_view(stall).size());
            if (co_await answer(channel, first))
                co_await answer(channel, stall);
            co_return false;
        }
        // True when the write succeeded.
        co_return !co_await channel.write(reply);
    }

    // After the 220 to STARTTLS: false when the session is to end here.
    asio::awaitable<bool> startTls(Channel &channel)
    {
        // Without a certificate there is no handshake: it reads whatever the client sends first,
        // answers with the afterStartTls text in the clear if that read worked, and ends the
        // session either way.
        if (script.tlsChainPem.empty()) {
            std::array<char, 4096> clientHello{};
            auto [error, n] = co_await channel.socket.async_read_some(asio::buffer(clientHello), kTuple);
            (void)n;
            if (!error)
                co_await answer(channel, script.afterStartTls);
            co_return false;
        }
        // From here on, readLine and write go through TLS over the same socket.
        channel.tls = std::make_unique<asio::ssl::stream<tcp::socket &>>(channel.socket, tlsContext);
        auto [error] = co_await channel.tls->async_handshake(asio::ssl::stream_base::server, kTuple);
        co_return !error;
    }

    asio::awaitable<void> session(tcp::socket socket, int index)
    {
        Channel channel{std::move(socket), nullptr};
        std::map<std::string, std::size_t> used;
        // A greeting that stalls, closes, resets or fails to write ends the session before any
        // command is read.
        if (!co_await answer(channel, script.greeting))
            co_return;
        std::string buffer;
        bool inData = false;
        int authStep = 0; // 1: the user name comes next, 2: the password
        for (;;) {
            auto [error, n] = co_await channel.readLine(buffer);
            if (error) {
                // The unfinished line still in the buffer is recorded with the close, so bytes
                // sent without a final newline are kept.
                record(index, buffer, true);
                co_return;
            }
            const std::string line = buffer.substr(0, n);
            // Only the first line leaves the buffer; lines sent together stay there for the
            // following reads.
            buffer.erase(0, n);
            record(index, line);
            // Message data gets no reply and is not parsed as commands until the lone dot line.
            if (inData) {
                if (line != ".\r\n")
                    continue;
                inData = false;
            }
            std::string key;
            // A lone dot line gets the "." reply whether or not DATA came before it.
            if (inData == false && line == ".\r\n") {
                key = ".";
            } else if (authStep == 1) {
                key = "USER";
            } else if (authStep == 2) {
                key = "PASS";
            } else {
                key = line.substr(0, line.find_first_of(" \r\n"));
                std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return std::toupper(c); });
                // Unknown words, and USER, PASS and "." typed as commands, all get the "?" reply,
                // so those three replies are reached only through the AUTH steps and the end of
                // DATA.
                if (!defaults().count(key) || key == "USER" || key == "PASS" || key == ".")
                    key = "?";
            }
            const std::string reply = replyFor(key, used);
            // The reply without the pause prefix, so a delayed reply moves the session through
            // AUTH, DATA and STARTTLS just as an immediate one does.
            const std::string_view said = std::string_view(reply).starts_with(pause)
                ? std::string_view(reply).substr(std::string_view(pause).size())
                : std::string_view(reply);
            const bool accepted = said.starts_with("334");
            // A step lasts one line: any reply not starting with 334 ends the AUTH exchange.
            authStep = (key == "AUTH" && accepted) ? 1 : (key == "USER" && accepted) ? 2 : 0;
            // Only a 354 reply to DATA enters data mode; a refusal leaves the next lines parsed as
            // commands.
            inData = key == "DATA" && said.starts_with("354");
            if (!co_await answer(channel, reply))
                co_return;
            // A STARTTLS sent inside TLS is answered but starts nothing.
            if (key == "STARTTLS" && said.starts_with("220") && !channel.tls) {
                // Bytes already read in the clear after STARTTLS are dropped, so none of them is
                // taken as a command once TLS is up.
                buffer.clear();
                if (!co_await startTls(channel))
                    co_return;
            }
        }
    }

    asio::awaitable<void> acceptLoop()
    {
        for (;;) {
            auto [error, socket] = co_await acceptor.async_accept(kTuple);
            // An accept error ends the loop, and no more clients are accepted.
            if (error)
                co_return;
            int index;
            {
                std::lock_guard lock(mutex);
                // The slot is added under the lock before its session starts, so record always
                // finds it, and waiters on the connection count are woken.
                index = static_cast<int>(connections.size());
                connections.emplace_back();
                changed.notify_all();
            }
            // Detached: nothing waits for the session, which runs until it ends or io stops.
            asio::co_spawn(io, session(std::move(socket), index), asio::detached);
        }
    }
};

FakeSmtpServer::FakeSmtpServer(Script script, const std::string &address, std::uint16_t port)
    : impl_(std::make_shared<Impl>(std::move(script)))
{
    const tcp::endpoint endpoint(asio::ip::make_address(address), port);
    impl_->acceptor.open(endpoint.protocol());
    impl_->acceptor.set_option(tcp::acceptor::reuse_address(true));
    impl_->acceptor.bind(endpoint);
    impl_->acceptor.listen();
    // With port 0 the system picks a free port, which is read back here, so tests can run several
    // servers at once.
    port_ = impl_->acceptor.local_endpoint().port();
    // The accept loop is queued before the thread calls run, so run has work from the start and
    // does not return at once.
    asio::co_spawn(impl_->io, impl_->acceptLoop(), asio::detached);
    // The thread holds its own shared_ptr to Impl, keeping it alive while run executes.
    impl_->thread = std::thread([impl = impl_] { impl->io.run(); });
}

FakeSmtpServer::~FakeSmtpServer()
{
    // Stopping io abandons pending operations, stalled sessions included, so join does not wait
    // for any client.
    impl_->io.stop();
    impl_->thread.join();
}

int FakeSmtpServer::connectionCount() const
{
    std::lock_guard lock(impl_->mutex);
    return static_cast<int>(impl_->connections.size());
}

std::string FakeSmtpServer::received(int index) const
{
    std::lock_guard lock(impl_->mutex);
    // An index at or past the count gives an empty string rather than failing.
    if (index >= static_cast<int>(impl_->connections.size()))
        return {};
    return impl_->connections[static_cast<std::size_t>(index)].received;
}

bool FakeSmtpServer::waitForClientClose(int index, std::chrono::milliseconds limit) const
{
    std::unique_lock lock(impl_->mutex);
    // False if the limit passes first; the predicate is rechecked under the lock each time record
    // notifies.
    return impl_->changed.wait_for(lock, limit, [&] {
        return index < static_cast<int>(impl_->connections.size())
            && impl_->connections[static_cast<std::size_t>(index)].closedByClient;
    });
}

bool FakeSmtpServer::waitForConnections(int count, std::chrono::milliseconds limit) const
{
    std::unique_lock lock(impl_->mutex);
    // True once at least count clients have been accepted, false if the limit passes first.
    return impl_->changed.wait_for(lock, limit, [&] { return static_cast<int>(impl_->connections.size()) >= count; });
}
