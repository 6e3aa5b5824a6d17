#pragma once
// TlsStream: one TLS client connection over a connected TCP socket, for
// coroutines on the network thread. The handshake sends the server's name
// (SNI), offers ALPN when asked, resumes an earlier session with the same
// "host:port" and checks the certificate against the host name or IP
// literal. Every operation has a time limit and fails with a NetFailure whose
// text comes from tls_messages.h (or socket_error.h for a socket error) and
// whose cause() is a TlsError or the socket error.
//
// Build it from a socket that is connected (the HTTPS probe) or that has just
// agreed to STARTTLS (SMTP); the context must outlive it. Neither copied nor
// moved: OpenSSL's callbacks hold its address.
#include "net/tls_client_context.h"

#include <asio/awaitable.hpp>
#include <asio/buffer.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/ssl/stream.hpp>

#include <QDateTime>
#include <QString>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// What a finished handshake learned about the connection.
struct TlsPeer
{
    QString version;             // "TLSv1.3", "TLSv1.2"
    QDateTime certificateExpiry; // the server certificate's notAfter, UTC
    bool verified = false;       // false only in opportunistic mode
    QString verificationProblem; // why the check failed, when it did
    std::error_code problemKind; // its TlsError
    bool resumed = false;        // an earlier session was resumed
    std::string alpn;            // the protocol the server chose, if any
};

class TlsStream
{
public:
    using Stream = asio::ssl::stream<asio::ip::tcp::socket>;

    TlsStream(asio::ip::tcp::socket socket, TlsClientContext &context);
    ~TlsStream();
    TlsStream(const TlsStream &) = delete;
    TlsStream &operator=(const TlsStream &) = delete;

    // Runs the client handshake with `host` (a name or an IP literal) on
    // `port`; `alpn` lists the protocols to offer ({"http/1.1"}), none when
    // empty. A handshake that has not ended after `limit` fails with
    // `timeoutText`.
    asio::awaitable<TlsPeer> handshake(const std::string &host, std::uint16_t port, std::chrono::milliseconds limit,
                                       std::vector<std::string> alpn = {}, QString timeoutText = QString());

    // Waits for some decrypted bytes. Returns how many came, 0 when the
    // server ended the stream: in order (close_notify), or, when
    // cutWithoutCloseNotify() then says so, by closing TCP without it
    // between records. A close inside a record breaks the connection.
    asio::awaitable<std::size_t> readSome(asio::mutable_buffer buffer, std::chrono::milliseconds limit,
                                          const QString &timeoutText);
    // Writes all of `bytes`.
    asio::awaitable<void> writeAll(asio::const_buffer bytes, std::chrono::milliseconds limit,
                                   const QString &timeoutText);
    // Sends close_notify and waits at most `limit` for the server's; never fails.
    asio::awaitable<void> shutdown(std::chrono::milliseconds limit);

    // Whether the last readSome() that returned 0 saw TCP end without close_notify.
    bool cutWithoutCloseNotify() const { return cut_; }
    // Whether the server's close_notify has arrived: the only proof that the
    // stream ended where the server meant it to.
    bool closeNotifyReceived() const;
    // Bytes OpenSSL has decrypted and not yet handed out.
    std::size_t bufferedBytes() const;

    asio::ip::tcp::socket &socket() { return stream_.next_layer(); }
    Stream &stream() { return stream_; }

private:
    struct Problem
    {
        int code = 0; // X509_V_ERR_*, 0 for none
        QDateTime notBefore;
        QDateTime notAfter;
        QString names;
    };

    bool onVerify(bool preverified, X509_STORE_CTX *store);
    void prepare(const std::string &host, const std::vector<std::string> &alpn);
    [[noreturn]] void failHandshake(const std::error_code &error);
    TlsPeer describe() const;
    QString problemText(std::error_code &kind) const;

    TlsClientContext &context_;
    Stream stream_;
    std::string host_;
    std::string sessionKey_;
    Problem problem_;
    bool cut_ = false;
    bool broken_ = false; // a handshake or record failed
};

namespace corvane {

// A certificate time as a UTC QDateTime; invalid when `time` is null or unreadable.
QDateTime certificateTime(const ASN1_TIME *time);

} // namespace corvane
