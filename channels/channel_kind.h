#pragma once
// The services a channel can speak to, as the settings file names them.
#include <QString>
#include <QStringList>

#include <optional>

enum class ChannelKind { Ntfy, Gotify, Slack, Discord, Teams, Telegram, Matrix, Pushover, Webhook };

namespace corvane {

// "ntfy", "gotify", ... as written in a channel's "Kind" key.
QString channelKindName(ChannelKind kind);
// Any letter case; nothing for a name no kind has.
std::optional<ChannelKind> channelKindFromName(const QString &name);
// Every kind's name, in the order the window offers them.
QStringList channelKindNames();
// The address a channel of this kind uses when its "URL" is empty; empty
// where the user must give one (a self-hosted server or a webhook).
QString defaultChannelUrl(ChannelKind kind);

} // namespace corvane
