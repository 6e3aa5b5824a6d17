#pragma once
// Why a check ended as not checked: a third outcome beside success and
// failure, for a check whose failure would say more about this computer
// than about the server. A not-checked check gives no notice, neither
// confirms nor breaks a confirmation, starts and ends no outage, and counts
// in no uptime; the history keeps it in grey.
//
// Which reason holds is decided when the check ends, in this order: a
// computer going to sleep or just woken (its network is not back yet), a
// computer its desktop calls offline, and one that reaches none of the
// reference hosts after a failure for a network reason.
#include <QString>

namespace corvane {

enum class NotCheckedReason {
    GoingToSleep,
    JustWoke,
    Offline,
    InternetUnreachable,
};

// The text the status band, the list, the tray tooltip and the history show.
inline QString notCheckedText(NotCheckedReason reason)
{
    switch (reason) {
    case NotCheckedReason::GoingToSleep:
        return QStringLiteral("Not checked: this computer is going to sleep");
    case NotCheckedReason::JustWoke:
        return QStringLiteral("Not checked: this computer has just woken up");
    case NotCheckedReason::Offline:
        return QStringLiteral("Not checked: this computer is offline");
    case NotCheckedReason::InternetUnreachable:
        return QStringLiteral("Not checked: this computer cannot reach the internet");
    }
    return QString();
}

} // namespace corvane
