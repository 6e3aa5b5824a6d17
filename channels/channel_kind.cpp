/*
 * Maps ChannelKind values to the names the settings file uses and back, through a single table
 * whose order is also the order channelKindNames() offers. A kind missing from the table gets an
 * empty name and can never be parsed.
 */
#include "channels/channel_kind.h"

#include <array>
#include <utility>

namespace {

// Each kind must appear exactly once; a new kind needs an entry here to be named or parsed.
constexpr std::array<std::pair<ChannelKind, const char *>, 9> kinds{{
    {ChannelKind::Ntfy, "ntfy"},
    {ChannelKind::Gotify, "gotify"},
    {ChannelKind::Slack, "slack"},
    {ChannelKind::Discord, "discord"},
    {ChannelKind::Teams, "teams"},
    {ChannelKind::Telegram, "telegram"},
    {ChannelKind::Matrix, "matrix"},
    {ChannelKind::Pushover, "pushover"},
    {ChannelKind::Webhook, "webhook"},
}};

} // namespace

namespace corvane {

QString channelKindName(ChannelKind kind)
{
    for (const auto &[each, name] : kinds) {
        if (each == kind)
            return QString::fromLatin1(name);
    }
    return QString();
}

std::optional<ChannelKind> channelKindFromName(const QString &name)
{
    // Surrounding spaces and letter case are ignored, so " Slack " gives ChannelKind::Slack.
    const QString wanted = name.trimmed();
    for (const auto &[kind, each] : kinds) {
        if (wanted.compare(QLatin1String(each), Qt::CaseInsensitive) == 0)
            return kind;
    }
    return std::nullopt;
}

QStringList channelKindNames()
{
    QStringList names;
    for (const auto &[kind, name] : kinds)
        names << QString::fromLatin1(name);
    return names;
}

// Only kinds with a public service address have a default.
QString defaultChannelUrl(ChannelKind kind)
{
    switch (kind) {
    case ChannelKind::Ntfy:
        return QStringLiteral("https://ntfy.sh");
    case ChannelKind::Telegram:
        return QStringLiteral("https://api.telegram.org");
    case ChannelKind::Pushover:
        return QStringLiteral("https://api.pushover.net");
    case ChannelKind::Gotify:
    case ChannelKind::Slack:
    case ChannelKind::Discord:
    case ChannelKind::Teams:
    case ChannelKind::Matrix:
    case ChannelKind::Webhook:
        break;
    }
    return QString();
}

} // namespace corvane
