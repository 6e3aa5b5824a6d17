#include "mail/mail_message.h"

#include "mail/encoded_words.h"
#include "mail/header_folding.h"
#include "mail/mail_date.h"
#include "mail/recipient_list.h"
#include "mail/text_lines.h"

namespace {

bool needsEncodedName(const QString &name)
{
    for (const QChar c : name) {
        if (c.unicode() < 32 || c.unicode() >= 127)
            return true;
    }
    return false;
}

QByteArray quotedName(const QString &name)
{
    QByteArray out = "\"";
    for (const char c : name.toUtf8()) {
        if (c == '\\' || c == '"')
            out += '\\';
        out += c;
    }
    return out + '"';
}

void addHeader(QByteArray &out, const char *name, const QByteArray &value)
{
    if (value.isEmpty())
        return;
    out += foldHeaderLine(QByteArray(name) + ": " + value);
    out += "\r\n";
}

QByteArray bodyLineBytes(const QString &line, const MailCharset &charset)
{
    if (charset.isJapanese()) {
        // A line the Japanese set cannot hold goes out as it is rather
        // than with characters lost.
        if (auto jis = convertToCharset(widenHalfWidthKatakana(line), charset.name))
            return *jis;
    }
    return line.toUtf8();
}

} // namespace

void MailMessage::setRecipients(const QString &listText)
{
    recipients_.clear();
    recipients_ = parseRecipientList(listText);
}

QByteArray formatToHeader(const QList<MailAddress> &recipients, const MailCharset &charset)
{
    QByteArray out;
    for (const MailAddress &r : recipients) {
        requirePlainText(r.address);
        if (!out.isEmpty())
            out += ", ";
        if (r.name.isEmpty()) {
            out += r.address.toUtf8();
            continue;
        }
        out += needsEncodedName(r.name) ? encodeHeaderText(r.name, charset, HeaderTextKind::DisplayName)
                                        : quotedName(r.name);
        out += " <" + r.address.toUtf8() + '>';
    }
    return out;
}

QByteArray MailMessage::write(const QDateTime &localTime) const
{
    requirePlainText(sender_);
    QByteArray out;
    addHeader(out, "From", sender_.toUtf8());
    addHeader(out, "Subject", encodeHeaderText(subject_, charset_, HeaderTextKind::Unstructured));
    addHeader(out, "To", formatToHeader(recipients_, charset_));
    addHeader(out, "Date", formatMailDate(localTime));
    addHeader(out, "X-Priority", "3");
    addHeader(out, "X-Library", "Indy 9.00.10");
    out += "\r\n";

    // A body line may still hold a line break of its own (a server's status
    // line quoted in a failure text): every break becomes CR LF and every
    // resulting line is dot-stuffed, so no text can end the data early.
    for (const QString &bodyLine : body_) {
        for (const QString &line : splitTextLines(bodyLine)) {
            if (line.startsWith(u'.'))
                out += '.';
            out += bodyLineBytes(line, charset_);
            out += "\r\n";
        }
    }
    return out;
}
