/*
 * Assembles SMTP replies one line at a time and reads an EHLO reply's announcements.
 * SmtpReplyReader::feed collects trimmed lines into a pending reply, takes the code from its first
 * line and hands the reply over once a closing line arrives, ready for the next.
 * announcedAuthSchemes and announcesExtension look past each line's four-character code prefix.
 */
#include "mail/smtp_reply.h"

#include "mail/mail_error.h"
#include "mail/mail_failure_kind.h"

using corvane::maxSmtpReplyLines;
using corvane::smtpReplyCode;

namespace {

// A reply goes on only when the fourth character is a dash; "250" alone and "250 OK" both end it.
bool isContinued(const QByteArray &line)
{
    return line.size() >= 4 && line[3] == '-';
}

bool isAsciiDigit(char c)
{
    return c >= '0' && c <= '9';
}

} // namespace

namespace corvane {

int smtpReplyCode(const QByteArray &line)
{
    if (line.size() < 3 || !isAsciiDigit(line[0]) || !isAsciiDigit(line[1]) || !isAsciiDigit(line[2]))
        return 0;
    return (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
}

} // namespace corvane

std::optional<SmtpReply> SmtpReplyReader::feed(QByteArray line)
{
    line = line.trimmed();
    if (line.isEmpty())
        return std::nullopt;

    const bool first = pending_.lines.isEmpty();
    // Checked before appending, so a reply holds at most maxSmtpReplyLines lines and the next one
    // throws.
    if (pending_.lines.size() >= maxSmtpReplyLines)
        throw MailError(corvane::MailTexts::replyTooLong(), corvane::MailFailureKind::ReplyTooLong);
    pending_.lines.append(line);

    bool complete;
    if (first) {
        pending_.code = smtpReplyCode(line);
        complete = !isContinued(line);
    } else {
        const QByteArray &opening = pending_.lines.front();
        // A later line ends the reply when it is shorter than four characters or repeats the
        // opening's first three characters followed by a blank; "251 x" after "250-a" does not end
        // it.
        complete = line.size() < 4 || (line.left(3) == opening.left(3) && line[3] == ' ');
    }
    if (!complete)
        return std::nullopt;
    SmtpReply reply = std::move(pending_);
    // Emptied so that the next line starts a new reply with a new code.
    pending_ = SmtpReply();
    return reply;
}

namespace corvane {

QByteArrayList announcedAuthSchemes(const SmtpReply &ehloReply)
{
    QByteArrayList schemes;
    for (const QByteArray &line : ehloReply.lines) {
        // Includes the first line too; "250-AUTH=LOGIN PLAIN" gives rest "AUTH=LOGIN PLAIN" and
        // the schemes LOGIN and PLAIN, duplicates kept.
        const QByteArray rest = line.mid(4);
        const QByteArray keyword = rest.left(5).toUpper();
        if (keyword != "AUTH " && keyword != "AUTH=")
            continue;
        const QByteArray names = rest.mid(5).toUpper();
        for (const QByteArray &name : names.split(' ')) {
            for (const QByteArray &part : name.split('=')) {
                if (!part.isEmpty())
                    schemes.append(part);
            }
        }
    }
    return schemes;
}

bool announcesExtension(const SmtpReply &ehloReply, const QByteArray &keyword)
{
    // Starts at the second line, and only the first word of each line counts, upper-cased, so
    // `keyword` must be upper-case to match.
    for (qsizetype i = 1; i < ehloReply.lines.size(); ++i) {
        const QByteArray rest = ehloReply.lines[i].mid(4);
        const qsizetype blank = rest.indexOf(' ');
        if ((blank < 0 ? rest : rest.left(blank)).toUpper() == keyword)
            return true;
    }
    return false;
}

} // namespace corvane
