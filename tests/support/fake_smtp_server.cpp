/*
 * Implements the fake SMTP server on top of AcceptLoop: each accepted socket runs session(), which
 * sends the scripted greeting, then reads lines ending in '\n', records each one under the loop's
 * lock, maps it to a command key and sends the reply that replyFor() picks. Replies that are
 * control markers (stall, close, reset, pause) become behaviour in answer(), and a false from
 * answer() is how a session ends. After a 220 reply to STARTTLS the session either moves its
 * Channel into TLS or, with no certificate, answers the client's first handshake bytes with
 * afterStartTls. The public methods only read the per-connection records through the loop.
 */
#include "tests/support/fake_smtp_server.h"

#include "tests/support/accept_loop.h"

#include <asio/read_until.hpp>
#include <asio/ssl.hpp>
#include <asio/steady_timer.hpp>
#include <asio/write.hpp>

#include <algorithm>
#include <array>

namespace {
using asio::ip::tcp;

// One client's connection: in the clear, or inside TLS after STARTTLS.
struct Channel
{
    tcp::socket socket;
    // Null until startTls() creates it. The stream holds a reference to `socket`, so the socket
    // must stay in this Channel for as long as the stream is used.
    std::unique_ptr<asio::ssl::stream<tcp::socket &>> tls;

    // async_read_until may leave bytes past the newline in `buffer`. The count it returns covers
    // only the bytes up to and including the '\n', so the caller takes that prefix and keeps the
    // rest for the next call.
    asio::awaitable<std::tuple<std::error_code, std::size_t>> readLine(std::string &buffer)
    {
        if (tls)
            co_return co_await asio::async_read_until(*tls, asio::dynamic_buffer(buffer), '\n', corvane::kAwaitTuple);
        co_return co_await asio::async_read_until(socket, asio::dynamic_buffer(buffer), '\n', corvane::kAwaitTuple);
    }

    asio::awaitable<std::error_code> write(const std::string &bytes)
    {
        if (tls) {
            auto [error, n] = co_await asio::async_write(*tls, asio::buffer(bytes), corvane::kAwaitTuple);
            (void)n;
            co_return error;
        }
        auto [error, n] = co_await asio::async_write(socket, asio::buffer(bytes), corvane::kAwaitTuple);
        (void)n;
        co_return error;
    }
};
} // namespace

struct FakeSmtpServer::Impl
{
    struct Connection
    {
        std::string received;
        bool closedByClient = false;
    };

    // The certificate is loaded before loop.start(), so the first handshake already finds it in
    // tlsContext. Without tlsChainPem the context stays empty, and startTls() never uses it.
    Impl(Script s, const std::string &address, std::uint16_t port)
        : script(std::move(s))
        , tlsContext(asio::ssl::context::tls_server)
        , loop(address, port)
    {
        if (!script.tlsChainPem.empty()) {
            tlsContext.use_certificate_chain(asio::buffer(script.tlsChainPem));
            tlsContext.use_private_key(asio::buffer(script.tlsKeyPem), asio::ssl::context::pem);
        }
        loop.start([this](tcp::socket socket, std::size_t index) { return session(std::move(socket), index); });
    }

    Script script;
    asio::ssl::context tlsContext;
    // Last, so its sessions end before the rest goes.
    AcceptLoop<Connection> loop;

    // Holds the reply for each known command key. Its keys also decide which first words session()
    // treats as commands; any other word becomes "?".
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

    // With no scripted list for the key, or an empty one, the default is used, and "?" is used for
    // a key with no default. Otherwise `used` counts calls per key within one session. For a list
    // {A, B}, the first call gives A, the second gives B, and the third and later calls give B
    // again through the min clamp.
    std::string replyFor(const std::string &key, std::map<std::string, std::size_t> &used)
    {
        const auto it = script.replies.find(key);
        if (it == script.replies.end() || it->second.empty())
            return defaults().at(defaults().count(key) ? key : "?");
        const std::size_t n = used[key]++;
        return it->second[std::min(n, it->second.size() - 1)];
    }

    void record(std::size_t index, const std::string &bytes, bool closed = false)
    {
        // Appends under the loop's lock and wakes waiters, so received() and waitForClientClose()
        // see each line as soon as it is read.
        loop.update(index, [&](Connection &c) {
            c.received += bytes;
            if (closed)
                c.closedByClient = true;
        });
    }

    // Sends a reply; false when the session is to end here.
    asio::awaitable<bool> answer(Channel &channel, const std::string &reply)
    {
        tcp::socket &socket = channel.socket;
        if (reply == stall) {
            // The connection stays open and unread for a day. The wait ends early only when the
            // io_context goes away with the loop.
            asio::steady_timer forever(loop.io(), std::chrono::hours(24));
            co_await forever.async_wait(corvane::kAwaitTuple);
            co_return false;
        }
        if (reply == close) {
            std::error_code ignored;
            socket.shutdown(tcp::socket::shutdown_both, ignored);
            socket.close(ignored);
            co_return false;
        }
        if (reply == reset) {
            std::error_code ignored;
            // Linger on with a zero timeout makes close() send RST instead of an orderly FIN.
            socket.set_option(asio::socket_base::linger(true, 0), ignored);
            socket.close(ignored);
            co_return false;
        }
        // "<pause><reply>": a slow server that answers in the end.
        if (reply.starts_with(pause)) {
            asio::steady_timer slow(loop.io(), std::chrono::seconds(1));
            co_await slow.async_wait(corvane::kAwaitTuple);
            // The text after the marker goes through answer() again, so it may itself be stall,
            // close or reset, or end with stall.
            co_return co_await answer(channel, reply.substr(std::string_view(pause).size()));
        }
        // "<reply><stall>": answer, then go quiet (stop reading).
        if (reply.size() > std::string_view(stall).size() && reply.ends_with(stall)) {
            // The size check above means a real reply comes before the marker; a bare stall was
            // already handled at the top.
            const std::string first = reply.substr(0, reply.size() - std::string_view(stall).size());
            // If the first part fails to send, the stall is skipped and the session ends at once.
            if (co_await answer(channel, first))
                co_await answer(channel, stall);
            co_return false;
        }
        // True only when the write returned no error code.
        co_return !co_await channel.write(reply);
    }

