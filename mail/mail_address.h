#pragma once
// One recipient (or sender) of a mail: the address and an optional
// display name that only the "To" header shows.
#include <QString>

struct MailAddress
{
    QString name;
    QString address;

    friend bool operator==(const MailAddress &, const MailAddress &) = default;
};
