#pragma once
// A channel's secret (a token or key) in the platform's credential store,
// one entry per channel beside the mail password: the same service, a key
// made of the settings file's absolute path and the channel's id. Never in
// the settings file. As PasswordStore: calls return at once and answer on
// the context's thread within the store's answer limit.
#include "settings/password_store.h"

#include <QString>

class ChannelSecretStore
{
public:
    explicit ChannelSecretStore(const QString &settingsPath,
                                std::chrono::milliseconds limit = PasswordStore::answerLimit);

    // The entry's key for a channel.
    QString key(const QString &channelId) const;

    void read(const QString &channelId, QObject *context, PasswordStore::ReadDone done) const;
    // An empty secret deletes the entry.
    void write(const QString &channelId, const QString &secret, QObject *context, PasswordStore::WriteDone done) const;

private:
    QString base_;
    std::chrono::milliseconds limit_;
};
