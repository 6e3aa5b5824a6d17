/*
 * Runs the scripted TLS peer, with the same accept loop, per-connection record and script queue as
 * the plain scripted server, but each accepted socket is wrapped in an ssl stream over one shared
 * TLS context. Impl's constructor builds that context from Options: protocol versions, certificate
 * chain and key, a session ID context and, when ALPN protocols are given, a selection callback
 * governed by alpnMismatch. play runs each step either through the TLS stream or on the bare TCP
 * socket beneath it, recording decrypted bytes, handshake outcome, resumption and errors. The test
 * thread reads these by connection index.
 */
#include "tests/support/scripted_tls_server.h"

#include "tests/support/accept_loop.h"

#include <asio/experimental/awaitable_operators.hpp>
#include <asio/ssl/context.hpp>
#include <asio/ssl/stream.hpp>
#include <asio/steady_timer.hpp>
#include <asio/write.hpp>

#include <openssl/ssl.h>

#include <deque>
#include <stdexcept>

using asio::ip::tcp;

struct ScriptedTlsServer::Impl
{
    // fail sets both error and closedByClient, so a handshake or read failure also counts as the
    // client's close.
    struct Connection
    {
        Script script; // handed over on accept, taken by the session
        std::string received;
        bool handshakeDone = false;
        bool resumed = false;
        bool closedByClient = false;
        std::string error;
    };

    explicit Impl(const Options &options)
        : context(asio::ssl::context::tls_server)
        , alpnMismatch(options.alpnMismatch)
    {
        // Builds the ALPN wire list, each name preceded by its length byte: {"h2", "http/1.1"}
        // becomes \x02h2\x08http/1.1, 12 bytes.
        for (const std::string &protocol : options.alpn) {
            alpnWire += static_cast<char>(protocol.size());
            alpnWire += protocol;
        }
        SSL_CTX *ctx = context.native_handle();
        // A server of an old kind must be allowed its old versions here.
        if (options.minVersion != 0 && options.minVersion < TLS1_2_VERSION)
            SSL_CTX_set_security_level(ctx, 0);
        if (options.minVersion != 0)
            SSL_CTX_set_min_proto_version(ctx, options.minVersion);
        if (options.maxVersion != 0)
            SSL_CTX_set_max_proto_version(ctx, options.maxVersion);
        // Either call throws on unusable PEM, so a broken certificate fails the server's
        // construction.
        context.use_certificate_chain(asio::buffer(options.certificate.chainPem));
        context.use_private_key(asio::buffer(options.certificate.keyPem), asio::ssl::context::pem);
        // Resumption by session ID as well as by ticket.
        static const unsigned char sessionContext[] = "corvane-test";
        // The size less one leaves out the string's terminating zero.
        SSL_CTX_set_session_id_context(ctx, sessionContext, sizeof sessionContext - 1);
        // Without a list no callback is installed, so the server selects no protocol whatever the
        // client offers.
        if (!alpnWire.empty())
            SSL_CTX_set_alpn_select_cb(ctx, &Impl::selectProtocol, this);
    }

    // Called by OpenSSL during the handshake with the client's offer in wire form;
    // SSL_select_next_proto picks the first of the server's protocols that the client also offers,
    // and when none overlaps, the mismatch policy decides.
    static int selectProtocol(SSL *, const unsigned char **out, unsigned char *outLength, const unsigned char *in,
                              unsigned int inLength, void *arg)
    {
        const auto *impl = static_cast<const Impl *>(arg);
        const auto *ours = reinterpret_cast<const unsigned char *>(impl->alpnWire.data());
        const auto oursLength = static_cast<unsigned int>(impl->alpnWire.size());
        unsigned char *chosen = nullptr;
        if (SSL_select_next_proto(&chosen, outLength, ours, oursLength, in, inLength) == OPENSSL_NPN_NEGOTIATED) {
            *out = chosen;
            return SSL_TLSEXT_ERR_OK;
        }
        switch (impl->alpnMismatch) {
        case Options::AlpnMismatch::Refuse:
            // A fatal alert makes the handshake fail on both sides.
            return SSL_TLSEXT_ERR_ALERT_FATAL;
        case Options::AlpnMismatch::Ignore:
            // The handshake goes on with no protocol selected.
            return SSL_TLSEXT_ERR_NOACK;
        case Options::AlpnMismatch::Insist:
            break;
        }
        *out = ours + 1;
        *outLength = ours[0];
        // Insist answers with the server's first protocol, skipping its length byte: with the list
        // above, "h2" even if the client offered only http/1.1.
        return SSL_TLSEXT_ERR_OK;
    }

