#pragma once
// One notice the record keeps beside the checks: a notice that did not reach
// its channel, mail or one of the user's channels.
#include <QString>
#include <QtGlobal>

struct NoticeRecord
{
    qint64 timeMs = 0; // when the notice was asked for (UTC ms)
    QString url;       // the monitored address it is about
    QString channel;   // one of NoticeChannel
    QString outcome;   // one of NoticeOutcome
    QString text;      // its subject or first line
    // The monitor it is about; the first monitor's id is empty. Initialised
    // so that lists of the fields before it stay complete.
    QString monitorId = {};
    bool operator==(const NoticeRecord &) const = default;
};

// The words stored in the record (and read by any SQLite tool): fixed, never
// translated.
namespace NoticeChannel {
inline QString mail()
{
    return QStringLiteral("mail");
}
// One of the user's channels, by its name: channel "Phone".
inline QString named(const QString &channelName)
{
    return QStringLiteral("channel \"%1\"").arg(channelName);
}
} // namespace NoticeChannel

namespace NoticeOutcome {
inline QString notDelivered()
{
    return QStringLiteral("not delivered");
}
} // namespace NoticeOutcome
