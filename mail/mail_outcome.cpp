/*
 * Turns the end of one mail exchange into a MailOutcome, and an outcome into the Test E-mail text.
 * failedOutcome rethrows the stored exception to sort it by type. A NetFailure gives a kind, a
 * one-line reason and, for a refusal, the reply code. Any other exception gives only its own
 * words. The server is shown as parsed, or as typed when it cannot be parsed.
 */
#include "mail/mail_outcome.h"

#include "mail/mail_error.h"
#include "mail/mail_failure_messages.h"
#include "mail/smtp_server_address.h"
#include "net/failure_kind.h"
#include "net/net_failure.h"

namespace corvane {

namespace {

// A socket error's two lines ("Socket Error # 10061" CR LF "Connection
// refused.") read as one sentence with its code after it.
QString oneLine(const QString &message)
{
    const qsizetype lineBreak = message.indexOf(QStringLiteral("\r\n"));
    if (lineBreak < 0)
        return message;
    // "Socket Error # 10061\r\nConnection refused." splits at 20 into "Connection refused. (Socket
    // Error # 10061)". Only the first CR LF splits; any later ones stay in the reason.
    return QStringLiteral("%1 (%2)").arg(message.mid(lineBreak + 2), message.left(lineBreak));
}

QString serverShown(const QString &boxText)
{
    try {
        // An unparsable box text raises NetFailure and is shown just as it was typed.
        return parseSmtpServer(boxText).display();
    } catch (const NetFailure &) {
        return boxText;
    }
}

} // namespace

MailOutcome deliveredOutcome(const SmtpDelivery &delivery, const QDateTime &time)
{
    MailOutcome outcome;
    outcome.time = time;
    outcome.delivered = true;
    outcome.server = delivery.server;
    outcome.recipients = delivery.recipients;
    outcome.tlsVersion = delivery.tlsVersion;
    outcome.certificateProblem = delivery.certificateProblem;
    outcome.passwordSentUnencrypted = delivery.passwordSentUnencrypted;
    return outcome;
}

MailOutcome failedOutcome(const QString &server, const std::exception_ptr &error, const QDateTime &time,
                          const SmtpDelivery &learned)
{
    MailOutcome outcome;
    outcome.time = time;
    outcome.server = serverShown(server);
    // The login may have gone in the clear before the exchange failed, so the flag comes from what
    // it learned.
    outcome.passwordSentUnencrypted = learned.passwordSentUnencrypted;
    // Unclassified stays for a null error and for exceptions that are not NetFailure.
    outcome.kind = make_error_code(FailureKind::Unclassified);
    try {
        // A null error means the exchange ended with no exception and no delivery.
        if (error)
            std::rethrow_exception(error);
        outcome.why = MailTexts::endedWithoutWord();
    } catch (const NetFailure &failure) {
        outcome.kind = failure.code();
        outcome.why = oneLine(failure.message());
        // Only a refusal carries a reply code; other network failures leave it 0.
        if (const auto *refusal = dynamic_cast<const SmtpRefusal *>(&failure))
            outcome.replyCode = refusal->replyCode();
    } catch (const std::exception &other) {
        // Not the exchange's own failure (memory, a TLS library that cannot
        // start): its words are all there is.
        outcome.why = QString::fromUtf8(other.what());
    }
    return outcome;
}

QString testMailText(const MailOutcome &outcome)
{
    // A password that went in the clear is worth a word, whether or not the
    // notice went through.
    if (!outcome.delivered) {
        const QString text
            = QStringLiteral("The test e-mail was not sent through %1.\n\n%2").arg(outcome.server, outcome.why);
        return outcome.passwordSentUnencrypted ? text + QStringLiteral("\n\n") + MailTexts::clearLogin() : text;
    }
    // A clear-text login outranks any word on encryption. An empty TLS version means the
    // connection was plain, and a certificate problem is mentioned only for an encrypted one.
    QString security;
    if (outcome.passwordSentUnencrypted)
        security = MailTexts::clearLogin();
    else if (outcome.tlsVersion.isEmpty())
        security = QStringLiteral("The connection was not encrypted.");
    else if (outcome.certificateProblem.isEmpty())
        security = QStringLiteral("The connection was encrypted with %1.").arg(outcome.tlsVersion);
    else
        security = QStringLiteral("The connection was encrypted with %1, but the server's certificate did not pass "
                                  "the check: %2")
                       .arg(outcome.tlsVersion, outcome.certificateProblem);
    // A delivery with no accepted recipient reads "for nobody".
    const QString recipients
        = outcome.recipients.isEmpty() ? QStringLiteral("nobody") : outcome.recipients.join(QStringLiteral(", "));
    return QStringLiteral("%1 took the test e-mail for %2.\n\n%3").arg(outcome.server, recipients, security);
}

} // namespace corvane