    asio::ssl::context context;
    std::string alpnWire; // length-prefixed, as ALPN writes it
    Options::AlpnMismatch alpnMismatch;
    // Scripts for connections not yet accepted; under the loop's lock.
    std::deque<Script> scripts;
    // Last, so its sessions end before the rest goes.
    AcceptLoop<Connection> loop;

    void start()
    {
        loop.start(
            [this](tcp::socket socket, std::size_t index) {
                // Each stream is shared between the coroutine and the frame that started it, and
                // all streams use the one context, so they share its certificate, versions and
                // session cache.
                return play(std::make_shared<asio::ssl::stream<tcp::socket>>(std::move(socket), context), index);
            },
            [this](Connection &connection) {
                if (scripts.empty()) {
                    connection.script = {ScriptedTlsServer::stall()};
                } else {
                    connection.script = std::move(scripts.front());
                    scripts.pop_front();
                }
            });
    }

    // Every caller also sets open to false, so the script stops after a recorded failure.
    void fail(std::size_t index, const std::error_code &error)
    {
        loop.update(index, [&](Connection &c) {
            c.error = error.message();
            c.closedByClient = true;
        });
    }

    asio::awaitable<void> play(std::shared_ptr<asio::ssl::stream<tcp::socket>> stream, std::size_t index)
    {
        Script script;
        loop.update(index, [&](Connection &c) { script = std::move(c.script); });
        // The bare socket under TLS, used by ReadRaw, SendRaw, the closes, and the tail read when
        // no handshake was done.
        tcp::socket &socket = stream->next_layer();
        std::string pending;
        bool open = true;
        // Whether a handshake completed; it chooses TLS or raw reads in the tail and whether
        // CloseNotify sends close_notify.
        bool secured = false;
        for (const Step &step : script) {
            if (!open)
                break;
            switch (step.kind) {
            case Step::Kind::Handshake: {
                auto [error] = co_await stream->async_handshake(asio::ssl::stream_base::server, corvane::kAwaitTuple);
                if (error) {
                    fail(index, error);
                    open = false;
                    break;
                }
                secured = true;
                // True when the client resumed an earlier session, by ticket or by cached session
                // ID.
                const bool resumed = SSL_session_reused(stream->native_handle()) == 1;
                loop.update(index, [&](Connection &c) {
                    c.handshakeDone = true;
                    c.resumed = resumed;
                });
                break;
            }
            case Step::Kind::ReadRaw: {
                // One raw read of up to 4 KiB, typically the ClientHello; the bytes are neither
                // recorded nor kept, so a later Handshake step would not see them.
                char buffer[4096];
                auto [error, count] = co_await socket.async_read_some(asio::buffer(buffer), corvane::kAwaitTuple);
                (void)count;
                if (error) {
                    fail(index, error);
                    open = false;
                }
                break;
            }
            case Step::Kind::ReadRequest: {
                std::size_t end;
                // Same framing as the plain server, on decrypted bytes.
                while ((end = pending.find("\r\n\r\n")) == std::string::npos) {
                    char buffer[16384];
                    auto [error, count] = co_await stream->async_read_some(asio::buffer(buffer), corvane::kAwaitTuple);
                    if (error) {
                        fail(index, error);
                        open = false;
                        break;
                    }
                    loop.update(index, [&, got = count](Connection &c) { c.received.append(buffer, got); });
                    pending.append(buffer, count);
                }
                if (open)
                    pending.erase(0, end + 4);
                break;
            }
            case Step::Kind::Send: {
                std::string batch;
                std::size_t left = step.repeat;
                while (left > 0 && open) {
                    batch.clear();
                    // Same 256 KiB batching as the plain server, each batch encrypted and written
                    // through the stream.
                    while (left > 0 && batch.size() < std::size_t{256} * 1024) {
                        batch += step.bytes;
                        --left;
                    }
                    auto [error, count]
                        = co_await asio::async_write(*stream, asio::buffer(batch), corvane::kAwaitTuple);
                    (void)count;
                    // A failed write stops the script without calling fail, so serverError stays
                    // empty.
                    open = !error;
                }
                break;
            }
            case Step::Kind::SendRaw: {
                // Bypasses TLS, so the client gets these bytes where it expects TLS records, or
                // before any handshake.
                auto [error, count]
                    = co_await asio::async_write(socket, asio::buffer(step.bytes), corvane::kAwaitTuple);
                (void)count;
                open = !error;
                break;
            }
            case Step::Kind::Stall: {
                asio::steady_timer timer(loop.io(), step.duration);
                co_await timer.async_wait(corvane::kAwaitTuple);
                break;
            }
            case Step::Kind::CloseNotify: {
                if (secured) {
                    // Sends close_notify at once; the client's own close_notify
                    // is waited for only briefly, as a browser may never send it.
                    using namespace asio::experimental::awaitable_operators;
                    asio::steady_timer timer(loop.io(), std::chrono::milliseconds(200));
                    // Whichever finishes first wins and the other is cancelled; after 200 ms the
                    // socket is closed whether or not the client answered.
                    co_await (stream->async_shutdown(corvane::kAwaitTuple) || timer.async_wait(corvane::kAwaitTuple));
                }
                std::error_code ignored;
                socket.shutdown(tcp::socket::shutdown_send, ignored);
                socket.close(ignored);
                open = false;
                break;
            }
            case Step::Kind::Cut: {
                std::error_code ignored;
                // Like the plain server's Close: FIN, with no close_notify before it even on a
                // secured stream.
                socket.shutdown(tcp::socket::shutdown_send, ignored);
                socket.close(ignored);
                open = false;
                break;
            }
            case Step::Kind::Reset: {
                std::error_code ignored;
                // Linger on with a zero timeout makes close send RST.
                socket.set_option(asio::socket_base::linger(true, 0), ignored);
                socket.close(ignored);
                open = false;
                break;
            }
            }
        }
        // Keep reading so the test sees what the client sends later and when
        // it closes; raw reads once the script never secured the stream.
        while (open) {
            // Before any handshake the raw bytes are read only to notice the close; only decrypted
            // bytes go into received.
            char buffer[16384];
            std::error_code error;
            std::size_t count = 0;
            if (secured)
                std::tie(error, count) = co_await stream->async_read_some(asio::buffer(buffer), corvane::kAwaitTuple);
            else
                std::tie(error, count) = co_await socket.async_read_some(asio::buffer(buffer), corvane::kAwaitTuple);
            // Any error, including the client's close_notify or end of stream, counts as the
            // client's close; unlike fail, no error text is kept.
            if (error) {
                loop.update(index, [](Connection &c) { c.closedByClient = true; });
                break;
            }
            if (secured)
                loop.update(index, [&, got = count](Connection &c) { c.received.append(buffer, got); });
        }
    }
};

