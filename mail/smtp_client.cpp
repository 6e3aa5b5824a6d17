#include "mail/smtp_client.h"

#include "mail/mail_error.h"
#include "mail/mail_failure_kind.h"
#include "mail/mail_failure_messages.h"
#include "mail/smtp_connection.h"
#include "mail/smtp_security.h"
#include "mail/smtp_server_address.h"
#include "net/host_lookup.h"
#include "net/outside_text.h"
#include "net/timed_io.h"

#include <asio/ip/tcp.hpp>
#include <asio/this_coro.hpp>

#include <exception>

using corvane::announcedAuthSchemes;
using corvane::announcesExtension;
using corvane::connectWithin;
using corvane::displayableOutsideText;
using corvane::lookupHost;
using corvane::MailAddress;
using corvane::MailFailureKind;
using corvane::parseSmtpServer;
using corvane::requirePlainText;
using corvane::securityForPort;
using corvane::SmtpSecurity;
using corvane::SmtpServerAddress;
namespace MailTexts = corvane::MailTexts;

namespace {

// Turns a code other than the expected one (or `other`, 251 for RCPT) into
// the refusal of `step`. A hostile server may echo what it was sent: the
// secrets of the login never reach a text the user or a log could see. Its
// words are shown as any server's are: no control characters, and only so
// many of them.
class ReplyCheck
{
public:
    void addSecret(const QByteArray &secret)
    {
        if (!secret.isEmpty())
            secrets_.append(secret);
    }

    void expect(const SmtpReply &reply, const QString &step, int code, int other = -1) const
    {
        if (reply.code == code || reply.code == other)
            return;
        QByteArray text = reply.lines.join(' ');
        for (const QByteArray &secret : secrets_)
            text.replace(secret, "********");
        throw SmtpRefusal(step, displayableOutsideText(QString::fromUtf8(text)), reply.code);
    }

private:
    QByteArrayList secrets_;
};

// An IPv6 address is used as it stands; anything else as an IPv4 host.
asio::awaitable<asio::ip::address> resolve(const QString &host)
{
    std::error_code notV6;
    const asio::ip::address_v6 v6 = asio::ip::make_address_v6(host.toStdString(), notV6);
    if (!notV6)
        co_return asio::ip::address(v6);
    co_return asio::ip::address(co_await lookupHost(host.toStdString()));
}

// The check's sentence inside the parentheses of a longer one.
QString withoutFullStop(QString sentence)
{
    while (sentence.endsWith(u'.'))
        sentence.chop(1);
    return sentence;
}

} // namespace

// GCC 12 inlines Asio's recycling frame allocator into this coroutine's
// ramp and then takes the frame's release on the allocation-failure path for
// a mismatched delete. The pair does match (aligned_new/aligned_delete).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

