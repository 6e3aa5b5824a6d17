#pragma once
// One recipient (or sender) of a mail: the address and an optional
// display name that only the "To" header shows.
#include <QString>

namespace corvane {

struct MailAddress
{
    QString name;
    QString address;

    friend bool operator==(const MailAddress &, const MailAddress &) = default;
};

// Addresses go onto command lines ("RCPT TO:<...>") and header lines as they
// stand: a line break in one would end that line and start another of the
// sender's choosing. Throws MailError for any control character.
void requirePlainText(const QString &addressOrName);

} // namespace corvane