ScriptedTlsServer::Script ScriptedTlsServer::answering(const std::string &body, int requests)
{
    // Example: body "{}" with two requests gives a handshake, then twice a readRequest and a send
    // of "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}".
    Script script{handshake()};
    for (int i = 0; i < requests; ++i) {
        script.push_back(readRequest());
        script.push_back(send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body));
    }
    return script;
}

ScriptedTlsServer::ScriptedTlsServer(const Options &options, std::vector<Script> scripts)
    : impl_(std::make_unique<Impl>(options))
{
    for (auto &script : scripts)
        impl_->scripts.push_back(std::move(script));
    port_ = impl_->loop.port();
    impl_->start();
}

ScriptedTlsServer::~ScriptedTlsServer() = default;

void ScriptedTlsServer::addScript(Script script)
{
    // Under the loop's lock because the accept callback pops from the same deque on the loop
    // thread.
    impl_->loop.underLock([&] { impl_->scripts.push_back(std::move(script)); });
}

QString ScriptedTlsServer::urlText(const QString &path) const
{
    return QStringLiteral("127.0.0.1:%1").arg(port_) + path;
}

int ScriptedTlsServer::connectionCount() const
{
    return impl_->loop.connectionCount();
}

std::string ScriptedTlsServer::received(int index) const
{
    return impl_->loop.read(index, [](const Impl::Connection &c) { return c.received; });
}

bool ScriptedTlsServer::handshakeDone(int index) const
{
    return impl_->loop.read(index, [](const Impl::Connection &c) { return c.handshakeDone; });
}

bool ScriptedTlsServer::sessionResumed(int index) const
{
    // False until a Handshake step succeeds on that connection.
    return impl_->loop.read(index, [](const Impl::Connection &c) { return c.resumed; });
}

std::string ScriptedTlsServer::serverError(int index) const
{
    // Empty unless fail ran for that connection.
    return impl_->loop.read(index, [](const Impl::Connection &c) { return c.error; });
}

bool ScriptedTlsServer::closedByClient(int index) const
{
    return impl_->loop.read(index, [](const Impl::Connection &c) { return c.closedByClient; });
}

bool ScriptedTlsServer::waitForConnections(int count, std::chrono::milliseconds limit) const
{
    return impl_->loop.waitForConnections(count, limit);
}

bool ScriptedTlsServer::waitForClientClose(int index, std::chrono::milliseconds limit) const
{
    return impl_->loop.waitFor(
        index, [](const Impl::Connection &c) { return c.closedByClient; }, limit);
}
