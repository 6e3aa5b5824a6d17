#pragma once
// ChannelNotice: one notice on its way to a channel, with what the message
// templates may name about its monitor.
#include "check/notice.h"
#include <QDateTime>
#include <QString>

#include <optional>

// Slow: a successful check on which a slow condition held, N times in a row.
enum class ChannelNoticeKind { Failure, Reminder, Recovery, Certificate, Slow, Test };

struct ChannelNotice
{
    ChannelNoticeKind kind = ChannelNoticeKind::Failure;
    // The headline the front end gives this kind ("Corvane Error").
    QString title;
    // The text the balloon and the mail show.
    QString text;
    QString monitorName;
    QString monitorUrl;
    // The monitor's id in this run, for counts per monitor; never sent.
    QString monitorId;
    std::optional<qint64> latencyMs;
    // The HTTP status of the check that led to it, when one was read.
    std::optional<int> status;
    QDateTime time; // UTC
};

namespace corvane {

// The channel kind a monitor's notice goes out as.
ChannelNoticeKind channelKindFor(NoticeKind kind);

// "failure", "reminder", "recovery", "certificate", "test": the webhook's
// "kind" and the templates' {kind}.
QString channelNoticeKindName(ChannelNoticeKind kind);

} // namespace corvane
