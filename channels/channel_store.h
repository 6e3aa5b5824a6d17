#pragma once
// ChannelStore: the channels as they rest between runs, the settings file
// for their settings (channel_settings_file.h) and the credential store for
// their secrets (channel_secret_store.h), handled in the order that loses
// nothing: the file first, then the secrets; a secret that the store
// refuses is reported and never falls back into the file.
#include "channels/channel_secret_store.h"
#include "channels/channel_settings_file.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>

class QObject;

class ChannelStore
{
public:
    using SecretLoaded = std::function<void(const QString &id, const QString &secret)>;
    using Saved = std::function<void(const QStringList &errors)>;

    explicit ChannelStore(const QString &settingsPath,
                          std::chrono::milliseconds storeLimit = PasswordStore::answerLimit);

    ChannelList load() const;
    // Reads each channel's secret; `loaded` runs once per channel whose
    // store entry holds one. A store that fails leaves that channel without.
    void loadSecrets(const QList<ChannelSettings> &channels, QObject *context, const SecretLoaded &loaded) const;

    // Writes the channels to the file, then each of `secrets` (by channel
    // id; an empty one deletes the entry) to the store, and deletes the
    // entries of channels the file listed and no longer holds. `done` gets
    // the errors' texts, none when everything was kept.
    void save(const QList<ChannelSettings> &channels, const QHash<QString, QString> &secrets, QObject *context,
              const Saved &done) const;

private:
    QString path_;
    ChannelSecretStore secrets_;
};
