#pragma once
// FakeSmtpServer: an SMTP peer on a loopback address that answers each
// command from a table, records every byte the client sent, and can stall,
// close or reset at any step. It runs its own io_context on its own thread.
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class FakeSmtpServer
{
public:
    // A reply is sent as written (CR LF included), or is one of these.
    static constexpr const char *stall = "<stall>"; // neither read nor answer again
    static constexpr const char *close = "<close>"; // close in order (FIN)
    static constexpr const char *reset = "<reset>"; // reset (RST)
    // A reply followed by stall is sent, then the server goes quiet.
    static constexpr const char *pause = "<pause>"; // before a reply: wait a second, then send it

    struct Script
    {
        Script(std::string greetingLine = "220 fake.test ESMTP\r\n",
               std::map<std::string, std::vector<std::string>> repliesByCommand = {})
            : greeting(std::move(greetingLine))
            , replies(std::move(repliesByCommand))
        {
        }

        std::string greeting;
        // Replies by command: "EHLO", "HELO", "STARTTLS", "RSET", "AUTH",
        // "USER" and "PASS" (the two lines after a 334 to AUTH), "MAIL",
        // "RCPT", "DATA", "." (end of data), "QUIT", and "?" for anything
        // else. Several replies are used in turn, the last one again and again.
        std::map<std::string, std::vector<std::string>> replies;
        // After a 220 to STARTTLS: with a certificate, the server's side of
        // the TLS handshake, and the session goes on inside TLS (received()
        // then holds the decrypted bytes). Without one, the server reads the
        // client's first handshake bytes and answers with `afterStartTls`
        // (raw bytes, or stall, close, reset).
        std::string tlsChainPem;
        std::string tlsKeyPem;
        std::string afterStartTls = stall;
    };

    // Listens on `address`:`port` (port 0: any free one). Throws
    // std::system_error when it cannot bind.
    FakeSmtpServer()
        : FakeSmtpServer(Script())
    {
    }
    explicit FakeSmtpServer(Script script, const std::string &address = "127.0.0.1", std::uint16_t port = 0);
    ~FakeSmtpServer();
    FakeSmtpServer(const FakeSmtpServer &) = delete;
    FakeSmtpServer &operator=(const FakeSmtpServer &) = delete;

    std::uint16_t port() const { return port_; }
    int connectionCount() const;
    // Every byte connection `index` has sent so far.
    std::string received(int index = 0) const;
    // Waits until the client closed connection `index` (or `limit` passed).
    bool waitForClientClose(int index = 0, std::chrono::milliseconds limit = std::chrono::seconds(10)) const;
    bool waitForConnections(int count, std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
    std::uint16_t port_ = 0;
};
