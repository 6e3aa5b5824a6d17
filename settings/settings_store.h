#pragma once
// The window's settings as they rest between runs: the settings file
// (settings_file.h) plus the SMTP password in the credential store
// (password_store.h), handled in the order that loses nothing.
//
// Start-up, in FormCreate (settingsStore_ is a member of the window):
//   StoredSettings values = settingsStore_.load();   // at once, from the file
//   ... put values into the controls ...
//   if (values.password.isEmpty())
//       settingsStore_.loadPassword(this, [this](const QString &password) {
//           if (Password->text().isEmpty())
//               Password->setText(password);
//       });
//
// Close, in FormCloseQuery: the store answers later, so the close request is
// refused while the save runs and made again once it has succeeded:
//   settingsStore_.save(valuesFromControls, this, [this](const SaveOutcome &outcome) {
//       if (outcome.kept()) { /* close for real */ }
//       else { /* a box per error; the window stays open unless the user
//                 lets a password go that only the store could keep */ }
//   });
//
// Callbacks run later on the context's thread (never inside the call), and
// never once the context is destroyed.
#include "settings/password_store.h"
#include "settings/settings_file.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>

class QObject;

// What a save kept, as the texts of the error boxes.
struct SaveOutcome
{
    // "Unable to write to <path>." when the file was not written.
    QString fileError;
    // Set when the credential store failed (or did not answer in time)
    // while the password box held a password.
    QString storeError;
    // With a store error: the file still holds this very password, as
    // written there by hand, so it is not lost.
    bool passwordStaysInFile = false;

    bool kept() const { return fileError.isEmpty() && storeError.isEmpty(); }
    QStringList errors() const;
};

class SettingsStore
{
public:
    using PasswordLoaded = std::function<void(const QString &password)>;
    using Saved = std::function<void(const SaveOutcome &outcome)>;

    explicit SettingsStore(const QString &settingsPath,
                           std::chrono::milliseconds storeLimit = PasswordStore::answerLimit);

    const QString &path() const { return path_; }

    // Every setting from the file (loadSettings()); never fails. The password
    // is the file's hand-written "Password" key, if it holds one.
    StoredSettings load();
    // The whole file, every monitor with it (loadSettingsFile()); otherwise
    // as load().
    SettingsFileContents loadAll();

    // The password from the credential store: done gets it, or an empty one
    // when there is none or the store cannot be reached (the program runs on
    // without it).
    void loadPassword(QObject *context, PasswordLoaded done);

    // Writes the file, then puts values.password into the store; a file
    // that cannot be written leaves the store as it was. The file's
    // "Password" key is removed only once the store holds the password; if
    // the store fails, the key stays as it was and the error is reported
    // (with an empty password box a store failure is no error: there is
    // nothing to lose). An empty box whose password was never read from the
    // store (unreachable at start-up, or no answer yet) leaves the entry
    // alone rather than deleting a password nobody saw.
    // done gets what was kept; the store's answer counts as a failure once
    // storeLimit has passed without it.
    void save(const StoredSettings &values, QObject *context, Saved done);
    // The same for the whole file: the program's settings and every monitor
    // (saveSettingsFile()).
    void save(const SettingsFileContents &contents, QObject *context, Saved done);

private:
    using Write = std::function<QString(FilePassword)>;
    void save(const QString &password, const Write &write, QObject *context, Saved done);

    QString path_;
    PasswordStore passwordStore_;
    // True once the password box is known to reflect the store (or the file).
    bool passwordKnown_ = false;
};
