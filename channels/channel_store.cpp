/*
 * Loads channels from the settings file and their secrets from the credential store, and saves the
 * file first, then the secrets. A save compares the file's channels before and after to delete
 * removed channels' entries, starts every secret write at once and reports through one callback
 * once the last write answers.
 */
#include "channels/channel_store.h"

#include "channels/channel_texts.h"
#include "settings/monitor_ids.h"

#include <QObject>
#include <QSet>

#include <memory>

ChannelStore::ChannelStore(const QString &settingsPath, std::chrono::milliseconds storeLimit)
    : path_(settingsPath)
    , secrets_(settingsPath, storeLimit)
{
}

ChannelList ChannelStore::load() const
{
    return corvane::loadChannels(path_);
}

void ChannelStore::loadSecrets(const QList<ChannelSettings> &channels, QObject *context,
                               const SecretLoaded &loaded) const
{
    for (const ChannelSettings &channel : channels) {
        // One read per channel, each answering on its own; a failed or empty read is dropped
        // without a word.
        secrets_.read(channel.id, context, [loaded, id = channel.id](bool ok, const QString &secret, const QString &) {
            if (ok && !secret.isEmpty())
                loaded(id, secret);
        });
    }
}

void ChannelStore::save(const QList<ChannelSettings> &channels, const QHash<QString, QString> &secrets,
                        QObject *context, const Saved &done) const
{
    // Read before saving so that the removed channels can be found afterwards.
    const QList<ChannelSettings> before = corvane::loadChannels(path_).channels;
    const QString fileError = corvane::saveChannels(path_, channels);
    if (!fileError.isEmpty()) {
        // Queued so that done runs after save returns, as it does when the store answers.
        QMetaObject::invokeMethod(
            context, [done, fileError] { done({fileError}); }, Qt::QueuedConnection);
        return;
    }
    QHash<QString, QString> writes = secrets;
    QSet<QString> kept;
    for (const ChannelSettings &channel : channels)
        kept.insert(corvane::monitorIdKey(channel.id));
    // A removed channel's secret goes with it.
    for (const ChannelSettings &channel : before) {
        if (!kept.contains(corvane::monitorIdKey(channel.id)))
            writes.insert(channel.id, QString());
    }
    struct Progress
    {
        qsizetype left = 0;
        QStringList errors;
    };
    // Shared by every write's callback; the one that brings left to zero calls done with all
    // errors.
    auto progress = std::make_shared<Progress>();
    progress->left = writes.size();
    if (writes.isEmpty()) {
        QMetaObject::invokeMethod(
            context, [done] { done({}); }, Qt::QueuedConnection);
        return;
    }
    QHash<QString, QString> names;
    for (const ChannelSettings &channel : channels)
        names.insert(corvane::monitorIdKey(channel.id), channel.displayName());
    for (auto it = writes.cbegin(); it != writes.cend(); ++it) {
        // A removed channel has no name left, so its id is used.
        const QString name = names.value(corvane::monitorIdKey(it.key()), it.key());
        secrets_.write(it.key(), it.value(), context, [progress, done, name](bool ok, const QString &error) {
            if (!ok)
                progress->errors << corvane::ChannelTexts::secretStoreFailed(name, error);
            if (--progress->left == 0)
                done(progress->errors);
        });
    }
}
