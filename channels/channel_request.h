#pragma once
// The request a channel makes of its service for one notice, built without
// any I/O so that each kind's request is tested byte for byte: the method,
// where it goes, its headers and its body, by each service's documented API.
// Every value that comes from a notice is escaped for where it lands and cut
// to the service's length limits.
#include "channels/channel_notice.h"
#include "channels/channel_settings.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <optional>

struct ChannelRequest
{
    QByteArray method;
    bool secure = true;
    QString host;
    quint16 port = 443;
    // The path and query, encoded as they go on the request line.
    QByteArray target;
    // Besides Host, Content-Length and Connection, which the client adds.
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    // The value of the first header of that name (any letter case), or empty.
    QByteArray header(const QByteArray &name) const;
};

struct BuiltRequest
{
    std::optional<ChannelRequest> request;
    // Why no request could be built: a setting the user must fix.
    QString error;
};

namespace corvane {

// The longest texts each service takes, in characters (ntfy: in bytes).
inline constexpr qsizetype kNtfyMessageBytes = 4096;
inline constexpr qsizetype kDiscordContent = 2000;
inline constexpr qsizetype kDiscordTitle = 256;
inline constexpr qsizetype kDiscordDescription = 4096;
inline constexpr qsizetype kTelegramText = 4096;
inline constexpr qsizetype kPushoverMessage = 1024;
inline constexpr qsizetype kPushoverTitle = 250;
inline constexpr qsizetype kPushoverUrl = 512;
inline constexpr qsizetype kSlackText = 3000;
inline constexpr qsizetype kTeamsText = 8000;
// Services without a documented limit of their own: bounded all the same.
inline constexpr qsizetype kOtherMessage = 16000;

// `secret` is the channel's token or key (empty when it has none);
// `transactionId` names this notice to Matrix, the same for each retry so
// that a retried notice is never shown twice; `droppedBefore` counts the
// notices the queue dropped since the last one sent.
BuiltRequest buildChannelRequest(const ChannelSettings &channel, const QString &secret, const ChannelNotice &notice,
                                 const QString &transactionId, int droppedBefore = 0);

// A fresh Matrix transaction id.
QString newTransactionId();

} // namespace corvane
