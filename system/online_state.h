#pragma once
// When the desktop's network service makes a check not worth believing.
//
// Only a plain "disconnected" does: a service that cannot tell (Unknown), a
// missing service, or one that sees only the local network (a server on the
// same network must still be checked) never holds a check.
#include <QNetworkInformation>

namespace corvane {

inline bool isOffline(QNetworkInformation::Reachability reachability)
{
    return reachability == QNetworkInformation::Reachability::Disconnected;
}

// Whether a change from `before` to `after` brings the network back, so the
// checks held while it was away run at once.
inline bool cameBackOnline(QNetworkInformation::Reachability before, QNetworkInformation::Reachability after)
{
    return isOffline(before) && !isOffline(after);
}

} // namespace corvane
