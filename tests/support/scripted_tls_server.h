#pragma once
// ScriptedTlsServer: a TLS peer on 127.0.0.1 (port 0) that plays a script
// per accepted connection, like ScriptedServer, with a certificate from a
// TlsTestCa. Steps may run the handshake, read a request head and send bytes
// inside TLS, send raw bytes on TCP (garbage, or plain text instead of TLS),
// stall, end TLS in order (close_notify), cut TCP without close_notify, or
// reset. It records the decrypted bytes and whether each handshake resumed
// a session.
//
// Its own io_context on its own thread; safe to call from the test thread.
#include "tests/support/tls_test_ca.h"

#include <QString>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class ScriptedTlsServer
{
public:
    struct Step
    {
        enum class Kind { Handshake, ReadRaw, ReadRequest, Send, SendRaw, Stall, CloseNotify, Cut, Reset };
        Kind kind;
        std::string bytes;
        std::size_t repeat = 1;
        std::chrono::milliseconds duration{0};
    };
    using Script = std::vector<Step>;

    static Step handshake() { return {Step::Kind::Handshake, {}, 1, {}}; }
    // Reads some raw bytes from TCP (say, the ClientHello) without answering.
    static Step readRaw() { return {Step::Kind::ReadRaw, {}, 1, {}}; }
    // Reads decrypted bytes up to and including the next empty line.
    static Step readRequest() { return {Step::Kind::ReadRequest, {}, 1, {}}; }
    // Sends `bytes` inside TLS, `repeat` times over.
    static Step send(std::string bytes, std::size_t repeat = 1)
    {
        return {Step::Kind::Send, std::move(bytes), repeat, {}};
    }
    // Sends `bytes` on TCP as they stand, outside TLS.
    static Step sendRaw(std::string bytes) { return {Step::Kind::SendRaw, std::move(bytes), 1, {}}; }
    static Step stall(std::chrono::milliseconds duration = std::chrono::hours(24))
    {
        return {Step::Kind::Stall, {}, 1, duration};
    }
    // Sends close_notify, then closes TCP.
    static Step closeNotify() { return {Step::Kind::CloseNotify, {}, 1, {}}; }
    // Closes TCP without close_notify.
    static Step cut() { return {Step::Kind::Cut, {}, 1, {}}; }
    static Step reset() { return {Step::Kind::Reset, {}, 1, {}}; }

    // A handshake, then for each request an answer of `body` with its length.
    static Script answering(const std::string &body, int requests = 1);

    struct Options
    {
        TlsTestCertificate certificate;
        // OpenSSL version numbers (TLS1_VERSION ...); 0 leaves the library's.
        int minVersion = 0;
        int maxVersion = 0;
        // The protocols the server speaks by ALPN ({"h2"}); none when empty.
        std::vector<std::string> alpn = {};
        // What it does when the client offers none of them: refuse the
        // handshake (no_application_protocol, as RFC 7301 asks), go on
        // without ALPN, or pick its own first one all the same.
        enum class AlpnMismatch { Refuse, Ignore, Insist };
        AlpnMismatch alpnMismatch = AlpnMismatch::Refuse;
    };

    ScriptedTlsServer(const Options &options, std::vector<Script> scripts);
    ~ScriptedTlsServer();
    ScriptedTlsServer(const ScriptedTlsServer &) = delete;
    ScriptedTlsServer &operator=(const ScriptedTlsServer &) = delete;

    void addScript(Script script);

    std::uint16_t port() const { return port_; }
    // "127.0.0.1:<port>" followed by `path`.
    QString urlText(const QString &path = QString()) const;

    int connectionCount() const;
    // The decrypted bytes connection `index` received so far.
    std::string received(int index) const;
    // Whether connection `index` finished a handshake, and resumed a session.
    bool handshakeDone(int index) const;
    bool sessionResumed(int index) const;
    // What went wrong on connection `index`'s side, if anything.
    std::string serverError(int index) const;
    bool closedByClient(int index) const;

    bool waitForConnections(int count, std::chrono::milliseconds limit = std::chrono::seconds(5)) const;
    bool waitForClientClose(int index, std::chrono::milliseconds limit = std::chrono::seconds(5)) const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
    std::uint16_t port_ = 0;
};
