#pragma once
// Making up one balloon from what the program asks for: the shell's length
// limits, the icon kinds and the time-out in the shell's unit.
#include "tray/tray_shell.h"

#include <QString>

namespace corvane {

// The icon in a balloon, numbered as the program asks for it.
enum class BalloonIcon : quint8 {
    None = 0,
    Info = 1,
    Warning = 2,
    Error = 3,
};

// The notification area keeps at most this many characters (UTF-16 units).
constexpr int balloonTitleLimit = 63;
constexpr int balloonTextLimit = 255;

// The first `limit` UTF-16 units of `text`, never ending inside a surrogate
// pair: half a character would show as garbage.
QString leftUnits(const QString &text, int limit);

QSystemTrayIcon::MessageIcon messageIconFor(BalloonIcon icon);

BalloonRequest makeBalloon(const QString &title, const QString &text, BalloonIcon icon, quint8 timeoutSeconds);

} // namespace corvane