    // After the 220 to STARTTLS: false when the session is to end here.
    asio::awaitable<bool> startTls(Channel &channel)
    {
        if (script.tlsChainPem.empty()) {
            // Without a certificate there is no handshake to serve. One read of up to 4096 bytes
            // takes the client's first handshake bytes, then afterStartTls is sent, and the
            // session ends whatever answer() returned.
            std::array<char, 4096> clientHello{};
            auto [error, n] = co_await channel.socket.async_read_some(asio::buffer(clientHello), corvane::kAwaitTuple);
            (void)n;
            if (!error)
                co_await answer(channel, script.afterStartTls);
            co_return false;
        }
        // The stream wraps a reference to channel.socket, so from here on readLine() and write()
        // go through TLS.
        channel.tls = std::make_unique<asio::ssl::stream<tcp::socket &>>(channel.socket, tlsContext);
        auto [error] = co_await channel.tls->async_handshake(asio::ssl::stream_base::server, corvane::kAwaitTuple);
        co_return !error;
    }

    asio::awaitable<void> session(tcp::socket socket, std::size_t index)
    {
        Channel channel{std::move(socket), nullptr};
        std::map<std::string, std::size_t> used;
        // A scripted greeting of stall, close or reset ends the session before any command is
        // read.
        if (!co_await answer(channel, script.greeting))
            co_return;
        std::string buffer;
        bool inData = false;
        int authStep = 0; // 1: the user name comes next, 2: the password
        for (;;) {
            auto [error, n] = co_await channel.readLine(buffer);
            // On any read error, including end of file when the client closes, the bytes left in
            // the buffer are recorded and the connection is marked as closed by the client.
            if (error) {
                record(index, buffer, true);
                co_return;
            }
            // `n` runs up to and including the '\n', so `line` keeps its CR LF, and any bytes
            // beyond it stay in the buffer.
            const std::string line = buffer.substr(0, n);
            buffer.erase(0, n);
            record(index, line);
            // Inside DATA each line is only recorded. Only a line that is exactly ".\r\n" ends the
            // data and goes on to get the "." reply.
            if (inData) {
                if (line != ".\r\n")
                    continue;
                inData = false;
            }
            std::string key;
            // A lone dot line gets the "." key whether or not it ended data. In the two auth steps
            // the whole line counts as the user name or the password, whatever it holds.
            if (inData == false && line == ".\r\n") {
                key = ".";
            } else if (authStep == 1) {
                key = "USER";
            } else if (authStep == 2) {
                key = "PASS";
            } else {
                // The first word, upper-cased, names the command. USER, PASS and "." are keys that
                // only the auth steps and the end of data reach, so typed as commands they fall to
                // "?".
                key = line.substr(0, line.find_first_of(" \r\n"));
                std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return std::toupper(c); });
                if (!defaults().count(key) || key == "USER" || key == "PASS" || key == ".")
                    key = "?";
            }
            const std::string reply = replyFor(key, used);
            // Reply codes are judged on what is actually sent after any pause marker, so a paused
            // "334" still moves the auth steps on.
            const std::string_view said = std::string_view(reply).starts_with(pause)
                ? std::string_view(reply).substr(std::string_view(pause).size())
                : std::string_view(reply);
            const bool accepted = said.starts_with("334");
            // For example, AUTH answered with 334 makes the next line the user name (step 1), and
            // USER answered with 334 makes the next line the password (step 2). Any other reply or
            // key returns to 0.
            authStep = (key == "AUTH" && accepted) ? 1 : (key == "USER" && accepted) ? 2 : 0;
            inData = key == "DATA" && said.starts_with("354");
            if (!co_await answer(channel, reply))
                co_return;
            // Only a 220 on a channel not yet in TLS starts TLS. Bytes already read past the
            // STARTTLS line are dropped, so they are not parsed as a command.
            if (key == "STARTTLS" && said.starts_with("220") && !channel.tls) {
                buffer.clear();
                if (!co_await startTls(channel))
                    co_return;
            }
        }
    }
};

// impl_ is declared before port_, so the loop is bound and listening before its port is copied
// here.
FakeSmtpServer::FakeSmtpServer(Script script, const std::string &address, std::uint16_t port)
    : impl_(std::make_unique<Impl>(std::move(script), address, port))
    , port_(impl_->loop.port())
{
}

FakeSmtpServer::~FakeSmtpServer() = default;

int FakeSmtpServer::connectionCount() const
{
    return impl_->loop.connectionCount();
}

std::string FakeSmtpServer::received(int index) const
{
    // An index that was never accepted gives an empty string, the read() default.
    return impl_->loop.read(index, [](const Impl::Connection &c) { return c.received; });
}

bool FakeSmtpServer::waitForClientClose(int index, std::chrono::milliseconds limit) const
{
    return impl_->loop.waitFor(
        index, [](const Impl::Connection &c) { return c.closedByClient; }, limit);
}

bool FakeSmtpServer::waitForConnections(int count, std::chrono::milliseconds limit) const
{
    return impl_->loop.waitForConnections(count, limit);
}
