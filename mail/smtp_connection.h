#pragma once
// SmtpConnection: one open connection to a mail server, for the exchange on
// the network thread. Replies come in (RFC 5321 section 4.2), commands and
// data go out, each wait within its own limit, in the clear or inside TLS
// once it has started. It remembers whether the connection can still carry a
// QUIT.
#include "mail/smtp_reply.h"
#include "net/line_reader.h"
#include "net/tls_stream.h"

#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>

#include <QByteArray>

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

class SmtpConnection
{
public:
    using milliseconds = std::chrono::milliseconds;

    explicit SmtpConnection(asio::ip::tcp::socket socket);
    ~SmtpConnection();
    SmtpConnection(const SmtpConnection &) = delete;
    SmtpConnection &operator=(const SmtpConnection &) = delete;

    // Runs the TLS handshake on the connection as it stands: at once on 465,
    // after the server's 220 to STARTTLS otherwise. Whatever the server sent
    // in the clear and was not read yet is dropped: it cannot be told apart
    // from bytes injected on the way (RFC 3207 section 6). Throws NetFailure
    // with the TLS layer's plain words; the connection is over then.
    asio::awaitable<TlsPeer> startTls(const std::string &host, std::uint16_t port, TlsClientContext &context,
                                      milliseconds limit);
    bool encrypted() const { return tls_ != nullptr; }

    // The next whole reply. Throws NetFailure: a time-out, a reset, the
    // server's close (FailureKind::ClosedByPeer), a line too long, or a
    // MailError for a reply of too many lines.
    asio::awaitable<SmtpReply> readReply(milliseconds limit);
    asio::awaitable<void> write(const QByteArray &bytes, milliseconds limit);
    // One command line (CR LF added) and its reply, each within `limit`.
    asio::awaitable<SmtpReply> command(const QByteArray &line, milliseconds limit);

    // QUIT while the connection can still carry it, then close; never
    // fails, as the notice is over either way.
    asio::awaitable<void> quitAndClose(milliseconds limit);

private:
    asio::awaitable<std::size_t> readSome(milliseconds limit);

    asio::awaitable<void> writeSome(const QByteArray &bytes, milliseconds limit);
    asio::ip::tcp::socket &socket();

    asio::ip::tcp::socket socket_; // moved into tls_ when TLS starts
    std::unique_ptr<TlsStream> tls_;
    LineReader lines_;
    std::string buffered_;
    std::array<char, 4096> chunk_{};
    bool connected_ = true;
};
