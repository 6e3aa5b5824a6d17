#include "tests/support/scripted_tls_server.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/ssl/context.hpp>
#include <asio/ssl/stream.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include <openssl/ssl.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <thread>

using asio::ip::tcp;

namespace {
constexpr auto kTuple = asio::experimental::as_tuple(asio::use_awaitable);
}

struct ScriptedTlsServer::Impl
{
    struct Connection
    {
        std::string received;
        bool handshakeDone = false;
        bool resumed = false;
        bool closedByClient = false;
        std::string error;
    };

    explicit Impl(const Options &options)
        : context(asio::ssl::context::tls_server)
    {
        SSL_CTX *ctx = context.native_handle();
        // A server of an old kind must be allowed its old versions here.
        if (options.minVersion != 0 && options.minVersion < TLS1_2_VERSION)
            SSL_CTX_set_security_level(ctx, 0);
        if (options.minVersion != 0)
            SSL_CTX_set_min_proto_version(ctx, options.minVersion);
        if (options.maxVersion != 0)
            SSL_CTX_set_max_proto_version(ctx, options.maxVersion);
        context.use_certificate_chain(asio::buffer(options.certificate.chainPem));
        context.use_private_key(asio::buffer(options.certificate.keyPem), asio::ssl::context::pem);
        // Resumption by session ID as well as by ticket.
        static const unsigned char sessionContext[] = "corvane-test";
        SSL_CTX_set_session_id_context(ctx, sessionContext, sizeof sessionContext - 1);
    }

    asio::io_context io;
    asio::ssl::context context;
    tcp::acceptor acceptor{io};
    std::thread thread;

    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::deque<Script> scripts;
    std::vector<Connection> connections;

    template <typename F> void update(F &&f)
    {
        {
            std::lock_guard lock(mutex);
            f();
        }
        changed.notify_all();
    }

    asio::awaitable<void> acceptLoop()
    {
        while (true) {
            auto [error, socket] = co_await acceptor.async_accept(kTuple);
            if (error)
                co_return;
            Script script;
            int index = 0;
            update([&] {
                index = static_cast<int>(connections.size());
                connections.emplace_back();
                if (!scripts.empty()) {
                    script = std::move(scripts.front());
                    scripts.pop_front();
                } else {
                    script = {ScriptedTlsServer::stall()};
                }
            });
            auto stream = std::make_shared<asio::ssl::stream<tcp::socket>>(std::move(socket), context);
            asio::co_spawn(io, play(stream, std::move(script), index), asio::detached);
        }
    }

    void fail(int index, const std::error_code &error)
    {
        update([&] {
            connections[index].error = error.message();
            connections[index].closedByClient = true;
        });
    }

