#include "mail/mail_message.h"

#include "mail/encoded_words.h"
#include "mail/header_folding.h"
#include "mail/mail_date.h"
#include "mail/recipient_list.h"
#include "mail/text_lines.h"

using corvane::convertToCharset;
using corvane::encodeHeaderText;
using corvane::foldHeaderLine;
using corvane::formatMailDate;
using corvane::formatToHeader;
using corvane::HeaderTextKind;
using corvane::MailAddress;
using corvane::MailCharset;
using corvane::parseRecipientList;
using corvane::requirePlainText;
using corvane::splitTextLines;
using corvane::widenHalfWidthKatakana;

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

// RFC 5321 section 4.5.3.1.6: a text line holds at most 998 octets before
// its CR LF. Servers refuse longer ones ("500 Line too long"), and with it
// the whole notice.
constexpr qsizetype maxBodyLineOctets = 998;

// How many UTF-16 units of `line` make the longest start that is at most
// `room` octets as written, never splitting a character in two.
qsizetype fittingPrefix(const QString &line, qsizetype room, const MailCharset &charset)
{
    const auto fits = [&](qsizetype n) { return bodyLineBytes(line.left(n), charset).size() <= room; };
    qsizetype low = 1; // one character always fits: it is a few octets at most
    qsizetype high = line.size();
    while (low < high) {
        const qsizetype middle = low + (high - low + 1) / 2;
        if (fits(middle))
            low = middle;
        else
            high = middle - 1;
    }
    if (low < line.size() && line[low - 1].isHighSurrogate() && low > 1)
        --low;
    return low;
}

// One body line, dot-stuffed (RFC 5321 section 4.5.2), in as many lines as
// it takes to keep each within the limit; each new line is stuffed too.
void appendBodyLine(QByteArray &out, QString line, const MailCharset &charset)
{
    for (;;) {
        const bool dot = line.startsWith(u'.');
        const qsizetype room = maxBodyLineOctets - (dot ? 1 : 0);
        QByteArray bytes = bodyLineBytes(line, charset);
        qsizetype taken = line.size();
        if (bytes.size() > room) {
            taken = fittingPrefix(line, room, charset);
            bytes = bodyLineBytes(line.left(taken), charset);
        }
        if (dot)
            out += '.';
        out += bytes;
        out += "\r\n";
        if (taken == line.size())
            return;
        line = line.mid(taken);
    }
}

} // namespace

void MailMessage::setRecipients(const QString &listText)
{
    recipients_.clear();
    recipients_ = parseRecipientList(listText);
}

namespace corvane {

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

} // namespace corvane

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
        for (const QString &line : splitTextLines(bodyLine))
            appendBodyLine(out, line, charset_);
    }
    return out;
}
