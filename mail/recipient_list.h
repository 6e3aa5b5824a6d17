#pragma once
// Reads the text of the "Send e-mail to:" box into recipients, in order.
#include "mail/mail_address.h"

#include <QList>
#include <QString>

namespace corvane {

// Entries are separated by "," and ";" (not inside double quotes or
// parentheses); a ":" drops the group name before it; a backslash takes the
// next character literally; comments in parentheses are dropped. An entry is
// a bare address or a display name followed by "<address>".
// Throws MailError("@ Outside address") for an "@" after the closing ">".
QList<MailAddress> parseRecipientList(const QString &text);

} // namespace corvane