namespace {

void noteTls(SmtpDelivery &delivery, const TlsPeer &peer)
{
    delivery.tlsVersion = peer.version;
    delivery.certificateProblem = peer.verified ? QString() : peer.verificationProblem;
}

// EHLO, and HELO when EHLO is refused; returns the reply to EHLO.
asio::awaitable<SmtpReply> hello(SmtpConnection &connection, const ReplyCheck &check, const QByteArray &heloName,
                                 std::chrono::milliseconds limit)
{
    SmtpReply ehlo = co_await connection.command("EHLO " + heloName, limit);
    if (ehlo.code != 250)
        check.expect(co_await connection.command("HELO " + heloName, limit), QStringLiteral("HELO"), 250);
    co_return ehlo;
}

asio::awaitable<SmtpDelivery> runExchange(MailNotice notice, SmtpLimits limits, SmtpClient::Clock clock,
                                          std::shared_ptr<SmtpTlsContexts> tls, std::shared_ptr<SmtpDelivery> learned)
{
    const MailMessage &message = notice.message;
    requirePlainText(notice.heloName);
    requirePlainText(message.senderAddress());
    for (const MailAddress &recipient : message.recipients())
        requirePlainText(recipient.address);
    const QByteArray heloName = notice.heloName.toUtf8();
    const SmtpServerAddress server = parseSmtpServer(notice.server);
    const SmtpSecurity security = securityForPort(server.port);

    const asio::ip::address address = co_await resolve(server.host);
    asio::ip::tcp::socket socket(co_await asio::this_coro::executor);
    co_await connectWithin(socket, asio::ip::tcp::endpoint(address, server.port), limits.connect);
    SmtpConnection connection(std::move(socket));

    ReplyCheck check;
    const QByteArray user = notice.userName.toUtf8();
    const QByteArray password = notice.password.toUtf8();
    const QByteArray plainToken = QByteArray('\0' + user + '\0' + password).toBase64();
    if (notice.authentication) {
        check.addSecret(password);
        check.addSecret(password.toBase64());
        check.addSecret(plainToken);
    }

    if (!learned)
        learned = std::make_shared<SmtpDelivery>();
    SmtpDelivery &delivery = *learned;
    delivery.server = server.display();
    std::exception_ptr failure;
    const std::string tlsHost = server.host.toStdString();
    try {
        if (security == SmtpSecurity::implicitTls)
            noteTls(delivery, co_await connection.startTls(tlsHost, server.port, tls->verified(), limits.handshake));
        check.expect(co_await connection.readReply(limits.greeting), QStringLiteral("the connection"), 220);

        SmtpReply ehlo = co_await hello(connection, check, heloName, limits.command);
        if (!connection.encrypted() && ehlo.code == 250 && announcesExtension(ehlo, "STARTTLS")) {
            check.expect(co_await connection.command(QByteArray("STARTTLS"), limits.command),
                         QStringLiteral("STARTTLS"), 220);
            TlsClientContext &context
                = security == SmtpSecurity::startTlsRequired ? tls->verified() : tls->opportunistic();
            const TlsPeer peer = co_await connection.startTls(tlsHost, server.port, context, limits.handshake);
            noteTls(delivery, peer);
            // A server that offers TLS can be reached without a stranger
            // reading along, so a certificate that fails the check may be a
            // stranger's: without a login the notice goes on encrypted, but
            // with one it ends here, before the password is sent.
            if (notice.authentication && !peer.verified)
                throw MailError(MailTexts::passwordWithheld(server.host, withoutFullStop(peer.verificationProblem)),
                                MailFailureKind::PasswordWithheld);
            // RFC 3207 section 4.2: what the server said in the clear is
            // forgotten; only this answer counts, its AUTH list included. A
            // server that offers STARTTLS again is not taken up on it.
            ehlo = co_await hello(connection, check, heloName, limits.command);
        } else if (security == SmtpSecurity::startTlsRequired) {
            throw MailError(MailTexts::startTlsMissing(server.display()), MailFailureKind::StartTlsMissing);
        }
        const QByteArrayList schemes = ehlo.code == 250 ? announcedAuthSchemes(ehlo) : QByteArrayList();

        co_await connection.command(QByteArray("RSET"), limits.command); // any reply will do

        // A server that offers no TLS at all can only take the login in the
        // clear; the user is told that it went so.
        if (notice.authentication && schemes.contains("LOGIN")) {
            const QString step = QStringLiteral("the login");
            check.expect(co_await connection.command(QByteArray("AUTH LOGIN"), limits.command), step, 334);
            check.expect(co_await connection.command(user.toBase64(), limits.command), step, 334);
            delivery.passwordSentUnencrypted = !connection.encrypted();
            check.expect(co_await connection.command(password.toBase64(), limits.command), step, 235);
        } else if (notice.authentication && schemes.contains("PLAIN")) {
            // RFC 4616 with the initial response of RFC 4954: no
            // authorization identity, then the user name and the password.
            delivery.passwordSentUnencrypted = !connection.encrypted();
            check.expect(co_await connection.command("AUTH PLAIN " + plainToken, limits.command),
                         QStringLiteral("the login"), 235);
        }

        const QByteArray sender = message.senderAddress().toUtf8();
        check.expect(co_await connection.command("MAIL FROM:<" + sender + '>', limits.command),
                     QStringLiteral("the sender <%1>").arg(message.senderAddress()), 250);
        for (const MailAddress &recipient : message.recipients()) {
            check.expect(co_await connection.command("RCPT TO:<" + recipient.address.toUtf8() + '>', limits.command),
                         QStringLiteral("the recipient <%1>").arg(recipient.address), 250, 251);
            delivery.recipients.append(recipient.address);
        }
        check.expect(co_await connection.command(QByteArray("DATA"), limits.dataStart), QStringLiteral("the message"),
                     354);

        // Dated as it is written, not when the notice was asked for.
        const QByteArray data = message.write(clock());
        for (qsizetype at = 0; at < data.size(); at += static_cast<qsizetype>(SmtpClient::dataBlockSize))
            co_await connection.write(data.mid(at, static_cast<qsizetype>(SmtpClient::dataBlockSize)),
                                      limits.dataBlock);
        check.expect(co_await connection.command(QByteArray("."), limits.dataEnd), QStringLiteral("the message"), 250);
    } catch (...) {
        failure = std::current_exception();
    }
    co_await connection.quitAndClose(limits.quit);
    if (failure)
        std::rethrow_exception(failure);
    co_return delivery;
}

} // namespace

asio::awaitable<SmtpDelivery> SmtpClient::send(MailNotice notice, std::shared_ptr<SmtpDelivery> learned) const
{
    return runExchange(std::move(notice), limits_, clock_, tls_, std::move(learned));
}
