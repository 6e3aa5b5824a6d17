#pragma once
// The history's own texts, written once: what the status band says when the
// record has a problem, and the History window's fixed captions.
#include <QCoreApplication>
#include <QString>

namespace HistoryText {

inline QString damaged(const QString &movedTo)
{
    return QStringLiteral("The history file was damaged. It was kept as \"%1\" and a new one was started.")
        .arg(movedTo);
}
inline QString notOurs(const QString &movedTo)
{
    return QStringLiteral("The history file was not Corvane's own. It was kept as \"%1\" and a new one was started.")
        .arg(movedTo);
}
inline QString foreignLeftAlone()
{
    return QStringLiteral("The history file belongs to another program and cannot be moved aside. It is left as it "
                          "is, and checks are kept in memory until it is gone.");
}
inline QString replaced()
{
    return QStringLiteral("The history file was deleted or replaced while Corvane ran. A new one was started with the "
                          "checks not yet written.");
}
// On stderr at exit, for checks the record could not take in time.
inline QString notWrittenAtExit(qsizetype count, const QString &first, const QString &last, const QString &why)
{
    return QStringLiteral("Corvane: %1 check(s) from %2 to %3 were not written to the history: %4")
        .arg(count)
        .arg(first, last, why);
}
// On stderr at exit, for notices named as not delivered that the record
// could not take in time either.
inline QString noticesNotWrittenAtExit(qsizetype count, const QString &why)
{
    return QStringLiteral("Corvane: %1 notice(s) not delivered were not written to the history: %2")
        .arg(count)
        .arg(why);
}
// The History window's mark on a notice that did not reach its channel.
inline QString notDelivered()
{
    return QStringLiteral("Not delivered");
}
// The History window's mark where the monitor began to check another address.
inline QString addressChanged()
{
    return QStringLiteral("Address changed");
}
inline QString locked()
{
    return QStringLiteral("The history file is locked by another program. Checks are kept in memory until it is free.");
}
inline QString diskFull()
{
    return QStringLiteral("The disk holding the history file is full. Checks are kept in memory until there is room.");
}
inline QString unwritable(const QString &detail)
{
    return QStringLiteral("The history file cannot be written (%1). Checks are kept in memory until it can.")
        .arg(detail);
}
inline QString newer()
{
    return QStringLiteral("The history file comes from a newer version of Corvane. It is left as it is, and this "
                          "session's checks are not recorded.");
}

} // namespace HistoryText
