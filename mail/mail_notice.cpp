#include "mail/mail_notice.h"

#include <QSysInfo>

namespace corvane {

QString localHostName()
{
    const QString name = QSysInfo::machineHostName();
    return name.isEmpty() ? QStringLiteral("localhost") : name;
}

} // namespace corvane