    asio::awaitable<void> play(std::shared_ptr<asio::ssl::stream<tcp::socket>> stream, Script script, int index)
    {
        tcp::socket &socket = stream->next_layer();
        std::string pending;
        bool open = true;
        bool secured = false;
        for (const Step &step : script) {
            if (!open)
                break;
            switch (step.kind) {
            case Step::Kind::Handshake: {
                auto [error] = co_await stream->async_handshake(asio::ssl::stream_base::server, kTuple);
                if (error) {
                    fail(index, error);
                    open = false;
                    break;
                }
                secured = true;
                const bool resumed = SSL_session_reused(stream->native_handle()) == 1;
                update([&] {
                    connections[index].handshakeDone = true;
                    connections[index].resumed = resumed;
                });
                break;
            }
            case Step::Kind::ReadRaw: {
                char buffer[4096];
                auto [error, count] = co_await socket.async_read_some(asio::buffer(buffer), kTuple);
                (void)count;
                if (error) {
                    fail(index, error);
                    open = false;
                }
                break;
            }
            case Step::Kind::ReadRequest: {
                std::size_t end;
                while ((end = pending.find("\r\n\r\n")) == std::string::npos) {
                    char buffer[16384];
                    auto [error, count] = co_await stream->async_read_some(asio::buffer(buffer), kTuple);
                    if (error) {
                        fail(index, error);
                        open = false;
                        break;
                    }
                    update([&] { connections[index].received.append(buffer, count); });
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
                    while (left > 0 && batch.size() < 256 * 1024) {
                        batch += step.bytes;
                        --left;
                    }
                    auto [error, count] = co_await asio::async_write(*stream, asio::buffer(batch), kTuple);
                    (void)count;
                    open = !error;
                }
                break;
            }
            case Step::Kind::SendRaw: {
                auto [error, count] = co_await asio::async_write(socket, asio::buffer(step.bytes), kTuple);
                (void)count;
                open = !error;
                break;
            }
            case Step::Kind::Stall: {
                asio::steady_timer timer(io, step.duration);
                co_await timer.async_wait(kTuple);
                break;
            }
            case Step::Kind::CloseNotify: {
                if (secured) {
                    // Sends close_notify at once; the client's own close_notify
                    // is waited for only briefly, as a browser may never send it.
                    using namespace asio::experimental::awaitable_operators;
                    asio::steady_timer timer(io, std::chrono::milliseconds(200));
                    co_await (stream->async_shutdown(kTuple) || timer.async_wait(kTuple));
                }
                std::error_code ignored;
                socket.shutdown(tcp::socket::shutdown_send, ignored);
                socket.close(ignored);
                open = false;
                break;
            }
            case Step::Kind::Cut: {
                std::error_code ignored;
                socket.shutdown(tcp::socket::shutdown_send, ignored);
                socket.close(ignored);
                open = false;
                break;
            }
            case Step::Kind::Reset: {
                std::error_code ignored;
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
            char buffer[16384];
            std::error_code error;
            std::size_t count = 0;
            if (secured)
                std::tie(error, count) = co_await stream->async_read_some(asio::buffer(buffer), kTuple);
            else
                std::tie(error, count) = co_await socket.async_read_some(asio::buffer(buffer), kTuple);
            if (error) {
                update([&] { connections[index].closedByClient = true; });
                break;
            }
            if (secured)
                update([&] { connections[index].received.append(buffer, count); });
        }
    }
};

ScriptedTlsServer::Script ScriptedTlsServer::answering(const std::string &body, int requests)
{
    Script script{handshake()};
    for (int i = 0; i < requests; ++i) {
        script.push_back(readRequest());
        script.push_back(send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body));
    }
    return script;
}

ScriptedTlsServer::ScriptedTlsServer(Options options, std::vector<Script> scripts)
    : impl_(std::make_shared<Impl>(options))
{
    for (auto &script : scripts)
        impl_->scripts.push_back(std::move(script));
    tcp::endpoint endpoint(asio::ip::address_v4::loopback(), 0);
    impl_->acceptor.open(endpoint.protocol());
    impl_->acceptor.bind(endpoint);
    impl_->acceptor.listen();
    port_ = impl_->acceptor.local_endpoint().port();
    asio::co_spawn(impl_->io, impl_->acceptLoop(), asio::detached);
    impl_->thread = std::thread([impl = impl_] { impl->io.run(); });
}

ScriptedTlsServer::~ScriptedTlsServer()
{
    impl_->io.stop();
    impl_->thread.join();
}

void ScriptedTlsServer::addScript(Script script)
{
    impl_->update([&] { impl_->scripts.push_back(std::move(script)); });
}

QString ScriptedTlsServer::urlText(const QString &path) const
{
    return QStringLiteral("127.0.0.1:%1").arg(port_) + path;
}

int ScriptedTlsServer::connectionCount() const
{
    std::lock_guard lock(impl_->mutex);
    return static_cast<int>(impl_->connections.size());
}

namespace {
template <typename Connections, typename Get>
auto field(std::mutex &mutex, const Connections &connections, int index, Get get) -> decltype(get(connections[0]))
{
    std::lock_guard lock(mutex);
    if (index < 0 || index >= static_cast<int>(connections.size()))
        return {};
    return get(connections[static_cast<std::size_t>(index)]);
}
} // namespace

std::string ScriptedTlsServer::received(int index) const
{
    return field(impl_->mutex, impl_->connections, index, [](const auto &c) { return c.received; });
}

bool ScriptedTlsServer::handshakeDone(int index) const
{
    return field(impl_->mutex, impl_->connections, index, [](const auto &c) { return c.handshakeDone; });
}

bool ScriptedTlsServer::sessionResumed(int index) const
{
    return field(impl_->mutex, impl_->connections, index, [](const auto &c) { return c.resumed; });
}

std::string ScriptedTlsServer::serverError(int index) const
{
    return field(impl_->mutex, impl_->connections, index, [](const auto &c) { return c.error; });
}

bool ScriptedTlsServer::closedByClient(int index) const
{
    return field(impl_->mutex, impl_->connections, index, [](const auto &c) { return c.closedByClient; });
}

bool ScriptedTlsServer::waitForConnections(int count, std::chrono::milliseconds limit) const
{
    std::unique_lock lock(impl_->mutex);
    return impl_->changed.wait_for(lock, limit, [&] { return static_cast<int>(impl_->connections.size()) >= count; });
}

bool ScriptedTlsServer::waitForClientClose(int index, std::chrono::milliseconds limit) const
{
    std::unique_lock lock(impl_->mutex);
    return impl_->changed.wait_for(lock, limit, [&] {
        return index < static_cast<int>(impl_->connections.size())
            && impl_->connections[static_cast<std::size_t>(index)].closedByClient;
    });
}
