#include "mail/recipient_list.h"

#include "mail/mail_error.h"
#include "mail/mail_failure_kind.h"

namespace corvane {

namespace {

bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t';
}

// What one entry has collected so far.
struct Entry
{
    QString raw;            // every character seen, to tell a blank entry
    QString name;           // text outside angle brackets and comments
    QList<bool> nameQuoted; // per name character: stood inside double quotes
    QString address;        // text inside angle brackets
    bool angleSeen = false;
    bool angleOpen = false;
    bool angleClosed = false;

    void append(QChar c, bool quoted)
    {
        if (angleOpen) {
            address += c;
        } else if (!angleClosed) {
            // Text after the closing ">" fits no form; only an "@" there
            // is an error, the rest is ignored.
            name += c;
            nameQuoted += quoted;
        }
    }
};

// Blanks around the name go, but not those that stood inside its quotes.
QString trimUnquoted(const QString &name, const QList<bool> &quoted)
{
    qsizetype begin = 0;
    qsizetype end = name.size();
    while (begin < end && !quoted[begin] && isBlank(name[begin]))
        ++begin;
    while (end > begin && !quoted[end - 1] && isBlank(name[end - 1]))
        --end;
    return name.mid(begin, end - begin);
}

// "john . smith@x . org" inside angle brackets reads "john.smith@x.org".
QString tidyAddress(const QString &address)
{
    QString out;
    out.reserve(address.size());
    for (qsizetype i = 0; i < address.size(); ++i) {
        const QChar c = address[i];
        if (c == u'.') {
            while (!out.isEmpty() && isBlank(out.back()))
                out.chop(1);
            out += c;
            while (i + 1 < address.size() && isBlank(address[i + 1]))
                ++i;
        } else {
            out += c;
        }
    }
    return out.trimmed();
}

enum class EntryEnd { Comma, Semicolon, EndOfText };

void finishEntry(const Entry &entry, EntryEnd end, QList<MailAddress> &out)
{
    if (entry.raw.trimmed().isEmpty())
        return;
    MailAddress recipient;
    if (entry.angleSeen) {
        recipient.name = trimUnquoted(entry.name, entry.nameQuoted);
        recipient.address = tidyAddress(entry.address);
    } else {
        recipient.address = entry.name.trimmed();
    }
    // An entry ended by ";" is kept even when empty: it may close a group.
    if (recipient.name.isEmpty() && recipient.address.isEmpty() && end != EntryEnd::Semicolon)
        return;
    out.append(recipient);
}

} // namespace

QList<MailAddress> parseRecipientList(const QString &text)
{
    QList<MailAddress> recipients;
    Entry entry;
    bool inQuotes = false;
    int commentDepth = 0;

    for (qsizetype i = 0; i < text.size(); ++i) {
        QChar c = text[i];
        if (c == u'\\') {
            if (i + 1 == text.size())
                break;
            c = text[++i];
            entry.raw += c;
            if (commentDepth == 0)
                entry.append(c, inQuotes);
            continue;
        }
        if (commentDepth == 0 && !inQuotes && (c == u',' || c == u';')) {
            finishEntry(entry, c == u',' ? EntryEnd::Comma : EntryEnd::Semicolon, recipients);
            entry = Entry();
            continue;
        }
        entry.raw += c;
        if (commentDepth > 0) {
            if (c == u'(')
                ++commentDepth;
            else if (c == u')')
                --commentDepth;
            continue;
        }
        if (c == u'"') {
            inQuotes = !inQuotes;
            // A quoted local part belongs to the address as written.
            if (entry.angleOpen)
                entry.address += c;
            continue;
        }
        if (inQuotes) {
            entry.append(c, true);
            continue;
        }
        switch (c.unicode()) {
        case u'(':
            commentDepth = 1;
            break;
        case u':':
            if (entry.angleOpen)
                entry.append(c, false);
            else
                entry = Entry(); // a group's name is not a recipient
            break;
        case u'<':
            if (!entry.angleSeen) {
                entry.angleSeen = true;
                entry.angleOpen = true;
            } else {
                entry.append(c, false);
            }
            break;
        case u'>':
            if (entry.angleOpen) {
                entry.angleOpen = false;
                entry.angleClosed = true;
            } else {
                entry.append(c, false);
            }
            break;
        case u'@':
            if (entry.angleClosed)
                throw MailError(MailTexts::outsideAddress(), MailFailureKind::OutsideAddress);
            entry.append(c, false);
            break;
        default:
            entry.append(c, false);
        }
    }
    finishEntry(entry, EntryEnd::EndOfText, recipients);
    return recipients;
}

} // namespace corvane
