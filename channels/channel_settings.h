#pragma once
// ChannelSettings: one channel as the user set it up, as a value. The
// channel's secret (a token or key) is not here: it lives in the credential
// store (channel_secret_store.h) and travels beside these settings.
#include "channels/channel_kind.h"

#include <QString>

struct ChannelSettings
{
    // Names the channel's section, "Channel <id>"; the rules of monitor ids.
    QString id;
    ChannelKind kind = ChannelKind::Ntfy;
    // What the window lists.
    QString name;
    // The name, or the id for a channel without one: what every message
    // and the record call it.
    const QString &displayName() const { return name.isEmpty() ? id : name; }
    // The server or the webhook's address; empty takes the kind's default.
    QString url;
    QString topic;  // ntfy
    QString chatId; // Telegram
    QString room;   // Matrix room id
    QString user;   // Pushover user key
    // The service's own priority as typed (ntfy 1-5, Gotify 0-10, Pushover
    // -2-1); empty leaves the service's default.
    QString priority;
    // Webhook only: the method (POST when empty), header lines "Name: value"
    // (a "{secret}" in a value takes the channel's secret) and the body
    // template (a JSON object of the notice when empty).
    QString method;
    QString headers;
    QString body;
    // The notice's text as a template for the other kinds; empty sends the
    // notice's text as it stands.
    QString message;
    bool enabled = true;

    bool operator==(const ChannelSettings &) const = default;

    // The address requests go to: url, or the kind's default.
    QString effectiveUrl() const;
};
