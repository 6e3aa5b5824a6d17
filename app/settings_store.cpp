/*
 * Keeps the settings file and the credential store in step for the window: load() reads the file,
 * loadPassword() reads the store, and save() writes the store before the file. Both callbacks
 * finish through `context`. passwordKnown_ records that a password has come from the file or the
 * store, or has gone into it.
 */
#include "app/settings_store.h"

#include <QMetaObject>
#include <QObject>

namespace {

QString storeFailure(const QString &reason)
{
    return QStringLiteral("Unable to store the password in the credential store (%1).").arg(reason);
}

} // namespace

SettingsStore::SettingsStore(const QString &settingsPath)
    : path_(settingsPath)
    , passwordStore_(settingsPath)
{
}

StoredSettings SettingsStore::load()
{
    StoredSettings values = loadSettings(path_);
    if (!values.password.isEmpty())
        passwordKnown_ = true;
    return values;
}

void SettingsStore::loadPassword(QObject *context, PasswordLoaded done)
{
    passwordStore_.read(context, [this, done = std::move(done)](bool ok, const QString &password, const QString &) {
        if (ok)
            passwordKnown_ = true;
        done(ok ? password : QString());
    });
}

void SettingsStore::save(const StoredSettings &values, QObject *context, Saved done)
{
    // With no password given and none ever known, the store is left alone. The save is still
    // queued, so `done` runs later from the event loop, the same as on the store path.
    if (values.password.isEmpty() && !passwordKnown_) {
        QMetaObject::invokeMethod(
            context,
            [this, values, done = std::move(done)] {
                const QString fileError = saveSettings(path_, values, FilePassword::Remove);
                done(fileError.isEmpty() ? QStringList() : QStringList{fileError});
            },
            Qt::QueuedConnection);
        return;
    }
    passwordStore_.write(
        values.password, context, [this, values, done = std::move(done)](bool ok, const QString &error) {
            QStringList errors;
            if (ok)
                passwordKnown_ = true;
            // An empty password that the store could not take puts nothing at risk, so the file's
            // key is removed. A non-empty one keeps the file's key and reports the store's error
            // after any file error.
            const bool passwordAtRisk = !ok && !values.password.isEmpty();
            const QString fileError
                = saveSettings(path_, values, passwordAtRisk ? FilePassword::Keep : FilePassword::Remove);
            if (!fileError.isEmpty())
                errors << fileError;
            if (passwordAtRisk)
                errors << storeFailure(error);
            done(errors);
        });
}
