#include "mail/smtp_server_address.h"

#include "mail/mail_error.h"
#include "mail/mail_failure_kind.h"
#include "net/failure_messages.h"
#include "net/numeric_host.h"

namespace corvane {

namespace {

constexpr std::uint16_t defaultSmtpPort = 25;

[[noreturn]] void badPort(const QString &port)
{
    throw MailError(MailTexts::badPort(port), FailureKind::InvalidPort);
}

std::uint16_t readPort(const QString &text)
{
    // Digits only: toUInt would also take blanks and a sign.
    if (text.isEmpty() || text.size() > 5)
        badPort(text);
    for (const QChar c : text) {
        if (c < u'0' || c > u'9')
            badPort(text);
    }
    const uint port = text.toUInt();
    if (port < 1 || port > 65535)
        badPort(text);
    return static_cast<std::uint16_t>(port);
}

} // namespace

QString SmtpServerAddress::display() const
{
    const QString shown = host.contains(u':') ? u'[' + host + u']' : host;
    return shown + u':' + QString::number(port);
}

namespace {

// A host written as numbers is read as four decimal numbers, as the probe
// reads it, never as the resolver would ("1.2.3.0300" as 1.2.3.192).
SmtpServerAddress withNumericHost(SmtpServerAddress address)
{
    const NumericHost numeric = readNumericHost(address.host);
    if (numeric.form == NumericHost::Form::Malformed)
        throw MailError(FailureMessages::notAnIpv4Address(address.host), MailFailureKind::InvalidServer);
    if (numeric.form == NumericHost::Form::Address)
        address.host = QString::fromStdString(numeric.address.to_string());
    return address;
}

} // namespace

SmtpServerAddress parseSmtpServer(const QString &text)
{
    const QString box = text.trimmed();
    if (box.startsWith(u'[')) {
        const qsizetype close = box.indexOf(u']');
        if (close > 0) {
            const QString rest = box.mid(close + 1);
            if (rest.isEmpty())
                return {box.mid(1, close - 1), defaultSmtpPort};
            if (rest.startsWith(u':'))
                return {box.mid(1, close - 1), readPort(rest.mid(1))};
        }
        throw MailError(MailTexts::bareIpv6Server(box), MailFailureKind::InvalidServer);
    }
    const qsizetype colon = box.indexOf(u':');
    // More than one colon without brackets: a bare IPv6 address, port 25.
    if (colon >= 0 && box.indexOf(u':', colon + 1) >= 0)
        return {box, defaultSmtpPort};
    if (colon < 0)
        return withNumericHost({box, defaultSmtpPort});
    return withNumericHost({box.left(colon), readPort(box.mid(colon + 1))});
}

} // namespace corvane
