#include "settings/settings_store.h"

#include <QMetaObject>
#include <QObject>

namespace {

QString storeFailure(const QString &reason)
{
    return QStringLiteral("Unable to store the password in the credential store (%1).").arg(reason);
}

} // namespace

QStringList SaveOutcome::errors() const
{
    QStringList texts;
    if (!fileError.isEmpty())
        texts << fileError;
    if (!storeError.isEmpty())
        texts << storeError;
    return texts;
}

SettingsStore::SettingsStore(const QString &settingsPath, std::chrono::milliseconds storeLimit)
    : path_(settingsPath)
    , passwordStore_(settingsPath, storeLimit)
{
}

StoredSettings SettingsStore::load()
{
    StoredSettings values = loadSettings(path_);
    if (!values.password.isEmpty())
        passwordKnown_ = true;
    return values;
}

SettingsFileContents SettingsStore::loadAll()
{
    SettingsFileContents contents = loadSettingsFile(path_);
    if (!contents.program.password.isEmpty())
        passwordKnown_ = true;
    return contents;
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
    save(
        values.password,
        [this, values](FilePassword filePassword) { return saveSettings(path_, values, filePassword); }, context,
        std::move(done));
}

void SettingsStore::save(const SettingsFileContents &contents, QObject *context, Saved done)
{
    save(
        contents.program.password,
        [this, contents](FilePassword filePassword) { return saveSettingsFile(path_, contents, filePassword); },
        context, std::move(done));
}

void SettingsStore::save(const QString &password, const Write &write, QObject *context, Saved done)
{
    // The file first, with a hand-written "Password" key left as it is: a
    // file that cannot be written must not leave a new password in the
    // store beside the old settings. An empty box whose password was never
    // read leaves the store alone, and there is no key in the file to keep.
    const bool storeUntouched = password.isEmpty() && !passwordKnown_;
    const QString fileError = write(storeUntouched ? FilePassword::Remove : FilePassword::Keep);
    if (!fileError.isEmpty() || storeUntouched) {
        QMetaObject::invokeMethod(
            context,
            [fileError, done = std::move(done)] {
                SaveOutcome outcome;
                outcome.fileError = fileError;
                done(outcome);
            },
            Qt::QueuedConnection);
        return;
    }
    passwordStore_.write(password, context,
                         [this, password, write, done = std::move(done)](bool ok, const QString &error) {
                             SaveOutcome outcome;
                             if (ok)
                                 passwordKnown_ = true;
                             const bool passwordAtRisk = !ok && !password.isEmpty();
                             if (passwordAtRisk) {
                                 outcome.storeError = storeFailure(error);
                                 // A password written into the file by hand stays there.
                                 outcome.passwordStaysInFile = loadSettings(path_).password == password;
                             } else if (!loadSettings(path_).password.isEmpty()) {
                                 // The store holds it now: the copy in clear text goes.
                                 outcome.fileError = write(FilePassword::Remove);
                             }
                             done(outcome);
                         });
}
