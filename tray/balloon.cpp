/*
 * Builds the BalloonRequest handed to the tray shell: leftUnits cuts the title to 63 and the text
 * to 255 UTF-16 units, the program's icon number is mapped to Qt's message icon, and seconds
 * become milliseconds.
 */
#include "tray/balloon.h"

namespace corvane {

QString leftUnits(const QString &text, int limit)
{
    if (text.size() <= limit)
        return text;
    // Checking limit > 0 keeps at(-1) from being read. A high surrogate as the last kept unit
    // starts a pair that would be cut in two, so it goes too: with limit 63 and a pair at indexes
    // 62 and 63, 62 units are kept.
    if (limit > 0 && text.at(limit - 1).isHighSurrogate())
        --limit;
    return text.left(limit);
}

QSystemTrayIcon::MessageIcon messageIconFor(BalloonIcon icon)
{
    switch (icon) {
    case BalloonIcon::None:
        return QSystemTrayIcon::NoIcon;
    case BalloonIcon::Info:
        return QSystemTrayIcon::Information;
    case BalloonIcon::Warning:
        return QSystemTrayIcon::Warning;
    case BalloonIcon::Error:
        return QSystemTrayIcon::Critical;
    }
    return QSystemTrayIcon::NoIcon;
}

BalloonRequest makeBalloon(const QString &title, const QString &text, BalloonIcon icon, quint8 timeoutSeconds)
{
    return {.title = leftUnits(title, balloonTitleLimit),
            .text = leftUnits(text, balloonTextLimit),
            .icon = messageIconFor(icon),
            .timeoutMs = timeoutSeconds * 1000,
            .source = QString()};
}

} // namespace corvane
