/*
 * Each channel's secret gets its own credential-store key, made from the settings file's absolute
 * path and the channel's id, and every read or write goes to a PasswordStore made for that key
 * with the stored answer limit.
 */
#include "channels/channel_secret_store.h"

#include "settings/monitor_ids.h"

#include <QFileInfo>

// Made absolute so the same file gives the same keys whatever the working directory.
ChannelSecretStore::ChannelSecretStore(const QString &settingsPath, std::chrono::milliseconds limit)
    : base_(QFileInfo(settingsPath).absoluteFilePath())
    , limit_(limit)
{
}

QString ChannelSecretStore::key(const QString &channelId) const
{
    // Ids are one id in any letter case, so the key takes one spelling.
    return base_ + QStringLiteral(" channel ") + corvane::monitorIdKey(channelId);
}

void ChannelSecretStore::read(const QString &channelId, QObject *context, PasswordStore::ReadDone done) const
{
    PasswordStore::withKey(key(channelId), limit_).read(context, std::move(done));
}

void ChannelSecretStore::write(const QString &channelId, const QString &secret, QObject *context,
                               PasswordStore::WriteDone done) const
{
    PasswordStore::withKey(key(channelId), limit_).write(secret, context, std::move(done));
}
