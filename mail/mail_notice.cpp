#include "mail/mail_notice.h"

#include "net/outside_text.h"

#include <QStringList>
#include <QSysInfo>

namespace corvane {

QString localHostName()
{
    const QString name = QSysInfo::machineHostName();
    return name.isEmpty() ? QStringLiteral("localhost") : name;
}

QString noticeName(const MailNotice &notice)
{
    QStringList to;
    for (const MailAddress &recipient : notice.message.recipients())
        to.append(recipient.address);
    // What the user typed goes to a terminal and a record: no control
    // characters, and a bounded length.
    return displayableOutsideText(QStringLiteral("\"%1\" for %2 through %3")
                                      .arg(notice.message.subject(),
                                           to.isEmpty() ? QStringLiteral("nobody") : to.join(QStringLiteral(", ")),
                                           notice.server.trimmed()));
}

} // namespace corvane
