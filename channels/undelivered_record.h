#pragma once
// A channel notice that never arrived, as the record keeps it beside the
// undelivered mail, so the History window shows both among the outages.
#include "channels/channel_notice.h"
#include "history/notice_record.h"
#include "net/outside_text.h"

#include <QDateTime>

namespace corvane {

// `historyId` is the monitor's id in the record (the notice carries the
// run's own id).
inline NoticeRecord undeliveredChannelRecord(const QString &channelName, const ChannelNotice &notice,
                                             const QString &historyId)
{
    const QDateTime time = notice.time.isValid() ? notice.time : QDateTime::currentDateTimeUtc();
    // The first line of the notice, which names the monitor and what it
    // saw; it holds the server's words, so it is cleaned like them.
    return {time.toMSecsSinceEpoch(),
            notice.monitorUrl,
            NoticeChannel::named(channelName),
            NoticeOutcome::notDelivered(),
            displayableOutsideText(notice.text.section(QLatin1Char('\n'), 0, 0).trimmed()),
            historyId};
}

} // namespace corvane
