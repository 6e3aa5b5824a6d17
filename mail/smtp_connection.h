#pragma once
// SmtpConnection: one open connection to a mail server, for the exchange on
// the network thread. Replies come in (RFC 5321 section 4.2), commands and
// data go out, each wait within its own limit. It remembers whether the
// connection can still carry a QUIT.
#include "mail/smtp_reply.h"
#include "net/line_reader.h"

#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>

#include <QByteArray>

#include <array>
#include <chrono>
#include <string>

class SmtpConnection
{
public:
    using milliseconds = std::chrono::milliseconds;

    explicit SmtpConnection(asio::ip::tcp::socket socket);

    // The next whole reply. Throws NetFailure (time-out, reset, close) or
    // MailError (a line or a reply too long).
    asio::awaitable<SmtpReply> readReply(milliseconds limit);
    asio::awaitable<void> write(const QByteArray &bytes, milliseconds limit);
    // One command line (CR LF added) and its reply, each within `limit`.
    asio::awaitable<SmtpReply> command(const QByteArray &line, milliseconds limit);

    // QUIT while the connection can still carry it, then close; never
    // fails, as the notice is over either way.
    asio::awaitable<void> quitAndClose(milliseconds limit);

private:
    asio::awaitable<std::size_t> readSome(milliseconds limit);

    asio::ip::tcp::socket socket_;
    LineReader lines_;
    std::string buffered_;
    std::array<char, 4096> chunk_{};
    bool connected_ = true;
};
