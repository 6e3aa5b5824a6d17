#pragma once
// SMTP replies (RFC 5321 section 4.2), read one line at a time, apart from
// any socket so that they can be tested and fuzzed on their own.
#include <QByteArray>
#include <QByteArrayList>

#include <optional>

struct SmtpReply
{
    int code = 0;         // the first line's three digits; 0 when not a number
    QByteArrayList lines; // every line of the reply, trimmed
};

class SmtpReplyReader
{
public:
    // Takes one line as it came (up to its LF, which is not included) and
    // gives the reply once its last line is in. Blanks at both ends and a CR
    // are dropped; empty lines are skipped. A line whose fourth character is
    // "-" is followed by more, up to one shorter than four characters or one
    // that starts with the same three digits and a blank.
    // Throws MailError when a reply grows past corvane::maxSmtpReplyLines.
    std::optional<SmtpReply> feed(QByteArray line);

private:
    SmtpReply pending_;
};

namespace corvane {

// A hostile server must not grow one reply without end.
inline constexpr qsizetype maxSmtpReplyLines = 1000;

// The three digits at the start of a line, or 0.
int smtpReplyCode(const QByteArray &line);

// The schemes a 250 reply to EHLO announces on its "AUTH " and "AUTH="
// lines, upper-cased.
QByteArrayList announcedAuthSchemes(const SmtpReply &ehloReply);

// Whether a 250 reply to EHLO announces the extension `keyword` ("STARTTLS")
// on a line of its own after the first (RFC 5321 section 4.1.1.1).
bool announcesExtension(const SmtpReply &ehloReply, const QByteArray &keyword);

} // namespace corvane
