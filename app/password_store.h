#pragma once
// The SMTP password in the platform's credential store (QtKeychain: the
// Secret Service on Linux), in one entry of the service "Corvane" whose key
// is the settings file's absolute path, so two copies of the program in two
// folders keep two passwords.
//
//   PasswordStore store(settingsPath);
//   store.read(window, [](bool ok, const QString &password, const QString &error) { ... });
//   store.write(password, window, [](bool ok, const QString &error) { ... });
//
// Both calls return at once; the callback runs later on the context's
// thread, and never when the context is destroyed before the store answers.
// An entry that does not exist reads as an empty password and is no error;
// writing an empty password deletes the entry. Error texts come from the
// store and never hold the password.
#include <QString>

#include <functional>

class QObject;

class PasswordStore
{
public:
    using ReadDone = std::function<void(bool ok, const QString &password, const QString &errorText)>;
    using WriteDone = std::function<void(bool ok, const QString &errorText)>;

    explicit PasswordStore(const QString &settingsPath);

    void read(QObject *context, ReadDone done) const;
    void write(const QString &password, QObject *context, WriteDone done) const;

    static QString service();
    const QString &key() const { return key_; }

private:
    QString key_;
};
